/*
 * Decides from a device's signed statement and its attestation which custody class can be
 * confirmed. Evidence passes through the statement signature, the attestation check, the app id
 * and finally the platform, and the first failure settles the answer. Evidence that offers nothing
 * checkable comes back unchecked, while evidence that fails a check is refused with a code.
 */
#include "VelmoraVault/Custody/CustodyVerifier.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Sha256.h"

#include <algorithm>

namespace velmora::CustodyVerifier {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A device signature may come as DER or as raw r‖s.
bool signatureVerifies(const Bytes& signature, const Bytes& message, const Bytes& keyDER)
{
    // Raw form is tried only when the bytes do not parse as DER; if neither parses, the signature
    // counts as not verified.
    std::optional<p256::Signature> sig = p256::Signature::fromDER(signature);
    if (!sig)
        sig = p256::Signature::fromRaw(signature);
    return sig && p256::verify(*sig, message, keyDER);
}

} // namespace

// Looks up the system named by the attestation and compares its row with the claimed platform and
// the app id. A confirmed check can still carry the class "not_attested": that happens when the
// system is absent or has no row, since there are then no lists to compare with.
CustodyCheck outcome(const AppAttest::Result& result, const std::string& platform)
{
    const AppAttest::OSRow* row = result.osName ? AppAttest::osRow(*result.osName) : nullptr;
    if (!row)
        return CustodyCheck::confirmed(Custody("not_attested", std::string("os_unknown"), std::nullopt));
    // Both must fit: a row that lists the platform but not the attested app id is still refused.
    if (!contains(row->platforms, platform) || !contains(row->appIDs, result.appID))
        return CustodyCheck::refused("platform-mismatch");
    return CustodyCheck::confirmed(Custody(
        result.environment == "development" ? "apple_attested_development" : "apple_attested", std::nullopt, std::nullopt));
}

CustodyCheck verify(const Evidence& evidence) { return verify(evidence, AppAttest::embeddedRoot()); }

CustodyCheck verify(const Evidence& evidence, const Bytes& rootDER)
{
    const DeviceStatementFields& statement = evidence.statement;
    if (statement.attestationStatus != "sent" || !evidence.attestation || !statement.attestKeyID)
        return CustodyCheck::unchecked();

    // A statement that claims an attestation but cannot be read far enough to
    // check it is reported as unverified, not as refused.
    Bytes keyID;
    std::int64_t statementMillis = 0;
    try {
        keyID = Canonical::base64URLDecode(*statement.attestKeyID);
        statementMillis = Canonical::parseTime(statement.statementAt);
    } catch (const std::exception&) {
        return CustodyCheck::unchecked();
    }

    // From here on the evidence was readable enough to judge, so an exception means refused, no
    // longer unchecked.
    try {
        const Bytes signingKey = Canonical::decodeP256Key(statement.signingKey);
        const Bytes signedBytes = Canonical::deviceStatementBytes(statement);
        if (!signatureVerifies(evidence.signature, signedBytes, signingKey))
            return CustodyCheck::refused("input");

        const std::vector<std::string> appIDs{AppAttest::phoneAppID, AppAttest::watchAppID, AppAttest::desktopAppID};
        // Hashing the signed bytes ties the attestation to this very statement, and the
        // statement's own time is passed in place of the current one.
        const AppAttest::Result result =
            AppAttest::verify(*evidence.attestation, sha256(signedBytes), keyID, appIDs,
                              Date::fromMillis(statementMillis), true, {"production", "development"},
                              rootDER);
        // The call above accepts any of the listed app ids, so the one found must still match the
        // one the statement claims.
        if (result.appID != statement.appID)
            return CustodyCheck::refused("app-id");
        return outcome(result, statement.platform);
    } catch (const AppAttest::Failure& f) {
        return CustodyCheck::refused(f.code);
    } catch (const std::exception&) {
        return CustodyCheck::refused("input");
    }
}

} // namespace velmora::CustodyVerifier
