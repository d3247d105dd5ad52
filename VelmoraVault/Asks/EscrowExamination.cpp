/*
 * Judges deposited values against the signed documents sent with them. Control enters at examine,
 * which marks each value unsupported, runs examineEvidence once per document and then overwrites
 * the verdicts of the values that document covers. examineEvidence is a chain of checks on
 * signature, file hashes, issuing state, signer country and expiry, and it yields the zone's
 * fields only when none of them fails. Errors thrown while parsing and verifying become returned
 * Failure values, whose text ends up inside the sentence of an evidenceInvalid verdict. No state
 * is kept between calls.
 */
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/TravelDocs/IssuingState.h"
#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"
#include "VelmoraVault/TravelDocs/PassportFile.h"
#include "VelmoraVault/TravelDocs/PassportImport.h"
#include "VelmoraVault/TravelDocs/X509Certificate.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace velmora {

namespace {

using Failure = EscrowDeposit::Failure;

// Only ASCII letters change: "de" becomes "DE", and other bytes pass through as they are.
std::string upper(const std::string& text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return out;
}

std::string numberList(const std::vector<std::int64_t>& numbers)
{
    std::string out = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(numbers[i]);
    }
    return out + "]";
}

// Upper-cases the country but not the set, so the set must already hold upper-case codes. An
// absent country never matches, which makes a signer without a named country fail the state check.
bool inSet(const std::set<std::string>& codes, const std::optional<std::string>& country)
{
    return country && codes.count(upper(*country)) > 0;
}

Date startOfDay(Date at)
{
    // Floor rather than truncation keeps times before 1970 on their own UTC day: -1 becomes
    // -86400, not 0.
    return Date{std::floor(at.secondsSince1970 / 86400.0) * 86400.0};
}

} // namespace

std::string EscrowDeposit::Verdict::sentence() const
{
    switch (kind) {
    case Case::issuerVerified: return "Confirmed by " + text + ": the signed document says this.";
    case Case::signedUntrusted: return "Signed by " + text + ", but that signer is not on any list this verifier trusts.";
    case Case::contradicted: return "THE SIGNED DOCUMENT SAYS OTHERWISE: " + text + ".";
    case Case::notInDocument: return "The signed document does not carry this field.";
    case Case::evidenceInvalid: return "The document sent as evidence did not verify: " + text + ".";
    case Case::unsupported:
        if (!claimed) return "No document stands behind this. Nothing is claimed about it.";
        return "No document stands behind this. The sender claims " + std::string(Canonical::rawValue(*claimed)) + ".";
    }
    // Reached only if kind holds a value outside the enumeration, since each listed case returns
    // above.
    return {};
}

// The first check that fails decides the answer, so the order of the checks also sets which reason
// is reported.
std::variant<EscrowDeposit::Examined, EscrowDeposit::Failure> EscrowDeposit::examineEvidence(
    const Evidence& evidence, const std::vector<X509Certificate>& anchors, Date at)
{
    if (evidence.format != SignedCredential::Format::icao9303)
        return Failure(std::string(rawValue(evidence.format)) + " evidence is not verified here yet");
    std::optional<PassiveAuthentication::SecurityObject> object;
    try {
        object = PassiveAuthentication::SecurityObject::parse(evidence.signedBytes);
    } catch (const Error& e) {
        return Failure("the security object is not readable: " + e.sentence());
    }
    // A file number beyond what a data group can be is never covered by the
    // security object, so it counts as sent unsigned.
    std::map<int, Bytes> groups;
    // Kept at 64 bits because narrowing could disguise a number: with a 32-bit int, 4294967297
    // would become 1 and take the place of DG1.
    std::vector<std::int64_t> outOfRange;
    for (const auto& [number, bytes] : evidence.files) {
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            outOfRange.push_back(number);
        else
            groups[static_cast<int>(number)] = bytes;
    }
    PassiveAuthentication::Report report;
    try {
        report = PassiveAuthentication::verify(*object, groups, anchors, at);
    } catch (const Error& e) {
        return Failure(e.sentence());
    }
    if (!report.signatureVerified) return Failure("the signature does not verify");
    if (!report.dataGroupsIntact) return Failure("a data group does not hash to what the country signed");
    std::vector<std::int64_t> unsignedGroups(report.unsignedGroups.begin(), report.unsignedGroups.end());
    // Both kinds of unsigned file are merged and sorted so the reason lists them in ascending
    // order, for example "[3, 4294967297]".
    unsignedGroups.insert(unsignedGroups.end(), outOfRange.begin(), outOfRange.end());
    std::sort(unsignedGroups.begin(), unsignedGroups.end());
    if (!unsignedGroups.empty()) return Failure("group(s) " + numberList(unsignedGroups) + " were sent unsigned");
    // Looked up only after the hash and unsigned checks, so the zone compared with the deposited
    // values is not one the report has already rejected.
    const auto dg1 = groups.find(1);
    if (dg1 == groups.end()) return Failure("the zone (DG1) was not sent, so nothing can be compared");
    std::optional<ChipMRZ> zone;
    try {
        zone = ChipMRZ::fromDG1(dg1->second);
    } catch (const Error& e) {
        return Failure("the zone does not parse: " + e.sentence());
    }
    const std::string& state = zone->mrz.issuingState;
    const auto codes = IssuingState::countryCodes(state);
    // A state with no known country codes is a failure, not a pass, because the signer comparison
    // below would have nothing to test against.
    if (!codes) return Failure("the document names issuing state " + state + ", which no signer's country is known to match");
    if (!inSet(*codes, report.signerCountry))
        return Failure("the document names " + state + " as its issuer but was signed by a document signer in "
                       + report.signerCountry.value_or("no named country"));
    // The root's country is compared only when the signer chained to an anchor. A document that
    // did not chain is not refused here; it goes on with trusted false and can reach
    // signedUntrusted at best.
    if (report.chainedToTrustedRoot == true && !inSet(*codes, report.anchorCountry))
        return Failure("the document names " + state + " as its issuer but its signer chains to the root of "
                       + report.anchorCountry.value_or("no named country"));
    const auto expiry = PassportImport::date(zone->mrz.dateOfExpiry, true, at);
    if (!expiry) return Failure("the document's date of expiry does not read as a date");
    // Compared with the start of the day, so a document is still accepted on its last day: for a
    // time of 914000 seconds the limit is 864000, and an expiry of exactly 864000 passes.
    if (*expiry < startOfDay(at))
        return Failure("the document expired on " + ClaimAnswering::dayFormatter().string(*expiry));
    Examined examined{report.issuer, report.chainedToTrustedRoot == true, {}};
    // The "field:" prefix puts the zone's keys in the form that examine looks up; a deposited key
    // without it can never match a document field.
    for (const Field& field : PassportImport::fields(zone->mrz, Provenance{Provenance::SelfEntered{}}, at))
        examined.fields["field:" + field.key] = plainText(field.value);
    return examined;
}

std::map<std::string, EscrowDeposit::Verdict> EscrowDeposit::examine(const std::vector<X509Certificate>& anchors,
                                                                     Date at) const
{
    std::map<std::string, Verdict> verdicts;
    for (const auto& [key, value] : values) {
        const auto tier = provenance.find(key);
        // The starting verdict, which stays for a value that no evidence covers. It carries the
        // sender's claimed tier, if one was sent, so the sentence can name it.
        verdicts[key] = Verdict::unsupported(tier == provenance.end() ? std::nullopt
                                                                      : std::optional<Canonical::ClaimTier>(tier->second));
    }
    // Counts documents per key before judging. The set removes repeats within one entry, so covers
    // of {"a", "a"} count once, while two entries that both list "a" count twice.
    std::map<std::string, int> counts;
    for (const Evidence& entry : evidence) {
        for (const std::string& key : std::set<std::string>(entry.covers.begin(), entry.covers.end())) ++counts[key];
    }
    for (const Evidence& entry : evidence) {
        // One check serves all the keys of an entry, so a failing document gives the same reason
        // to each value it alone covers.
        const auto checked = examineEvidence(entry, anchors, at);
        for (const std::string& key : std::set<std::string>(entry.covers.begin(), entry.covers.end())) {
            const auto deposited = values.find(key);
            // Skipping keys without a deposited value keeps the result at one verdict per value,
            // whatever the evidence claims to cover.
            if (deposited == values.end()) continue;
            Verdict& verdict = verdicts[key];
            // Tested before the outcome of the check, so a value covered twice is invalid even if
            // one of the documents verifies, and the order of the entries cannot change the
            // verdict.
            if (counts[key] >= 2) {
                verdict = Verdict::evidenceInvalid("more than one document was sent for this value, and a deposit carries one");
            } else if (const auto* failure = std::get_if<Failure>(&checked)) {
                verdict = Verdict::evidenceInvalid(failure->description());
            } else {
                const Examined& examined = std::get<Examined>(checked);
                const auto says = examined.fields.find(key);
                if (says == examined.fields.end()) {
                    verdict = Verdict::notInDocument();
                } else if (canonicallyEqual(says->second, deposited->second)) {
                    verdict = examined.trusted ? Verdict::issuerVerified(examined.issuer)
                                               : Verdict::signedUntrusted(examined.issuer);
                } else {
                    // Carries the document's text, not the deposited one, so the reader sees what
                    // the signer stated.
                    verdict = Verdict::contradicted(says->second);
                }
            }
        }
    }
    return verdicts;
}

} // namespace velmora
