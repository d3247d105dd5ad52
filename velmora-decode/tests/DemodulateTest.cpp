#include <gtest/gtest.h>

#include <cmath>

#include "velmora-decode/decoder/Demodulate.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

namespace {

constexpr float START0 = (84.0f) * 3.0f;  // cycle 0 at delta 0

// A signal with one tooth of `height` units in cycle 0 whose peak lies
// `peak_units` into the window, rising linearly from the window start and
// falling within 0.75·height units.
std::vector<float> one_tooth(float height, float peak_units, float rise_from = 0.0f) {
    std::vector<float> s(3234, 0.0f);
    const float fall = 0.75f * height;
    for (int c = 0; c < 60; ++c) {
        const float u = (float(c) + 0.5f) / 3.0f;
        float v = 0.0f;
        if (u >= rise_from && u <= peak_units) v = height * (u - rise_from) / (peak_units - rise_from);
        else if (u > peak_units && u < peak_units + fall) v = height * (1.0f - (u - peak_units) / fall);
        s[std::size_t(START0) + std::size_t(c)] = v < 1.9f ? 0.0f : v;
    }
    return s;
}

} // namespace

TEST(Demodulate, SlowAndQuickFullHeightTeeth) {
    // Mass reference: the slow full tooth's own mass, so its mass matches.
    const Sync sync{1.0f, 0.0f, 8.0f, 75.4875f};
    Demodulation slow = demodulate(one_tooth(8.0f, 14.0f), sync, SINGLE_PASS_DECODE_OPTIONS, nullptr);
    ASSERT_TRUE(slow.symbols[0]);
    EXPECT_EQ(*slow.symbols[0], 3);
    EXPECT_GT(slow.confidences[0], 200);

    std::vector<CycleTrace> trace;
    Demodulation quick =
        demodulate(one_tooth(8.0f, 7.2f, 0.0f), sync, SEARCH_DECODE_OPTIONS, &trace);
    ASSERT_EQ(trace.size(), 48u);
    EXPECT_EQ(trace[0].bit, 1);
    EXPECT_EQ(trace[0].decided_level, 3);
    EXPECT_EQ(trace[0].measured, 1);
    ASSERT_TRUE(quick.symbols[0]);
    EXPECT_EQ(*quick.symbols[0], 7);
    // Empty cycles are erasures with confidence 0.
    EXPECT_FALSE(quick.symbols[1]);
    EXPECT_EQ(quick.confidences[1], 0);
    EXPECT_EQ(trace[1].erased, 1);
    EXPECT_EQ(trace[1].measured, 0);
}

TEST(Demodulate, PresenceLimits) {
    // A flat block of value v over the whole window gives peak v and a
    // window sum of 60·v.
    struct Case {
        float ratio;
        bool measured;
    } cases[] = {{0.2f, true}, {1.45f, true}, {0.1999f, false}, {1.4501f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ratio);
        // An amplitude reference that makes the block's three-tap mean over
        // it exactly the ratio.
        const float v = c.ratio * 8.0f;
        const float m = ((v + v) + v) / 3.0f;
        float amp = m / c.ratio;
        for (int k = 0; k < 64 && m / amp != c.ratio; ++k) amp = std::nextafter(amp, m / amp > c.ratio ? 100.0f : 0.0f);
        ASSERT_EQ(m / amp, c.ratio);
        std::vector<float> s(3234, 0.0f);
        for (int x = 0; x < 60; ++x) s[std::size_t(START0) + std::size_t(x)] = v;
        std::vector<CycleTrace> trace;
        demodulate(s, Sync{1.0f, 0.0f, amp, 75.0f}, SEARCH_DECODE_OPTIONS, &trace);
        EXPECT_EQ(trace[0].measured, c.measured);
    }
    // A window whose signal sums to 0.99 is erased even with its peak in range.
    std::vector<float> s(3234, 0.0f);
    s[std::size_t(START0) + 10] = 0.99f;
    std::vector<CycleTrace> trace;
    demodulate(s, Sync{1.0f, 0.0f, 0.5f, 1.0f}, SEARCH_DECODE_OPTIONS, &trace);
    EXPECT_EQ(trace[0].measured, 0);
    EXPECT_EQ(trace[0].erased, 1);
}

TEST(Demodulate, DriftMedianOverNineNeighbours) {
    std::array<std::optional<float>, 48> samples{};
    for (int i = 0; i <= 8; ++i) samples[std::size_t(i)] = 2.0f;
    std::array<float, 48> d = median_drift(samples);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(d[std::size_t(i)], i <= 12 ? 2.0f : 0.0f) << i;
}

TEST(Demodulate, LevelFitRecoversGainAndOffset) {
    std::vector<float> v;
    for (int rep = 0; rep < 5; ++rep)
        for (float c : {0.453f, 0.641f, 0.813f, 1.0f}) v.push_back(0.05f + 0.9f * c);
    LevelFit f = fit_levels(v, 1.0f, 0.0f);
    EXPECT_NEAR(f.centres[0], 0.05f + 0.9f * 0.453f, 1e-4);
    EXPECT_NEAR(f.centres[3], 0.95f, 1e-4);
    EXPECT_NEAR(f.cost, 0.0f, 1e-6);
}

TEST(Demodulate, TinyReferencesAreFloored) {
    Demodulation d = demodulate(std::vector<float>(3234, 0.0f), Sync{0.0f, -18.0f, 0.0f, 0.0f},
                                SEARCH_DECODE_OPTIONS, nullptr);
    for (auto &s : d.symbols) EXPECT_FALSE(s);
    // A signal shorter than the payload still yields 48 erasures.
    std::vector<CycleTrace> trace;
    demodulate(std::vector<float>(100, 1.0f), Sync{1.0f, 0.0f, 8.0f, 60.0f}, SEARCH_DECODE_OPTIONS, &trace);
    EXPECT_EQ(trace.size(), 48u);
}

TEST(Demodulate, MassToleranceFollowsTheLevelVariant) {
    // A slow full-height tooth whose normalised mass is 0.5 above its
    // expectation of 1.0: the strict tolerance (0.4) zeroes its confidence,
    // the tolerant one (0.8) keeps the symbol.
    const std::vector<float> s = one_tooth(8.0f, 14.0f);
    float raw = 0.0f;
    for (int c = 0; c < 60; ++c) raw += s[std::size_t(START0) + std::size_t(c)];
    const Sync sync{1.0f, 0.0f, 8.0f, (raw / 3.0f) / 1.5f};
    struct Case {
        std::uint8_t level_variant;
        bool kept;
    } cases[] = {{0, false}, {1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.level_variant));
        DecodeOptions options = SINGLE_PASS_DECODE_OPTIONS;
        options.level_variant = c.level_variant;
        std::vector<CycleTrace> trace;
        const Demodulation d = demodulate(s, sync, options, &trace);
        EXPECT_EQ(trace[0].measured, 1);
        EXPECT_NEAR(trace[0].mass - trace[0].mass_expected, 0.5f, 0.01f);
        EXPECT_EQ(trace[0].mass_ok, c.kept ? 1 : 0);
        EXPECT_EQ(d.symbols[0].has_value(), c.kept);
        if (c.kept) EXPECT_EQ(*d.symbols[0], 3);
        else EXPECT_EQ(d.confidences[0], 0);
    }
}

TEST(Demodulate, SymbolFloorErasesBelowAndKeepsAtTheFloor) {
    const std::vector<float> s = one_tooth(8.0f, 14.0f);
    const Sync sync{1.0f, 0.0f, 8.0f, 75.4875f};
    std::vector<CycleTrace> trace;
    demodulate(s, sync, SINGLE_PASS_DECODE_OPTIONS, &trace);
    ASSERT_EQ(trace[0].measured, 1);
    const auto milli = std::uint16_t(trace[0].conf * 1000.0f);
    ASSERT_GT(milli, 0);
    ASSERT_LT(milli, 1000);
    struct Case {
        std::uint16_t floor;
        bool kept;
    } cases[] = {{milli, true}, {std::uint16_t(milli + 1), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.floor);
        DecodeOptions options = SINGLE_PASS_DECODE_OPTIONS;
        options.symbol_floor_milli = c.floor;
        const Demodulation d = demodulate(s, sync, options, nullptr);
        EXPECT_EQ(d.symbols[0].has_value(), c.kept);
        EXPECT_EQ(d.confidences[0], c.kept ? milli : 0);
    }
}

} } // namespace
