/*
 * Checks how command APDUs are built and how chip answers are split and unwrapped, comparing
 * results with fixed byte strings and exact error texts. The cases concentrate on limits: the
 * largest short command, empty values, leading zeros and damaged answers.
 */
#include "mrtd-core/Apdu.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

TEST(CommandApdu, ShortFormLimitsAndShapes)
{
    const auto full = command_apdu(0x00, 0xB0, 0x01, 0x02, Bytes(255, 0xEE), true, 0x00);
    ASSERT_TRUE(full.ok());
    // Four header bytes, one length byte, 255 data bytes and Le make 261; one more data byte no
    // longer fits the length byte.
    EXPECT_EQ(full.value().size(), 4u + 1 + 255 + 1);
    EXPECT_EQ(full.value()[4], 0xFF);

    const auto over = command_apdu(0x00, 0xB0, 0x01, 0x02, Bytes(256, 0xEE), false, 0);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text(), "bad length: command data field over 255 bytes");

    // Without data there is no length byte, so Le directly follows the header.
    EXPECT_EQ(command_apdu(0x00, 0xB0, 0x00, 0x04, {}, true, 0x12).value(), hx("00B0000412"));
    EXPECT_EQ(command_apdu(0x00, 0xA4, 0x02, 0x0C, hx("011E"), false, 0).value(), hx("00A4020C02011E"));
    EXPECT_EQ(command_apdu(0x00, 0x84, 0x00, 0x00, {}, false, 0).value(), hx("00840000"));
}

TEST(SplitResponse, StatusWordIsTheLastTwoBytes)
{
    const Bytes in = hx("0102 6A80");
    const auto r = split_response(in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().status_word, 0x6A80);
    EXPECT_EQ(r.value().data.size(), 2u);
    EXPECT_EQ(split_response(hx("90")).error(), MrtdError::malformed_response());
    EXPECT_EQ(split_response({}).error(), MrtdError::malformed_response());
}

TEST(GeneralAuthenticate, DiffieHellmanValuesLoseLeadingZerosPointsDoNot)
{
    // Trimming happens before the lengths are computed: 000012 shrinks to one byte, giving 03
    // inside 7C and 05 for the command. A value of zeros alone becomes an empty object.
    EXPECT_EQ(general_authenticate(false, 0x81, hx("000012")).value(), hx("10860000 05 7C03 810112 00"));
    EXPECT_EQ(general_authenticate(false, 0x83, hx("0000")).value(), hx("10860000 04 7C02 8300 00"));
    EXPECT_EQ(general_authenticate(true, 0x83, hx("000004")).value(), hx("10860000 07 7C05 8303000004 00"));
    const Bytes token = hx("C2B0BD78D94BA866");
    // The last command has class 0x00, which ends the chain. Its length 0x0C is 2 + 2 + 8: two
    // object headers and the token.
    EXPECT_EQ(general_authenticate_last(std::span<const std::uint8_t, 8>(token.data(), 8)),
              hx("008600000C 7C0A 8508 C2B0BD78D94BA866 00"));
    // A value too long for one short command is refused, not truncated.
    EXPECT_EQ(general_authenticate(true, 0x81, Bytes(300, 1)).error(),
              MrtdError::bad_length("command data field over 255 bytes"));
}

TEST(AuthenticationData, ChecksStatusWrapperAndInnerTag)
{
    struct Case {
        const char* response;
        std::uint16_t tag;
        std::optional<Bytes> value;
        std::string error;
    };
    // The rows also fix the order of the checks. With FFFF at the end the earlier 9000 is mere
    // data, since the status word is the last two bytes. 7D05 fails as malformed before its wrong
    // tag is noticed, while 7D00 parses and is then reported as a missing 0x7C.
    const Case cases[] = {
        {"7C12 8010 95A3A016522EE98D01E76CB6B98B42C3 9000", 0x80, hx("95A3A016522EE98D01E76CB6B98B42C3"), ""},
        {"7C06 810100 820101 9000 FFFF", 0x82, std::nullopt, "card returned status 0xFFFF"},
        {"7C06 810100 820101 FF 9000", 0x82, hx("01"), ""},       // bytes after 0x7C are ignored
        {"6A80", 0x80, std::nullopt, "card returned status 0x6A80"},
        {"9000", 0x80, std::nullopt, "malformed TLV: empty"},
        {"90", 0x80, std::nullopt, "malformed secure-messaging response"},
        {"7D00 9000", 0x80, std::nullopt, "response is missing data object 0x7C"},
        {"7F4900 9000", 0x80, std::nullopt, "response is missing data object 0x7C"},
        {"7D05 9000", 0x80, std::nullopt, "malformed TLV: value runs past the end of the buffer"},
        {"7C02 8100 9000", 0x80, std::nullopt, "response is missing data object 0x80"},
        {"7C03 8101 9000", 0x81, std::nullopt, "malformed TLV: value runs past the end of the buffer"},
    };
    for (const Case& c : cases) {
        // Names the failing row by its response, as all rows share the assertions below.
        SCOPED_TRACE(c.response);
        const auto r = authentication_data(hx(c.response), c.tag);
        if (c.value) {
            ASSERT_TRUE(r.ok()) << r.error().text();
            EXPECT_EQ(r.value(), *c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
}

} } // namespace
