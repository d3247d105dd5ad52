/*
 * Makes, seals and reopens a recovery key: a signing and a wrapping P-256 key pair under one entry
 * id. `makeKit` derives a key from a passphrase and seals both private scalars into an Envelope,
 * whose JSON form is the kit file. `openKit` goes the other way: `sealedParts` checks the
 * envelope, `deriveKey` repeats the derivation, and `openSealed` decrypts and compares the keys
 * with the public ones in the envelope. The opened key can then describe itself as a roster entry,
 * sign its device key or unwrap records. `standing` needs no passphrase, as it compares only the
 * envelope's public fields with a roster state.
 */
#include "VelmoraVault/Vault/RecoveryKey.h"

#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/RandomIndex.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Vault/ItemStore.h"

#include <nlohmann/json.hpp>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

using Case = RecoveryKey::Failure::Case;
using nlohmann::json;

// The highest iteration count `deriveKey` accepts, 2^32 - 1.
constexpr std::int64_t kMaxIterations = 4294967295;
// The largest kit file read: a kit is well under a kilobyte.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

std::string_view caseName(Case kind)
{
    switch (kind) {
    case Case::passphraseTooShort: return "passphraseTooShort";
    case Case::wrongPassphrase: return "wrongPassphrase";
    case Case::notAVelmoraRecovery: return "notAVelmoraRecovery";
    case Case::malformed: return "malformed";
    case Case::derivationFailed: return "derivationFailed";
    case Case::weakKeyDerivation: return "weakKeyDerivation";
    }
    return "unknown";
}

[[noreturn]] void fail(Case kind) { throw RecoveryKey::Failure(kind); }

// Clears a derived key when it goes out of scope.
struct Secret {
    Bytes bytes;
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Turns the raw X9.63 point into the DER form used for roster entries, device keys and the kit's
// public key fields.
Bytes spki(const p256::PrivateKey& key)
{
    auto der = p256::subjectPublicKeyInfo(key.publicKeyX963());
    if (!der) throw Error("The recovery key's public key could not be written.");
    return *der;
}

// Compact-representable: y is the smaller of y and p - y, that is at most
// (p - 1) / 2.
bool isCompact(const Bytes& x963)
{
    // An uncompressed point is one prefix byte, 32 bytes of x, then 32 bytes of y, so y starts at
    // offset 33. Both sides are big-endian and equally long, so comparing bytes in order compares
    // the numbers. A y equal to the limit passes.
    static constexpr std::uint8_t half[32] = {0x7f, 0xff, 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7f, 0xff,
                                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    if (x963.size() != 65) return false;
    return !std::lexicographical_compare(std::begin(half), std::end(half), x963.begin() + 33, x963.end());
}

p256::PrivateKey freshKey()
{
    auto key = p256::PrivateKey::generate();
    if (!key) throw Error("A recovery key could not be made.");
    return *key;
}

// Gives null for a missing key but a valid pointer for a key holding JSON null; `fromJSON` checks
// for both. The pointer is good only while `object` lives.
const json* find(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string text(const json& object, const char* key)
{
    const json* value = find(object, key);
    if (!value || !value->is_string()) fail(Case::malformed);
    return value->get<std::string>();
}

std::int64_t integer(const json& object, const char* key)
{
    const json* value = find(object, key);
    if (!value || !(value->is_number_integer())) fail(Case::malformed);
    // The JSON library stores large positive numbers as unsigned. Without this check
    // 9223372036854775808, one above INT64_MAX, would turn negative in the conversion below.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        fail(Case::malformed);
    return value->get<std::int64_t>();
}

// Takes standard and URL-safe base64 alike, so a kit may use either for its salt, nonce and sealed
// bytes.
Bytes decoded(const std::string& text)
{
    auto bytes = base64DecodeEitherAlphabet(text);
    if (!bytes) fail(Case::malformed);
    return std::move(*bytes);
}

} // namespace

RecoveryKey::Failure::Failure(Case kind) : Error(std::string(caseName(kind))), m_case(kind) {}

RecoveryKey::RecoveryKey(p256::PrivateKey signing, p256::PrivateKey wrapping, Uuid entryID)
    : m_signing(std::move(signing)), m_wrapping(std::move(wrapping)), m_entryID(entryID)
{
}

// Draws signing keys until one is compact. A point and its negative share x and have y and p - y,
// so about half of all keys qualify and two draws are enough on average. The wrapping key has no
// such condition and is drawn once.
RecoveryKey RecoveryKey::make(const Uuid& entryID)
{
    p256::PrivateKey signing = freshKey();
    while (!isCompact(signing.publicKeyX963())) signing = freshKey();
    return RecoveryKey(std::move(signing), freshKey(), entryID);
}

Bytes RecoveryKey::signingPublicKeyDER() const { return spki(m_signing); }
Bytes RecoveryKey::wrappingPublicKeyDER() const { return spki(m_wrapping); }

json RecoveryKey::Envelope::toJSON() const
{
    json out = {{"format", format},
                {"locator", locator},
                {"entry_id", entryID},
                {"signing_public_key", signingPublicKey},
                {"wrapping_public_key", wrappingPublicKey},
                {"kdf", {{"name", kdf.name}, {"hash", kdf.hash}, {"iterations", kdf.iterations}, {"salt", kdf.salt}}},
                {"iv", iv},
                {"sealed", sealed},
                {"created_at", createdAt}};
    // Absent head fields are left out rather than written as null.
    if (headVersion) out["head_version"] = *headVersion;
    if (headHash) out["head_hash"] = *headHash;
    return out;
}

// Checks only that the fields are there and of the right type. Formats, counts and encodings are
// judged later by `sealedParts`, so an envelope that reads here may still be refused when opened.
RecoveryKey::Envelope RecoveryKey::Envelope::fromJSON(const json& object)
{
    if (!object.is_object()) fail(Case::malformed);
    Envelope out;
    out.format = text(object, "format");
    out.locator = text(object, "locator");
    out.entryID = text(object, "entry_id");
    out.signingPublicKey = text(object, "signing_public_key");
    out.wrappingPublicKey = text(object, "wrapping_public_key");
    const json* kdf = find(object, "kdf");
    if (!kdf || !kdf->is_object()) fail(Case::malformed);
    out.kdf = KDF{text(*kdf, "name"), text(*kdf, "hash"), integer(*kdf, "iterations"), text(*kdf, "salt")};
    out.iv = text(object, "iv");
    out.sealed = text(object, "sealed");
    out.createdAt = text(object, "created_at");
    // Null counts as absent, but a value of the wrong type is malformed.
    if (const json* v = find(object, "head_version"); v && !v->is_null()) out.headVersion = integer(object, "head_version");
    if (const json* h = find(object, "head_hash"); h && !h->is_null()) out.headHash = text(object, "head_hash");
    return out;
}

Bytes RecoveryKey::Envelope::fileBytes() const { return ItemStore::makeEncoder().encode(toJSON()); }

RecoveryKey::Envelope RecoveryKey::Envelope::fromFileBytes(const Bytes& data)
{
    // Refuses oversized input before the parser sees it. Input that yields no JSON object ends as
    // malformed in `fromJSON`.
    if (data.size() > kMaxFileBytes) fail(Case::malformed);
    const json parsed = JsonReader::parseOrDiscarded(data);
    return fromJSON(parsed);
}

// Runs PBKDF2 with SHA-256 and returns `derivedKeyBytes` bytes, which the caller must clear; the
// callers here hold them in a Secret. The same passphrase, salt and count give the same key, which
// is what lets `openKit` repeat the work of `makeKit`.
Bytes RecoveryKey::deriveKey(const std::string& passphrase, const Bytes& salt, std::int64_t iterations)
{
    if (iterations < 1 || iterations > kMaxIterations) fail(Case::weakKeyDerivation);
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr), EVP_KDF_free);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr,
                                                                      EVP_KDF_CTX_free);
    if (!context) fail(Case::derivationFailed);
    std::uint64_t count = static_cast<std::uint64_t>(iterations);
    // The counts and salts a kit carries are the format's own; the library's
    // lower limits for new derivations do not apply to reading them.
    int relaxed = 1;
    // A writable array because the OpenSSL parameter takes a non-const pointer. The length 0 given
    // for it below makes OpenSSL measure the string itself. This is OpenSSL's spelling; the kit's
    // own field says "SHA-256".
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(passphrase.data()),
                                          passphrase.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &count),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &relaxed),
        OSSL_PARAM_construct_end(),
    };
    Bytes key(derivedKeyBytes);
    if (EVP_KDF_derive(context.get(), key.data(), key.size(), params) != 1) {
        OPENSSL_cleanse(key.data(), key.size());
        fail(Case::derivationFailed);
    }
    return key;
}

// Builds the associated data that ties the readable fields to the sealed bytes. `makeKit` and
// `openSealed` must get identical bytes, so changing the order, the separators or a field's text
// makes existing bound kits fail to open. `iv` and `sealed` are not part of it.
Bytes RecoveryKey::authenticatedHeader(const Envelope& envelope)
{
    std::string header = envelope.format + "\n" + envelope.locator + "\n" + envelope.entryID + "\n"
                         + envelope.signingPublicKey + "\n" + envelope.wrappingPublicKey + "\n" + envelope.kdf.name
                         + "\n" + envelope.kdf.hash + "\n" + std::to_string(envelope.kdf.iterations) + "\n"
                         + envelope.kdf.salt + "\n" + envelope.createdAt;
    // Without head fields the header ends at the creation time. With either one, two lines follow
    // and "-" stands for the missing one: version 7 without a hash adds "7" and "-".
    if (envelope.headVersion || envelope.headHash) {
        header += "\n" + (envelope.headVersion ? std::to_string(*envelope.headVersion) : std::string("-"));
        header += "\n" + envelope.headHash.value_or("-");
    }
    return bytesOf(header);
}

RecoveryKey::Envelope RecoveryKey::makeKit(const std::string& passphrase, const std::string& locator,
                                           const std::optional<ListHead>& head, Date createdAt) const
{
    // Counts characters as a reader sees them, not bytes, and comes before the slow derivation.
    if (graphemeCount(passphrase) < minimumPassphraseLength) fail(Case::passphraseTooShort);
    Bytes salt(saltBytes);
    for (std::uint8_t& byte : salt) byte = static_cast<std::uint8_t>(secureRandom64() & 0xff);
    const Secret key{deriveKey(passphrase, salt, currentIterations)};

    // The plaintext is a small JSON object with the two private scalars as base64url, the shape
    // `openSealed` reads back.
    Secret secret{ItemStore::makeEncoder().encode(
        json{{"signing", base64URLString(m_signing.scalar())}, {"wrapping", base64URLString(m_wrapping.scalar())}})};

    // All fields that `authenticatedHeader` covers must be set before the sealing below; one
    // changed afterwards would make the kit fail to open. Only `iv` and `sealed` may follow.
    Envelope envelope;
    envelope.format = currentFormat;
    envelope.locator = locator;
    envelope.entryID = m_entryID.lowerText();
    envelope.signingPublicKey = base64URLString(signingPublicKeyDER());
    envelope.wrappingPublicKey = base64URLString(wrappingPublicKeyDER());
    envelope.kdf = Envelope::KDF{"PBKDF2", "SHA-256", currentIterations, base64URLString(salt)};
    envelope.createdAt = isoSecondsString(createdAt);
    if (head) {
        envelope.headVersion = head->version;
        envelope.headHash = base64URLString(head->hash);
    }

    Bytes nonce(VaultCrypto::kNonceBytes);
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
        throw VaultCrypto::Failure::underlying("The system's random source failed.");
    }
    const Bytes sealed = VaultCrypto::sealGCM(key.bytes, nonce, secret.bytes, authenticatedHeader(envelope));
    envelope.iv = base64URLString(nonce);
    envelope.sealed = base64URLString(sealed);
    return envelope;
}

namespace {

// What an envelope seals, read and checked before any key is derived.
struct SealedParts {
    Bytes salt;
    Bytes nonce;
    Bytes sealed;
    Uuid entryID;
    // The current format binds its header to the sealed bytes.
    bool bound = false;
};

// Settles everything that can be judged without the passphrase, so a foreign or damaged kit is
// refused before the slow derivation. The nonce is decoded here, but its length is checked in
// `openSealed`.
SealedParts sealedParts(const RecoveryKey::Envelope& envelope)
{
    bool bound = false;
    if (envelope.format == RecoveryKey::currentFormat) {
        // The count must equal the format's own, so a higher one is refused as well as a lower
        // one. A kit therefore cannot set how much work opening it costs.
        if (envelope.kdf.iterations != RecoveryKey::currentIterations) fail(Case::weakKeyDerivation);
        bound = true;
    } else if (envelope.format == RecoveryKey::version1Format) {
        if (envelope.kdf.iterations != RecoveryKey::version1Iterations) fail(Case::weakKeyDerivation);
    } else {
        fail(Case::notAVelmoraRecovery);
    }
    if (envelope.kdf.name != "PBKDF2" || envelope.kdf.hash != "SHA-256") fail(Case::weakKeyDerivation);

    Bytes salt = decoded(envelope.kdf.salt);
    Bytes nonce = decoded(envelope.iv);
    Bytes sealed = decoded(envelope.sealed);
    if (salt.size() < RecoveryKey::saltBytes || sealed.size() < RecoveryKey::shortestSealedBytes)
        fail(Case::malformed);
    const auto entryID = Uuid::parse(envelope.entryID);
    if (!entryID) fail(Case::malformed);
    return SealedParts{std::move(salt), std::move(nonce), std::move(sealed), *entryID, bound};
}

} // namespace

RecoveryKey RecoveryKey::openKit(const Envelope& envelope, const std::string& passphrase)
{
    const SealedParts parts = sealedParts(envelope);
    const Secret key{deriveKey(passphrase, parts.salt, envelope.kdf.iterations)};
    return openSealed(envelope, key.bytes);
}

// Opens a kit with a key already derived. It can be called without `openKit`, so it runs
// `sealedParts` again itself; coming from `openKit`, the checks simply run twice.
RecoveryKey RecoveryKey::openSealed(const Envelope& envelope, const Bytes& derivedKey)
{
    const SealedParts parts = sealedParts(envelope);
    // A nonce of any length but the cipher's own is refused here, never read.
    if (parts.nonce.size() != VaultCrypto::kNonceBytes) fail(Case::wrongPassphrase);
    Secret plaintext;
    try {
        plaintext.bytes = VaultCrypto::openGCM(derivedKey, parts.nonce, parts.sealed,
                                               parts.bound ? authenticatedHeader(envelope) : Bytes());
    } catch (const VaultCrypto::Failure&) {
        // GCM cannot tell a wrong key from altered data, so damaged sealed bytes, or a changed
        // header in a bound kit, are also reported as a wrong passphrase.
        fail(Case::wrongPassphrase);
    }

    const json secret = JsonReader::parseOrDiscarded(plaintext.bytes);
    if (!secret.is_object()) fail(Case::malformed);
    Secret signingScalar{decoded(text(secret, "signing"))};
    Secret wrappingScalar{decoded(text(secret, "wrapping"))};
    auto signing = p256::PrivateKey::fromScalar(signingScalar.bytes);
    auto wrapping = p256::PrivateKey::fromScalar(wrappingScalar.bytes);
    if (!signing || !wrapping) fail(Case::malformed);
    RecoveryKey out(std::move(*signing), std::move(*wrapping), parts.entryID);
    // Recomputes the public keys from the opened scalars and requires the envelope to name the
    // same ones. For a kit of the version 1 format, whose header is not bound, this comparison is
    // what ties those two fields to the sealed keys. The texts must match exactly, so the leniency
    // of `decoded` about alphabets does not apply here.
    if (base64URLString(out.signingPublicKeyDER()) != envelope.signingPublicKey
        || base64URLString(out.wrappingPublicKeyDER()) != envelope.wrappingPublicKey) {
        fail(Case::malformed);
    }
    return out;
}

// Lists the signing key, under the same entry id that a kit carries; `standing` later looks for
// this pair.
RosterEntry RecoveryKey::rosterEntry(const std::string& label, Date addedAt) const
{
    return RosterEntry(m_entryID, RosterEntry::Kind::recovery, signingPublicKeyDER(), label, addedAt);
}

// The signing key signs the canonical bytes holding both public keys and the entry id, so whoever
// knows the listed signing key can check which wrapping key belongs to it. The signature is made
// before `key` is moved into the result.
SignedDeviceKey RecoveryKey::signedDeviceKey(Date publishedAt) const
{
    DeviceKey key{m_entryID, signingPublicKeyDER(), wrappingPublicKeyDER(), publishedAt};
    auto signature = m_signing.sign(key.canonicalBytes());
    if (!signature) throw Error("The recovery key could not sign its device key.");
    return SignedDeviceKey{std::move(key), std::move(*signature)};
}

// Gives the wrapping key in the form that MultiRecipient::open takes, to open records sealed for
// the recovery key.
VaultCrypto::PrivateKey RecoveryKey::wrappingKeyReference() const
{
    return VaultCrypto::PrivateKey{KeyStore::transient(m_wrapping), nullptr};
}

// The head is checked first, so a kit whose recorded head is not in this chain gives headMissing
// even if its entry is still listed. A kit lacking either head field is judged by the entries
// alone.
RecoveryKey::Standing RecoveryKey::standing(const Envelope& envelope, const RosterState& state)
{
    if (envelope.headVersion && envelope.headHash) {
        const std::int64_t version = *envelope.headVersion;
        // Versions count from 1 and the chain from 0: version 3 is read from chain[2], and with
        // only two rosters in the chain it is headMissing. The range check must stay ahead of the
        // subtraction and the lookup.
        if (version < 1 || version > static_cast<std::int64_t>(state.chain.size())) return Standing::headMissing;
        const auto& roster = state.chain[static_cast<std::size_t>(version - 1)].roster;
        if (base64URLString(roster.hash()) != *envelope.headHash) return Standing::headMissing;
    }
    // The entry id in a kit may be in either case, while `lowerText` is lower case. The key must
    // match too, so an entry with the same id but another signing key counts as replaced.
    const std::string id = asciiLowercased(envelope.entryID);
    for (const RosterEntry& entry : state.head.entries) {
        if (entry.kind == RosterEntry::Kind::recovery && entry.id.lowerText() == id
            && base64URLString(entry.publicKey) == envelope.signingPublicKey) {
            return Standing::onList;
        }
    }
    return Standing::replaced;
}

bool RecoveryKey::isInCloudFolder(const std::filesystem::path& location)
{
    // This platform has no per-file cloud flag to ask; the folders that cloud
    // storage syncs are known by their names.
    const std::string path = location.string();
    // The slashes on both sides make this match a whole folder name with something below it:
    // "/home/a/Mobile Documents/kit" matches, "/home/a/Mobile Documents old/kit" does not. Only
    // the path's text is examined, so links are not followed and the file need not exist.
    return path.find("/Mobile Documents/") != std::string::npos
           || path.find("/com~apple~CloudDocs/") != std::string::npos;
}

} // namespace velmora
