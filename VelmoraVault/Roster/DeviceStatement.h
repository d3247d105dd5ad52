#pragma once

#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace velmora {

// What a device says about itself: the operations that fill a statement's
// fields (the record is DeviceStatementFields) and name the application that
// made it.
namespace DeviceStatement {

// The App Attest application identifiers of the builds.
inline constexpr const char* phoneAppID = "Q4KT9VHM2P.com.corvane.velmora.wallet";
inline constexpr const char* watchAppID = "Q4KT9VHM2P.com.corvane.velmora.wallet.watchkitapp";
inline constexpr const char* desktopAppID = "Q4KT9VHM2P.com.corvane.velmora.mac";

// The desktop application's bundle identifier.
inline constexpr const char* desktopBundleID = "com.corvane.velmora.mac";

// The attestation statuses a statement may carry.
inline constexpr const char* statusSent = "sent";
inline constexpr const char* statusUnsupported = "unsupported";
inline constexpr const char* statusUnreachable = "unreachable";

// The application identifier for a bundle identifier: the desktop one for
// the desktop bundle, the phone one for anything else and for none.
std::string thisAppID(const std::optional<std::string>& bundleIdentifier);

// "<short version> (<build>)" from a bundle's information entries
// "CFBundleShortVersionString" and "CFBundleVersion"; an entry that is
// missing or not text counts as "0". `info` that is not an object has none.
std::string appVersion(const nlohmann::json& info);

// The statement fields: keys as unpadded base64url, a missing wrapping key as
// the empty text, a missing notice key as "-", the time as the 24-character
// UTC text. Never fails.
DeviceStatementFields fields(const Bytes& signingKey, const std::optional<Bytes>& wrappingKey,
                             const std::optional<Bytes>& noticeKey, DevicePlatform platform,
                             PresencePolicy presence, const std::string& appID, const std::string& version,
                             const std::string& attestationStatus, const std::optional<std::string>& attestKeyID,
                             const std::string& challenge, Date statementAt);

// The statement as its JSON object: all eleven members, an absent attest key
// id written as "-".
nlohmann::json jsonObject(const DeviceStatementFields& statement);

} // namespace DeviceStatement

// A device statement with the device's signature over its canonical bytes and
// the App Attest attestation object, when the device attested.
struct SignedStatement {
    DeviceStatementFields statement;
    // As the signer returned it; readers accept DER or raw r||s.
    Bytes signature;
    std::optional<Bytes> attestation;

    // Signs the statement's canonical bytes with `signer`, whose failure is
    // passed on.
    static SignedStatement make(const DeviceStatementFields& statement, const std::optional<Bytes>& attestation,
                                const std::function<Bytes(const Bytes&)>& signer);

    // The signature verifies with the statement's own signing key, and the
    // attestation fields agree with one another: without an attestation the
    // status is not "sent"; with one, "sent" goes with a key id and any
    // other status with none. Never throws.
    bool isSelfConsistent() const;

    // The directory's form: "statement" (the statement object),
    // "statement_signature" (unpadded base64url) and "attestation" (unpadded
    // base64url, or null when absent).
    nlohmann::json wireFields() const;

    // Reads the directory's form; none when the statement or the signature
    // does not read. The signature must be strict unpadded base64url; the
    // attestation is read leniently and dropped when it does not decode. An
    // attest key id of "-" is the placeholder for none and reads as absent.
    static std::optional<SignedStatement> fromJSONObject(const nlohmann::json& object);

    // The keyed form: "statement", "signature", "attestation" (left out when
    // absent), byte fields as padded standard base64.
    nlohmann::json keyedJSON() const;
    static std::optional<SignedStatement> fromKeyedJSON(const nlohmann::json& object);

    friend bool operator==(const SignedStatement&, const SignedStatement&) = default;
};

} // namespace velmora
