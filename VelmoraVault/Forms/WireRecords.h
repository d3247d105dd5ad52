#pragma once

#include "VelmoraVault/Forms/RecordValues.h"
#include "VelmoraVault/Support/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fields of the signed statements devices exchange through the directory.
// Each record is the input of one canonical builder (SigningBytes.h) and a JSON
// object with snake_case keys. A record holds what was received: nothing here
// checks keys, times or words; consumers do, with the strict readers and the
// word lists below.
//
// JSON decoding is lenient: keys a record does not name are ignored, an
// optional field may be missing or null, and four fields have defaults when
// missing or null (wrappingKey of offers and statements and scope of
// admissions become "", noticeKey of statements becomes "-"). A required field
// that is missing, null or of another JSON type fails the whole decoding:
// fromJSON gives no value, from_json throws Canonical::DecodingError. Encoding
// writes every field and leaves an absent optional out.
namespace velmora {

struct JoinOfferFields {
    std::string audience;
    std::string offerID;
    std::string pairingLocator;
    std::string entryID;
    std::string signingKey;
    std::string wrappingKey;
    std::string label;
    std::string platform;
    std::string presence;
    std::string nonceCommit;
    std::string statusSecretHash;
    std::string acceptKey;
    std::string createdAt;

    nlohmann::json toJSON() const;
    static std::optional<JoinOfferFields> fromJSON(const nlohmann::json& j);
    friend bool operator==(const JoinOfferFields& a, const JoinOfferFields& b);
    std::size_t hashValue() const;
};

struct JoinClaimFields {
    std::string audience;
    std::string offerID;
    std::string pairingLocator;
    std::string offerSigningKey;
    std::string locator;
    std::string claimerEntryID;
    std::string claimerKey;
    std::int64_t baseVersion = 0;
    std::string headHash;
    std::string path;
    std::string kind;
    std::string claimedAt;

    // Unpadded base64url of SHA-256 of the claim's canonical bytes (43
    // characters): the claimHash of a join accept.
    std::string claimHash() const;

    nlohmann::json toJSON() const;
    static std::optional<JoinClaimFields> fromJSON(const nlohmann::json& j);
    friend bool operator==(const JoinClaimFields& a, const JoinClaimFields& b);
    std::size_t hashValue() const;
};

struct JoinAcceptFields {
    std::string audience;
    std::string offerID;
    std::string claimHash;
    std::string locator;
    std::int64_t baseVersion = 0;
    std::string headHash;
    std::string at;

    nlohmann::json toJSON() const;
    static std::optional<JoinAcceptFields> fromJSON(const nlohmann::json& j);
    friend bool operator==(const JoinAcceptFields& a, const JoinAcceptFields& b);
    std::size_t hashValue() const;
};

struct AdmissionFields {
    std::string locator;
    std::int64_t version = 0;
    std::string entryID;
    std::string entryPublicKey;
    std::string kind;
    std::string path;
    std::optional<std::string> offerID;
    std::string signedAt;
    std::string scope;

    // "scope-not-live" when the scope is not empty.
    std::optional<std::string> scopeProblem() const;

    nlohmann::json toJSON() const;
    static std::optional<AdmissionFields> fromJSON(const nlohmann::json& j);
    friend bool operator==(const AdmissionFields& a, const AdmissionFields& b);
    std::size_t hashValue() const;
};

struct DeviceStatementFields {
    std::string signingKey;
    std::string wrappingKey;
    std::string noticeKey;
    std::string platform;
    std::string presence;
    std::string appID;
    std::string appVersion;
    std::string attestationStatus;
    std::optional<std::string> attestKeyID;
    std::string challenge;
    std::string statementAt;

    // SHA-256 of the statement's canonical bytes: the client-data hash of the
    // device's attestation.
    Bytes attestationDigest() const;

    nlohmann::json toJSON() const;
    static std::optional<DeviceStatementFields> fromJSON(const nlohmann::json& j);
    friend bool operator==(const DeviceStatementFields& a, const DeviceStatementFields& b);
    std::size_t hashValue() const;
};

struct AskNoticeFields {
    std::string kind;
    std::string askerLocator;
    std::string subjectLocator;
    std::string contentHash;
    std::string signedAt;
    std::string expiresAt;

    nlohmann::json toJSON() const;
    static std::optional<AskNoticeFields> fromJSON(const nlohmann::json& j);
    friend bool operator==(const AskNoticeFields& a, const AskNoticeFields& b);
    std::size_t hashValue() const;
};

struct PushDeviceFields {
    std::string audience;
    std::string locator;
    std::string entryID;
    std::string tokenHash;
    std::string tokenKind;
    std::string environment;
    std::string bundleID;
    std::string noticeKey;
    std::vector<std::string> kinds;
    std::string detail;
    bool liveActivity = false;
    std::string signedAt;

    nlohmann::json toJSON() const;
    static std::optional<PushDeviceFields> fromJSON(const nlohmann::json& j);
    friend bool operator==(const PushDeviceFields& a, const PushDeviceFields& b);
    std::size_t hashValue() const;
};

struct NoticeKeyActFields {
    std::string audience;
    std::string locator;
    std::string noticeKey;
    std::string action;
    std::optional<std::string> eventID;
    std::optional<std::string> tokenHash;
    std::optional<std::string> tokenKind;
    std::optional<std::string> environment;
    std::string at;

    nlohmann::json toJSON() const;
    static std::optional<NoticeKeyActFields> fromJSON(const nlohmann::json& j);
    friend bool operator==(const NoticeKeyActFields& a, const NoticeKeyActFields& b);
    std::size_t hashValue() const;
};

// nlohmann::json conversions, so the records nest inside other documents.
// from_json throws Canonical::DecodingError on a missing or mistyped field.
void to_json(nlohmann::json& j, const JoinOfferFields& v);
void from_json(const nlohmann::json& j, JoinOfferFields& v);
void to_json(nlohmann::json& j, const JoinClaimFields& v);
void from_json(const nlohmann::json& j, JoinClaimFields& v);
void to_json(nlohmann::json& j, const JoinAcceptFields& v);
void from_json(const nlohmann::json& j, JoinAcceptFields& v);
void to_json(nlohmann::json& j, const AdmissionFields& v);
void from_json(const nlohmann::json& j, AdmissionFields& v);
void to_json(nlohmann::json& j, const DeviceStatementFields& v);
void from_json(const nlohmann::json& j, DeviceStatementFields& v);
void to_json(nlohmann::json& j, const AskNoticeFields& v);
void from_json(const nlohmann::json& j, AskNoticeFields& v);
void to_json(nlohmann::json& j, const PushDeviceFields& v);
void from_json(const nlohmann::json& j, PushDeviceFields& v);
void to_json(nlohmann::json& j, const NoticeKeyActFields& v);
void from_json(const nlohmann::json& j, NoticeKeyActFields& v);

namespace Canonical {

// Word lists of the record fields, in their fixed order.
inline constexpr std::array<std::string_view, 3> allEntryKinds = {"device", "member", "recovery"};
inline constexpr std::array<std::string_view, 2> deviceMemberKinds = {"device", "member"};
inline constexpr std::array<std::string_view, 2> deviceRecoveryKinds = {"device", "recovery"};
inline constexpr std::array<std::string_view, 6> platforms = {"iphone", "ipad",    "mac",
                                                              "watch",  "browser", "processor"};
inline constexpr std::array<std::string_view, 4> presenceWords = {"biometry_current_set", "user_presence",
                                                                  "watch_wrist", "none"};
inline constexpr std::array<std::string_view, 8> joinPaths = {"genesis",  "migrated", "scanned",  "typed",
                                                              "paired_watch", "recovery", "kit_made", "rotated"};
inline constexpr std::array<std::string_view, 3> attestationStatuses = {"sent", "unsupported", "unreachable"};
inline constexpr std::array<std::string_view, 3> tokenKinds = {"alert", "activity_start", "activity_update"};
inline constexpr std::array<std::string_view, 2> environments = {"sandbox", "production"};
inline constexpr std::array<std::string_view, 8> noticeKinds = {
    "ask", "escrow_task", "escrow_outcome", "device_added", "device_removed", "change_waiting", "kit_change",
    "device_acted"};
inline constexpr std::array<std::string_view, 2> detailLevels = {"none", "trace"};
inline constexpr std::array<std::string_view, 4> noticeStates = {"needs_you", "to_know", "quiet", "done"};
inline constexpr std::array<std::string_view, 5> noticeKeyActions = {"token", "read", "count", "hold", "devices"};
inline constexpr std::array<std::string_view, 7> defaultLabels = {
    "iPhone", "iPad", "Mac", "Apple Watch", "Browser", "Recovery kit", "Processor"};

// Display name of each platform word (made once, on first use).
const std::map<std::string, std::string, std::less<>>& platformNames();

// Device-list limits.
inline constexpr std::int64_t maxListEntries = 4096;
inline constexpr std::int64_t settleWaitSeconds = 259200;
inline constexpr std::int64_t futureSkewSeconds = 120;

// True for a default label, or a default label followed by a space and one
// digit from 2 to 9 ("iPhone 2"); exact, case-sensitive.
bool isDefaultLabel(std::string_view label);

} // namespace Canonical
} // namespace velmora

#define VELMORA_RECORD_HASH(T)                                                                                         \
    template <>                                                                                                        \
    struct std::hash<velmora::T> {                                                                                     \
        std::size_t operator()(const velmora::T& v) const { return v.hashValue(); }                                    \
    };
VELMORA_RECORD_HASH(JoinOfferFields)
VELMORA_RECORD_HASH(JoinClaimFields)
VELMORA_RECORD_HASH(JoinAcceptFields)
VELMORA_RECORD_HASH(AdmissionFields)
VELMORA_RECORD_HASH(DeviceStatementFields)
VELMORA_RECORD_HASH(AskNoticeFields)
VELMORA_RECORD_HASH(PushDeviceFields)
VELMORA_RECORD_HASH(NoticeKeyActFields)
#undef VELMORA_RECORD_HASH
