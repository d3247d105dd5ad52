// The whole artefact set and pack for one mark, as the print-or-share screen
// makes them when it opens and again on every change of name or line; the
// goal is under 10 ms for both together.
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "VelmoraHome/Artefacts/tests/EngineMark.h"

#include <benchmark/benchmark.h>

namespace {

void makeAndPack(benchmark::State& state)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    for (auto _ : state) {
        auto made = velmora::MarkArtefacts::make(mark, "Ada O'Neil", "ada@example.org");
        auto pack = velmora::MarkArtefacts::pack(mark);
        benchmark::DoNotOptimize(made);
        benchmark::DoNotOptimize(pack);
    }
}
BENCHMARK(makeAndPack)->Unit(benchmark::kMillisecond);

void makeOnly(benchmark::State& state)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    for (auto _ : state) {
        auto made = velmora::MarkArtefacts::make(mark, "Ada O'Neil", "ada@example.org");
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(makeOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
