// Sealing 1 MB of escrow material to three device keys, and opening it with
// the last of them (goal: each under 50 ms on one core).
#include "VelmoraVault/Asks/EscrowSeal.h"
#include "VelmoraVault/Platform/P256.h"

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

constexpr std::size_t kPayloadBytes = 1 << 20;

struct Keys {
    std::vector<p256::PrivateKey> keys;
    std::vector<Bytes> spkis;
    Keys()
    {
        for (int i = 0; i < 3; ++i) {
            keys.push_back(*p256::PrivateKey::generate());
            spkis.push_back(*p256::subjectPublicKeyInfo(keys.back().publicKeyX963()));
        }
    }
};

Bytes payload()
{
    Bytes out(kPayloadBytes);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return out;
}

void BM_SealToThreeKeys(benchmark::State& state)
{
    const Keys keys;
    const Bytes data = payload();
    for (auto _ : state) benchmark::DoNotOptimize(EscrowSeal::seal(data, keys.spkis));
}
BENCHMARK(BM_SealToThreeKeys)->Unit(benchmark::kMillisecond);

void BM_OpenWithTheLastKey(benchmark::State& state)
{
    const Keys keys;
    const std::string sealed = EscrowSeal::seal(payload(), keys.spkis);
    for (auto _ : state) benchmark::DoNotOptimize(EscrowSeal::open(sealed, keys.keys.back()));
}
BENCHMARK(BM_OpenWithTheLastKey)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
