/*
 * Checks TLV reading, list reading, lookup by tag and writing against small hand-made encodings.
 * Reading gives views into the input buffer, so the tests keep that buffer in a named variable
 * while they use the views. Writing is checked both against fixed prefixes and by reading the
 * result back.
 */
#include "mrtd-core/Tlv.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

TEST(Tlv, MalformedHeadersNameTheirFault)
{
    struct Case {
        const char* in;
        const char* error;
    };
    // Some refusals depend on the form of the length, not its value: 83 announces three length
    // bytes and is refused although they spell 1. FFFF is itself an allowed length, so that case
    // fails for missing value bytes instead.
    const Case cases[] = {
        {"", "empty"},
        {"5F", "truncated two-byte tag"},
        {"5F9F01", "tags longer than two bytes are not used here"},
        {"5F1F", "truncated length"},
        {"80", "truncated length"},
        {"8080", "indefinite length"},
        {"808300 0001", "length over 65535"},
        {"80FF", "length over 65535"},
        {"8081", "truncated length"},
        {"808201", "truncated length"},
        {"800201", "value runs past the end of the buffer"},
        {"8082FFFF00", "value runs past the end of the buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const Bytes in = hx(c.in);
        const auto r = read_tlv(in);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), std::string("malformed TLV: ") + c.error);
    }
}

TEST(Tlv, ReadsOneAndTwoByteTagsWithWholeEncoding)
{
    const Bytes in = hx("5F1F0141 8E0100 99");
    const auto first = read_tlv(in);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value().tlv.tag, 0x5F1F);
    EXPECT_EQ(Bytes(first.value().tlv.value.begin(), first.value().tlv.value.end()), hx("41"));
    EXPECT_EQ(Bytes(first.value().tlv.whole.begin(), first.value().tlv.whole.end()), hx("5F1F0141"));
    // The rest is 8E010099. Its last byte would not parse as an object, but read_tlv looks no
    // further than the first one.
    ASSERT_EQ(first.value().rest.size(), 4u);
    // Views point into the caller's buffer, not into a copy.
    EXPECT_EQ(first.value().tlv.value.data(), in.data() + 3);

    // A long form that would fit the short one is accepted as it is.
    const Bytes long_form = hx("878105 0102030405");
    const auto r = read_tlv(long_form);
    ASSERT_TRUE(r.ok());
    // Here 81 announces one length byte, 05, where a plain 05 would do.
    EXPECT_EQ(r.value().tlv.value.size(), 5u);
    EXPECT_EQ(r.value().tlv.whole.size(), long_form.size());
    EXPECT_TRUE(r.value().rest.empty());
}

TEST(Tlv, ListUsesUpTheInputOrFailsWhole)
{
    // Empty input is a valid list of no objects, whereas read_tlv reports the same input as an
    // error.
    const auto none = read_tlv_list({});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());

    const Bytes in = hx("870301AABB 990290 00 8E00");
    const auto list = read_tlv_list(in);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.value().size(), 3u);
    EXPECT_EQ(list.value()[1].tag, 0x99);
    // An object with no value is still found, unlike a missing tag, which gives an empty optional.
    EXPECT_EQ(find_tlv(list.value(), 0x8E)->value.size(), 0u);
    EXPECT_FALSE(find_tlv(list.value(), 0x97).has_value());

    // A broken last object fails the whole list.
    const auto broken = read_tlv_list(hx("870101 99"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), MrtdError::malformed_tlv("truncated length"));
}

TEST(Tlv, FindReturnsTheFirstOfATag)
{
    const Bytes in = hx("860101 860102");
    const auto list = read_tlv_list(in).value();
    // Both objects carry tag 86, and the value 01 shows that the earlier one wins.
    EXPECT_EQ(find_tlv(list, 0x86)->value[0], 0x01);
}

TEST(Tlv, WriteUsesTheShortestLengthForm)
{
    struct Case {
        std::size_t size;
        std::size_t length_bytes;
        const char* prefix;
    };
    // The sizes sit on both sides of each change of form: 127 is the last single-byte length, 128
    // needs 81 80, and 256 needs 82 01 00.
    for (const Case c : {Case{0, 1, "8700"}, Case{127, 1, "877F"}, Case{128, 2, "878180"},
                         Case{255, 2, "8781FF"}, Case{256, 3, "87820100"}}) {
        SCOPED_TRACE(c.size);
        const Bytes value(c.size, 0x5A);
        const Bytes out = write_tlv(0x87, value);
        // One tag byte, the length bytes and the value: for 128 that is 1 + 2 + 128 = 131.
        ASSERT_EQ(out.size(), 1 + c.length_bytes + c.size);
        const Bytes prefix = hx(c.prefix);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), out.begin()));
        // What is written reads back as the same object.
        const auto back = read_tlv(out);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value().tlv.value.size(), c.size);
    }
    // A tag above FF is written as two bytes, high byte first.
    EXPECT_EQ(write_tlv(0x7F49, hx("0600")), hx("7F49020600"));
    EXPECT_EQ(encode_length(65535), hx("82FFFF"));
}

} } // namespace
