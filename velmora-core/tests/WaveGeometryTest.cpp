/*
 * Checks the wave from its rounding helper up to whole polylines. Hand-picked key bytes go through
 * style_from_key, and the resulting style through wave_geometry, mostly at amplitude 256, where
 * the coordinates are worked out by hand. Further tests cover the guards that end the process and
 * the rules that hold at the smallest and largest amplitude.
 */
#include "velmora-core/Geometry.h"
#include "velmora-core/WaveGeometry.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::engine;

namespace {

// Leaves the other bytes zero. A zero pair reads as a single tooth of the lowest level after the
// shortest run, so a test knows what follows the segments it sets.
StyleKey key_with(std::initializer_list<std::uint8_t> head)
{
    StyleKey k{};
    std::size_t i = 0;
    for (auto b : head) {
        k[i++] = b;
    }
    return k;
}

Polyline points(std::initializer_list<std::pair<int, int>> list)
{
    Polyline out;
    for (auto [x, y] : list) {
        out.push_back(Point{x, y});
    }
    return out;
}

} // namespace

TEST(DivRound, NearestWithHalvesAwayFromZero)
{
    struct Case {
        std::int64_t n, d, expected;
    };
    // 179 / 4 is 44.75 and gives 45. The halves 2 / 4 and -2 / 4 give 1 and -1, so values mirrored
    // about zero stay mirrored.
    const Case cases[] = {
        {0, 4, 0},    {179, 4, 45},  {266, 4, 67},  {2, 4, 1},    {-2, 4, -1},
        {-6, 4, -2},  {-5, 4, -1},   {-7, 4, -2},   {7, 2, 4},    {-7, 2, -4},
        {1, 3, 0},    {2, 3, 1},     {-2, 3, -1},   {5, 1, 5},    {-5, 1, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " / " << c.d);
        EXPECT_EQ(div_round(c.n, c.d), c.expected);
    }
}

TEST(AmplitudeSet, KnownAmplitudes)
{
    // The values stand in the order lo, hi, mid. The eight levels divide lo to hi evenly, here in
    // steps of (64 - 29) / 7 = 5.
    EXPECT_EQ(amplitude_set(256), (AmplitudeSet{29, 64, 45}));
    EXPECT_EQ(amplitude_set(16), (AmplitudeSet{2, 4, 3}));
    const AmplitudeSet s = amplitude_set(256);
    const std::int64_t levels[] = {29, 34, 39, 44, 49, 54, 59, 64};
    for (std::int64_t v = 0; v <= 7; ++v) {
        EXPECT_EQ(level_amplitude(s, v), levels[v]) << "level " << v;
    }
}

TEST(EngineGuards, ProgrammingErrorsStopWithTheirMessage)
{
    EXPECT_DEATH(amplitude_set(15), "master amplitude 15 out of supported range \\[16, 1000000\\] sub-units");
    EXPECT_DEATH(amplitude_set(1000001), "master amplitude 1000001 out of supported range");
    EXPECT_DEATH(div_round(1, 0), "div_round: divisor must be positive");
    // 2^31 is one more than the largest 32-bit coordinate.
    EXPECT_DEATH(
        {
            Polyline line;
            append_point(line, std::int64_t{1} << 31, 0);
        },
        "geometry x overflows i32 sub-unit space");
}

TEST(Style, SegmentsFromKeyBytes)
{
    const Style s = style_from_key(key_with({0x40, 0x50, 0x9f, 0xff}));
    // 0x40 is kind 1 with level and shape 0; 0x50 is gap 5 with count bits 0, which a sawtooth
    // reads as one tooth. An even burst starts from 2, so the same bits at 3 give 5 teeth there
    // and 4 in a sawtooth.
    EXPECT_EQ(s.segments[0], (Segment{.kind = 1, .level = 0, .shape = 0, .gap = 5, .count = 1, .decay = 0}));
    EXPECT_EQ(s.segments[1], (Segment{.kind = 2, .level = 3, .shape = 7, .gap = 15, .count = 5, .decay = 3}));
    EXPECT_EQ(s.segments[2], (Segment{.kind = 0, .level = 0, .shape = 0, .gap = 0, .count = 1, .decay = 0}));

    const Style burst = style_from_key(key_with({0x7f, 0x0c}));   // kind 1, (c >> 2) & 3 = 3
    EXPECT_EQ(burst.segments[0].count, 4);
}

TEST(Style, NoTwoRestsInARow)
{
    // Four kind-3 bytes: rest, single tooth, rest, single tooth.
    const Style s = style_from_key(key_with({0xc8, 0x10, 0xd1, 0x23, 0xc0, 0x00, 0xff, 0xff}));
    EXPECT_EQ(s.segments[0].kind, KIND_FLAT_REST);
    // Turning a rest into a tooth keeps its other fields: 0xd1 and 0x23 still give level 2, shape
    // 1, gap 2 and decay 3.
    EXPECT_EQ(s.segments[1], (Segment{.kind = 0, .level = 2, .shape = 1, .gap = 2, .count = 1, .decay = 3}));
    EXPECT_EQ(s.segments[2].kind, KIND_FLAT_REST);
    EXPECT_EQ(s.segments[3].kind, KIND_SINGLE_TOOTH);
    EXPECT_EQ(s.segments[3].count, 1);
}

TEST(Style, KeyBytesBeyond23DoNotMatter)
{
    StyleKey a = key_with({0x40, 0x50, 0x9f, 0xff, 0x12, 0x34});
    StyleKey b = a;
    // Twelve segments of two bytes use up bytes 0..23, so a change from 24 on must not show.
    for (std::size_t i = 24; i < STYLE_KEY_BYTES; ++i) {
        b[i] = 0xA5;
    }
    EXPECT_EQ(style_from_key(a), style_from_key(b));
    EXPECT_EQ(wave_geometry(style_from_key(a), 256), wave_geometry(style_from_key(b), 256));
}

TEST(WaveGeometry, AllZeroKey)
{
    const Polyline line = wave_geometry(style_from_key(StyleKey{}), 256);
    // The origin, then run end, peak and foot for 12 teeth, then the tail: 1 + 12 * 3 + 1 = 38.
    // The end lies at 12 * (179 + 174) + 230 = 4466.
    ASSERT_EQ(line.size(), 38u);
    const Polyline head = points({{0, 0}, {179, 0}, {266, 116}, {353, 0}, {532, 0}, {619, 116}, {706, 0}});
    EXPECT_EQ(Polyline(line.begin(), line.begin() + 7), head);
    EXPECT_EQ(line.back(), (Point{4466, 0}));
}

TEST(WaveGeometry, SawtoothThenEvenBurst)
{
    const Polyline line = wave_geometry(style_from_key(key_with({0x40, 0x50, 0x9f, 0xff})), 256);
    // The first run is (41 * 256 + 15) / 30 = 350, followed by a rise of 133 and a fall of 87.
    // After a run of 691 come even teeth 270 wide with 72 flat between them.
    const Polyline head = points({{0, 0}, {350, 0}, {483, 116}, {570, 0}, {1261, 0}, {1396, 180},
                                  {1531, 0}, {1603, 0}, {1738, 180}, {1873, 0}});
    ASSERT_GE(line.size(), head.size());
    EXPECT_EQ(Polyline(line.begin(), line.begin() + head.size()), head);
}

TEST(WaveGeometry, DecayingSawtoothShrinksWithinBounds)
{
    // Kind 1, level 7, shape 0; c = 0x0f: gap 0, count 4, decay 3.
    Style s = style_from_key(key_with({0x78, 0x0f}));
    ASSERT_EQ(s.segments[0], (Segment{.kind = 1, .level = 7, .shape = 0, .gap = 0, .count = 4, .decay = 3}));
    const Polyline line = wave_geometry(s, 256);
    // a = 64, 54, 45, 35 (div_round(64 * (900 - 135 j), 900)); peaks 4a high.
    const int peaks[] = {256, 216, 180, 140};
    for (int j = 0; j < 4; ++j) {
        // Index 0 is the origin and 1 the end of the run, so peaks sit at 2, 4, 6 and 8. The
        // smallest tooth, 35, is still above lo = 29, so the clamp does not act here.
        EXPECT_EQ(line[2 + 2 * j].y, peaks[j]) << "tooth " << j;
        EXPECT_EQ(line[3 + 2 * j].y, 0);
    }
}

TEST(WaveGeometry, RestIsTwoBaselinePoints)
{
    // Segment 0 a rest (kind 3, level 0, gap 0), every other segment a tooth.
    const Polyline line = wave_geometry(style_from_key(key_with({0xc0, 0x00})), 256);
    // (0,0), run end (179,0), rest end (179 + div_round(32 * 29, 5) = 365, 0),
    // then the next segment's run.
    EXPECT_EQ(line[1], (Point{179, 0}));
    EXPECT_EQ(line[2], (Point{365, 0}));
    EXPECT_EQ(line[3], (Point{544, 0}));
    // A rest adds two points where a tooth adds three.
    EXPECT_EQ(line.size(), 38u - 1u);
}

TEST(WaveGeometry, SmallestAmplitudeAndGrowth)
{
    // Takes both ends of the allowed range with long bursts. At 16 no step may round down to
    // nothing and repeat a point; at 1000000 x must still fit in 32 bits.
    for (std::int64_t a : {16, 256, 1000000}) {
        SCOPED_TRACE(a);
        const Polyline line = wave_geometry(style_from_key(key_with({0x9f, 0xff, 0x7f, 0xff})), a);
        EXPECT_EQ(line.front(), (Point{0, 0}));
        EXPECT_EQ(line.back().y, 0);
        for (std::size_t i = 1; i < line.size(); ++i) {
            EXPECT_LE(line[i - 1].x, line[i].x);
            EXPECT_NE(line[i - 1], line[i]);
        }
    }
}

} } // namespace
