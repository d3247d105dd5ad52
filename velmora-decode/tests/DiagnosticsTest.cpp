// The diagnostic variables: present (also empty) prints the stage's lines to
// standard error; absent prints nothing; results never change.
#include <gtest/gtest.h>

#include <cstdlib>

#include "velmora-decode/decoder/Demodulate.h"
#include "velmora-decode/decoder/Orientation.h"
#include "velmora-decode/decoder/Rectify.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

namespace {

class EnvVar {
public:
    // A null value removes the variable, while an empty string still sets it. The tests need that
    // difference, because presence alone switches the output on.
    EnvVar(const char *name, const char *value) : name_(name) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Leaves the variable unset whatever it held before, so one test's setting cannot reach the
    // next. The name is kept as a pointer and must outlive this object.
    ~EnvVar() { unsetenv(name_); }

private:
    const char *name_;
};

// Runs f and returns what it wrote to standard error, dropping its result. GoogleTest allows one
// such capture at a time, so f must not start another.
template <class F>
std::string stderr_of(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Four 3x3 blocks form a square with sides of 100, and a 5x5 block lies outside it. With s = 3, s
// / 2 is 1, so a block at 10 covers 9 to 11, which gives the bbox and area 9 in the expected text.
// Blocks are written without a bounds check and must lie inside the 200x200 mask.
InkMask square_ticks() {
    InkMask m{200, 200, std::vector<std::uint8_t>(40000, 0), 0};
    auto block = [&](int cx, int cy, int s) {
        for (int y = cy - s / 2; y <= cy + s / 2; ++y)
            for (int x = cx - s / 2; x <= cx + s / 2; ++x) m.bits[std::size_t(y * 200 + x)] = 1;
    };
    block(10, 10, 3);
    block(110, 10, 3);
    block(110, 110, 3);
    block(10, 110, 3);
    // Counts as a blob but is not among the candidates, hence "5 blobs, 4 candidates" below.
    block(170, 170, 5);
    return m;
}

} // namespace

TEST(Diagnostics, RectifierLines) {
    // Brightness 200 lies above the threshold of 128, so no pixel counts as ink and the share is
    // exactly 0.00%.
    const GrayImage white = GrayImage::filled(4, 2, 200.0f);
    for (const char *value : {"", "1"}) {
        SCOPED_TRACE(value);
        EnvVar env(RECTIFY_DEBUG, value);
        EXPECT_EQ(stderr_of([&] { ink_mask(white, 128.0f, SEARCH_DECODE_OPTIONS); }),
                  "mask: 4x2 otsu 128.0 ink 0.00%\n");
        // The quad goes round the square while the candidates are listed row by row, so the last
        // two corners swap places between the two lists. The area is 100 times 100.
        const std::string text = stderr_of([&] { rectify(square_ticks(), 0); });
        // Equidistant candidates keep their blob order.
        EXPECT_EQ(text,
                  "rectify: 5 blobs, 4 candidates, quad [(10.0, 10.0), (110.0, 10.0), (110.0, 110.0), (10.0, 110.0)] "
                  "(area 10000)\n"
                  "  cand (10.0,10.0) area 9 bbox [9, 9, 11, 11]\n"
                  "  cand (110.0,10.0) area 9 bbox [109, 9, 111, 11]\n"
                  "  cand (10.0,110.0) area 9 bbox [9, 109, 11, 111]\n"
                  "  cand (110.0,110.0) area 9 bbox [109, 109, 111, 111]\n");
    }
    // Removes the variable even if the surrounding environment had set it.
    EnvVar unset(RECTIFY_DEBUG, nullptr);
    EXPECT_EQ(stderr_of([&] {
                  ink_mask(white, 128.0f, SEARCH_DECODE_OPTIONS);
                  rectify(square_ticks(), 0);
              }),
              "");
}

TEST(Diagnostics, DemodulationLines) {
    const std::vector<float> zeros(3234, 0.0f);
    {
        EnvVar env(DEMOD_DEBUG, "");
        // The shift is printed in pixels and in units at three pixels per unit, so -18 pixels
        // appear as -6 units.
        EXPECT_EQ(stderr_of([&] { sync_on_saw(zeros); }),
                  "sync: ncc 0.0000 delta -18.00px (-6.00u) peaks [0.0, 0.0, 0.0] masses [0.0, 0.0, 0.0]\n");
        // Baseline samples are printed even when there are none.
        EXPECT_EQ(stderr_of([&] { find_baseline(GrayImage::filled(3234, 72, 0.0f)); }),
                  "baseline samples (top/centroid-top, units):\n");
        // Fewer than 8 usable cycles: the base centres, shown twice.
        const std::string demod = stderr_of([&] { demodulate(zeros, Sync{0, 0, 8, 60}, SEARCH_DECODE_OPTIONS, nullptr); });
        // Searches for parts of the text, because demodulation prints more than the two pieces
        // checked here.
        EXPECT_NE(demod.find("drift (units): [0.0, 0.0, "), std::string::npos) << demod;
        EXPECT_NE(demod.find("adaptive level centers: [0.453, 0.641, 0.813, 1.0] (model [0.453, 0.641, 0.813, 1.0])\n"),
                  std::string::npos)
            << demod;
    }
    EnvVar unset(DEMOD_DEBUG, nullptr);
    EXPECT_EQ(stderr_of([&] {
                  sync_on_saw(zeros);
                  find_baseline(GrayImage::filled(3234, 72, 0.0f));
                  demodulate(zeros, Sync{0, 0, 8, 60}, SEARCH_DECODE_OPTIONS, nullptr);
              }),
              "");
}

} } // namespace
