// Regression frames: a few small camera-like PNG frames kept beside the
// tests with what the image search reported for each when they were made.
// Any change in how the search reads them shows up here.
//
// The frames are never rewritten by the ordinary run. To make them again on
// purpose (after a deliberate change to the decoder or to the frame drawing),
// run the disabled generator and commit the files it writes:
//
//   velmora-decodeTests --gtest_also_run_disabled_tests --gtest_filter=FixtureFrames.DISABLED_Regenerate
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/raster/Raster.h"
#include "velmora-decode/velmora_engine.h"

namespace { namespace VELMORA_UNITY_ID {

namespace raster = velmora::raster;

namespace {

const std::string FIXTURES = VELMORA_DECODE_FIXTURES;
const std::string EXPECTED = FIXTURES + "/expected.txt";

// A flag of -1 ("-" in the file) is not compared: when no attempt reads a
// card, the search reports whichever of the failures that went furthest
// finished first, so the reported attempt's flags depend on thread timing.
struct Expected {
    std::string file;
    int status = 0, stage = 0;
    std::uint64_t locator = 0;
    int inverted = -1, rot90 = -1;
};

bool read_flag(const std::string &text, int &flag) {
    if (text == "-") flag = -1;
    else if (text == "0" || text == "1") flag = text[0] - '0';
    else return false;
    return true;
}

std::vector<Expected> read_expected(const std::string &path) {
    std::vector<Expected> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Expected e;
        std::string locator, inverted, rot90;
        fields >> e.file >> e.status >> e.stage >> locator >> inverted >> rot90;
        if (!fields || locator.size() != 16 || !read_flag(inverted, e.inverted) || !read_flag(rot90, e.rot90)) {
            ADD_FAILURE() << "unreadable expectation line: " << line;
            continue;
        }
        e.locator = std::stoull(locator, nullptr, 16);
        out.push_back(e);
    }
    return out;
}

VelmoraSearchResult search(const std::vector<std::uint8_t> &rgba, int width, int height) {
    return velmora_search(rgba.data(), std::uint32_t(width), std::uint32_t(height), std::uint32_t(width) * 4,
                          raster::NO_DEADLINE_MS, 0, 0, 0, 0);
}

} // namespace

TEST(FixtureFrames, SearchReportsWhatWasRecorded) {
    const std::vector<Expected> expected = read_expected(EXPECTED);
    ASSERT_FALSE(expected.empty()) << "no expectations in " << EXPECTED;
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.file);
        std::vector<std::uint8_t> rgba;
        int width = 0, height = 0;
        ASSERT_TRUE(raster::read_png(FIXTURES + "/" + e.file, rgba, width, height));
        const VelmoraSearchResult r = search(rgba, width, height);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.stage_reached, e.stage);
        EXPECT_EQ(r.locator, e.locator);
        if (e.inverted >= 0) {
            EXPECT_EQ(r.inverted, e.inverted);
        }
        if (e.rot90 >= 0) {
            EXPECT_EQ(r.rot90, e.rot90);
        }
        EXPECT_EQ(r.timed_out, 0);
    }
}

// Draws the frames from fixed seeds, checks that each shows what it is meant
// to (the drawn card read, or no read), and writes the PNGs and the
// expectation file into the fixture folder.
TEST(FixtureFrames, DISABLED_Regenerate) {
    struct Frame {
        const char *file;
        std::uint32_t material_seed;
        raster::FrameSpec spec;
        bool readable;
    };
    auto spec = [](int width, int height, double card_px, auto edit) {
        raster::FrameSpec f;
        f.width = width;
        f.height = height;
        f.cx = width / 2.0;
        f.cy = height / 2.0;
        f.card_px = card_px;
        edit(f);
        return f;
    };
    // Below about 820 pixels across the card's trace is too fine to read, so
    // the readable cards get a 960-pixel frame.
    const Frame frames[] = {
        {"tilted.png", 701, spec(960, 540, 920, [](raster::FrameSpec &f) { f.tilt = 12; f.rotation = -3; }), true},
        {"rotated90.png", 702, spec(540, 960, 920, [](raster::FrameSpec &f) { f.rotation = 90; }), true},
        {"inverted.png", 703,
         spec(960, 540, 920, [](raster::FrameSpec &f) { f.ink = 235; f.paper = 25; f.background = 140; }), true},
        {"no-card.png", 704, spec(640, 360, 600, [](raster::FrameSpec &f) { f.card = false; }), false},
        {"card-too-small.png", 705, spec(640, 360, 600, [](raster::FrameSpec &f) { f.rotation = 2; }), false},
    };
    std::ofstream out(EXPECTED, std::ios::trunc);
    ASSERT_TRUE(out) << EXPECTED;
    out << "# Image search results of the frames beside this file, one per line:\n"
           "# file, status, stage reached, locator (16 hex digits), inverted, quarter turn\n"
           "# (\"-\": not compared, the flags of an unread frame depend on which attempt finished first)\n";
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.file);
        std::uint64_t id = 0;
        const raster::CardDrawing card = raster::card_for_material(raster::random_material(f.material_seed), id);
        const std::vector<std::uint8_t> rgba = raster::render_frame(card, f.spec);
        const VelmoraSearchResult r = search(rgba, f.spec.width, f.spec.height);
        if (f.readable) {
            ASSERT_EQ(r.status, 0);
            ASSERT_EQ(r.locator, id);
            ASSERT_EQ(r.inverted, f.spec.ink > f.spec.paper ? 1 : 0);
        } else {
            ASSERT_EQ(r.status, 1);
        }
        ASSERT_TRUE(raster::write_png(FIXTURES + "/" + f.file, rgba, f.spec.width, f.spec.height));
        const bool read = r.status == 0;
        char line[160];
        std::snprintf(line, sizeof line, "%s %d %d %016" PRIx64 " %s %s\n", f.file, r.status, r.stage_reached,
                      std::uint64_t(r.locator), read ? (r.inverted ? "1" : "0") : "-",
                      read ? (r.rot90 ? "1" : "0") : "-");
        out << line;
    }
}

} } // namespace
