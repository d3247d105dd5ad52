/*
 * Speaks the relay's HTTP and JSON protocol for one locator. Writes of blobs and reads of them are
 * signed over a statement, a JSON array of strings with a fixed byte form, and RelayProvenance
 * rebuilds the blob statement to check what comes back. Requests go through send, which turns a
 * status outside 200 to 299 into a thrown Failure. In a listing, an object with unreadable fields
 * is dropped, while a list of the wrong shape throws. The client keeps no state between calls.
 */
#include "VelmoraVault/Vault/SyncClient.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace velmora {

namespace {

using nlohmann::json;

// The pointer refers into the object and is valid only as long as that object lives. Null stands
// both for a missing key and for a value that is no object.
const json* member(const json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textMember(const json& object, const char* key)
{
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> integerMember(const json& object, const char* key)
{
    const json* value = member(object, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // A larger unsigned number would turn negative when read as a signed one: 9223372036854775808
    // would become the lowest 64-bit value and pass for a very old version.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return value->get<std::int64_t>();
}

std::optional<Bytes> bytesMember(const json& object, const char* key)
{
    const auto text = textMember(object, key);
    if (!text) return std::nullopt;
    return base64DecodeEitherAlphabet(*text);
}

// The relay's time text: only the form with three fractional digits reads.
std::optional<Date> wireTime(const std::string& text)
{
    // A text such as 2024-01-31T08:15:30.250Z has 24 characters; the length is tested first
    // because the parser's own idea of a valid time may be wider.
    if (text.size() != 24) return std::nullopt;
    const auto millis = parseTimeMillis(text);
    if (!millis) return std::nullopt;
    return Date::fromMillis(*millis);
}

std::string blobStatementTag() { return std::string(Canonical::blobTag); }

// Signing and verifying both build their bytes here, so a change to the order, the lower-case id
// or the decimal version makes existing signatures fail. The version is a quoted string like the
// other items, and updatedAt is the exact text sent, not a parsed time.
Bytes blobStatement(const std::string& locator, const Uuid& id, std::int64_t version, const std::string& hashItem,
                    const std::string& updatedAt)
{
    return SyncClient::statementBytes(
        {blobStatementTag(), locator, id.lowerText(), std::to_string(version), hashItem, updatedAt});
}

// A list answer's elements: every one must be an object.
const json& listOf(const json& answer, const char* key)
{
    // send replaces a body that is not a JSON object with an empty one, so an unreadable answer
    // ends here as malformed instead of passing for an empty list. The returned reference points
    // into the answer, which the caller must keep alive while looping.
    const json* list = member(answer, key);
    if (answer.empty() || !list || !list->is_array()) throw SyncClient::Failure::malformed();
    for (const json& element : *list) {
        if (!element.is_object()) throw SyncClient::Failure::malformed();
    }
    return *list;
}

} // namespace

// MARK: Provenance

std::optional<RelayProvenance> RelayProvenance::from(const json& object, const Uuid& id, std::int64_t version)
{
    // These three fields are required, since nothing can be verified without them; the rest may be
    // absent. The time stays as text because the signature covers its exact characters.
    auto updatedAt = textMember(object, "updated_at");
    auto signature = bytesMember(object, "signature");
    auto signedBy = bytesMember(object, "signed_by");
    if (!updatedAt || !signature || !signedBy) return std::nullopt;
    RelayProvenance out;
    out.id = id;
    out.version = version;
    out.updatedAt = std::move(*updatedAt);
    out.contentHash = textMember(object, "content_hash");
    out.signature = std::move(*signature);
    out.signedBy = std::move(*signedBy);
    out.signedByEntry = textMember(object, "signed_by_entry");
    out.rosterVersion = integerMember(object, "roster_version");
    return out;
}

// Two separate questions are answered: whether signedBy made this signature, and whether that key
// belongs to a device of the locator. The key comes from the same object as the signature, so the
// first answer means little without the search of the chain below.
bool RelayProvenance::verify(const std::string& locator, const std::optional<std::string>& expectedHash, bool deleted,
                             const std::vector<SignedRoster>& chain) const
{
    std::string hashItem;
    if (deleted) {
        hashItem = "-";
    } else if (expectedHash) {
        // The hash computed from the received text goes into the statement. One stated by the
        // relay may be absent, but if present it must agree.
        if (contentHash && *contentHash != *expectedHash) return false;
        hashItem = *expectedHash;
    } else {
        // With no expected hash the stated one is used, so a true result then says nothing about
        // the content itself.
        hashItem = contentHash.value_or("");
    }
    const Bytes statement = blobStatement(locator, id, version, hashItem, updatedAt);
    if (!verifyP256(signedBy, signature, statement, SignatureForm::derThenRaw)) return false;
    if (chain.empty()) return false;
    // Roster versions count from 1: a chain of three accepts 1 to 3 and refuses 0 and 4. An absent
    // version is accepted.
    if (rosterVersion && (*rosterVersion < 1 || *rosterVersion > static_cast<std::int64_t>(chain.size()))) {
        return false;
    }
    // Only the head speaks for the mark now: an earlier roster would let a
    // device that has since been removed vouch for what it writes.
    for (const RosterEntry& entry : chain.back().roster.entries) {
        // The key must belong to an entry of kind device; an entry of another kind with the same
        // key does not count.
        if (entry.kind == RosterEntry::Kind::device && entry.publicKey == signedBy) return true;
    }
    return false;
}

// MARK: Client

SyncClient::Failure::Failure(Case kind, std::string sentence, int status, std::string text)
    : Error(std::move(sentence)), m_case(kind), m_status(status), m_text(std::move(text))
{
}

SyncClient::Failure SyncClient::Failure::badResponse(int status, std::string text)
{
    return Failure(Case::badResponse, "badResponse(" + std::to_string(status) + ", \"" + text + "\")", status,
                   std::move(text));
}

SyncClient::Failure SyncClient::Failure::notSigned() { return Failure(Case::notSigned, "notSigned"); }
SyncClient::Failure SyncClient::Failure::malformed() { return Failure(Case::malformed, "malformed"); }

// The session and the clock are kept as pointers and must outlive the client. signingKeySPKI is
// sent as signed_by and must be the public half of the key the signer uses, or verification of the
// pushed records fails.
SyncClient::SyncClient(Url base, std::string locator, Bytes signingKeySPKI, Signer signer, HTTPSession& session,
                       const Clock& clock)
    : m_base(std::move(base)), m_locator(std::move(locator)), m_signingKeySPKI(std::move(signingKeySPKI)),
      m_signer(std::move(signer)), m_session(&session), m_clock(&clock)
{
}

// The returned signer shares ownership of the key and the signing session but holds the clock by
// reference, so the clock must outlive it.
SyncClient::Signer SyncClient::sessionSigner(std::shared_ptr<const SessionKey> key,
                                             std::shared_ptr<SigningSession> signingSession, const Clock& clock)
{
    // This is how statementBytes begins a read statement: bracket, quote, tag, without spaces. The
    // kind of signature is told from these bytes alone, so a change to that format must be made
    // here too, or reads would be signed as SignedKind::relay.
    const std::string readOpening = "[\"" + std::string(Canonical::blobReadTag);
    return [key = std::move(key), signingSession = std::move(signingSession), &clock, readOpening](const Bytes& data) {
        const bool isRead = data.size() >= readOpening.size()
                            && std::equal(readOpening.begin(), readOpening.end(), data.begin());
        return signingSession->sign(data, isRead ? SignedKind::read : SignedKind::relay, *key, clock.now());
    };
}

SyncClient SyncClient::overSession(Url base, std::string locator, std::shared_ptr<const SessionKey> key,
                                   std::shared_ptr<SigningSession> signingSession, HTTPSession& session,
                                   const Clock& clock)
{
    // The public key has to be taken before the next line moves the key into the signer.
    Bytes spki = key->publicSPKI();
    Signer signer = sessionSigner(std::move(key), std::move(signingSession), clock);
    return SyncClient(std::move(base), std::move(locator), std::move(spki), std::move(signer), session, clock);
}

// The output is signed, so the choice of escapes is part of the format: another JSON writer's
// equally valid spelling would give different bytes.
std::string SyncClient::quote(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// The items a and 7 give ["a","7"], without spaces. Since quote escapes quotation marks, the text
// of one item cannot run over into the next, and different lists give different bytes.
Bytes SyncClient::statementBytes(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += quote(items[i]);
    }
    out += ']';
    return bytesOf(out);
}

// Covers the sealed part only; id, version and time travel beside it and are signed as items of
// their own. pushRecord sends and hashes this text, and sync measures its size against
// maxRecordBytes.
std::string SyncClient::recordText(const ItemStore::Record& record)
{
    return textOf(ItemStore::makeEncoder().encode(sealedJson(record.sealed)));
}

std::string SyncClient::contentHash(std::string_view text) { return base64URLString(sha256(text)); }

bool SyncClient::jsonBool(const json* value)
{
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_integer()) return value->get<std::int64_t>() != 0;
    // Fractions are cut off before the test: 0.5 counts as false and -1.5 as true. Text such as
    // "true" falls through to false.
    if (value->is_number_float()) return std::trunc(value->get<double>()) != 0.0;
    return false;
}

// Missing provenance does not drop the record; it is left empty, and sync decides, refusing such a
// deletion when it has a relay check.
std::optional<SyncClient::RemoteRecord> SyncClient::remoteRecord(const json& object)
{
    const auto idText = textMember(object, "id");
    const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
    const auto version = integerMember(object, "version");
    const auto updatedText = textMember(object, "updated_at");
    const auto updatedAt = updatedText ? wireTime(*updatedText) : std::nullopt;
    if (!id || !version || !updatedAt) return std::nullopt;
    return RemoteRecord{*id, *version, *updatedAt, jsonBool(member(object, "deleted")),
                        RelayProvenance::from(object, *id, *version)};
}

// Only presence and form are checked; the signature is decoded but not verified. It keeps the form
// the relay sent, whereas publishDeviceKey expects DER.
std::optional<SignedDeviceKey> SyncClient::signedDeviceKey(const json& object)
{
    const auto idText = textMember(object, "entry_id");
    const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
    auto signingKey = bytesMember(object, "signing_key");
    auto wrappingKey = bytesMember(object, "wrapping_key");
    const auto publishedText = textMember(object, "published_at");
    const auto publishedAt = publishedText ? wireTime(*publishedText) : std::nullopt;
    auto signature = bytesMember(object, "signature");
    if (!id || !signingKey || !wrappingKey || !publishedAt || !signature) return std::nullopt;
    return SignedDeviceKey{DeviceKey{*id, std::move(*signingKey), std::move(*wrappingKey), *publishedAt},
                           std::move(*signature)};
}

std::string SyncClient::path(std::string_view tail) const
{
    // The locator is encoded as a single segment, so a slash inside it cannot add a path level.
    // The tail is appended as it stands.
    return "api/marks/" + percentEncodedSegment(m_locator) + "/" + std::string(tail);
}

HTTPRequest SyncClient::request(const std::string& method, const std::string& relative,
                                const std::vector<QueryItem>& query) const
{
    HTTPRequest out;
    out.method = method;
    out.url = appendingPath(m_base, relative, query);
    out.timeoutSeconds = 60;
    return out;
}

json SyncClient::send(const HTTPRequest& request) const
{
    const HTTPResponse response = m_session->send(request);
    json answer = JsonReader::parseOrDiscarded(response.body);
    // Callers can rely on getting an object. For a push, whose answer is ignored, a successful
    // status with an unreadable body is still a success.
    if (!answer.is_object()) answer = json::object();
    if (response.status >= 200 && response.status <= 299) return answer;
    // "error" wins over "reason"; the text stays empty if neither is a string.
    std::string text;
    if (const auto error = textMember(answer, "error")) {
        text = *error;
    } else if (const auto reason = textMember(answer, "reason")) {
        text = *reason;
    }
    throw Failure::badResponse(response.status, std::move(text));
}

// The signer must return DER, which is converted to the raw form the relay is sent. Output that is
// not a DER signature becomes notSigned; what the signer itself throws passes through.
Bytes SyncClient::rawSignature(const Bytes& statement) const
{
    auto raw = ecdsaRawFromDER(m_signer(statement));
    if (!raw) throw Failure::notSigned();
    return std::move(*raw);
}

std::string SyncClient::readQuery(Date at) const
{
    // One string serves both the statement and the "at" parameter, since a verifier must rebuild
    // the signed bytes from what it receives.
    const std::string seconds = std::to_string(unixSeconds(at));
    const Bytes raw = rawSignature(statementBytes({std::string(Canonical::blobReadTag), m_locator, seconds}));
    return percentEncodedQuery({{"at", seconds}, {"sig", base64URLString(raw)}});
}

json SyncClient::get(const std::string& relative, bool isSigned) const
{
    HTTPRequest out = request("GET", relative, {});
    // The clock is read for each request, so every signed read carries its own time.
    if (isSigned) out.url.query = readQuery(m_clock->now());
    return send(out);
}

namespace {

HTTPRequest posting(HTTPRequest request, const json& body)
{
    request.setHeader("content-type", "application/json");
    request.body = JsonWriter::writeBytes(body);
    return request;
}

} // namespace

void SyncClient::publishDeviceKey(const SignedDeviceKey& key) const
{
    // The signature was made earlier by the key's owner and is only converted here; the client's
    // own signer takes no part.
    const auto raw = ecdsaRawFromDER(key.signature);
    if (!raw) throw Failure::notSigned();
    const json body = {{"key",
                        {{"id", key.key.id.lowerText()},
                         {"signing_key", base64URLString(key.key.signingKey)},
                         {"wrapping_key", base64URLString(key.key.wrappingKey)},
                         {"published_at", timeString(key.key.publishedAt)}}},
                       {"signature", base64URLString(*raw)}};
    send(posting(request("POST", path("device-keys"), {}), body));
}

std::vector<SignedDeviceKey> SyncClient::deviceKeys() const
{
    const json answer = get(path("device-keys"), false);
    std::vector<SignedDeviceKey> out;
    for (const json& element : listOf(answer, "keys")) {
        // A key with a missing or unreadable field is skipped, so one bad entry does not hide the
        // others.
        if (auto key = signedDeviceKey(element)) out.push_back(std::move(*key));
    }
    return out;
}

// Deletions are listed along with live records, and repeated ids are kept; sync deals with both.
std::vector<SyncClient::RemoteRecord> SyncClient::listBlobs() const
{
    const json answer = get(path("blobs"), true);
    std::vector<RemoteRecord> out;
    for (const json& element : listOf(answer, "blobs")) {
        if (auto record = remoteRecord(element)) out.push_back(std::move(*record));
    }
    return out;
}

// Empty means the relay answered with success but without a usable blob. An error status, 404
// included, throws from send instead.
std::optional<SyncClient::Fetched> SyncClient::fetchBlob(const Uuid& id) const
{
    const json answer = get(path("blobs/" + id.lowerText()), true);
    const json* blob = member(answer, "blob");
    if (!blob || !blob->is_object()) return std::nullopt;
    const auto version = integerMember(*blob, "version");
    const auto updatedText = textMember(*blob, "updated_at");
    const auto updatedAt = updatedText ? wireTime(*updatedText) : std::nullopt;
    auto text = textMember(*blob, "record");
    if (!version || !updatedAt || !text) return std::nullopt;
    Fetched out;
    try {
        out.record.sealed = sealedFromJson(vaultjson::parse(bytesOf(*text)));
    } catch (const vaultjson::DecodingError&) {
        return std::nullopt;
    }
    // The id is the one asked for, not one read from the answer. Provenance gets it too, so a blob
    // signed for another id fails verification.
    out.record.id = id;
    out.record.version = *version;
    out.record.updatedAt = *updatedAt;
    out.provenance = RelayProvenance::from(*blob, id, *version);
    // The text is kept exactly as received because the content hash covers its characters;
    // encoding the parsed record again might not reproduce them. It is moved out last, after
    // parsing.
    out.recordText = std::move(*text);
    return out;
}

std::optional<ItemStore::Record> SyncClient::fetchRecord(const Uuid& id) const
{
    auto fetched = fetchBlob(id);
    if (!fetched) return std::nullopt;
    return std::move(fetched->record);
}

// The record text and the stamp are each made once and used for both the statement and the body,
// so what is signed is what is sent. The stamp comes from the argument, not from record.updatedAt;
// sync passes the current time.
void SyncClient::pushRecord(const ItemStore::Record& record, Date updatedAt) const
{
    const std::string text = recordText(record);
    const std::string stamp = timeString(updatedAt);
    const Bytes raw = rawSignature(blobStatement(m_locator, record.id, record.version, contentHash(text), stamp));
    const json body = {{"version", record.version},
                       {"record", text},
                       {"updated_at", stamp},
                       {"signature", base64URLString(raw)},
                       {"signed_by", base64URLString(m_signingKeySPKI)}};
    send(posting(request("POST", path("blobs/" + record.id.lowerText()), {}), body));
}

void SyncClient::pushTombstone(const ItemStore::Tombstone& tombstone, Date deletedAt) const
{
    const std::string stamp = timeString(deletedAt);
    // The dash takes the place of the content hash, as verify expects for a deletion. It cannot be
    // mistaken for a real one, since a SHA-256 in base64url has more than 40 characters.
    const Bytes raw = rawSignature(blobStatement(m_locator, tombstone.id, tombstone.version, "-", stamp));
    const json body = {{"version", tombstone.version},
                       {"deleted", true},
                       {"updated_at", stamp},
                       {"signature", base64URLString(raw)},
                       {"signed_by", base64URLString(m_signingKeySPKI)}};
    send(posting(request("POST", path("blobs/" + tombstone.id.lowerText()), {}), body));
}

} // namespace velmora
