/*
 * Wraps OpenSSL for P-256: making, importing and exporting private keys, signing and verifying
 * with SHA-256, key agreement, and converting public keys and signatures between raw and DER
 * forms. Input in DER must be used up to its last byte and name this curve where it holds a key.
 * Raw peer points pass through publicKeyFromPoint, which checks that they lie on the curve before
 * they are used. Failures come back as none, false or empty bytes, so callers of the functions
 * that return plain Bytes must test for empty.
 */
#include "VelmoraVault/Platform/P256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <cstring>

namespace velmora::p256 {

namespace {

// One leading byte 0x04, then X and Y of 32 bytes each: 1 + 32 + 32 = 65.
constexpr std::size_t kPointBytes = 65;
constexpr std::size_t kScalarBytes = 32;

// Takes over the caller's reference; copies of the result share one key, which is freed with the
// last of them.
std::shared_ptr<evp_pkey_st> own(EVP_PKEY* key)
{
    return std::shared_ptr<evp_pkey_st>(key, EVP_PKEY_free);
}

// One deleter for all the OpenSSL types used through Owned; the pointer type picks the overload
// that frees it. A type without an overload here will not compile with Owned.
struct Free {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
template <class T> using Owned = std::unique_ptr<T, Free>;

bool isP256(const EVP_PKEY* key)
{
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
        return false;
    }
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1) {
        return false;
    }
    // Both names denote the same curve, so either is accepted.
    return std::strcmp(group, "prime256v1") == 0 || std::strcmp(group, "P-256") == 0;
}

// Runs the encoder twice, first for the length and then to write. The encoder moves the pointer it
// is given past the bytes written, so it gets a separate cursor. A failure or a differing second
// length gives empty bytes.
Bytes i2d(int (*encode)(const EVP_PKEY*, unsigned char**), const EVP_PKEY* key)
{
    const int length = encode(key, nullptr);
    if (length <= 0) {
        return {};
    }
    Bytes out(static_cast<std::size_t>(length));
    unsigned char* cursor = out.data();
    if (encode(key, &cursor) != length) {
        return {};
    }
    return out;
}

int encodePrivate(const EVP_PKEY* key, unsigned char** out) { return i2d_PrivateKey(key, out); }
int encodePublic(const EVP_PKEY* key, unsigned char** out) { return i2d_PUBKEY(key, out); }

Owned<EVP_PKEY> publicKeyFromDER(const Bytes& der)
{
    if (der.empty()) {
        return nullptr;
    }
    const unsigned char* cursor = der.data();
    Owned<EVP_PKEY> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // Parsing moves the cursor to the end of the key, so any bytes left after it refuse the whole
    // input.
    if (!key || cursor != der.data() + der.size() || !isP256(key.get())) {
        return nullptr;
    }
    return key;
}

// An uncompressed point as a public key; none unless it lies on the curve.
Owned<EVP_PKEY> publicKeyFromPoint(const Bytes& x963)
{
    if (x963.size() != kPointBytes || x963[0] != 0x04) {
        return nullptr;
    }
    Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    if (!builder
        || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, x963.data(), x963.size())
               != 1) {
        return nullptr;
    }
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
    Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    Owned<EVP_PKEY> key(raw);
    // Importing checks the encoding; this also checks that the point is on
    // the curve.
    Owned<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        return nullptr;
    }
    return key;
}

} // namespace

std::optional<PrivateKey> PrivateKey::generate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        return std::nullopt;
    }
    return PrivateKey(own(key));
}

// Accepts the private key encodings that OpenSSL detects by itself, then refuses trailing bytes
// and other curves. The key is owned before those checks so that a refused one is freed.
std::optional<PrivateKey> PrivateKey::fromDER(const Bytes& der)
{
    if (der.empty()) {
        return std::nullopt;
    }
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.size()));
    if (key == nullptr) {
        return std::nullopt;
    }
    auto owned = own(key);
    if (cursor != der.data() + der.size() || !isP256(key)) {
        return std::nullopt;
    }
    return PrivateKey(std::move(owned));
}

Bytes PrivateKey::der() const
{
    return i2d(encodePrivate, m_key.get());
}

// Rebuilds a whole key pair from the 32-byte big-endian number that scalar gives out. A wrong
// length is refused, never padded or cut.
std::optional<PrivateKey> PrivateKey::fromScalar(const Bytes& scalar)
{
    if (scalar.size() != kScalarBytes) {
        return std::nullopt;
    }
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1),
                                                             EC_GROUP_free);
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> d(BN_bin2bn(scalar.data(), kScalarBytes, nullptr),
                                                        BN_clear_free);
    // A valid private number lies from 1 to the group order minus 1; zero or anything from the
    // order upwards is refused.
    if (!group || !d || BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) {
        return std::nullopt;
    }
    // The public point is not stored with the scalar: it is computed here.
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group.get()), EC_POINT_free);
    Bytes x963(kPointBytes);
    // With the last point and factor null, this computes d times the curve's generator, which is
    // the public point.
    if (!point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, nullptr) != 1
        || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, x963.data(), x963.size(),
                              nullptr)
               != kPointBytes) {
        return std::nullopt;
    }
    Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    if (!builder
        || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, x963.data(), x963.size())
               != 1) {
        return std::nullopt;
    }
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
    Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
        return std::nullopt;
    }
    // The new key passes straight to shared ownership; the builder, parameters and contexts are
    // freed on return.
    return PrivateKey(own(raw));
}

Bytes PrivateKey::scalar() const
{
    BIGNUM* raw = nullptr;
    // Because raw starts as null, OpenSSL allocates the number and the caller owns it;
    // BN_clear_free wipes it on release.
    if (EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1 || raw == nullptr) {
        return {};
    }
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> d(raw, BN_clear_free);
    Bytes out(kScalarBytes);
    // Pads on the left to the full 32 bytes, so the value 1 becomes 31 zero bytes and then 01.
    // Without the padding, small numbers would come out shorter and fromScalar would refuse them.
    if (BN_bn2binpad(d.get(), out.data(), static_cast<int>(out.size())) != static_cast<int>(kScalarBytes)) {
        return {};
    }
    return out;
}

Bytes PrivateKey::publicKeyX963() const
{
    Bytes point(kPointBytes);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(m_key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length)
            != 1
        || length != kPointBytes || point[0] != 0x04) {
        return {};
    }
    return point;
}

// Hashes the message with SHA-256 and signs the hash in one operation; the result is DER, whose
// length varies from one signature to the next.
std::optional<Bytes> PrivateKey::sign(const Bytes& message) const
{
    Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1) {
        return std::nullopt;
    }
    std::size_t length = 0;
    // With no output buffer this call only reports the largest possible length and signs nothing.
    if (EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
        return std::nullopt;
    }
    Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        return std::nullopt;
    }
    // The second call sets length to the bytes really written: a bound of 72 and a signature of 70
    // leaves two unused bytes to cut off.
    signature.resize(length);
    return signature;
}

// Going through publicKeyFromPoint means a point that is off the curve gets no DER form.
std::optional<Bytes> subjectPublicKeyInfo(const Bytes& x963)
{
    Owned<EVP_PKEY> key = publicKeyFromPoint(x963);
    if (!key) {
        return std::nullopt;
    }
    Bytes der = i2d(encodePublic, key.get());
    if (der.empty()) {
        return std::nullopt;
    }
    return der;
}

// The reverse of subjectPublicKeyInfo: reads the key from DER and gives back its 65-byte point, or
// none when the DER is not exactly one P-256 key.
std::optional<Bytes> publicPointFromDER(const Bytes& spki)
{
    Owned<EVP_PKEY> key = publicKeyFromDER(spki);
    if (!key) {
        return std::nullopt;
    }
    Bytes point(kPointBytes);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1
        || length != kPointBytes || point[0] != 0x04) {
        return std::nullopt;
    }
    return point;
}

// The peer's point is checked before the private key is used. The length is asked for first and
// must be 32, the size of an X coordinate on this curve, and is checked again after the
// derivation.
std::optional<Bytes> PrivateKey::sharedSecret(const Bytes& peerX963) const
{
    Owned<EVP_PKEY> peer = publicKeyFromPoint(peerX963);
    if (!peer) {
        return std::nullopt;
    }
    Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr));
    std::size_t length = 0;
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1
        || EVP_PKEY_derive(context.get(), nullptr, &length) != 1 || length != kScalarBytes) {
        return std::nullopt;
    }
    Bytes secret(length);
    if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1 || length != kScalarBytes) {
        return std::nullopt;
    }
    return secret;
}

bool isPublicKeyDER(const Bytes& spki)
{
    return publicKeyFromDER(spki) != nullptr;
}

std::optional<Signature> Signature::fromDER(const Bytes& der)
{
    if (der.empty()) {
        return std::nullopt;
    }
    const unsigned char* cursor = der.data();
    Owned<ECDSA_SIG> parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())));
    if (!parsed || cursor != der.data() + der.size()) {
        return std::nullopt;
    }
    // Only the one DER encoding of the value, not a looser BER spelling.
    const int length = i2d_ECDSA_SIG(parsed.get(), nullptr);
    if (length != static_cast<int>(der.size())) {
        return std::nullopt;
    }
    Bytes again(static_cast<std::size_t>(length));
    unsigned char* out = again.data();
    i2d_ECDSA_SIG(parsed.get(), &out);
    // Equal length is not enough, as two encodings can differ in their bytes alone; the input must
    // match the fresh encoding exactly.
    if (again != der) {
        return std::nullopt;
    }
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to parsed, so they are not freed here and are read only while it lives.
    ECDSA_SIG_get0(parsed.get(), &r, &s);
    // DER integers carry a sign and have no fixed size, so negative values and those over 32 bytes
    // must go before the padding below. A leading 00 that only keeps a value positive is not
    // counted by BN_num_bytes.
    if (BN_is_negative(r) || BN_is_negative(s) || BN_num_bytes(r) > static_cast<int>(kScalarBytes)
        || BN_num_bytes(s) > static_cast<int>(kScalarBytes)) {
        return std::nullopt;
    }
    Signature signature{Bytes(kScalarBytes), Bytes(kScalarBytes)};
    BN_bn2binpad(r, signature.r.data(), kScalarBytes);
    BN_bn2binpad(s, signature.s.data(), kScalarBytes);
    return signature;
}

std::optional<Signature> Signature::fromRaw(const Bytes& raw)
{
    if (raw.size() != 2 * kScalarBytes) {
        return std::nullopt;
    }
    // The first 32 bytes are r and the last 32 are s, the order in which raw joins them.
    return Signature{Bytes(raw.begin(), raw.begin() + kScalarBytes), Bytes(raw.begin() + kScalarBytes, raw.end())};
}

Bytes Signature::raw() const
{
    Bytes out = r;
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

Bytes Signature::der() const
{
    Owned<ECDSA_SIG> value(ECDSA_SIG_new());
    BIGNUM* rn = BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr);
    BIGNUM* sn = BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr);
    // ECDSA_SIG_set0 takes over both numbers when it succeeds, so they are freed by hand only on
    // this failure path. BN_free accepts null, which covers the case where just one was made.
    if (!value || rn == nullptr || sn == nullptr || ECDSA_SIG_set0(value.get(), rn, sn) != 1) {
        BN_free(rn);
        BN_free(sn);
        return {};
    }
    const int length = i2d_ECDSA_SIG(value.get(), nullptr);
    if (length <= 0) {
        return {};
    }
    Bytes out(static_cast<std::size_t>(length));
    unsigned char* cursor = out.data();
    i2d_ECDSA_SIG(value.get(), &cursor);
    return out;
}

bool verify(const Signature& signature, const Bytes& message, const Bytes& publicKeyDER)
{
    Owned<EVP_PKEY> key = publicKeyFromDER(publicKeyDER);
    if (!key) {
        return false;
    }
    // OpenSSL verifies the DER form, so the fixed-size pair is encoded again first.
    const Bytes der = signature.der();
    if (der.empty()) {
        return false;
    }
    Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        return false;
    }
    // Only 1 means a match; 0 is a mismatch and other values are errors, so testing for non-zero
    // would take an error for success.
    return EVP_DigestVerify(context.get(), der.data(), der.size(), message.data(), message.size()) == 1;
}

} // namespace velmora::p256
