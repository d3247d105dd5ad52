// Key agreement and the generic mapping on every supported group, checked
// against libcrypto's own ECDH and DH derivation on the same keys. The
// derivations here use libcrypto's high-level key interface, not the
// engine's arithmetic, so a wrong multiplication, a wrong mapped generator or
// a wrong encoding shows as a disagreement.

#include "mrtd-core/CurveOperations.h"
#include "mrtd-core/KeyPair.h"
#include "mrtd-core/ModpOperations.h"

#include "CurveFacts.h"
#include "TestBytes.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/dh.h>
#include <openssl/param_build.h>

#include <memory>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

namespace {

// EVP_PKEY is an opaque, reference-counted type, so the smart pointer has to drop it through
// libcrypto's own free function; delete cannot work on it.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The same arrangement for big numbers. The owned values below have to outlive the parameter
// builder's use of them, so where each Bn is declared matters.
struct BnFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Reads the bytes as an unsigned big-endian number, so leading zero bytes make no difference to
// the value.
Bn bn(const Bytes& b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// Turns a filled parameter builder into a key of the given type. It takes over `bld` and frees it,
// so a caller must not touch the builder afterwards. The builder holds pushed big numbers by
// reference until the conversion on the first line, so the caller's numbers must still be alive
// when this is called.
Pkey from_params(const char* type, OSSL_PARAM_BLD* bld, int selection)
{
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY* key = nullptr;
    EXPECT_GT(EVP_PKEY_fromdata_init(ctx), 0);
    // On failure `key` stays null and the expectation only records the fault, so the function
    // still returns, with an empty Pkey. The tests assert on that for the keys built over a mapped
    // generator.
    EXPECT_GT(EVP_PKEY_fromdata(ctx, &key, selection, params), 0);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return Pkey(key);
}

// A key on `curve` whose generator is `generator` (explicit parameters), or
// the named curve when there is none; with a private scalar, a public point,
// or both.
Pkey ec_key(Curve curve, const Bytes* generator, const Bytes* private_scalar, const Bytes& public_point)
{
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    EC_GROUP* group = EC_GROUP_new_by_curve_name(test_curve_nid(curve));
    Bn p(BN_new()), a(BN_new()), b(BN_new());
    // The get0 calls return pointers the group still owns. Copies are taken because the group is
    // freed before the builder is converted, and the builder would otherwise refer to freed
    // numbers.
    Bn order(BN_dup(EC_GROUP_get0_order(group)));
    Bn cofactor(BN_dup(EC_GROUP_get0_cofactor(group)));
    EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), nullptr);
    const std::string name = test_curve_name(curve);
    if (generator == nullptr) {
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, name.c_str(), 0);
    } else {
        // A named curve fixes its own generator, so a different one can only be given by spelling
        // out the whole curve. Field, coefficients, order and cofactor are those of the standard
        // curve. The order stays right because these groups have prime order, where each point but
        // infinity generates the whole group.
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_EC_FIELD_TYPE, SN_X9_62_prime_field, 0);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_P, p.get());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_A, a.get());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_B, b.get());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_ORDER, order.get());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_EC_COFACTOR, cofactor.get());
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_EC_GENERATOR, generator->data(), generator->size());
    }
    // Declared outside the branch because the builder refers to the number until from_params
    // converts it; inside the branch it would be freed too early.
    Bn priv;
    if (private_scalar != nullptr) {
        priv = bn(*private_scalar);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
    }
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, public_point.data(), public_point.size());
    EC_GROUP_free(group);
    // The selection has to match what was pushed: a key pair when there is a private scalar,
    // otherwise a public key that can only serve as the peer.
    return from_params("EC", bld, private_scalar != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

// The prime and the subgroup order come from the group but the generator is a separate argument,
// so one helper serves both the standard generator and a mapped one. A null exponent gives a
// public key for the peer side.
Pkey dh_key(const Modp& group, const Bytes& generator, const Bytes* private_exponent, const Bytes& public_value)
{
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    // `priv` starts empty but lives in the same scope as the others, so whatever is pushed is
    // still allocated when from_params reads the builder.
    Bn p = bn(group.p), q = bn(group.q), g = bn(generator), pub = bn(public_value), priv;
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, p.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_Q, q.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g.get());
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.get());
    if (private_exponent != nullptr) {
        priv = bn(*private_exponent);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
    }
    return from_params("DH", bld, private_exponent != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY);
}

// libcrypto's derivation: the x coordinate for ECDH, the padded g^xy for DH.
Bytes derive(EVP_PKEY* own, EVP_PKEY* peer, bool pad_dh)
{
    // The context is made from our own key, which must hold a private part. The peer can be set
    // only after derive_init, and its domain parameters have to match ours.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    EXPECT_GT(EVP_PKEY_derive_init(ctx), 0);
    // Without padding libcrypto drops leading zero bytes of the DH secret. The result would then
    // now and then be shorter than the prime and differ from the engine's value for no arithmetic
    // reason.
    if (pad_dh) {
        EXPECT_GT(EVP_PKEY_CTX_set_dh_pad(ctx, 1), 0);
    }
    EXPECT_GT(EVP_PKEY_derive_set_peer(ctx, peer), 0);
    std::size_t size = 0;
    // The first call has no buffer and only reports the size needed. The second writes the secret
    // and updates the size, to which the buffer is then cut.
    EXPECT_GT(EVP_PKEY_derive(ctx, nullptr, &size), 0);
    Bytes out(size);
    EXPECT_GT(EVP_PKEY_derive(ctx, out.data(), &size), 0);
    out.resize(size);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The engine returns the shared point as an encoded point, while libcrypto's ECDH yields x alone,
// so this brings the two to the same form. An error in decoding surfaces through value().
Bytes x_of(Curve c, const Bytes& point) { return ec_decode_point(c, point).value().x; }

} // namespace

// The fixture holds no state; it only carries the curve, so each curve runs as a test of its own.
class CurveAgreement : public testing::TestWithParam<Curve> {};

TEST_P(CurveAgreement, MappingAndKeyAgreementMatchLibcryptoEcdh)
{
    const Curve c = GetParam();
    SystemEntropy entropy;
    // The nonce s is one 16-byte block here. It is drawn at random, so each run tries a different
    // mapping.
    Bytes s(16);
    entropy.fill(s);

    // Mapping: both sides' H agree, and agree with ECDH on the standard curve.
    const KeyPair terminal_map = generate_key_pair(c, entropy, std::nullopt).value();
    const KeyPair chip_map = generate_key_pair(c, entropy, std::nullopt).value();
    // The whole point is kept, not just x, because ec_map_generator needs a point to add to.
    const Bytes h = ec_shared_point(c, terminal_map.private_key, chip_map.public_key).value();
    EXPECT_EQ(ec_shared_point(c, chip_map.private_key, terminal_map.public_key).value(), h);
    {
        const Pkey own = ec_key(c, nullptr, &terminal_map.private_key, terminal_map.public_key);
        const Pkey peer = ec_key(c, nullptr, nullptr, chip_map.public_key);
        // Only x can be compared, as that is all ECDH gives.
        EXPECT_EQ(derive(own.get(), peer.get(), false), x_of(c, h));
    }

    // Key agreement on the mapped generator, checked with ECDH on a curve
    // given by explicit parameters whose generator is G~.
    const Bytes mapped = ec_map_generator(c, s, h).value();
    // Passing the mapped point as the base makes both public keys multiples of it. Both sides need
    // the same base, or the shared points would not meet.
    const KeyPair terminal = generate_key_pair(c, entropy, ByteView(mapped)).value();
    const KeyPair chip = generate_key_pair(c, entropy, ByteView(mapped)).value();
    const Bytes k = x_of(c, ec_shared_point(c, terminal.private_key, chip.public_key).value());
    EXPECT_EQ(x_of(c, ec_shared_point(c, chip.private_key, terminal.public_key).value()), k);
    const Pkey own = ec_key(c, &mapped, &terminal.private_key, terminal.public_key);
    const Pkey peer = ec_key(c, &mapped, nullptr, chip.public_key);
    // Libcrypto can refuse explicit parameters, which leaves the pointer empty, so the test stops
    // here before derive would use it.
    ASSERT_NE(own, nullptr);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(derive(own.get(), peer.get(), false), k);
}

// The name returned for a curve serves two readers: libcrypto takes it as the group name in
// ec_key, and GoogleTest takes it as the test suffix, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllCurves, CurveAgreement,
                         testing::Values(Curve::NistP256, Curve::NistP384, Curve::BrainpoolP256r1,
                                         Curve::BrainpoolP384r1),
                         [](const testing::TestParamInfo<Curve>& info) { return test_curve_name(info.param); });

TEST(ModpAgreement, MappingAndKeyAgreementMatchLibcryptoDh)
{
    const Modp g = modp_1024_160();
    SystemEntropy entropy;
    Bytes s(16);
    entropy.fill(s);

    const KeyPair terminal_map = generate_key_pair(g, entropy, std::nullopt).value();
    const KeyPair chip_map = generate_key_pair(g, entropy, std::nullopt).value();
    const Bytes h = dh_shared_secret(g, terminal_map.private_key, chip_map.public_key).value();
    EXPECT_EQ(dh_shared_secret(g, chip_map.private_key, terminal_map.public_key).value(), h);
    {
        const Pkey own = dh_key(g, g.g, &terminal_map.private_key, terminal_map.public_key);
        const Pkey peer = dh_key(g, g.g, nullptr, chip_map.public_key);
        // Padding is on, so the comparison is over the full width of the prime, leading zeros
        // included.
        EXPECT_EQ(derive(own.get(), peer.get(), true), h);
    }

    const Bytes mapped = dh_map_generator(g, s, h).value();
    // 1024 bits are 128 bytes. The mapped generator has to be written at that full width even when
    // its value is smaller.
    ASSERT_EQ(mapped.size(), 128u);
    const KeyPair terminal = generate_key_pair(g, entropy, ByteView(mapped)).value();
    const KeyPair chip = generate_key_pair(g, entropy, ByteView(mapped)).value();
    const Bytes k = dh_shared_secret(g, terminal.private_key, chip.public_key).value();
    EXPECT_EQ(dh_shared_secret(g, chip.private_key, terminal.public_key).value(), k);
    // Same p and q as before, but with the mapped value as the generator, so libcrypto works on
    // the group both key pairs were made in.
    const Pkey own = dh_key(g, mapped, &terminal.private_key, terminal.public_key);
    const Pkey peer = dh_key(g, mapped, nullptr, chip.public_key);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(derive(own.get(), peer.get(), true), k);
}

} } // namespace
