// Speed of one camera frame through the scanner (reduced copy, quick locate
// and the tracker's step) and of the two images made from every still.
#include <benchmark/benchmark.h>

#include "VelmoraVault/Scanner/ScannerMachine.h"
#include "tests/support/raster/Raster.h"

namespace raster = velmora::raster;
namespace M = velmora::ScannerMachine;
using namespace velmora;

namespace {

// A camera frame (blue, green, red, alpha) holding a card across most of it.
ScanFrame cardFrame(int width, int height)
{
    raster::FrameSpec placement;
    placement.width = width;
    placement.height = height;
    placement.cx = width / 2.0;
    placement.cy = height / 2.0;
    placement.card_px = width * 0.7;
    placement.rotation = 3;
    placement.noise = 3;
    std::uint64_t id = 0;
    const raster::CardDrawing drawing = raster::card_for_material(raster::random_material(77), id);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(raster::render_frame(drawing, placement));
    for (std::size_t i = 0; i + 3 < bytes->size(); i += 4) std::swap((*bytes)[i], (*bytes)[i + 2]);
    return ScanFrame{0.0, width, height, width * 4, std::move(bytes)};
}

void BM_FrameStep(benchmark::State& state)
{
    ScanFrame frame = cardFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    ScanImaging::Reducer reducer;
    M::State scanner;
    double now = 100.0;
    for (auto _ : state) {
        now += 0.1;
        frame.time = now;
        M::Step s = M::step(scanner, M::Frame{now, true});
        M::Located located{now, frame.width, frame.height, ScanImaging::locate(reducer, frame)};
        s = M::step(std::move(s.state), located);
        scanner = std::move(s.state);
        benchmark::DoNotOptimize(scanner.proposal);
    }
}
BENCHMARK(BM_FrameStep)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StillImages(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const ScanImaging::Bitmap still{
        width, height,
        std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 4, 128)};
    for (auto _ : state) {
        // As the decode step makes them: the held image from the page image.
        auto page = ScanImaging::makeImage(still, M::pageLongSide);
        auto held = ScanImaging::makeImage(*page, M::heldLongSide);
        benchmark::DoNotOptimize(page);
        benchmark::DoNotOptimize(held);
    }
}
BENCHMARK(BM_StillImages)->Args({4032, 3024})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
