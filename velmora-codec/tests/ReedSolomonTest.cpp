/*
 * Tests the field arithmetic, the Reed-Solomon code and the symbol packing, first alone and then
 * through the whole payload path. One known codeword and its symbols serve as the fixed reference,
 * and most symbol tests damage a copy of them. Random trials encode a message, damage it at
 * distinct positions and compare the repaired word with the original. With 7 parity bytes, e
 * errors and f erasures can be repaired while 2e + f is at most 7, and the tests cover both sides
 * of that limit.
 */
#include "velmora-codec/Gf256.h"
#include "velmora-codec/ReedSolomon.h"
#include "velmora-codec/Symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::engine;

namespace {

// Nine field bytes, the CRC 0x09FA, then seven parity bytes.
const Codeword KNOWN_CODEWORD = {0x11, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                 0x09, 0xfa, 0x56, 0x95, 0x73, 0x5e, 0xdb, 0x1c, 0xcb};

// The first three bytes, 0x11 0x01 0x23, give the first eight symbols: 000 100 010 000 000 100 100
// 011.
const Symbols KNOWN_SYMBOLS = {0, 4, 2, 0, 0, 4, 4, 3, 2, 1, 2, 6, 3, 6, 1, 1, 5, 2, 7, 4, 6, 7, 5, 7,
                               0, 2, 3, 7, 5, 1, 2, 6, 4, 5, 2, 7, 1, 5, 3, 6, 6, 6, 6, 1, 6, 3, 1, 3};

// Each value becomes a present optional; tests then reset the ones they want absent.
std::vector<ReceivedSymbol> received(const Symbols& s)
{
    return std::vector<ReceivedSymbol>(s.begin(), s.end());
}

// The bytes need not form a valid payload, since the code protects any 11 bytes. The distribution
// draws int because the standard does not define it for 8-bit types.
PayloadBytes random_message(std::mt19937& rng)
{
    PayloadBytes m{};
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : m) {
        b = static_cast<std::uint8_t>(byte(rng));
    }
    return m;
}

// A word belongs to the code exactly when all its syndromes are zero.
bool valid(const Codeword& c)
{
    const Syndromes s = syndromes(c);
    return std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0; });
}

// Damages `word` at e + f distinct random positions: e bytes get a non-zero
// error, f bytes are erased (zeroed, as the symbol unpacker does). Returns the
// erased positions.
std::vector<std::size_t> damage(Codeword& word, std::size_t e, std::size_t f, std::mt19937& rng)
{
    std::vector<std::size_t> positions(RS_N);
    for (std::size_t i = 0; i < RS_N; ++i) {
        positions[i] = i;
    }
    // Taking errors and erasures from separate stretches of one shuffled list keeps them from
    // sharing a byte. e + f must not exceed RS_N.
    std::shuffle(positions.begin(), positions.end(), rng);
    // Starting at 1 matters: XOR with 0 would leave the byte intact and the trial would have fewer
    // errors than e.
    std::uniform_int_distribution<int> nonzero(1, 255);
    for (std::size_t i = 0; i < e; ++i) {
        word[positions[i]] ^= static_cast<std::uint8_t>(nonzero(rng));
    }
    std::vector<std::size_t> erased(positions.begin() + e, positions.begin() + e + f);
    for (std::size_t p : erased) {
        word[p] = 0;
    }
    return erased;
}

} // namespace

TEST(Gf256, TablesAndArithmetic)
{
    EXPECT_EQ(gf256::exp(0), 1);
    EXPECT_EQ(gf256::exp(8), 0x1D);   // x^8 reduced by 0x11D
    EXPECT_EQ(gf256::exp(255), 1);    // the cycle written twice
    // The powers repeat every 255 steps, and 509 - 255 = 254.
    EXPECT_EQ(gf256::exp(509), gf256::exp(254));
    // Zero has no logarithm and no inverse, so the loop starts at 1 and zero operands are checked
    // separately below.
    for (unsigned a = 1; a < 256; ++a) {
        const auto v = static_cast<std::uint8_t>(a);
        ASSERT_EQ(gf256::exp(gf256::log(v)), v);
        ASSERT_EQ(gf256::mul(v, gf256::inv(v)), 1);
        ASSERT_EQ(gf256::div(gf256::mul(v, 0x53), 0x53), v);
    }
    EXPECT_EQ(gf256::mul(0, 7), 0);
    EXPECT_EQ(gf256::div(0, 7), 0);
}

TEST(ReedSolomon, KnownCodewordAndSymbols)
{
    const PayloadBytes message = MarkPayload::make(0x0123456789ABCDEFull).to_bytes();
    EXPECT_EQ(rs_generator()[0], 1);
    EXPECT_EQ(rs_encode(message), KNOWN_CODEWORD);
    EXPECT_TRUE(valid(KNOWN_CODEWORD));
    EXPECT_EQ(bytes_to_symbols(KNOWN_CODEWORD), KNOWN_SYMBOLS);

    const EncodedPayload encoded = encode_payload(MarkPayload::make(0x0123456789ABCDEFull));
    EXPECT_EQ(encoded.symbols, KNOWN_SYMBOLS);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(encoded.layout, (CardLayout{48, 3, 8, 4}));

    auto unpacked = symbols_to_bytes(received(KNOWN_SYMBOLS));
    ASSERT_TRUE(unpacked.ok());
    EXPECT_EQ(unpacked.value().codeword, KNOWN_CODEWORD);
    EXPECT_TRUE(unpacked.value().erasures.empty());

    auto decoded = decode_payload(received(KNOWN_SYMBOLS));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().mark_id, 0x0123456789ABCDEFull);
}

TEST(ReedSolomon, CardEncodingWritesAFreshCrc)
{
    MarkPayload p = MarkPayload::make(0x0123456789ABCDEFull);
    p.crc = 0;
    // Only a recomputed CRC can give the known symbols here, because bytes 9 and 10 and the parity
    // all depend on it.
    EXPECT_EQ(encode_payload(p).symbols, KNOWN_SYMBOLS);
}

TEST(ReedSolomon, ValidCodewordIsLeftAloneWhateverTheErasures)
{
    // The longest list has seven positions, the most that rs_decode accepts. With zero syndromes
    // there is nothing to repair, so the count stays 0 even though erasures were named.
    const std::vector<std::vector<std::size_t>> lists = {{}, {0}, {3, 9, 17}, {0, 1, 2, 3, 4, 5, 6}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.size());
        Codeword c = KNOWN_CODEWORD;
        auto r = rs_decode(c, list);
        ASSERT_TRUE(r.ok()) << r.error().display();
        EXPECT_EQ(r.value(), 0u);
        EXPECT_EQ(c, KNOWN_CODEWORD);
    }
}

TEST(ReedSolomon, CorrectsEveryMixWithinTheBudget)
{
    // A fixed seed repeats the same trials on the same standard library, and the trace names the
    // failing one.
    std::mt19937 rng(20261212);
    // The bounds give f up to 7 for e = 0, up to 5 for e = 1, up to 3 for e = 2 and up to 1 for e
    // = 3.
    for (std::size_t e = 0; 2 * e <= RS_PARITY; ++e) {
        for (std::size_t f = 0; 2 * e + f <= RS_PARITY; ++f) {
            if (e + f == 0) {
                continue;
            }
            for (int trial = 0; trial < 300; ++trial) {
                SCOPED_TRACE(testing::Message() << "e=" << e << " f=" << f << " trial=" << trial);
                const Codeword original = rs_encode(random_message(rng));
                Codeword word = original;
                const auto erased = damage(word, e, f, rng);
                // Must be taken before rs_decode, which changes the word in place.
                const bool already_valid = valid(word);

                auto r = rs_decode(word, erased);
                ASSERT_TRUE(r.ok()) << r.error().display();
                EXPECT_EQ(word, original);
                // A word that is already a codeword (no errors, every erased
                // byte truly 0) needs no correction.
                EXPECT_EQ(r.value(), already_valid ? 0u : e + f);
            }
        }
    }
}

TEST(ReedSolomon, ErasedZeroByteStillCountsWithinACorrection)
{
    Codeword original = KNOWN_CODEWORD;
    original[4] = 0;   // not a codeword any more: re-encode with a zero byte
    PayloadBytes m{};
    // Copying only the first RS_K bytes drops the old parity, which no longer fits the changed
    // message.
    std::copy(original.begin(), original.begin() + RS_K, m.begin());
    original = rs_encode(m);
    // Message bytes pass through rs_encode unchanged, so the zero must still be at position 4.
    ASSERT_EQ(original[4], 0);

    Codeword word = original;
    word[7] ^= 0x5A;                          // one error
    auto r = rs_decode(word, {4});            // and an erasure whose byte was 0
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The count is e + f = 2, although the erased byte already held its right value. The load on
    // the budget is 2 * 1 + 1 = 3.
    EXPECT_EQ(r.value(), 2u);
    EXPECT_EQ(word, original);
}

// Two codewords differ in at least 8 bytes, so past the budget the decoder may fail or settle on a
// different codeword, but a repair that keeps to 2e + f <= 7 cannot reach the original.
TEST(ReedSolomon, OneStepBeyondTheBudgetNeverYieldsTheOriginal)
{
    std::mt19937 rng(7);
    // 2e + f of 8 and 9.
    const std::pair<std::size_t, std::size_t> mixes[] = {{4, 0}, {3, 2}, {2, 4}, {1, 6}, {4, 1}, {3, 3}, {2, 5}, {1, 7}};
    for (auto [e, f] : mixes) {
        for (int trial = 0; trial < 300; ++trial) {
            SCOPED_TRACE(testing::Message() << "e=" << e << " f=" << f << " trial=" << trial);
            const Codeword original = rs_encode(random_message(rng));
            Codeword word = original;
            const auto erased = damage(word, e, f, rng);
            auto r = rs_decode(word, erased);
            if (r.ok()) {
                // A miscorrection lands on some other valid codeword.
                EXPECT_TRUE(valid(word));
                EXPECT_NE(word, original);
            } else {
                // No mix erases more than seven bytes, so TooManyErasures is not an expected kind
                // here.
                const auto kind = r.error().kind;
                EXPECT_TRUE(kind == CodecError::Kind::ErrataBeyondBudget
                            || kind == CodecError::Kind::RootCountMismatch
                            || kind == CodecError::Kind::ResidualSyndromes)
                    << r.error().display();
            }
        }
    }
}

TEST(ReedSolomon, EightErasuresAreRefusedBeforeAnySyndrome)
{
    Codeword c = KNOWN_CODEWORD;   // valid: syndromes would be zero
    // Eight positions are one over the limit. The same codeword with seven is accepted in the test
    // on valid codewords, so only the count can cause this refusal.
    auto r = rs_decode(c, {0, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CodecError::too_many_erasures(8, 7));
    EXPECT_EQ(r.error().display(), "8 erased codeword bytes exceeds RS budget of 7");
}

TEST(ReedSolomon, ErasurePositionsOutsideTheCodewordAreRefusedNotWritten)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> erasures;
    };
    const Case cases[] = {
        {"just past the end", {18}},
        {"far past the end", {1000000}},
        {"twice the same", {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Codeword word = KNOWN_CODEWORD;
        // Two real errors make the syndromes non-zero, so the decoder cannot return early and has
        // to deal with the odd erasure list.
        word[3] ^= 0x11;
        word[10] ^= 0x22;
        auto r = rs_decode(word, c.erasures);
        // Either outcome passes: success must leave a valid codeword, and failure must not be
        // blamed on the count, since no list has more than two entries.
        if (r.ok()) {
            EXPECT_TRUE(valid(word));
        } else {
            EXPECT_NE(r.error().kind, CodecError::Kind::TooManyErasures);
        }
    }
}

TEST(ReedSolomon, FailureTexts)
{
    struct Case {
        CodecError error;
        const char* text;
    };
    // Symbol values print as unpadded hex, 0x9 or 0xff, while CRCs are padded to four digits.
    const Case cases[] = {
        {CodecError::errata_beyond_budget(), "RS decode: errata beyond 2e + f <= n - k"},
        {CodecError::root_count_mismatch(), "RS decode: locator root count mismatch"},
        {CodecError::residual_syndromes(), "RS decode: residual syndromes after correction"},
        {CodecError::symbol_count(48, 47), "wrong symbol count: expected 48, got 47"},
        {CodecError::symbol_range(5, 9), "symbol 5 out of 3-bit range: 0x9"},
        {CodecError::symbol_range(0, 0xff), "symbol 0 out of 3-bit range: 0xff"},
        {CodecError::crc_mismatch(0, 0xFFFF), "crc mismatch: expected 0x0000, got 0xffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.display(), c.text);
    }
}

TEST(Symbols, AbsentSymbolsEraseTheBytesTheyTouch)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> absent;
        std::vector<std::size_t> erasures;
    };
    // Symbol i covers bits 3i to 3i + 2. Symbol 5 has bits 15 to 17 and so touches bytes 1 and 2;
    // symbol 47 has bits 141 to 143, all in byte 17.
    const Case cases[] = {
        {"symbol 0 lies in byte 0", {0}, {0}},
        {"symbol 2 straddles bytes 0 and 1", {2}, {0, 1}},
        {"bytes are listed once", {0, 1, 2}, {0, 1}},
        {"symbol 5 straddles bytes 1 and 2", {5}, {1, 2}},
        {"last symbol", {47}, {17}},
        {"ascending whatever the order of gaps", {47, 0}, {0, 17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto symbols = received(KNOWN_SYMBOLS);
        for (std::size_t i : c.absent) {
            symbols[i].reset();
        }
        auto r = symbols_to_bytes(symbols);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().erasures, c.erasures);
        for (std::size_t p = 0; p < RS_N; ++p) {
            const bool erased = std::find(c.erasures.begin(), c.erasures.end(), p) != c.erasures.end();
            // An erased byte must read 0 even where present neighbours supplied some of its bits,
            // as symbols 3 to 5 do for byte 1 when symbol 2 is absent.
            EXPECT_EQ(r.value().codeword[p], erased ? 0 : KNOWN_CODEWORD[p]) << "byte " << p;
        }
    }
}

TEST(Symbols, MalformedReadings)
{
    auto short_list = received(KNOWN_SYMBOLS);
    short_list.pop_back();
    auto long_list = received(KNOWN_SYMBOLS);
    long_list.push_back(0);
    auto out_of_range = received(KNOWN_SYMBOLS);
    out_of_range[5] = 9;
    out_of_range[3].reset();   // an earlier gap does not stop the range check
    auto out_of_range_later = received(KNOWN_SYMBOLS);
    // Both values are out of range; the scan runs upwards, so index 40 is the one reported.
    out_of_range_later[40] = 8;
    out_of_range_later[41] = 200;

    struct Case {
        const char* name;
        std::vector<ReceivedSymbol> input;
        CodecError expected;
    };
    const Case cases[] = {
        {"47 symbols", short_list, CodecError::symbol_count(48, 47)},
        {"49 symbols", long_list, CodecError::symbol_count(48, 49)},
        {"no symbols", {}, CodecError::symbol_count(48, 0)},
        {"value 9 at index 5", out_of_range, CodecError::symbol_range(5, 9)},
        {"first bad value wins", out_of_range_later, CodecError::symbol_range(40, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = symbols_to_bytes(c.input);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.expected);
        // decode_payload must hand on the unpacking error unchanged, before any correction is
        // tried.
        auto d = decode_payload(c.input);
        ASSERT_FALSE(d.ok());
        EXPECT_EQ(d.error(), c.expected);
    }
}

TEST(Symbols, DecodePayloadThroughGapsAndErrors)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> absent;
        std::vector<std::pair<std::size_t, std::uint8_t>> wrong;
        bool ok;
        CodecError::Kind failure;
    };
    // Gaps 2, 10 and 20 erase bytes 0, 1, 3, 4 and 7. The wrong symbols 0 and 30 damage bytes 0
    // and 11, which costs 4 of the budget. The last row erases bytes 0, 1, 2, 4, 5, 6, 7 and 9,
    // one too many.
    const Case cases[] = {
        {"three gaps erase five bytes", {2, 10, 20}, {}, true, {}},
        {"two wrong symbols in two bytes", {}, {{0, 7}, {30, 1}}, true, {}},
        {"gaps touching eight bytes", {2, 7, 13, 18, 24}, {}, false, CodecError::Kind::TooManyErasures},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto symbols = received(KNOWN_SYMBOLS);
        for (std::size_t i : c.absent) {
            symbols[i].reset();
        }
        for (auto [i, v] : c.wrong) {
            symbols[i] = v;
        }
        auto r = decode_payload(symbols);
        // The conditional reads error() only from a failed result. The failure kind in the rows
        // that succeed is a filler and is not compared.
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().display());
        if (c.ok) {
            EXPECT_EQ(r.value().mark_id, 0x0123456789ABCDEFull);
        } else {
            EXPECT_EQ(r.error().kind, c.failure);
        }
    }
}

TEST(Symbols, CorruptedPayloadFailsOnItsCrc)
{
    // A valid codeword around a payload with a broken CRC: the code accepts
    // it, the payload parser does not.
    PayloadBytes m = MarkPayload::make(0x0123456789ABCDEFull).to_bytes();
    m[10] = 0x00;
    // rs_encode is called directly because encode_payload would write a fresh CRC and undo the
    // damage.
    const Symbols s = bytes_to_symbols(rs_encode(m));
    auto r = decode_payload(received(s));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CodecError::crc_mismatch(0x09FA, 0x0900));
}

} } // namespace
