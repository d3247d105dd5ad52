/*
 * Checks how claim keys are read, how claims are answered from vault items, and how keys and
 * values are put into words. The helpers at the top build fields and items with fresh ids. The
 * answer tests pass a request, the items and the fixed clock kNow to CA::answer, then compare the
 * result with an Expected through expectAnswer, mainly from tables whose rows say why a case
 * matters. Further tests cover wording, plain text, day dates and random bytes. The tests share
 * only constants and the formatter behind CA::dayFormatter, so they can run in any order.
 */
#include "VelmoraVault/Asks/ClaimAnswering.h"

#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <gtest/gtest.h>

#include <random>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace C = velmora::Canonical;
namespace CA = velmora::ClaimAnswering;
using C::ClaimMode;
using C::ClaimStatus;
using C::ClaimTier;
using C::ClaimValue;

namespace {

// The text must read as a day, because the optional is dereferenced without a check. The result is
// midnight UTC at the start of that day, as DayDatesReadStrictly shows.
Date day(const char* text) { return *CA::dayFormatter().date(text); }

// Passing this instant to every answer makes ages and expiries come out the same whenever the
// tests run. It must stay above the provenances that copy it, since namespace-scope objects in one
// file are initialised in the order they are defined.
const Date kNow = Date{1781524800}; // 2026-06-15T12:00:00Z
const Provenance kSelf{Provenance::SelfEntered{}};
const Provenance kCaptured{Provenance::SelfCaptured{kNow}};
// This provenance alone does not earn the chip-verified tier. The item holding the field must also
// have a signed credential with lastVerifiedAt set, which is what chipPassport switches on and
// off.
const Provenance kChip{Provenance::ChipVerified{"GBR", kNow, "P"}};
const Provenance kIssuer{Provenance::IssuerAttested{"DVLA", kNow, {}}};

// Each field carries the same label, "Label", so the key is what tells the fields of an item apart
// in these tests.
Field field(std::string key, FieldValue value, Provenance provenance = kSelf)
{
    return Field{Uuid::random(), std::move(key), "Label", std::move(value), std::move(provenance), false};
}

Field text(std::string key, std::string value, Provenance provenance = kSelf)
{
    return field(std::move(key), FieldValue::text(std::move(value)), std::move(provenance));
}

// The issuer and expiry set here belong to the item itself. They are separate from fields keyed
// issuing_authority and expires_on, and the tests of current claims set either or both to show
// which one is used.
VaultItem item(ItemKind kind, std::vector<Field> fields, std::optional<std::string> issuer = std::nullopt,
               std::optional<Date> expiresOn = std::nullopt)
{
    return VaultItem::make(Uuid::random(), kind, std::nullopt, std::move(issuer), std::nullopt, expiresOn,
                           std::move(fields), std::nullopt, std::nullopt, kNow, kNow);
}

// The credential is attached in both cases, and only lastVerifiedAt differs. A test that compares
// the two passports therefore sees the effect of the check itself, not of having a credential.
VaultItem chipPassport(bool checked)
{
    VaultItem passport = item(ItemKind::passport, {text("document_number", "123", kChip), text("legal_name", "A B", kChip)});
    SignedCredential credential;
    credential.issuerName = "GBR";
    if (checked) credential.lastVerifiedAt = kNow;
    passport.signedCredential = credential;
    return passport;
}

// The defaults give a predicate request without an expectation. That is enough for age, holds and
// current claims, but a field claim asked this way comes back absent because there is nothing to
// compare with.
C::ClaimRequest ask(std::string key, ClaimMode mode = ClaimMode::predicate,
                    std::optional<std::string> expect = std::nullopt)
{
    C::ClaimRequest c;
    c.key = std::move(key);
    c.mode = mode;
    c.expect = std::move(expect);
    return c;
}

// Even an answer that found nothing has a tier: the tables here expect selfAsserted for absent,
// declined and unsupported answers, apart from attested mode, which reports issuerAttested.
struct Expected {
    ClaimMode mode;
    ClaimTier tier;
    ClaimStatus status;
    ClaimValue value;
};

// The key is compared with the one that was asked, so an alias such as photo_id_held must come
// back unchanged and not as holds:photo_id.
void expectAnswer(const C::ClaimAnswer& a, const std::string& key, const Expected& e)
{
    EXPECT_EQ(a.key, key);
    EXPECT_EQ(a.mode, e.mode);
    EXPECT_EQ(a.tier, e.tier);
    EXPECT_EQ(a.status, e.status);
    EXPECT_EQ(a.value, e.value);
    // These members are optionals, so the test is whether they are set at all. An answer made from
    // items must leave the support ids, the ask hash, the presence word and the payment mark
    // unset.
    EXPECT_FALSE(a.supportVouchID || a.supportCredentialID || a.askHash || a.presence || a.payment);
}

// Ages are read as numbers, so "018" gives 18, while a sign, an empty number or 1000 gives no
// claim. Field keys are case-sensitive and may hold letters and digits beyond ASCII, but not a
// second colon or ill-formed UTF-8. Aliases come out as the claim they stand for:
// drivers_license_valid reads as a current claim on drivers_licence. A document: key gives no
// claim here, although CA::phrase has words for it.
TEST(ClaimReadingTest, KeysAndAliases)
{
    const struct {
        const char* key;
        std::optional<CA::Claim> claim;
    } cases[] = {
        {"age_over:018", CA::Age{18}},
        {"age_over:1000", std::nullopt},
        {"age_over:+18", std::nullopt},
        {"age_over:", std::nullopt},
        {"age_over_21", CA::Age{21}},
        {"field:legal_name", CA::FieldClaim{"legal_name"}},
        {"field:Legal_name", std::nullopt},
        {"field:legal_name:x", std::nullopt},
        {"field:pr\u00e9nom", CA::FieldClaim{"pr\u00e9nom"}},
        {"field:n\u0665", CA::FieldClaim{"n\u0665"}},
        {"holds:photo_id", CA::Holds{"photo_id"}},
        {"photo_id_held", CA::Holds{"photo_id"}},
        {"drivers_license_valid", CA::Current{"drivers_licence"}},
        {"current:1st_aid", std::nullopt},
        {"document:9aec2ec9588bbb27", std::nullopt},
        {"shoe_size:42", std::nullopt},
        {"field:a\xff", std::nullopt},
    };
    // Printing the key on failure identifies the row, as the rows have no description of their
    // own.
    for (const auto& c : cases) EXPECT_EQ(CA::readClaim(c.key), c.claim) << c.key;
}

// A field's tier depends on the item around it as well as on its own provenance, which is why
// CA::tier takes both.
TEST(ClaimTierTest, ChipReadsCountOnlyOnceChecked)
{
    const VaultItem unchecked = chipPassport(false);
    const VaultItem checked = chipPassport(true);
    // An unchecked chip reading falls back to selfCaptured, not to selfAsserted: it still counts
    // as read from a document.
    EXPECT_EQ(CA::tier(unchecked.fields[0], unchecked), ClaimTier::selfCaptured);
    EXPECT_EQ(CA::tier(checked.fields[0], checked), ClaimTier::chipVerified);

    // Confirmations this device cannot check count as the document they sit on.
    const VaultItem alone = item(ItemKind::insurance, {text("a", "x", kIssuer), text("b", "y")});
    // The issuer's confirmation adds nothing here. The only other field was typed in, so the
    // attested field counts as selfAsserted. Below, a captured neighbour lifts the same field to
    // selfCaptured.
    EXPECT_EQ(CA::tier(alone.fields[0], alone), ClaimTier::selfAsserted);
    const VaultItem onPaper = item(ItemKind::insurance, {text("a", "x", kIssuer), text("b", "y", kCaptured)});
    EXPECT_EQ(CA::tier(onPaper.fields[0], onPaper), ClaimTier::selfCaptured);
    EXPECT_EQ(CA::tier(onPaper.fields[1], onPaper), ClaimTier::selfCaptured);
    // The fallback does not work the other way: a typed field stays selfAsserted even beside an
    // issuer-attested one.
    EXPECT_EQ(CA::tier(alone.fields[1], alone), ClaimTier::selfAsserted);
}

// Three of the seven items qualify. The password item, the empty text, the attachment and the key
// with a capital L are passed over.
TEST(ClaimCandidatesTest, EligibleFieldsStrongestFirst)
{
    const std::vector<VaultItem> items{
        item(ItemKind::password, {text("legal_name", "From a password")}),
        item(ItemKind::secureNote, {text("legal_name", "First typed")}),
        item(ItemKind::secureNote, {text("legal_name", "")}),
        item(ItemKind::secureNote, {field("legal_name", FieldValue::attachment(AttachmentRef{Uuid::random(), "a", "b", 1}))}),
        item(ItemKind::passport, {text("legal_name", "Read off", kCaptured)}),
        item(ItemKind::secureNote, {text("legal_name", "Second typed")}),
        item(ItemKind::secureNote, {text("Legal_name", "Other key")}),
    };
    const auto found = CA::candidates("legal_name", items);
    // The size must be asserted before indexing; with EXPECT the test would go on and read past
    // the end of a shorter result.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(plainText(found[0].field->value), "Read off");
    EXPECT_EQ(found[0].tier, ClaimTier::selfCaptured);
    // Equal tiers keep the order of the items, so "First typed" stays ahead of "Second typed". An
    // unstable sort could swap them and change which value is disclosed.
    EXPECT_EQ(plainText(found[1].field->value), "First typed");
    EXPECT_EQ(plainText(found[2].field->value), "Second typed");

    const auto best = CA::bestField("legal_name", items);
    ASSERT_TRUE(best);
    // The result points into the caller's vector and does not hold a copy, so the items must
    // outlive it and must not be moved while it is in use.
    EXPECT_EQ(best->item, &items[4]);
    // Neither lookup can succeed: a holds claim names no field, and no item has an employer field.
    EXPECT_FALSE(CA::bestField("holds:photo_id", items));
    EXPECT_FALSE(CA::bestField("field:employer", items));
}

// The item does hold a legal name, so the statuses below come from the mode or the key and not
// from missing data.
TEST(ClaimAnswerTest, ModesThatNeverAnswerFromItems)
{
    const std::vector<VaultItem> items{item(ItemKind::secureNote, {text("legal_name", "Ada")})};
    // Attested mode answers absent at the issuerAttested tier, even though a self-entered value
    // exists. Giving that value would pass off typed text as an issuer's statement.
    expectAnswer(CA::answer(ask("field:legal_name", ClaimMode::attested), items, kNow), "field:legal_name",
                 {ClaimMode::attested, ClaimTier::issuerAttested, ClaimStatus::absent, ClaimValue::none()});
    // A confirmation is declined here rather than called absent.
    expectAnswer(CA::answer(ask("field:legal_name", ClaimMode::confirm), items, kNow), "field:legal_name",
                 {ClaimMode::confirm, ClaimTier::selfAsserted, ClaimStatus::declined, ClaimValue::none()});
    // A key that does not read as a claim is unsupported in both predicate and disclose mode, and
    // the answer still repeats the key and the mode.
    expectAnswer(CA::answer(ask("age_over:1000"), items, kNow), "age_over:1000",
                 {ClaimMode::predicate, ClaimTier::selfAsserted, ClaimStatus::unsupported, ClaimValue::none()});
    expectAnswer(CA::answer(ask("age_over:+18", ClaimMode::disclose), items, kNow), "age_over:+18",
                 {ClaimMode::disclose, ClaimTier::selfAsserted, ClaimStatus::unsupported, ClaimValue::none()});
}

// The limit is tested to the day. Going back 18 * 365 + 4 = 6574 days from 2026-06-15 reaches
// 2008-06-15, the 4 being the leap days of 2012, 2016, 2020 and 2024. Someone born then is 18
// today; adding 86400 seconds moves the birth to 2008-06-16, and the answer becomes no.
TEST(ClaimAnswerTest, AgesFromTheStrongestBirthDate)
{
    // Wraps one birth date in a one-item vault. The provenance matters because the answer takes
    // its tier from this field, for a no as well as for a yes.
    const auto born = [](FieldValue value, Provenance p = kSelf) {
        return std::vector<VaultItem>{item(ItemKind::secureNote, {field("date_of_birth", std::move(value), p)})};
    };
    const auto yes = [](ClaimTier t) { return Expected{ClaimMode::predicate, t, ClaimStatus::answered, ClaimValue::predicate(true)}; };
    const auto no = [](ClaimTier t) { return Expected{ClaimMode::predicate, t, ClaimStatus::answered, ClaimValue::predicate(false)}; };
    // A birth date that cannot be read is treated like a missing one: the answer is absent, never
    // a false that would claim the holder is too young.
    const Expected absent{ClaimMode::predicate, ClaimTier::selfAsserted, ClaimStatus::absent, ClaimValue::none()};
    // Noon UTC on both days keeps the birthday on the same local day in any zone.
    const Date eighteenToday = Date{kNow.secondsSince1970 - (18 * 365 + 4) * 86400.0};
    // A birth date may be a date value, a day text or a date-time text with an offset. The
    // date-time is accepted here although CA::dayFormatter refuses such text. Fractional seconds,
    // free wording and plain numbers do not read.
    const struct {
        const char* why;
        std::vector<VaultItem> items;
        const char* key;
        Expected expected;
    } cases[] = {
        {"day text", born(FieldValue::text("2000-05-02")), "age_over:18", yes(ClaimTier::selfAsserted)},
        {"leading zeros", born(FieldValue::text("2000-05-02")), "age_over:018", yes(ClaimTier::selfAsserted)},
        {"too young", born(FieldValue::text("2010-05-02"), kCaptured), "age_over:18", no(ClaimTier::selfCaptured)},
        {"eighteenth birthday today", born(FieldValue::date(eighteenToday)), "age_over:18", yes(ClaimTier::selfAsserted)},
        {"the day before", born(FieldValue::date(eighteenToday.adding(86400))), "age_over:18", no(ClaimTier::selfAsserted)},
        {"internet date-time", born(FieldValue::text("2000-05-02T10:00:00+02:00")), "age_over_21", yes(ClaimTier::selfAsserted)},
        {"fractional seconds do not read", born(FieldValue::text("2000-05-02T10:00:00.5Z")), "age_over:18", absent},
        {"not a date", born(FieldValue::text("2 May 2000")), "age_over:18", absent},
        {"a number is no date", born(FieldValue::number(2000)), "age_over:18", absent},
        {"no birth date", {}, "age_over:18", absent},
    };
    for (const auto& c : cases) {
        // Every row runs the same check, so without the trace a failure inside expectAnswer would
        // not say which row it came from.
        SCOPED_TRACE(c.why);
        expectAnswer(CA::answer(ask(c.key), c.items, kNow), c.key, c.expected);
    }
}

// Disclosure returns the stored text as typed, while a comparison first normalises both sides, and
// legal_name is normalised more loosely than other keys.
TEST(ClaimAnswerTest, FieldsDisclosedAndCompared)
{
    // Both names have the same tier, so the first item answers for legal_name. Its two blanks
    // survive disclosure but are folded to one in a comparison.
    const std::vector<VaultItem> items{
        item(ItemKind::secureNote, {text("legal_name", "Jos\u00e9  Mar\u00eda"), text("nationality", "GBR"),
                                    field("height", FieldValue::number(3.0))}),
        item(ItemKind::secureNote, {text("legal_name", "Jos\u00e9-Mar\u00eda")}),
    };
    // Holding only the second item lets the hyphenated name answer; in the full list the earlier
    // item would win.
    const std::vector<VaultItem> hyphenated{items[1]};
    const auto answered = [](ClaimMode m, ClaimValue v) {
        return Expected{m, ClaimTier::selfAsserted, ClaimStatus::answered, std::move(v)};
    };
    // For legal_name, case and accents are ignored, so "José  María" matches "jose maria". A
    // hyphen is dropped rather than turned into a blank: "José-María" becomes one word and matches
    // "JOSEMARIA" only. For nationality, outer blanks and tabs are trimmed and case is ignored,
    // but a line feed stays and makes "gbr\n" differ. A missing or empty expectation gives absent,
    // not false.
    const struct {
        const char* why;
        C::ClaimRequest claim;
        const std::vector<VaultItem>* items;
        Expected expected;
    } cases[] = {
        {"disclosed", ask("field:legal_name", ClaimMode::disclose), &items,
         answered(ClaimMode::disclose, ClaimValue::text("Jos\u00e9  Mar\u00eda"))},
        {"number disclosed as plain text", ask("field:height", ClaimMode::disclose), &items,
         answered(ClaimMode::disclose, ClaimValue::text("3"))},
        {"accents folded and blanks made single", ask("field:legal_name", ClaimMode::predicate, "jose maria"), &items,
         answered(ClaimMode::predicate, ClaimValue::predicate(true))},
        {"a hyphen joins the words", ask("field:legal_name", ClaimMode::predicate, "jose maria"), &hyphenated,
         answered(ClaimMode::predicate, ClaimValue::predicate(false))},
        {"hyphenated name read as one word", ask("field:legal_name", ClaimMode::predicate, "JOSEMARIA"), &hyphenated,
         answered(ClaimMode::predicate, ClaimValue::predicate(true))},
        {"other keys trimmed and lower-cased", ask("field:nationality", ClaimMode::predicate, " gbr\t"), &items,
         answered(ClaimMode::predicate, ClaimValue::predicate(true))},
        {"line breaks are not trimmed", ask("field:nationality", ClaimMode::predicate, "gbr\n"), &items,
         answered(ClaimMode::predicate, ClaimValue::predicate(false))},
        {"no expectation", ask("field:nationality"), &items,
         {ClaimMode::predicate, ClaimTier::selfAsserted, ClaimStatus::absent, ClaimValue::none()}},
        {"empty expectation", ask("field:nationality", ClaimMode::predicate, ""), &items,
         {ClaimMode::predicate, ClaimTier::selfAsserted, ClaimStatus::absent, ClaimValue::none()}},
        {"no such field", ask("field:employer", ClaimMode::disclose), &items,
         {ClaimMode::disclose, ClaimTier::selfAsserted, ClaimStatus::absent, ClaimValue::none()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectAnswer(CA::answer(c.claim, *c.items, kNow), c.claim.key, c.expected);
    }
}

// A holds claim can match an item by its kind, by a group of kinds such as photo_id, or by the
// text of a credential_kind field.
TEST(ClaimAnswerTest, HoldsByKindGroupOrCredentialKind)
{
    const VaultItem nationalCard = item(ItemKind::nationalID, {text("document_number", "X1", kCaptured)});
    const VaultItem schoolCard = item(ItemKind::schoolID, {});
    // The stored text has outer blanks, capitals and an inner blank, yet it must match tax_id, so
    // it is normalised before it is compared.
    const VaultItem credential = item(ItemKind::professionalCertification, {text("credential_kind", " Tax ID ")});
    // The order matters for the group case: the captured national ID stands before the
    // chip-verified passport, so taking the first match would report too low a tier.
    const std::vector<VaultItem> items{item(ItemKind::password, {}), nationalCard, schoolCard, credential,
                                       chipPassport(true)};

    const auto yes = [](ClaimTier t) { return Expected{ClaimMode::predicate, t, ClaimStatus::answered, ClaimValue::predicate(true)}; };
    // Holding nothing is a real answer, false at the selfAsserted tier, unlike a missing field,
    // which is absent. An item without fields still counts as held, at selfAsserted. Password
    // items are ignored even when their own kind is asked for, so the reply does not reveal that
    // one exists.
    const struct {
        const char* why;
        const char* key;
        std::vector<VaultItem> items;
        Expected expected;
    } cases[] = {
        {"photo ID group takes the strongest", "holds:photo_id", items, yes(ClaimTier::chipVerified)},
        {"alias", "photo_id_held", {nationalCard}, yes(ClaimTier::selfCaptured)},
        // The stored kind spells ID in capitals; a holder must not be made to say no.
        {"national ID by its own kind", "holds:national_id", {nationalCard}, yes(ClaimTier::selfCaptured)},
        {"school ID by its own kind", "holds:school_id", {schoolCard}, yes(ClaimTier::selfAsserted)},
        {"camel-cased kind", "holds:residence_permit", {item(ItemKind::residencePermit, {})}, yes(ClaimTier::selfAsserted)},
        {"by credential kind", "holds:tax_id", items, yes(ClaimTier::selfAsserted)},
        {"nothing held", "holds:passport", {nationalCard, credential},
         {ClaimMode::predicate, ClaimTier::selfAsserted, ClaimStatus::answered, ClaimValue::predicate(false)}},
        {"password items never answer", "holds:password", {item(ItemKind::password, {})},
         {ClaimMode::predicate, ClaimTier::selfAsserted, ClaimStatus::answered, ClaimValue::predicate(false)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectAnswer(CA::answer(ask(c.key), c.items, kNow), c.key, c.expected);
    }
    // Holding a document is a yes-or-no matter, so disclose mode is declined even though matching
    // items exist.
    expectAnswer(CA::answer(ask("holds:photo_id", ClaimMode::disclose), items, kNow), "holds:photo_id",
                 {ClaimMode::disclose, ClaimTier::selfAsserted, ClaimStatus::declined, ClaimValue::none()});
}

// A current claim picks the strongest matching item, then needs an expiry date. A predicate says
// whether that date has passed, and a disclosure gives the issuer and the date in one text.
TEST(ClaimAnswerTest, CurrentDocumentsAndTheirExpiry)
{
    const auto licence = [](std::vector<Field> fields, std::optional<std::string> issuer = std::nullopt,
                            std::optional<Date> expiresOn = std::nullopt) {
        return item(ItemKind::driversLicence, std::move(fields), std::move(issuer), expiresOn);
    };
    // The item has no issuer of its own, so the issuing_authority field supplies the name. With
    // neither, as in the next item, the word "issuer" takes its place.
    const VaultItem withAuthority =
        licence({text("expires_on", "2031-05-02"), text("issuing_authority", "DVLA")});
    const VaultItem withoutAuthority = licence({text("expires_on", "2031-05-02")});
    // An issuer that is set but empty still comes before the field, so the disclosed text starts
    // with a blank: " until 2031-05-02", without DVLA.
    const VaultItem emptyIssuer = licence({text("expires_on", "2031-05-02"), text("issuing_authority", "DVLA")}, "");
    // One day before kNow, so this is the nearest whole day that counts as expired.
    const VaultItem expired = licence({}, "State", day("2026-06-14"));
    // The field cannot be read as a day, so the item's own expiry steps in. When that is missing
    // too, as in noExpiry, the claim is absent rather than false.
    const VaultItem unreadableExpiry = licence({text("expires_on", "soon")}, "State", day("2030-01-01"));
    const VaultItem noExpiry = licence({text("expires_on", "soon")});
    // One captured field raises the whole item to selfCaptured, although its expiry was typed in.
    const VaultItem stronger = licence({text("document_number", "9", kCaptured), text("expires_on", "2027-01-01")}, "Strong");
    // Despite its name, this item has the same tier as the one above. It comes later in the list
    // and must not replace it, even though it expires later: only a strictly stronger item takes
    // over.
    const VaultItem strongerStill = licence({text("document_number", "9", kCaptured)}, "Equal", day("2030-01-01"));

    const auto disclosed = [](const char* value, ClaimTier t = ClaimTier::selfAsserted) {
        return Expected{ClaimMode::disclose, t, ClaimStatus::answered, ClaimValue::text(value)};
    };
    const auto inDate = [](bool yes, ClaimTier t = ClaimTier::selfAsserted) {
        return Expected{ClaimMode::predicate, t, ClaimStatus::answered, ClaimValue::predicate(yes)};
    };
    const struct {
        const char* why;
        std::vector<VaultItem> items;
        ClaimMode mode;
        Expected expected;
    } cases[] = {
        {"issuing authority", {withAuthority}, ClaimMode::disclose, disclosed("DVLA until 2031-05-02")},
        {"the word issuer", {withoutAuthority}, ClaimMode::disclose, disclosed("issuer until 2031-05-02")},
        {"an empty issuer stays empty", {emptyIssuer}, ClaimMode::disclose, disclosed(" until 2031-05-02")},
        {"the item's own expiry when the field does not read", {unreadableExpiry}, ClaimMode::disclose,
         disclosed("State until 2030-01-01")},
        {"in date", {withAuthority}, ClaimMode::predicate, inDate(true)},
        {"expired yesterday", {expired}, ClaimMode::predicate, inDate(false)},
        {"a stronger match replaces the first", {withAuthority, stronger, strongerStill}, ClaimMode::disclose,
         disclosed("Strong until 2027-01-01", ClaimTier::selfCaptured)},
        {"no expiry anywhere", {noExpiry}, ClaimMode::predicate,
         {ClaimMode::predicate, ClaimTier::selfAsserted, ClaimStatus::absent, ClaimValue::none()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expectAnswer(CA::answer(ask("current:drivers_licence", c.mode), c.items, kNow), "current:drivers_licence",
                     c.expected);
    }
}

// CA::phrase and claimKeyTitle give the same words except for short forms, which only the title
// puts in capitals: tax_id gives "tax id" in one and "tax ID" in the other.
TEST(ClaimWordsTest, Phrases)
{
    // Capitals apply to whole words, so "identity" is not changed for the "id" in it. Each
    // separator becomes its own blank, which is why "x..ssn" keeps two. Unknown keys are still
    // worded, and an empty key stays empty. A document reference is split into groups of four
    // characters.
    const struct {
        const char* key;
        const char* phrase;
        const char* title;
    } cases[] = {
        {"age_over:18", "Over 18", "Over 18"},
        {"age_over:018", "Over 18", "Over 18"},
        {"field:legal_name", "Legal name", "Legal name"},
        {"field:date_of_birth", "Date of birth", "Date of birth"},
        {"holds:photo_id", "Holds photo ID", "Holds photo ID"},
        {"photo_id_held", "Holds photo ID", "Holds photo ID"},
        {"holds:insurance", "Holds an insurance", "Holds an insurance"},
        {"holds:tax_id", "Holds a tax id", "Holds a tax ID"},
        {"current:drivers_licence", "Drivers licence in date", "Drivers licence in date"},
        {"current:cpr", "Cpr in date", "CPR in date"},
        {"current:identity", "Identity in date", "Identity in date"},
        {"shoe_size:42", "shoe size 42", "shoe size 42"},
        {"id_card", "id card", "ID card"},
        {"x..ssn", "x  ssn", "x  SSN"},
        {"ssn", "ssn", "SSN"},
        {"", "", ""},
        {"document:9aec2ec9588bbb27", "Signed document 9aec 2ec9 588b bb27", "Signed document 9aec 2ec9 588b bb27"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CA::phrase(c.key), c.phrase) << c.key;
        EXPECT_EQ(claimKeyTitle(c.key), c.title) << c.key;
    }
}

// Plain text is what a disclosure sends and what the lookups above compare, so a change in number
// formatting changes the answers too.
TEST(ClaimWordsTest, PlainTextsAndFieldKeys)
{
    // Numbers use the shortest text that reads back to the same value, so 0.1 + 0.2 shows all its
    // digits and 3.0 loses its point. Minus zero gives "0". The literal -9007199254740993.0 lies
    // beyond 2^53 and is already rounded to ...992 before it is formatted. An attachment has no
    // plain text, which also keeps it from being a candidate.
    const struct {
        FieldValue value;
        const char* text;
    } values[] = {
        {FieldValue::number(3.0), "3"},
        {FieldValue::number(2.5), "2.5"},
        {FieldValue::number(-2.5), "-2.5"},
        {FieldValue::number(-0.0), "0"},
        {FieldValue::number(0.0001), "0.0001"},
        {FieldValue::number(0.00001), "1e-05"},
        {FieldValue::number(0.1 + 0.2), "0.30000000000000004"},
        {FieldValue::number(-9007199254740993.0), "-9007199254740992"},
        {FieldValue::boolean(true), "true"},
        {FieldValue::boolean(false), "false"},
        {FieldValue::text(" as typed "), " as typed "},
        {FieldValue::date(day("2031-05-02")), "2031-05-02"},
        {FieldValue::attachment(AttachmentRef{Uuid::random(), "scan.png", "image/png", 3}), ""},
    };
    for (const auto& v : values) EXPECT_EQ(plainText(v.value), v.text) << v.text;
    // Beyond 64 bits and not finite: some text, never a failure.
    EXPECT_FALSE(plainText(FieldValue::number(1e300)).empty());
    // HUGE_VAL is infinity here, so converting it to an integer first would be undefined
    // behaviour.
    EXPECT_FALSE(plainText(FieldValue::number(-HUGE_VAL)).empty());

    // Outer whitespace is dropped first, then each run of other characters becomes one underscore:
    // ": " in the credential label gives a single one. The final "!" is not whitespace, so it
    // leaves an underscore at the end. Dots and underscores are kept, while "é" counts as a
    // character to replace.
    const struct {
        const char* label;
        const char* key;
    } labels[] = {
        {"Date of birth", "date_of_birth"},
        {" \n E-mail  address\t", "e_mail_address"},
        {"Pr\u00e9nom", "pr_nom"},
        {"a.b_c9", "a.b_c9"},
        {"CREDENTIAL: Tax ID!", "credential_tax_id_"},
        {"", ""},
    };
    for (const auto& l : labels) EXPECT_EQ(CA::fieldKey(l.label), l.key) << l.label;
}

// Days are read and written in UTC, and only the exact form year-month-day is accepted.
TEST(ClaimWordsTest, DayDatesReadStrictly)
{
    const auto& days = CA::dayFormatter();
    ASSERT_TRUE(days.date("2031-05-02"));
    EXPECT_EQ(days.date("2031-05-02")->secondsSince1970, 1935446400.0);
    // The last second of the day still gives the same day, so the time is cut off and not rounded.
    EXPECT_EQ(days.string(Date{1935446400.0 + 86399}), "2031-05-02");
    // One second before the epoch belongs to the previous day. Dividing with truncation toward
    // zero would wrongly give 1970-01-01.
    EXPECT_EQ(days.string(Date{-1}), "1969-12-31");
    // Covers days and months that do not exist, extra text after the day, other separators and
    // bytes that are not UTF-8. February 30 must be refused, not carried over into March.
    for (const char* refused : {"2031-02-30", "2031-13-01", "2031-05-02T00:00:00Z", "2031-05-02 ", "", "2031/05/02",
                                "\xff\xfe"}) {
        EXPECT_EQ(days.date(refused), std::nullopt) << refused;
    }
    // A megabyte of digits must be refused like any other bad text, without overflowing a number
    // on the way.
    EXPECT_EQ(days.date(std::string(1024 * 1024, '1')), std::nullopt);
}

// There is no expected status here: the test passes when nothing throws or crashes and the key
// comes back byte for byte, ill-formed UTF-8 included.
TEST(ClaimAnswerTest, RandomKeysAndValuesNeverFail)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(11);
    const auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random() % 256);
        return s;
    };
    const std::vector<std::string> prefixes{"age_over:", "field:", "holds:", "current:", "document:", ""};
    for (int round = 0; round < 300; ++round) {
        // The real prefixes carry the noise past the first check and into the reading of each
        // claim type; the empty prefix covers keys without any known form.
        const std::string key = prefixes[random() % prefixes.size()] + noise(random() % 10);
        // The first field is keyed with what follows the colon, so a field claim can find it.
        // Without a colon, find returns npos, and npos + 1 wraps to 0, which takes the whole key.
        // The other fields put noise where birth dates, credential kinds and expiries are read.
        std::vector<VaultItem> items{item(ItemKind::secureNote,
                                          {text(key.substr(key.find(':') + 1), noise(20)), text("date_of_birth", noise(12)),
                                           text("credential_kind", noise(8)), text("expires_on", noise(10))})};
        // Attested and confirm are left out because they gave their answers above without using
        // the items.
        for (ClaimMode mode : {ClaimMode::predicate, ClaimMode::disclose}) {
            const auto a = CA::answer(ask(key, mode, noise(6)), items, kNow);
            EXPECT_EQ(a.key, key);
        }
        (void)claimKeyTitle(key);
    }
}

} // namespace

} } // namespace
