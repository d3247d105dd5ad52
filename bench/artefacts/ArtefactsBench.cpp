// The whole artefact set and pack for one mark, as the print-or-share screen
// makes them when it opens and again on every change of name or line; the
// goal is under 10 ms for both together. The twelve previews the screen
// draws after each remake should take under 250 ms, and the whole bundle
// (set, read-me, every PNG and PDF, the archive) under 2 s.
#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraHome/Artefacts/Bundle.h"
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

// The preview widths of the screen: 700 pixels for letterheads, 1100 otherwise.
void twelvePreviews(benchmark::State& state)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    std::vector<velmora::Artefact> all = velmora::MarkArtefacts::make(mark, "Ada O'Neil", "ada@example.org").items;
    for (velmora::Artefact& a : velmora::MarkArtefacts::pack(mark)) all.push_back(std::move(a));
    for (auto _ : state) {
        for (const velmora::Artefact& a : all) {
            auto picture = velmora::ArtefactDrawing::picture(a, a.key.rfind("letterhead", 0) == 0 ? 700 : 1100);
            benchmark::DoNotOptimize(picture);
        }
    }
    state.counters["pieces"] = static_cast<double>(all.size());
}
BENCHMARK(twelvePreviews)->Unit(benchmark::kMillisecond);

void wholeBundle(benchmark::State& state)
{
    const velmora::ArtefactMark mark = velmora::test::engineMark();
    for (auto _ : state) {
        const auto made = velmora::MarkArtefacts::make(mark, "Ada O'Neil", "ada@example.org");
        const auto pack = velmora::MarkArtefacts::pack(mark);
        auto zip = velmora::MarkArtefacts::bundle(mark, made.items, pack, velmora::Date{1700000000});
        benchmark::DoNotOptimize(zip);
    }
}
BENCHMARK(wholeBundle)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
