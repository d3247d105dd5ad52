#pragma once

// Checking another device's custody here instead of taking the directory's
// word for it: the device's statement signature, then its App Attest
// attestation against the statement's own hash and time.

#include "VelmoraVault/Custody/AppAttest.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Support/Bytes.h"

#include <optional>
#include <string>

namespace velmora::CustodyVerifier {

// What the check reads of a device's signed statement: the statement, its
// signature (DER or raw r‖s) and the attestation object if it sent one.
using Evidence = SignedStatement;

struct CustodyCheck {
    enum class Kind { confirmed, refused, unchecked };

    Kind kind = Kind::unchecked;
    // With `confirmed`: the custody class, its reason; never a confirmation time.
    std::optional<Custody> custody;
    // With `refused`: which check failed.
    std::string code;

    static CustodyCheck confirmed(Custody custody) { return {Kind::confirmed, std::move(custody), {}}; }
    static CustodyCheck refused(std::string code) { return {Kind::refused, std::nullopt, std::move(code)}; }
    static CustodyCheck unchecked() { return {}; }

    friend bool operator==(const CustodyCheck&, const CustodyCheck&) = default;
};

// Never fails: every outcome is confirmed, refused or unchecked.
CustodyCheck verify(const Evidence& evidence);

// The same against a given App Attest root certificate (DER).
CustodyCheck verify(const Evidence& evidence, const Bytes& rootDER);

// How a verified attestation and the statement's platform decide the class.
CustodyCheck outcome(const AppAttest::Result& result, const std::string& platform);

} // namespace velmora::CustodyVerifier
