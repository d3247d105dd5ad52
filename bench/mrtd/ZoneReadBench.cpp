// The zone scanner over the generated OCR-B set: the time to read one zone
// (one per iteration, the set's images in turn) and, once over the whole set,
// how many read exactly, how many were refused or found no zone, and how many
// wrong zones passed their check digits. Run with OMP_THREAD_LIMIT=1 for the
// figure on one core.

#include "VelmoraVault/TravelDocs/MRZScanner.h"

#include "tests/support/zones/ZoneSet.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace velmora;

const std::vector<zones::Sample>& samples(bool photos)
{
    static const std::vector<zones::Sample> clean = zones::cleanSamples();
    static const std::vector<zones::Sample> photo = zones::photoSamples();
    return photos ? photo : clean;
}

void zoneRead(benchmark::State& state)
{
    const std::vector<zones::Sample>& set = samples(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        const text::GreyImage& image = set[i++ % set.size()].image;
        const TextImage view{image.pixels.data(), image.width, image.height, static_cast<std::size_t>(image.width),
                             TextImage::Format::grey8};
        try {
            benchmark::DoNotOptimize(MRZScanner::read(view, ImageOrientation::up));
        } catch (const MRZScanner::Failure&) {
        }
    }
}
BENCHMARK(zoneRead)->Arg(0)->Arg(1)->ArgName("photos")->Unit(benchmark::kMillisecond);

void zoneSetFigures(benchmark::State& state)
{
    const std::vector<zones::Sample>& set = samples(state.range(0) != 0);
    zones::Tally t;
    for (auto _ : state)
        t = zones::tally(set);
    state.counters["zones"] = t.samples;
    state.counters["exact"] = t.exact;
    state.counters["refused"] = t.refused;
    state.counters["no_zone"] = t.none;
    state.counters["wrong_passing"] = t.wrong;
    state.SetLabel(zones::summary(state.range(0) ? "photo-like" : "clean", t));
    for (const std::string& miss : t.misses)
        std::fprintf(stderr, "  %s\n", miss.c_str());
}
BENCHMARK(zoneSetFigures)->Arg(0)->Arg(1)->ArgName("photos")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
