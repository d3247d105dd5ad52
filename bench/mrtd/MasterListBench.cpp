// Parsing a CSCA master list of 500 test certificates, the publisher's
// signature and its chain to the pinned root checked on every run. The goal
// is under 200 ms per parse.

#include "VelmoraVault/TravelDocs/CSCAMasterList.h"

#include "tests/support/chip/TestTrustFolder.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velmora;
using namespace velmora::chip;

void masterListParse(benchmark::State& state)
{
    const TestTrustFolder publisher;
    std::vector<Bytes> entries;
    for (int i = 0; i < 500; ++i) {
        const std::string country{static_cast<char>('A' + i % 26), static_cast<char>('A' + (i / 26) % 26)};
        entries.push_back(TestAuthority::root({country, {"Bench CSCA " + std::to_string(i)}}).certificate());
    }
    const Bytes list = publisher.list(entries);
    const std::vector<X509Certificate> roots = {X509Certificate::fromDER(publisher.root.certificate()).value()};

    for (auto _ : state) {
        const CSCAMasterList::Contents contents = CSCAMasterList::parse(list, roots);
        if (contents.certificates.size() != 500 || contents.publisherVerified != true) {
            state.SkipWithError("the list did not parse whole");
        }
        benchmark::DoNotOptimize(contents);
    }
}

} // namespace

BENCHMARK(masterListParse)->Unit(benchmark::kMillisecond);
