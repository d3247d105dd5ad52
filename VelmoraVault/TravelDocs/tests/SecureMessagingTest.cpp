/*
 * Checks the cryptographic helpers of secure messaging, then the session that uses them to wrap
 * commands and unwrap responses. Many expected values belong to one worked example, from key
 * derivation to reading EF.COM. A session keeps a send sequence counter that enters every MAC, so
 * protect() and unprotect() must alternate in the order of the real exchange. Tests therefore take
 * a new session where the counter matters.
 */
#include "VelmoraVault/TravelDocs/SecureMessagingCrypto.h"
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"

#include "VelmoraVault/Support/Hex.h"
#include "tests/support/chip/SimulatedPassport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

namespace SMC = SecureMessagingCrypto;
using chip::hex;

// The session of the basic-access-control example published in ICAO Doc 9303.
std::shared_ptr<SecureMessagingSession> icaoSession()
{
    return std::make_shared<SecureMessagingSession>(hex("979EC13B1CBFE9DCD01AB0FED307EAE5"),
                                                     hex("F1CB1F1FB5ADF208806B89DC579DC1F8"),
                                                     hex("887022120C06C226"));
}

// Upper case, to match the literals in the tests. The cast to unsigned char is needed because
// toupper is undefined for negative values.
std::string hexOf(const Bytes& b)
{
    std::string s = hexString(b);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(SecureMessagingCryptoTest, KeyDerivationOfTheWorkedExample)
{
    const Bytes seed = hex("239AB9CB282DAF66231DC5A4DF6BFBAE");
    // One seed gives two keys: counter 1 the encryption key, counter 2 the MAC key.
    EXPECT_EQ(hexOf(SMC::deriveKey(seed, 1)), "AB94FDECF2674FDFB9B391F85D7F76F2");
    EXPECT_EQ(hexOf(SMC::deriveKey(seed, 2)), "7962D9ECE03D1ACD4C76089DCE131543");
    // Each byte must have an odd number of set bits, reached by flipping the lowest one. FC has
    // six and becomes FD, while AB already has five and stays.
    EXPECT_EQ(hexOf(SMC::adjustParity(hex("AB94FCEDF2664EDFB9B291F85D7F77F2"))), "AB94FDECF2674FDFB9B391F85D7F76F2");
}

TEST(SecureMessagingCryptoTest, PaddingBothWays)
{
    // An 80 byte is added first and then zeros up to a multiple of eight. A full block therefore
    // grows by a whole block, so that unpad() can always find the marker.
    EXPECT_EQ(SMC::pad({}), hex("8000000000000000"));
    EXPECT_EQ(SMC::pad(hex("01020304050607")), hex("0102030405060780"));
    EXPECT_EQ(SMC::pad(hex("0102030405060708")).size(), 16u);
    EXPECT_EQ(SMC::unpad(hex("0102038000000000")), hex("010203"));
    EXPECT_EQ(SMC::unpad(hex("80")), Bytes{});
    // Only the last 80 is the marker; an earlier one is data.
    EXPECT_EQ(SMC::unpad(hex("0180008000")), hex("018000"));
    EXPECT_THROW(SMC::unpad(hex("0102030000")), SMC::Failure);
    // After the trailing zeros comes 01 and not 80, so the padding is invalid even though an 80
    // stands further left.
    EXPECT_THROW(SMC::unpad(hex("0180000100")), SMC::Failure);
    EXPECT_THROW(SMC::unpad({}), SMC::Failure);
}

TEST(SecureMessagingCryptoTest, MacOfTheWorkedExample)
{
    // M_IFD over E_IFD under Kmac.
    EXPECT_EQ(hexOf(SMC::mac(hex("72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2"),
                             hex("7962D9ECE03D1ACD4C76089DCE131543"))),
              "5F1448EEA8AD90A7");
}

TEST(SecureMessagingCryptoTest, LengthsAreRefused)
{
    try {
        // The two-byte key is at fault. The failure line after the call is reached only if nothing
        // was thrown.
        SMC::mac(hex("00"), hex("0011"));
        ADD_FAILURE();
    } catch (const SMC::Failure& f) {
        EXPECT_EQ(f, SMC::Failure::badLength());
    }
    try {
        // Key and IV have proper lengths, so the nine data bytes, not a multiple of the block
        // size, are the only cause.
        SMC::crypt(SMC::Algorithm::tripleDES, SMC::Operation::decrypt, Bytes(24, 1), Bytes(8, 0), Bytes(9, 0));
        ADD_FAILURE();
    } catch (const SMC::Failure& f) {
        EXPECT_EQ(f.kind(), SMC::Failure::Case::cryptoFailed);
        EXPECT_NE(f.status(), 0);
    }
    EXPECT_THROW(SMC::crypt(SMC::Algorithm::des, SMC::Operation::encrypt, Bytes(16, 1), Bytes(8, 0), Bytes(8, 0)),
                 SMC::Failure);
    EXPECT_THROW(SMC::tripleDESKey(Bytes(15, 1)), SMC::Failure);
}

TEST(SecureMessagingCryptoTest, XorAndComparison)
{
    EXPECT_EQ(SMC::xorBytes(hex("0B795240CB7049B01C19B33E32804F0B"), hex("0B4F80323EB3191CB04970CB4052790B")),
              hex("0036D272F5C350ACAC50C3F572D23600"));
    // Unequal lengths are cut to the shorter: FF xor 0F is F0, and the second FF is ignored.
    EXPECT_EQ(SMC::xorBytes(hex("FFFF"), hex("0F")), hex("F0"));
    EXPECT_TRUE(SMC::constantTimeEqual(hex("0102"), hex("0102")));
    EXPECT_FALSE(SMC::constantTimeEqual(hex("0102"), hex("0103")));
    // A longer value with a trailing zero is not equal, so length counts too.
    EXPECT_FALSE(SMC::constantTimeEqual(hex("0102"), hex("010200")));
    EXPECT_TRUE(SMC::constantTimeEqual({}, {}));
}

TEST(SecureMessagingSessionTest, WorkedExampleReadingEFCOM)
{
    auto s = icaoSession();
    // The body is 0x15 = 21 bytes: 11 for the encrypted identifier and 10 for the MAC object.
    EXPECT_EQ(hexOf(s->protect(0x00, 0xA4, 0x02, 0x0C, hex("011E"), std::nullopt)),
              "0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800");
    EXPECT_EQ(s->unprotect(hex("990290008E08FA855A5D4C50A8ED9000")), Bytes{});
    // One step for the command and one for the response: ...226 becomes ...228.
    EXPECT_EQ(hexOf(s->sendSequenceCounter()), "887022120C06C228");

    EXPECT_EQ(hexOf(s->protect(0x00, 0xB0, 0x00, 0x00, std::nullopt, 4)), "0CB000000D9701048E08ED6705417E96BA5500");
    EXPECT_EQ(hexOf(s->unprotect(hex("8709019FF0EC34F9922651990290008E08AD55CC17140B2DED9000"))), "60145F01");

    // The first four bytes, 60 14 5F 01, announce 0x14 = 20 bytes after a two-byte header, 22 in
    // all. Four are read, so 0x12 = 18 remain from offset 4.
    EXPECT_EQ(hexOf(s->protect(0x00, 0xB0, 0x00, 0x04, std::nullopt, 0x12)),
              "0CB000040D9701128E082EA28A70F3C7B53500");
    EXPECT_EQ(hexOf(s->unprotect(hex("871901FB9235F4E4037F2327DCC8964F1F9B8C30F42C8E2FFF224A990290008E08C8B2787E"
                                     "AEA07D749000"))),
              "04303130365F36063034303030305C026175");
    EXPECT_EQ(hexOf(s->sendSequenceCounter()), "887022120C06C22C");
}

TEST(SecureMessagingSessionTest, CommandShapes)
{
    struct Case {
        const char* why;
        std::uint8_t ins;
        std::optional<Bytes> data;
        std::optional<int> le;
        std::size_t size;
        const char* head; // the first bytes of the APDU
    } cases[] = {
        {"SELECT by identifier", 0xA4, hex("011E"), std::nullopt, 27, "0CA4020C15870901"},
        {"READ BINARY of 160", 0xB0, std::nullopt, 160, 19, "0CB0020C0D9701A08E08"},
        {"le 256", 0xB0, std::nullopt, 256, 19, "0CB0020C0D9701008E08"},
        {"le 0", 0xB0, std::nullopt, 0, 19, "0CB0020C0D9701008E08"},
        {"empty data is no data", 0xB0, Bytes{}, 4, 19, "0CB0020C0D9701048E08"},
        {"8 bytes pad to 16", 0xA4, Bytes(8, 1), std::nullopt, 35, "0CA4020C1D871101"},
        {"120 bytes: two length octets", 0xA4, Bytes(120, 1), std::nullopt, 148, "0CA4020C8E87818101"},
        {"odd instruction: DO'85' without indicator", 0xB1, hex("54028024"), 160, 29, "0CB1020C178508"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto s = icaoSession();
        Bytes apdu = s->protect(0x00, c.ins, 0x02, 0x0C, c.data, c.le);
        EXPECT_EQ(apdu.size(), c.size);
        EXPECT_EQ(hexOf(Bytes(apdu.begin(), apdu.begin() + static_cast<std::ptrdiff_t>(hex(c.head).size()))), c.head);
        EXPECT_EQ(apdu.back(), 0x00);
    }
}

TEST(SecureMessagingSessionTest, ProtectRefusesWhatDoesNotFitAShortAPDU)
{
    auto s = icaoSession();
    // The body may not exceed 255 bytes. 231 bytes pad to 232, giving an object of 236, and with 3
    // for the length and 10 for the MAC that is 249. One byte more pads to 240 and reaches 257.
    EXPECT_NO_THROW(s->protect(0x00, 0xD6, 0, 0, Bytes(231, 0), 1));
    EXPECT_THROW(s->protect(0x00, 0xD6, 0, 0, Bytes(232, 0), 1), SMC::Failure);
    // Without the length object 239 bytes still fit, with a body of 254; 240 pad to 248 and need
    // 262.
    EXPECT_NO_THROW(s->protect(0x00, 0xD6, 0, 0, Bytes(239, 0), std::nullopt));
    EXPECT_THROW(s->protect(0x00, 0xD6, 0, 0, Bytes(240, 0), std::nullopt), SMC::Failure);
    EXPECT_THROW(s->protect(0x00, 0xB0, 0, 0, std::nullopt, -1), SMC::Failure);
    // The header keeps everything but the class bits.
    const Bytes apdu = s->protect(0x80, 0xB0, 0x12, 0x34, std::nullopt, 1);
    EXPECT_EQ(hexOf(Bytes(apdu.begin(), apdu.begin() + 4)), "8CB01234");
}

TEST(SecureMessagingSessionTest, CounterSteps)
{
    // The counter wraps from all ones to zero without an error, and a carry moves into the next
    // byte on the left.
    SecureMessagingSession all(Bytes(16, 1), Bytes(16, 2), hex("FFFFFFFFFFFFFFFF"));
    all.protect(0, 0xB0, 0, 0, std::nullopt, 1);
    EXPECT_EQ(all.sendSequenceCounter(), Bytes(8, 0));
    SecureMessagingSession carry(Bytes(16, 1), Bytes(16, 2), hex("00000000000000FF"));
    carry.protect(0, 0xB0, 0, 0, std::nullopt, 1);
    EXPECT_EQ(carry.sendSequenceCounter(), hex("0000000000000100"));
}

SecureMessagingSession::Failure unprotectFailure(SecureMessagingSession& s, const Bytes& response)
{
    try {
        s.unprotect(response);
    } catch (const SecureMessagingSession::Failure& f) {
        return f;
    }
    // The value returned below may equal the expected one, so this line is what makes a missing
    // exception fail the test.
    ADD_FAILURE() << "unprotected";
    return SecureMessagingSession::Failure::malformedResponse();
}

TEST(SecureMessagingSessionTest, UnprotectFailuresAndTheCounter)
{
    using F = SecureMessagingSession::Failure;
    struct Case {
        const char* why;
        const char* response;
        F expected;
        const char* counterAfter;
    } cases[] = {
        {"one byte", "90", F::malformedResponse(), "887022120C06C227"},
        {"status only", "9000", F::malformedResponse(), "887022120C06C227"},
        {"card status", "6A82", F::cardError(0x6A82), "887022120C06C227"},
        {"no MAC", "990290009000", F::malformedResponse(), "887022120C06C227"},
        {"wrong MAC", "990290008E08FA855A5D4C50A8EE9000", F::responseNotAuthentic(), "887022120C06C228"},
        {"short MAC", "990290008E07FA855A5D4C50A89000", F::responseNotAuthentic(), "887022120C06C228"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto s = icaoSession();
        s->protect(0x00, 0xA4, 0x02, 0x0C, hex("011E"), std::nullopt);
        EXPECT_EQ(unprotectFailure(*s, hex(c.response)), c.expected);
        EXPECT_EQ(hexOf(s->sendSequenceCounter()), c.counterAfter);
    }
    // The status is printed in decimal: 0x6A82 is 27266.
    EXPECT_STREQ(F::cardError(0x6A82).what(), "cardError(27266)");
}

TEST(SecureMessagingSessionTest, AMacOverAnUnknownObjectDoesNotVerify)
{
    // The example's answer to the first READ BINARY with DO'87' renamed 86: the
    // renamed object takes no part in the MAC, so the MAC fails.
    auto s = icaoSession();
    // The SELECT exchange runs first to bring the counter to ...228. Without it the MAC would fail
    // because of the counter, and the renamed object would prove nothing.
    s->protect(0x00, 0xA4, 0x02, 0x0C, hex("011E"), std::nullopt);
    s->unprotect(hex("990290008E08FA855A5D4C50A8ED9000"));
    s->protect(0x00, 0xB0, 0x00, 0x00, std::nullopt, 4);
    EXPECT_EQ(unprotectFailure(*s, hex("8609019FF0EC34F9922651990290008E08AD55CC17140B2DED9000")),
              SecureMessagingSession::Failure::responseNotAuthentic());
}

} } // namespace
} // namespace velmora
