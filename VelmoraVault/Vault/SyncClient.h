#pragma once

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Vault/ItemStore.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class SessionKey;
class SigningSession;

// Who signed a relayed blob, as the relay reports it.
struct RelayProvenance {
    Uuid id;
    std::int64_t version = 0;
    // "updated_at" exactly as received: it is signed as text.
    std::string updatedAt;
    // Unpadded base64url of SHA-256 over the record text.
    std::optional<std::string> contentHash;
    Bytes signature;
    // DER SubjectPublicKeyInfo of the signing key.
    Bytes signedBy;
    // Carried along; no check reads it.
    std::optional<std::string> signedByEntry;
    std::optional<std::int64_t> rosterVersion;

    // Reads the provenance keys of a blob object for the listed or requested
    // id and version; none when "updated_at", "signature" or "signed_by" is
    // missing or unreadable.
    static std::optional<RelayProvenance> from(const nlohmann::json& object, const Uuid& id, std::int64_t version);

    // Whether the blob statement rebuilt from these fields verifies under
    // `signedBy`, and that key is a "device" entry of the chain's head. A
    // roster version, when the relay names one, must lie within the chain;
    // it is not signed, so it never chooses which roster vouches: a device
    // removed since would otherwise still vouch for records and deletions.
    // For a deletion the hash item is "-"; for a record an expected hash must
    // match the carried one. Never throws.
    bool verify(const std::string& locator, const std::optional<std::string>& expectedHash, bool deleted,
                const std::vector<SignedRoster>& chain) const;

    friend bool operator==(const RelayProvenance&, const RelayProvenance&) = default;
};

// The mark's verified roster chain, version 1 first, against which relayed
// blobs are checked.
struct RelayCheck {
    std::vector<SignedRoster> chain;
};

// The client of the directory's relay for one mark: device keys, and sealed
// blobs listed, fetched, pushed and deleted under signed statements. Holds no
// state between calls; each operation makes exactly one request, blocking the
// calling thread (never the main one) until it is answered. Immutable, so
// several threads may share one.
class SyncClient {
public:
    // Signs statement bytes; must return a DER ECDSA P-256 signature. Its
    // failures reach the caller unchanged.
    using Signer = std::function<Bytes(const Bytes&)>;

    // The largest record text the sync pushes, in bytes, and the largest step
    // above the local version it accepts from the relay.
    static constexpr std::size_t maxRecordBytes = 262144;
    static constexpr std::int64_t maxVersionJump = 1000;

    struct RemoteRecord {
        Uuid id;
        std::int64_t version = 0;
        Date updatedAt;
        bool deleted = false;
        std::optional<RelayProvenance> provenance;
        friend bool operator==(const RemoteRecord&, const RemoteRecord&) = default;
    };

    struct Fetched {
        ItemStore::Record record;
        std::optional<RelayProvenance> provenance;
        // The record text as received.
        std::string recordText;
    };

    // The counts of one sync run.
    struct Report {
        std::int64_t pulled = 0;
        std::int64_t pushed = 0;
        std::int64_t deletedLocally = 0;
        std::int64_t unreadable = 0;
        std::int64_t tooLarge = 0;
        std::int64_t refused = 0;
        std::int64_t attachments = 0;
        friend bool operator==(const Report&, const Report&) = default;
    };

    // No sentence for the person: the case name with its values.
    class Failure : public Error {
    public:
        enum class Case { badResponse, refused, notSigned, malformed };
        static Failure badResponse(int status, std::string text);
        static Failure notSigned();
        static Failure malformed();
        Case kind() const { return m_case; }
        int status() const { return m_status; }
        const std::string& text() const { return m_text; }
        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_status == b.m_status && a.m_text == b.m_text;
        }

    private:
        Failure(Case kind, std::string sentence, int status = 0, std::string text = {});
        Case m_case;
        int m_status;
        std::string m_text;
    };

    SyncClient(Url base, std::string locator, Bytes signingKeySPKI, Signer signer,
               HTTPSession& session = VelmoraHTTP::session(), const Clock& clock = SystemClock::shared());
    // A client that signs through a signing session with `key`: reads as kind
    // `read`, everything else as `relay`. Throws the key's failure when its
    // public key cannot be read.
    static SyncClient overSession(Url base, std::string locator, std::shared_ptr<const SessionKey> key,
                                  std::shared_ptr<SigningSession> signingSession,
                                  HTTPSession& session = VelmoraHTTP::session(),
                                  const Clock& clock = SystemClock::shared());
    static Signer sessionSigner(std::shared_ptr<const SessionKey> key, std::shared_ptr<SigningSession> signingSession,
                                const Clock& clock = SystemClock::shared());

    const Url& base() const { return m_base; }
    const std::string& locator() const { return m_locator; }
    const Bytes& signingKeySPKI() const { return m_signingKeySPKI; }

    // Transport failures are thrown as the session's URLError; a status
    // outside 200 to 299 as badResponse.
    void publishDeviceKey(const SignedDeviceKey& key) const;
    std::vector<SignedDeviceKey> deviceKeys() const;
    std::vector<RemoteRecord> listBlobs() const;
    std::optional<Fetched> fetchBlob(const Uuid& id) const;
    std::optional<ItemStore::Record> fetchRecord(const Uuid& id) const;
    void pushRecord(const ItemStore::Record& record, Date updatedAt) const;
    void pushTombstone(const ItemStore::Tombstone& tombstone, Date deletedAt) const;

    // One run with attachments and without a relay check.
    Report sync(ItemStore& store) const;
    // Throws the first failure of a relay request or a store write; what was
    // written before it stays.
    Report sync(ItemStore& store, const std::optional<RelayCheck>& relayCheck, bool includeAttachments) const;

    // Wire forms.
    nlohmann::json get(const std::string& path, bool isSigned) const;
    nlohmann::json send(const HTTPRequest& request) const;
    // "at=<seconds>&sig=<base64url raw signature>" for a read at `at`.
    std::string readQuery(Date at) const;
    static Bytes statementBytes(const std::vector<std::string>& items);
    static std::string quote(std::string_view text);
    static std::optional<RemoteRecord> remoteRecord(const nlohmann::json& object);
    static std::optional<SignedDeviceKey> signedDeviceKey(const nlohmann::json& object);
    // A JSON Boolean, or a number that is not 0; false for anything else.
    static bool jsonBool(const nlohmann::json* value);
    // The text a record travels as: its sealed payload as the store's encoder
    // writes it.
    static std::string recordText(const ItemStore::Record& record);
    // Unpadded base64url of SHA-256 over the text.
    static std::string contentHash(std::string_view text);

private:
    HTTPRequest request(const std::string& method, const std::string& path, const std::vector<QueryItem>& query) const;
    std::string path(std::string_view tail) const;
    Bytes rawSignature(const Bytes& statement) const;

    Url m_base;
    std::string m_locator;
    Bytes m_signingKeySPKI;
    Signer m_signer;
    HTTPSession* m_session;
    const Clock* m_clock;
};

} // namespace velmora
