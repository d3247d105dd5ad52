/*
 * Pins the payload's 11-byte wire form, its CRC and the order in which parsing rejects bad input.
 * Byte 0 holds the version in its high nibble and the type in its low one, bytes 1 to 8 the mark
 * number big-endian, and bytes 9 and 10 the CRC of the nine bytes before them. Expected bytes are
 * written out by hand, so a change on both the writing and the reading side still shows.
 */
#include "velmora-codec/MarkPayload.h"

#include <gtest/gtest.h>

#include <cstring>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::engine;

namespace {

// The list may hold at most PAYLOAD_BYTES values; a shorter one leaves the tail zero.
PayloadBytes bytes(std::initializer_list<int> list)
{
    PayloadBytes b{};
    std::size_t i = 0;
    for (int v : list) {
        b[i++] = static_cast<std::uint8_t>(v);
    }
    return b;
}

} // namespace

TEST(MarkPayload, WireFormOfKnownMarkNumbers)
{
    struct Case {
        std::uint64_t mark_id;
        PayloadBytes expected;
    };
    const Case cases[] = {
        {0, bytes({0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0xa0, 0xaf})},
        {0x0123456789ABCDEFull, bytes({0x11, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x09, 0xfa})},
        {0xFFFFFFFFFFFFFFFFull, bytes({0x11, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x06, 0x4e})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark_id);
        const MarkPayload p = MarkPayload::make(c.mark_id);
        EXPECT_EQ(p.version, 1);
        EXPECT_EQ(p.payload_type, 1);
        EXPECT_TRUE(p.crc_ok());
        EXPECT_EQ(p.to_bytes(), c.expected);
        EXPECT_EQ(p.to_card_bytes(), c.expected);

        auto parsed = MarkPayload::parse(c.expected);
        ASSERT_TRUE(parsed.ok()) << parsed.error().display();
        EXPECT_EQ(parsed.value(), p);
    }
}

TEST(MarkPayload, CrcCheckValue)
{
    const char* digits = "123456789";
    // 0x29B1 is the standard check value of this CRC over the nine ASCII digits; strlen keeps the
    // terminator out.
    EXPECT_EQ(crc16_ccitt_false(reinterpret_cast<const std::uint8_t*>(digits), std::strlen(digits)),
              0x29B1);
}

TEST(MarkPayload, ParseFailuresInOrderWithTheirTexts)
{
    const PayloadBytes good = MarkPayload::make(0x0123456789ABCDEFull).to_bytes();

    // Stamps a matching CRC after changing byte 0. Without it, parse would stop at the CRC and
    // never reach the nibble under test.
    auto with_byte0 = [&](std::uint8_t b0) {
        PayloadBytes b = good;
        b[0] = b0;
        const std::uint16_t crc = crc16_ccitt_false(b.data(), PAYLOAD_CRC_COVERED_BYTES);
        b[9] = static_cast<std::uint8_t>(crc >> 8);
        b[10] = static_cast<std::uint8_t>(crc);
        return b;
    };
    PayloadBytes bad_crc = good;
    // Clearing the low byte turns the stored CRC 0x09FA into 0x0900, while the computed one stays
    // 0x09FA.
    bad_crc[10] = 0x00;
    PayloadBytes bad_crc_and_version = good;
    bad_crc_and_version[0] = 0x21;   // CRC no longer matches either

    struct Case {
        const char* name;
        PayloadBytes input;
        CodecError expected;
        const char* text;
    };
    const Case cases[] = {
        {"crc mismatch", bad_crc, CodecError::crc_mismatch(0x09FA, 0x0900),
         "crc mismatch: expected 0x09fa, got 0x0900"},
        {"bad version", with_byte0(0x21), CodecError::bad_version(2), "wrong payload version nibble: 0x2"},
        {"bad type", with_byte0(0x10), CodecError::bad_type(0), "wrong payload type nibble: 0x0"},
        {"crc is checked before the version", bad_crc_and_version,
         CodecError::crc_mismatch(crc16_ccitt_false(bad_crc_and_version.data(), 9), 0x09FA), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MarkPayload::parse(c.input);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.expected);
        // The last case has no fixed text because its expected CRC is computed here.
        if (c.text) {
            EXPECT_EQ(r.error().display(), c.text);
        }
    }
}

TEST(MarkPayload, StoredCrcIsWrittenAsIsButCardBytesRecompute)
{
    MarkPayload p = MarkPayload::make(0x0123456789ABCDEFull);
    p.crc = 0x1234;
    EXPECT_FALSE(p.crc_ok());
    // to_bytes keeps the stale CRC, so a payload can be written back exactly as it was stored.
    const PayloadBytes stored = p.to_bytes();
    EXPECT_EQ(stored[9], 0x12);
    EXPECT_EQ(stored[10], 0x34);
    const PayloadBytes card = p.to_card_bytes();
    EXPECT_EQ(card[9], 0x09);
    EXPECT_EQ(card[10], 0xfa);

    p.refresh_crc();
    EXPECT_EQ(p.crc, 0x09FA);
    EXPECT_TRUE(p.crc_ok());
}

TEST(MarkPayload, CrcFollowsTheCurrentFields)
{
    MarkPayload p = MarkPayload::make(0);
    p.version = 2;
    // Byte 0 becomes 0x21, so the CRC covers that, not the original 0x11.
    PayloadBytes head{};
    head[0] = 0x21;
    // Mark number 0 leaves bytes 1 to 8 zero, so byte 0 alone rebuilds the covered input. The
    // stored CRC still belongs to 0x11.
    EXPECT_EQ(p.compute_crc(), crc16_ccitt_false(head.data(), PAYLOAD_CRC_COVERED_BYTES));
    EXPECT_FALSE(p.crc_ok());
}

} } // namespace
