/*
 * Turns a request for proof of a device's key into an attestation outcome, whatever goes wrong on
 * the way. The flow at the end asks an attester whether it is supported, gets a key, has the
 * statement built around that key, hashes it and requests an attestation over the hash. The
 * service-backed attester translates service errors into two kinds of failure, and the flow
 * branches on that kind: an unavailable service ends it at once, while another failure earns one
 * retry.
 */
#include "VelmoraVault/Custody/Attesting.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/SecretStore.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

namespace velmora {

Bytes NoAttester::generateKey() { throw AttestFailure::other("not supported"); }

Bytes NoAttester::attestKey(const Bytes&, const Bytes&) { throw AttestFailure::other("not supported"); }

namespace {

// No App Attest service exists on this platform.
class UnsupportedService final : public AppAttestService {
public:
    bool isSupported() const override { return false; }
    std::string generateKey() override { throw Error{featureUnsupported, "App Attest is not available on this computer."}; }
    Bytes attestKey(const std::string&, const Bytes&) override
    {
        throw Error{featureUnsupported, "App Attest is not available on this computer."};
    }

private:
    // Differs from serverUnavailableCode (4), so AppAttester reports a refusal from here as
    // `other`, not as a passing outage.
    static constexpr std::int64_t featureUnsupported = 1;
};

} // namespace

std::shared_ptr<AppAttestService> AppAttestService::platform()
{
    // Built once on first use and shared by all callers; it holds no state.
    static const std::shared_ptr<AppAttestService> service = std::make_shared<UnsupportedService>();
    return service;
}

AppAttester::AppAttester(std::shared_ptr<AppAttestService> service, std::shared_ptr<SecretStore> store)
    : m_service(std::move(service)), m_store(std::move(store))
{
}

bool AppAttester::isSupported() const { return m_service->isSupported(); }

Bytes AppAttester::generateKey()
{
    std::string text;
    try {
        text = m_service->generateKey();
    } catch (const AppAttestService::Error& e) {
        // The service's Error has no base class, so the std::exception clause below would not
        // catch it.
        if (e.code == AppAttestService::serverUnavailableCode)
            throw AttestFailure::serverUnavailable();
        throw AttestFailure::other(e.description);
    } catch (const AttestFailure&) {
        // Rethrown as it is so that its kind survives; the flow decides on a retry by that kind.
        throw;
    } catch (const std::exception& e) {
        throw AttestFailure::other(e.what());
    }
    const std::optional<Bytes> keyID = base64Decode(text);
    // Text that is not base64 and an identifier of another length fail alike, before the store is
    // touched.
    if (!keyID || keyID->size() != 32)
        throw AttestFailure::other("key id");
    // Only the one account is ever written under this service, so removing it
    // clears every item of the service. The statuses do not matter: the item
    // is a record for later diagnosis, never read back by this build.
    m_store->remove(keyIDService, keyIDAccount);
    m_store->add(keyIDService, keyIDAccount, *keyID, Keychain::Accessibility::afterFirstUnlockThisDeviceOnly);
    return *keyID;
}

Bytes AppAttester::attestKey(const Bytes& keyID, const Bytes& clientDataHash)
{
    try {
        return m_service->attestKey(base64String(keyID), clientDataHash);
    } catch (const AppAttestService::Error& e) {
        if (e.code == AppAttestService::serverUnavailableCode)
            throw AttestFailure::serverUnavailable();
        // The key was refused, so its record goes. An outage leaves the record alone, because the
        // same key may be attested later.
        m_store->remove(keyIDService, keyIDAccount);
        throw AttestFailure::other(e.description);
    } catch (const AttestFailure& f) {
        if (f.kind() == AttestFailure::Kind::serverUnavailable)
            throw;
        m_store->remove(keyIDService, keyIDAccount);
        throw;
    } catch (const std::exception& e) {
        m_store->remove(keyIDService, keyIDAccount);
        throw AttestFailure::other(e.what());
    }
}

namespace Attesting {

Outcome run(Attester& attester, const StatementBuilder& build)
{
    if (!attester.isSupported())
        return Outcome{build(std::nullopt, "unsupported"), std::nullopt, std::nullopt};
    // Rebuilds the statement without a key id, so a statement already built as "sent" is dropped.
    // Only an outage while attesting passes a key to try again.
    const auto unreachable = [&](std::optional<Bytes> retryKeyID) {
        return Outcome{build(std::nullopt, "unreachable"), std::nullopt, std::move(retryKeyID)};
    };

    // One retry is shared by both steps: if generating fails once and attesting then fails on the
    // second pass, the result is "unreachable" with no third pass.
    bool retryUsed = false;
    while (true) {
        Bytes keyID;
        try {
            keyID = attester.generateKey();
        } catch (const AttestFailure& f) {
            if (f.kind() == AttestFailure::Kind::serverUnavailable || retryUsed)
                return unreachable(std::nullopt);
            retryUsed = true;
            continue;
        } catch (const std::exception&) {
            if (retryUsed)
                return unreachable(std::nullopt);
            retryUsed = true;
            continue;
        }

        DeviceStatementFields statement = build(base64URLString(keyID), "sent");
        // The hash covers the key id and the "sent" status, and CustodyVerifier recomputes it from
        // the statement, so the statement returned must be exactly the one hashed here.
        const Bytes clientDataHash = sha256(Canonical::deviceStatementBytes(statement));
        try {
            Bytes attestation = attester.attestKey(keyID, clientDataHash);
            return Outcome{std::move(statement), std::move(attestation), std::nullopt};
        } catch (const AttestFailure& f) {
            if (f.kind() == AttestFailure::Kind::serverUnavailable)
                return unreachable(keyID);
        } catch (const std::exception&) {
        }
        if (retryUsed)
            return unreachable(std::nullopt);
        retryUsed = true;
    }
}

} // namespace Attesting

} // namespace velmora
