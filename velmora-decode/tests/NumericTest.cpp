/*
 * Checks the numeric helpers of the decoder and its two option records against hand-worked values.
 * Two builders make small images: one wraps a single coloured pixel for the gray conversion, the
 * other wraps a list of floats for sampling, thresholding and rotation. Many expectations compare
 * floats exactly, so a change in rounding or in the order of operations can fail them even when
 * the result looks close. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include "velmora-decode/decoder/Numeric.h"
#include "velmora-decode/decoder/Options.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

namespace {

PackedImage one_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return PackedImage{1, 1, {r, g, b, a}};
}

// Takes v row by row, so pixel (x, y) sits at y * w + x. The sizes are not checked against v, so
// the caller must pass w * h values.
GrayImage image_of(std::uint64_t w, std::uint64_t h, std::vector<float> v) {
    GrayImage g;
    g.width = w;
    g.height = h;
    g.data = std::move(v);
    return g;
}

} // namespace

// Pure red gives 255 * 0.299, about 76.245, and the three weights add up so that white stays
// exactly 255 and gray 128 stays 128. The comparison is exact, down to the last float bit.
TEST(Numeric, GrayConversionWeightsEachChannelExactly) {
    struct Case {
        std::uint8_t r, g, b;
        float expected;
    } cases[] = {
        {255, 0, 0, 76.2449951171875f}, {0, 255, 0, 149.68499755859375f}, {0, 0, 255, 29.06999969482422f},
        {255, 255, 255, 255.0f},         {128, 128, 128, 128.0f},
    };
    for (const Case &c : cases) {
        // The casts matter: a std::uint8_t would be streamed as a character, not as a number.
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        // The expected gray is the same for all three alphas, so alpha must not scale or blend the
        // result.
        for (std::uint8_t alpha : {0, 77, 255}) {
            GrayImage g = luma_image(one_pixel(c.r, c.g, c.b, alpha));
            // ASSERT stops here on an empty result, before data[0] is read.
            ASSERT_EQ(g.data.size(), 1u);
            EXPECT_EQ(g.data[0], c.expected);
        }
    }
}

TEST(Numeric, BilinearSamplingInsideAtBordersAndOutside) {
    // 4 × 5 image whose pixel (x, y) holds 10·y + x.
    std::vector<float> v;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) v.push_back(float(10 * y + x));
    GrayImage img = image_of(4, 5, v);
    // Whole coordinates land on a pixel itself: column 2 of row 3 holds 10 * 3 + 2 = 32.
    EXPECT_EQ(sample_bilinear(img, 2.0, 3.0, 255.0f), 32.0f);
    // Half a pixel beyond the last column: half last column, half outside.
    EXPECT_FLOAT_EQ(sample_bilinear(img, 3.5, 1.0, 100.0f), (13.0f + 100.0f) / 2.0f);
    // Three of the four neighbours outside.
    EXPECT_FLOAT_EQ(sample_bilinear(img, -0.5, -0.5, 40.0f), (3.0f * 40.0f + 0.0f) / 4.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN or infinite coordinate gives the outside value instead of reaching an index
    // computation.
    EXPECT_EQ(sample_bilinear(img, nan, 1.0, 7.0f), 7.0f);
    EXPECT_EQ(sample_bilinear(img, 1.0, std::numeric_limits<double>::infinity(), 7.0f), 7.0f);
    // With a NaN outside value, weight 0 on the column beyond still poisons.
    EXPECT_TRUE(std::isnan(sample_bilinear(img, 3.0, 1.0, nan)));
    // Columns 2 and 3 and rows 1 and 2 are all inside the image, so the NaN outside value takes no
    // part and the pixel's 12 comes back.
    EXPECT_EQ(sample_bilinear(img, 2.0, 1.0, nan), 12.0f);
    // Far-away finite coordinates read as outside and do not misbehave.
    EXPECT_EQ(sample_bilinear(img, 1e300, -1e300, 9.0f), 9.0f);
}

// The threshold is a bin number from a histogram of the values. With bins 10 and 200 filled, every
// cut from 10 up to 199 separates them equally well, and the lowest is returned. When fewer than
// two bins are filled there is nothing to separate and the answer is 128, which is also why a NaN
// counted with the zeros gives 128.
TEST(Numeric, OtsuThreshold) {
    struct Case {
        const char *name;
        std::vector<float> values;
        float expected;
    } cases[] = {
        {"half 10 half 200: lowest of the equal bins", {10, 10, 10, 200, 200, 200}, 10.0f},
        {"one value", {77, 77, 77, 77}, 128.0f},
        {"empty", {}, 128.0f},
        // -5 joins bin 0 and 300 bin 255: two bins, so the threshold is 0.
        {"out of range into end bins", {-5, 0, 300, 255}, 0.0f},
        // 254.9 counts in bin 254, so there are two bins and the lower wins.
        {"254.9 in bin 254", {254.9f, 255.0f}, 254.0f},
        {"NaN in bin 0", {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}, 128.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The values form a single row; the empty case becomes a 0 by 0 image, so size and data
        // still agree.
        EXPECT_EQ(otsu_threshold(image_of(c.values.size(), c.values.empty() ? 0 : 1, c.values)), c.expected);
    }
}

// Pixel (x, y) of the result comes from (width - 1 - x, height - 1 - y). Here the data 1 to 6
// comes out as 6 to 1, while width and height stay 3 and 2, unlike in a quarter turn.
TEST(Numeric, HalfTurnReversesPositions) {
    GrayImage img = image_of(3, 2, {1, 2, 3, 4, 5, 6});
    GrayImage r = rotated_half_turn(img);
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.height, 2u);
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 3; ++x) EXPECT_EQ(r.get(x, y), img.get(2 - x, 1 - y));
}

TEST(Numeric, AngleAndLevelTables) {
    // Entry i stands for -60 + i / 2 degrees: entry 0 is -60, entry 1 is -59.5, entry 120 is 0 and
    // entry 240 is +60. The middle entry must be exactly sine 0 and cosine 1, so it is compared
    // without tolerance.
    AngleTable t = angle_table();
    EXPECT_EQ(t.size(), 241u);
    EXPECT_EQ(t[120].sin, 0.0f);
    EXPECT_EQ(t[120].cos, 1.0f);
    EXPECT_NEAR(t[0].sin, -0.866025, 1e-6);
    EXPECT_NEAR(t[0].cos, 0.5, 1e-6);
    EXPECT_NEAR(t[240].sin, 0.866025, 1e-6);
    EXPECT_NEAR(t[240].cos, 0.5, 1e-6);
    EXPECT_NEAR(t[1].sin, std::sin(-59.5 * M_PI / 180.0), 1e-6);
    // Index 5 must give the same fraction as index 1, so an index above 4 is still accepted.
    EXPECT_EQ(level_fraction(5), level_fraction(1));
    EXPECT_EQ(level_fraction(1), 0.641f);
    EXPECT_EQ(level_fraction(3), 1.0f);
}

TEST(Numeric, RoundingMediansAndFloatRules) {
    // Halves round away from zero, so 0.25 becomes 0.3 and -0.25 becomes -0.3; rounding halves to
    // even would give 0.2 and 2.0 in these checks.
    EXPECT_EQ(round_tenth(0.25), 0.3);
    EXPECT_EQ(round_tenth(-0.25), -0.3);
    EXPECT_EQ(round_tenth(1.04), 1.0);
    EXPECT_EQ(round_hundredth(0.125f), 0.13f);
    EXPECT_EQ(rnd(2.5), 3.0);
    EXPECT_EQ(rnd(-2.5), -3.0);
    // With an even count the upper of the two middle values is taken, not their mean: sorted 1, 2,
    // 3, 4 gives 3.
    EXPECT_EQ(median_of({4, 1, 3, 2}), 3.0f);
    EXPECT_EQ(median_of({9}), 9.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The minimum and maximum skip a NaN if the other operand is a number, but clampf passes a NaN
    // through, so callers cannot rely on it to remove one.
    EXPECT_EQ(fmin_nan(nan, 2.0f), 2.0f);
    EXPECT_EQ(fmax_nan(3.0f, nan), 3.0f);
    EXPECT_TRUE(std::isnan(fmax_nan(nan, nan)));
    EXPECT_TRUE(std::isnan(clampf(nan, 0.0f, 1.0f)));
    EXPECT_EQ(clampf(-2.0f, 0.0f, 1.0f), 0.0f);
    // Conversion to an index cuts off the fraction and maps negatives and NaN to 0. The unsigned
    // conversion saturates, so 1e9 becomes 65535 instead of wrapping.
    EXPECT_EQ(to_index(-3.7), 0u);
    EXPECT_EQ(to_index(nan), 0u);
    EXPECT_EQ(to_index(7.9), 7u);
    EXPECT_EQ(to_unsigned<std::uint16_t>(1e9), 65535u);

    // NaN keys go last; numbers keep their order and ties their input order.
    std::vector<float> v{3, nan, -0.0f, 1, 0.0f};
    sort_floats(v);
    // Both zeros compare equal to 0.0f, so only the sign bits below show that the sort was stable.
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_TRUE(std::signbit(v[0]));  // −0 came first in the input
    EXPECT_FALSE(std::signbit(v[1]));
    EXPECT_EQ(v[2], 1.0f);
    EXPECT_EQ(v[3], 3.0f);
    EXPECT_TRUE(std::isnan(v[4]));
}

TEST(Options, TheTwoRecordsDifferOnlyInTheirSwitches) {
    const DecodeOptions &s = SEARCH_DECODE_OPTIONS, &p = SINGLE_PASS_DECODE_OPTIONS;
    EXPECT_EQ(s.symbol_floor_milli, 200);
    EXPECT_EQ(s.sync_threshold_milli, 450);
    EXPECT_EQ(s.blur_sigma_milli, 0);
    EXPECT_EQ(p.symbol_floor_milli, s.symbol_floor_milli);
    EXPECT_EQ(p.sync_threshold_milli, s.sync_threshold_milli);
    EXPECT_EQ(p.blur_sigma_milli, s.blur_sigma_milli);
    // The switches are listed by hand in the same order as the expected values. A new switch has
    // to be added to both lists and to the loop bound.
    const std::uint8_t search_switches[] = {s.adaptive_levels, s.level_variant, s.local_mask, s.mask_floor,
                                            s.strict_quad, s.use_contrast, s.threshold_retries, s.strip_paper,
                                            s.payload_rescue, s.find_envelopes};
    const std::uint8_t expected[] = {1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
    // The index is printed on failure because the bare values do not tell which switch differed.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(search_switches[i], expected[i]) << i;
    const std::uint8_t single[] = {p.adaptive_levels, p.level_variant, p.local_mask, p.mask_floor, p.strict_quad,
                                   p.use_contrast, p.threshold_retries, p.strip_paper, p.payload_rescue,
                                   p.find_envelopes};
    for (std::uint8_t sw : single) EXPECT_EQ(sw, 0);
}

} } // namespace
