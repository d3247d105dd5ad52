#include <gtest/gtest.h>

#include "velmora-decode/decoder/Patches.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

TEST(Patches, LevelTargets) {
    struct Case {
        std::uint64_t long_side;
        std::vector<std::uint32_t> targets;
    } cases[] = {
        {3000, {2000, 2800, 1400, 3000, 1000, 700}},
        {2900, {2000, 2800, 1400, 1000, 700}},
        {1920, {1400, 1920, 1000, 700}},
        {1280, {1280, 1000, 700}},
        {720, {720}},
        {5000, {2000, 2800, 1400, 4000, 1000, 700}},
        {10, {10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.long_side);
        EXPECT_EQ(level_targets(c.long_side), c.targets);
    }
}

TEST(Patches, LevelSizesAndLazyImages) {
    const GrayImage gray = GrayImage::filled(1920, 1080, 100.0f);
    const std::vector<ScaleLevel> levels = scale_levels(gray);
    ASSERT_EQ(levels.size(), 4u);
    const std::uint64_t sizes[4][2] = {{1400, 788}, {1920, 1080}, {1000, 563}, {700, 394}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(levels[i].width, sizes[i][0]) << i;
        EXPECT_EQ(levels[i].height, sizes[i][1]) << i;
        EXPECT_FALSE(levels[i].scaled_cell->built());
    }
    EXPECT_EQ(levels[3].windows_turned.size(), 32u);
    // Scale 1: an exact copy; the turned image is built on first use only.
    EXPECT_EQ(levels[1].scaled(gray).data, gray.data);
    EXPECT_TRUE(levels[1].scaled_cell->built());
    EXPECT_FALSE(levels[1].turned_cell->built());
    EXPECT_EQ(levels[1].turned(gray).width, 1080u);
    EXPECT_FALSE(levels[0].scaled_cell->built());
    // The 1000 level's image has the level's own size: its height rounds
    // 562.49998 in single precision up to 563, so the full-level rectangle and
    // the window grids of the plan cover all of it.
    const GrayImage &small = levels[2].scaled(gray);
    EXPECT_EQ(small.width, levels[2].width);
    EXPECT_EQ(small.height, levels[2].height);
    const GrayImage &small_turned = levels[2].turned(gray);
    EXPECT_EQ(small_turned.width, levels[2].height);
    EXPECT_EQ(small_turned.height, levels[2].width);
}

TEST(Patches, WindowGrids) {
    EXPECT_TRUE(window_grid(219, 1000).empty());
    EXPECT_EQ(window_grid(394, 700).size(), 32u);
    const std::vector<Rect> g = window_grid(1400, 1050);
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(g[0], (Rect{0, 262, 1400, 525}));
    // The quarter window at the same distance comes right after it.
    EXPECT_EQ(g[1], (Rect{350, 393, 700, 263}));
    // The first shape's rows: 0, 262, 524 and the last start 525.
    for (std::uint32_t y : {0u, 262u, 524u, 525u})
        EXPECT_NE(std::find(g.begin(), g.end(), Rect{0, y, 1400, 525}), g.end()) << y;
    EXPECT_LE(window_grid(4000, 3000).size(), 48u);
    EXPECT_EQ(window_grid(4000, 3000).size(), 48u);
}

TEST(Patches, ImageOperations) {
    GrayImage img = GrayImage::filled(4, 2, 0.0f);
    for (std::uint64_t i = 0; i < 8; ++i) img.data[i] = float(i);
    // Quarter turn clockwise: the left column becomes the top row, bottom up.
    GrayImage r = rotate_cw(img);
    ASSERT_EQ(r.width, 2u);
    ASSERT_EQ(r.height, 4u);
    EXPECT_EQ(r.get(0, 0), img.get(0, 1));
    EXPECT_EQ(r.get(1, 0), img.get(0, 0));
    EXPECT_EQ(r.get(0, 3), img.get(3, 1));
    // Crops clip at the image and are empty beyond it.
    GrayImage c = crop_image(img, Rect{2, 1, 10, 10});
    EXPECT_EQ(c.width, 2u);
    EXPECT_EQ(c.height, 1u);
    EXPECT_EQ(c.data, (std::vector<float>{6, 7}));
    EXPECT_EQ(crop_image(img, Rect{9, 0, 2, 2}).width, 0u);
    // Area averages: halving averages 2 × 2 blocks; a third keeps weights.
    GrayImage half = resample_area(img, 0.5f);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 1u);
    EXPECT_FLOAT_EQ(half.data[0], (0 + 1 + 4 + 5) / 4.0f);
    GrayImage row = GrayImage::filled(3, 1, 0.0f);
    row.data = {0, 3, 9};
    GrayImage two = resample_area(row, 0.66f);
    ASSERT_EQ(two.width, 2u);
    EXPECT_FLOAT_EQ(two.data[0], (0 * 1.0f + 3 * 0.5f) / 1.5f);
    EXPECT_EQ(resample_area(img, 1.0f).data, img.data);
}

TEST(Patches, PatchSizeLimitAndPixelConversion) {
    GrayImage gray = GrayImage::filled(64, 64, 0.4f);
    gray.set(1, 0, 300.0f);
    gray.set(2, 0, 127.5f);
    const std::vector<ScaleLevel> levels = scale_levels(gray);
    auto patch = build_patch(levels, gray, 0, Rect{}, Rect{0, 0, 16, 16}, false, true);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->width, 16u);
    EXPECT_EQ(patch->bytes[0], 255);  // 0.4 → 0 → inverted 255
    EXPECT_EQ(patch->bytes[3], 255);
    EXPECT_EQ(patch->bytes[4], 0);    // 300 → 255 → inverted 0
    EXPECT_EQ(patch->bytes[8], 255 - 128);
    EXPECT_FALSE(build_patch(levels, gray, 0, Rect{}, Rect{0, 0, 15, 40}, false, false));
    // Turned: a 40 × 16 region becomes 16 × 40.
    auto turned = build_patch(levels, gray, 0, Rect{}, Rect{0, 0, 40, 16}, true, false);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 16u);
    EXPECT_EQ(turned->height, 40u);
    // A level attempt crops the level image.
    auto full = build_patch(levels, gray, 0, Rect{0, 0, 64, 64}, std::nullopt, false, false);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->bytes.size(), 64u * 64u * 4u);
}

} } // namespace
