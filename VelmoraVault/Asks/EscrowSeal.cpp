/*
 * Seals a payload into one envelope per recipient key and opens it again with a matching private
 * key. Sealing makes a one-time key and a nonce for each recipient, encrypts the whole payload
 * under a derived key, and writes the envelopes into a JSON object that is itself base64url
 * encoded. Opening reverses this: it checks the container's shape and version, then tries the
 * envelopes in order until one decrypts. Both directions must derive the key from the same shared
 * secret, one-time point and info bytes, or nothing opens.
 */
#include "VelmoraVault/Asks/EscrowSeal.h"

#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Vault/VaultCrypto.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <optional>

namespace velmora {

namespace {

using json = nlohmann::json;

// Length of the nonce made for each envelope; 12 bytes is the standard GCM nonce size.
constexpr std::size_t kNonceBytes = 12;
// The shortest ciphertext worth trying, since the tag is part of ct.
constexpr std::size_t kTagBytes = 16;

// Used for key derivation when sealing and when opening, so changing EscrowSeal::alg makes
// envelopes sealed earlier impossible to open.
const Bytes& info()
{
    static const Bytes bytes = bytesOf(EscrowSeal::alg);
    return bytes;
}

Bytes randomNonce()
{
    Bytes out(kNonceBytes);
    // RAND_bytes reports success only as 1. Throwing on anything else keeps an unfilled buffer
    // from being used as a nonce.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw Error("The system's random source failed.");
    return out;
}

// One envelope's members, each as unpadded base64url.
struct Envelope {
    // The recipient's DER key as the caller gave it, not the bare point.
    std::string to;
    std::string epk;
    std::string iv;
    std::string ct;
};

Envelope envelope(const Bytes& payload, const Bytes& recipient)
{
    const auto point = p256::publicPointFromDER(recipient);
    if (!point) throw Error("A recipient key is not a P-256 public key.");
    const auto ephemeral = p256::PrivateKey::generate();
    if (!ephemeral) throw Error("A one-time key could not be made.");
    const Bytes epk = ephemeral->publicKeyX963();
    const auto shared = ephemeral->sharedSecret(*point);
    if (!shared) throw Error("A recipient key is not a P-256 public key.");
    // The one-time point is the salt here and also travels as epk, so the opener can derive the
    // same key from the envelope alone.
    const Bytes key = VaultCrypto::deriveKey(*shared, epk, info());
    const Bytes nonce = randomNonce();
    return {base64URLString(recipient), base64URLString(epk), base64URLString(nonce),
            base64URLString(VaultCrypto::sealGCM(key, nonce, payload, {}))};
}

// The compact, key-sorted JSON of the outer object. Every value is a
// base64url text, which JSON never escapes, so the bytes are written
// directly: a megabyte payload would otherwise pass through the general
// writer's character checks several times over.
std::string outerJSON(const std::vector<Envelope>& envelopes)
{
    // The reserve covers the fixed text: the outer object needs 8 + 22 + 15 + 8 = 53 of the 64
    // bytes, and an envelope with its comma needs 35 of the 48.
    std::size_t size = 64;
    for (const Envelope& e : envelopes) size += 48 + e.to.size() + e.epk.size() + e.iv.size() + e.ct.size();
    std::string out;
    out.reserve(size);
    out += R"({"alg":")";
    out += EscrowSeal::alg;
    out += R"(","envelopes":[)";
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        const Envelope& e = envelopes[i];
        if (i > 0) out += ',';
        // Sorted key order is kept by hand: ct, epk, iv, to here, and alg, envelopes, v outside. A
        // new member must be written at its sorted place.
        out += R"({"ct":")" + e.ct + R"(","epk":")" + e.epk + R"(","iv":")" + e.iv + R"(","to":")" + e.to + R"("})";
    }
    out += R"(],"v":1})";
    return out;
}

// The pointer refers into the JSON object and is valid only while that object lives unchanged.
// Null stands for both a missing member and one that is not a string.
const std::string* text(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The plaintext of one envelope under this key, or none when any part of it
// does not serve.
std::optional<Bytes> openEnvelope(const json& envelope, const p256::PrivateKey& privateKey)
{
    // The results of text are dereferenced unchecked, so the value must have passed isEnvelope
    // first.
    const auto epk = base64DecodeEitherAlphabet(*text(envelope, "epk"));
    const auto iv = base64DecodeEitherAlphabet(*text(envelope, "iv"));
    const auto ct = base64DecodeEitherAlphabet(*text(envelope, "ct"));
    // A 16-byte ciphertext is the tag of an empty payload, which sealing
    // makes; it opens as empty bytes.
    if (!epk || !iv || !ct || ct->size() < kTagBytes) return std::nullopt;
    const auto shared = privateKey.sharedSecret(*epk);
    if (!shared) return std::nullopt;
    try {
        const Bytes key = VaultCrypto::deriveKey(*shared, *epk, info());
        return VaultCrypto::openGCM(key, *iv, *ct, {});
    } catch (const VaultCrypto::Failure&) {
        return std::nullopt;
    }
}

// The "to" member must be present as text, although opening does not compare it with the key.
bool isEnvelope(const json& value)
{
    if (!value.is_object()) return false;
    for (const char* key : {"to", "epk", "iv", "ct"}) {
        if (text(value, key) == nullptr) return false;
    }
    return true;
}

} // namespace

std::string EscrowSeal::seal(const Bytes& payload, const std::vector<Bytes>& recipients)
{
    if (recipients.empty()) throw Failure::noRecipients();
    std::vector<Envelope> envelopes;
    // The payload is encrypted anew for each recipient, so the output grows with their number, and
    // a throw for one recipient abandons the whole result.
    for (const Bytes& recipient : recipients) envelopes.push_back(envelope(payload, recipient));
    return base64URLString(bytesOf(outerJSON(envelopes)));
}

Bytes EscrowSeal::open(std::string_view sealed, const p256::PrivateKey& privateKey)
{
    const auto bytes = base64DecodeEitherAlphabet(sealed);
    if (!bytes) throw Failure::malformed("the envelope is not base64url");
    const json outer = JsonReader::parseOrDiscarded(*bytes);
    // The order of the tests matters: indexing a const JSON object by a missing key is undefined,
    // so contains comes first.
    const bool readable = outer.is_object() && outer.contains("v") && outer["v"].is_number_integer()
        && text(outer, "alg") != nullptr && outer.contains("envelopes") && outer["envelopes"].is_array();
    if (!readable) throw Failure::malformed("the envelope is not readable");
    const json& envelopes = outer["envelopes"];
    // Shapes are checked for the whole list before any decryption, so one misshapen entry makes
    // the container malformed even if an earlier envelope would open.
    for (const json& e : envelopes) {
        if (!isEnvelope(e)) throw Failure::malformed("the envelope is not readable");
    }
    const json& v = outer["v"];
    // Reads the number by its stored signedness, so a huge unsigned value is not wrapped into a
    // negative one. 1 passes, and 2 gives "unknown envelope version 2".
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() != 1 : v.get<std::int64_t>() != 1)
        throw Failure::malformed("unknown envelope version " + v.dump());
    for (const json& e : envelopes) {
        if (auto plaintext = openEnvelope(e, privateKey)) return std::move(*plaintext);
    }
    throw Failure::notAddressedToThisDevice();
}

// Hashes the text and not the decoded bytes, so two spellings that decode alike still have
// different hashes.
std::string EscrowSeal::sealedHash(std::string_view sealed) { return base64URLString(sha256(sealed)); }

std::string EscrowSeal::sealValues(const std::map<std::string, std::string>& values,
                                   const std::vector<Bytes>& recipients)
{
    json object = json::object();
    for (const auto& [key, value] : values) object[key] = value;
    return seal(JsonWriter::writeBytes(object, JsonWriter::Slashes::plain), recipients);
}

std::map<std::string, std::string> EscrowSeal::openValues(std::string_view sealed, const p256::PrivateKey& privateKey)
{
    // Tiers, evidence and the grant binding of a full deposit are dropped here; callers that need
    // them must read the opened payload themselves.
    return EscrowDeposit::fromWireData(open(sealed, privateKey)).values;
}

} // namespace velmora
