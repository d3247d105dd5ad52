/*
 * Checks how the decoder finds the baseline in a strip image, measures the trace relative to it,
 * and chooses between the reading as rectified and the one turned by half a turn. Synthetic strips
 * drive the baseline and trace tests, while the choice test feeds roughness, contrast and ncc
 * values straight in. Rows count downwards, so "above" means a smaller row number. Many cases sit
 * right at a limit or just past it, so they pin both its value and whether it is inclusive.
 */
#include <gtest/gtest.h>

#include "velmora-decode/decoder/Orientation.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

namespace {

// Draws a full-ink bar over columns 60 to 3131 of a 3234 by 72 strip and leaves both ends blank.
// Its centre is first_row + rows / 2, since row y covers y to y + 1: rows 22 to 25 have their
// centre at 24.
GrayImage strip_with_line(std::uint64_t first_row, std::uint64_t rows) {
    GrayImage s = GrayImage::filled(3234, 72, 0.0f);
    for (std::uint64_t y = first_row; y < first_row + rows; ++y)
        for (std::uint64_t x = 60; x < 3132; ++x) s.set(x, y, 1.0f);
    return s;
}

// Sets only the two roughness values, which is enough for choose_reading here; a baseline from
// this helper carries no measured rows.
Baseline with_roughness(float top, float bottom) {
    Baseline b;
    b.top_roughness = top;
    b.bottom_roughness = bottom;
    return b;
}

} // namespace

TEST(Orientation, StraightLineGivesBaseline24AndNoTrace) {
    GrayImage s = strip_with_line(22, 4);
    std::optional<Baseline> b = find_baseline(s);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->rows.size(), 3234u);
    // ASSERT stops at the first wrong column instead of reporting thousands of them.
    for (float r : b->rows) ASSERT_EQ(r, 24.0f);
    EXPECT_EQ(b->top_roughness, 0.0f);
    EXPECT_EQ(b->bottom_roughness, 0.0f);
    // The bar lies in the stroke window around its own baseline, so it is not counted as trace and
    // the signal stays 0.
    for (float v : trace_signal(s, &b->rows)) ASSERT_EQ(v, 0.0f);
}

// A baseline centre may lie up to 13.5 rows from row 24, limit included. The first and third cases
// hit it exactly from above and from below.
TEST(Orientation, BaselinePlacementLimits) {
    struct Case {
        std::uint64_t first_row, rows;
        bool present;
    } cases[] = {
        {9, 3, true},    // 9 + 1.5 = 10.5: exactly 13.5 rows above 24
        {8, 4, false},   // 8 + 2 = 10: 14 rows away
        {36, 3, true},   // 36 + 1.5 = 37.5
        {37, 3, false},  // 38.5
        {10, 40, false}, // a stroke of 40 rows: the ink fills the band
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first_row << "+" << c.rows);
        EXPECT_EQ(find_baseline(strip_with_line(c.first_row, c.rows)).has_value(), c.present);
    }
    // Too small a strip has no envelopes at all.
    EXPECT_FALSE(find_baseline(GrayImage::filled(60, 72, 1.0f)));
    EXPECT_FALSE(find_baseline(GrayImage::filled(3234, 7, 1.0f)));
}

// Fourteen inked columns leave a window without a measurement, fifteen are enough, so the baseline
// appears only for k = 15.
TEST(Orientation, WindowsNeedFifteenMeasuredColumns) {
    // Six windows, each with `k` inked columns of a line at rows 22–25.
    for (int k : {14, 15}) {
        SCOPED_TRACE(k);
        GrayImage s = GrayImage::filled(3234, 72, 0.0f);
        for (int wdw = 0; wdw < 6; ++wdw)
            for (int c = 0; c < k; ++c)
                for (int y = 22; y < 26; ++y) s.set(std::uint64_t(60 + 60 * wdw + c), std::uint64_t(y), 1.0f);
        EXPECT_EQ(find_baseline(s).has_value(), k == 15);
    }
}

TEST(Orientation, EnvelopeFit) {
    // Four points are too few for a fit even when they lie perfectly flat; five are enough.
    EXPECT_FALSE(fit_envelope({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 0));
    std::optional<QuadFit> f = fit_envelope({{0, 1}, {10, 2}, {20, 3}, {30, 4}, {40, 5}}, 0);
    ASSERT_TRUE(f);
    // The points lie on y = 1 + x / 10, so the curve reads 3.5 at x = 25 and no roughness is left.
    EXPECT_NEAR(f->at(25.0f), 3.5f, 1e-5);
    EXPECT_NEAR(f->roughness, 0.0f, 1e-5);
    // A top edge drops a point 1.6 rows above the curve but keeps one 2.9
    // rows below; the fit then follows the flat majority.
    std::vector<FitPoint> pts;
    for (int i = 0; i < 12; ++i) pts.push_back({float(i * 10), 20.0f});
    pts[3].y = 18.4f;
    pts[7].y = 22.9f;
    f = fit_envelope(pts, -1);
    ASSERT_TRUE(f);
    // Eleven points remain, one of them 2.9 rows low, so their mean is about 20.26. The tolerance
    // is wide because a fitted curve need not equal the mean at x = 30.
    EXPECT_NEAR(f->at(30.0f), 20.0f + 2.9f / 11.0f, 0.35f);
    std::vector<FitPoint> pts2 = pts;
    pts2[3].y = 17.0f;  // 3 rows above a top edge: dropped
    pts2[7].y = 30.0f;  // 10 rows below: beyond 3 rows, dropped
    f = fit_envelope(pts2, -1);
    ASSERT_TRUE(f);
    // With both outliers dropped, ten points at row 20 remain. The curve must read 20 at x = 70,
    // the very place of the dropped point at row 30.
    EXPECT_NEAR(f->at(70.0f), 20.0f, 1e-4);
}

TEST(Orientation, TraceSignalNeedsInkMassOfSixTenths) {
    GrayImage s = GrayImage::filled(3, 72, 0.0f);
    s.set(0, 40, 0.59f);
    s.set(1, 40, 0.6f);
    s.set(2, 26, 1.0f);  // inside the baseline stroke window: not counted
    // Without baseline rows the signal is measured from row 24. Ink in row 40 has its centre at
    // 40.5, and the distance is divided by 3: (40.5 - 24) / 3 = 5.5. A mass of exactly 0.6 counts,
    // 0.59 gives 0.
    std::vector<float> t = trace_signal(s, nullptr);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_FLOAT_EQ(t[1], (40.5f - 24.0f) / 3.0f);
    EXPECT_EQ(t[2], 0.0f);
    // The same ink measured against a baseline at row 30.
    std::vector<float> rows{30.0f, 30.0f, 30.0f};
    EXPECT_FLOAT_EQ(trace_signal(s, &rows)[1], (40.5f - 30.0f) / 3.0f);
}

TEST(Orientation, ReadingChoice) {
    const std::optional<Baseline> none;
    // The rules are tried in order: envelope roughness, then contrast if enabled, then ncc.
    // Several cases set the ncc values against the expected answer, so a pass shows that an
    // earlier rule decided.
    struct Case {
        const char *name;
        std::optional<Baseline> a, b;
        float ca, cb, na, nb;
        std::uint8_t use_contrast;
        bool turned, by_envelope;
    } cases[] = {
        {"A rough below by 0.31, B absent", with_roughness(0.1f, 0.41f), none, 0, 0, 0, 1, 1, false, true},
        {"A by exactly 0.3 falls to the ncc", with_roughness(0.0f, 0.3f), none, 0, 0, 0, 1, 1, true, false},
        {"A smooth below, B absent", with_roughness(0.5f, 0.1f), none, 0, 0, 1, 0, 1, true, true},
        {"B rough below, A absent", none, with_roughness(0.0f, 0.5f), 0, 0, 1, 0, 1, true, true},
        {"both present, B wins", with_roughness(0.3f, 0.1f), with_roughness(0.1f, 0.3f), 0, 0, 1, 0, 1, true, true},
        {"both present, A not below -0.08", with_roughness(0.05f, 0.0f), with_roughness(0.0f, 0.5f), 0, 0, 1, 0, 1,
         false, false},
        {"contrast decides", none, none, 0.1f, 0.3f, 1, 0, 1, true, false},
        {"contrast too close", none, none, 0.26f, 0.3f, 1, 0, 1, false, false},
        {"contrast off", none, none, 0.1f, 0.3f, 1, 0, 0, false, false},
        {"equal ncc: as rectified", none, none, 0, 0, 0.5f, 0.5f, 0, false, false},
        {"NaN ncc: turned", none, none, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Roughness is compared as bottom minus top. A lone reading needs more than 0.3 either
        // way. With both present, B's +0.5 does not win against A's -0.05, but +0.2 against -0.2
        // does. Contrasts of 0.1 and 0.3 turn the reading, while 0.26 and 0.3 fall through to the
        // ncc. There equal values keep the reading, and a NaN in na turns it.
        ReadingChoice r = choose_reading(c.a, c.b, c.ca, c.cb, c.na, c.nb, c.use_contrast);
        EXPECT_EQ(r.turned, c.turned);
        EXPECT_EQ(r.by_envelope, c.by_envelope);
    }
}

} } // namespace
