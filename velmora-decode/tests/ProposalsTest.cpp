#include <gtest/gtest.h>

#include <cstdlib>

#include "velmora-decode/decoder/Proposals.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

namespace {

// White image with dark horizontal bars (x0, y0, length, thickness).
GrayImage bars(std::uint64_t w, std::uint64_t h, std::vector<std::array<std::uint64_t, 4>> list, float ink = 20.0f,
               float paper = 230.0f) {
    GrayImage g = GrayImage::filled(w, h, paper);
    for (auto &b : list)
        for (std::uint64_t y = b[1]; y < b[1] + b[3]; ++y)
            for (std::uint64_t x = b[0]; x < b[0] + b[2]; ++x) g.set(x, y, ink);
    return g;
}

} // namespace

TEST(Proposals, ScoreFollowsStrokeLength) {
    struct Case {
        std::uint64_t length;
        std::uint32_t score_milli;
    } cases[] = {{600, 600}, {1000, 1000}, {1500, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const GrayImage g = bars(2000, 300, {{100, 150, c.length, 4}});
        const auto list = find_proposals(g, 2000, 300, 1.0f);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].score_milli, c.score_milli);
        EXPECT_TRUE(list[0].dark_ink);
        EXPECT_GT(list[0].likeness_milli, 800u);
        // The rectangle holds the stroke with some room along and across it.
        EXPECT_LT(list[0].rect.x, 100u);
        EXPECT_GT(list[0].rect.x + list[0].rect.w, 100u + c.length);
        EXPECT_LT(list[0].rect.y, 150u);
        EXPECT_GT(list[0].rect.y + list[0].rect.h, 154u);
    }
}

TEST(Proposals, WhatIsNeverProposed) {
    // A 23 × 23 blob (bounding box below 24) and a stroke shorter than a
    // tenth of the long side.
    EXPECT_TRUE(find_proposals(bars(400, 200, {{50, 50, 23, 23}}), 400, 200, 1.0f).empty());
    EXPECT_TRUE(find_proposals(bars(400, 200, {{50, 50, 39, 3}}), 400, 200, 1.0f).empty());
    // 24 × 3 in a 240-wide image can be.
    EXPECT_EQ(find_proposals(bars(240, 100, {{50, 50, 24, 3}}), 240, 100, 1.0f).size(), 1u);
    // A uniform image has no strokes.
    EXPECT_TRUE(find_proposals(GrayImage::filled(300, 300, 128.0f), 300, 300, 1.0f).empty());
}

TEST(Proposals, LightStrokesAndOverlapAndTheCapOfEight) {
    // Light ink on dark paper.
    const auto light = find_proposals(bars(800, 200, {{100, 100, 500, 4}}, 230.0f, 30.0f), 800, 200, 1.0f);
    ASSERT_FALSE(light.empty());
    EXPECT_FALSE(light[0].dark_ink);
    // Two parallel strokes close together: the boxes overlap heavily, one stays.
    const auto pair = find_proposals(bars(800, 200, {{100, 100, 500, 3}, {100, 109, 480, 3}}), 800, 200, 1.0f);
    EXPECT_EQ(pair.size(), 1u);
    // Twelve separate strokes: eight proposals, best (longest) first.
    std::vector<std::array<std::uint64_t, 4>> many;
    for (std::uint64_t i = 0; i < 12; ++i) many.push_back({20, 20 + 60 * i, 300 + 10 * i, 3});
    const auto list = find_proposals(bars(800, 760, many), 800, 760, 1.0f);
    ASSERT_EQ(list.size(), 8u);
    EXPECT_GE(list[0].score_milli, list[7].score_milli);
    EXPECT_EQ(list[0].rect.y / 60, 11u);
}

TEST(Proposals, WorkingCopyIsCappedAtTwoThousand) {
    // A 3000-wide frame is searched at 2000 and the rectangle comes back in
    // full-frame pixels.
    const GrayImage g = bars(3000, 600, {{300, 300, 1800, 6}});
    const auto list = proposals_for_locate(g);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_LT(list[0].rect.x, 300u);
    EXPECT_GT(list[0].rect.x + list[0].rect.w, 2100u);
    EXPECT_LE(list[0].rect.x + list[0].rect.w, 3000u);
}

TEST(Proposals, DebugLine) {
    setenv("M1_SEARCH_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    find_proposals(GrayImage::filled(50, 50, 128.0f), 50, 50, 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "proposals (0): []\n");
    testing::internal::CaptureStderr();
    const auto list = find_proposals(bars(240, 100, {{50, 50, 100, 3}}), 240, 100, 1.0f);
    const std::string text = testing::internal::GetCapturedStderr();
    ASSERT_EQ(list.size(), 1u);
    // Length 100 in a 240-wide image: 100 / 240 × 2000 = 833.
    EXPECT_EQ(text,
              "proposals (1): [CardProposal { rect: [42, 43, 114, 15], score_milli: 833, likeness_milli: 981, "
              "dark_ink: true }]\n");
    EXPECT_EQ(proposals_text({CardProposal{Rect{1, 2, 3, 4}, 5, 6, true}}),
              "[CardProposal { rect: [1, 2, 3, 4], score_milli: 5, likeness_milli: 6, dark_ink: true }]");
    unsetenv("M1_SEARCH_DEBUG");
    testing::internal::CaptureStderr();
    find_proposals(GrayImage::filled(50, 50, 128.0f), 50, 50, 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} } // namespace
