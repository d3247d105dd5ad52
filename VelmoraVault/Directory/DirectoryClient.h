#pragma once

#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// --- Rotations, device keys, items grants, ask blocks and reports: records
// --- declared in RotationEndpoints.h, ItemsGrant.h and ReportReason.h.
struct SignedRoster;
struct SignedAdmission;
struct SignedDeviceKey;
struct RotationTicket;
struct PendingRotation;
struct DeviceKeyRow;
struct ItemsGrantFields;
enum class ReportReason;
// --- end of rotations, device keys, grants, blocks and reports.

// --- Marks, roster chains, registration, device lists, evidence and held
// --- versions: records declared in MarkEndpoints.h and DeviceListEndpoints.h.
struct MarkView;
struct ChainRead;
struct PublishResult;
struct GenesisDevice;
struct Registration;
struct SignedRoster;
struct SignedAdmission;
struct DeviceList;
struct DeviceEvidence;
struct HeldVersion;
struct DeviceStatementFields;
struct Custody;
struct Uuid;
// --- end of marks, chains, registration and device lists.

// --- Join offers and their waits: records declared in JoinOffers.h.
struct JoinBundle;
struct PostedOffer;
struct FetchedOffer;
struct OfferStatus;
struct ClaimerProgress;
struct JoinClaimFields;
struct JoinAcceptFields;
// --- end of join offers.

// The typed client of the directory server: its transport core. Endpoint
// code builds on `get`, `pacedGet` and `post` with relative paths (no leading
// "/"); every answer outside 200 to 299 becomes a thrown Refusal. A client is
// a plain value; copies share the session, the pacer, the clock and the
// sleeper, which must outlive every copy.
class DirectoryClient {
public:
    using Headers = std::map<std::string, std::string>;

    // Spacing and 429 retry state for paced GETs, shared by every client that
    // holds it. Thread-safe; the lock is never held while waiting or sending.
    class Pacer {
    public:
        // The longest the growing back-off between retries becomes. A
        // Retry-After longer than the back-off is waited for in full.
        static constexpr double maxBackoff = 30;
        // The longest Retry-After taken as sent; a larger one (infinity
        // included) reads as this, so that the wait stays representable.
        static constexpr double maxRetryAfter = 86400;

        // The interval is at least 1.0 (also when not a number).
        Pacer(double minimumInterval, int maxRetries, const Clock& clock = SystemClock::shared());

        double minimumInterval() const noexcept { return m_minimumInterval; }
        int maxRetries() const noexcept { return m_maxRetries; }
        const Clock& clock() const noexcept { return *m_clock; }

        // Books the next slot under `key`; returns how long to wait for it.
        double reserve(const std::string& key, Date now);
        // Moves the key's next slot to at least now + seconds; never earlier.
        void holdOff(const std::string& key, double seconds);

        // Interval 1.0, 5 retries, the system clock; made on first use.
        static const std::shared_ptr<Pacer>& shared();

    private:
        double m_minimumInterval;
        int m_maxRetries;
        const Clock* m_clock;
        std::mutex m_lock;
        std::map<std::string, Date> m_next;
    };

    // Every answer that is not 2xx.
    class Refusal : public Error {
    public:
        // Reads a refusal body: code, error text and detail (retryAfter none).
        Refusal(int status, const Bytes& body);

        int status;
        std::optional<std::string> code;
        std::string error;
        std::map<std::string, std::string> detail;
        std::optional<double> retryAfter;

        std::optional<Date> serverTime() const { return detailDate("server_time"); }
        std::optional<Date> settlesAt() const { return detailDate("settles_at"); }
        std::optional<Date> actingFrom() const { return detailDate("acting_from"); }
        std::optional<std::string> holdID() const;
        std::optional<Date> detailDate(const std::string& key) const;

        // A "Retry-After" value in seconds: a non-negative number or an HTTP
        // date (its distance from `now`, 0 when past). Values beyond a day,
        // infinity included, are held to Pacer::maxRetryAfter.
        static std::optional<double> retryAfterSeconds(std::string_view header, Date now);

        friend bool operator==(const Refusal& a, const Refusal& b)
        {
            return a.status == b.status && a.code == b.code && a.error == b.error && a.detail == b.detail
                && a.retryAfter == b.retryAfter;
        }
    };

    // An answer that is not the JSON object expected, or lacks a key the
    // reader needs; the text is the request path or the key's name.
    class Failure : public Error {
    public:
        enum class Kind { malformed };
        static Failure malformed(std::string text) { return Failure(std::move(text)); }
        Kind kind() const noexcept { return Kind::malformed; }
        const std::string& text() const noexcept { return m_text; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_text == b.m_text; }

    private:
        explicit Failure(std::string text) : Error("malformed: " + text), m_text(std::move(text)) {}
        std::string m_text;
    };

    explicit DirectoryClient(Url base, HTTPSession& session = VelmoraHTTP::session(),
                             std::shared_ptr<Pacer> pacer = Pacer::shared(),
                             const Clock& clock = SystemClock::shared(), Sleeper& sleeper = ThreadSleeper::shared());

    Url base;
    HTTPSession* session;
    // Called with every POST body just before it is sent; none by default.
    std::function<void(const std::string& path, const Bytes& body)> onPost;
    std::shared_ptr<Pacer> pacer;
    const Clock* clock;
    Sleeper* sleeper;

    // The origin that signed statements name as their audience.
    std::string audience() const { return origin(base); }
    static std::string origin(const Url& url);

    // One path segment made safe to splice into a path: "/", "?", "#", "%"
    // and dot steps inside a server-supplied id or locator stay data.
    static std::string segment(std::string_view text);

    // The base with `path` appended after a "/" (the base's own path kept)
    // and the query items, when any, in order.
    Url url(std::string_view path, const std::vector<QueryItem>& query = {}) const;

    // Sends and returns (status, body) for 2xx; throws Refusal for any other
    // answer and the session's URLError unchanged.
    std::pair<int, Bytes> send(HTTPRequest request, std::stop_token stop = {}) const;

    Bytes get(std::string_view path, const std::vector<QueryItem>& query = {}, const Headers& headers = {},
              std::stop_token stop = {}) const;

    // A GET spaced per key by the pacer and repeated after 429 answers with
    // a growing back-off. Throws Cancelled when stopped while waiting, and
    // Failure::malformed(path) when the body is not one JSON object.
    nlohmann::json pacedGet(const std::string& path, const std::string& key, const Headers& headers = {},
                            std::stop_token stop = {}) const;

    // POSTs the object compactly with sorted keys. The answer reads leniently:
    // an empty or non-object body gives an empty object.
    std::pair<int, nlohmann::json> post(const std::string& path, const nlohmann::json& object,
                                        const Headers& headers = {}, std::stop_token stop = {}) const;

    // The same POST with the answer's body as it came, for the endpoints whose
    // answers read strictly.
    std::pair<int, Bytes> postForBody(const std::string& path, const nlohmann::json& object,
                                      const Headers& headers = {}, std::stop_token stop = {}) const;

    // --- Rotations, device keys, items grants, ask blocks and reports
    // --- (defined in RotationEndpoints.cpp, ItemsGrant.cpp, AskBlockEndpoints.cpp).

    // Posts a key rotation: the next version signed by the old key, the new
    // key's signature over the same text and the rotation's admission. Throws
    // Failure "signature is not DER" before sending when the version's
    // signature is not DER, and Failure "rotation" when the answer carries no
    // readable ticket.
    RotationTicket postRotation(const SignedRoster& version, const Bytes& newKeySignature,
                                const SignedAdmission& admission, std::stop_token stop = {}) const;
    // The rotations the directory holds for the mark, read with the signed
    // query ("by", "at", "sig"); unreadable ones are left out.
    std::vector<PendingRotation> rotations(const std::string& locator, const Bytes& by, const std::string& at,
                                           const Bytes& sig, std::stop_token stop = {}) const;
    // Cosigns a pending rotation; the answer's "version", or 0.
    std::int64_t cosignRotation(const std::string& locator, const std::string& rotationID, const Bytes& by,
                                const Bytes& signature, std::stop_token stop = {}) const;

    // The mark's published device keys, each row with its items grant when
    // the directory has one. Rows are not verified here.
    std::vector<DeviceKeyRow> deviceKeyRows(const std::string& locator, std::stop_token stop = {}) const;
    std::vector<SignedDeviceKey> deviceKeys(const std::string& locator, std::stop_token stop = {}) const;
    // Posts an items grant with its signature.
    void itemsGrant(const ItemsGrantFields& grant, const Bytes& signature, std::stop_token stop = {}) const;

    // Posts an ask block (or its lifting) signed by the blocking mark.
    void block(const std::string& locator, const std::string& askerLocator, bool blocked, const std::string& at,
               const Bytes& signature, std::stop_token stop = {}) const;
    // Posts a report signed by the reporting mark, under the reporter's path.
    void report(const std::string& reporterLocator, const std::string& reportedLocator, ReportReason reason,
                const std::string& requestID, const std::string& documentCode, const std::string& at,
                const Bytes& signature, std::stop_token stop = {}) const;
    // --- end of rotations, device keys, grants, blocks and reports.

    // --- Marks, roster chains, registration, device lists, evidence and held
    // --- versions (defined in MarkEndpoints.cpp and DeviceListEndpoints.cpp).
    // Locators go into paths as one escaped segment. None of these is paced.
    struct RawChain;

    // GET api/marks/<locator>: the "mark" object of the answer.
    MarkView mark(const std::string& locator, std::stop_token stop = {}) const;
    // GET api/marks/<locator>/roster, with "upto" only when given. Versions
    // and admissions that do not read are skipped.
    RawChain rawChain(const std::string& locator, std::optional<std::int64_t> upto = std::nullopt,
                      std::stop_token stop = {}) const;
    // The raw chain's versions as typed versions, unverified.
    std::vector<SignedRoster> chain(const std::string& locator, std::optional<std::int64_t> upto = std::nullopt,
                                    std::stop_token stop = {}) const;
    // The raw chain verified against the locator (throws the verifier's
    // failure), its admissions checked, its cosigners found.
    ChainRead chainRead(const std::string& locator, std::optional<std::int64_t> upto = std::nullopt,
                        std::stop_token stop = {}) const;
    // The server's head version (0 when it names none).
    std::int64_t listVersion(const std::string& locator, std::stop_token stop = {}) const;
    // POST api/marks/<locator>/roster. Refusals become results; a signature
    // that is not DER is refused before anything is sent.
    PublishResult publish(const SignedRoster& version, const std::vector<SignedAdmission>& admissions,
                          const GenesisDevice* device = nullptr,
                          const std::optional<std::pair<Bytes, Bytes>>& cosignature = std::nullopt,
                          std::stop_token stop = {}) const;
    // POST api/marks: a new mark with its genesis version (version 1 only),
    // the first device's admission and its signed statement.
    Registration registerMark(const Bytes& markPublicKey, const SignedRoster& genesis, const SignedAdmission& admission,
                              const GenesisDevice& device, std::stop_token stop = {}) const;
    // POST api/attest/challenge: the challenge text for a device statement.
    std::string challenge(const Bytes& signingKey, const std::string& at, const Bytes& signature,
                          std::stop_token stop = {}) const;

    // GET api/marks/<locator>/devices, unsigned or with the signed query.
    DeviceList devices(const std::string& locator, std::stop_token stop = {}) const;
    DeviceList devices(const std::string& locator, const Bytes& by, const std::string& at, const Bytes& sig,
                       std::stop_token stop = {}) const;
    // GET api/marks/<locator>/devices/<entry id>/evidence.
    DeviceEvidence evidence(const std::string& locator, const Uuid& entryID, std::stop_token stop = {}) const;
    // GET api/marks/<locator>/roster/hold with the signed query; none when
    // the directory holds no version.
    std::optional<HeldVersion> hold(const std::string& locator, const Bytes& by, const std::string& at,
                                    const Bytes& sig, std::stop_token stop = {}) const;
    // POST api/marks/<locator>/device-statements; the custody the directory
    // answers with, if any.
    std::optional<Custody> postStatement(const std::string& locator, const DeviceStatementFields& statement,
                                         const Bytes& signature, const std::optional<Bytes>& attestation,
                                         std::stop_token stop = {}) const;
    // --- end of marks, chains, registration and device lists.

    // --- Join offers and their waits (defined in JoinOffers.cpp and
    // --- JoinOfferWaits.cpp). Offer ids are lower-cased in every path and
    // --- pacer key.

    // Posts a join bundle; the pairing locator and expiry the directory
    // gives. Failure "offer" when the answer lacks either.
    PostedOffer postOffer(const JoinBundle& bundle, std::stop_token stop = {}) const;
    // Fetches an offer by its pairing code, cleaned first (lower-cased, white
    // space and "-" dropped). Failure "offer" when it does not read.
    FetchedOffer offer(std::string_view pairingCode, std::stop_token stop = {}) const;
    // Claims an offer; the expiry the directory gives. Failure "claim" when
    // the answer has none.
    Date claim(const JoinClaimFields& claim, const Bytes& signature, std::stop_token stop = {}) const;
    // A paced read of the offer by the joining device, which shows its status
    // secret. Failure "offer status" when the answer has no state.
    OfferStatus offerStatus(std::string_view offerID, const Bytes& statusSecret, std::stop_token stop = {}) const;
    void reveal(std::string_view offerID, const Bytes& nonce, const Bytes& statusSecret,
                std::stop_token stop = {}) const;
    void accept(const JoinAcceptFields& accept, const Bytes& signature, const Bytes& statusSecret,
                std::stop_token stop = {}) const;
    // A paced read of the offer by the claimer, which shows its claim
    // signature.
    ClaimerProgress claimerProgress(std::string_view offerID, const Bytes& claimSignature,
                                    std::stop_token stop = {}) const;
    // Posts a signed decline; the key text is sent unchanged, key bytes as
    // unpadded base64url.
    void decline(std::string_view offerID, const std::string& byKey, const std::string& at, const Bytes& signature,
                 std::stop_token stop = {}) const;
    void decline(std::string_view offerID, const Bytes& byKey, const std::string& at, const Bytes& signature,
                 std::stop_token stop = {}) const;

    // Read again and again, spaced only by the pacer, until the condition
    // holds, the offer is "declined" or "expired", or the time limit has
    // passed; the last answer in every case. A failed read ends the wait with
    // its error; the stop token ends it with Cancelled.
    OfferStatus waitForOffer(std::string_view offerID, const Bytes& statusSecret, double timeLimit,
                             const std::function<bool(const OfferStatus&)>& condition,
                             std::stop_token stop = {}) const;
    ClaimerProgress waitForClaimer(std::string_view offerID, const Bytes& claimSignature, double timeLimit,
                                   const std::function<bool(const ClaimerProgress&)>& condition,
                                   std::stop_token stop = {}) const;
    // --- end of join offers.
};

// A device's custody as the directory reports it ("class", "reason",
// "confirmed_at").
struct Custody {
    std::string cls;
    std::optional<std::string> reason;
    std::optional<Date> confirmedAt;

    Custody(std::string cls, std::optional<std::string> reason, std::optional<Date> confirmedAt)
        : cls(std::move(cls)), reason(std::move(reason)), confirmedAt(confirmedAt)
    {
    }
    friend bool operator==(const Custody&, const Custody&) = default;
    // Reads "class" (required text), "reason" and a strict "confirmed_at".
    static std::optional<Custody> fromJSONObject(const nlohmann::json& object);
};

} // namespace velmora
