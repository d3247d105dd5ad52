// Speed of the quick locate on preview-sized gray frames and of the image
// search on still frames with and without a card, on 1, 2 and all cores.
#include <benchmark/benchmark.h>

#include <map>
#include <thread>

#include "tests/support/raster/Raster.h"
#include "velmora-decode/decoder/Search.h"
#include "velmora-decode/velmora_engine.h"

namespace raster = velmora::raster;
using namespace velmora::decode;

namespace {

struct Still {
    raster::FrameSpec spec;
    std::vector<std::uint8_t> rgba;
};

// Rendering happens once per size and card choice, however often the library calls a benchmark
// again to settle its iteration count or repeat it. The returned reference stays valid because a
// std::map does not move its elements when others are added. The cache has no lock, so call this
// from one thread.
const Still &still(int width, int height, bool card) {
    static std::map<std::tuple<int, int, bool>, Still> cache;
    auto key = std::make_tuple(width, height, card);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Still s;
    s.spec.width = width;
    s.spec.height = height;
    s.spec.cx = width / 2.0;
    s.spec.cy = height / 2.0;
    // The card's size follows the frame's width: 576 pixels at 720, 1536 at 1920.
    s.spec.card_px = width * 0.8;
    s.spec.rotation = 3;
    s.spec.noise = 3;
    s.spec.card = card;
    std::uint64_t id = 0;
    raster::CardDrawing drawing = raster::card_for_material(raster::random_material(77), id);
    s.rgba = raster::render_frame(drawing, s.spec);
    return cache.emplace(key, std::move(s)).first->second;
}

void BM_Locate720(benchmark::State &state) {
    // A gray preview copy, 720 × 405, of a frame holding a card.
    const Still &s = still(720, 405, true);
    for (auto _ : state) {
        VelmoraLocateResult r = velmora_locate(s.rgba.data(), 720, 405, 720 * 4);
        benchmark::DoNotOptimize(r);
        if (r.found != 1) state.SkipWithError("no card located");
    }
}
BENCHMARK(BM_Locate720)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The arguments are width, height, card (0 or 1) and threads, in the order search_args lists them.
// Finding nothing is an error only when the frame holds a card, so a failed read is not reported
// as a fast one.
void BM_Search(benchmark::State &state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool card = state.range(2) != 0;
    const std::size_t threads = std::size_t(state.range(3));
    const Still &s = still(width, height, card);
    PackedImage img{std::uint32_t(width), std::uint32_t(height), s.rgba};
    SearchOptions options;
    options.threads = threads;
    options.timeout = std::chrono::milliseconds(4000);
    for (auto _ : state) {
        SearchOutcome out = plan_and_run(img, options);
        benchmark::DoNotOptimize(out);
        if (card && !out.success) state.SkipWithError("card not read");
    }
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. Two sizes,
// two card choices and three thread counts make 12 cases; on a two-core machine the 2-thread cases
// appear twice.
void search_args(benchmark::internal::Benchmark *b) {
    const long all = long(std::max(1u, std::thread::hardware_concurrency()));
    for (auto [w, h] : {std::pair{1920L, 1080L}, std::pair{4032L, 3024L}})
        for (long card : {1L, 0L})
            for (long t : {1L, 2L, all}) b->Args({w, h, card, t});
}
BENCHMARK(BM_Search)->Apply(search_args)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
