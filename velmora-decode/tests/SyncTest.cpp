#include <gtest/gtest.h>

#include <cmath>

#include "velmora-decode/decoder/Sync.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

namespace {

// A signal holding the three saw teeth (8 units, 14 up and 6 down, low part
// under 1.9 cut) from column 60 + shift.
std::vector<float> saw_signal(int shift, std::size_t n = 3234) {
    std::vector<float> s(n, 0.0f);
    for (int i = 0; i < 180; ++i) {
        const float u = std::fmod((float(i) + 0.5f) / 3.0f, 20.0f);
        float v = 8.0f * (u <= 14.0f ? u / 14.0f : (u - 14.0f) / -6.0f + 1.0f);
        s[std::size_t(60 + shift + i)] = v < 1.9f ? 0.0f : v;
    }
    return s;
}

// Payload teeth of the given heights, one per cycle, in the cycle windows.
void add_payload_peaks(std::vector<float> &s, const std::vector<float> &heights) {
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const std::size_t c = std::size_t((20 * int(i) + 84) * 3 + 30);
        for (std::size_t x = c - 1; x <= c + 1; ++x) s[x] = heights[i];
    }
}

} // namespace

TEST(Sync, AllZeroSignalTakesTheFirstShift) {
    Sync s = sync_on_saw(std::vector<float>(3234, 0.0f));
    EXPECT_EQ(s.ncc, 0.0f);
    EXPECT_EQ(s.delta, -18.0f);
    EXPECT_EQ(s.amp_ref, 0.0f);
    EXPECT_EQ(s.mass_ref, 0.0f);
}

TEST(Sync, FindsTheSawAndItsShift) {
    for (int shift : {0, 5, -7, 18}) {
        SCOPED_TRACE(shift);
        Sync s = sync_on_saw(saw_signal(shift));
        EXPECT_EQ(s.delta, float(shift));
        EXPECT_GT(s.ncc, 0.999f);
        EXPECT_NEAR(s.amp_ref, 8.0f, 0.3f);  // three-tap mean of the peak
        EXPECT_GT(s.mass_ref, 40.0f);
    }
    // Beyond the searched range the result stays inside it.
    Sync far = sync_on_saw(saw_signal(25));
    EXPECT_GE(far.delta, -18.0f);
    EXPECT_LE(far.delta, 18.0f);
}

TEST(Sync, ShortSignalHasNoShift) {
    Sync s = sync_on_saw(std::vector<float>(221, 1.0f));
    EXPECT_EQ(s.ncc, std::numeric_limits<float>::lowest());
    EXPECT_EQ(s.delta, 0.0f);
    EXPECT_TRUE(std::isfinite(s.amp_ref));
}

TEST(Sync, PayloadRescueNeedsTwentyFourTeeth) {
    Sync saw{0.2f, 4.0f, 8.0f, 60.0f};
    for (std::size_t teeth : {23u, 24u}) {
        SCOPED_TRACE(teeth);
        std::vector<float> s(3234, 0.0f);
        add_payload_peaks(s, std::vector<float>(teeth, 8.0f));
        std::optional<Sync> r = sync_on_payload(s, saw, false);
        ASSERT_EQ(r.has_value(), teeth == 24);
        if (!r) continue;
        // Full-height teeth: both 8.0 (level 1.0) and about 9.84 (level
        // 0.813) fit; the equal cost keeps the smaller amplitude.
        EXPECT_NEAR(r->amp_ref, 8.0f, 0.03f);
        EXPECT_EQ(r->delta, 0.0f);
        EXPECT_EQ(r->ncc, 0.2f);
        EXPECT_GE(r->mass_ref, 1.0f);
    }
    std::vector<float> s(3234, 0.0f);
    add_payload_peaks(s, std::vector<float>(30, 8.0f));
    EXPECT_EQ(sync_on_payload(s, saw, true)->delta, 4.0f);
}

TEST(Sync, PayloadMassFallsBackToTheScaledSawMass) {
    // One full-height tooth among level-0 teeth: the saw's mass scaled by the
    // squared amplitude ratio, with a tiny saw amplitude floored at 0.5.
    std::vector<float> heights(30, 0.453f * 8.0f);
    heights[0] = 8.0f;
    std::vector<float> s(3234, 0.0f);
    add_payload_peaks(s, heights);
    Sync saw{0.9f, 0.0f, 0.1f, 2.0f};
    std::optional<Sync> r = sync_on_payload(s, saw, true);
    ASSERT_TRUE(r);
    const float ratio = r->amp_ref / 0.5f;
    EXPECT_FLOAT_EQ(r->mass_ref, std::max(2.0f * ratio * ratio, 1.0f));
}

} } // namespace
