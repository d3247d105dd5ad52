// Camera-like frames: the card of a random key, drawn as the application
// draws it, warped into frames and read back by the image search.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/raster/Raster.h"
#include "velmora-decode/velmora_engine.h"

namespace { namespace VELMORA_UNITY_ID {

namespace raster = velmora::raster;

namespace {

// A drawn card together with the id that the search must report as its locator.
struct Card {
    raster::CardDrawing drawing;
    std::uint64_t id = 0;
};

Card card_of(std::uint32_t seed) {
    Card c;
    c.drawing = raster::card_for_material(raster::random_material(seed), c.id);
    return c;
}

// The card's bounding box in the frame.
struct Box {
    double x0, y0, x1, y1;
};
Box card_box(const Card &c, const raster::FrameSpec &f) {
    auto pts = raster::card_corners_in_frame(c.drawing, f);
    // Starts inside out, so the first corner replaces all four limits.
    Box b{1e9, 1e9, -1e9, -1e9};
    for (auto &p : pts) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

void expect_crop_holds_card(const VelmoraSearchResult &r, const Box &b) {
    // The reported region covers most of the card.
    const double ix = std::min<double>(r.crop_x + r.crop_w, b.x1) - std::max<double>(r.crop_x, b.x0);
    const double iy = std::min<double>(r.crop_y + r.crop_h, b.y1) - std::max<double>(r.crop_y, b.y0);
    EXPECT_GT(ix, 0.8 * (b.x1 - b.x0)) << r.crop_x << "," << r.crop_y << " " << r.crop_w << "x" << r.crop_h;
    EXPECT_GT(iy, 0.5 * (b.y1 - b.y0)) << r.crop_x << "," << r.crop_y << " " << r.crop_w << "x" << r.crop_h;
}

} // namespace

// Varies the drawing conditions from case to case and checks both the id and how the search says
// it got there. Each case draws its own card, with seeds 101 to 113 in table order, so a case
// inserted in the middle changes the cards of those after it.
TEST(CameraFrame, CardsAreReadAcrossPoseBlurNoiseAndLight) {
    struct Case {
        const char *name;
        raster::FrameSpec spec;
        bool jpeg = false;
        int expect_inverted = 0;
        bool expect_erasures = false;
        int expect_rot90 = 0;
    };
    // The card fills most of the frame's width, as in a still the scanner
    // takes once it has followed the card.
    auto spec = [](auto edit) {
        // The shared card size is set before edit runs, so a case can still replace it, as the
        // tilted and off-centre ones do.
        raster::FrameSpec f;
        f.card_px = 1150;
        edit(f);
        return f;
    };
    // The values after a spec fill jpeg, expect_inverted, expect_erasures and expect_rot90, in
    // that order. The card turned by 180 degrees keeps expect_rot90 at 0, because the plan knows
    // only unturned and quarter-turned attempts and an unturned one has to read it upside down.
    const Case cases[] = {
        {"square on", spec([](raster::FrameSpec &) {})},
        {"tilted 30 degrees", spec([](raster::FrameSpec &f) { f.tilt = 30; f.card_px = 1180; })},
        {"tilted -20 degrees and rotated 5", spec([](raster::FrameSpec &f) { f.tilt = -20; f.rotation = -5; })},
        {"rotated 8 degrees", spec([](raster::FrameSpec &f) { f.rotation = 8; })},
        {"rotated 90 degrees in a portrait frame", spec([](raster::FrameSpec &f) {
             // The portrait frame swaps its sides, so the card's centre has to move with them to
             // 360, 640.
             f.rotation = 90;
             f.width = 720;
             f.height = 1280;
             f.cx = 360;
             f.cy = 640;
         }),
         false, 0, false, 1},
        {"rotated 180 degrees", spec([](raster::FrameSpec &f) { f.rotation = 180; })},
        {"blurred", spec([](raster::FrameSpec &f) { f.blur = 1.2; })},
        {"noisy", spec([](raster::FrameSpec &f) { f.noise = 10; f.seed = 5; })},
        {"uneven light", spec([](raster::FrameSpec &f) { f.lighting = 0.45; })},
        {"JPEG round trip", spec([](raster::FrameSpec &f) { f.noise = 3; }), true},
        {"light ink on dark paper", spec([](raster::FrameSpec &f) { f.ink = 235; f.paper = 25; f.background = 140; }),
         false, 1},
        {"payload partly covered",
         spec([](raster::FrameSpec &f) { f.covers = {{3000, -64, 3300, 128}}; }), false, 0, true},
        {"off centre", spec([](raster::FrameSpec &f) { f.card_px = 1000; f.cx = 560; f.cy = 150; })},
    };
    std::uint32_t seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Card card = card_of(++seed);
        std::vector<std::uint8_t> rgba = raster::render_frame(card.drawing, c.spec);
        if (c.jpeg) rgba = raster::jpeg_round_trip(rgba, c.spec.width, c.spec.height, 80);
        // Searches without a crop or a practical deadline, so a slow machine does not turn a
        // readable card into a time-out.
        const VelmoraSearchResult r = velmora_search_uncropped(rgba.data(), std::uint32_t(c.spec.width),
                                                               std::uint32_t(c.spec.height),
                                                               std::uint32_t(c.spec.width * 4),
                                                               raster::NO_DEADLINE_MS);
        // A failed ASSERT leaves the whole test, so the cases after it do not run; the EXPECT
        // checks below let the loop go on.
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.stage_reached, 6);
        EXPECT_EQ(r.locator, card.id);
        EXPECT_EQ(r.timed_out, 0);
        EXPECT_EQ(r.inverted, c.expect_inverted);
        EXPECT_EQ(r.rot90, c.expect_rot90);
        EXPECT_EQ(r.stage_confidence_milli[6], 1000);
        // This is the lowest confidence of the recorded stages, so one stage at 0 is enough to
        // fail it.
        EXPECT_GT(r.confidence_milli, 0);
        // Covering part of the payload must show up as erasures and a lower stage 5, while stage 6
        // above still has to reach 1000.
        if (c.expect_erasures) {
            EXPECT_GT(r.erasures, 0);
            EXPECT_LT(r.stage_confidence_milli[5], 1000);
        }
        // The search stops at the first success, so it may run fewer attempts than planned but not
        // more.
        EXPECT_GE(r.attempts_planned, r.attempts_run);
        expect_crop_holds_card(r, card_box(card, c.spec));
    }
}

// Covers larger frames through both entry points: the search without a crop, and the one that
// takes a crop from the caller. The seeds, 501 and 502, differ from those of the test above.
TEST(CameraFrame, LargeFrames) {
    struct Case {
        const char *name;
        int width, height;
        double card_px, rotation;
        bool crop;
    } cases[] = {
        {"1920 x 1080", 1920, 1080, 1500, 3, false},
        {"4032 x 3024 with a crop around the card", 4032, 3024, 3200, -4, true},
    };
    std::uint32_t seed = 500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Card card = card_of(++seed);
        raster::FrameSpec f;
        f.width = c.width;
        f.height = c.height;
        f.cx = c.width / 2.0;
        // Moves the card 40 pixels below the middle, so the frame's centre line is not where it
        // lies.
        f.cy = c.height / 2.0 + 40;
        f.card_px = c.card_px;
        f.rotation = c.rotation;
        f.noise = 2;
        const std::vector<std::uint8_t> rgba = raster::render_frame(card.drawing, f);
        const Box b = card_box(card, f);
        VelmoraSearchResult r;
        if (c.crop) {
            // Leaves a margin of 40 pixels on each side, hence 80 on the size. The casts need
            // non-negative values, so the card must lie at least 40 pixels inside the top and left
            // edges.
            const std::uint32_t x = std::uint32_t(b.x0 - 40), y = std::uint32_t(b.y0 - 40);
            const std::uint32_t w = std::uint32_t(b.x1 - b.x0 + 80), h = std::uint32_t(b.y1 - b.y0 + 80);
            r = velmora_search(rgba.data(), std::uint32_t(f.width), std::uint32_t(f.height),
                               std::uint32_t(f.width * 4), raster::NO_DEADLINE_MS, x, y, w, h);
            ASSERT_EQ(r.status, 0);
            // The caller's crop is the first attempt and reads the card.
            EXPECT_EQ(r.crop_x, x);
            // Only the horizontal position and width are compared exactly; the vertical extent is
            // covered by expect_crop_holds_card below.
            EXPECT_EQ(r.crop_w, w);
        } else {
            r = velmora_search_uncropped(rgba.data(), std::uint32_t(f.width), std::uint32_t(f.height),
                                         std::uint32_t(f.width * 4), raster::NO_DEADLINE_MS);
            ASSERT_EQ(r.status, 0);
        }
        EXPECT_EQ(r.locator, card.id);
        EXPECT_EQ(r.stage_reached, 6);
        expect_crop_holds_card(r, b);
    }
}

} } // namespace
