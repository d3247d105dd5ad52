// The PACE state machine: the published example replayed through a whole
// run, then the ways a chip or a caller can drive it wrong.

#include "mrtd-core/Apdu.h"
#include "mrtd-core/Kdf.h"
#include "mrtd-core/ModpOperations.h"
#include "mrtd-core/PaceRun.h"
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


const PaceProtocol ECDH_GM_AES128{KeyAgreement::Ecdh, Mapping::Generic, CipherSuite::Aes128};
const PacePassword EXAMPLE_PASSWORD = mrz_password(text("T220001293"), text("6408125"), text("1010318"));

// The order is the order of use: the mapping key is drawn first, the ephemeral key second.
const Bytes TERMINAL_KEYS = cat(MAPPING_PRIVATE, EPHEMERAL_PRIVATE);
const Bytes& TERMINAL_MAPPING = MAPPING_PUBLIC;
const Bytes& CHIP_MAPPING = CHIP_MAPPING_PUBLIC;
const Bytes& TERMINAL_EPHEMERAL = EPHEMERAL_PUBLIC;
const Bytes& CHIP_EPHEMERAL = CHIP_EPHEMERAL_PUBLIC;

// Object 0x80 holds the encrypted nonce. The chip's later answers use the even tags 0x82, 0x84 and
// 0x86 for its mapping key, ephemeral key and token.
const Bytes NONCE_ANSWER = hx("7C12 8010 95A3A016522EE98D01E76CB6B98B42C3 9000");
const Bytes MAPPING_ANSWER = cat(hx("7C43 8241"), CHIP_MAPPING, hx("9000"));
const Bytes KEY_ANSWER = cat(hx("7C43 8441"), CHIP_EPHEMERAL, hx("9000"));
const Bytes TOKEN_ANSWER = hx("7C0A 8608 3ABB9674BCE93C08 9000");

// The example's run, started and begun.
struct ExampleRun {
    // Declared before `run`, so it is built first and destroyed last, and the run never outlives
    // the source it was started with.
    ScriptedEntropy entropy{TERMINAL_KEYS};
    // Optional because the run comes from a factory that can fail, so it can only be put in place
    // inside the constructor body.
    std::optional<PaceRun> run;

    ExampleRun()
    {
        run.emplace(PaceRun::start(ECDH_GM_AES128, Curve::BrainpoolP256r1, EXAMPLE_PASSWORD, entropy).value());
        EXPECT_TRUE(run->begin().ok());
    }

    // Feeds the example's answers up to (not including) answer `upto`.
    void feed(std::size_t upto)
    {
        // There are four answers, so `upto` must not exceed 4; a larger count would read past the
        // array. After 4 the run is waiting for the chip's token.
        const Bytes answers[] = {hx("9000"), NONCE_ANSWER, MAPPING_ANSWER, KEY_ANSWER};
        for (std::size_t i = 0; i < upto; ++i) {
            // A fatal assertion leaves only this helper, which has to return void for it to
            // compile; the calling test goes on.
            ASSERT_TRUE(run->advance(answers[i]).ok()) << i;
        }
    }

    std::string fails_with(const Bytes& answer)
    {
        const auto r = run->advance(answer);
        // An unexpected success comes back as "ok", so it shows up as a mismatch against the
        // expected error text.
        return r.ok() ? "ok" : r.error().text();
    }
};

} // namespace

TEST(PaceRun, PublishedExample)
{
    ScriptedEntropy entropy(TERMINAL_KEYS);
    auto run = PaceRun::start(ECDH_GM_AES128, Curve::BrainpoolP256r1, EXAMPLE_PASSWORD, entropy).value();
    // begin produces the first command, and from then on each chip answer given to advance yields
    // the next.
    EXPECT_EQ(run.begin().value(), hx("0022C1A40F 800A04007F00070202040202 830101"));

    const struct {
        Bytes answer;
        Bytes command;
    } steps[] = {
        {hx("9000"), hx("10860000027C0000")},
        {NONCE_ANSWER, cat(hx("1086000045 7C43 8141"), TERMINAL_MAPPING, hx("00"))},
        {MAPPING_ANSWER, cat(hx("1086000045 7C43 8341"), TERMINAL_EPHEMERAL, hx("00"))},
        {KEY_ANSWER, hx("008600000C 7C0A 8508 C2B0BD78D94BA866 00")},
    };
    // The four answers lead in turn to the request for the nonce, the mapping key, the ephemeral
    // key and the terminal's token.
    for (const auto& s : steps) {
        auto next = run.advance(s.answer);
        ASSERT_TRUE(next.ok()) << next.error().text();
        // advance returns either another command to send or the final outcome, and before the
        // chip's token has been checked it must be a command.
        ASSERT_TRUE(std::holds_alternative<Bytes>(next.value()));
        EXPECT_EQ(std::get<Bytes>(next.value()), s.command);
    }
    auto last = run.advance(TOKEN_ANSWER);
    ASSERT_TRUE(last.ok()) << last.error().text();
    // The outcome appears only after the chip's token verified, so a caller holding these keys
    // knows both sides derived the same ones.
    const auto& outcome = std::get<PaceOutcome>(last.value());
    EXPECT_EQ(outcome.k_enc, hx("F5F0E35C0D7161EE6724EE513A0D9A7F"));
    EXPECT_EQ(outcome.k_mac, hx("FE251C7858B356B24514B3BD5F4297D1"));
    EXPECT_EQ(outcome.suite, CipherSuite::Aes128);
    EXPECT_EQ(outcome.chip_public_key, CHIP_EPHEMERAL);
    EXPECT_FALSE(outcome.chip_authentication_data.has_value());
    EXPECT_EQ(entropy.remaining(), 0u);
    EXPECT_TRUE(run.finished());
    // A finished run refuses further answers with a message of its own, distinct from that of a
    // failed run.
    EXPECT_EQ(run.advance(hx("9000")).error().text(), "protocol driven out of order: the protocol already finished");
}

TEST(PaceRun, ChipAuthenticationDataIsPassedOn)
{
    ExampleRun r;
    r.feed(4);
    // The wrapper length grows to 14: ten bytes for the token object and four for object 0x8A,
    // whose content is handed over as it came.
    auto last = r.run->advance(hx("7C0E 8608 3ABB9674BCE93C08 8A02ABCD 9000"));
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(std::get<PaceOutcome>(last.value()).chip_authentication_data, hx("ABCD"));
}

TEST(PaceRun, DrivenOutOfOrder)
{
    ScriptedEntropy entropy(TERMINAL_KEYS);
    auto run = PaceRun::start(ECDH_GM_AES128, Curve::BrainpoolP256r1, EXAMPLE_PASSWORD, entropy).value();
    EXPECT_EQ(run.advance(hx("9000")).error().text(), "protocol driven out of order: advance called before begin");
    // The first misuse has already ended the run, so the second call reports the earlier failure
    // and not the missing begin.
    EXPECT_EQ(run.advance(hx("9000")).error().text(), "protocol driven out of order: a previous step failed");

    ExampleRun twice;
    // Calling begin again is refused but, unlike an early advance, does not end the run.
    EXPECT_EQ(twice.run->begin().error().text(), "protocol driven out of order: begin called twice");
    // The first MSE:Set AT is still answered.
    EXPECT_TRUE(twice.run->advance(hx("9000")).ok());
}

TEST(PaceRun, RefusedAtStart)
{
    ScriptedEntropy entropy(TERMINAL_KEYS);
    const struct {
        PaceProtocol protocol;
        DomainGroup group;
        std::string error;
    } cases[] = {
        {ECDH_GM_AES128, modp_1024_160(), "unrecognised PACE protocol OID"},
        {{KeyAgreement::Dh, Mapping::Generic, CipherSuite::Aes128}, Curve::NistP256, "unrecognised PACE protocol OID"},
        {{KeyAgreement::Ecdh, Mapping::Integrated, CipherSuite::Aes128}, Curve::NistP256,
         "integrated mapping is not implemented"},
    };
    // The agreement and the group have to be of the same kind, ECDH with a curve and DH with a
    // modular group. A mismatch is refused at the start, before a command exists.
    for (const auto& c : cases) {
        const auto run = PaceRun::start(c.protocol, c.group, EXAMPLE_PASSWORD, entropy);
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error().text(), c.error);
    }
}

TEST(PaceRun, ChipAnswersThatEndTheRun)
{
    // The right token with its last bit changed, 08 to 09.
    const Bytes wrong_token = hx("7C0A 8608 3ABB9674BCE93C09 9000");
    const struct {
        std::size_t step; // how many good answers come first
        Bytes answer;
        std::string error;
        // Stays 0 where the error is the engine's own finding and not a status word sent by the
        // card.
        std::uint16_t status;
    } cases[] = {
        {0, hx("90"), "malformed secure-messaging response", 0},
        {0, hx("6A80"), "card returned status 0x6A80", 0x6A80},
        {0, hx("63C2"), "card returned status 0x63C2", 0x63C2},
        {1, hx("7C0E 800C 95A3A016522EE98D01E76CB6 9000"),
         "bad length: encrypted nonce is not a whole number of cipher blocks", 0},
        {1, hx("7C02 8000 9000"), "bad length: encrypted nonce is not a whole number of cipher blocks", 0},
        {1, hx("7C00 9000"), "response is missing data object 0x80", 0},
        {1, hx("6300"), "card returned status 0x6300", 0x6300},
        {2, hx("7C05 8203 040102 9000"), "bad public key: only uncompressed points are permitted here", 0},
        {3, cat(hx("7C43 8441"), TERMINAL_EPHEMERAL, hx("9000")), "the chip returned our own ephemeral public key",
         0},
        {4, wrong_token, "the chip's authentication token did not verify: the password is probably wrong", 0},
        {4, hx("7C09 8607 3ABB9674BCE93C 9000"),
         "the chip's authentication token did not verify: the password is probably wrong", 0},
        {4, hx("7C00 9000"), "response is missing data object 0x86", 0},
        {4, hx("9000"), "malformed TLV: empty", 0},
        {4, hx("6300"), "card returned status 0x6300", 0x6300},
    };
    // A failed run cannot be used again, so each case starts a new one and feeds it good answers
    // up to the step being tested.
    for (const auto& c : cases) {
        ExampleRun r;
        r.feed(c.step);
        // A few cases need care. A 12-byte nonce is no whole block, and an empty one is refused as
        // well although 0 is a multiple of 16. A 7-byte token counts as a mismatch, not as a
        // length error. Status 0x6300 in place of the token is passed on as the card's status.
        const auto result = r.run->advance(c.answer);
        ASSERT_FALSE(result.ok()) << c.error;
        EXPECT_EQ(result.error().text(), c.error);
        EXPECT_EQ(result.error().status_word(), c.status);
        // Even the correct token answer is now refused, so a failure cannot be followed by a
        // success in the same run.
        EXPECT_EQ(r.fails_with(TOKEN_ANSWER), "protocol driven out of order: a previous step failed");
    }
}

TEST(PaceRun, NamesTheParameterSetWhenAsked)
{
    ScriptedEntropy entropy(TERMINAL_KEYS);
    auto run = PaceRun::start(ECDH_GM_AES128, Curve::BrainpoolP256r1, EXAMPLE_PASSWORD, entropy, 13).value();
    // The id given at the start adds the object 84 01 0D, where 0D is 13. These three bytes raise
    // the data length from 15 to 18, hence 12 in place of 0F.
    EXPECT_EQ(run.begin().value(), hx("0022C1A412 800A04007F00070202040202 830101 84010D"));
}

// A Diffie-Hellman key travels without its leading zero bytes. A chip that
// echoes a terminal key whose first byte is zero must still be caught.
TEST(PaceRun, DiffieHellmanEchoIsFoundByValue)
{
    const Modp group = modp_1024_160();
    const PaceProtocol protocol{KeyAgreement::Dh, Mapping::Generic, CipherSuite::Aes128};
    // Any 16 bytes will do as the encrypted nonce, since a block decrypts to something under any
    // key.
    const Bytes z = hx("00112233445566778899AABBCCDDEEFF");
    const Bytes k_pi = password_key(EXAMPLE_PASSWORD, CipherSuite::Aes128).value();
    // The test decrypts the nonce itself so that it can work out the mapped generator ahead of the
    // run.
    const Bytes s = cbc_decrypt(CipherSuite::Aes128, k_pi, Bytes(16, 0), z).value();

    // The chip's mapping key is g itself; the terminal's mapping key is 2.
    Bytes x_map(20, 0);
    x_map.back() = 2;
    // With g as the chip's key and 2 as the terminal's exponent, the shared secret is g squared.
    const Bytes h = dh_shared_secret(group, x_map, group.g).value();
    const Bytes mapped = dh_map_generator(group, s, h).value();
    // An ephemeral key whose public value starts with a zero byte.
    Bytes x_eph(20, 0);
    Bytes public_value;
    // Counts up through the last two bytes of the exponent; i = 300 gives 01 2C. The prime starts
    // with the byte B1, which is 177, so about one value in 177 has a zero first byte and a match
    // is expected soon.
    for (int i = 1;; ++i) {
        x_eph[18] = static_cast<std::uint8_t>(i >> 8);
        x_eph[19] = static_cast<std::uint8_t>(i);
        public_value = dh_power(group.p, mapped, x_eph).value();
        if (public_value[0] == 0) {
            break;
        }
    }

    // The run must draw the same two exponents in this order for the prediction to hold.
    ScriptedEntropy entropy(cat(x_map, x_eph));
    auto run = PaceRun::start(protocol, group, EXAMPLE_PASSWORD, entropy).value();
    ASSERT_TRUE(run.begin().ok());
    ASSERT_TRUE(run.advance(hx("9000")).ok());
    ASSERT_TRUE(run.advance(cat(hx("7C12 8010"), z, hx("9000"))).ok());
    // Lengths of 128 and more need the long form. The 128-byte value is headed by 81 80, and the
    // object around it holds 3 + 128 = 131 bytes, written 81 83.
    auto key_command = run.advance(cat(hx("7C8183 828180"), group.g, hx("9000")));
    ASSERT_TRUE(key_command.ok()) << key_command.error().text();
    Bytes stripped(public_value.begin() + 1, public_value.end());
    // The search only ensures one leading zero byte, and there may be more. The loop ends because
    // a public value is never zero.
    while (stripped.front() == 0) {
        stripped.erase(stripped.begin());
    }
    // The command carried the key without its leading zero.
    const Bytes& sent = std::get<Bytes>(key_command.value());
    // The last byte of the command is the expected length, so the key is the stretch that ends
    // just before it.
    EXPECT_EQ(Bytes(sent.end() - 1 - static_cast<std::ptrdiff_t>(stripped.size()), sent.end() - 1), stripped);
    // The echo is the shortened form. Comparing it with the padded 128-byte key byte by byte would
    // find a difference, so the check has to compare the numbers.
    Bytes echo = cat(write_tlv(0x7C, write_tlv(0x84, stripped)), hx("9000"));
    EXPECT_EQ(run.advance(echo).error().text(), "the chip returned our own ephemeral public key");
}

} } // namespace
