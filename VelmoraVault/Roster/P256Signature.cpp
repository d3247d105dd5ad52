/*
 * Checks ECDSA P-256 signatures over SHA-256 with OpenSSL. A DER key is read once into a shared
 * handle, and each check first brings the signature into one DER form before the digest
 * verification sees it. Unreadable keys give an empty result and unreadable signatures give false.
 * The one-shot function takes the same path but reads its key on every call.
 */
#include "VelmoraVault/Roster/P256Signature.h"

#include "VelmoraVault/Roster/SignatureEncoding.h"

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

namespace velmora {

namespace {

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct SigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};

std::unique_ptr<EVP_PKEY, PKeyFree> loadP256(const Bytes& der)
{
    const unsigned char* p = der.data();
    std::unique_ptr<EVP_PKEY, PKeyFree> key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    // d2i moves p past what it read, so a p short of the end means trailing bytes: a valid key
    // followed by one extra byte is refused.
    if (!key || p != der.data() + der.size()) return nullptr;
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return nullptr;
    char group[64] = {};
    size_t groupLength = 0;
    if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength) != 1) return nullptr;
    // The base id alone would let a key on another curve, such as P-384, through.
    if (std::string_view(group, groupLength) != SN_X9_62_prime256v1) return nullptr;
    return key;
}

// A DER signature that OpenSSL reads exactly, re-encoded in its own DER.
std::optional<Bytes> strictDER(const Bytes& signature)
{
    const unsigned char* p = signature.data();
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size())));
    if (!sig || p != signature.data() + signature.size()) return std::nullopt;
    // With out null, i2d allocates the buffer itself, so it has to go back through OPENSSL_free
    // once copied.
    unsigned char* out = nullptr;
    const int length = i2d_ECDSA_SIG(sig.get(), &out);
    if (length <= 0) return std::nullopt;
    Bytes der(out, out + length);
    OPENSSL_free(out);
    return der;
}

} // namespace

struct P256PublicKey::Handle {
    std::unique_ptr<EVP_PKEY, PKeyFree> key;
};

std::optional<P256PublicKey> P256PublicKey::load(const Bytes& der)
{
    auto key = loadP256(der);
    if (!key) return std::nullopt;
    P256PublicKey out;
    out.m_handle = std::make_shared<Handle>(Handle{std::move(key)});
    return out;
}

bool P256PublicKey::verifies(const Bytes& signature, const Bytes& message, SignatureForm form) const
{
    std::optional<Bytes> der;
    if (form == SignatureForm::rawWhen64Bytes) {
        // Length alone decides here: 64 bytes are never tried as DER, and 70 bytes are never tried
        // as raw.
        der = signature.size() == kRawSignatureBytes ? ecdsaDERFromRaw(signature) : strictDER(signature);
    } else {
        der = strictDER(signature);
        if (!der) der = ecdsaDERFromRaw(signature);
    }
    if (!der) return false;

    // Fetched once: looking the digest up by name on every call is costly.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!sha256 || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, sha256, nullptr, m_handle->key.get()) != 1)
        return false;
    // OpenSSL can return a negative number on errors, which would convert to true, so only exactly
    // 1 counts.
    return EVP_DigestVerify(ctx.get(), der->data(), der->size(), message.data(), message.size()) == 1;
}

bool verifyP256(const Bytes& publicKeyDER, const Bytes& signature, const Bytes& message, SignatureForm form)
{
    const auto key = P256PublicKey::load(publicKeyDER);
    return key && key->verifies(signature, message, form);
}

} // namespace velmora
