/*
 * Stores device-key rows and versioned blobs by mark, and serves the blobs to signed reads. A key
 * must be published before a read can succeed, because signedRead tries the signing keys of the
 * stored rows. Writing a blob does not use those rows: its statement is checked against the key
 * the body itself names. Handlers and the direct access functions share the blob map through
 * blobsOf and put ids in lower case first, so a blob is found whatever the case of the id asked
 * for.
 */
#include "tests/support/directory/FakeRelay.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <algorithm>
#include <cctype>

namespace velmora::testing {

namespace {

using Reply = FakeDirectory::Reply;
using Request = FakeDirectory::Request;
using json = nlohmann::json;

std::string locatorOf(const std::smatch& match) { return FakeDirectory::decoded(match[1].str()); }

std::string lower(std::string text)
{
    // The lambda takes an unsigned char because tolower is undefined for negative values other
    // than EOF: where char is signed, the byte 0xE9 would arrive as -23.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A missing field and one that is not a text both come back as "", which the key-publishing
// handler below reports as missing.
std::string textOf(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The texts of a statement as the relay's clients write them: these items
// never hold a character that needs escaping, so compact JSON is the form.
Bytes statement(const std::vector<std::string>& items) { return bytesOf(json(items).dump()); }

bool verifies(const std::string& keyText, const std::string& signatureText, const Bytes& message)
{
    // A key or signature that does not decode makes the check false, so callers answer 401 just as
    // for a wrong signature.
    const auto key = base64DecodeEitherAlphabet(keyText);
    const auto signature = base64DecodeEitherAlphabet(signatureText);
    return key && signature && verifyP256(*key, *signature, message, SignatureForm::derThenRaw);
}

json& blobsOf(FakeDirectory::State& state, const std::string& locator)
{
    // A mark seen for the first time has a null here. Turning it into an object lets callers
    // iterate and look up ids without a special case.
    json& blobs = state.data["blobs"][locator];
    if (!blobs.is_object()) blobs = json::object();
    return blobs;
}

// Whether the request's "at" and "sig" verify under a published key.
bool signedRead(const Request& request, FakeDirectory::State& state, const std::string& locator)
{
    const auto at = request.param("at");
    const auto sig = request.param("sig");
    if (!at || !sig) return false;
    // The statement uses "at" exactly as it was sent and names the mark but no blob, so the list
    // and the single read take the same form of signature.
    const Bytes message = statement({std::string(Canonical::blobReadTag), locator, *at});
    const json& rows = state.data["keyRows"][locator];
    // A mark with no published key has a null here, not an array, so its reads are refused.
    if (!rows.is_array()) return false;
    return std::any_of(rows.begin(), rows.end(),
                       [&](const json& row) { return verifies(textOf(row, "signing_key"), *sig, message); });
}

// The list entry is a copy without the sealed text and with the id added, since the id is
// otherwise only the map key. A reader gets the text from the single-blob read.
json listed(const std::string& id, const json& blob)
{
    json out = blob;
    out.erase("record");
    out["id"] = id;
    return out;
}

Reply unauthorised() { return Reply::json(401, {{"error", "signed read required"}}); }

} // namespace

json relayBlob(FakeDirectory& directory, const std::string& locator, const std::string& id)
{
    json out;
    directory.withState([&](FakeDirectory::State& state) {
        const json& blobs = blobsOf(state, locator);
        if (blobs.contains(lower(id))) out = blobs[lower(id)];
    });
    return out;
}

void editRelayBlob(FakeDirectory& directory, const std::string& locator, const std::string& id,
                   const std::function<void(json&)>& edit)
{
    // An id with no stored blob gives the edit a new null value to fill in, and that entry stays
    // in the map.
    directory.withState([&](FakeDirectory::State& state) { edit(blobsOf(state, locator)[lower(id)]); });
}

void installRelay(FakeDirectory& directory)
{
    directory.on("POST", "/api/marks/([^/]+)/device-keys",
                 [](const Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     const json body = request.json();
                     if (!body.is_object() || !body.contains("key") || !body["key"].is_object())
                         return Reply::json(400, {{"error", "a key and its signature are required"}});
                     const json& key = body["key"];
                     // The row is flat: "id" is kept as "entry_id", and the signature comes from
                     // the body beside the key, not from inside it.
                     json row = {{"entry_id", textOf(key, "id")},
                                 {"signing_key", textOf(key, "signing_key")},
                                 {"wrapping_key", textOf(key, "wrapping_key")},
                                 {"published_at", textOf(key, "published_at")},
                                 {"signature", textOf(body, "signature")}};
                     // The first empty field in this order is named in the refusal, so a key
                     // without "wrapping_key" gives "missing wrapping_key". Nothing has been
                     // stored at this point.
                     for (const char* name : {"entry_id", "signing_key", "wrapping_key", "published_at", "signature"})
                         if (row[name].get<std::string>().empty())
                             return Reply::json(400, {{"error", std::string("missing ") + name}});
                     json& rows = state.data["keyRows"][locatorOf(match)];
                     if (!rows.is_array()) rows = json::array();
                     // Rows are appended and never replaced, so after a second publication a read
                     // may be signed by either key.
                     rows.push_back(row);
                     return Reply::json(200, {{"status", "ok"}});
                 });

    directory.on("GET", "/api/marks/([^/]+)/blobs",
                 [](const Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     const std::string locator = locatorOf(match);
                     if (!signedRead(request, state, locator)) return unauthorised();
                     json list = json::array();
                     for (const auto& [id, blob] : blobsOf(state, locator).items()) list.push_back(listed(id, blob));
                     return Reply::json(200, {{"blobs", list}});
                 });

    directory.on("GET", "/api/marks/([^/]+)/blobs/([^/]+)",
                 [](const Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     const std::string locator = locatorOf(match);
                     if (!signedRead(request, state, locator)) return unauthorised();
                     const json& blobs = blobsOf(state, locator);
                     const std::string id = lower(FakeDirectory::decoded(match[2].str()));
                     if (!blobs.contains(id)) return Reply::json(404, {{"error", "no such blob"}});
                     return Reply::json(200, {{"blob", blobs[id]}});
                 });

    directory.on("POST", "/api/marks/([^/]+)/blobs/([^/]+)",
                 [](const Request& request, const std::smatch& match, FakeDirectory::State& state) {
                     const std::string locator = locatorOf(match);
                     // The lower-case id is both the map key and part of the statement checked
                     // below. A client that posts to ".../blobs/AB" must have signed "ab".
                     const std::string id = lower(FakeDirectory::decoded(match[2].str()));
                     const json body = request.json();
                     if (!body.is_object() || !body.contains("version") || !body["version"].is_number_integer())
                         return Reply::json(400, {{"error", "a version is required"}});
                     const std::int64_t version = body["version"].get<std::int64_t>();
                     const bool deleted = body.value("deleted", false) == true;
                     const std::string record = textOf(body, "record");
                     if (!deleted && !body.contains("record"))
                         return Reply::json(400, {{"error", "a record or a deletion is required"}});
                     // A deletion has no text to hash and signs "-" in that place. A SHA-256
                     // digest in base64 is far longer than one character, so a statement for a
                     // record cannot pass as one for a deletion.
                     const std::string hash = deleted ? "-" : base64URLString(sha256(record));
                     const Bytes message = statement({std::string(Canonical::blobTag), locator, id,
                                                      std::to_string(version), hash, textOf(body, "updated_at")});
                     if (!verifies(textOf(body, "signed_by"), textOf(body, "signature"), message))
                         return Reply::json(401, {{"error", "the statement does not verify"}});
                     json& blobs = blobsOf(state, locator);
                     // With version 3 held, 2 and 3 are refused and 4 or 9 is taken, so versions
                     // must rise but may skip. A deletion stays in the map with its version, so a
                     // blob deleted at 5 can come back only at 6 or above.
                     if (blobs.contains(id) && blobs[id]["version"].get<std::int64_t>() >= version)
                         return Reply::json(409, {{"error", "version-conflict"}});
                     json blob = {{"version", version},
                                  {"updated_at", textOf(body, "updated_at")},
                                  {"deleted", deleted},
                                  {"signature", textOf(body, "signature")},
                                  {"signed_by", textOf(body, "signed_by")}};
                     if (!deleted) {
                         blob["record"] = record;
                         blob["content_hash"] = hash;
                     }
                     // The entry is replaced whole, so after a deletion neither the earlier record
                     // nor its hash is left.
                     blobs[id] = blob;
                     return Reply::json(200, {{"status", "ok"}});
                 });
}

} // namespace velmora::testing
