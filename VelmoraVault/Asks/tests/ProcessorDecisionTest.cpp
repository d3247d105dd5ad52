/*
 * Pins down how findings about identity fields are produced, merged and turned into an outcome for
 * a processor's task. Deposits are built in memory, examined by automaticFindings or packed into a
 * WorkItem, and the results are compared whole, so order and timestamps count as well as verdicts.
 * Time enters as arguments such as kNow, "checked" and "now", which keeps the expected values
 * fixed.
 */
#include "VelmoraVault/Asks/ProcessorDecision.h"

#include "EscrowFixtures.h"
#include "VelmoraVault/Asks/EscrowDeposit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::escrowtest;
using Canonical::CheckedVia;
using Canonical::Finding;
using Canonical::FindingVerdict;
using Canonical::Outcome;

namespace {

// The default route is passive authentication, which matters below: an issuerVerified finding
// built without a route does not clear. The fixed timestamp differs from the "now" passed later,
// so a kept finding can be told from one filled in.
Finding finding(std::string field, FindingVerdict verdict, CheckedVia via = CheckedVia::icao9303PA)
{
    return Finding{std::move(field), verdict, via, "2026-06-15T12:00:00.000Z"};
}

} // namespace

// Record tasks are a subset matched with exact case, so "AHA_ECARD" is not one. The size and both
// ends of the full list are pinned, so adding a task or moving the first or last one needs a
// change here.
TEST(ProcessorDecision, TasksAreNamedInTwoLists)
{
    EXPECT_FALSE(ProcessorDecision::isRecordTask("background_check"));
    EXPECT_TRUE(ProcessorDecision::isRecordTask("aha_ecard"));
    EXPECT_FALSE(ProcessorDecision::isRecordTask("AHA_ECARD"));
    ASSERT_EQ(ProcessorDecision::allTasks().size(), 9u);
    EXPECT_EQ(ProcessorDecision::allTasks().front(), "background_check");
    EXPECT_EQ(ProcessorDecision::allTasks().back(), "redcross_lookup");
}

// One bad finding outweighs good ones: two issuerVerified findings beside a contradicted one still
// give notCleared. The route counts too, since issuerVerified clears through an mdoc but stays
// inconclusive through passive authentication, while recordsConfirmed clears even with that route.
// No findings at all is inconclusive, not cleared.
TEST(ProcessorDecision, TheOutcomeFollowsTheWorstFinding)
{
    using F = FindingVerdict;
    struct Case {
        const char* name;
        std::vector<Finding> findings;
        Outcome outcome;
    } cases[] = {
        {"none", {}, Outcome::inconclusive},
        {"one contradiction", {finding("a", F::issuerVerified, CheckedVia::iso18013Mdoc), finding("b", F::contradicted),
                               finding("c", F::issuerVerified, CheckedVia::manual)}, Outcome::notCleared},
        {"records mismatch", {finding("a", F::recordsMismatch, CheckedVia::ahaEcard)}, Outcome::notCleared},
        {"signed but untrusted", {finding("a", F::issuerVerified, CheckedVia::iso18013Mdoc), finding("b", F::signedUntrusted)},
         Outcome::inconclusive},
        {"not checked", {finding("a", F::notChecked, CheckedVia::manual)}, Outcome::inconclusive},
        {"passive authentication alone", {finding("a", F::issuerVerified)}, Outcome::inconclusive},
        {"mdoc", {finding("a", F::issuerVerified, CheckedVia::iso18013Mdoc)}, Outcome::cleared},
        {"records confirmed", {finding("a", F::recordsConfirmed, CheckedVia::icao9303PA)}, Outcome::cleared},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessorDecision::outcome(c.findings), c.outcome);
    }
}

// Builds one deposit whose fields each end differently, then checks the verdicts together.
// Findings come back sorted by field name, not in the order requested.
TEST(ProcessorDecision, AutomaticFindingsComeFromTheExaminedEvidence)
{
    const chip::TestState pki;
    EscrowDeposit deposit =
        EscrowDeposit::fromItems({"field:surname", "field:legal_name"}, {passportItem(pki)}, kNow);
    deposit.values["field:nationality"] = "UTO";
    // Height is both deposited and listed as covered by the passport, yet is expected as
    // unsupported rather than verified or contradicted.
    deposit.values["field:height"] = "180";
    deposit.evidence[0].covers.push_back("field:height");
    deposit.evidence[0].covers.push_back("field:given_name"); // covered, never deposited
    deposit.values["field:licence"] = "B";
    // The mdoc covers the licence field, so its finding names the mdoc route, though the verdict
    // stays notChecked.
    deposit.evidence.push_back({SignedCredential::Format::mdoc, Bytes{1}, {{1, Bytes{1}}}, {"field:licence"}, "DMV"});
    // This field is never requested and its credential covers nothing, so neither may add a
    // finding to the expected six.
    deposit.values["field:mark"] = "Z";
    deposit.evidence.push_back({SignedCredential::Format::w3cVC, Bytes{1}, {{1, Bytes{1}}}, {}, "X"});
    // Replaces the surname after the passport item was made, so the value no longer agrees with
    // the signed data and becomes contradicted. The untouched legal name stays issuerVerified.
    deposit.values["field:surname"] = "Other";

    const auto findings = ProcessorDecision::automaticFindings(
        deposit, {"field:surname", "field:legal_name", "field:nationality", "field:height", "field:given_name",
                  "field:licence"},
        {certificate(pki.csca.certificate())}, kNow, "checked");
    const std::vector<Finding> expected = {
        {"field:given_name", FindingVerdict::notChecked, CheckedVia::icao9303PA, "checked"},
        {"field:height", FindingVerdict::unsupported, CheckedVia::icao9303PA, "checked"},
        {"field:legal_name", FindingVerdict::issuerVerified, CheckedVia::icao9303PA, "checked"},
        {"field:licence", FindingVerdict::notChecked, CheckedVia::iso18013Mdoc, "checked"},
        {"field:nationality", FindingVerdict::notChecked, CheckedVia::icao9303PA, "checked"},
        {"field:surname", FindingVerdict::contradicted, CheckedVia::icao9303PA, "checked"},
    };
    EXPECT_EQ(findings, expected);

    // Evidence of a passport that fails its check is invalid evidence.
    deposit.evidence[0].files[1].back() ^= 1;
    // No trusted certificate is passed here, yet the verdict is evidenceInvalid: one flipped bit
    // in the second file is enough to decide it.
    const auto failed = ProcessorDecision::automaticFindings(deposit, {"field:legal_name"}, {}, kNow, "t");
    EXPECT_EQ(failed.at(0).verdict, FindingVerdict::evidenceInvalid);
}

// Follows a work item from creation through merging to JSON and back.
TEST(ProcessorDecision, AWorkItemKeepsOnlyGrantedValuesAndLetsOwnFindingsWin)
{
    EscrowDeposit deposit;
    deposit.values = {{"field:b", "1"}, {"field:a", "2"}, {"field:extra", "3"}};
    const auto item = ProcessorDecision::WorkItem::make(
        "esc_1", "background_check", "rel", "sub", {"field:c", "field:b", "field:a"}, "2026-06-16T00:00:00.000Z",
        "hash", 1, std::move(deposit), {finding("field:b", FindingVerdict::issuerVerified)}, "queued");
    // Fields come out sorted, and field:c stays listed though no value was deposited for it. The
    // value of field:extra is dropped because that field was not granted.
    EXPECT_EQ(item.fields, (std::vector<std::string>{"field:a", "field:b", "field:c"}));
    EXPECT_EQ(item.values, (std::map<std::string, std::string>{{"field:a", "2"}, {"field:b", "1"}}));

    // With no findings of the processor's own, the stored automatic one keeps its timestamp, and
    // each field without one is filled in as notChecked, manual, at "now".
    EXPECT_EQ(item.findings({}, "now"),
              (std::vector<Finding>{{"field:a", FindingVerdict::notChecked, CheckedVia::manual, "now"},
                                    finding("field:b", FindingVerdict::issuerVerified),
                                    {"field:c", FindingVerdict::notChecked, CheckedVia::manual, "now"}}));
    // A finding of the processor's own replaces the automatic one for field:b, while field:zzz is
    // ignored because it is not among the item's fields. The result therefore still has three
    // entries.
    const auto own = item.findings({finding("field:b", FindingVerdict::recordsConfirmed, CheckedVia::manual),
                                    finding("field:zzz", FindingVerdict::contradicted)},
                                   "now");
    EXPECT_EQ(own.at(1).verdict, FindingVerdict::recordsConfirmed);
    EXPECT_EQ(own.size(), 3u);

    const nlohmann::json json = item.toJSON();
    EXPECT_EQ(json.size(), 11u);
    EXPECT_EQ(json["automatic"][0]["checked_via"], "icao9303_pa");
    // Reading back must restore an equal item; a missing key or an unknown verdict name must throw
    // instead of falling back to a default.
    EXPECT_EQ(ProcessorDecision::WorkItem::fromJSON(json), item);
    nlohmann::json missing = json;
    missing.erase("queued_at");
    EXPECT_THROW(ProcessorDecision::WorkItem::fromJSON(missing), Canonical::DecodingError);
    nlohmann::json badFinding = json;
    badFinding["automatic"][0]["verdict"] = "maybe";
    EXPECT_THROW(ProcessorDecision::WorkItem::fromJSON(badFinding), Canonical::DecodingError);
}

} } // namespace
