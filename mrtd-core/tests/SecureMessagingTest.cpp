/*
 * Exercises protect and unprotect through fixed exchanges, session creation, command encodings,
 * length limits and a table of good and bad answers. A session carries a counter that both calls
 * advance, so the calls in a test must keep their order. Triple-DES results are compared with
 * fixed bytes. For AES, the helpers build a chip's answer from the same repeated-byte keys the
 * session holds, so an expected result does not come from unprotect itself.
 */
#include "mrtd-core/SecureMessaging.h"

#include "mrtd-core/Apdu.h"
#include "mrtd-core/Tlv.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

namespace {

const Bytes KS_ENC_3DES = hx("979EC13B1CBFE9DCD01AB0FED307EAE5");
const Bytes KS_MAC_3DES = hx("F1CB1F1FB5ADF208806B89DC579DC1F8");

// The start counter ends in 26 and belongs to the fixed exchange below; another value would change
// each MAC expected there.
SmSession example_session()
{
    return sm_session_new(CipherSuite::TripleDes, KS_ENC_3DES, KS_MAC_3DES, hx("887022120C06C226")).value();
}

// Encryption key bytes are 0x11 and MAC key bytes 0x22. The answer helper and the cryptogram in
// the Answers test repeat these values, so they must change together. The counter starts at zero.
SmSession aes_session(CipherSuite suite = CipherSuite::Aes128)
{
    const std::size_t n = key_length(suite);
    return sm_session_from_keys(suite, Bytes(n, 0x11), Bytes(n, 0x22)).value();
}

// A chip's protected answer built independently of `unprotect`: the MAC
// over the counter, then the objects in the order given by `mac_order`.
Bytes aes_answer(const SmSession& s, const Bytes& ssc, const Bytes& do87, const Bytes& do99, bool swap)
{
    // The MAC input keeps do87 before do99 whatever swap says; swap changes just the order in
    // which the objects are sent. An empty do87 adds nothing, which gives the status-only answer.
    Bytes input = cat(ssc, do87, do99);
    const Bytes t = mac(s.suite(), Bytes(key_length(s.suite()), 0x22), pad(input, 16)).value();
    const Bytes objects = swap ? cat(do99, do87) : cat(do87, do99);
    // The outer status word is fixed at 9000, so a warning placed in do99 differs from it and
    // shows which of the two unprotect reports.
    return cat(objects, write_tlv(0x8E, t), hx("9000"));
}

// Adds n to a big-endian counter of any width. A byte that wraps to 0 carries into the one on its
// left: 00FF plus 1 becomes 0100. All ones become all zeros, as the carry out of the first byte is
// dropped.
Bytes counter_plus(Bytes ssc, int n)
{
    while (n-- > 0) {
        for (std::size_t i = ssc.size(); i > 0; --i) {
            if (++ssc[i - 1] != 0) {
                break;
            }
        }
    }
    return ssc;
}

} // namespace

TEST(SecureMessaging, PublishedTripleDesExchanges)
{
    // One session runs through all six calls, so each expected MAC depends on the calls before it.
    SmSession s = example_session();
    EXPECT_EQ(protect(s, 0x00, 0xA4, 0x02, 0x0C, hx("011E"), std::nullopt).value(),
              hx("0CA4020C15 8709016375432908C044F6 8E08BF8B92D635FF24F8 00"));
    EXPECT_EQ(unprotect(s, hx("99029000 8E08FA855A5D4C50A8ED 9000")).value(), Bytes{});
    EXPECT_EQ(protect(s, 0x00, 0xB0, 0x00, 0x00, {}, 0x04).value(), hx("0CB000000D 970104 8E08ED6705417E96BA55 00"));
    EXPECT_EQ(unprotect(s, hx("8709019FF0EC34F9922651 99029000 8E08AD55CC17140B2DED 9000")).value(), hx("60145F01"));
    EXPECT_EQ(protect(s, 0x00, 0xB0, 0x00, 0x04, {}, 0x12).value(), hx("0CB000040D 970112 8E082EA28A70F3C7B535 00"));
    // Length 0x19 is 25: the padding indicator and 24 enciphered bytes, which hold the 18
    // requested bytes padded to a multiple of 8.
    EXPECT_EQ(unprotect(s, hx("871901FB9235F4E4037F2327DCC8964F1F9B8C30F42C8E2FFF224A 99029000 "
                              "8E08C8B2787EAEA07D74 9000"))
                  .value(),
              hx("04303130365F36063034303030305C026175"));
    // Three commands and three answers move the counter by six, from 26 to 2C in its last byte.
    EXPECT_EQ(s.send_sequence_counter(), hx("887022120C06C22C"));
}

TEST(SecureMessaging, SessionCreation)
{
    // Both keys must have the suite's length; here they are too short, and in the next case just
    // the MAC key is wrong.
    EXPECT_EQ(sm_session_new(CipherSuite::Aes256, Bytes(16), Bytes(16), Bytes(16)).error().text(),
              "bad length: session key");
    EXPECT_EQ(sm_session_new(CipherSuite::Aes128, Bytes(16), Bytes(24), Bytes(16)).error().text(),
              "bad length: session key");
    // An AES session needs a 16-byte counter, while Triple-DES uses 8.
    EXPECT_EQ(sm_session_new(CipherSuite::Aes128, Bytes(16), Bytes(16), Bytes(8)).error().text(),
              "bad length: send sequence counter");
    EXPECT_EQ(sm_session_from_keys(CipherSuite::TripleDes, Bytes(16), Bytes(16)).value().send_sequence_counter(),
              Bytes(8, 0));
    // The counter wraps from all ones to all zeros.
    SmSession s = sm_session_new(CipherSuite::Aes128, Bytes(16, 1), Bytes(16, 2), Bytes(16, 0xFF)).value();
    ASSERT_TRUE(protect(s, 0, 0xA4, 0, 0, {}, std::nullopt).ok());
    EXPECT_EQ(s.send_sequence_counter(), Bytes(16, 0));
}

TEST(SecureMessaging, CommandShapes)
{
    SmSession s = aes_session();
    // No data, no Le: masked header and the MAC only.
    const Bytes bare = protect(s, 0x00, 0xA4, 0x00, 0x0C, {}, std::nullopt).value();
    // The length 0A counts the MAC object alone: two header bytes and eight MAC bytes. With the
    // four-byte header, the length byte and the final 00 that makes 16 bytes.
    EXPECT_EQ(Bytes(bare.begin(), bare.begin() + 7), hx("0CA4000C0A8E08"));
    EXPECT_EQ(bare.size(), 16u);
    EXPECT_EQ(bare.back(), 0x00);
    // A chained command keeps its chaining bit.
    EXPECT_EQ(protect(s, 0x10, 0x86, 0, 0, {}, std::nullopt).value()[0], 0x1C);
    // An odd instruction's data go in 0x85, without the padding indicator.
    const Bytes odd = protect(s, 0x00, 0xB1, 0, 0, hx("5403008000"), 0x00).value();
    // Five bytes pad to 16, hence length 0x10. The even instruction below adds the indicator 01,
    // so its length is 0x11.
    EXPECT_EQ(Bytes(odd.begin() + 5, odd.begin() + 7), hx("8510"));
    const Bytes even = protect(s, 0x00, 0xA4, 0x02, 0x0C, hx("0101"), std::nullopt).value();
    EXPECT_EQ(Bytes(even.begin() + 5, even.begin() + 8), hx("871101"));
}

TEST(SecureMessaging, LongestCommands)
{
    // The fits column is the longest data that still goes through with an Le. For AES, 223 bytes
    // pad to 224; the indicator and a three-byte object header make 228, the Le object adds 3 and
    // the MAC object 10, giving 241. One byte more pads to 240 and totals 257. Triple-DES pads to
    // 8, so 231 gives 249.
    const struct {
        CipherSuite suite;
        std::size_t fits;
        std::uint8_t lc;
    } cases[] = {{CipherSuite::Aes128, 223, 241}, {CipherSuite::Aes256, 223, 241}, {CipherSuite::TripleDes, 231, 249}};
    for (const auto& c : cases) {
        SmSession s = aes_session(c.suite);
        const auto ok = protect(s, 0x00, 0xD6, 0, 0, Bytes(c.fits, 0xAB), 0x00);
        ASSERT_TRUE(ok.ok()) << c.fits;
        EXPECT_EQ(ok.value()[4], c.lc);
        const Bytes before = s.send_sequence_counter();
        const auto too_long = protect(s, 0x00, 0xD6, 0, 0, Bytes(c.fits + 1, 0xAB), 0x00);
        ASSERT_FALSE(too_long.ok());
        EXPECT_EQ(too_long.error().text(), "bad length: command data field over 255 bytes");
        // A command refused for its length still uses up one counter step.
        EXPECT_EQ(s.send_sequence_counter(), counter_plus(before, 1));
        EXPECT_EQ(protect(s, 0x00, 0xD6, 0, 0, Bytes(100000, 0xAB), std::nullopt).error().text(),
                  "bad length: command data field over 255 bytes");
    }
}

TEST(SecureMessaging, Answers)
{
    const Bytes do99 = hx("99029000");
    const Bytes warn = hx("99026282");
    // Supplies just the cipher suite to the helper and never advances; each case opens its own
    // session.
    SmSession probe = aes_session();
    const Bytes plain = hx("0102030405");
    // The chip's cryptogram for `plain` at counter 2: enciphered with the
    // enciphered counter as IV.
    const Bytes ssc2 = counter_plus(Bytes(16, 0), 2);
    const Bytes iv = encrypt_zero_iv(CipherSuite::Aes128, Bytes(16, 0x11), ssc2).value();
    const Bytes cryptogram = cbc_encrypt(CipherSuite::Aes128, Bytes(16, 0x11), iv, pad(plain, 16)).value();
    const Bytes do87 = write_tlv(0x87, cat(hx("01"), cryptogram));
    const Bytes do85 = write_tlv(0x85, cryptogram);

    const struct {
        const char* name;
        Bytes answer;
        // An engaged but empty value means success without data, as for a status-only answer;
        // nullopt means the case must fail.
        std::optional<Bytes> data;
        std::string error;
        int counter; // where the counter stands after the answer
    } cases[] = {
        {"data", aes_answer(probe, ssc2, do87, do99, false), plain, "", 2},
        {"objects swapped", aes_answer(probe, ssc2, do87, do99, true), plain, "", 2},
        {"odd-instruction form", aes_answer(probe, ssc2, do85, do99, false), plain, "", 2},
        {"status only", aes_answer(probe, ssc2, {}, do99, false), Bytes{}, "", 2},
        {"bare status word", hx("6988"), std::nullopt, "card returned status 0x6988", 1},
        {"one byte", hx("90"), std::nullopt, "malformed secure-messaging response", 1},
        {"no MAC", cat(do99, hx("9000")), std::nullopt, "malformed secure-messaging response", 1},
        {"broken objects", hx("8705 01 9000"), std::nullopt, "malformed secure-messaging response", 1},
        {"warning after the MAC", aes_answer(probe, ssc2, do87, warn, false), std::nullopt,
         "card returned status 0x6282", 2},
        {"wrong MAC", aes_answer(probe, counter_plus(ssc2, 1), do87, do99, false), std::nullopt,
         "the response MAC did not verify", 2},
        {"short MAC", cat(do99, hx("8E07 01020304050607 9000")), std::nullopt, "the response MAC did not verify",
         2},
        {"indicator 02", aes_answer(probe, ssc2, write_tlv(0x87, cat(hx("02"), cryptogram)), do99, false),
         std::nullopt, "malformed secure-messaging response", 2},
    };
    for (const auto& c : cases) {
        SmSession s = aes_session();
        // The command takes the counter to 1, so a genuine answer is MACed at 2. Answers without a
        // readable MAC object leave it at 1. Once a MAC is checked it stands at 2, even if the
        // MAC, the status or the padding indicator then fails.
        ASSERT_TRUE(protect(s, 0x00, 0xB0, 0, 0, {}, 0x05).ok());
        const auto result = unprotect(s, c.answer);
        if (c.data) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text();
            EXPECT_EQ(result.value(), *c.data) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().text(), c.error) << c.name;
        }
        EXPECT_EQ(s.send_sequence_counter(), counter_plus(Bytes(16, 0), c.counter)) << c.name;
    }
}

} } // namespace
