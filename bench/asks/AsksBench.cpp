// Proposing answers to a full ask (32 claims: ages, fields asked both ways,
// held and current documents, unknown keys) over 500 items of 10 fields each,
// the whole work the consent screen waits for before it shows an ask.
// Goal: under 20 ms.
#include "VelmoraVault/Asks/ClaimAnswering.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <benchmark/benchmark.h>

using namespace velmora;
namespace C = velmora::Canonical;

namespace {

// Expiry dates are laid out around this fixed instant and the answers are asked for as of it, so
// the mix of expired and current documents does not shift with the day the benchmark runs.
const Date kNow{1'781'524'800.0};

// Items take these in turn as kKinds[n % 8], so the length must stay eight. Because 8 is a
// multiple of the four provenances, items of one kind share the same provenance on a given field:
// each passport's legal_name, for one, is self-entered.
const ItemKind kKinds[] = {ItemKind::passport, ItemKind::driversLicence, ItemKind::nationalID, ItemKind::insurance,
                           ItemKind::professionalCertification, ItemKind::secureNote, ItemKind::membership,
                           ItemKind::password};

// The caller passes item number plus field number, so neighbouring fields differ in origin: item 1
// has a self-captured legal_name (1 + 0), an issuer-attested date_of_birth (1 + 1) and a
// chip-verified address (1 + 2).
Provenance provenanceFor(int n)
{
    switch (n % 4) {
    case 0: return Provenance{Provenance::SelfEntered{}};
    case 1: return Provenance{Provenance::SelfCaptured{kNow}};
    case 2: return Provenance{Provenance::IssuerAttested{"Issuer", kNow, {}}};
    default: return Provenance{Provenance::ChipVerified{"NLD", kNow, "P"}};
    }
}

// Apart from the random ids, the contents follow from n alone, so two runs search the same values.
std::vector<VaultItem> makeItems(int count)
{
    static const char* keys[] = {"legal_name", "date_of_birth", "address",           "nationality",
                                 "document_number", "expires_on", "issuing_authority", "credential_kind",
                                 "employer",   "phone"};
    std::vector<VaultItem> items;
    for (int n = 0; n < count; ++n) {
        std::vector<Field> fields;
        for (int f = 0; f < 10; ++f) {
            const std::string key = keys[f];
            FieldValue value = FieldValue::text(key + " " + std::to_string(n));
            // n % 50 keeps the number between 50 and 99, so it has two digits: item 0 is born in
            // 1950, item 49 in 1999, and item 50 starts again at 1950.
            if (key == "date_of_birth") value = FieldValue::text("19" + std::to_string(50 + n % 50) + "-05-02");
            // Item 0 expired 100 days before kNow, item 100 expires at kNow itself and item 499
            // expires 399 days after it.
            if (key == "expires_on") value = FieldValue::date(kNow.adding(86400.0 * (n % 700 - 100)));
            // Certifications sit at n = 4, 12, 20 and so on. As 3 and 8 share no factor, both
            // texts occur among them: item 4 says "First aid", item 12 "CPR".
            if (key == "credential_kind") value = FieldValue::text(n % 3 ? "First aid" : "CPR");
            fields.push_back(Field{Uuid::random(), key, key, std::move(value), provenanceFor(n + f), false});
        }
        items.push_back(VaultItem::make(Uuid::random(), kKinds[n % 8], std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::move(fields), std::nullopt, std::nullopt, kNow, kNow));
    }
    return items;
}

// Some keys ask for a field the items do not have, such as field:email, so the timing covers more
// than fields that are present.
std::vector<C::ClaimRequest> makeAsk()
{
    const std::pair<const char*, C::ClaimMode> keys[] = {
        {"age_over:18", C::ClaimMode::predicate},           {"age_over:21", C::ClaimMode::predicate},
        {"age_over:65", C::ClaimMode::predicate},           {"field:legal_name", C::ClaimMode::disclose},
        {"field:date_of_birth", C::ClaimMode::disclose},    {"field:address", C::ClaimMode::disclose},
        {"field:nationality", C::ClaimMode::disclose},      {"field:employer", C::ClaimMode::disclose},
        {"field:phone", C::ClaimMode::disclose},            {"field:email", C::ClaimMode::disclose},
        {"holds:photo_id", C::ClaimMode::predicate},        {"holds:national_id", C::ClaimMode::predicate},
        {"holds:tax_id", C::ClaimMode::predicate},          {"holds:trade_certificate", C::ClaimMode::predicate},
        {"current:drivers_licence", C::ClaimMode::predicate}, {"current:insurance", C::ClaimMode::disclose},
        {"current:cpr", C::ClaimMode::predicate},           {"current:first_aid", C::ClaimMode::disclose},
        {"current:right_to_work", C::ClaimMode::predicate}, {"current:background_check", C::ClaimMode::predicate},
        {"current:cdl", C::ClaimMode::predicate},           {"current:gas_safe", C::ClaimMode::predicate},
        {"current:passport", C::ClaimMode::attested},       {"shoe_size:42", C::ClaimMode::predicate},
        {"document:9aec2ec9588bbb27", C::ClaimMode::predicate}, {"nationality", C::ClaimMode::predicate},
        {"legal_name", C::ClaimMode::predicate},            {"photo_id_held", C::ClaimMode::predicate},
        {"cpr_current", C::ClaimMode::predicate},           {"first_aid_current", C::ClaimMode::predicate},
        {"trustline_cleared", C::ClaimMode::predicate},     {"pay", C::ClaimMode::confirm},
    };
    std::vector<C::ClaimRequest> ask;
    for (const auto& [key, mode] : keys) {
        C::ClaimRequest claim;
        claim.key = key;
        claim.mode = mode;
        if (mode == C::ClaimMode::predicate && std::string_view(key).find("field") != std::string_view::npos)
            claim.expect = "x";
        // The items' own texts read like "legal_name 12", so none of them equals this expected
        // value.
        if (std::string_view(key) == "legal_name" || std::string_view(key) == "nationality")
            claim.expect = "Jos\u00e9 Mar\u00eda";
        ask.push_back(std::move(claim));
    }
    return ask;
}

// Items and claims are built before the loop, so only the answering and the growth of the answer
// list are timed. Each claim is answered over the whole item list.
void BM_ProposeAnswers(benchmark::State& state)
{
    const auto items = makeItems(static_cast<int>(state.range(0)));
    const auto ask = makeAsk();
    for (auto _ : state) {
        std::vector<C::ClaimAnswer> answers;
        answers.reserve(ask.size());
        for (const auto& claim : ask) answers.push_back(ClaimAnswering::answer(claim, items, kNow));
        benchmark::DoNotOptimize(answers);
    }
    state.counters["claims"] = static_cast<double>(ask.size());
}
// The argument is the item count. With 100 or fewer, every expiry would lie before kNow and no
// document would be current.
BENCHMARK(BM_ProposeAnswers)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
