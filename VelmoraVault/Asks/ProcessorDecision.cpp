/*
 * Turns the evidence in a deposit into findings per field and reduces a list of findings to one
 * outcome. automaticFindings examines the deposit and gives each requested field a verdict.
 * WorkItem::make takes over those findings together with the values a person needs and empties the
 * deposit. WorkItem::findings later lays the person's own findings over the automatic ones, and
 * outcome can judge either list. A work item can be written as JSON in between and read back, so
 * the member names in toJSON and fromJSON must stay the same.
 */
#include "VelmoraVault/Asks/ProcessorDecision.h"

#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/TravelDocs/X509Certificate.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora {

namespace {

using json = nlohmann::json;
using Canonical::CheckedVia;
using Canonical::Finding;
using Canonical::FindingVerdict;
using Verdict = EscrowDeposit::Verdict;

// When several pieces of evidence cover a field, the earliest in the deposit wins. The pointer
// leads into the deposit and must not be used after make has emptied it.
const EscrowDeposit::Evidence* firstCovering(const EscrowDeposit& deposit, const std::string& field)
{
    for (const auto& entry : deposit.evidence) {
        if (std::find(entry.covers.begin(), entry.covers.end(), field) != entry.covers.end()) return &entry;
    }
    return nullptr;
}

// The two enumerations do not match name for name: an unsupported verdict becomes notChecked,
// while notInDocument becomes unsupported. The covering evidence matters only for evidenceInvalid:
// for a field covered by an mdoc that gives notChecked, which leads outcome to inconclusive, where
// passport evidence would give notCleared.
FindingVerdict findingVerdict(const Verdict& verdict, const EscrowDeposit::Evidence* covering)
{
    switch (verdict.kind) {
    case Verdict::Case::issuerVerified: return FindingVerdict::issuerVerified;
    case Verdict::Case::signedUntrusted: return FindingVerdict::signedUntrusted;
    case Verdict::Case::contradicted: return FindingVerdict::contradicted;
    case Verdict::Case::evidenceInvalid:
        // Only passport evidence is checked here; other formats are not
        // invalid, merely unchecked.
        return covering == nullptr || covering->format == SignedCredential::Format::icao9303
            ? FindingVerdict::evidenceInvalid
            : FindingVerdict::notChecked;
    case Verdict::Case::unsupported: return FindingVerdict::notChecked;
    case Verdict::Case::notInDocument: return FindingVerdict::unsupported;
    }
    // A kind without a case above counts as unchecked, which can't lead to a cleared outcome.
    return FindingVerdict::notChecked;
}

Canonical::DecodingError wrongMember(const char* key)
{
    return Canonical::DecodingError(std::string("a work item's \"") + key + "\" is missing or not of its type");
}

// A member holding JSON null counts as present here; it is the caller's type check that turns it
// away. The reference leads into the object passed in.
const json& required(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end()) throw wrongMember(key);
    return *found;
}

std::string text(const json& object, const char* key)
{
    const json& value = required(object, key);
    if (!value.is_string()) throw wrongMember(key);
    return value.get<std::string>();
}

} // namespace

// The evidence tasks come first, then the record tasks. The list is built on the first call, and
// later calls return the same one.
const std::vector<std::string_view>& ProcessorDecision::allTasks()
{
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> out(evidenceTasks.begin(), evidenceTasks.end());
        out.insert(out.end(), recordTasks.begin(), recordTasks.end());
        return out;
    }();
    return all;
}

bool ProcessorDecision::isRecordTask(std::string_view task)
{
    return std::find(recordTasks.begin(), recordTasks.end(), task) != recordTasks.end();
}

std::vector<Finding> ProcessorDecision::automaticFindings(const EscrowDeposit& deposit, std::vector<std::string> fields,
                                                          const std::vector<X509Certificate>& anchors, Date at,
                                                          const std::string& checkedAt)
{
    // The deposit is examined once for all fields, and the loop only looks up results.
    const auto verdicts = deposit.examine(anchors, at);
    std::vector<Finding> out;
    for (const std::string& field : Canonical::sortedTexts(std::move(fields))) {
        const EscrowDeposit::Evidence* covering = firstCovering(deposit, field);
        Finding finding;
        finding.field = field;
        // A field that no evidence covers is also labelled icao9303PA, as is evidence in any
        // format other than mdoc. The label alone therefore does not show that a passport was
        // checked; the verdict has to be read with it.
        finding.checkedVia = covering != nullptr && covering->format == SignedCredential::Format::mdoc
            ? CheckedVia::iso18013Mdoc
            : CheckedVia::icao9303PA;
        const auto verdict = verdicts.find(field);
        // A field without a value in the deposit is notChecked even if the examination returned a
        // verdict for it.
        finding.verdict = deposit.values.count(field) == 0 || verdict == verdicts.end()
            ? FindingVerdict::notChecked
            : findingVerdict(verdict->second, covering);
        finding.checkedAt = checkedAt;
        out.push_back(std::move(finding));
    }
    return out;
}

// The tests run from worst to best and the first that applies decides. One contradicted field
// among nine confirmed ones gives notCleared, and one notChecked field among them gives
// inconclusive.
Canonical::Outcome ProcessorDecision::outcome(const std::vector<Finding>& findings)
{
    // Needed because any_of is false for an empty list: without this line, no findings at all
    // would fall through to cleared.
    if (findings.empty()) return Canonical::Outcome::inconclusive;
    const auto any = [&](auto predicate) { return std::any_of(findings.begin(), findings.end(), predicate); };
    if (any([](const Finding& f) {
            return f.verdict == FindingVerdict::contradicted || f.verdict == FindingVerdict::evidenceInvalid
                || f.verdict == FindingVerdict::recordsNotFound || f.verdict == FindingVerdict::recordsMismatch;
        }))
        return Canonical::Outcome::notCleared;
    // Catches signedUntrusted, notChecked and unsupported. A verdict added later lands here too
    // until it is named as good or bad.
    if (any([](const Finding& f) {
            return f.verdict != FindingVerdict::issuerVerified && f.verdict != FindingVerdict::recordsConfirmed;
        }))
        return Canonical::Outcome::inconclusive;
    // A value confirmed by passive authentication alone is left for a
    // person to clear.
    if (any([](const Finding& f) {
            return f.verdict == FindingVerdict::issuerVerified && f.checkedVia == CheckedVia::icao9303PA;
        }))
        return Canonical::Outcome::inconclusive;
    // Reached when every finding is either recordsConfirmed or issuerVerified by a means other
    // than icao9303PA, such as an mdoc.
    return Canonical::Outcome::cleared;
}

ProcessorDecision::WorkItem ProcessorDecision::WorkItem::make(std::string grantID, std::string task,
                                                              std::string relyingLocator, std::string subjectLocator,
                                                              std::vector<std::string> fields, std::string expiresAt,
                                                              std::string sealedHash, std::int64_t openedCount,
                                                              EscrowDeposit&& deposit,
                                                              std::vector<Finding> automatic, std::string queuedAt)
{
    // The values are given by position, so their order must follow the members of WorkItem. The
    // empty braces are the values map, which is filled below.
    WorkItem item{std::move(grantID),
                  std::move(task),
                  std::move(relyingLocator),
                  std::move(subjectLocator),
                  Canonical::sortedTexts(std::move(fields)),
                  std::move(expiresAt),
                  std::move(sealedHash),
                  openedCount,
                  {},
                  std::move(automatic),
                  std::move(queuedAt)};
    // Looks in item.fields because the parameter has been moved from. Only values of fields named
    // in the grant are carried over.
    for (auto& [key, value] : deposit.values) {
        if (std::find(item.fields.begin(), item.fields.end(), key) != item.fields.end())
            item.values[key] = std::move(value);
    }
    // The caller's deposit is left empty, so values the item did not take are dropped with it.
    // Anything still needed from the deposit must be read before make is called.
    deposit = EscrowDeposit{};
    return item;
}

// Own findings are entered second and so replace automatic ones: if the check left a field
// notChecked and the person reports recordsConfirmed, the latter stands. Within one list the last
// finding for a field wins. The result follows the item's fields, so a finding for a field outside
// them is left out.
std::vector<Finding> ProcessorDecision::WorkItem::findings(const std::vector<Finding>& own,
                                                           const std::string& checkedAt) const
{
    std::map<std::string, Finding> byField;
    for (const Finding& f : automatic) byField.insert_or_assign(f.field, f);
    for (const Finding& f : own) byField.insert_or_assign(f.field, f);
    std::vector<Finding> out;
    for (const std::string& field : fields) {
        const auto found = byField.find(field);
        // A field nobody judged still gets an entry, which keeps outcome from returning cleared
        // while it is open.
        out.push_back(found != byField.end() ? found->second
                                             : Finding{field, FindingVerdict::notChecked, CheckedVia::manual, checkedAt});
    }
    return out;
}

json ProcessorDecision::WorkItem::toJSON() const
{
    json list = json::array();
    for (const Finding& f : automatic) list.push_back(f.toJSON());
    return {{"grant_id", grantID},       {"task", task},
            {"relying_locator", relyingLocator}, {"subject_locator", subjectLocator},
            {"fields", fields},          {"expires_at", expiresAt},
            {"sealed_hash", sealedHash}, {"opened_count", openedCount},
            {"values", values},          {"automatic", std::move(list)},
            {"queued_at", queuedAt}};
}

// Stops with an exception at the first member that is missing or of the wrong type. The fields are
// taken in the order they were stored and not sorted again.
ProcessorDecision::WorkItem ProcessorDecision::WorkItem::fromJSON(const json& value)
{
    if (!value.is_object()) throw Canonical::DecodingError("a work item is not an object");
    WorkItem item;
    item.grantID = text(value, "grant_id");
    item.task = text(value, "task");
    item.relyingLocator = text(value, "relying_locator");
    item.subjectLocator = text(value, "subject_locator");
    const json& fields = required(value, "fields");
    if (!fields.is_array()) throw wrongMember("fields");
    for (const json& f : fields) {
        if (!f.is_string()) throw wrongMember("fields");
        item.fields.push_back(f.get<std::string>());
    }
    item.expiresAt = text(value, "expires_at");
    item.sealedHash = text(value, "sealed_hash");
    const json& count = required(value, "opened_count");
    // An unsigned value above INT64_MAX is refused, since the conversion below would make it
    // negative. Here that is an error, unlike in ProcessorClient::rosterVersion, where it reads as
    // 0.
    if (!count.is_number_integer() || (count.is_number_unsigned() && count.get<std::uint64_t>() > INT64_MAX))
        throw wrongMember("opened_count");
    item.openedCount = count.get<std::int64_t>();
    const json& values = required(value, "values");
    if (!values.is_object()) throw wrongMember("values");
    for (const auto& [key, v] : values.items()) {
        if (!v.is_string()) throw wrongMember("values");
        item.values[key] = v.get<std::string>();
    }
    const json& automatic = required(value, "automatic");
    if (!automatic.is_array()) throw wrongMember("automatic");
    for (const json& f : automatic) item.automatic.push_back(f.get<Finding>());
    item.queuedAt = text(value, "queued_at");
    return item;
}

} // namespace velmora
