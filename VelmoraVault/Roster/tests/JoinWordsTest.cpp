/*
 * Tests the path from a join's fields to the words that two people compare: a table of 256 words,
 * the digest bytes that pick from it, and the three rows among which the true one is hidden. Tests
 * that need exact draws feed scripted 64-bit values through a generator, while the repeated trials
 * use an engine with a fixed seed, so a failure can be reproduced. The constants for locator,
 * offer id, keys and nonce are the common input wherever a six-word row is derived.
 */
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/JoinWords.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <set>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using JoinWords::Row;

std::string tableText(bool finalLineFeed)
{
    // The last word gets a line feed too, so dropping one character gives the same list without
    // its ending.
    std::string text;
    for (const auto word : JoinWords::list) text += std::string(word) + "\n";
    if (!finalLineFeed) text.pop_back();
    return text;
}

TEST(JoinWordsTable, FingerprintCoversEveryWordAndTheFinalLineFeed)
{
    EXPECT_EQ(hexString(sha256(tableText(true))), JoinWords::sha256);
    EXPECT_NE(hexString(sha256(tableText(false))), JoinWords::sha256);
}

TEST(JoinWordsTable, WordsAreDistinctSortedLowerCaseAndShort)
{
    EXPECT_TRUE(std::is_sorted(JoinWords::list.begin(), JoinWords::list.end()));
    // is_sorted accepts equal neighbours, so this count is what rules out duplicates. The set
    // compares text, and 256 distinct words give each byte value a word of its own.
    EXPECT_EQ(std::set<std::string_view>(JoinWords::list.begin(), JoinWords::list.end()).size(), 256u);
    for (const auto word : JoinWords::list) {
        SCOPED_TRACE(word);
        EXPECT_GE(word.size(), 3u);
        EXPECT_LE(word.size(), 10u);
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    }
}

TEST(JoinWordsFromBytes, MapsEachByteToItsWordInOrder)
{
    EXPECT_EQ(JoinWords::wordsFromBytes(Bytes{0x00, 0x01, 0xFF}), (Row{"aardvark", "abiding", "yard"}));
    EXPECT_TRUE(JoinWords::wordsFromBytes(Bytes{}).empty());
}

const std::string locator = "0123456789abcdef";
const std::string offerID = "8f14e45f-ceea-467f-a0e6-3b2a1c9d7e55";
const std::string signingKey = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaaaa";
const std::string claimerKey = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEbbbb";
const std::string nonce = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

TEST(JoinWordsSix, AreTheFirstSixDigestBytesOfTheTaggedList)
{
    JoinOfferFields offer;
    offer.offerID = offerID;
    offer.signingKey = signingKey;
    JoinClaimFields claim;
    claim.locator = locator;
    claim.claimerKey = claimerKey;
    // joinWordsDigest takes the nonce as raw bytes where words takes text, so bytes 0 to 31 must
    // be the same nonce in its other form for the rows to match.
    Bytes nonceBytes;
    for (int i = 0; i < 32; ++i) nonceBytes.push_back(static_cast<std::uint8_t>(i));
    const Bytes digest = Canonical::joinWordsDigest(claim, offer, nonceBytes);

    const Row six = JoinWords::words(locator, offerID, signingKey, claimerKey, nonce);
    EXPECT_EQ(six.size(), 6u);
    EXPECT_EQ(six, JoinWords::wordsFromBytes(Bytes(digest.begin(), digest.begin() + 6)));
}

TEST(JoinWordsSix, OnlyTheOfferIdIsCaseInsensitive)
{
    auto upper = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
        return s;
    };
    // Each of the five inputs contains lower-case letters, so upper really changes it, and an
    // equal row means that the case was ignored.
    const Row base = JoinWords::words(locator, offerID, signingKey, claimerKey, nonce);
    EXPECT_EQ(JoinWords::words(locator, upper(offerID), signingKey, claimerKey, nonce), base);

    struct Case {
        const char* name;
        Row words;
    };
    const Case cases[] = {
        {"locator", JoinWords::words(upper(locator), offerID, signingKey, claimerKey, nonce)},
        {"signing key", JoinWords::words(locator, offerID, upper(signingKey), claimerKey, nonce)},
        {"claimer key", JoinWords::words(locator, offerID, signingKey, upper(claimerKey), nonce)},
        {"nonce", JoinWords::words(locator, offerID, signingKey, claimerKey, upper(nonce))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.words, base);
    }
}

// Hands out scripted values, then fails the test if asked for more.
JoinWords::Generator scripted(std::deque<std::uint64_t>& values)
{
    // The deque is captured by reference so that the caller can check it was emptied; it must
    // outlive the generator. ADD_FAILURE records the failure without leaving the function, so a
    // value is still returned.
    return [&values]() -> std::uint64_t {
        if (values.empty()) {
            ADD_FAILURE() << "generator asked for more values than scripted";
            return 0;
        }
        const auto v = values.front();
        values.pop_front();
        return v;
    };
}

// Puts i in the top eight bits, so a draw from 256 words gives i itself: index(2) picks the third
// word.
constexpr std::uint64_t index(std::uint64_t i) { return i << 56; }

TEST(JoinWordsUniform, RejectsTheBiasedRemainder)
{
    // For a bound of 3 the value 0 falls in the biased remainder and is drawn
    // again; the top of the range maps to the last value.
    std::deque<std::uint64_t> values{0, ~std::uint64_t{0}};
    EXPECT_EQ(randomIndex(3, scripted(values)), 2u);
    EXPECT_TRUE(values.empty());

    // A power of two never rejects: the top bits are the draw.
    std::deque<std::uint64_t> byte{index(0xAB)};
    EXPECT_EQ(randomIndex(256, scripted(byte)), 0xABu);
}

TEST(JoinWordsRows, DecoysRedrawOnTheTrueWordAndOnEachOther)
{
    // First decoy: aardvark (the true word, drawn again), then abiding.
    // Second decoy: aardvark and abiding are both refused, then abyss.
    // Shuffle: j = 0 swaps rows 0 and 1, j = 1 keeps its place.
    std::deque<std::uint64_t> values{index(0), index(1), index(0), index(1), index(2), 1ull << 63, 0};
    // 1ull << 63 lies halfway up the range and picks place 1 of three. The closing 0 picks the
    // first of the two places left, which a bound of two accepts without a redraw.
    const auto three = JoinWords::rows(Row{"aardvark"}, scripted(values));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(three, (std::vector<Row>{{"abiding"}, {"aardvark"}, {"abyss"}}));
}

TEST(JoinWordsRows, DecoysDifferFromTheTrueRowAndEachOtherAtEveryPosition)
{
    std::mt19937_64 engine(20261212);
    // The generator refers to the engine, so the draws run on from trial to trial instead of
    // repeating.
    const JoinWords::Generator generator = [&] { return engine(); };
    // A row that repeats one word, so position-wise rules are tested apart
    // from row-wise ones.
    const Row row{"yard", "aardvark", "yard", "abiding", "thaw", "yard"};
    for (int trial = 0; trial < 2000; ++trial) {
        const auto three = JoinWords::rows(row, generator);
        ASSERT_EQ(three.size(), 3u);
        ASSERT_EQ(std::count(three.begin(), three.end(), row), 1);
        std::vector<Row> decoys;
        for (const auto& r : three)
            if (r != row) decoys.push_back(r);
        // This has to stop the test on a wrong count, because the loop below indexes both decoys.
        ASSERT_EQ(decoys.size(), 2u);
        for (std::size_t i = 0; i < row.size(); ++i) {
            ASSERT_NE(decoys[0][i], row[i]);
            ASSERT_NE(decoys[1][i], row[i]);
            ASSERT_NE(decoys[0][i], decoys[1][i]);
        }
    }
}

TEST(JoinWordsRows, EmptyRowGivesThreeEmptyRows)
{
    // With no positions there is nothing for decoys to differ in, so the redraw rule must not keep
    // this from ending.
    const auto three = JoinWords::choices(Row{});
    EXPECT_EQ(three, (std::vector<Row>{{}, {}, {}}));
}

TEST(JoinWordsRows, TrueRowLandsInEachPlaceEquallyOften)
{
    std::mt19937_64 engine(7);
    const JoinWords::Generator generator = [&] { return engine(); };
    const Row row = JoinWords::words(locator, offerID, signingKey, claimerKey, nonce);
    std::array<int, 3> places{};
    const int trials = 30000;
    for (int trial = 0; trial < trials; ++trial) {
        const auto three = JoinWords::rows(row, generator);
        // The distance from the first row to the match is the place, 0 to 2.
        ++places[static_cast<std::size_t>(std::find(three.begin(), three.end(), row) - three.begin())];
    }
    // Each place expects 10000; 4.5 standard deviations (about 367) apart
    // only with a biased shuffle.
    for (const int count : places) EXPECT_NEAR(count, trials / 3, 367);
}

TEST(JoinWordsRows, SystemSourceGivesSixWordRows)
{
    const Row row = JoinWords::words(locator, offerID, signingKey, claimerKey, nonce);
    // choices takes no generator, so the checks here hold for whatever is drawn.
    const auto three = JoinWords::choices(row);
    ASSERT_EQ(three.size(), 3u);
    for (const auto& r : three) EXPECT_EQ(r.size(), 6u);
    EXPECT_EQ(std::count(three.begin(), three.end(), row), 1);
}

} } // namespace
} // namespace velmora
