#include <gtest/gtest.h>

#include "tests/support/raster/Raster.h"
#include "velmora-decode/decoder/Pipeline.h"
#include "velmora-decode/decoder/Rectify.h"
#include "velmora-decode/velmora_engine.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;
namespace raster = velmora::raster;

namespace {

PackedImage patch_of(const GrayImage &g) {
    PackedImage p;
    p.width = std::uint32_t(g.width);
    p.height = std::uint32_t(g.height);
    for (float v : g.data) {
        const std::uint8_t b = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
        p.bytes.insert(p.bytes.end(), {b, b, b, 255});
    }
    return p;
}

GrayImage white_with_block(std::uint64_t bw, std::uint64_t bh) {
    GrayImage g = GrayImage::filled(100, 100, 255.0f);
    for (std::uint64_t y = 10; y < 10 + bh; ++y)
        for (std::uint64_t x = 10; x < 10 + bw; ++x) g.set(x, y, 0.0f);
    return g;
}

// The ink count the pipeline sees for a patch.
std::uint64_t ink_of(const GrayImage &g, const DecodeOptions &o) {
    const GrayImage S = mean3x3(luma_image(patch_of(g)));
    return ink_mask(S, otsu_threshold(S), o).ink;
}

const PipelineFailure *failed(const PipelineResult &r) { return std::get_if<PipelineFailure>(&r); }

} // namespace

TEST(Pipeline, EarlyFailures) {
    PipelineResult r = run_pipeline(patch_of(GrayImage::filled(15, 400, 0.0f)), SEARCH_DECODE_OPTIONS);
    ASSERT_TRUE(failed(r));
    EXPECT_EQ(failed(r)->message, "raster too small");
    EXPECT_TRUE(failed(r)->stages.empty());
    EXPECT_EQ(failed(r)->stage_reached, 0);

    r = run_pipeline(patch_of(GrayImage::filled(16, 16, 255.0f)), SEARCH_DECODE_OPTIONS);
    ASSERT_TRUE(failed(r));
    EXPECT_EQ(failed(r)->message, "no ink found");
    EXPECT_TRUE(failed(r)->stages.empty());
}

TEST(Pipeline, TwoHundredInkPixelsReachStageZero) {
    // Find blocks whose masks hold exactly 199 and 200 ink pixels.
    const DecodeOptions o = SINGLE_PASS_DECODE_OPTIONS;
    std::optional<GrayImage> with[2];
    for (std::uint64_t bw = 4; bw < 60 && !(with[0] && with[1]); ++bw)
        for (std::uint64_t bh = 4; bh < 60; ++bh) {
            GrayImage g = white_with_block(bw, bh);
            const std::uint64_t ink = ink_of(g, o);
            if (ink == 199 && !with[0]) with[0] = g;
            if (ink == 200 && !with[1]) with[1] = g;
        }
    ASSERT_TRUE(with[0] && with[1]);
    PipelineResult r = run_pipeline(patch_of(*with[0]), o);
    ASSERT_TRUE(failed(r));
    EXPECT_EQ(failed(r)->message, "no ink found");
    r = run_pipeline(patch_of(*with[1]), o);
    ASSERT_TRUE(failed(r));
    EXPECT_NE(failed(r)->message, "no ink found");
    ASSERT_FALSE(failed(r)->stages.empty());
    EXPECT_EQ(failed(r)->stages[0].stage, 0);
}

TEST(Pipeline, LineStructure) {
    std::vector<std::uint8_t> line(200 * 100, 0);
    for (int x = 10; x < 190; ++x) line[std::size_t(50 * 200 + x)] = 1;
    EXPECT_GE(line_structure(line, 200, 100), 900);
    // Ink in two crossing lines: the second peak lowers the confidence.
    std::vector<std::uint8_t> x_shape = line;
    for (int i = 0; i < 90; ++i) x_shape[std::size_t((5 + i) * 200 + 55 + i)] = 1;
    EXPECT_LT(line_structure(x_shape, 200, 100), line_structure(line, 200, 100));
    EXPECT_EQ(line_structure(std::vector<std::uint8_t>(100, 0), 10, 10), 0);
    // A scattered cloud of ink is no line: the pipeline stops at stage 0 with
    // its confidence recorded.
    GrayImage dots = GrayImage::filled(120, 120, 255.0f);
    std::uint32_t s = 7;
    for (int k = 0; k < 160; ++k) {
        s = s * 1103515245u + 12345u;
        const std::uint64_t x = 2 + (s >> 8) % 114, y = 2 + (s >> 20) % 114;
        for (int d = 0; d < 4; ++d) dots.set(x + std::uint64_t(d % 2), y + std::uint64_t(d / 2), 0.0f);
    }
    PipelineResult r = run_pipeline(patch_of(dots), SINGLE_PASS_DECODE_OPTIONS);
    ASSERT_TRUE(failed(r));
    if (failed(r)->message == "no dominant line structure") {
        ASSERT_EQ(failed(r)->stages.size(), 1u);
        EXPECT_LT(failed(r)->stages[0].confidence, 50);
    } else {
        EXPECT_GE(failed(r)->stages.at(0).confidence, 50);
    }
}

// A column of `squares` dark 2 × 2 squares, 12 rows apart, on white. The 3 × 3
// mean gives each square's own four pixels 141.7 and its ring 198.3 or 226.7,
// so Otsu settles on 198 and the mask is exactly the squares: 4 points each.
// Within 60 degrees of horizontal the squares are at least 6 ρ apart, so no
// two ever share a vote bin, while at most angles one square lands whole in a
// bin: peak = second = 4 at angles far apart. The confidence is then
// 1000 × 0.4 × 4 / (0.08 × 4 × squares) = 5000 / squares.
namespace {

GrayImage square_column(std::uint64_t squares) {
    GrayImage g = GrayImage::filled(16, 12 * squares + 8, 255.0f);
    for (std::uint64_t k = 0; k < squares; ++k)
        for (std::uint64_t d = 0; d < 4; ++d) g.set(6 + d % 2, 4 + 12 * k + d / 2, 0.0f);
    return g;
}

} // namespace

TEST(Pipeline, LineStructureFortyNineFailsFiftyPasses) {
    struct Case {
        std::uint64_t squares;
        std::uint16_t confidence;
    } cases[] = {
        {100, 50},  // exactly 5000 / 100
        {101, 49},  // 49.5, truncated
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.squares);
        const GrayImage g = square_column(c.squares);
        for (const DecodeOptions &o : {SINGLE_PASS_DECODE_OPTIONS, SEARCH_DECODE_OPTIONS}) {
            ASSERT_EQ(ink_of(g, o), 4 * c.squares);
            const PipelineResult r = run_pipeline(patch_of(g), o);
            ASSERT_TRUE(failed(r));  // a column of dots carries no ticks either
            const PipelineFailure &f = *failed(r);
            ASSERT_FALSE(f.stages.empty());
            EXPECT_EQ(f.stages[0], (StageEntry{c.confidence, 0}));
            if (c.confidence < 50) {
                EXPECT_EQ(f.message, "no dominant line structure");
                EXPECT_EQ(f.stage_reached, 0);
                EXPECT_EQ(f.stages.size(), 1u);
            } else {
                // Stage 0 passed: the attempt goes on to look for ticks.
                EXPECT_EQ(f.stage_reached, 1);
                EXPECT_EQ(f.message, "corner registration ticks not found");
                EXPECT_EQ(f.stages, (StageList{{c.confidence, 0}, {0, 1}}));
            }
        }
        // The single decode pass reports the same through the C interface.
        const PackedImage p = patch_of(g);
        const VelmoraDecodeResult d = velmora_decode(p.bytes.data(), p.width, p.height, p.width * 4);
        EXPECT_EQ(d.status, 1);
        EXPECT_EQ(d.stage_confidence_milli[0], c.confidence);
        EXPECT_EQ(d.stage_reached, c.confidence < 50 ? 0 : 1);
    }
}

TEST(Pipeline, StageThresholds) {
    EXPECT_EQ(trace_confidence(3072), 1000);
    EXPECT_EQ(trace_confidence(5000), 1000);
    EXPECT_EQ(trace_confidence(338), 220);
    EXPECT_EQ(trace_confidence(337), 219);
    EXPECT_EQ(saw_confidence(0.75f, true), 750);
    EXPECT_EQ(saw_confidence(0.25f, false), 0);
    EXPECT_EQ(saw_confidence(0.85f, false), 550);
    EXPECT_EQ(saw_confidence(std::numeric_limits<float>::quiet_NaN(), true), 0);
    EXPECT_EQ(saw_confidence(1.5f, true), 1000);
    EXPECT_TRUE(saw_accepted(0.45f, 450));
    EXPECT_FALSE(saw_accepted(0.4499f, 450));
    EXPECT_TRUE(saw_accepted(0.0f, 0));
    EXPECT_FALSE(saw_accepted(-0.01f, 0));
}

TEST(Pipeline, StripMeasures) {
    // One value everywhere: nothing is ink.
    for (std::uint8_t sp : {0, 1}) {
        GrayImage strip = ink_strip(GrayImage::filled(3234, 72, 90.0f), sp);
        for (float v : strip.data) ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(baseline_contrast(GrayImage::filled(3234, 21, 1.0f)), 0.0f);
    EXPECT_TRUE(teeth_test(GrayImage::filled(3234, 30, 1.0f)));
    GrayImage s = GrayImage::filled(3234, 72, 0.0f);
    for (std::uint64_t x = 60; x < 3132; ++x) s.set(x, 24, 1.0f);
    EXPECT_FLOAT_EQ(baseline_contrast(s), 1.0f);
    // Teeth: one run on the left, none on the right fails; two on the right pass.
    auto tooth = [&](GrayImage &g, std::uint64_t x0) {
        for (std::uint64_t x = x0; x < x0 + 6; ++x)
            for (std::uint64_t y = 30; y < 40; ++y) g.set(x, y, 1.0f);
    };
    tooth(s, 20);
    EXPECT_FALSE(teeth_test(s));
    tooth(s, 3150);
    tooth(s, 3190);
    EXPECT_TRUE(teeth_test(s));
    // Mean and blur keep a constant image constant.
    GrayImage flat = GrayImage::filled(20, 10, 77.0f);
    for (float v : mean3x3(flat).data) EXPECT_FLOAT_EQ(v, 77.0f);
    for (float v : gaussian_blur(flat, 1.5f).data) EXPECT_NEAR(v, 77.0f, 1e-3);
}

TEST(Pipeline, DrawnCardPassesEveryStage) {
    std::uint64_t id = 0;
    raster::CardDrawing card = raster::card_for_material(raster::random_material(21), id);
    raster::Gray g = raster::card_raster(card, 24);
    GrayImage img;
    img.width = std::uint64_t(g.width);
    img.height = std::uint64_t(g.height);
    img.data = g.v;
    for (const DecodeOptions &o : {SEARCH_DECODE_OPTIONS, SINGLE_PASS_DECODE_OPTIONS}) {
        PipelineResult r = run_pipeline(patch_of(img), o);
        ASSERT_FALSE(failed(r)) << failed(r)->message;
        const PipelineOutput &out = std::get<PipelineOutput>(r);
        ASSERT_EQ(out.stages.size(), 5u);
        for (int st = 0; st < 5; ++st) EXPECT_EQ(out.stages[std::size_t(st)].stage, st);
        EXPECT_EQ(out.primary.size(), 48u);
        if (!o.payload_rescue) {
            EXPECT_FALSE(out.second);
            EXPECT_TRUE(out.further.empty());
        } else {
            // The saw was accepted and the rescue held for a second reading.
            EXPECT_TRUE(out.second);
            EXPECT_FALSE(out.further.empty());
        }
    }
}

TEST(Pipeline, SawBelowThresholdUsesThePayloadRescueOrFails) {
    // A threshold of 1000 is above any real correlation: the saw is never
    // accepted, so the rescue synchronises the primary reading and nothing
    // is held for a second one; without the rescue the attempt ends at stage 3.
    std::uint64_t id = 0;
    raster::CardDrawing card = raster::card_for_material(raster::random_material(22), id);
    raster::Gray g = raster::card_raster(card, 24);
    GrayImage img;
    img.width = std::uint64_t(g.width);
    img.height = std::uint64_t(g.height);
    img.data = g.v;
    const PackedImage patch = patch_of(img);

    DecodeOptions rescue = SEARCH_DECODE_OPTIONS;
    rescue.sync_threshold_milli = 1000;
    PipelineResult r = run_pipeline(patch, rescue);
    ASSERT_FALSE(failed(r)) << failed(r)->message;
    const PipelineOutput &out = std::get<PipelineOutput>(r);
    EXPECT_FALSE(out.second);
    ASSERT_EQ(out.stages.size(), 5u);
    const std::array<std::uint8_t, 48> expected = raster::symbols_for_mark(id);
    for (std::size_t i = 0; i < 48; ++i) {
        ASSERT_TRUE(out.primary[i]) << i;
        EXPECT_EQ(*out.primary[i], expected[i]) << i;
    }

    DecodeOptions no_rescue = rescue;
    no_rescue.payload_rescue = 0;
    r = run_pipeline(patch, no_rescue);
    const PipelineFailure *f = failed(r);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->message, "calibration saw not found (matched filter below threshold)");
    EXPECT_EQ(f->stage_reached, 3);
    ASSERT_EQ(f->stages.size(), 4u);
    EXPECT_EQ(f->stages.back().stage, 3);
}

} } // namespace
