/*
 * Feeds short octet strings written in hex to the DER reader and checks what comes back or which
 * failure is thrown. A single read splits one element from the octets after it, a listing reads
 * the elements of one level in turn, and a search goes down through constructed elements by tag.
 * The tests share no state, and a changed input needs its declared lengths recounted by hand.
 */
#include "VelmoraVault/TravelDocs/DER.h"

#include "tests/support/chip/SimulatedPassport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using chip::hex;

TEST(DERTest, ReadsOneElementWithItsParts)
{
    // Tag 30 has the constructed bit 0x20 set, and 03 counts the octets 020105. The value leaves
    // out the two header octets, while encoded keeps them.
    auto [e, rest] = DER::read(hex("3003020105"));
    EXPECT_EQ(e.tag, "30");
    EXPECT_TRUE(e.isConstructed);
    EXPECT_EQ(e.value, hex("020105"));
    EXPECT_EQ(e.encoded, hex("3003020105"));
    EXPECT_TRUE(rest.empty());

    auto inner = DER::elements(e.value);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].tag, "02");
    EXPECT_FALSE(inner[0].isConstructed);
    EXPECT_EQ(inner[0].value, hex("05"));
}

TEST(DERTest, TagsAndLengthForms)
{
    struct Case {
        const char* input;
        const char* tag;
        const char* value;
        const char* rest;
    } cases[] = {
        {"5F1F024142", "5F1F", "4142", ""},      // two-octet tag
        {"9F810100", "9F8101", "", ""},          // three-octet tag, empty value
        {"048400000001AA", "04", "AA", ""},      // four length octets with leading zeros
        {"048101AA", "04", "AA", ""},            // non-minimal length accepted
        {"0401AA0500", "04", "AA", "0500"},      // the rest is what follows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto [e, rest] = DER::read(hex(c.input));
        EXPECT_EQ(e.tag, c.tag);
        EXPECT_EQ(e.value, hex(c.value));
        EXPECT_EQ(rest, hex(c.rest));
    }
}

TEST(DERTest, BrokenElementsFail)
{
    // In the length octet, 80 is the indefinite form and 85 announces five length octets; both are
    // refused as unsupported, whatever follows.
    struct Case {
        const char* input;
        DER::Failure::Case expected;
    } cases[] = {
        {"", DER::Failure::Case::truncated},
        {"1F", DER::Failure::Case::truncated},
        {"5F", DER::Failure::Case::truncated},
        {"5F9F", DER::Failure::Case::truncated},
        {"04050102", DER::Failure::Case::truncated},
        {"0480010203", DER::Failure::Case::unsupportedLength},
        {"0485010203", DER::Failure::Case::unsupportedLength},
        {"0485", DER::Failure::Case::unsupportedLength},   // tested before any length octet
        {"0484FFFFFFFF00", DER::Failure::Case::truncated}, // a huge declared length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            DER::read(hex(c.input));
            // Without this, a broken input that was read without a failure would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const DER::Failure& f) {
            EXPECT_EQ(f.kind(), c.expected);
        }
    }
}

TEST(DERTest, ElementsStopAtZeroAndFailWhole)
{
    // A zero octet where the next tag would stand ends the listing without a failure.
    EXPECT_EQ(DER::elements(hex("020101000000")).size(), 1u);
    EXPECT_TRUE(DER::elements(hex("00020101")).empty());
    EXPECT_TRUE(DER::elements({}).empty());
    // 020101 is readable, but the lone 04 has no length, so the call throws and the first element
    // is lost with it.
    EXPECT_THROW(DER::elements(hex("02010104")), DER::Failure);
}

TEST(DERTest, FindSearchesDepthFirstAndHidesUnreadableLevels)
{
    auto octets = DER::find("04", hex("300630040402AABB"));
    ASSERT_TRUE(octets);
    EXPECT_EQ(octets->value, hex("AABB"));
    auto outer = DER::find("30", hex("300630040402AABB"));
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->encoded.size(), 8u);
    // Pre-order: the earlier sibling's inside is searched before a later sibling.
    auto first = DER::find("02", hex("3003020101020102"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, hex("01"));

    // FF opens a multi-octet tag that never ends, so this level cannot be listed. The search then
    // finds nothing, not even the complete 30 element ahead of it, and does not throw.
    EXPECT_FALSE(DER::find("30", hex("3003020105FF")));
    EXPECT_FALSE(DER::find("02", hex("3003020105FF")));
    // Lower-case tag text never matches.
    EXPECT_FALSE(DER::find("5f1f", hex("5F1F0141")));
    // Primitive elements are never opened.
    EXPECT_FALSE(DER::find("02", hex("0403020105")));
}

TEST(DERTest, FindReachesThirtyOneLevelsAndNoDeeper)
{
    // Wraps a three-octet integer in the given number of 30 elements. Each adds two octets, so at
    // 32 levels the largest length is 65, which still fits the one-octet form.
    auto nested = [](int levels) {
        Bytes b = hex("0201AA");
        for (int i = 0; i < levels; ++i) {
            Bytes outer = {0x30, static_cast<std::uint8_t>(b.size())};
            outer.insert(outer.end(), b.begin(), b.end());
            b = outer;
        }
        return b;
    };
    EXPECT_TRUE(DER::find("02", nested(31)));
    EXPECT_FALSE(DER::find("02", nested(32)));
}

TEST(DERTest, ObjectIdentifierText)
{
    // 2A is 42 = 40*1 + 2, giving 1.2, and 8648 is 6*128 + 72 = 840. 8837 is 1079 = 2*40 + 999,
    // giving 2.999.
    struct Case {
        const char* content;
        const char* text;
    } cases[] = {
        {"2A864886F70D010702", "1.2.840.113549.1.7.2"},
        {"678108010101", "2.23.136.1.1.1"},
        {"04007F00070202040202", "0.4.0.127.0.7.2.2.4.2.2"},
        {"883703", "2.999.3"},
        {"2A86", "1.2"}, // an unfinished last subidentifier is dropped
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DER::oidText(hex(c.content)), c.text) << c.content;
}

TEST(DERTest, UnsignedBytes)
{
    // Leading zero octets go, but the last octet stays even when it is zero.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"0080", "80"}, {"000005", "05"}, {"00", "00"}, {"0000", "00"}, {"7F", "7F"}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(DER::unsignedBytes(hex(c.in)), hex(c.out)) << c.in;
}

TEST(DERTest, FailureTextIsTheCaseName)
{
    EXPECT_STREQ(DER::Failure::notFound("5F1F").what(), "notFound(tag: \"5F1F\")");
    EXPECT_STREQ(DER::Failure::truncated().what(), "truncated");
}

} } // namespace
} // namespace velmora
