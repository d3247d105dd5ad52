// The item store's two everyday paths over an index of 1,000 summaries:
// saving one item (goal: under 25 ms, fsyncs included) and listing the
// summaries (goal: under 10 ms). Both unseal the whole index once; a save
// also seals the item and the index again and writes both files. Each of
// those writes is durable (file and folder flushed), so the save's wall time
// rests on the disk's flush latency as much as on the code; its CPU time is
// the part this code decides.
#include "VelmoraVault/Vault/ItemStore.h"
#include "tests/support/common/TempHome.h"

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

class Allow final : public PresenceGate {
public:
    PresenceAnswer ask(const PresenceRequest&) override { return PresenceAnswer::allow; }
};

VaultItem makeItem(int n)
{
    const Date now{1'740'830'400.0 + n};
    std::vector<Field> fields;
    fields.push_back(Field{Uuid::random(), "document_number", "Document number", FieldValue::text("X" + std::to_string(n)),
                           Provenance{Provenance::ChipVerified{"NLD", now, "P"}}, false});
    fields.push_back(Field{Uuid::random(), "date_of_birth", "Date of birth", FieldValue::date(Date{-315'619'200}),
                           Provenance{Provenance::SelfEntered{}}, false});
    return VaultItem::make(Uuid::random(), ItemKind::passport, "Passport " + std::to_string(n), std::string("NLD"), {},
                           now.adding(86400.0 * 3650), fields, {}, {}, now, now);
}

// A store in a temporary home whose index already holds `count` summaries.
struct Filled {
    explicit Filled(int count)
    {
        KeyStore::setShared(std::make_shared<MemoryKeyStore>(std::make_shared<Allow>()));
        store = ItemStore::openForThisDevice({});
        ItemStore::Index index;
        for (int n = 0; n < count; ++n) {
            index.summaries.emplace_back(makeItem(n));
        }
        store->writeIndex(index);
    }
    ~Filled() { KeyStore::setShared(nullptr); }

    test::TempHome home;
    std::shared_ptr<ItemStore> store;
};

void BM_SaveIntoIndex(benchmark::State& state)
{
    Filled filled(static_cast<int>(state.range(0)));
    VaultItem item = makeItem(-1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.store->save(item));
    }
}
BENCHMARK(BM_SaveIntoIndex)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ListSummaries(benchmark::State& state)
{
    Filled filled(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.store->summaries());
    }
}
BENCHMARK(BM_ListSummaries)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
