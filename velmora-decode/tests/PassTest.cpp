/*
 * Checks the last part of a decoding pass, where a reading of 48 symbols becomes a payload or a
 * failure text. A known ID is encoded into a codeword and split into symbols, then damaged by
 * flipping bytes or leaving symbols out. The damaged reading goes through payload recovery, the
 * report, or the choice among several readings. Results are checked together with the stage list,
 * to which recovery appends its own entries after those of the pipeline.
 */
#include <gtest/gtest.h>

#include "velmora-codec/ReedSolomon.h"
#include "velmora-codec/Symbols.h"
#include "velmora-decode/decoder/Pass.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;
namespace engine = velmora::engine;

namespace {

constexpr std::uint64_t ID = 0x0123456789ABCDEFull;

// Each element of a Reading is optional, so a test can mark a symbol absent with reset(). Symbol i
// holds bits 3i to 3i + 2 of the codeword, which is why one absent symbol can erase two bytes.
Reading reading_of(const engine::Codeword &cw) {
    const engine::Symbols s = engine::bytes_to_symbols(cw);
    return Reading(s.begin(), s.end());
}

engine::Codeword codeword() {
    return engine::rs_encode(engine::MarkPayload::make(ID).to_card_bytes());
}

// Entries are pairs of confidence and stage number, for stages 0 to 4. The values differ, so a
// lost or reordered entry shows up in the comparison.
const StageList PIPELINE{{900, 0}, {999, 1}, {1000, 2}, {950, 3}, {800, 4}};

} // namespace

// The stage 5 values fit a cost of 125 per erased byte and 250 per wrong byte, taken from 1000.
// Symbol 2 holds bits 6 to 8, so bytes 0 and 1 are erased: 1000 - 250 = 750. Three wrong bytes and
// one erased byte leave 1000 - 750 - 125 = 125.
TEST(Pass, PayloadRecoveryConfidences) {
    struct Case {
        const char *name;
        std::vector<int> absent;      // symbols left out
        std::vector<int> bad_bytes;   // codeword bytes flipped
        std::uint16_t stage5;
        std::uint16_t erasures;
    } cases[] = {
        {"intact", {}, {}, 1000, 0},
        {"one absent symbol over two bytes", {2}, {}, 750, 1},
        {"three byte errors and one erased byte", {0}, {5, 9, 14}, 125, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine::Codeword cw = codeword();
        // The flip happens before the split into symbols, so the damage reads as present but wrong
        // symbols and not as erasures.
        for (int b : c.bad_bytes) cw[std::size_t(b)] ^= 0x5A;
        Reading r = reading_of(cw);
        for (int a : c.absent) r[std::size_t(a)].reset();
        PassOutcome o = recover_payload(r, PIPELINE);
        auto *d = std::get_if<PassDecoded>(&o);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->payload.mark_id, ID);
        // This count is of absent symbols, not of erased bytes: the second case expects 1 although
        // two bytes are lost.
        EXPECT_EQ(d->erasures, c.erasures);
        StageList expected = PIPELINE;
        expected.push_back({c.stage5, 5});
        // Success adds two entries, stage 5 with the computed confidence and stage 6 with 1000.
        expected.push_back({1000, 6});
        EXPECT_EQ(d->stages, expected);
    }
}

TEST(Pass, TooManyErasuresFailsAtStageFive) {
    Reading r = reading_of(codeword());
    // Symbols 0..23 cover bytes 0..8: nine erased bytes.
    for (int i = 0; i < 24; ++i) r[std::size_t(i)].reset();
    PassOutcome o = recover_payload(r, PIPELINE);
    auto *f = std::get_if<PassFailed>(&o);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "9 erased codeword bytes exceeds RS budget of 7");
    EXPECT_EQ(f->stage_reached, 5);
    // A failure adds only a zero entry for stage 5 and none for stage 6, so the list grows by one
    // and not by two.
    EXPECT_EQ(f->stages.back(), (StageEntry{0, 5}));
    EXPECT_EQ(f->stages.size(), PIPELINE.size() + 1);
}

TEST(Pass, ReportCountsErasedBytesAndErrors) {
    engine::Codeword cw = codeword();
    cw[3] ^= 1;
    Reading r = reading_of(cw);
    r[10].reset();  // bits 30..32: bytes 3 and 4
    auto rep = decode_report(r);
    ASSERT_TRUE(std::holds_alternative<PayloadReport>(rep));
    // Byte 3 is both erased and wrong: it is an erasure, not an error.
    EXPECT_EQ(std::get<PayloadReport>(rep).erasures, 2);
    EXPECT_EQ(std::get<PayloadReport>(rep).errors, 0);
    // All 47 symbols are absent here, yet the message is about the count, so the length is checked
    // before the erasures.
    auto bad = decode_report(Reading(47));
    ASSERT_TRUE(std::holds_alternative<std::string>(bad));
    EXPECT_EQ(std::get<std::string>(bad), "wrong symbol count: expected 48, got 47");
}

TEST(Pass, FirstReadingThatDecodesWinsElseThePrimaryFailure) {
    const Reading good = reading_of(codeword());
    // The usable readings differ in their number of absent symbols, 0, 1 or 2, so the erasure
    // count of the result tells which one was taken.
    Reading good_one_absent = good;
    good_one_absent[0].reset();
    Reading good_two_absent = good;
    good_two_absent[0].reset();
    good_two_absent[40].reset();
    const Reading short_reading(47);           // "wrong symbol count"
    Reading erased = good;                     // too many erasures
    for (int i = 0; i < 24; ++i) erased[std::size_t(i)].reset();
    const std::string erased_text = "9 erased codeword bytes exceeds RS budget of 7";

    struct Case {
        const char *name;
        Reading primary;
        std::optional<Reading> second;
        std::vector<Reading> further;
        int decoded_erasures;  // -1: the pass fails
        std::string failure;
    } cases[] = {
        {"primary decodes", good, good_one_absent, {}, 0, ""},
        {"second decodes after the primary", erased, good_one_absent, {good_two_absent}, 1, ""},
        {"further readings in their order", erased, short_reading, {good_two_absent, good}, 2, ""},
        {"all fail: the primary's text", erased, short_reading, {short_reading}, -1, erased_text},
        {"primary text even when others fail otherwise", short_reading, erased, {},
         -1, "wrong symbol count: expected 48, got 47"},
    };
    // The order is primary, second, then further. The third case expects 2 although an intact
    // reading follows, so the first success wins and not the best one. If none decodes, the
    // failure text is that of the primary.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipelineOutput out;
        out.primary = c.primary;
        out.second = c.second;
        out.further = c.further;
        out.stages = PIPELINE;
        const PassOutcome o = recover_readings(out);
        if (c.decoded_erasures >= 0) {
            auto *d = std::get_if<PassDecoded>(&o);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->payload.mark_id, ID);
            EXPECT_EQ(d->erasures, c.decoded_erasures);
            // Only the winning reading adds its two entries; failed attempts before it leave no
            // trace in the list.
            EXPECT_EQ(d->stages.size(), PIPELINE.size() + 2);
        } else {
            auto *f = std::get_if<PassFailed>(&o);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->message, c.failure);
            EXPECT_EQ(f->stage_reached, 5);
            StageList expected = PIPELINE;
            expected.push_back({0, 5});
            EXPECT_EQ(f->stages, expected);
        }
    }
}

} } // namespace
