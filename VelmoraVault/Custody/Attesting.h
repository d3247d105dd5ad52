#pragma once

// Proving with App Attest that a device's key lives in a genuine installation
// of the application: the attester interface, its implementations and the
// flow that decides a device statement's attestation status.

#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class SecretStore;

// A failure of an attester.
class AttestFailure : public Error {
public:
    enum class Kind { other, serverUnavailable };

    static AttestFailure other(std::string description) { return AttestFailure(Kind::other, std::move(description)); }
    static AttestFailure serverUnavailable() { return AttestFailure(Kind::serverUnavailable, "server unavailable"); }

    Kind kind() const { return m_kind; }
    // The description carried by `other`.
    const std::string& description() const { return sentence(); }

    friend bool operator==(const AttestFailure& a, const AttestFailure& b)
    {
        return a.m_kind == b.m_kind && (a.m_kind == Kind::serverUnavailable || a.sentence() == b.sentence());
    }

private:
    AttestFailure(Kind kind, std::string description) : Error(std::move(description)), m_kind(kind) {}
    Kind m_kind;
};

// Something that can make App Attest keys and attest them. Calls block.
class Attester {
public:
    virtual ~Attester() = default;
    virtual bool isSupported() const = 0;
    // The new key's identifier. Throws AttestFailure.
    virtual Bytes generateKey() = 0;
    // The attestation object for the key and client data hash. Throws AttestFailure.
    virtual Bytes attestKey(const Bytes& keyID, const Bytes& clientDataHash) = 0;
};

// For devices without App Attest.
class NoAttester final : public Attester {
public:
    bool isSupported() const override { return false; }
    Bytes generateKey() override;
    Bytes attestKey(const Bytes& keyID, const Bytes& clientDataHash) override;
};

// The operating system's App Attest service as the platform attester sees it:
// key identifiers as standard base64 text, failures with the service's codes.
class AppAttestService {
public:
    // A failure of the service; code 4 is "server unavailable".
    struct Error {
        std::int64_t code = 0;
        std::string description;
    };
    static constexpr std::int64_t serverUnavailableCode = 4;

    virtual ~AppAttestService() = default;
    virtual bool isSupported() const = 0;
    // Throws AppAttestService::Error.
    virtual std::string generateKey() = 0;
    // Throws AppAttestService::Error.
    virtual Bytes attestKey(const std::string& keyIDBase64, const Bytes& clientDataHash) = 0;

    // The service of this computer. This platform has none, so it reports
    // itself unsupported and refuses every request.
    static std::shared_ptr<AppAttestService> platform();
};

// The attester over the operating system's service. It records the most
// recent key identifier in the secret store.
class AppAttester final : public Attester {
public:
    static constexpr const char* keyIDService = "id.velmora.appattest.keyid.v1";
    static constexpr const char* keyIDAccount = "latest";

    AppAttester(std::shared_ptr<AppAttestService> service, std::shared_ptr<SecretStore> store);

    bool isSupported() const override;
    Bytes generateKey() override;
    Bytes attestKey(const Bytes& keyID, const Bytes& clientDataHash) override;

private:
    std::shared_ptr<AppAttestService> m_service;
    std::shared_ptr<SecretStore> m_store;
};

namespace Attesting {

// Builds the statement for an attest key id (absent unless sent) and a status
// word ("sent", "unsupported" or "unreachable").
using StatementBuilder =
    std::function<DeviceStatementFields(const std::optional<std::string>& attestKeyID, const std::string& status)>;

struct Outcome {
    DeviceStatementFields statement;
    // Present only with status "sent".
    std::optional<Bytes> attestation;
    // The key to attest again later, when the service was unavailable while
    // attesting an existing key.
    std::optional<Bytes> retryKeyID;
};

// Asks for a fresh key and its attestation over the statement's hash, with one
// retry on a failure other than an unavailable service. Never fails.
Outcome run(Attester& attester, const StatementBuilder& build);

} // namespace Attesting

} // namespace velmora
