/*
 * Feeds seeded random or damaged input to the strict text readers, the DER reader, the canonical
 * JSON writer and the record readers, and checks the form of the answers rather than particular
 * values. Two generators supply the text and the bytes, and a wrapper accepts StrictError as a
 * proper refusal while another exception type escapes and fails the test. Each test seeds its own
 * generator, so adding a draw changes the input of later rounds in that test alone.
 */
#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <random>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace C = velmora::Canonical;
using nlohmann::json;

namespace {

// Texts drawn mostly from the characters the strict readers look at, with
// control bytes, non-ASCII and ill-formed UTF-8 mixed in.
std::string randomText(std::mt19937& rng)
{
    // Picks are made byte by byte, so the multi-byte sequences here are mostly torn apart; a whole
    // one appears only when its bytes happen to be drawn in order.
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+/= \n\t:.TZ\"\\\x01\x7f\xC3\xA9\xE2\x80\xA8"
        "\xF0\x9F\x98\x80\xFF\xC0\xED\xA0\x80";
    // Both ends are inclusive, so the empty text is among the inputs.
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 130)(rng);
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    return text;
}

Bytes randomBytes(std::mt19937& rng)
{
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 100)(rng);
    Bytes bytes;
    // Bias toward DER-looking bytes so nested reads get exercised.
    static const std::uint8_t common[] = {0x30, 0x03, 0x81, 0x82, 0x00, 0x04, 0x2A, 0x80};
    for (std::size_t i = 0; i < length; ++i) {
        const auto pick = std::uniform_int_distribution<int>(0, 15)(rng);
        // Picks 0 to 7 index the eight common bytes and 8 to 15 take the low byte of a fresh draw,
        // so about half the bytes look like DER tags and lengths.
        bytes.push_back(pick < 8 ? common[pick] : static_cast<std::uint8_t>(rng()));
    }
    return bytes;
}

template <typename F>
void expectValueOrStrictError(F&& call)
{
    try {
        call();
    } catch (const C::StrictError&) {
    }
}

} // namespace

TEST(MalformedInputTest, StrictReadersAnswerWithTheirFailureValue)
{
    std::mt19937 rng(20240229);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(rng);
        SCOPED_TRACE(text);
        expectValueOrStrictError([&] { C::base64URLDecode(text); });
        expectValueOrStrictError([&] { C::decodeP256Key(text); });
        expectValueOrStrictError([&] { C::parseTime(text); });
        expectValueOrStrictError([&] { C::parseDate(text); });
        expectValueOrStrictError([&] { C::parseSeconds(text); });
        // Called outside the wrapper, so keyClass must answer with one of its three words and a
        // StrictError here would fail the test. The explicit string_view selects the text
        // overload; the DER test below passes Bytes.
        const std::string cls = C::keyClass(std::string_view(text));
        EXPECT_TRUE(cls == "p256" || cls == "foreign" || cls == "bad");
        const std::string hex = C::hexFromBase64(text);
        // Three answers are allowed: empty, a text marked by a leading question mark, or pure
        // lower-case hex. The emptiness check comes first.
        EXPECT_TRUE(hex.empty() || hex[0] == '?' || hex.find_first_not_of("0123456789abcdef") == std::string::npos);
    }
}

TEST(MalformedInputTest, DerReadsStayInsideTheBuffer)
{
    std::mt19937 rng(91);
    for (int round = 0; round < 3000; ++round) {
        const Bytes bytes = randomBytes(rng);
        const std::string cls = C::keyClass(bytes);
        EXPECT_TRUE(cls == "p256" || cls == "foreign" || cls == "bad");
        // Runs two offsets beyond the last byte, size() and size() + 1, because a read that starts
        // there must also be refused or stay in range.
        for (std::size_t p = 0; p <= bytes.size() + 1; ++p) {
            const auto tlv = C::readTLV(bytes, p);
            if (!tlv) continue;
            EXPECT_EQ(tlv->start, p);
            EXPECT_LE(tlv->contentStart, tlv->contentEnd);
            EXPECT_LE(tlv->contentEnd, bytes.size());
        }
    }
}

TEST(MalformedInputTest, AnyTextQuotesToJSONThatReadsBack)
{
    // Whatever reaches the writer, its bytes are valid JSON holding the text
    // (ill-formed bytes as U+FFFD), so no input can break a statement's shape.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(rng);
        SCOPED_TRACE(text);
        // The text goes in twice, at the top level and inside a nested list, so both ways of
        // writing a string are covered. With exceptions off, bad JSON comes back as a discarded
        // value, which the next line catches before it is indexed.
        const json back = json::parse(textOf(C::bytes({text, C::Node::list({text})})), nullptr, false);
        ASSERT_FALSE(back.is_discarded());
        EXPECT_EQ(back[0], wellFormedUTF8(text));
        EXPECT_EQ(back[1][0], wellFormedUTF8(text));
    }
}

TEST(MalformedInputTest, RecordsRefuseDamagedJSONWithoutThrowing)
{
    // One object holds the fields of several record types. The assertions below prove that the
    // undamaged text is accepted, so later refusals come from the damage and not from a missing
    // field.
    const std::string valid =
        R"({"audience":"a","offer_id":"o","pairing_locator":"p","entry_id":"e","signing_key":"s","label":"l",)"
        R"("platform":"mac","presence":"none","nonce_commit":"n","status_secret_hash":"h","accept_key":"k",)"
        R"("created_at":"t","locator":"l","version":1,"entry_public_key":"k","kind":"device","path":"typed",)"
        R"("signed_at":"t","field":"f","verdict":"contradicted","checked_via":"manual","checked_at":"t"})";
    ASSERT_TRUE(JoinOfferFields::fromJSON(json::parse(valid)));
    ASSERT_TRUE(AdmissionFields::fromJSON(json::parse(valid)));
    ASSERT_TRUE(C::Finding::fromJSON(json::parse(valid)));

    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = valid;
        const int edits = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(rng);
            // The literal has 14 characters, and index 14 is its terminating NUL, so a zero byte
            // is one of the 15 replacements. Edits overwrite in place, keep the length, and may
            // hit the same position twice.
            damaged[at] = "{}[]\":,0n-tf\\x"[std::uniform_int_distribution<int>(0, 14)(rng)];
        }
        SCOPED_TRACE(damaged);
        // Text that no longer parses becomes a discarded value and is still handed to the readers,
        // which must cope with it as well as with wrong types and missing keys.
        const json j = json::parse(damaged, nullptr, false);
        EXPECT_NO_THROW({
            JoinOfferFields::fromJSON(j);
            JoinClaimFields::fromJSON(j);
            JoinAcceptFields::fromJSON(j);
            AdmissionFields::fromJSON(j);
            DeviceStatementFields::fromJSON(j);
            AskNoticeFields::fromJSON(j);
            PushDeviceFields::fromJSON(j);
            NoticeKeyActFields::fromJSON(j);
            C::Finding::fromJSON(j);
        });
    }
}

} } // namespace
