/*
 * Makes or loads EC test keys through OpenSSL and signs with them using SHA-256. Both ways of
 * getting a key store its public half as DER once, and the text form derives from that. signRaw()
 * goes through signDER() and converts the result. Failures throw, so a test stops at the cause.
 */
#include "tests/support/chain/TestKey.h"

#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Support/Base64.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace velmora::test {

namespace {

Bytes derOf(EVP_PKEY* key)
{
    unsigned char* out = nullptr;
    // Given a null pointer, OpenSSL allocates the buffer itself, so it is copied out and then
    // released with OPENSSL_free.
    const int length = i2d_PUBKEY(key, &out);
    if (length <= 0) throw std::runtime_error("cannot encode a test key");
    Bytes der(out, out + length);
    OPENSSL_free(out);
    return der;
}

} // namespace

TestKey TestKey::generate()
{
    TestKey key;
    key.m_key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key.m_key) throw std::runtime_error("cannot make a test key");
    key.m_publicDER = derOf(key.m_key.get());
    return key;
}

TestKey TestKey::fromPEM(std::string_view pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    TestKey key;
    if (bio)
        key.m_key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key.m_key || !EVP_PKEY_is_a(key.m_key.get(), "EC"))
        throw std::runtime_error("no P-256 private key in the text");
    key.m_publicDER = derOf(key.m_key.get());
    return key;
}

std::string TestKey::publicKeyText() const { return base64URLString(m_publicDER); }

Bytes TestKey::signDER(const Bytes& message) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    // The first EVP_DigestSign call has no buffer and only reports the largest size the signature
    // can take.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size()) != 1)
        throw std::runtime_error("cannot sign with a test key");
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1)
        throw std::runtime_error("cannot sign with a test key");
    // A DER signature varies in length with its two integers: room for 72 bytes may end up holding
    // 70, and the unused tail must go.
    signature.resize(length);
    return signature;
}

Bytes TestKey::signRaw(const Bytes& message) const
{
    auto raw = ecdsaRawFromDER(signDER(message));
    if (!raw) throw std::runtime_error("a test signature did not convert");
    return *raw;
}

// A well-formed public key of another algorithm, Ed25519, for tests that need a key that is not
// P-256. Its private half is dropped on return.
Bytes foreignPublicKeyDER()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                             EVP_PKEY_free);
    if (!key) throw std::runtime_error("cannot make a foreign test key");
    return derOf(key.get());
}

} // namespace velmora::test
