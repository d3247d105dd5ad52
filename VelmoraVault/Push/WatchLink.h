#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Support/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The short messages that the person's phone and watch exchange: joining a
// device to the mark and checking a request. Only the vocabulary lives here;
// a message travels as a dictionary, here a JSON object.
namespace velmora::WatchLink {

inline constexpr std::int64_t version = 1;

enum class Op { join, offer, failed, admitted, joined, verifyAsk, verifiedAsk };
enum class Reason {
    wrist,
    alreadyJoined,
    directory,
    directoryRefused,
    noSecret,
    notOnList,
    offerMismatch,
    askNotVerified,
    noMark,
    paymentNotOnWatch,
};

std::string_view rawValue(Op op);
std::string_view rawValue(Reason reason);
// Exact words only.
std::optional<Op> opFromRawValue(std::string_view raw);
std::optional<Reason> reasonFromRawValue(std::string_view raw);
// Every operation in declaration order.
const std::vector<Op>& allOps();

// An operation is a JSON string of its word; decoding another value throws
// Canonical::DecodingError.
void to_json(nlohmann::json& j, Op op);
void from_json(const nlohmann::json& j, Op& op);

struct Message {
    Op op = Op::joined;
    std::string requestID;                     // "request_id"
    std::optional<std::string> locator;        // "locator"
    std::optional<std::string> rootPublicKey;  // "root_public_key"
    std::optional<TraceGeometry> trace;        // "trace": {"path", "width"}
    std::optional<std::string> baseURL;        // "base_url"
    std::optional<std::string> offerID;        // "offer_id"
    std::optional<std::string> pairingLocator; // "pairing_locator"
    std::optional<std::string> signingKey;     // "signing_key"
    std::optional<std::string> reason;         // "reason"
    std::optional<std::int64_t> listVersion;   // "version"
    std::optional<std::string> digest;         // "digest"

    // Makers set `op` and the request id and only the fields they name; keys
    // and digests travel as unpadded base64url. Nothing is checked.
    static Message join(std::string requestID, std::string locator, const Bytes& rootPublicKey, TraceGeometry trace,
                        const Url& base);
    static Message offer(std::string requestID, std::string offerID, std::string pairingLocator,
                         const Bytes& signingKey);
    static Message failed(std::string requestID, Reason reason);
    static Message admitted(std::string requestID, std::int64_t listVersion);
    static Message joined(std::string requestID);
    static Message verifyAsk(std::string requestID);
    static Message verifiedAsk(std::string requestID, const Bytes& digest);

    // {"v": 1, "op", "request_id"} and each present field under its key.
    nlohmann::json dictionary() const;
    // None for a wrong version, an unknown operation, a malformed request id
    // or a message that fails isValid; a field of the wrong type is dropped
    // before the rules run.
    static std::optional<Message> fromDictionary(const nlohmann::json& dictionary);
    // The rules of the message's operation.
    bool isValid() const;

    friend bool operator==(const Message&, const Message&) = default;
};

// {"v": 1, "ok": true}.
const nlohmann::json& ack();

// 1 to 64 characters, each an ASCII letter or digit, "-" or "_".
bool isRequestID(std::string_view text);
// The watch's integer form of a trace: "M" x y, then "L" x y at least once,
// all decimal integers within 64 bits, no closing "Z".
bool isTracePath(std::string_view path);

// What was checked about one request before the watch shows it.
struct VerifiedAsk {
    static constexpr std::string_view domain = Canonical::watchVerifiedAskTag;

    std::string requestID;
    std::string askerLocator;
    std::string askerSignature;
    std::string askerSignedAt;
    std::int64_t headVersion = 0;
    std::string headHash;
    std::string signingEntryID;
    std::string requester;
    std::string purpose;
    std::string subjectLocator;
    std::vector<Canonical::ClaimRequest> claims;

    // The text the digest covers: twelve lines (the domain, the fields in
    // order, the version in decimal, then the claims sorted by key, each
    // seven fields joined by U+001F, joined by U+001E) joined by line feeds.
    // None when a field holds a line feed, U+001E or U+001F, or a claim
    // carries a payment amount: the text cannot tell such a record apart
    // from another one.
    std::optional<Bytes> bytes() const;
    // SHA-256 of bytes(); none when bytes() is none.
    std::optional<Bytes> digest() const;

    friend bool operator==(const VerifiedAsk&, const VerifiedAsk&) = default;
};

} // namespace velmora::WatchLink
