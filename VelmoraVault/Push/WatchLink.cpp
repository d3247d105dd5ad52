/*
 * Builds, writes, reads and checks the link's messages, and computes the text and digest that
 * stand for one checked request. An outgoing message comes from a maker and becomes JSON through
 * dictionary(). An incoming one goes through fromDictionary, which settles version, operation and
 * request id, copies the other fields and hands the result to isValid. The two word tables serve
 * both directions of conversion. VerifiedAsk stands apart: digest() hashes what bytes() gives, and
 * the result fits the digest field of a verified-ask message.
 */
#include "VelmoraVault/Push/WatchLink.h"

#include "VelmoraVault/Directory/AnswerFields.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>

namespace velmora::WatchLink {

namespace {

using json = nlohmann::json;

// allOps copies this order, so the entries must follow the enumeration. A size larger than the
// number of entries would leave a trailing pair of Op::join and an empty word, and an empty string
// would then decode to join.
constexpr std::array<std::pair<Op, std::string_view>, 7> kOps = {{
    {Op::join, "join"},
    {Op::offer, "offer"},
    {Op::failed, "failed"},
    {Op::admitted, "admitted"},
    {Op::joined, "joined"},
    {Op::verifyAsk, "verify-ask"},
    {Op::verifiedAsk, "verified-ask"},
}};

// Message::failed takes its word from here, but isValid does not consult the table when it checks
// a received reason.
constexpr std::array<std::pair<Reason, std::string_view>, 10> kReasons = {{
    {Reason::wrist, "wrist"},
    {Reason::alreadyJoined, "already-joined"},
    {Reason::directory, "directory"},
    {Reason::directoryRefused, "directory-refused"},
    {Reason::noSecret, "no-secret"},
    {Reason::notOnList, "not-on-list"},
    {Reason::offerMismatch, "offer-mismatch"},
    {Reason::askNotVerified, "ask-not-verified"},
    {Reason::noMark, "no-mark"},
    {Reason::paymentNotOnWatch, "payment-not-on-watch"},
}};

// Counted in bytes. isValid tests it before isTracePath runs, so a longer path is never split into
// tokens there.
constexpr std::size_t kMaxTracePathBytes = 16384;

using AnswerFields::integer;
using AnswerFields::text;

bool isLowerHexLocator(const std::optional<std::string>& text)
{
    // An absent value fails like a malformed one. Uppercase is refused: "0123456789abcdef" passes
    // and "0123456789ABCDEF" does not.
    return text && text->size() == 16
        && std::all_of(text->begin(), text->end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isP256Key(const std::optional<std::string>& text)
{
    if (!text) return false;
    try {
        // The decoded key is dropped; what counts is whether decoding throws. Only StrictError
        // turns into false, and another exception passes on to the caller.
        Canonical::decodeP256Key(*text);
        return true;
    } catch (const Canonical::StrictError&) {
        return false;
    }
}

// An optional sign and one or more digits, within 64 bits.
bool isDecimalInteger(std::string_view text)
{
    std::string_view digits = text;
    // The sign comes off a copy, so "-" alone leaves no digits and "+-5" leaves "-5", and both
    // fail the next test.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // std::from_chars reads a minus sign but not a plus, so only the plus is dropped: "+3" is read
    // as "3", "-10" as it stands.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not prove the range: 9223372036854775808 passes the digit test but is out of
    // range here.
    return error == std::errc() && end == text.data() + text.size();
}

bool holdsSeparator(std::string_view text)
{
    // These three characters frame the text of VerifiedAsk::bytes. Each is a single byte below
    // 0x80, so in UTF-8 it cannot match the inside of a longer character.
    return text.find('\n') != std::string_view::npos || text.find("\u001E") != std::string_view::npos
        || text.find("\u001F") != std::string_view::npos;
}

bool holdsSeparator(const std::optional<std::string>& text) { return text && holdsSeparator(std::string_view(*text)); }

} // namespace

std::string_view rawValue(Op op)
{
    for (const auto& [value, word] : kOps)
        if (value == op) return word;
    // Reached only by a value outside the table, such as one cast from a number; the caller gets
    // an empty word, not an exception.
    return {};
}

std::string_view rawValue(Reason reason)
{
    for (const auto& [value, word] : kReasons)
        if (value == reason) return word;
    return {};
}

std::optional<Op> opFromRawValue(std::string_view raw)
{
    for (const auto& [value, word] : kOps)
        if (word == raw) return value;
    return std::nullopt;
}

std::optional<Reason> reasonFromRawValue(std::string_view raw)
{
    for (const auto& [value, word] : kReasons)
        if (word == raw) return value;
    return std::nullopt;
}

const std::vector<Op>& allOps()
{
    // Filled on the first call, once even with concurrent callers, and shared by later ones.
    static const std::vector<Op> ops = [] {
        std::vector<Op> out;
        for (const auto& entry : kOps) out.push_back(entry.first);
        return out;
    }();
    return ops;
}

void to_json(json& j, Op op) { j = std::string(rawValue(op)); }

void from_json(const json& j, Op& op)
{
    // The type test comes first because get_ref throws the JSON library's own error on a value
    // that is not a string, while callers expect DecodingError.
    const auto value = j.is_string() ? opFromRawValue(j.get_ref<const std::string&>()) : std::nullopt;
    if (!value) throw Canonical::DecodingError("watch link operation: not one of its words");
    op = *value;
}

const json& ack()
{
    static const json value = {{"v", version}, {"ok", true}};
    return value;
}

bool isRequestID(std::string_view text)
{
    // size() counts bytes, which here equals characters because a byte outside ASCII fails the
    // test. Plain ranges keep the answer independent of the locale.
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool isTracePath(std::string_view path)
{
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // Leading, trailing and repeated spaces yield no empty token, so front() below has a character
    // to read. After the last token start passes path.size() and the loop ends.
    while (start <= path.size()) {
        const std::size_t space = path.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? path.size() : space;
        if (end > start) tokens.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // A point is two tokens, with the letter attached to x: "M0 0 L10 -10" gives M0, 0, L10 and
    // -10, the minimum of four. "M 0 0 L 10 -10" gives six, but fails because no digits follow "M"
    // within its token.
    if (tokens.size() < 4 || tokens.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        const char letter = i == 0 ? 'M' : 'L';
        if (tokens[i].front() != letter || !isDecimalInteger(tokens[i].substr(1)) || !isDecimalInteger(tokens[i + 1]))
            return false;
    }
    return true;
}

// --- Message --------------------------------------------------------------------

Message Message::join(std::string requestID, std::string locator, const Bytes& rootPublicKey, TraceGeometry trace,
                      const Url& base)
{
    Message m;
    m.op = Op::join;
    m.requestID = std::move(requestID);
    m.locator = std::move(locator);
    m.rootPublicKey = base64URLString(rootPublicKey);
    m.trace = std::move(trace);
    m.baseURL = base.absoluteString();
    return m;
}

Message Message::offer(std::string requestID, std::string offerID, std::string pairingLocator, const Bytes& signingKey)
{
    Message m;
    m.op = Op::offer;
    m.requestID = std::move(requestID);
    m.offerID = std::move(offerID);
    m.pairingLocator = std::move(pairingLocator);
    m.signingKey = base64URLString(signingKey);
    return m;
}

Message Message::failed(std::string requestID, Reason reason)
{
    Message m;
    m.op = Op::failed;
    m.requestID = std::move(requestID);
    // Stored as text, just as a received reason is, so the field can also hold a word outside the
    // table.
    m.reason = std::string(rawValue(reason));
    return m;
}

Message Message::admitted(std::string requestID, std::int64_t listVersion)
{
    Message m;
    m.op = Op::admitted;
    m.requestID = std::move(requestID);
    m.listVersion = listVersion;
    return m;
}

Message Message::joined(std::string requestID)
{
    Message m;
    m.op = Op::joined;
    m.requestID = std::move(requestID);
    return m;
}

Message Message::verifyAsk(std::string requestID)
{
    Message m;
    m.op = Op::verifyAsk;
    m.requestID = std::move(requestID);
    return m;
}

Message Message::verifiedAsk(std::string requestID, const Bytes& digest)
{
    Message m;
    m.op = Op::verifiedAsk;
    m.requestID = std::move(requestID);
    m.digest = base64URLString(digest);
    return m;
}

json Message::dictionary() const
{
    json d = {{"v", version}, {"op", op}, {"request_id", requestID}};
    // An absent field leaves its key out instead of writing null.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) d[key] = *value;
    };
    put("locator", locator);
    put("root_public_key", rootPublicKey);
    if (trace) d["trace"] = {{"path", trace->path}, {"width", trace->width}};
    put("base_url", baseURL);
    put("offer_id", offerID);
    put("pairing_locator", pairingLocator);
    put("signing_key", signingKey);
    put("reason", reason);
    // "version" is the list version, distinct from "v", the version of the message format.
    if (listVersion) d["version"] = *listVersion;
    put("digest", digest);
    return d;
}

std::optional<Message> Message::fromDictionary(const json& dictionary)
{
    if (!dictionary.is_object()) return std::nullopt;
    // An absent "v" also compares unequal, so it is refused along with a wrong number.
    if (integer(dictionary, "v") != version) return std::nullopt;
    const auto opText = text(dictionary, "op");
    const auto op = opText ? opFromRawValue(*opText) : std::nullopt;
    const auto requestID = text(dictionary, "request_id");
    if (!op || !requestID || !isRequestID(*requestID)) return std::nullopt;

    Message m;
    m.op = *op;
    m.requestID = *requestID;
    // Fields are read whatever the operation, and isValid looks only at those its operation needs.
    // A verify-ask that carries a locator is accepted and keeps it, and dictionary() writes it
    // back.
    m.locator = text(dictionary, "locator");
    m.rootPublicKey = text(dictionary, "root_public_key");
    m.baseURL = text(dictionary, "base_url");
    m.offerID = text(dictionary, "offer_id");
    m.pairingLocator = text(dictionary, "pairing_locator");
    m.signingKey = text(dictionary, "signing_key");
    m.reason = text(dictionary, "reason");
    m.digest = text(dictionary, "digest");
    m.listVersion = integer(dictionary, "version");
    // The trace is all or nothing: a path without a width leaves it absent, which fails a join but
    // no other operation.
    if (const auto trace = dictionary.find("trace"); trace != dictionary.end() && trace->is_object()) {
        const auto path = text(*trace, "path");
        const auto width = integer(*trace, "width");
        if (path && width) m.trace = TraceGeometry{*path, *width};
    }
    if (!m.isValid()) return std::nullopt;
    return m;
}

bool Message::isValid() const
{
    switch (op) {
    case Op::join: {
        if (!isLowerHexLocator(locator) || !isP256Key(rootPublicKey) || !trace || !baseURL) return false;
        if (trace->width <= 0 || trace->path.empty() || trace->path.size() > kMaxTracePathBytes
            || !isTracePath(trace->path))
            return false;
        // Parsing is not enough by itself; a reference without a scheme is refused too.
        const auto url = Url::parse(*baseURL);
        return url && !url->scheme.empty();
    }
    case Op::offer:
        return offerID && graphemeCount(*offerID) <= 64 && isLowerHexLocator(pairingLocator) && isP256Key(signingKey);
    case Op::failed: {
        if (!reason) return false;
        // Only the length is checked, so a word that reasonFromRawValue does not know still
        // passes.
        const std::size_t count = graphemeCount(*reason);
        return count >= 1 && count <= 64;
    }
    case Op::admitted:
        return listVersion && *listVersion > 0;
    case Op::joined:
    case Op::verifyAsk:
        return true;
    case Op::verifiedAsk: {
        if (!digest) return false;
        try {
            // 32 bytes is the length of a SHA-256 hash, as VerifiedAsk::digest returns. The
            // decoded size is tested; the unpadded text of such a digest has 43 characters.
            return Canonical::base64URLDecode(*digest).size() == 32;
        } catch (const Canonical::StrictError&) {
            return false;
        }
    }
    }
    return false;
}

// --- Verified ask ---------------------------------------------------------------

std::optional<Bytes> VerifiedAsk::bytes() const
{
    // A line feed inside a value would read as a line boundary, and two different requests could
    // then share one digest. headVersion is a number and needs no test.
    for (const std::string* field : {&requestID, &askerLocator, &askerSignature, &askerSignedAt, &headHash,
                                     &signingEntryID, &requester, &purpose, &subjectLocator}) {
        if (holdsSeparator(std::string_view(*field))) return std::nullopt;
    }
    // Sorting a copy leaves the record untouched and gives the same text for claims with distinct
    // keys, in whatever order they were added.
    std::vector<Canonical::ClaimRequest> sorted = claims;
    Canonical::sortByKey(sorted, [](const Canonical::ClaimRequest& c) -> const std::string& { return c.key; });
    std::string joinedClaims;
    const std::string unit = "\u001F";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto& c = sorted[i];
        if (c.money || holdsSeparator(std::string_view(c.key)) || holdsSeparator(c.reason) || holdsSeparator(c.expect)
            || holdsSeparator(c.words) || holdsSeparator(c.code) || holdsSeparator(c.expiresAt))
            return std::nullopt;
        if (i > 0) joinedClaims += "\u001E";
        // An absent field is written as nothing but keeps its separator, so positions stay fixed:
        // a claim with only a key and a mode still has six U+001F and five empty fields.
        joinedClaims += c.key + unit + std::string(Canonical::rawValue(c.mode)) + unit + c.reason.value_or("") + unit
                      + c.expect.value_or("") + unit + c.words.value_or("") + unit + c.code.value_or("") + unit
                      + c.expiresAt.value_or("");
    }
    // This order is part of the digest, so moving, adding or dropping a line changes the result
    // for the same request. With no claims the last line is empty and the text ends in a line
    // feed.
    const std::string lines[] = {std::string(domain), requestID,      askerLocator,  askerSignature,
                                 askerSignedAt,       std::to_string(headVersion), headHash, signingEntryID,
                                 requester,           purpose,        subjectLocator, joinedClaims};
    std::string out;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return bytesOf(out);
}

std::optional<Bytes> VerifiedAsk::digest() const
{
    const auto text = bytes();
    if (!text) return std::nullopt;
    return sha256(*text);
}

} // namespace velmora::WatchLink
