#pragma once

#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// An admission with its signature by the device that signed the version that
// adds the entry.
struct SignedAdmission {
    AdmissionFields admission;
    // ECDSA P-256 over the admission's canonical bytes, DER or raw r||s.
    Bytes signature;

    // The canonical signing bytes of the admission fields.
    Bytes canonicalBytes() const;

    // Signs the fields' canonical bytes; a failure of `sign` is passed on.
    static SignedAdmission make(const AdmissionFields& fields, const std::function<Bytes(const Bytes&)>& sign);

    // Whether the signature holds with the DER key (DER read first, then raw).
    bool verifies(const Bytes& publicKeyDER) const;

    // The request-body object: eight members, "offer_id" null when absent,
    // ids lower-cased, the signature as unpadded base64url. The locator and
    // version are not written.
    nlohmann::json wireObject() const;

    // Reads an object from the directory; `locator` and `version` stand in
    // when the object has none. None for a missing or ill-typed required
    // member or a signature that is not strict base64url.
    static std::optional<SignedAdmission> read(const nlohmann::json& wire, std::string_view locator,
                                               std::optional<std::int64_t> version);

    friend bool operator==(const SignedAdmission&, const SignedAdmission&) = default;
};

namespace Admissions {

// Why an admission was not accepted; entryID is lower case.
struct Problem {
    enum class Case { badSignature, mismatch, scopeNotLive };
    Case kind;
    std::string entryID;
    friend bool operator==(const Problem&, const Problem&) = default;
};

struct Result {
    std::vector<SignedAdmission> valid;
    std::vector<Problem> problems;
};

// Judges each admission against a verified chain (oldest first); both lists
// keep the input order. Never fails.
Result check(const std::vector<SignedAdmission>& admissions, const std::vector<SignedRoster>& chain);

// The first admission for the entry id (compared in lower case).
std::optional<SignedAdmission> admission(const Uuid& entryID, const std::vector<SignedAdmission>& admissions);

} // namespace Admissions

} // namespace velmora
