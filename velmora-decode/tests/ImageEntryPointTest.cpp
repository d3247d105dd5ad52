// The four image entry points: argument checks, refusal records, the packed
// copy of padded rows, and pixel order.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <sys/mman.h>
#include <sys/resource.h>

#include "tests/support/raster/Raster.h"
#include "velmora-decode/velmora_engine.h"

namespace { namespace VELMORA_UNITY_ID {

namespace raster = velmora::raster;

namespace {

// Checks a refused search field by field. Stage values are -1, meaning no stage was entered, while
// counts and positions are 0. The elapsed time is only bounded, since a refused search may report
// a little time.
void expect_search_refused(const VelmoraSearchResult &r) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.stage_reached, -1);
    EXPECT_EQ(r.locator, 0u);
    EXPECT_EQ(r.confidence_milli, 0);
    for (int c : r.stage_confidence_milli) EXPECT_EQ(c, -1);
    EXPECT_EQ(r.erasures, 0);
    EXPECT_EQ(r.crop_x + r.crop_y + r.crop_w + r.crop_h, 0u);
    EXPECT_EQ(r.attempts_run + r.attempts_planned, 0u);
    EXPECT_EQ(r.timed_out + r.rot90 + r.inverted, 0);
    EXPECT_LT(r.millis, 1000u);
}

// A drawn frame together with the mark number its card must read back as.
struct Frame {
    raster::FrameSpec spec;
    std::vector<std::uint8_t> rgba;
    std::uint64_t id = 0;
};

// Drawn once on first use and shared, since rendering is repeated work with the same result. It is
// returned as const, so tests that change pixels work on copies.
const Frame &card_frame() {
    static const Frame f = [] {
        Frame fr;
        fr.spec.card_px = 1150;
        // Also fills in fr.id, the number the tests compare with.
        raster::CardDrawing card = raster::card_for_material(raster::random_material(301), fr.id);
        fr.rgba = raster::render_frame(card, fr.spec);
        return fr;
    }();
    return f;
}

// Copies packed RGBA rows into rows `stride` bytes apart, the padding filled
// with `fill`.
std::vector<std::uint8_t> padded(const std::vector<std::uint8_t> &rgba, int w, int h, std::size_t stride, std::uint8_t fill) {
    // The stride must be at least w * 4. Whatever exceeds that keeps the fill value, at the end of
    // the last row too.
    std::vector<std::uint8_t> out(stride * std::size_t(h), fill);
    for (int y = 0; y < h; ++y) std::copy_n(&rgba[std::size_t(y) * w * 4], std::size_t(w) * 4, &out[std::size_t(y) * stride]);
    return out;
}

} // namespace

// Tests both sides of each limit: 16384 pixels per side pass and 16385 do not, and a row must hold
// at least four bytes per pixel. Decode, locate and both searches must agree on what they refuse.
TEST(ImageEntryPoints, SizeAndStrideChecks) {
    struct Case {
        const char *name;
        std::uint32_t w, h, row_bytes;
        bool refused;
    } cases[] = {
        {"16384 wide", 16384, 1, 16384 * 4, false},
        {"16384 high", 1, 16384, 4, false},
        {"16385 wide", 16385, 1, 16385 * 4, true},
        {"16385 high", 1, 16385, 4, true},
        {"zero width", 0, 10, 40, true},
        {"zero height", 10, 0, 40, true},
        {"row_bytes 4w", 20, 20, 80, false},
        {"row_bytes 4w - 1", 20, 20, 79, true},
    };
    // Large enough for the biggest case: 16385 pixels in one row or in one column both take 65540
    // bytes.
    std::vector<std::uint8_t> px(16385u * 4u, 255);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VelmoraDecodeResult d = velmora_decode(px.data(), c.w, c.h, c.row_bytes);
        // Only refusal is compared. An accepted white image may well go unread, which is a
        // different status.
        EXPECT_EQ(d.status == 2, c.refused);
        const VelmoraLocateResult l = velmora_locate(px.data(), c.w, c.h, c.row_bytes);
        // For locate, -1 means refused, while 0 means that it looked and found nothing.
        EXPECT_EQ(l.found == -1, c.refused);
        if (c.refused) {
            EXPECT_EQ(d.millis, 0u);  // a refused decode reports no time at all
            EXPECT_EQ(d.stage_reached, -1);
            for (int s : d.stage_confidence_milli) EXPECT_EQ(s, -1);
            EXPECT_EQ(l.proposals, 0u);
            EXPECT_EQ(l.x + l.y + l.w + l.h + l.score_milli, 0u);
            expect_search_refused(velmora_search_uncropped(px.data(), c.w, c.h, c.row_bytes, 1));
            expect_search_refused(velmora_search(px.data(), c.w, c.h, c.row_bytes, 1, 0, 0, 0, 0));
        }
    }
    // Null pixels are refused even though the size and row length are valid.
    expect_search_refused(velmora_search_uncropped(nullptr, 10, 10, 40, 0));
    EXPECT_EQ(velmora_decode(nullptr, 10, 10, 40).status, 2);
    EXPECT_EQ(velmora_locate(nullptr, 10, 10, 40).found, -1);
}

TEST(ImageEntryPoints, CropChecks) {
    std::vector<std::uint8_t> px(64 * 48 * 4, 255);
    // A crop counts only when both its width and height are non-zero; otherwise x and y are
    // ignored. In the 64 by 48 image, 14 + 50 = 64 still fits and 15 + 50 = 65 does not. The
    // overflow rows would pass a 32-bit sum: 0xFFFFFFF0 + 0x20 wraps to 0x10, which looks as if it
    // were inside.
    struct Case {
        const char *name;
        std::uint32_t x, y, w, h;
        bool refused;
    } cases[] = {
        {"no crop whatever x and y hold", 4000000000u, 4000000000u, 0, 5, false},
        {"zero height is no crop", 7, 7, 5, 0, false},
        {"right edge exactly", 14, 0, 50, 48, false},
        {"one past the right edge", 15, 0, 50, 48, true},
        {"one past the bottom", 0, 1, 64, 48, true},
        {"x overflows 32 bits", 0xFFFFFFF0u, 0, 0x20, 10, true},
        {"y overflows 32 bits", 0, 0xFFFFFFFFu, 10, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VelmoraSearchResult r = velmora_search(px.data(), 64, 48, 256, 1, c.x, c.y, c.w, c.h);
        if (c.refused) expect_search_refused(r);
        else EXPECT_EQ(r.status, 1);
    }
}

// The same pixels are padded once with 0x00 and once with 0xFF. If any step took padding for
// pixels, the two results would be likely to differ.
TEST(ImageEntryPoints, PaddingBytesNeverMatter) {
    const Frame &f = card_frame();
    const int w = f.spec.width, h = f.spec.height;
    // Adds 36 bytes to each row, so the stride differs clearly from the packed row length.
    const std::size_t stride = std::size_t(w) * 4 + 36;
    const std::vector<std::uint8_t> a = padded(f.rgba, w, h, stride, 0x00);
    const std::vector<std::uint8_t> b = padded(f.rgba, w, h, stride, 0xFF);
    const VelmoraDecodeResult da = velmora_decode(a.data(), std::uint32_t(w), std::uint32_t(h), std::uint32_t(stride));
    const VelmoraDecodeResult db = velmora_decode(b.data(), std::uint32_t(w), std::uint32_t(h), std::uint32_t(stride));
    // Elapsed time is left out of the comparison, because it varies from run to run.
    EXPECT_EQ(da.status, db.status);
    EXPECT_EQ(da.stage_reached, db.stage_reached);
    for (int i = 0; i < VELMORA_STAGE_COUNT; ++i) EXPECT_EQ(da.stage_confidence_milli[i], db.stage_confidence_milli[i]);
    const VelmoraLocateResult la = velmora_locate(a.data(), std::uint32_t(w), std::uint32_t(h), std::uint32_t(stride));
    const VelmoraLocateResult lb = velmora_locate(b.data(), std::uint32_t(w), std::uint32_t(h), std::uint32_t(stride));
    EXPECT_EQ(la.found, 1);
    EXPECT_EQ(la.x, lb.x);
    EXPECT_EQ(la.w, lb.w);
    EXPECT_EQ(la.proposals, lb.proposals);

    // Beyond equal results, the search must still find the right number in a padded frame.
    const VelmoraSearchResult s = velmora_search(b.data(), std::uint32_t(w), std::uint32_t(h), std::uint32_t(stride),
                                                 raster::NO_DEADLINE_MS, 0, 0, 0, 0);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.locator, f.id);
}

// Runs the one-pass decoder without a search on a frame that shows the whole card. A full read
// reaches stage 6, the last one, with confidence 1000 there.
TEST(ImageEntryPoints, SingleDecodePassReadsAWholeCardFrame) {
    const Frame &f = card_frame();
    const VelmoraDecodeResult d = velmora_decode(f.rgba.data(), std::uint32_t(f.spec.width),
                                                 std::uint32_t(f.spec.height), std::uint32_t(f.spec.width * 4));
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.stage_reached, 6);
    EXPECT_EQ(d.locator, f.id);
    EXPECT_EQ(d.stage_confidence_milli[6], 1000);
    // The single pass never takes the strict tick search.
    EXPECT_LE(d.stage_confidence_milli[1], 1000);

    // Without a card: not read, at the stage where the pass stopped.
    std::vector<std::uint8_t> grey(320 * 200 * 4, 180);
    const VelmoraDecodeResult none = velmora_decode(grey.data(), 320, 200, 1280);
    // A plain grey frame is a valid argument, so the answer is "not read" at stage 0 and not a
    // refusal.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.stage_reached, 0);
    EXPECT_EQ(none.locator, 0u);
    EXPECT_EQ(none.confidence_milli, 0);
}

TEST(ImageEntryPoints, ColouredCardInBothByteOrders) {
    // Dark blue ink on pale yellow paper: the gray weights read bytes 0..2 as
    // red, green, blue; swapped to blue-first order the card still reads.
    const Frame &f = card_frame();
    // Both copies are rewritten in the loop, while the brightness is taken from the untouched
    // shared frame.
    std::vector<std::uint8_t> rgba = f.rgba, bgra = f.rgba;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const float t = f.rgba[i] / 255.0f;  // 0 ink .. 1 paper
        // Ink becomes (30, 40, 120) and paper (250, 240, 160); halfway between them all three
        // channels are 140. Blue changes by only 40, so most of the contrast lies in red and
        // green.
        const std::uint8_t r = std::uint8_t(30 + t * 220), g = std::uint8_t(40 + t * 200), b = std::uint8_t(120 + t * 40);
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        bgra[i] = b;
        bgra[i + 1] = g;
        bgra[i + 2] = r;
        rgba[i + 3] = bgra[i + 3] = 17;  // alpha is ignored
    }
    for (const auto *px : {&rgba, &bgra}) {
        const VelmoraSearchResult s = velmora_search_uncropped(px->data(), std::uint32_t(f.spec.width),
                                                               std::uint32_t(f.spec.height),
                                                               std::uint32_t(f.spec.width * 4),
                                                               raster::NO_DEADLINE_MS);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.locator, f.id);
    }
}

TEST(ImageEntryPoints, UserCropIsSearchedFirst) {
    const Frame &f = card_frame();
    // A crop around the card: the first attempt reads it.
    const std::uint32_t x = 40, y = 320, w = 1200, h = 80;
    const VelmoraSearchResult s = velmora_search(f.rgba.data(), std::uint32_t(f.spec.width),
                                                 std::uint32_t(f.spec.height), std::uint32_t(f.spec.width * 4),
                                                 raster::NO_DEADLINE_MS, x, y, w, h);
    // Stops the test here on a failed read, since the crop fields checked below describe the
    // attempt that read the card.
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.locator, f.id);
    // The crop comes back exactly as given, which shows that the first attempt used it unchanged.
    EXPECT_EQ(s.crop_x, x);
    EXPECT_EQ(s.crop_y, y);
    EXPECT_EQ(s.crop_w, w);
    EXPECT_EQ(s.crop_h, h);
    EXPECT_EQ(s.rot90, 0);
}

TEST(ImageEntryPoints, FramesWithoutACard) {
    raster::FrameSpec spec;
    spec.card = false;
    spec.noise = 6;
    spec.width = 640;
    spec.height = 360;
    // An empty drawing is enough, because the frame is set to show no card.
    const std::vector<std::uint8_t> rgba = raster::render_frame(raster::CardDrawing{}, spec);
    const VelmoraSearchResult s = velmora_search_uncropped(rgba.data(), std::uint32_t(spec.width),
                                                           std::uint32_t(spec.height), std::uint32_t(spec.width * 4),
                                                           raster::NO_DEADLINE_MS);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.locator, 0u);
    // With no deadline and no read to end the search early, the planned attempts must all have
    // run.
    EXPECT_EQ(s.attempts_run, s.attempts_planned);
    EXPECT_EQ(s.timed_out, 0);
    EXPECT_GE(s.stage_reached, 0);
    const VelmoraLocateResult l = velmora_locate(rgba.data(), std::uint32_t(spec.width), std::uint32_t(spec.height),
                                                 std::uint32_t(spec.width * 4));
    EXPECT_EQ(l.found, 0);
    EXPECT_EQ(l.proposals, 0u);
}

// Calls the entry points with random sizes, strides, crops and null pointers. Since most of the
// results cannot be predicted, it checks refusals and value ranges.
TEST(ImageEntryPoints, RandomArgumentsNeverCrash) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(4242);
    auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t w = pick(0, 90), h = pick(0, 90);
        // About half the rounds use a valid stride with up to 9 spare bytes. The others take any
        // value up to 400, which is often too short for the width.
        const std::uint32_t row_bytes = pick(0, 1) ? w * 4 + pick(0, 9) : pick(0, 400);
        // Sized for the longer of the stride and the packed row, so accepted calls stay inside the
        // buffer. The extra byte keeps data() from being null when the height is 0, which would
        // otherwise look like the null case.
        std::vector<std::uint8_t> px(std::size_t(std::max<std::uint32_t>(row_bytes, w * 4)) * h + 1);
        for (auto &b : px) b = std::uint8_t(rng());
        const std::uint8_t *p = pick(0, 15) == 0 ? nullptr : px.data();
        // Repeats the argument rule independently of the engine, in 64 bits so that the product
        // cannot wrap.
        const bool ok_args = p && w && h && std::uint64_t(w) * 4 <= row_bytes;

        const VelmoraDecodeResult d = velmora_decode(p, w, h, row_bytes);
        EXPECT_EQ(d.status == 2, !ok_args);
        EXPECT_LE(d.stage_reached, 6);
        const VelmoraLocateResult l = velmora_locate(p, w, h, row_bytes);
        EXPECT_LE(l.proposals, 8u);
        const std::uint32_t cx = pick(0, 100), cy = pick(0, 100), cw = pick(0, 100), ch = pick(0, 100);
        // The random crop may reach outside the image, so a refusal is allowed here even when the
        // other arguments are valid.
        const VelmoraSearchResult s = velmora_search(p, w, h, row_bytes, 50, cx, cy, cw, ch);
        EXPECT_GE(s.status, 0);
        EXPECT_LE(s.status, 2);
        if (s.status != 2) {
            // Added in 64 bits, so that a wrong large value cannot wrap round and appear to fit.
            EXPECT_LE(std::uint64_t(s.crop_x) + s.crop_w, w);
            EXPECT_LE(std::uint64_t(s.crop_y) + s.crop_h, h);
        }
        velmora_search_uncropped(p, w, h, row_bytes, 50);

        // The drawing entry points with random material.
        const std::uint32_t len = pick(0, 5000);
        // One byte longer than needed, so that length 0 still comes with a non-null pointer and
        // tests the length check alone.
        std::vector<std::uint8_t> material(len + 1);
        for (auto &b : material) b = std::uint8_t(rng());
        const std::uint8_t *m = pick(0, 10) == 0 ? nullptr : material.data();
        for (auto fn : {velmora_render_mark, velmora_scan_card}) {
            const VelmoraRenderResult q = fn(m, len, nullptr, 0);
            if (!m || len == 0 || len > 4096) {
                EXPECT_EQ(q.status, 2);
                continue;
            }
            // Status 3 asks for a buffer. A buffer of exactly the reported size then gives 0, and
            // one byte less gives 3 again.
            ASSERT_EQ(q.status, 3);
            std::vector<std::uint8_t> dst(q.length);
            EXPECT_EQ(fn(m, len, dst.data(), std::uint32_t(dst.size())).status, 0);
            if (q.length > 0) {
                EXPECT_EQ(fn(m, len, dst.data(), q.length - 1).status, 3);
            }
        }
    }
}

namespace {

// Built with AddressSanitizer: its operator new never throws bad_alloc. A
// failed allocation is reported and ends the process, whatever its options
// say, so running out of memory cannot be tried in such a build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested #if, because a preprocessor without __has_feature could
// not parse the call on the #elif line.
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// Virtual memory in use by this process now, in bytes (0 when unknown).
std::uint64_t address_space_in_use() {
    // This file exists on Linux. Where it cannot be opened the result is 0, which the caller
    // treats as unknown.
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    std::uint64_t kb = 0;
    // Reads line by line until VmSize matches. If no line does, kb stays 0 and the result again
    // means unknown.
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmSize: %" SCNu64 " kB", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
}

} // namespace

TEST(ImageEntryPoints, RunningOutOfMemoryReturnsTheRefusalRecord) {
    // A large frame whose own copy cannot be had: each image entry point must
    // answer with its refusal record instead of letting the allocation
    // failure unwind into the C caller (which would abort the process).
    if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer's allocator ends the process instead of throwing bad_alloc";
    // This style starts the test program anew for the child process, so it does not inherit
    // threads or heap use from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr std::uint32_t side = 8192;
    // 8192 x 8192 x 4 bytes is 256 MiB, four times the headroom allowed below.
    constexpr std::size_t bytes = std::size_t(side) * side * 4;
    struct Case {
        const char *name;
        // A plain function pointer is enough, since the lambdas capture nothing; side is a
        // compile-time constant.
        bool (*refused)(const std::uint8_t *);
    };
    const Case cases[] = {
        {"decode",
         [](const std::uint8_t *p) {
             const auto r = velmora_decode(p, side, side, side * 4);
             return r.status == VELMORA_STATUS_REFUSED && r.stage_reached == -1;
         }},
        {"search",
         [](const std::uint8_t *p) {
             const auto r = velmora_search(p, side, side, side * 4, 1000, 0, 0, 0, 0);
             return r.status == VELMORA_STATUS_REFUSED && r.stage_reached == -1;
         }},
        {"search without crop",
         [](const std::uint8_t *p) {
             const auto r = velmora_search_uncropped(p, side, side, side * 4, 1000);
             return r.status == VELMORA_STATUS_REFUSED && r.stage_reached == -1;
         }},
        {"locate",
         [](const std::uint8_t *p) { return velmora_locate(p, side, side, side * 4).found == -1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs in a child process, so the lowered limit does not affect the other tests. The frame
        // is mapped first and thus counted in the use measured next; the limit then leaves 64 MiB,
        // too little for a 256 MiB copy. Exit code 0 means refused as expected, 1 another answer,
        // 3 that the frame could not be mapped and 4 that the limit could not be set. Only 0
        // passes, so a failed setup is not mistaken for success.
        EXPECT_EXIT(
            {
                // Untouched anonymous pages: the frame costs address space only.
                void *frame = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
                if (frame == MAP_FAILED) std::_Exit(3);
                rlimit limit{};
                const std::uint64_t in_use = address_space_in_use();
                if (in_use == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
                limit.rlim_cur = in_use + (64u << 20);
                if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
                std::_Exit(c.refused(static_cast<const std::uint8_t *>(frame)) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} } // namespace
