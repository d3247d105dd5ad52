// The published PACE example (ECDH generic mapping on brainpoolP256r1 with
// AES-128 and a zone password), replayed step by step through the engine's
// building blocks. Every value comes from the example.

#include "mrtd-core/Apdu.h"
#include "mrtd-core/CurveOperations.h"
#include "mrtd-core/Kdf.h"
#include "mrtd-core/KeyPair.h"
#include "mrtd-core/PacePassword.h"
#include "mrtd-core/PaceProtocol.h"
#include "mrtd-core/Tlv.h"

#include "TestBytes.h"
#include "tests/support/mrtd/ScriptedEntropy.h"

#include <gtest/gtest.h>

#include <string>

using namespace mrtd;
using velmora::test::ScriptedEntropy;

namespace {

const Curve CURVE = Curve::BrainpoolP256r1;
const PaceProtocol PROTOCOL{KeyAgreement::Ecdh, Mapping::Generic, CipherSuite::Aes128};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 8-byte token over a public key: the MAC of the 0x7F49 object holding
// the protocol identifier and the key as a point.
Bytes token(ByteView mac_key, const Bytes& public_key)
{
    const ProtocolOid oid = protocol_oid(PROTOCOL);
    const Bytes body = cat(write_tlv(0x06, oid), write_tlv(0x86, public_key));
    return mac(CipherSuite::Aes128, mac_key, write_tlv(0x7F49, body)).value();
}

const Bytes Z = hx("95A3A016522EE98D01E76CB6B98B42C3");
const Bytes S = hx("3F00C4D39D153F2B2A214A078D899B22");
const Bytes MAPPING_PRIVATE = hx("7F4EF07B9EA82FD78AD689B38D0BC78CF21F249D953BC46F4C6E19259C010F99");
const Bytes MAPPING_PUBLIC = hx("04 7ACF3EFC982EC45565A4B155129EFBC74650DCBFA6362D896FC70262E0C2CC5E"
                                "544552DCB6725218799115B55C9BAA6D9F6BC3A9618E70C25AF71777A9C4922D");
const Bytes CHIP_MAPPING_PRIVATE = hx("498FF49756F2DC1587840041839A85982BE7761D14715FB091EFA7BCE9058560");
const Bytes CHIP_MAPPING_PUBLIC = hx("04 824FBA91C9CBE26BEF53A0EBE7342A3BF178CEA9F45DE0B70AA601651FBA3F57"
                                     "30D8C879AAA9C9F73991E61B58F4D52EB87A0A0C709A49DC63719363CCD13C54");
const Bytes H = hx("04 60332EF2450B5D247EF6D3868397D398852ED6E8CAF6FFEEF6BF85CA57057FD5"
                   "0840CA7415BAF3E43BD414D35AA4608B93A2CAF3A4E3EA4E82C9C13D03EB7181");
const Bytes MAPPED_G = hx("04 8CED63C91426D4F0EB1435E7CB1D74A46723A0AF21C89634F65A9AE87A9265E2"
                          "8C879506743F8611AC33645C5B985C80B5F09A0B83407C1B6A4D857AE76FE522");
const Bytes EPHEMERAL_PRIVATE = hx("A73FB703AC1436A18E0CFA5ABB3F7BEC7A070E7A6788486BEE230C4A22762595");
const Bytes EPHEMERAL_PUBLIC = hx("04 2DB7A64C0355044EC9DF190514C625CBA2CEA48754887122F3A5EF0D5EDD301C"
                                  "3556F3B3B186DF10B857B58F6A7EB80F20BA5DC7BE1D43D9BF850149FBB36462");
const Bytes CHIP_EPHEMERAL_PRIVATE = hx("107CF58696EF6155053340FD633392BA81909DF7B9706F226F32086C7AFF974A");
const Bytes CHIP_EPHEMERAL_PUBLIC = hx("04 9E880F842905B8B3181F7AF7CAA9F0EFB743847F44A306D2D28C1D9EC65DF6DB"
                                       "7764B22277A2EDDC3C265A9F018F9CB852E111B768B326904B59A0193776F094");
const Bytes K = hx("28768D20701247DAE81804C9E780EDE582A9996DB4A315020B2733197DB84925");

} // namespace

TEST(PaceExample, PasswordKeyAndNonce)
{
    const PacePassword pw = mrz_password(text("T220001293"), text("6408125"), text("1010318"));
    const Bytes k_pi = password_key(pw, CipherSuite::Aes128).value();
    EXPECT_EQ(k_pi, hx("89DED1B26624EC1E634C1989302849DD"));

    const Bytes answer = hx("7C12 8010 95A3A016522EE98D01E76CB6B98B42C3 9000");
    const Bytes z = authentication_data(answer, 0x80).value();
    EXPECT_EQ(z, Z);
    EXPECT_EQ(cbc_decrypt(CipherSuite::Aes128, k_pi, Bytes(16, 0), z).value(), S);
}

TEST(PaceExample, CommandsOfTheRun)
{
    const ProtocolOid oid = protocol_oid(PROTOCOL);
    const Bytes set_at_data = cat(write_tlv(0x80, oid), write_tlv(0x83, hx("01")));
    EXPECT_EQ(command_apdu(0x00, 0x22, 0xC1, 0xA4, set_at_data, false, 0).value(),
              hx("0022C1A40F 800A04007F00070202040202 830101"));
    EXPECT_EQ(command_apdu(0x10, 0x86, 0x00, 0x00, write_tlv(0x7C, {}), true, 0x00).value(),
              hx("10860000027C0000"));
    EXPECT_EQ(general_authenticate(true, 0x81, MAPPING_PUBLIC).value(),
              cat(cat(hx("1086000045 7C43 8141"), MAPPING_PUBLIC), hx("00")));
    EXPECT_EQ(general_authenticate(true, 0x83, EPHEMERAL_PUBLIC).value(),
              cat(cat(hx("1086000045 7C43 8341"), EPHEMERAL_PUBLIC), hx("00")));
    EXPECT_EQ(authentication_data(cat(cat(hx("7C43 8241"), CHIP_MAPPING_PUBLIC), hx("9000")), 0x82).value(),
              CHIP_MAPPING_PUBLIC);
}

TEST(PaceExample, MappingKeyAgreementAndTokens)
{
    // The terminal's two private keys are the first and next 32 bytes of its
    // entropy source.
    ScriptedEntropy entropy(cat(MAPPING_PRIVATE, EPHEMERAL_PRIVATE));

    const auto mapping = generate_key_pair(CURVE, entropy, std::nullopt);
    ASSERT_TRUE(mapping.ok());
    EXPECT_EQ(mapping.value().private_key, MAPPING_PRIVATE);
    EXPECT_EQ(mapping.value().public_key, MAPPING_PUBLIC);

    const Bytes h = ec_shared_point(CURVE, mapping.value().private_key, CHIP_MAPPING_PUBLIC).value();
    EXPECT_EQ(h, H);
    // The chip reaches the same H from its side.
    EXPECT_EQ(ec_shared_point(CURVE, CHIP_MAPPING_PRIVATE, MAPPING_PUBLIC).value(), H);

    const Bytes mapped = ec_map_generator(CURVE, S, h).value();
    EXPECT_EQ(mapped, MAPPED_G);

    const auto ephemeral = generate_key_pair(CURVE, entropy, ByteView(mapped));
    ASSERT_TRUE(ephemeral.ok());
    EXPECT_EQ(ephemeral.value().private_key, EPHEMERAL_PRIVATE);
    EXPECT_EQ(ephemeral.value().public_key, EPHEMERAL_PUBLIC);
    EXPECT_EQ(ec_public_key(CURVE, CHIP_EPHEMERAL_PRIVATE, ByteView(mapped)).value(), CHIP_EPHEMERAL_PUBLIC);
    EXPECT_EQ(entropy.remaining(), 0u);

    const Bytes shared = ec_shared_point(CURVE, ephemeral.value().private_key, CHIP_EPHEMERAL_PUBLIC).value();
    const EcPoint point = ec_decode_point(CURVE, shared).value();
    EXPECT_EQ(point.x, K);
    EXPECT_EQ(ec_shared_point(CURVE, CHIP_EPHEMERAL_PRIVATE, EPHEMERAL_PUBLIC).value(), shared);

    const SessionKeys keys = session_keys(point.x, CipherSuite::Aes128);
    EXPECT_EQ(keys.enc, hx("F5F0E35C0D7161EE6724EE513A0D9A7F"));
    EXPECT_EQ(keys.mac, hx("FE251C7858B356B24514B3BD5F4297D1"));

    const Bytes t_pcd = token(keys.mac, CHIP_EPHEMERAL_PUBLIC);
    const Bytes t_picc = token(keys.mac, EPHEMERAL_PUBLIC);
    EXPECT_EQ(t_pcd, hx("C2B0BD78D94BA866"));
    EXPECT_EQ(t_picc, hx("3ABB9674BCE93C08"));
    EXPECT_EQ(general_authenticate_last(std::span<const std::uint8_t, 8>(t_pcd.data(), 8)),
              hx("008600000C 7C0A 8508 C2B0BD78D94BA866 00"));
}
