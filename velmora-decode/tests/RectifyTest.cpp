/*
 * Checks the steps that turn an ink mask into a flat card raster, each on drawn input whose
 * corners, confidences and pixels are known exactly. Whole tick searches come first, on masks made
 * with MaskBuilder; blob labelling, hull and corner order, the homography, resampling and the
 * choice of mask then get direct input. The tests share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include "velmora-decode/decoder/Rectify.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

namespace {

// Starts with an empty mask that chained block calls fill. Only the bits are drawn: m.ink is not
// updated to match.
struct MaskBuilder {
    InkMask m;
    MaskBuilder(std::uint64_t w, std::uint64_t h) {
        m.width = w;
        m.height = h;
        m.bits.assign(w * h, 0);
    }
    // A bw × bh block with its centre at (cx, cy) (odd sizes centre exactly).
    MaskBuilder &block(std::uint64_t cx, std::uint64_t cy, std::uint64_t bw, std::uint64_t bh) {
        // Coordinates are unsigned and index the bits unchecked, so a block must lie wholly inside
        // the mask. An even size centres half a pixel low: width 2 at cx 5 covers x 4 and 5, mean
        // 4.5.
        for (std::uint64_t y = cy - bh / 2; y < cy - bh / 2 + bh; ++y)
            for (std::uint64_t x = cx - bw / 2; x < cx - bw / 2 + bw; ++x) m.bits[y * m.width + x] = 1;
        return *this;
    }
};

} // namespace

TEST(Rectify, CardShapedTicksAreStrictWith999) {
    // The tick centres span 4950 × 100 pixels, a ratio of 49.5 that the strict search accepts; the
    // 100 × 100 square in the next test only passes as relaxed.
    MaskBuilder b(4971, 121);
    b.block(10, 10, 3, 3).block(4960, 10, 3, 3).block(4960, 110, 3, 3).block(10, 110, 3, 3);
    b.block(2000, 60, 5, 5);  // larger, so the ticks are not the largest blob
    TickQuad q = rectify(b.m, 1);
    EXPECT_EQ(q.status, TICKS_STRICT);
    EXPECT_EQ(q.confidence, 999);
    // A long side first, clockwise on the image.
    EXPECT_DOUBLE_EQ(q.corners[0].x, 10.0);
    EXPECT_DOUBLE_EQ(q.corners[0].y, 10.0);
    EXPECT_DOUBLE_EQ(q.corners[1].x, 4960.0);
    EXPECT_DOUBLE_EQ(q.corners[2].y, 110.0);
    EXPECT_DOUBLE_EQ(q.corners[3].x, 10.0);
}

TEST(Rectify, SquareTicksFailStrictAndPassRelaxedWith510) {
    MaskBuilder b(200, 200);
    b.block(10, 10, 3, 3).block(110, 10, 3, 3).block(110, 110, 3, 3).block(10, 110, 3, 3).block(170, 170, 5, 5);
    for (std::uint8_t strict : {0, 1}) {
        SCOPED_TRACE(int(strict));
        TickQuad q = rectify(b.m, strict);
        EXPECT_EQ(q.status, TICKS_RELAXED);
        EXPECT_EQ(q.confidence, 510);
    }
    // With the strict search on and no retries, the relaxed result stands.
    GrayImage S = GrayImage::filled(200, 200, 255.0f);
    // S is uniformly white, so the ticks can only come from the mask passed in.
    DecodeOptions o = SEARCH_DECODE_OPTIONS;
    o.threshold_retries = 0;
    EXPECT_EQ(find_ticks(S, 128.0f, b.m, o).status, TICKS_RELAXED);
}

// A larger last block is a decoy: the largest blob is left out, so without it four equal ticks tie
// for largest and none remains. Size is limited both ways: 5 pixels are too few, while 6 are
// exactly 1/400 of 2400 pixels but more than 1/400 of 2360.
TEST(Rectify, CandidateRules) {
    struct Case {
        const char *name;
        std::uint64_t w, h;
        std::vector<std::array<std::uint64_t, 4>> blocks;  // cx, cy, bw, bh
        std::uint16_t status;
    } cases[] = {
        {"three candidates", 200, 200, {{10, 10, 3, 3}, {110, 10, 3, 3}, {110, 110, 3, 3}, {170, 170, 5, 5}}, TICKS_NONE},
        {"three of four collinear",
         200, 200, {{10, 10, 3, 3}, {60, 10, 3, 3}, {110, 10, 3, 3}, {60, 110, 3, 3}, {170, 170, 5, 5}}, TICKS_NONE},
        {"a 5-pixel blob is no candidate",
         200, 200, {{10, 10, 3, 3}, {110, 10, 3, 3}, {110, 110, 3, 3}, {10, 110, 5, 1}, {170, 170, 5, 5}}, TICKS_NONE},
        {"the largest blobs are no candidates", 200, 200,
         {{10, 10, 3, 3}, {110, 10, 3, 3}, {110, 110, 3, 3}, {10, 110, 3, 3}}, TICKS_NONE},
        {"2 x 3 blobs qualify in 2400 pixels", 60, 40,
         {{5, 5, 2, 3}, {40, 5, 2, 3}, {40, 30, 2, 3}, {5, 30, 2, 3}, {52, 18, 3, 3}}, TICKS_RELAXED},
        {"but not in 2360", 59, 40, {{5, 5, 2, 3}, {40, 5, 2, 3}, {40, 30, 2, 3}, {5, 30, 2, 3}, {52, 18, 3, 3}},
         TICKS_NONE},
        {"empty mask", 50, 50, {}, TICKS_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaskBuilder b(c.w, c.h);
        for (auto &k : c.blocks) b.block(k[0], k[1], k[2], k[3]);
        EXPECT_EQ(rectify(b.m, 0).status, c.status);
    }
}

TEST(Rectify, BlobsAreEightConnectedWithMeansAndBoxes) {
    MaskBuilder b(10, 10);
    b.m.bits[1 * 10 + 1] = 1;
    b.m.bits[2 * 10 + 2] = 1;  // diagonal neighbour: same blob
    b.m.bits[2 * 10 + 3] = 1;
    b.m.bits[8 * 10 + 8] = 1;
    std::vector<Blob> blobs = find_blobs(b.m);
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].area, 3u);
    // The x values 1, 2, 3 average 2 and the y values 1, 2, 2 average 5/3. The box limits below
    // are inclusive: max_x is the last ink column.
    EXPECT_DOUBLE_EQ(blobs[0].cx, 2.0);
    EXPECT_DOUBLE_EQ(blobs[0].cy, 5.0 / 3.0);
    EXPECT_EQ(blobs[0].min_x, 1u);
    EXPECT_EQ(blobs[0].max_x, 3u);
    EXPECT_EQ(blobs[0].max_y, 2u);
    // A large solid region labels without exhausting the call stack.
    InkMask full{2000, 2000, std::vector<std::uint8_t>(4000000, 1), 4000000};
    EXPECT_EQ(find_blobs(full).size(), 1u);
}

TEST(Rectify, ConvexHullAndCornerOrder) {
    std::vector<Point> hull = convex_hull({{0, 0}, {1, 1}, {2, 2}, {0, 2}, {2, 0}, {0, 0}});
    EXPECT_EQ(hull.size(), 4u);  // the centre is inside, the duplicate goes
    // (1, 0) lies on the edge from (0, 0) to (2, 0), and such points are dropped as well.
    EXPECT_EQ(convex_hull({{0, 0}, {1, 0}, {2, 0}, {1, 1}}).size(), 3u);
    EXPECT_EQ(convex_hull({{3, 3}, {3, 3}}).size(), 1u);
    // Counter-clockwise tall input comes back clockwise with a long side first.
    std::optional<Quad> q = order_corners({Point{0, 0}, Point{0, 100}, Point{10, 100}, Point{10, 0}});
    ASSERT_TRUE(q);
    const double long_side = std::hypot((*q)[1].x - (*q)[0].x, (*q)[1].y - (*q)[0].y);
    EXPECT_DOUBLE_EQ(long_side, 100.0);
    EXPECT_FALSE(order_corners({Point{0, 0}, Point{1, 0}, Point{2, 0}, Point{1, 5}}));
}

TEST(Rectify, HomographySolving) {
    std::optional<Homography> h = solve_homography(RASTER_TICKS, RASTER_TICKS);
    ASSERT_TRUE(h);
    const double expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR((*h)[i], expected[i], 1e-9) << i;

    Quad one_point{{{5, 5}, {5, 5}, {5, 5}, {5, 5}}};
    // With every target at (5, 5), the equations' column for h[6] is -5 times the sum of those for
    // h[0] and h[3], so no unique solution exists.
    EXPECT_FALSE(solve_homography(RASTER_TICKS, one_point));
    Quad two_equal{{{0, 0}, {0, 0}, {100, 40}, {0, 40}}};
    // Two equal targets still give a map, so a result does not prove that the four corners are
    // distinct.
    EXPECT_TRUE(solve_homography(RASTER_TICKS, two_equal));

    // A general map sends the raster ticks onto its targets.
    Quad target{{{100, 50}, {900, 80}, {880, 120}, {110, 100}}};
    h = solve_homography(RASTER_TICKS, target);
    ASSERT_TRUE(h);
    for (int i = 0; i < 4; ++i) {
        const double u = RASTER_TICKS[i].x, v = RASTER_TICKS[i].y;
        const double d = (*h)[6] * u + (*h)[7] * v + 1.0;
        EXPECT_NEAR(((*h)[0] * u + (*h)[1] * v + (*h)[2]) / d, target[i].x, 1e-6);
        EXPECT_NEAR(((*h)[3] * u + (*h)[4] * v + (*h)[5]) / d, target[i].y, 1e-6);
    }
}

TEST(Rectify, ResamplingWithTheIdentityCopiesThePatch) {
    GrayImage patch = GrayImage::filled(3000, 50, 0.0f);
    // Values stay within 0 to 250, so no copied pixel can pass for the 255 expected outside the
    // patch.
    for (std::uint64_t y = 0; y < 50; ++y)
        for (std::uint64_t x = 0; x < 3000; ++x) patch.set(x, y, float((x * 7 + y * 13) % 251));
    Homography id{1, 0, 0, 0, 1, 0, 0, 0, 1};
    GrayImage r = resample_card(patch, id);
    ASSERT_EQ(r.width, RASTER_WIDTH);
    ASSERT_EQ(r.height, RASTER_HEIGHT);
    EXPECT_EQ(r.get(0, 0), patch.get(0, 0));
    EXPECT_EQ(r.get(2999, 49), patch.get(2999, 49));
    EXPECT_EQ(r.get(1234, 17), patch.get(1234, 17));
    // The raster reaches beyond the 3000 × 50 patch; there it reads white, not the nearest edge
    // pixel.
    EXPECT_EQ(r.get(3000, 10), 255.0f);
    EXPECT_EQ(r.get(10, 60), 255.0f);
}

TEST(Rectify, LocalMaskReplacesAnInkHeavyOtsuMask) {
    // Left half dark (ink by Otsu, 50 %), with a few darker dots on the
    // light half; the local mask keeps only pixels well below their
    // neighbourhood.
    GrayImage S = GrayImage::filled(100, 40, 200.0f);
    for (std::uint64_t y = 0; y < 40; ++y)
        for (std::uint64_t x = 0; x < 50; ++x) S.set(x, y, 60.0f);
    S.set(80, 20, 100.0f);
    // Otsu splits 60 from 100 and above, so the dot at 100 is not ink. Both masks use the same S
    // and T; only the options differ.
    const float T = otsu_threshold(S);
    InkMask otsu = ink_mask(S, T, SINGLE_PASS_DECODE_OPTIONS);
    EXPECT_EQ(otsu.ink, 50u * 40u);  // over 8 % of the patch
    EXPECT_EQ(otsu.bits[20 * 100 + 80], 0);
    InkMask local = ink_mask(S, T, SEARCH_DECODE_OPTIONS);
    EXPECT_LT(local.ink, otsu.ink);
    // The dot is 100 among 200s and stays; the pixel at (10, 20) has the same 60 as its neighbours
    // and drops out.
    EXPECT_EQ(local.bits[20 * 100 + 80], 1);
    EXPECT_EQ(local.bits[20 * 100 + 10], 0);  // deep inside the dark half
}

} } // namespace
