// Verification of a whole roster chain, as every read of a mark's devices does.
// The target is 100 versions of 64 entries in well under 50 ms; the varying
// arguments show that the time grows with the chain's total entries.
#include "VelmoraVault/Roster/RosterChain.h"
#include "tests/support/chain/ChainBuilder.h"

#include <benchmark/benchmark.h>

using namespace velmora;
using velmora::test::ChainBuilder;

namespace {

// A chain of `versions` versions, each holding `entries` entries: every
// version after the first replaces one device with a new one.
ChainBuilder makeChain(std::int64_t versions, std::int64_t entries)
{
    std::vector<std::pair<RosterEntry::Kind, std::string>> genesis;
    for (std::int64_t i = 0; i < entries; ++i)
        genesis.emplace_back(RosterEntry::Kind::device, "Device " + std::to_string(i));
    ChainBuilder b(Date{1'700'000'000}, genesis);
    const auto& signer = b.firstDevice();
    for (std::int64_t v = 2; v <= versions; ++v) {
        Roster next = b.head();
        next.version += 1;
        next.previousHash = b.head().hash();
        next.signedAt = b.head().signedAt.adding(60);
        next.entries.erase(next.entries.begin() + 1);
        next.entries.push_back(RosterEntry(Uuid::random(), RosterEntry::Kind::device,
                                           test::TestKey::generate().publicKeyDER(), "Device v" + std::to_string(v),
                                           next.signedAt));
        b.append(std::move(next), signer);
    }
    return b;
}

void BM_VerifyChain(benchmark::State& state)
{
    const auto builder = makeChain(state.range(0), state.range(1));
    const auto wire = builder.wire();
    const auto derive = ChainBuilder::locatorFunction();
    for (auto _ : state) {
        auto result = RosterChain::verify(wire, builder.locator(), derive);
        benchmark::DoNotOptimize(result);
    }
    state.SetComplexityN(state.range(0) * state.range(1));
    state.counters["entries"] = static_cast<double>(state.range(0) * state.range(1));
}

} // namespace

BENCHMARK(BM_VerifyChain)
    ->Args({100, 64})
    ->Args({25, 64})
    ->Args({50, 64})
    ->Args({100, 16})
    ->Args({100, 256})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
