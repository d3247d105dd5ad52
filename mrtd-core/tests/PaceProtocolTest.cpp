/*
 * Checks the two tables that decide what a PACE run uses: the protocol identifiers and the
 * standard domain parameter ids. parse_protocol_oid reads an identifier into an agreement, a
 * mapping and a suite, and protocol_oid writes it back; standard_group turns an id into a curve or
 * a modular group. Both tables are tried with accepted and refused entries. The modular group's
 * constants are then compared with libcrypto's own copy.
 */
#include "mrtd-core/DomainGroup.h"
#include "mrtd-core/PaceProtocol.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

TEST(ProtocolOid, ReadsTheTable)
{
    struct Case {
        const char* oid;
        // Empty where the identifier has to be refused.
        std::optional<PaceProtocol> protocol;
    };
    // The last two bytes carry the choice. The first of them gives agreement and mapping (1 DH
    // generic, 2 ECDH generic, 3 DH integrated, 4 ECDH integrated, 6 chip authentication), the
    // second the suite from 1 for triple DES to 4 for AES-256. So 02 02 is ECDH, generic, AES-128.
    const Case cases[] = {
        {"04007F00070202040202", PaceProtocol{KeyAgreement::Ecdh, Mapping::Generic, CipherSuite::Aes128}},
        {"04007F00070202040101", PaceProtocol{KeyAgreement::Dh, Mapping::Generic, CipherSuite::TripleDes}},
        {"04007F00070202040304", PaceProtocol{KeyAgreement::Dh, Mapping::Integrated, CipherSuite::Aes256}},
        {"04007F00070202040403", PaceProtocol{KeyAgreement::Ecdh, Mapping::Integrated, CipherSuite::Aes192}},
        {"04007F00070202040602",
         PaceProtocol{KeyAgreement::Ecdh, Mapping::ChipAuthentication, CipherSuite::Aes128}},
        {"04007F00070202040601", std::nullopt}, // no triple-DES chip authentication mapping
        {"04007F00070202040502", std::nullopt},
        {"04007F00070202040205", std::nullopt},
        {"04007F00070202040200", std::nullopt},
        {"04007F0007020204020200", std::nullopt}, // eleven bytes
        {"04007F000702020402", std::nullopt},
        {"04007F00070202030202", std::nullopt}, // not under id-PACE
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oid);
        const auto r = parse_protocol_oid(hx(c.oid));
        if (c.protocol) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), *c.protocol);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().text(), "unrecognised PACE protocol OID");
        }
    }
}

TEST(ProtocolOid, WritingInvertsReadingForEveryAcceptedIdentifier)
{
    int accepted = 0;
    // Tries 8 * 6 = 48 endings, including values on both sides of the valid ranges, so an entry
    // accepted by mistake shows up in the count.
    for (int kind = 0; kind < 8; ++kind) {
        for (int suite = 0; suite < 6; ++suite) {
            Bytes oid(ID_PACE.begin(), ID_PACE.end());
            oid.push_back(static_cast<std::uint8_t>(kind));
            oid.push_back(static_cast<std::uint8_t>(suite));
            const auto p = parse_protocol_oid(oid);
            if (p) {
                ++accepted;
                const ProtocolOid back = protocol_oid(p.value());
                // Writing must return the very bytes that were read; two identifiers read as the
                // same protocol would fail here.
                EXPECT_EQ(Bytes(back.begin(), back.end()), oid);
            }
        }
    }
    EXPECT_EQ(accepted, 4 * 4 + 3); // four mappings with every suite, CAM with the AES suites
}

TEST(StandardGroup, ImplementedIdsAndRefusals)
{
    EXPECT_EQ(std::get<Curve>(standard_group(12).value()), Curve::NistP256);
    EXPECT_EQ(std::get<Curve>(standard_group(13).value()), Curve::BrainpoolP256r1);
    EXPECT_EQ(std::get<Curve>(standard_group(15).value()), Curve::NistP384);
    EXPECT_EQ(std::get<Curve>(standard_group(16).value()), Curve::BrainpoolP384r1);
    EXPECT_EQ(std::get<Modp>(standard_group(0).value()), modp_1024_160());
    // The refused ids lie between and beyond the implemented ones, up to the largest a byte can
    // hold.
    for (const std::uint8_t id : {1, 2, 8, 14, 17, 18, 31, 255}) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(static_cast<int>(id));
        const auto r = standard_group(id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), MrtdError::unsupported_parameters(id));
        EXPECT_EQ(r.error().text(), "domain parameter set " + std::to_string(id) + " is not implemented");
    }
}

TEST(StandardGroup, CurveSizes)
{
    // The size is that of one coordinate in bytes, so an uncompressed point on a 32-byte curve
    // takes 1 + 2 * 32 = 65.
    EXPECT_EQ(curve_size(Curve::NistP256), 32u);
    EXPECT_EQ(curve_size(Curve::BrainpoolP256r1), 32u);
    EXPECT_EQ(curve_size(Curve::NistP384), 48u);
    EXPECT_EQ(curve_size(Curve::BrainpoolP384r1), 48u);
}

// The group's constants are checked against libcrypto's copy of the same
// published group, read through its named-group interface.
TEST(StandardGroup, Modp1024EqualsLibcryptoNamedGroup)
{
    const Modp g = modp_1024_160();
    // 1024 bits are 128 bytes and 160 bits are 20. The widths are asserted first because the
    // comparisons below read libcrypto's numbers at these same widths.
    ASSERT_EQ(g.p.size(), 128u);
    ASSERT_EQ(g.g.size(), 128u);
    ASSERT_EQ(g.q.size(), 20u);
    EXPECT_EQ(Bytes(g.p.begin(), g.p.begin() + 4), hx("B10B8F96"));
    EXPECT_EQ(Bytes(g.q.begin(), g.q.begin() + 4), hx("F518AA87"));

    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_GT(EVP_PKEY_paramgen_init(ctx), 0);
    // A size of 0 lets libcrypto measure the string itself, and the array must close with the end
    // marker. The cast is needed because the constructor takes a non-const pointer.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("dh_1024_160"), 0),
        OSSL_PARAM_construct_end(),
    };
    ASSERT_GT(EVP_PKEY_CTX_set_params(ctx, params), 0);
    EVP_PKEY* key = nullptr;
    // With a group name set this loads the published group and does not search for new primes.
    ASSERT_GT(EVP_PKEY_paramgen(ctx, &key), 0);
    const auto read = [&](const char* name, std::size_t width) {
        BIGNUM* bn = nullptr;
        EXPECT_GT(EVP_PKEY_get_bn_param(key, name, &bn), 0);
        Bytes out(width);
        // Pads to the fixed width, so that a number with leading zero bytes would still equal the
        // engine's constant byte for byte.
        BN_bn2binpad(bn, out.data(), static_cast<int>(width));
        BN_free(bn);
        return out;
    };
    EXPECT_EQ(read(OSSL_PKEY_PARAM_FFC_P, 128), g.p);
    EXPECT_EQ(read(OSSL_PKEY_PARAM_FFC_G, 128), g.g);
    EXPECT_EQ(read(OSSL_PKEY_PARAM_FFC_Q, 20), g.q);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
}

} } // namespace
