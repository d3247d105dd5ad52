/*
 * Decides whether a downloaded update manifest is to be believed and what it then offers.
 * `believe` drives everything: it decodes the detached signature, checks it over the raw manifest
 * bytes, and only then lets the JSON be parsed and its time, link and digest examined. The first
 * check that fails ends the run with its own `Refusal`. Nothing is stored between calls, so the
 * caller supplies the trusted keys, the last believed time, the running version and the origin.
 */
#include "VelmoraVault/Update/UpdateManifest.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>

namespace velmora::UpdateManifest {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// `raw` must point at 32 readable bytes, as the length is fixed here. The result is null when
// OpenSSL rejects them.
Key ed25519(const std::uint8_t* raw)
{
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, 32), &EVP_PKEY_free);
}

std::optional<PublicKey> publicKey(std::string_view text)
{
    const auto bytes = base64Decode(text);
    // The size test must come before `ed25519`, which reads 32 bytes whatever the vector holds.
    if (!bytes || bytes->size() != 32 || !ed25519(bytes->data())) return std::nullopt;
    PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

bool verifies(const PublicKey& key, const Bytes& signature, const Bytes& message)
{
    Key pkey = ed25519(key.data());
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so OpenSSL requires the digest argument to be null.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::optional<std::int64_t> instant(std::string_view text)
{
    try {
        return Canonical::parseTime(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Wire {
    std::string version;
    std::string url;
    std::optional<std::string> notes, sha256, issuedAt, nextKey;
};

// A listed key that is absent or null reads as nothing; any other type than
// text makes the file unreadable.
bool optionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::optional<Wire> decode(const Bytes& manifest)
{
    const nlohmann::json json = JsonReader::parseOrDiscarded(manifest);
    if (!json.is_object()) return std::nullopt;
    Wire wire;
    std::optional<std::string> version, url;
    if (!optionalText(json, "version", version) || !optionalText(json, "url", url) ||
        !optionalText(json, "notes", wire.notes) || !optionalText(json, "sha256", wire.sha256) ||
        !optionalText(json, "issued_at", wire.issuedAt) || !optionalText(json, "next_key", wire.nextKey))
        return std::nullopt;
    // `optionalText` lets absent and null pass, so the two required texts are enforced here. Keys
    // not asked for above are ignored.
    if (!version || !url) return std::nullopt;
    wire.version = *version;
    wire.url = *url;
    return wire;
}

// Accepts lower-case digits only; `believe` lowers the text first.
bool isHexDigest(const std::string& text)
{
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::string Refusal::description() const
{
    switch (kind) {
    case Kind::replayed: return "manifest issued " + text + " is older than the last believed";
    case Kind::foreignURL: return "manifest url " + text + " is not https on the trusted host";
    case Kind::unreadableSignature: return "the manifest's signature is not readable";
    case Kind::untrustedSignature: return "the manifest is not signed by a key this app trusts";
    case Kind::malformed: return "the manifest is not readable";
    case Kind::noIssuedAt: return "the manifest carries no issued_at";
    case Kind::noHash: return "the manifest publishes no SHA-256";
    }
    return {};
}

std::vector<PublicKey> publicKeys(const std::vector<std::string>& texts)
{
    std::vector<PublicKey> keys;
    for (const auto& text : texts) {
        if (auto key = publicKey(text)) keys.push_back(*key);
    }
    return keys;
}

// "1.10.0" against "1.9.3": "1" and "." match, then the run "10" is longer than "9", so the answer
// is true. "1.04" and "1.4" count as equal, which gives false in both directions.
bool isNewer(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            // Compare by value without overflow: drop leading zeros, then a
            // longer run is larger, an equal length compares digit by digit.
            std::string_view ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
            while (ra.size() > 1 && ra.front() == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0') rb.remove_prefix(1);
            if (ra.size() != rb.size()) return ra.size() > rb.size();
            if (ra != rb) return ra > rb;
            // Each index skips its own run, since leading zeros can make equal values differ in
            // length.
            i = ie;
            j = je;
            continue;
        }
        // Plain char may be signed; the casts make bytes above 0x7f order after ASCII.
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca > cb;
        ++i;
        ++j;
    }
    // With everything shared being equal, only leftover text in `a` makes it newer: "1.4.0" beats
    // "1.4", and identical texts give false.
    return i < a.size() && j >= b.size();
}

bool onOrigin(std::string_view url, std::string_view origin)
{
    const auto separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0) return false;
    // The whole link is scanned, path included. Some URL parsers read a backslash as a slash and
    // would find a different host than the code below.
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '\\') return false;
    }
    const auto authorityEnd = url.find_first_of("/?#", separator + 3);
    const std::string_view authority =
        url.substr(separator + 3, authorityEnd == std::string_view::npos ? url.npos : authorityEnd - separator - 3);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    return url.substr(0, separator + 3 + authority.size()) == origin;
}

Result believe(const Bytes& manifest, const Bytes& signature, const std::vector<PublicKey>& trusted,
               const std::optional<std::string>& lastIssued, std::string_view running, std::string_view origin)
{
    const std::string signatureText(signature.begin(), signature.end());
    if (wellFormedUTF8(signatureText) != signatureText) return Refusal{Refusal::Kind::unreadableSignature, {}};
    // Trimming lets a signature file end in a line feed.
    const auto decoded = base64Decode(trimmedWhiteSpace(signatureText));
    if (!decoded || decoded->size() != 64) return Refusal{Refusal::Kind::unreadableSignature, {}};

    // The signature covers the bytes as received, so even reformatted JSON fails. An empty
    // `trusted` list refuses every manifest.
    const bool signedByTrusted =
        std::any_of(trusted.begin(), trusted.end(), [&](const PublicKey& key) { return verifies(key, *decoded, manifest); });
    if (!signedByTrusted) return Refusal{Refusal::Kind::untrustedSignature, {}};

    const auto wire = decode(manifest);
    if (!wire) return Refusal{Refusal::Kind::malformed, {}};

    const auto issued = wire->issuedAt ? instant(*wire->issuedAt) : std::nullopt;
    if (!issued) return Refusal{Refusal::Kind::noIssuedAt, {}};
    if (lastIssued) {
        // Strictly older only, so the manifest believed last time passes again.
        if (const auto stored = instant(*lastIssued); stored && *issued < *stored)
            return Refusal{Refusal::Kind::replayed, *wire->issuedAt};
    }

    if (!onOrigin(wire->url, origin)) return Refusal{Refusal::Kind::foreignURL, wire->url};

    // A digest is required even when the version turns out not to be newer.
    if (!wire->sha256) return Refusal{Refusal::Kind::noHash, {}};
    const std::string digest = asciiLowercased(*wire->sha256);
    if (!isHexDigest(digest)) return Refusal{Refusal::Kind::noHash, {}};

    Believed belief;
    belief.issuedAt = *wire->issuedAt;
    // An unusable next key is dropped without refusing the rest.
    if (wire->nextKey && publicKey(*wire->nextKey)) belief.nextKey = wire->nextKey;
    if (isNewer(wire->version, running)) belief.offer = Offer{wire->version, wire->url, digest, wire->notes};
    // Not simply the absence of an offer: for equal versions there is no offer and this is false
    // too.
    belief.belowRunning = isNewer(running, wire->version);
    return belief;
}

} // namespace velmora::UpdateManifest
