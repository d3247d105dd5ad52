/*
 * Works out a proposed answer to a claim by searching the person's items for evidence. answer()
 * settles the confirm and attested modes first, then readClaim() turns the key into one of four
 * claim shapes and the matching answer function runs. Ages and fields go through candidates(),
 * which ranks fields by tier(); holds and current claims match items by kind and rank them by the
 * tier of their document number. Both paths skip items that isEligible() refuses. The one piece of
 * changing state is the calendar in wholeYears(), guarded by a mutex.
 */
#include "VelmoraVault/Asks/ClaimAnswering.h"

#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace velmora::ClaimAnswering {

using Canonical::ClaimAnswer;
using Canonical::ClaimMode;
using Canonical::ClaimRequest;
using Canonical::ClaimStatus;
using Canonical::ClaimTier;
using Canonical::ClaimValue;

namespace {

bool isLowerLetter(char32_t c)
{
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool isNumberCharacter(char32_t c)
{
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A field or kind name: a lower-case letter first, then lower-case letters,
// numbers, "_" and ".". Ill-formed UTF-8 reads as U+FFFD, which is neither.
bool isName(std::string_view name)
{
    if (name.empty()) return false;
    const std::vector<char32_t> cs = scalars(name);
    if (!isLowerLetter(cs.front())) return false;
    return std::all_of(cs.begin(), cs.end(),
                       [](char32_t c) { return isLowerLetter(c) || isNumberCharacter(c) || c == '_' || c == '.'; });
}

// Items that hold secrets or signed documents never answer a claim.
bool isEligible(const VaultItem& item)
{
    // A kind not listed is eligible, so a new ItemKind that holds a secret has to be added to
    // these cases.
    switch (item.kind) {
    case ItemKind::recoveryPhrase:
    case ItemKind::oneTimeCodeSeed:
    case ItemKind::password:
    case ItemKind::paymentCard:
    case ItemKind::signedDocument: return false;
    default: return true;
    }
}

bool isReadOffDocument(const Provenance& provenance)
{
    return std::holds_alternative<Provenance::SelfCaptured>(provenance.value) ||
           std::holds_alternative<Provenance::ChipVerified>(provenance.value);
}

// Whether the plain text of the value would be empty, without writing it:
// only a text can be empty, and attachments never answer.
bool hasPlainText(const FieldValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value.value)) return !text->empty();
    return value.kind() != FieldValue::Case::attachment;
}

// A date a field gives: a date value, or a text read as a day date or an
// internet date-time.
std::optional<Date> dateOf(const FieldValue& value)
{
    if (const auto* date = std::get_if<Date>(&value.value)) return *date;
    if (const auto* text = std::get_if<std::string>(&value.value)) {
        if (auto day = dayFormatter().date(*text)) return day;
        return parseInternetDateTime(*text);
    }
    return std::nullopt;
}

// Whole years from birth to now in the Gregorian calendar of this computer's
// time zone. The calendar is made once; moving it is guarded.
std::optional<int> wholeYears(Date birth, Date now)
{
    if (!std::isfinite(birth.secondsSince1970) || !std::isfinite(now.secondsSince1970)) return std::nullopt;
    static std::mutex lock;
    // Runs once, even when threads arrive together. The time zone is the one in force at that
    // first call. If making the calendar fails, the pointer stays null and age claims come out
    // absent for the rest of the run.
    static std::unique_ptr<icu::GregorianCalendar> calendar = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!calendar) return std::nullopt;
    // setTime and fieldDifference both change the shared calendar, so the pair must run under one
    // lock.
    std::lock_guard guard(lock);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(birth.secondsSince1970 * 1000.0, status);
    // Counts completed years: for a birth on 10 May 2000, 9 May 2018 gives 17 and 11 May 2018
    // gives 18. The call also moves the calendar, which is why the birth is set afresh each time.
    const int32_t years = calendar->fieldDifference(now.secondsSince1970 * 1000.0, UCAL_YEAR, status);
    if (U_FAILURE(status)) return std::nullopt;
    return years;
}

// Names are compared folded: lower-cased, without diacritics or width, only
// ASCII letters and single blanks between the words.
std::string nameForm(std::string_view text)
{
    const std::string folded = foldedDiacriticsAndWidth(lowercased(text));
    std::string out;
    bool blankPending = false;
    for (char c : folded) {
        if (c == ' ') {
            // A blank is only remembered here and written once a letter follows, so leading and
            // trailing blanks vanish and runs shrink to one: " Anne-Marie  O'Neil " becomes
            // "annemarie oneil".
            blankPending = !out.empty();
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            if (blankPending) out.push_back(' ');
            blankPending = false;
            out.push_back(c);
        }
    }
    return out;
}

// Only legal_name gets the loose name comparison. Other fields ignore case, outer white space and
// differences of Unicode composition, while accents and inner punctuation still count.
bool matchesExpectation(std::string_view fieldKeyName, const std::string& stored, const std::string& expected)
{
    if (fieldKeyName == "legal_name") return nameForm(stored) == nameForm(expected);
    return canonicallyEqual(lowercased(trimmedWhiteSpace(stored, false)),
                            lowercased(trimmedWhiteSpace(expected, false)));
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && asciiLowercased(a) == asciiLowercased(b);
}

// "drivers_licence" gives "driversLicence".
std::string camelCased(std::string_view kind)
{
    std::string out;
    bool upperNext = false;
    const std::vector<std::string_view> characters = graphemes(kind);
    for (std::string_view c : characters) {
        // The underscore is dropped and the next character raised: "national_id" gives
        // "nationalId", and "part_107" gives "part107" because a digit has no upper case.
        if (c == "_") {
            upperNext = true;
            continue;
        }
        out += upperNext ? uppercased(c) : std::string(c);
        upperNext = false;
    }
    return out;
}

// The item kinds a holds or current claim accepts by the item's own kind.
std::vector<std::string> acceptedKindNames(const std::string& kind)
{
    const auto& groups = kindGroups();
    // A group replaces the asked name instead of adding to it, so "photo_id" gives just its four
    // kinds. Another name gives two spellings, such as "residence_permit" and "residencePermit".
    if (const auto group = groups.find(kind); group != groups.end()) return group->second;
    return {kind, camelCased(kind)};
}

bool matchesKind(const VaultItem& item, const std::string& kind, const std::vector<std::string>& accepted)
{
    // Kind names are compared ignoring ASCII case: the stored names spell
    // "ID" in capitals (nationalID, schoolID), which the camel-cased form of
    // "national_id" cannot, and a holder must not sign a "no" for a document
    // they hold.
    const std::string_view stored = rawValue(item.kind);
    for (const auto& name : accepted)
        if (equalIgnoringASCIICase(stored, name)) return true;
    // An item can also match through its credential_kind field, whatever its own kind. That text
    // is put through fieldKey and compared with the kind as asked, not with the accepted names, so
    // groups are not expanded here.
    const Field* credentialKind = item.field("credential_kind");
    return credentialKind && fieldKey(plainText(credentialKind->value)) == kind;
}

ClaimTier evidenceTier(const VaultItem& item)
{
    // The document number stands for the whole item: its tier becomes the item's, and an item
    // without that field counts as selfAsserted however its other fields were read.
    const Field* number = item.field("document_number");
    return number ? tier(*number, item) : ClaimTier::selfAsserted;
}

std::optional<Date> expiryOf(const VaultItem& item)
{
    if (const Field* expires = item.field("expires_on"))
        if (auto date = dateOf(expires->value)) return date;
    return item.expiresOn;
}

std::string issuerText(const VaultItem& item)
{
    if (item.issuer) return *item.issuer;
    if (const Field* authority = item.field("issuing_authority")) return plainText(authority->value);
    return "issuer";
}

// The key goes back as it was asked, so a claim for "age_over_18" is answered under that spelling
// and not as "age_over:18".
ClaimAnswer made(const ClaimRequest& claim, ClaimMode mode, ClaimTier tier, ClaimStatus status, ClaimValue value)
{
    ClaimAnswer a;
    a.key = claim.key;
    a.mode = mode;
    a.tier = tier;
    a.status = status;
    a.value = std::move(value);
    return a;
}

ClaimAnswer answerAge(const ClaimRequest& claim, const Age& age, const std::vector<VaultItem>& items, Date now)
{
    const auto found = candidates("date_of_birth", items);
    // Only the strongest date of birth is read; if it gives no date, the claim is absent and
    // weaker candidates are not tried.
    const std::optional<Date> birth = found.empty() ? std::nullopt : dateOf(found.front().field->value);
    const std::optional<int> years = birth ? wholeYears(*birth, now) : std::nullopt;
    if (!years) return made(claim, claim.mode, ClaimTier::selfAsserted, ClaimStatus::absent, ClaimValue::none());
    // The answer is a yes or no whatever the claim's mode, so the birth date itself is not written
    // out. With a minimum of 18, 17 years gives false and 18 gives true.
    return made(claim, claim.mode, found.front().tier, ClaimStatus::answered, ClaimValue::predicate(*years >= age.minimum));
}

ClaimAnswer answerField(const ClaimRequest& claim, const FieldClaim& field, const std::vector<VaultItem>& items)
{
    const auto found = candidates(field.key, items);
    if (found.empty()) return made(claim, claim.mode, ClaimTier::selfAsserted, ClaimStatus::absent, ClaimValue::none());
    const Candidate& best = found.front();
    if (claim.mode == ClaimMode::disclose)
        return made(claim, ClaimMode::disclose, best.tier, ClaimStatus::answered,
                    ClaimValue::text(plainText(best.field->value)));
    // With nothing to compare against there is no yes or no to give, so the answer is absent, yet
    // it still carries the tier of the field found.
    if (!claim.expect || claim.expect->empty())
        return made(claim, ClaimMode::predicate, best.tier, ClaimStatus::absent, ClaimValue::none());
    const bool matches = matchesExpectation(field.key, plainText(best.field->value), *claim.expect);
    return made(claim, ClaimMode::predicate, best.tier, ClaimStatus::answered, ClaimValue::predicate(matches));
}

ClaimAnswer answerHolds(const ClaimRequest& claim, const Holds& holds, const std::vector<VaultItem>& items)
{
    // Declined before the items are searched, so this answer is the same whether or not such an
    // item exists.
    if (claim.mode == ClaimMode::disclose)
        return made(claim, ClaimMode::disclose, ClaimTier::selfAsserted, ClaimStatus::declined, ClaimValue::none());
    const auto accepted = acceptedKindNames(holds.kind);
    std::optional<ClaimTier> strongest;
    for (const auto& item : items) {
        if (!isEligible(item) || !matchesKind(item, holds.kind, accepted)) continue;
        const ClaimTier t = evidenceTier(item);
        if (!strongest || t > *strongest) strongest = t;
    }
    // Finding no match is an answered "no" here, where a field or current claim would come out
    // absent.
    if (!strongest)
        return made(claim, claim.mode, ClaimTier::selfAsserted, ClaimStatus::answered, ClaimValue::predicate(false));
    return made(claim, claim.mode, *strongest, ClaimStatus::answered, ClaimValue::predicate(true));
}

ClaimAnswer answerCurrent(const ClaimRequest& claim, const Current& current, const std::vector<VaultItem>& items,
                          Date now)
{
    const auto accepted = acceptedKindNames(current.kind);
    const VaultItem* chosen = nullptr;
    ClaimTier chosenTier = ClaimTier::selfAsserted;
    Date chosenExpiry;
    for (const auto& item : items) {
        if (!isEligible(item) || !matchesKind(item, current.kind, accepted)) continue;
        const auto expiry = expiryOf(item);
        // An item without a known expiry cannot show that it is current, so it is passed over. If
        // no matching item has one, the claim is absent, not false.
        if (!expiry) continue;
        const ClaimTier t = evidenceTier(item);
        // Strength of evidence decides, not the later expiry: a selfCaptured item is chosen over a
        // selfAsserted one whatever their dates. The strict comparison keeps the earlier item on a
        // tie.
        if (!chosen || t > chosenTier) {
            chosen = &item;
            chosenTier = t;
            chosenExpiry = *expiry;
        }
    }
    if (!chosen) return made(claim, claim.mode, ClaimTier::selfAsserted, ClaimStatus::absent, ClaimValue::none());
    if (claim.mode == ClaimMode::disclose)
        return made(claim, ClaimMode::disclose, chosenTier, ClaimStatus::answered,
                    ClaimValue::text(issuerText(*chosen) + " until " + dayFormatter().string(chosenExpiry)));
    // The expiry must lie after now, so an item expiring at exactly this moment gives false.
    return made(claim, claim.mode, chosenTier, ClaimStatus::answered, ClaimValue::predicate(chosenExpiry > now));
}

} // namespace

const std::map<std::string, std::string, std::less<>>& aliases()
{
    static const std::map<std::string, std::string, std::less<>> table{
        {"age_over_18", "age_over:18"},
        {"age_over_21", "age_over:21"},
        {"legal_name", "field:legal_name"},
        {"address", "field:address"},
        {"phone", "field:phone"},
        {"email", "field:email"},
        {"date_of_birth", "field:date_of_birth"},
        {"nationality", "field:nationality"},
        {"photo_id_held", "holds:photo_id"},
        {"drivers_license_valid", "current:drivers_licence"},
        {"cpr_current", "current:cpr"},
        {"first_aid_current", "current:first_aid"},
        {"trustline_cleared", "current:background_check"},
    };
    return table;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& kindGroups()
{
    static const std::map<std::string, std::vector<std::string>, std::less<>> table{
        {"photo_id", {"passport", "driversLicence", "nationalID", "residencePermit"}},
    };
    return table;
}

std::optional<Claim> readClaim(std::string_view key)
{
    // The key becomes a view into the static alias table, which outlives this call. The lookup is
    // done once, so an alias has to map straight to a full form, as "date_of_birth" does to
    // "field:date_of_birth".
    if (const auto alias = aliases().find(key); alias != aliases().end()) key = alias->second;
    if (key.starts_with("age_over:")) {
        const std::string_view rest = key.substr(9);
        // Allowing at most three ASCII digits keeps std::stoi in range, so it cannot throw.
        // Leading zeros are accepted: "age_over:018" reads as 18.
        if (rest.empty() || rest.size() > 3 || !std::all_of(rest.begin(), rest.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            return std::nullopt;
        return Age{std::stoi(std::string(rest))};
    }
    const auto named = [&](std::string_view prefix) -> std::optional<std::string> {
        if (!key.starts_with(prefix) || !isName(key.substr(prefix.size()))) return std::nullopt;
        return std::string(key.substr(prefix.size()));
    };
    if (key.starts_with("field:")) {
        if (auto name = named("field:")) return FieldClaim{*name};
    } else if (key.starts_with("holds:")) {
        if (auto name = named("holds:")) return Holds{*name};
    } else if (key.starts_with("current:")) {
        if (auto name = named("current:")) return Current{*name};
    }
    return std::nullopt;
}

ClaimTier tier(const Field& field, const VaultItem& item)
{
    // One field read off a document marks the whole item as read off. This matters only to the
    // confirmations that go through other(); a self-entered field stays selfAsserted beside it.
    const bool readOff = isReadOffDocument(field.provenance) ||
                         std::any_of(item.fields.begin(), item.fields.end(),
                                     [](const Field& f) { return isReadOffDocument(f.provenance); });
    struct Visit {
        const VaultItem& item;
        bool readOff;
        ClaimTier operator()(const Provenance::SelfEntered&) const { return ClaimTier::selfAsserted; }
        ClaimTier operator()(const Provenance::SelfCaptured&) const { return ClaimTier::selfCaptured; }
        // A chip read counts as such only once the chip's signature was checked.
        ClaimTier operator()(const Provenance::ChipVerified&) const
        {
            // The check is recorded on the item's credential, not on the field. Without a
            // credential or a time of verification, the field drops to selfCaptured.
            const bool verified = item.signedCredential && item.signedCredential->lastVerifiedAt;
            return verified ? ClaimTier::chipVerified : ClaimTier::selfCaptured;
        }
        // Confirmations this device cannot check itself count no more than
        // the document the item was read off, if any.
        ClaimTier other() const { return readOff ? ClaimTier::selfCaptured : ClaimTier::selfAsserted; }
        ClaimTier operator()(const Provenance::PeerAttested&) const { return other(); }
        ClaimTier operator()(const Provenance::WalletVerified&) const { return other(); }
        ClaimTier operator()(const Provenance::IssuerAttested&) const { return other(); }
    };
    return std::visit(Visit{item, readOff}, field.provenance.value);
}

std::vector<Candidate> candidates(std::string_view key, const std::vector<VaultItem>& items)
{
    std::vector<Candidate> found;
    for (const auto& item : items) {
        if (!isEligible(item)) continue;
        for (const auto& field : item.fields)
            if (field.key == key && hasPlainText(field.value)) found.push_back({&field, &item, tier(field, item)});
    }
    // The comparison relies on ClaimTier running from weak to strong. Stability matters because
    // callers take the front: among equal tiers, the first item's field is the one used.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.tier > b.tier; });
    return found;
}

std::optional<Candidate> bestField(std::string_view key, const std::vector<VaultItem>& items)
{
    const auto claim = readClaim(key);
    // Aliases work here too: "address" finds what "field:address" finds, while "age_over:18" reads
    // as another claim shape and gives none.
    const auto* field = claim ? std::get_if<FieldClaim>(&*claim) : nullptr;
    if (!field) return std::nullopt;
    auto found = candidates(field->key, items);
    if (found.empty()) return std::nullopt;
    return found.front();
}

ClaimAnswer answer(const ClaimRequest& claim, const std::vector<VaultItem>& items, Date now)
{
    // This mode and the next are settled before the key is read, so an unreadable key comes out
    // declined or absent here, not unsupported.
    if (claim.mode == ClaimMode::confirm)
        return made(claim, ClaimMode::confirm, ClaimTier::selfAsserted, ClaimStatus::declined, ClaimValue::none());
    // What an issuer attests is not this device's to say.
    if (claim.mode == ClaimMode::attested)
        return made(claim, ClaimMode::attested, ClaimTier::issuerAttested, ClaimStatus::absent, ClaimValue::none());
    const auto read = readClaim(claim.key);
    if (!read) return made(claim, claim.mode, ClaimTier::selfAsserted, ClaimStatus::unsupported, ClaimValue::none());
    if (const auto* age = std::get_if<Age>(&*read)) return answerAge(claim, *age, items, now);
    if (const auto* field = std::get_if<FieldClaim>(&*read)) return answerField(claim, *field, items);
    if (const auto* holds = std::get_if<Holds>(&*read)) return answerHolds(claim, *holds, items);
    // The three tests above leave only Current, so std::get cannot throw; a new claim shape needs
    // its own test before this line.
    return answerCurrent(claim, std::get<Current>(*read), items, now);
}

} // namespace velmora::ClaimAnswering
