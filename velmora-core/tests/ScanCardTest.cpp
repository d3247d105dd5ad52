/*
 * Checks the scan card from its basic dimensions up to the finished JSON. Most tests skip the
 * hashing and give card_layout either the symbols of a chosen mark number or one symbol repeated,
 * so each expected coordinate can be worked out by hand. The last test starts from material and
 * compares with the same helper, which ties the two routes together.
 */
#include "velmora-core/MarkDrawing.h"
#include "velmora-core/ScanCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::engine;

namespace {

// Enters the chain at the mark number, so a test can choose the payload without finding material
// that hashes to it.
std::string json_for(std::uint64_t id)
{
    const EncodedPayload e = encode_payload(MarkPayload::make(id));
    return card_geometry_json(card_layout(e.symbols, e.layout, 256));
}

// Leaves out both markers, so the expected lists below lack their closing bracket. A missing open
// gives an empty string, a missing close the rest of the text.
std::string between(const std::string& text, const std::string& open, const std::string& close)
{
    const auto a = text.find(open);
    if (a == std::string::npos) {
        return {};
    }
    const auto b = text.find(close, a + open.size());
    return text.substr(a + open.size(), b - a - open.size());
}

std::vector<std::uint8_t> uniform(std::uint8_t s)
{
    return std::vector<std::uint8_t>(CARD_LAYOUT.payload_cycles, s);
}

} // namespace

TEST(ScanCard, Metrics)
{
    const CardMetrics m = card_metrics(256);
    EXPECT_EQ(m.half, 128);
    EXPECT_EQ(m.quarter, 64);
    EXPECT_EQ(m.cycle, 640);
    EXPECT_EQ(m.full, 256);
    EXPECT_EQ(m.tick, 16);
    EXPECT_EQ(m.y_top, -256);
    EXPECT_EQ(m.y_bottom, 512);
    // Three even steps from 29 to 64, rounded: 40.67 to 41 and 52.33 to 52. The teeth are four
    // times as high.
    const std::int64_t amps[] = {29, 41, 52, 64};
    EXPECT_TRUE(std::equal(std::begin(amps), std::end(amps), std::begin(m.symbol_amplitude)));
}

TEST(ScanCard, JsonOfAKnownPayload)
{
    const std::string json = json_for(0x0123456789ABCDEFull);
    // The total length also covers the middle of the trace, which is not compared below.
    EXPECT_EQ(json.size(), 1785u);
    // The search for white space starts at view_box because the path texts themselves contain
    // spaces.
    EXPECT_EQ(json.find_first_of(" \n\t\r", json.find("\"view_box\"")), std::string::npos);

    const std::string trace = between(json, "{\"trace_path\":\"", "\"");
    // Coordinates are sub-units divided by 4, so the payload starts at 2688 / 4 = 672. Its first
    // cycle is a slow tooth 29 high that ends at 832, the second a quick one of the same height
    // with its cycle end at 992, and the third peaks at 52.
    EXPECT_EQ(trace.rfind("M0 0 L32 0 L80 64 L128 0 L160 0 L272 64 L320 0 L432 64 L480 0 L592 64 L640 0 "
                          "L672 0 L810 29 L832 0 L858 29 L880 0 L992 0 L1113 52 ", 0),
              0u)
        << trace.substr(0, 200);
    const std::string tail = " L8384 0 L8432 64 L8480 0 L8496 0 L8544 64 L8592 0 L8624 0";
    ASSERT_GE(trace.size(), tail.size());
    EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail);

    EXPECT_EQ(between(json, "\"anchor_paths\":", "],"),
              "[\"M32 0 L80 64 L128 0 L32 0\",\"M8384 0 L8432 64 L8480 0 L8384 0\","
              "\"M8496 0 L8544 64 L8592 0 L8496 0\"");
    EXPECT_EQ(between(json, "\"corner_paths\":", "],"),
              "[\"M0 -32 L0 -64 L32 -64\",\"M8592 -64 L8624 -64 L8624 -32\","
              "\"M8624 96 L8624 128 L8592 128\",\"M32 128 L0 128 L0 96\"");

    std::string checks = "[";
    // Eight marks, each 24 wide and 48 apart, with their tips on the bottom edge at 512 / 4 = 128.
    for (int i = 0; i < 8; ++i) {
        const int x = 8208 + 48 * i;
        checks += (i ? ",\"M" : "\"M") + std::to_string(x) + " 112 L" + std::to_string(x + 12) + " 128 L"
            + std::to_string(x + 24) + " 112 L" + std::to_string(x) + " 112\"";
    }
    EXPECT_EQ(between(json, "\"check_paths\":", "],"), checks);

    // The card is 8624 by 192 path units. A margin of 32 on each side makes that 8688 by 256,
    // starting at -32 and -64 - 32 = -96.
    const std::string ending = ",\"view_box\":[-32,-96,8688,256]}";
    EXPECT_EQ(json.substr(json.size() - ending.size()), ending);
}

TEST(ScanCard, WidthAndBounds)
{
    for (std::uint8_t s : {0, 3, 4, 7}) {
        SCOPED_TRACE(int(s));
        const auto symbols = uniform(s);
        const CardGeometry g = card_layout(symbols, CARD_LAYOUT, 256);
        // The width does not depend on the symbols: 2688 before the payload, 48 cycles of 640, and
        // 1088 after it.
        EXPECT_EQ(g.width, 34496);
        EXPECT_EQ(g.y_top, -256);
        EXPECT_EQ(g.y_bottom, 512);
        EXPECT_EQ(g.trace.back(), (Point{34496, 0}));
        EXPECT_EQ(g.anchors.size(), 3u);
        for (std::size_t i = 1; i < g.trace.size(); ++i) {
            ASSERT_LE(g.trace[i - 1].x, g.trace[i].x);
            ASSERT_NE(g.trace[i - 1], g.trace[i]);
        }
    }
}

TEST(ScanCard, SymbolCycles)
{
    // The payload starts at x = 2688 (640 lead-in + 1920 sync + 128 run).
    struct Case {
        const char* name;
        std::uint8_t symbol;
        std::vector<Point> first_cycle;   // points after (2688, 0)
    };
    // Bit 2 picks the quick tooth and the low two bits its height. A slow tooth is placed back
    // from the cycle end, 3328 - 3 * 29 = 3241; a quick one rises from the cycle start over 0.9 of
    // its height, 2688 + 104 = 2792.
    const Case cases[] = {
        {"0: slow tooth 116 high, its fall ends on the next cycle start", 0,
         {{3241, 116}, {3328, 0}, {3881, 116}}},
        {"4: quick tooth of the same height, then the cycle end", 4,
         {{2792, 116}, {2879, 0}, {3328, 0}, {3432, 116}}},
        {"3: slow tooth at full symbol amplitude", 3, {{3136, 256}, {3328, 0}}},
        {"7: quick tooth at full symbol amplitude", 7, {{2918, 256}, {3110, 0}, {3328, 0}}},
        {"bits above bit 2 are ignored (8 acts as 0)", 8, {{3241, 116}, {3328, 0}, {3881, 116}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto symbols = uniform(c.symbol);
        const CardGeometry g = card_layout(symbols, CARD_LAYOUT, 256);
        const auto start = std::find(g.trace.begin(), g.trace.end(), Point{2688, 0});
        ASSERT_NE(start, g.trace.end());
        ASSERT_GE(static_cast<std::size_t>(g.trace.end() - start), c.first_cycle.size() + 1);
        EXPECT_EQ(std::vector<Point>(start + 1, start + 1 + c.first_cycle.size()), c.first_cycle);
    }
}

TEST(ScanCard, CornerAndCheckCounts)
{
    const auto symbols = uniform(0);
    CardLayout many_corners = CARD_LAYOUT;
    many_corners.corner_marks = 6;
    EXPECT_EQ(card_layout(symbols, many_corners, 256).corners.size(), 4u);

    CardLayout bare = CARD_LAYOUT;
    bare.check_marks = 0;
    bare.corner_marks = 0;
    // With no marks the keys stay in the JSON with empty lists, so a reader finds the same fields.
    const std::string json = card_geometry_json(card_layout(symbols, bare, 256));
    EXPECT_NE(json.find("\"corner_paths\":[],\"check_paths\":[],\"view_box\""), std::string::npos) << json;
}

TEST(ScanCard, WrongSymbolCountStops)
{
    const std::vector<std::uint8_t> symbols(47, 0);
    EXPECT_DEATH(card_layout(symbols, CARD_LAYOUT, 256), "symbol count must equal layout.payload_cycles");
    EXPECT_DEATH(card_layout(uniform(0), CARD_LAYOUT, 15), "master amplitude 15 out of supported range");
}

TEST(ScanCard, DrawingFromMaterial)
{
    const std::vector<std::uint8_t> material = {0x61, 0x62, 0x63};
    const Drawing card = card_drawing(material);
    EXPECT_EQ(card.mark_id, 0x6437B3AC38465133ull);
    // A card drawing reports width 0, since its size is in the JSON's view box.
    EXPECT_EQ(card.width, 0);
    EXPECT_EQ(card.text, json_for(0x6437B3AC38465133ull));
    EXPECT_GT(mark_drawing(material).width, 0);
}

} } // namespace
