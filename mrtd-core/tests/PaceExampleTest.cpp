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

#include "PaceExampleValues.h"
#include "TestBytes.h"
#include "tests/support/mrtd/ScriptedEntropy.h"

#include <gtest/gtest.h>

#include <string>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;
using velmora::test::ScriptedEntropy;

namespace {

const Curve CURVE = Curve::BrainpoolP256r1;
// The same suite decides the password key, the session keys and the token MAC, so the expected
// values below hold only for this combination.
const PaceProtocol PROTOCOL{KeyAgreement::Ecdh, Mapping::Generic, CipherSuite::Aes128};


// The 8-byte token over a public key: the MAC of the 0x7F49 object holding
// the protocol identifier and the key as a point.
Bytes token(ByteView mac_key, const Bytes& public_key)
{
    // The MAC runs over the encoded bytes, so the order (identifier under 0x06, then key under
    // 0x86) and the outer tag are part of what both sides must agree on. The caller chooses whose
    // key goes in.
    const ProtocolOid oid = protocol_oid(PROTOCOL);
    const Bytes body = cat(write_tlv(0x06, oid), write_tlv(0x86, public_key));
    return mac(CipherSuite::Aes128, mac_key, write_tlv(0x7F49, body)).value();
}

} // namespace

TEST(PaceExample, PasswordKeyAndNonce)
{
    const PacePassword pw = mrz_password(text("T220001293"), text("6408125"), text("1010318"));
    const Bytes k_pi = password_key(pw, CipherSuite::Aes128).value();
    EXPECT_EQ(k_pi, hx("89DED1B26624EC1E634C1989302849DD"));

    // 0x12 is 18: two bytes of tag and length plus the 16 of the encrypted nonce. The last two
    // bytes are the status word.
    const Bytes answer = hx("7C12 8010 95A3A016522EE98D01E76CB6B98B42C3 9000");
    // Checks and removes the status word, opens the 0x7C object and returns the content of the tag
    // asked for.
    const Bytes z = authentication_data(answer, 0x80).value();
    EXPECT_EQ(z, Z);
    // The nonce is a single cipher block, decrypted under the password key with a zero initial
    // vector and no padding to strip.
    EXPECT_EQ(cbc_decrypt(CipherSuite::Aes128, k_pi, Bytes(16, 0), z).value(), S);
}

TEST(PaceExample, CommandsOfTheRun)
{
    const ProtocolOid oid = protocol_oid(PROTOCOL);
    // The identifier takes 2 + 10 bytes and the password reference 2 + 1, together 15, which is
    // the 0F in the command. The reference 01 stands for the zone password.
    const Bytes set_at_data = cat(write_tlv(0x80, oid), write_tlv(0x83, hx("01")));
    EXPECT_EQ(command_apdu(0x00, 0x22, 0xC1, 0xA4, set_at_data, false, 0).value(),
              hx("0022C1A40F 800A04007F00070202040202 830101"));
    // Class byte 0x10 marks a command with more to follow in the chain. The empty 0x7C object asks
    // for the nonce, and the trailing 00 is the expected length.
    EXPECT_EQ(command_apdu(0x10, 0x86, 0x00, 0x00, write_tlv(0x7C, {}), true, 0x00).value(),
              hx("10860000027C0000"));
    // An uncompressed point is 1 + 32 + 32 = 65 bytes (0x41). Each wrapper adds two, giving 0x43
    // for the 0x7C object and 0x45 for the command data.
    EXPECT_EQ(general_authenticate(true, 0x81, MAPPING_PUBLIC).value(),
              cat(hx("1086000045 7C43 8141"), MAPPING_PUBLIC, hx("00")));
    EXPECT_EQ(general_authenticate(true, 0x83, EPHEMERAL_PUBLIC).value(),
              cat(hx("1086000045 7C43 8341"), EPHEMERAL_PUBLIC, hx("00")));
    EXPECT_EQ(authentication_data(cat(hx("7C43 8241"), CHIP_MAPPING_PUBLIC, hx("9000")), 0x82).value(),
              CHIP_MAPPING_PUBLIC);
}

TEST(PaceExample, MappingKeyAgreementAndTokens)
{
    // The terminal's two private keys are the first and next 32 bytes of its
    // entropy source.
    ScriptedEntropy entropy(cat(MAPPING_PRIVATE, EPHEMERAL_PRIVATE));

    // Without a base point the key is made on the curve's standard generator. This has to be drawn
    // first, because the scripted source hands its bytes out in order.
    const auto mapping = generate_key_pair(CURVE, entropy, std::nullopt);
    ASSERT_TRUE(mapping.ok());
    EXPECT_EQ(mapping.value().private_key, MAPPING_PRIVATE);
    EXPECT_EQ(mapping.value().public_key, MAPPING_PUBLIC);

    const Bytes h = ec_shared_point(CURVE, mapping.value().private_key, CHIP_MAPPING_PUBLIC).value();
    EXPECT_EQ(h, H);
    // The chip reaches the same H from its side.
    EXPECT_EQ(ec_shared_point(CURVE, CHIP_MAPPING_PRIVATE, MAPPING_PUBLIC).value(), H);

    // Combines the decrypted nonce S with the shared point; both sides must get the same point or
    // the later keys do not meet.
    const Bytes mapped = ec_map_generator(CURVE, S, h).value();
    EXPECT_EQ(mapped, MAPPED_G);

    const auto ephemeral = generate_key_pair(CURVE, entropy, ByteView(mapped));
    ASSERT_TRUE(ephemeral.ok());
    EXPECT_EQ(ephemeral.value().private_key, EPHEMERAL_PRIVATE);
    EXPECT_EQ(ephemeral.value().public_key, EPHEMERAL_PUBLIC);
    // The chip's published key must follow from its private scalar and the mapped point, which
    // confirms the mapped generator from the other side too.
    EXPECT_EQ(ec_public_key(CURVE, CHIP_EPHEMERAL_PRIVATE, ByteView(mapped)).value(), CHIP_EPHEMERAL_PUBLIC);
    // Nothing is left over, so each key took exactly its own 32 bytes.
    EXPECT_EQ(entropy.remaining(), 0u);

    const Bytes shared = ec_shared_point(CURVE, ephemeral.value().private_key, CHIP_EPHEMERAL_PUBLIC).value();
    const EcPoint point = ec_decode_point(CURVE, shared).value();
    EXPECT_EQ(point.x, K);
    EXPECT_EQ(ec_shared_point(CURVE, CHIP_EPHEMERAL_PRIVATE, EPHEMERAL_PUBLIC).value(), shared);

    // Only the x coordinate enters the key derivation, unlike the mapping, which needed the whole
    // point.
    const SessionKeys keys = session_keys(point.x, CipherSuite::Aes128);
    EXPECT_EQ(keys.enc, hx("F5F0E35C0D7161EE6724EE513A0D9A7F"));
    EXPECT_EQ(keys.mac, hx("FE251C7858B356B24514B3BD5F4297D1"));

    // Each side authenticates the other side's key: the terminal's token covers the chip's public
    // key and the chip's token covers the terminal's. Swapping them would still compute, but would
    // give the other party's token.
    const Bytes t_pcd = token(keys.mac, CHIP_EPHEMERAL_PUBLIC);
    const Bytes t_picc = token(keys.mac, EPHEMERAL_PUBLIC);
    EXPECT_EQ(t_pcd, hx("C2B0BD78D94BA866"));
    EXPECT_EQ(t_picc, hx("3ABB9674BCE93C08"));
    // This command ends the chain, so its class byte is 00 and not 10. The data is 2 + 2 + 8 = 12
    // bytes, the 0C.
    EXPECT_EQ(general_authenticate_last(std::span<const std::uint8_t, 8>(t_pcd.data(), 8)),
              hx("008600000C 7C0A 8508 C2B0BD78D94BA866 00"));
}

} } // namespace
