/*
 * Builds a device's statement about itself, has it signed, checks it and converts it to and from
 * two JSON forms. `fields` fills the record, `make` signs its canonical bytes, and the result
 * travels either in the directory's form or in the keyed form. The two forms differ in member
 * names, in base64 alphabet and in how strictly the attestation is read, so each must be read by
 * its own counterpart. Neither reader verifies the signature; a caller that needs that must call
 * `isSelfConsistent` afterwards.
 */
#include "VelmoraVault/Roster/DeviceStatement.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// The placeholder the statement's texts use for "no attest key id".
constexpr const char* kNone = "-";

// A number counts as missing too: a build entry of 12 instead of "12" gives "0".
std::string infoText(const nlohmann::json& info, const char* key)
{
    if (info.is_object()) {
        const auto found = info.find(key);
        if (found != info.end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return "0";
}

} // namespace

std::string DeviceStatement::thisAppID(const std::optional<std::string>& bundleIdentifier)
{
    if (bundleIdentifier && *bundleIdentifier == desktopBundleID) {
        return desktopAppID;
    }
    return phoneAppID;
}

std::string DeviceStatement::appVersion(const nlohmann::json& info)
{
    // Entries "2.1" and "40" give "2.1 (40)"; an empty object gives "0 (0)".
    return infoText(info, "CFBundleShortVersionString") + " (" + infoText(info, "CFBundleVersion") + ")";
}

DeviceStatementFields DeviceStatement::fields(const Bytes& signingKey, const std::optional<Bytes>& wrappingKey,
                                              const std::optional<Bytes>& noticeKey, DevicePlatform platform,
                                              PresencePolicy presence, const std::string& appID,
                                              const std::string& version, const std::string& attestationStatus,
                                              const std::optional<std::string>& attestKeyID,
                                              const std::string& challenge, Date statementAt)
{
    DeviceStatementFields f;
    f.signingKey = base64URLString(signingKey);
    f.wrappingKey = wrappingKey ? base64URLString(*wrappingKey) : std::string();
    f.noticeKey = noticeKey ? base64URLString(*noticeKey) : std::string(kNone);
    f.platform = std::string(rawValue(platform));
    f.presence = std::string(rawValue(presence));
    f.appID = appID;
    f.appVersion = version;
    f.attestationStatus = attestationStatus;
    // A missing key id stays absent in the record. The "-" is put in only when `jsonObject` writes
    // the statement.
    f.attestKeyID = attestKeyID;
    f.challenge = challenge;
    f.statementAt = Canonical::timeString(statementAt);
    return f;
}

nlohmann::json DeviceStatement::jsonObject(const DeviceStatementFields& statement)
{
    nlohmann::json object = statement.toJSON();
    // Set after `toJSON`, so the member is always there and holds "-" when there is no key id.
    // `fromJSONObject` turns that back into an absent id.
    object["attest_key_id"] = statement.attestKeyID.value_or(kNone);
    return object;
}

SignedStatement SignedStatement::make(const DeviceStatementFields& statement, const std::optional<Bytes>& attestation,
                                      const std::function<Bytes(const Bytes&)>& signer)
{
    // The signature covers the statement only, not the attestation beside it. Changing any signed
    // field afterwards makes `isSelfConsistent` fail.
    Bytes signature = signer(Canonical::deviceStatementBytes(statement));
    return SignedStatement{statement, std::move(signature), attestation};
}

bool SignedStatement::isSelfConsistent() const
{
    Bytes key;
    try {
        // The key comes from the statement itself, so a pass shows that the signer held that key,
        // not that the key belongs to anyone known. A key that does not decode counts as
        // inconsistent and does not throw.
        key = Canonical::decodeP256Key(statement.signingKey);
    } catch (const std::exception&) {
        return false;
    }
    if (!verifyP256(key, signature, Canonical::deviceStatementBytes(statement), SignatureForm::derThenRaw)) {
        return false;
    }
    const bool sent = statement.attestationStatus == DeviceStatement::statusSent;
    if (!attestation) {
        // The key id is not looked at here; without an attestation only the status matters.
        return !sent;
    }
    // "-" is how the statement's texts write "no key id"; a statement that
    // names none must not pass as attested with a key.
    const bool hasKeyID = statement.attestKeyID && *statement.attestKeyID != kNone;
    // With an attestation, "sent" plus a key id passes and so does "unsupported" without one,
    // while "sent" without an id or "unsupported" with one fails.
    return sent == hasKeyID;
}

nlohmann::json SignedStatement::wireFields() const
{
    nlohmann::json object = nlohmann::json::object();
    object["statement"] = DeviceStatement::jsonObject(statement);
    object["statement_signature"] = base64URLString(signature);
    // The member is written even when there is no attestation, as null, whereas the keyed form
    // leaves it out.
    object["attestation"] = attestation ? nlohmann::json(base64URLString(*attestation)) : nlohmann::json(nullptr);
    return object;
}

std::optional<SignedStatement> SignedStatement::fromJSONObject(const nlohmann::json& object)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto statementMember = object.find("statement");
    if (statementMember == object.end() || !statementMember->is_object()) {
        return std::nullopt;
    }
    auto fields = DeviceStatementFields::fromJSON(*statementMember);
    if (!fields) {
        return std::nullopt;
    }
    if (fields->attestKeyID && *fields->attestKeyID == kNone) {
        fields->attestKeyID.reset();
    }
    const auto signatureMember = object.find("statement_signature");
    if (signatureMember == object.end() || !signatureMember->is_string()) {
        return std::nullopt;
    }
    auto signature = base64URLDecodeStrict(signatureMember->get_ref<const std::string&>());
    if (!signature) {
        return std::nullopt;
    }
    std::optional<Bytes> attestation;
    const auto attestationMember = object.find("attestation");
    if (attestationMember != object.end() && attestationMember->is_string()) {
        // An attestation that does not decode is dropped without refusing the statement. If the
        // status says "sent", `isSelfConsistent` then fails, because the attestation is missing.
        attestation = base64DecodeEitherAlphabet(attestationMember->get<std::string>());
    }
    return SignedStatement{std::move(*fields), std::move(*signature), std::move(attestation)};
}

nlohmann::json SignedStatement::keyedJSON() const
{
    nlohmann::json object = nlohmann::json::object();
    // Uses the record's own JSON and not `jsonObject`, so no "-" is put in for a missing key id.
    object["statement"] = statement.toJSON();
    object["signature"] = base64String(signature);
    if (attestation) {
        object["attestation"] = base64String(*attestation);
    }
    return object;
}

std::optional<SignedStatement> SignedStatement::fromKeyedJSON(const nlohmann::json& object)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto statementMember = object.find("statement");
    const auto signatureMember = object.find("signature");
    if (statementMember == object.end() || signatureMember == object.end() || !signatureMember->is_string()) {
        return std::nullopt;
    }
    auto fields = DeviceStatementFields::fromJSON(*statementMember);
    auto signature = base64Decode(signatureMember->get_ref<const std::string&>());
    if (!fields || !signature) {
        return std::nullopt;
    }
    std::optional<Bytes> attestation;
    const auto attestationMember = object.find("attestation");
    // Stricter than the directory's form: a missing or null attestation is accepted, but one of
    // another type or one that does not decode refuses the whole object. A key id of "-" is not
    // turned into an absent one here, which is why `isSelfConsistent` tests for it itself.
    if (attestationMember != object.end() && !attestationMember->is_null()) {
        if (!attestationMember->is_string()) {
            return std::nullopt;
        }
        attestation = base64Decode(attestationMember->get_ref<const std::string&>());
        if (!attestation) {
            return std::nullopt;
        }
    }
    return SignedStatement{std::move(*fields), std::move(*signature), std::move(attestation)};
}

} // namespace velmora
