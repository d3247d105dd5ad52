// The settle check over a chain in which three devices rotate in turn, each
// rotation signed by the old key and cosigned by the next device. Every
// rotation's origin follows both its cosigner and the key it replaced, so
// the check must remember each entry's origin, or its time grows by half
// with every version. The target is 100 such versions in under 10 ms.
#include "VelmoraVault/Roster/RosterChain.h"
#include "tests/support/chain/ChainBuilder.h"

#include <benchmark/benchmark.h>

using namespace velmora;
using velmora::test::ChainBuilder;

namespace {

ChainBuilder rotatingChain(std::int64_t versions)
{
    ChainBuilder b(Date{1'700'000'000}, {{RosterEntry::Kind::device, "Mac"},
                                         {RosterEntry::Kind::device, "iPad"},
                                         {RosterEntry::Kind::device, "iPhone"}});
    Uuid ids[3] = {b.idAt(0), b.idAt(1), b.idAt(2)};
    for (std::int64_t v = 2; v <= versions; ++v) {
        const std::size_t turn = static_cast<std::size_t>(v) % 3;
        const auto& cosigner = b.keyOf(ids[(turn + 1) % 3]);
        ids[turn] = b.rotate(ids[turn], b.keyOf(ids[turn]), &cosigner, 60);
    }
    return b;
}

void BM_SettleRotatingDevices(benchmark::State& state)
{
    const auto builder = rotatingChain(state.range(0));
    const auto admissions = builder.admissionFields();
    const auto cosigners = builder.cosigners();
    const Date now = builder.head().signedAt;
    for (auto _ : state) {
        auto problems = RosterChain::settleProblems(builder.chain(), admissions, now, 259200, cosigners);
        benchmark::DoNotOptimize(problems);
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_SettleRotatingDevices)
    ->Arg(28)
    ->Arg(36)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
