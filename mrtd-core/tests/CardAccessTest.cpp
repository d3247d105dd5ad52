/*
 * Checks how the bytes of EF.CardAccess become a list of PACE records and how one record is picked
 * from that list. The cases build or quote the bytes, pass them to read_card_access, and judge the
 * result with unusable_reason, is_usable and choose. Parsing and judging are separate stages: a
 * well-formed record that cannot be used still comes back from the parser and is turned down
 * afterwards. The helpers info and set_of assemble input, so a case spells out just the bytes it
 * varies.
 */
#include "mrtd-core/CardAccess.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

namespace {

// One PACEInfo: protocol identifier with the given mapping and cipher
// bytes, version, and (when not negative) a parameter id.
Bytes info(std::uint8_t mapping, std::uint8_t cipher, std::uint8_t version, int id)
{
    Bytes body = {0x06, 0x0A, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x04, mapping, cipher, 0x02, 0x01, version};
    if (id >= 0) {
        // The id is written as one content byte even above 127, so 200 becomes 02 01 C8. The
        // refusal cases expect that byte to be read back as unsigned 200.
        body.insert(body.end(), {0x02, 0x01, static_cast<std::uint8_t>(id)});
    }
    // The size is taken before the insertion, so it counts the contents alone: 15 bytes without an
    // id, 18 with one. info(2, 2, 2, 13) therefore starts 30 12.
    body.insert(body.begin(), {0x30, static_cast<std::uint8_t>(body.size())});
    return body;
}

Bytes set_of(const std::vector<Bytes>& items)
{
    Bytes body;
    for (const Bytes& i : items) {
        body.insert(body.end(), i.begin(), i.end());
    }
    // A single length byte is enough only below 128. Each record with an id takes 20 bytes, so
    // three of them give 31 3C, while seven would need the long form.
    body.insert(body.begin(), {0x31, static_cast<std::uint8_t>(body.size())});
    return body;
}

} // namespace

TEST(CardAccess, ThePublishedRecordIsReadUsableAndChosen)
{
    const auto infos = read_card_access(hx("3114 3012 060A04007F0007020204020202010202010D"));
    ASSERT_TRUE(infos.ok());
    ASSERT_EQ(infos.value().size(), 1u);
    const PaceInfo& i = infos.value()[0];
    EXPECT_EQ(i.protocol, (PaceProtocol{KeyAgreement::Ecdh, Mapping::Generic, CipherSuite::Aes128}));
    EXPECT_EQ(i.version, 2);
    EXPECT_EQ(i.parameter_id, std::optional<std::uint8_t>(13));
    EXPECT_TRUE(is_usable(i));
    EXPECT_EQ(choose(infos.value()), i);
}

TEST(CardAccess, ReasonsForRefusal)
{
    // Each file holds one record with one obstacle, so the expected text can come from that
    // obstacle alone and choose has no other record to fall back on.
    const struct {
        Bytes file;
        std::string reason;
    } cases[] = {
        {set_of({info(2, 2, 1, 13)}), "the chip offered PACE version 1, and only version 2 is specified"},
        {hx("3111 300F 060A04007F00070202040202 020102"),
         "the chip supplies its own domain parameters rather than naming standard ones, and unverified parameters "
         "leak the password"},
        {set_of({info(4, 2, 2, 13)}), "the integrated mapping is not implemented"},
        {set_of({info(2, 2, 2, 14)}), "brainpoolP320r1 is not implemented"},
        {set_of({info(1, 2, 2, 2)}), "2048-bit MODP group with 256-bit prime-order subgroup is not implemented"},
        {set_of({info(2, 2, 2, 5)}), "domain parameter set 5 is not one the standard defines"},
        {set_of({info(2, 2, 2, 200)}), "domain parameter set 200 is not one the standard defines"},
    };
    for (const auto& c : cases) {
        const auto infos = read_card_access(c.file);
        // Refused records must still parse; a failure here would mean the parser had taken over
        // the decision that belongs to unusable_reason.
        ASSERT_TRUE(infos.ok()) << c.reason;
        ASSERT_EQ(infos.value().size(), 1u) << c.reason;
        EXPECT_EQ(unusable_reason(infos.value()[0]), c.reason);
        EXPECT_FALSE(choose(infos.value()).has_value());
    }
}

TEST(CardAccess, OuterStructure)
{
    // Well-formed entries that are not PACE records are skipped, but broken encoding inside the
    // set fails the whole file: in 3102 3005 the outer length fits and the inner one overruns.
    // 3183000000 is refused for its three length bytes, although they spell zero.
    const struct {
        Bytes file;
        std::optional<std::string> error; // nothing: an empty list
    } cases[] = {
        {hx("3000"), std::nullopt},
        {hx("3100"), std::nullopt},
        // Chip authentication info only (id-CA-ECDH-AES-CBC-CMAC-128).
        {hx("3112 3010 060A04007F00070202030202 020101 020101"), std::nullopt},
        // An ECDH chip-authentication mapping with triple DES is no PACE protocol.
        {set_of({info(6, 1, 2, 13)}), std::nullopt},
        // A SEQUENCE whose version is two bytes long, and an empty one.
        {hx("3113 3011 060A04007F00070202040202 02020002 3000"), std::nullopt},
        {hx("0400"), "malformed TLV: EF.CardAccess is not a SET"},
        {{}, "malformed TLV: empty"},
        {hx("31"), "malformed TLV: truncated length"},
        {hx("3180"), "malformed TLV: indefinite length"},
        {hx("3183000000"), "malformed TLV: length over 65535"},
        {hx("3105 3003"), "malformed TLV: value runs past the end of the buffer"},
        {hx("3101 1F"), "malformed TLV: truncated two-byte tag"},
        {hx("3101 30"), "malformed TLV: truncated length"},
        {hx("3102 3005"), "malformed TLV: value runs past the end of the buffer"},
    };
    for (const auto& c : cases) {
        const auto infos = read_card_access(c.file);
        if (c.error) {
            ASSERT_FALSE(infos.ok()) << *c.error;
            EXPECT_EQ(infos.error().text(), *c.error);
        } else {
            ASSERT_TRUE(infos.ok()) << infos.error().text();
            EXPECT_TRUE(infos.value().empty());
        }
    }
    // A SEQUENCE outer tag reads like a SET.
    const auto seq = read_card_access(hx("3014 3012 060A04007F0007020204020202010202010D"));
    ASSERT_TRUE(seq.ok());
    EXPECT_EQ(seq.value().size(), 1u);
}

TEST(CardAccess, Choice)
{
    // The chosen index refers to the parsed list, so it matches the offered order only while the
    // parser keeps that order. In the last case cipher 4 would win on strength, but its parameter
    // set 14 is unusable, which leaves cipher 3 ahead of cipher 2.
    const struct {
        std::vector<Bytes> offered;
        std::size_t chosen;
    } cases[] = {
        // Elliptic curve before Diffie-Hellman, whatever the cipher.
        {{info(1, 4, 2, 0), info(6, 2, 2, 13)}, 1},
        // Generic before chip-authentication mapping, whatever the cipher.
        {{info(2, 1, 2, 12), info(6, 4, 2, 12)}, 0},
        // Equal keys: the later one.
        {{info(2, 2, 2, 12), info(2, 2, 2, 13)}, 1},
        // The stronger cipher; an unusable record does not compete.
        {{info(2, 3, 2, 12), info(2, 2, 2, 15), info(2, 4, 2, 14)}, 0},
    };
    for (const auto& c : cases) {
        const auto infos = read_card_access(set_of(c.offered));
        ASSERT_TRUE(infos.ok());
        EXPECT_EQ(choose(infos.value()), infos.value()[c.chosen]);
    }
}

} } // namespace
