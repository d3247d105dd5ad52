#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Custody;
struct RosterState;
struct SignedAdmission;
struct SignedDeviceKey;
struct SignedRoster;

// The client an accredited processor runs against the directory: it puts
// the processor's mark, devices and processor record on the directory, lists
// and opens the escrow grants addressed to it and posts signed outcomes and
// purges. It checks no signature in what it reads (the grant check does) and
// needs no window, secure hardware or attestation. An immutable value; each
// operation blocks its calling thread until answered, and operations may run
// concurrently, sharing only the session and the signer.
class ProcessorClient {
public:
    // Signs message bytes with the processor's P-256 key (ECDSA, SHA-256) and
    // returns the DER signature; its failures reach the caller unchanged. It
    // must be callable from any thread.
    using Signer = std::function<Bytes(const Bytes&)>;

    // No display text of its own: the payload texts are the only words.
    class Failure : public Error {
    public:
        enum class Case { badResponse, malformed, notSigned };

        static Failure badResponse(int status, std::string message);
        static Failure malformed(std::string text);
        static Failure notSigned();

        Case kind() const noexcept { return m_case; }
        int status() const noexcept { return m_status; }
        // The message of badResponse, the text of malformed.
        const std::string& text() const noexcept { return m_text; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_status == b.m_status && a.m_text == b.m_text;
        }

    private:
        Failure(Case kind, int status, std::string text);
        Case m_case;
        int m_status;
        std::string m_text;
    };

    // One processor as the directory lists it.
    struct Registered {
        std::string locator;
        std::string name;
        std::vector<std::string> tasks;
        std::optional<std::string> jurisdiction;
        bool accredited = false;

        friend bool operator==(const Registered&, const Registered&) = default;
        // Throws Canonical::DecodingError for a missing or mistyped key.
        static Registered fromJSON(const nlohmann::json& value);
    };

    // The directory's escrow grant record, its members named as on the wire.
    struct Grant {
        std::string id;
        std::string binding_id;
        std::string subject_locator;
        std::string relying_locator;
        std::string processor_locator;
        std::string task;
        std::string basis;
        std::string reason;
        std::vector<std::string> fields;
        std::string asked_at;
        std::string state;
        std::string expires_at;
        std::optional<std::string> granted_at;
        std::optional<std::string> sealed_hash;
        std::optional<std::string> revoked_at;
        std::optional<std::string> purged_at;
        std::optional<std::string> task_signature;
        std::optional<std::string> grant_signature;

        bool isGranted() const { return state == "granted"; }
        friend bool operator==(const Grant&, const Grant&) = default;

        // Throws Canonical::DecodingError for a missing or mistyped key; an
        // optional member that is null reads as absent.
        static Grant fromJSON(const nlohmann::json& value);
        nlohmann::json toJSON() const;
    };

    // A grant's recorded outcome.
    struct Outcome {
        std::string outcome;
        std::optional<std::vector<Canonical::Finding>> findings;
        std::optional<std::string> valid_until;
        std::string signed_at;
        std::optional<std::int64_t> seq;

        friend bool operator==(const Outcome&, const Outcome&) = default;
        static Outcome fromJSON(const nlohmann::json& value);
    };

    // One grant read unsigned, with its outcome when one is recorded and reads.
    struct GrantRead {
        Grant grant;
        std::optional<Outcome> outcome;
    };

    // What opening a grant returns: the grant, the sealed deposit and the
    // hash the directory reports beside it, all as received.
    struct Opened {
        Grant grant;
        std::string sealed;
        std::string sealedHash;
    };

    ProcessorClient(Url base, std::string locator, Bytes signingKeySPKI, Signer signer,
                    HTTPSession& session = VelmoraHTTP::session());

    const Url& base() const { return m_base; }
    const std::string& locator() const { return m_locator; }
    const Bytes& signingKeySPKI() const { return m_signingKeySPKI; }
    HTTPSession& session() const { return *m_session; }

    // --- Set-up and registration.

    // Registers a mark by its public key alone; the new mark's locator.
    static std::string registerMark(const Url& base, const Bytes& publicKey, const std::string& label,
                                    HTTPSession& session = VelmoraHTTP::session());
    // The directory's head version of a mark's device list; 0 when it names
    // none as a number.
    static std::int64_t rosterVersion(const Url& base, const std::string& locator,
                                      HTTPSession& session = VelmoraHTTP::session());
    // Whether the directory lists exactly this wrapping key for the mark.
    static bool hasWrappingKey(const Url& base, const std::string& locator, const Bytes& wrappingKey,
                               HTTPSession& session = VelmoraHTTP::session());
    // The registered processors, those for one task when it is given.
    static std::vector<Registered> processors(const Url& base, const std::optional<std::string>& task,
                                              HTTPSession& session = VelmoraHTTP::session());

    void publishRoster(const SignedRoster& version, const std::vector<SignedAdmission>& admissions) const;
    // The processor states itself as a device without attestation; the
    // custody the directory records, if it answers with one.
    std::optional<Custody> publishDeviceStatement(const std::optional<Bytes>& wrappingKey,
                                                  const std::string& applicationVersion, Date time) const;
    void publishDeviceKey(const SignedDeviceKey& key) const;
    void registerProcessor(const std::string& name, std::vector<std::string> tasks,
                           const std::optional<std::string>& jurisdiction, Date time) const;
    // A mark's device list read and verified against its locator.
    RosterState verifiedRoster(const std::string& locator) const;

    // --- Escrow grants.

    // The grants addressed to this processor, in the directory's order.
    std::vector<Grant> grants(Date now) const;
    GrantRead grant(const std::string& id) const;
    Opened open(const std::string& id, Date now) const;
    void postOutcome(const std::string& id, const std::string& boundText, Canonical::Outcome outcome,
                     const std::optional<std::string>& validUntil, std::vector<Canonical::Finding> findings,
                     Date time) const;
    void markPurged(const std::string& taskID, const std::string& sealedHash, std::int64_t openedCount,
                    Date purgedAt, Date time) const;

    // "esc_" and 32 lower-case hexadecimal characters.
    static bool isGrantID(std::string_view text);
    // Throws malformed "not a grant id: " with the quoted text.
    static void checkGrantID(std::string_view text);

    // --- Wire forms.

    // One request and its reply object: a body that is not a JSON object
    // reads as an empty one; outside 200 to 299 the failure is badResponse
    // with the reply's "error", else its "reason", else the trimmed first 120
    // bytes of the body. Transport failures pass unchanged.
    static nlohmann::json send(HTTPSession& session, const HTTPRequest& request);
    // The signer's DER signature over the bytes as unpadded base64url of raw
    // r||s; notSigned when the signer's output is not DER.
    std::string sign(const Bytes& message) const;
    // A GET, or a POST of the object, to the base with the path and query.
    static HTTPRequest request(const Url& base, const std::string& path, const std::vector<QueryItem>& query = {});
    static HTTPRequest posting(const Url& base, const std::string& path, const nlohmann::json& body);

private:
    nlohmann::json get(const std::string& path, const std::vector<QueryItem>& query = {}) const;
    nlohmann::json post(const std::string& path, const nlohmann::json& body) const;

    Url m_base;
    std::string m_locator;
    Bytes m_signingKeySPKI;
    Signer m_signer;
    HTTPSession* m_session;
};

} // namespace velmora
