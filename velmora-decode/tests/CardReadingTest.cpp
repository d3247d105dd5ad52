// A card drawn straight into the rectified raster geometry reads back
// through rectification, orientation, synchronisation and demodulation to
// its symbols and, through the codec, to its mark number.
#include <gtest/gtest.h>

#include "tests/support/raster/Raster.h"
#include "velmora-codec/Symbols.h"
#include "velmora-decode/decoder/Demodulate.h"
#include "velmora-decode/decoder/Orientation.h"
#include "velmora-decode/decoder/Rectify.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;
namespace raster = velmora::raster;

namespace {

// Takes the pixels over as they are, on the drawing's 0 to 255 scale. The inversion further down
// divides by 255, so that scale must not change here.
GrayImage to_gray(const raster::Gray &g) {
    GrayImage img;
    img.width = std::uint64_t(g.width);
    img.height = std::uint64_t(g.height);
    img.data = g.v;
    return img;
}

// Copies the symbols in cycle order. An erased cycle stays an empty optional, so the codec sees an
// erasure and not a made-up symbol value.
std::vector<std::optional<std::uint8_t>> as_reading(const Demodulation &d) {
    return std::vector<std::optional<std::uint8_t>>(d.symbols.begin(), d.symbols.end());
}

} // namespace

// Leaves out the image steps and feeds the ideal signal directly to synchronisation, so a failure
// here points at sync or demodulation and not at rectification.
TEST(CardReading, IdealTraceSignalGivesEverySymbol) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::uint64_t id = 0;
        raster::CardDrawing card = raster::card_for_material(raster::random_material(seed), id);
        const std::array<std::uint8_t, 48> expected = raster::symbols_for_mark(id);
        std::vector<float> signal = raster::ideal_trace_signal(card);
        Sync sync = sync_on_saw(signal);
        // The comparison is exact: the ideal signal has no offset, so even a tiny shift is a
        // failure.
        EXPECT_EQ(sync.delta, 0.0f);
        EXPECT_GT(sync.ncc, 0.9f);
        Demodulation d = demodulate(signal, sync, SEARCH_DECODE_OPTIONS, nullptr);
        for (int i = 0; i < 48; ++i) {
            // Has to be an assertion that stops the test, since the next line dereferences the
            // optional.
            ASSERT_TRUE(d.symbols[i]) << "cycle " << i;
            EXPECT_EQ(*d.symbols[i], expected[i]) << "cycle " << i;
        }
    }
}

TEST(CardReading, DrawnCardReadsThroughRectificationToItsMarkNumber) {
    for (std::uint32_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        std::uint64_t id = 0;
        raster::CardDrawing card = raster::card_for_material(raster::random_material(seed), id);
        GrayImage patch = to_gray(raster::card_raster(card, 20));

        // Threshold, mask and ticks are worked out afresh for each option set, because both the
        // mask and the tick search take the options.
        for (const DecodeOptions &options : {SEARCH_DECODE_OPTIONS, SINGLE_PASS_DECODE_OPTIONS}) {
            const float T = otsu_threshold(patch);
            InkMask mask = ink_mask(patch, T, options);
            TickQuad q = find_ticks(patch, T, mask, options);
            ASSERT_NE(q.status, TICKS_NONE);
            EXPECT_GE(q.confidence, 990);
            // The corners are only usable once ticks were found, which the assertion above
            // ensures. The fixed raster tick positions come first and the found corners second.
            std::optional<Homography> h = solve_homography(RASTER_TICKS, q.corners);
            ASSERT_TRUE(h);
            GrayImage r = resample_card(patch, *h);
            // The two readings: as rectified, and turned.
            for (bool turn : {false, true}) {
                SCOPED_TRACE(turn);
                GrayImage raster_img = turn ? rotated_half_turn(r) : r;
                GrayImage strip = raster_img;
                // Turns brightness into ink strength: black 0 becomes 1, white 255 becomes 0 and
                // 51 becomes 0.8. The clamp keeps values outside 0 to 255 from leaving the unit
                // range.
                for (float &v : strip.data) v = clampf((255.0f - v) / 255.0f, 0.0f, 1.0f);
                std::optional<Baseline> base = find_baseline(strip);
                // A missing baseline is passed on as null, so the failure shows up at the
                // assertions below and not as a bad dereference here.
                std::vector<float> signal = trace_signal(strip, base ? &base->rows : nullptr);
                Sync sync = sync_on_saw(signal);
                if (turn) {
                    // Upside down: the envelopes say so, and the saw is lost.
                    ASSERT_TRUE(base);
                    EXPECT_LT(base->bottom_roughness - base->top_roughness, 0.0f);
                    // Nothing after this applies to the turned card; only the sign of the
                    // roughness difference is checked for it.
                    continue;
                }
                ASSERT_TRUE(base);
                EXPECT_GT(base->bottom_roughness - base->top_roughness, 0.3f);
                EXPECT_NEAR(base->rows[1600], 24.0f, 1.0f);
                EXPECT_GE(sync.ncc, 0.45f);
                Demodulation d = demodulate(signal, sync, options, nullptr);
                auto decoded = velmora::engine::decode_payload(as_reading(d));
                ASSERT_TRUE(decoded.ok()) << decoded.error().display();
                EXPECT_EQ(decoded.value().mark_id, id);
            }
        }
    }
}

} } // namespace
