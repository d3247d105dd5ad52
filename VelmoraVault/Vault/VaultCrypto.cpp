/*
 * Seals data under random content keys and wraps those keys for P-256 key holders, on top of
 * OpenSSL and the platform key store. Sealing runs from a fresh content key through sealCombined
 * to wrap; opening runs back through unwrap, which recovers the content key, to openCombined. Both
 * directions meet in hkdf, gcmSeal and gcmOpen, so the derivation inputs and the byte layout must
 * stay the same on both sides. The "ThisDevice" methods first look up the wrapping key, making it
 * when the store has none, and then call the general ones. No state is held here beyond two
 * constant byte strings; the lasting key lives in the key store.
 */
#include "VelmoraVault/Vault/VaultCrypto.h"

#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace velmora {

namespace {

// One deleter overloaded per OpenSSL handle type, so a single Owned alias frees each of them on
// every exit, including the throws below.
struct Free {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
template <class T> using Owned = std::unique_ptr<T, Free>;

// Key material is wiped when it goes out of scope.
struct Secret {
    Bytes bytes;
    ~Secret()
    {
        // An empty vector may have a null data pointer, so there is nothing to pass on for wiping.
        if (!bytes.empty()) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
        }
    }
};

// Throws rather than returning the zero-filled buffer when the generator fails, because the result
// is used directly as a key or nonce.
Bytes randomBytes(std::size_t count)
{
    Bytes out(count);
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw VaultCrypto::Failure::underlying("The system random source failed.");
    }
    return out;
}

// HKDF-SHA256 (RFC 5869), 32 bytes.
Bytes hkdf(const Bytes& secret, const Bytes& salt, const Bytes& info)
{
    Owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    // Stays null when the fetch failed, so the one check below covers both steps.
    Owned<EVP_KDF_CTX> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) {
        throw VaultCrypto::Failure::underlying("HKDF is not available.");
    }
    // OpenSSL's parameter constructors take non-const pointers, hence the local array here and the
    // const_casts below; the derivation only reads these inputs. The length 0 given with the
    // digest makes OpenSSL measure the string itself.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(VaultCrypto::kKeyBytes);
    if (EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1) {
        throw VaultCrypto::Failure::underlying("HKDF failed.");
    }
    return out;
}

struct Box {
    Bytes ciphertext;
    Bytes tag;
};

// Returns ciphertext exactly as long as the plaintext, with the tag apart. The nonce is the
// caller's choice and must not repeat under one key: a repeat in GCM exposes relations between
// plaintexts and lets tags be forged.
Box gcmSeal(const Bytes& key, const Bytes& nonce, const Bytes& plaintext, const Bytes& aad = {})
{
    if (key.size() != VaultCrypto::kKeyBytes) {
        throw VaultCrypto::Failure::invalidParameter("key size");
    }
    Owned<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
    Box box{Bytes(plaintext.size()), Bytes(VaultCrypto::kTagBytes)};
    int length = 0;
    // The order is fixed: choose the cipher, set the nonce length, then load key and nonce, since
    // the length must be known before the nonce is read. Associated data goes in with a null
    // output pointer and before the plaintext. The tag exists only once the final step has run.
    if (!context || EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1
        || EVP_EncryptInit_ex2(context.get(), nullptr, key.data(), nonce.data(), nullptr) != 1
        || (!aad.empty()
            && EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1)
        || EVP_EncryptUpdate(context.get(), box.ciphertext.data(), &length, plaintext.data(),
                             static_cast<int>(plaintext.size()))
               != 1
        || EVP_EncryptFinal_ex(context.get(), box.ciphertext.data() + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(box.tag.size()), box.tag.data())
               != 1) {
        throw VaultCrypto::Failure::underlying("AES-GCM encryption failed.");
    }
    return box;
}

// Sizes are checked before anything is decrypted, as the crypto library
// refuses them; everything else that fails is an authentication failure.
Bytes gcmOpen(const Bytes& key, const Bytes& nonce, const std::uint8_t* ciphertext, std::size_t size, const Bytes& tag,
              const Bytes& aad = {})
{
    if (key.size() != VaultCrypto::kKeyBytes) {
        throw VaultCrypto::Failure::invalidParameter("key size");
    }
    // Only a lower limit: a longer nonce is passed on with its real length. The GCM entry points
    // with a caller's nonce demand exactly 12 bytes themselves.
    if (nonce.size() < VaultCrypto::kNonceBytes) {
        throw VaultCrypto::Failure::invalidParameter("nonce size");
    }
    if (tag.size() != VaultCrypto::kTagBytes) {
        throw VaultCrypto::Failure::invalidParameter("tag size");
    }
    // OpenSSL takes lengths as int, so a larger size would be cut short by the cast further down.
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        throw VaultCrypto::Failure::invalidParameter("ciphertext size");
    }
    Owned<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
    Bytes plaintext(size);
    int length = 0;
    // Setup problems are reported as underlying, apart from the decryption step, so that corrupt
    // keeps meaning that the data did not authenticate.
    if (!context || EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1
        || EVP_DecryptInit_ex2(context.get(), nullptr, key.data(), nonce.data(), nullptr) != 1) {
        throw VaultCrypto::Failure::underlying("AES-GCM could not be set up.");
    }
    // Decryption writes plaintext before the tag has been compared; only the final call does that,
    // so the expected tag must be set first. Until that call returns 1 the buffer is unverified,
    // and it is wiped before the throw so no caller sees it.
    if ((!aad.empty()
         && EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1)
        || EVP_DecryptUpdate(context.get(), plaintext.data(), &length, ciphertext, static_cast<int>(size)) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                               const_cast<std::uint8_t*>(tag.data()))
               != 1
        || EVP_DecryptFinal_ex(context.get(), plaintext.data() + length, &length) != 1) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw VaultCrypto::Failure::corrupt();
    }
    return plaintext;
}

Bytes bytesOfText(std::string_view text) { return Bytes(text.begin(), text.end()); }

} // namespace

VaultCrypto::Failure VaultCrypto::Failure::keychain(std::int32_t status)
{
    return Failure(Case::keychain, "keychain(" + std::to_string(status) + ")", status);
}

VaultCrypto::Failure VaultCrypto::Failure::underlying(std::string description)
{
    return Failure(Case::underlying, "underlying(" + description + ")");
}

VaultCrypto::Failure VaultCrypto::Failure::invalidParameter(std::string what)
{
    return Failure(Case::invalidParameter, "invalidParameter(" + what + ")");
}

// Built on first use and then shared, so it does not depend on the order of static initialisation.
// The tag is how the stored key is found again: with a changed tag, wrappingKey would find nothing
// and make a new key, which cannot unwrap earlier content keys.
const Bytes& VaultCrypto::wrappingTag()
{
    static const Bytes tag = bytesOfText("ju.tcbhhyq.lxear.pgqluqcj.f7");
    return tag;
}

// Mixed into the derivation by both wrap and unwrap. Changing it yields another wrapping key, so
// existing wrapped keys would fail as corrupt.
const Bytes& VaultCrypto::wrapInfo()
{
    static const Bytes info = bytesOfText("velmora.vault.wrap.v1");
    return info;
}

VaultCrypto::PrivateKey VaultCrypto::wrappingKey(std::shared_ptr<AuthContext> context)
{
    KeyStore::Found found = KeyStore::shared()->find(wrappingTag());
    // Only a definite "not found" leads to a new key. After a cancelled or failed lookup an
    // existing key may still be there, and data may be wrapped for it.
    if (found.status == Keychain::itemNotFound) {
        return createWrappingKey();
    }
    if (found.status == Keychain::userCanceled) {
        throw Failure::denied();
    }
    // A success status without a key is treated as a failure too, so the dereference below always
    // has a value.
    if (found.status != Keychain::success || !found.key) {
        throw Failure::keychain(found.status);
    }
    return PrivateKey{*found.key, std::move(context)};
}

// Does no lookup of its own; wrappingKey calls it only after finding none. The key comes back with
// a null authentication context, even when wrappingKey was given one.
VaultCrypto::PrivateKey VaultCrypto::createWrappingKey()
{
    auto store = KeyStore::shared();
    if (!store->secureEnclaveAvailable()) {
        throw Failure::enclaveUnavailable();
    }
    KeyStore::Created made = store->create(wrappingTag(), KeyAccess{kWrappingKeyFlags});
    if (!made.key) {
        throw Failure::underlying(made.error ? made.error->description : "The key could not be made.");
    }
    return PrivateKey{*made.key, nullptr};
}

void VaultCrypto::deleteWrappingKey()
{
    const Keychain::Status status = KeyStore::shared()->remove(wrappingTag());
    if (status != Keychain::success && status != Keychain::itemNotFound) {
        throw Failure::keychain(status);
    }
}

// Makes a new one-time key pair per call, so wrapping the same content key twice gives unrelated
// results. The one-time private half is not part of the result; afterwards only the recipient's
// private key can rebuild the shared secret.
VaultCrypto::WrappedKey VaultCrypto::wrap(const Bytes& key, const Bytes& recipientX963)
{
    auto ephemeral = p256::PrivateKey::generate();
    if (!ephemeral) {
        throw Failure::underlying("The one-time key could not be made.");
    }
    // A failed agreement becomes an empty secret, which the next check reports as a bad recipient
    // key.
    Secret shared{ephemeral->sharedSecret(recipientX963).value_or(Bytes())};
    if (shared.bytes.empty()) {
        throw Failure::invalidParameter("recipient key");
    }
    WrappedKey wrapped;
    wrapped.ephemeralPublicKey = ephemeral->publicKeyX963();
    // The salt is the one-time public point, which travels in the wrapped key so that unwrap can
    // repeat the derivation. Swapping in another point changes the derived key and the tag check
    // fails.
    Secret wrappingKey{hkdf(shared.bytes, wrapped.ephemeralPublicKey, wrapInfo())};
    wrapped.nonce = randomBytes(kNonceBytes);
    Box box = gcmSeal(wrappingKey.bytes, wrapped.nonce, key);
    wrapped.ciphertext = std::move(box.ciphertext);
    wrapped.tag = std::move(box.tag);
    return wrapped;
}

Bytes VaultCrypto::unwrap(const WrappedKey& wrapped, const PrivateKey& privateKey)
{
    // Checked before the private key is used, so a malformed point is reported as invalidParameter
    // without starting a key agreement.
    if (!p256::subjectPublicKeyInfo(wrapped.ephemeralPublicKey)) {
        throw Failure::invalidParameter("one-time key");
    }
    KeyStore::Agreed agreed
        = KeyStore::shared()->agree(privateKey.key, wrapped.ephemeralPublicKey, std::string(), privateKey.context);
    if (!agreed.secret) {
        // A cancelled prompt is kept apart as denied, so callers can tell it from a real failure.
        if (agreed.error && agreed.error->code == Keychain::userCanceled) {
            throw Failure::denied();
        }
        throw Failure::underlying(agreed.error ? agreed.error->description : "The key agreement failed.");
    }
    Secret shared{std::move(*agreed.secret)};
    // Must use the same salt and info as wrap. A wrong private key is not noticed here: it gives a
    // different key, and gcmOpen then reports corrupt.
    Secret wrappingKey{hkdf(shared.bytes, wrapped.ephemeralPublicKey, wrapInfo())};
    return gcmOpen(wrappingKey.bytes, wrapped.nonce, wrapped.ciphertext.data(), wrapped.ciphertext.size(),
                   wrapped.tag);
}

// Uses only the public half, so no key agreement with the stored private key takes place.
VaultCrypto::WrappedKey VaultCrypto::wrapForOwnKey(const Bytes& key, const PrivateKey& privateKey)
{
    const auto point = privateKey.key.publicKeyX963();
    if (!point) {
        throw Failure::notFound();
    }
    return wrap(key, *point);
}

// Returns the wrapped key first and the sealed bytes second; both are needed for open. A plaintext
// of 100 bytes gives 12 + 100 + 16 = 128 sealed bytes, while the wrapped part holds a 32-byte
// ciphertext whatever the plaintext size.
std::pair<VaultCrypto::WrappedKey, Bytes> VaultCrypto::seal(const Bytes& plaintext, const PrivateKey& privateKey)
{
    Secret contentKey{randomBytes(kKeyBytes)};
    Bytes combined = sealCombined(contentKey.bytes, plaintext);
    return {wrapForOwnKey(contentKey.bytes, privateKey), std::move(combined)};
}

// The private key is used once, to recover the content key; the data itself is decrypted with that
// key. Corrupt can therefore come from either the wrapped key or the ciphertext.
Bytes VaultCrypto::open(const Bytes& ciphertext, const WrappedKey& wrapped, const PrivateKey& privateKey)
{
    Secret contentKey{unwrap(wrapped, privateKey)};
    return openCombined(contentKey.bytes, ciphertext);
}

VaultCrypto::WrappedKey VaultCrypto::wrapForThisDevice(const Bytes& key, std::shared_ptr<AuthContext> context)
{
    return wrapForOwnKey(key, wrappingKey(std::move(context)));
}

// When the store has no wrapping key, the lookup makes a new one. A key wrapped for an earlier one
// then fails as corrupt, not as notFound.
Bytes VaultCrypto::unwrapOnThisDevice(const WrappedKey& wrapped, std::shared_ptr<AuthContext> context)
{
    return unwrap(wrapped, wrappingKey(std::move(context)));
}

std::pair<VaultCrypto::WrappedKey, Bytes> VaultCrypto::sealForThisDevice(const Bytes& plaintext)
{
    return seal(plaintext, wrappingKey());
}

Bytes VaultCrypto::openOnThisDevice(const Bytes& ciphertext, const WrappedKey& wrapped,
                                    std::shared_ptr<AuthContext> context)
{
    return open(ciphertext, wrapped, wrappingKey(std::move(context)));
}

Bytes VaultCrypto::sealCombined(const Bytes& key, const Bytes& plaintext)
{
    Bytes combined = randomBytes(kNonceBytes);
    // At this point combined holds just the nonce, so it serves as the nonce argument; ciphertext
    // and tag may be appended only after this call.
    Box box = gcmSeal(key, combined, plaintext);
    combined.insert(combined.end(), box.ciphertext.begin(), box.ciphertext.end());
    combined.insert(combined.end(), box.tag.begin(), box.tag.end());
    return combined;
}

Bytes VaultCrypto::openCombined(const Bytes& key, const Bytes& combined)
{
    // Keeps the subtraction below from wrapping around. Exactly 28 bytes is allowed and stands for
    // an empty plaintext; 128 bytes split into 12 of nonce, 100 of ciphertext and 16 of tag.
    if (combined.size() < kNonceBytes + kTagBytes) {
        throw Failure::invalidParameter("ciphertext size");
    }
    const Bytes nonce(combined.begin(), combined.begin() + kNonceBytes);
    const Bytes tag(combined.end() - kTagBytes, combined.end());
    return gcmOpen(key, nonce, combined.data() + kNonceBytes, combined.size() - kNonceBytes - kTagBytes, tag);
}

// The member names are the stored format and must match those read by wrappedKeyFromJson, or saved
// keys can no longer be read.
nlohmann::json wrappedKeyJson(const VaultCrypto::WrappedKey& wrapped)
{
    return {{"ephemeralPublicKey", vaultjson::bytesText(wrapped.ephemeralPublicKey)},
            {"nonce", vaultjson::bytesText(wrapped.nonce)},
            {"ciphertext", vaultjson::bytesText(wrapped.ciphertext)},
            {"tag", vaultjson::bytesText(wrapped.tag)}};
}

// Checks the form only, not the field lengths; a wrong point, nonce or tag size surfaces later as
// invalidParameter in unwrap.
VaultCrypto::WrappedKey wrappedKeyFromJson(const nlohmann::json& json)
{
    if (!json.is_object()) {
        throw vaultjson::DecodingError("The wrapped key is not an object.");
    }
    return VaultCrypto::WrappedKey{vaultjson::bytesMember(json, "ephemeralPublicKey"),
                                   vaultjson::bytesMember(json, "nonce"), vaultjson::bytesMember(json, "ciphertext"),
                                   vaultjson::bytesMember(json, "tag")};
}

// The nonce is not part of the result, so the caller must keep it along with the associated data:
// openGCM needs both unchanged. The caller also has to use a new nonce for each value sealed under
// the same key.
Bytes VaultCrypto::sealGCM(const Bytes& key, const Bytes& nonce, const Bytes& plaintext, const Bytes& aad)
{
    if (nonce.size() != kNonceBytes) {
        throw Failure::invalidParameter("nonce size");
    }
    Box box = gcmSeal(key, nonce, plaintext, aad);
    box.ciphertext.insert(box.ciphertext.end(), box.tag.begin(), box.tag.end());
    return box.ciphertext;
}

Bytes VaultCrypto::openGCM(const Bytes& key, const Bytes& nonce, const Bytes& sealed, const Bytes& aad)
{
    if (nonce.size() != kNonceBytes) {
        throw Failure::invalidParameter("nonce size");
    }
    if (sealed.size() < kTagBytes) {
        throw Failure::invalidParameter("ciphertext size");
    }
    // The tag is the last 16 bytes: a sealed value of 48 bytes holds 32 of ciphertext. The length
    // check above keeps this from going below zero.
    const std::size_t size = sealed.size() - kTagBytes;
    return gcmOpen(key, nonce, sealed.data(), size, Bytes(sealed.begin() + static_cast<std::ptrdiff_t>(size), sealed.end()),
                   aad);
}

// Gives other code the same derivation the key wrap uses. Callers should pass an info of their
// own, so that their keys stay separate from wrapping keys; the result is plain Bytes, and wiping
// it is up to them.
Bytes VaultCrypto::deriveKey(const Bytes& secret, const Bytes& salt, const Bytes& info)
{
    return hkdf(secret, salt, info);
}

} // namespace velmora
