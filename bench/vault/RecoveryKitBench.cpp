// Making and opening a recovery kit: each runs the full 600,000-iteration
// key derivation (goal: each under 1 s).
#include "VelmoraVault/Vault/RecoveryKey.h"

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

const std::string kPhrase = "abacus zoom abacus zoom abacus zoom abacus";

void BM_MakeKit(benchmark::State& state)
{
    const RecoveryKey key = RecoveryKey::make(Uuid::random());
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.makeKit(kPhrase, "0123456789abcdef", std::nullopt, Date{1'772'357'400}));
    }
}
BENCHMARK(BM_MakeKit)->Unit(benchmark::kMillisecond);

void BM_OpenKit(benchmark::State& state)
{
    const RecoveryKey key = RecoveryKey::make(Uuid::random());
    const auto envelope = key.makeKit(kPhrase, "0123456789abcdef", std::nullopt, Date{1'772'357'400});
    for (auto _ : state) {
        benchmark::DoNotOptimize(RecoveryKey::openKit(envelope, kPhrase));
    }
}
BENCHMARK(BM_OpenKit)->Unit(benchmark::kMillisecond);

} // namespace
