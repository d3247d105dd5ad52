// The release digest: SHA-256 of a 256 MiB archive read in 1 MiB blocks.
// Goal: at least 400 MB/s.

#include "VelmoraVault/Update/Release.h"

#include "tests/support/common/TempHome.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

namespace {

void BM_Sha256HexOf256MiB(benchmark::State& state)
{
    velmora::test::TempHome home;
    const auto file = home.root() / "Velmora-9.9.9.tar.gz";
    {
        // The inner scope closes the stream before timing starts, so no tail of the archive is
        // still in its buffer when hashing begins.
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        for (int i = 0; i < 256; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    for (auto _ : state) benchmark::DoNotOptimize(velmora::update::sha256Hex(file));
    // Each iteration counts 256 << 20 = 268,435,456 bytes, from which the library derives bytes
    // per second.
    state.SetBytesProcessed(state.iterations() * (std::int64_t(256) << 20));
}
// The rate uses wall time, not CPU time, so waiting on file reads counts too.
BENCHMARK(BM_Sha256HexOf256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
