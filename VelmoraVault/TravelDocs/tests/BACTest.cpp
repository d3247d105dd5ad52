/*
 * Checks the BAC key agreement at two levels: BAC::perform runs the whole exchange over a
 * transport, while BAC::challenge and BAC::complete are called directly with fixed inputs. The
 * transports are a script of command and answer pairs, a simulated passport, and one that throws.
 * The constants below form a single worked example, so the nonces, the command, the answer and the
 * session keys must change together. Two helpers turn a thrown BAC::Failure into its case, which
 * lets tables of bad answers be compared row by row.
 */
#include "VelmoraVault/TravelDocs/BAC.h"

#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/SecureMessagingSession.h"
#include "tests/support/chip/SimulatedPassport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using chip::hex;
using chip::ReplayTransport;
using chip::SimulatedPassport;

const MRZ kExample = MRZ::fromFields("L898902C", "690806", "940623");
const char* kSelectApplication = "00A4040C07A0000002471001";
const char* kGetChallenge = "0084000008";
// Five header bytes, the last being the data length 0x28 = 40, then a 32-byte cryptogram, an
// 8-byte MAC and one byte for the expected answer length: 46 bytes.
const char* kExternalAuthenticate = "0082000028"
                                    "72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2"
                                    "5F1448EEA8AD90A728";
// A 32-byte cryptogram at 0 to 31, its MAC at 32 to 39 and the status word 90 00 at 40 and 41; the
// tests below edit the answer by these offsets.
const char* kChipAnswer = "46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F2F2D235D074D74499000";

// Hands out the example's RND.IFD, then its K.IFD, and counts the calls.
struct ExampleRandom {
    int calls = 0;
    BAC::Random source()
    {
        // The value is chosen by the requested length, not by the order of calls: 8 bytes give the
        // nonce, any other length the 16-byte key. The lambda keeps a pointer to this object,
        // which must outlive it.
        return [this](std::size_t n) {
            ++calls;
            return n == 8 ? hex("781723860C06C226") : hex("0B795240CB7049B01C19B33E32804F0B");
        };
    }
};

std::string upperHex(const Bytes& b)
{
    std::string s = hexString(b);
    // Folding to upper case lets the tests compare with literals whatever case hexString writes.
    // The cast to unsigned char matters because toupper is undefined for negative values.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(BACTest, WorkedExampleByteForByte)
{
    ReplayTransport chip({{hex(kSelectApplication), hex("9000")},
                          {hex(kGetChallenge), hex("4608F919887022129000")},
                          {hex(kExternalAuthenticate), hex(kChipAnswer)}});
    ExampleRandom random;
    auto session = BAC::perform(chip, kExample, random.source());
    EXPECT_EQ(chip.sent(), 3u);
    // One call for the 8-byte nonce and one for the 16-byte key.
    EXPECT_EQ(random.calls, 2);
    EXPECT_EQ(upperHex(session->encryptionKey()), "979EC13B1CBFE9DCD01AB0FED307EAE5");
    EXPECT_EQ(upperHex(session->macKey()), "F1CB1F1FB5ADF208806B89DC579DC1F8");
    // The counter joins the last four bytes of each nonce: 88702212 from the chip's
    // 4608F91988702212, then 0C06C226 from 781723860C06C226.
    EXPECT_EQ(upperHex(session->sendSequenceCounter()), "887022120C06C226");
}

TEST(BACTest, ChallengeCommandIsFixedByItsInputs)
{
    BAC::Challenge c = BAC::challenge(kExample.keySeed(), hex("4608F91988702212"), hex("781723860C06C226"),
                                      hex("0B795240CB7049B01C19B33E32804F0B"));
    EXPECT_EQ(c.command, hex(kExternalAuthenticate));
    EXPECT_EQ(c.command.size(), 46u);
    // complete takes no nonce argument, so the chip's nonce has to travel inside the Challenge.
    EXPECT_EQ(c.rndIC, hex("4608F91988702212"));
}

TEST(BACTest, AnswerBytesBetweenCryptogramAndMacTakeNoPart)
{
    BAC::Challenge c = BAC::challenge(kExample.keySeed(), hex("4608F91988702212"), hex("781723860C06C226"),
                                      hex("0B795240CB7049B01C19B33E32804F0B"));
    Bytes answer = hex(kChipAnswer);
    // The layout becomes 32 + 8 + 8 + 2 bytes. Completing with the usual key shows that the
    // cryptogram is taken from the front and the MAC from just before the status word.
    answer.insert(answer.begin() + 32, 8, 0xEE); // 50 bytes in all
    auto session = BAC::complete(kExample.keySeed(), c, answer);
    EXPECT_EQ(upperHex(session->encryptionKey()), "979EC13B1CBFE9DCD01AB0FED307EAE5");
}

BAC::Failure::Case completeFailure(const Bytes& answer)
{
    BAC::Challenge c = BAC::challenge(kExample.keySeed(), hex("4608F91988702212"), hex("781723860C06C226"),
                                      hex("0B795240CB7049B01C19B33E32804F0B"));
    try {
        BAC::complete(kExample.keySeed(), c, answer);
    } catch (const BAC::Failure& f) {
        return f.kind();
    }
    ADD_FAILURE() << "completed";
    // Reached when nothing was thrown. No row expects this case, so the caller's comparison fails
    // as well.
    return BAC::Failure::Case::bacNotSupported;
}

TEST(BACTest, AnswersToExternalAuthenticate)
{
    using C = BAC::Failure::Case;
    Bytes wrongStatus = hex(kChipAnswer);
    wrongStatus[40] = 0x63, wrongStatus[41] = 0x00;
    Bytes wrongMac = hex(kChipAnswer);
    // Flipping one bit in the last MAC byte keeps the length and the status word right, which
    // leaves the MAC check as the reason for refusal.
    wrongMac[39] ^= 0x01;
    Bytes shortAnswer = hex(kChipAnswer);
    shortAnswer.erase(shortAnswer.begin());
    struct Case {
        const char* why;
        Bytes answer;
        C expected;
    } cases[] = {
        // A chip that refuses the key says so with a bare status word; that is
        // a refused key, not a malformed answer.
        {"63 00 alone", hex("6300"), C::mutualAuthenticationFailed},
        {"full length, other status", wrongStatus, C::mutualAuthenticationFailed},
        {"MAC does not verify", wrongMac, C::mutualAuthenticationFailed},
        {"41 bytes ending in 90 00", shortAnswer, C::badResponse},
        {"90 00 alone", hex("9000"), C::badResponse},
        {"one byte", hex("63"), C::badResponse},
        {"nothing", Bytes{}, C::badResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(completeFailure(c.answer), c.expected);
    }
}

BAC::Failure::Case performFailure(PassportTransport& chip, int& randomCalls)
{
    try {
        BAC::perform(chip, kExample, [&randomCalls](std::size_t n) {
            ++randomCalls;
            return Bytes(n, 0x42);
        });
    } catch (const BAC::Failure& f) {
        return f.kind();
    }
    ADD_FAILURE() << "performed";
    // No caller expects badResponse, so a run that succeeds by mistake also fails the caller's
    // comparison.
    return BAC::Failure::Case::badResponse;
}

TEST(BACTest, EarlyRefusalsEndTheRunBeforeAnyRandomNumber)
{
    using C = BAC::Failure::Case;
    struct Case {
        const char* why;
        std::vector<ReplayTransport::Exchange> script;
        C expected;
    } cases[] = {
        {"application refused", {{hex(kSelectApplication), hex("6A82")}}, C::bacNotSupported},
        {"answer of 9 bytes",
         {{hex(kSelectApplication), hex("9000")}, {hex(kGetChallenge), hex("4608F9198870229000")}},
         C::challengeRefused},
        {"answer of 11 bytes",
         {{hex(kSelectApplication), hex("9000")}, {hex(kGetChallenge), hex("4608F91988702212009000")}},
         C::challengeRefused},
        {"8 bytes then 6D 00",
         {{hex(kSelectApplication), hex("9000")}, {hex(kGetChallenge), hex("4608F919887022126D00")}},
         C::challengeRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ReplayTransport chip(c.script);
        int calls = 0;
        EXPECT_EQ(performFailure(chip, calls), c.expected);
        // Each script ends with the refusing answer. Equal counts mean the run reached that answer
        // and sent nothing after it.
        EXPECT_EQ(chip.sent(), c.script.size());
        EXPECT_EQ(calls, 0);
    }
}

TEST(BACTest, WithTheSimulatedChip)
{
    SimulatedPassport chip(kExample.mrzInformation());
    chip.setChallenge(hex("0102030405060708"));
    int calls = 0;
    auto session = BAC::perform(chip, kExample, [&calls](std::size_t n) {
        ++calls;
        return n == 8 ? hex("1112131415161718") : Bytes(16, 0x5A);
    });
    EXPECT_EQ(calls, 2);
    // Again the last four bytes of each nonce: 05060708 from the chip, 15161718 from the reader.
    EXPECT_EQ(session->sendSequenceCounter(), hex("0506070815161718"));
    EXPECT_TRUE(chip.sessionOpen());

    // Default random source: each run gives other keys.
    auto a = BAC::perform(chip, kExample);
    auto b = BAC::perform(chip, kExample);
    EXPECT_NE(a->encryptionKey(), b->encryptionKey());
}

TEST(BACTest, TheSimulatedChipRefusing)
{
    using C = BAC::Failure::Case;
    int calls = 0;
    {
        SimulatedPassport chip(kExample.mrzInformation());
        chip.refuseKey = true;
        EXPECT_EQ(performFailure(chip, calls), C::mutualAuthenticationFailed);
    }
    {
        // Another document's zone: the chip cannot verify our MAC.
        SimulatedPassport chip(MRZ::fromFields("X12345678", "850214", "310921").mrzInformation());
        EXPECT_EQ(performFailure(chip, calls), C::mutualAuthenticationFailed);
    }
    {
        SimulatedPassport chip(kExample.mrzInformation());
        chip.returnWrongNonce = true;
        // A wrong nonce is reported as replay, apart from the mutualAuthenticationFailed that a
        // refused key or an unverifiable MAC gives.
        EXPECT_EQ(performFailure(chip, calls), C::replay);
    }
    {
        SimulatedPassport chip(kExample.mrzInformation());
        chip.refuseApplication = true;
        EXPECT_EQ(performFailure(chip, calls), C::bacNotSupported);
    }
}

TEST(BACTest, TransportFailuresPassUnchanged)
{
    struct Broken : PassportTransport {
        Bytes send(const Bytes&) override { throw std::runtime_error("link lost"); }
    } broken;
    try {
        BAC::perform(broken, kExample);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // Comparing the text as well as the type catches an exception that was replaced on its way
        // through perform.
        EXPECT_STREQ(e.what(), "link lost");
    }
}

TEST(BACTest, FailureTextIsTheCaseName)
{
    EXPECT_STREQ(BAC::Failure(BAC::Failure::Case::challengeRefused).what(), "challengeRefused");
}

} } // namespace
} // namespace velmora
