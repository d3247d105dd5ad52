/*
 * Checks how signed documents are kept as vault items and how claims about them are answered from
 * those items. record signs a one-line document and itemOf wraps it as an item. The tests then
 * read items back, list them, look them up by code and locator, and ask for answers. The records
 * differ in line, signing time or locator, and those differences decide which record a test
 * expects back.
 */
#include "VelmoraVault/Documents/DocumentAnswering.h"

#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Vault/VaultItem.h"
#include "tests/support/chain/TestKey.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimMode;
using Canonical::ClaimStatus;
using Canonical::ClaimTier;
using Canonical::ClaimValue;

// Two different locators: records signed under kLocator count as this mark's own, those under
// kOther as somebody else's.
constexpr const char* kLocator = "0123456789abcdef";
constexpr const char* kOther = "fedcba9876543210";

// A signed record of a one-line document, signed by this mark at `at`.
SignedDocument record(const std::string& line, const std::string& at, const std::string& locator = kLocator)
{
    // Static, so one key is generated at the first call and signs the records of later calls too.
    // The lambda below can use it without capturing it for the same reason.
    static const test::TestKey key = test::TestKey::generate();
    const DocumentDraft draft = DocumentDraft::make(bytesOf("%PDF " + line), {line}, std::nullopt);
    return SignedDocument::sign(draft, locator, "5a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b", "biometry_current_set", at,
                                [](const Bytes& statement) { return key.signDER(statement); });
}

// Each call gives a new random id but the same date. Items therefore cannot be told apart or
// sorted by date, and an expected order has to come from the records' own signing times.
VaultItem itemOf(const SignedDocument& d) { return d.vaultItem(Uuid::random(), Date{1'746'100'800}); }

// Sets only the key and the mode; other members of the request keep their defaults.
Canonical::ClaimRequest claim(std::string key, ClaimMode mode)
{
    Canonical::ClaimRequest c;
    c.key = std::move(key);
    c.mode = mode;
    return c;
}

TEST(DocumentAnsweringTest, ItemHoldsTheRecordAndItsDisplayFields)
{
    const SignedDocument d = record("Lease of the flat", "2025-05-01T12:00:00.000Z");
    const Uuid id = Uuid::random();
    const VaultItem item = d.vaultItem(id, Date{1'746'100'800});
    EXPECT_EQ(item.id, id);
    EXPECT_EQ(item.kind, ItemKind::signedDocument);
    EXPECT_EQ(item.title, "Lease of the flat");
    // One check for five members: it fails as soon as one of them is set.
    EXPECT_FALSE(item.issuer || item.issuedOn || item.expiresOn || item.signedCredential || item.deviceKeyTag);
    EXPECT_EQ(item.createdAt, Date{1'746'100'800});
    EXPECT_EQ(item.updatedAt, Date{1'746'100'800});

    // An assertion that stops the test, because the loop and the lines after it index four fields.
    ASSERT_EQ(item.fields.size(), 4u);
    // The order counts as well as the names: fields are compared by index here, and the next test
    // damages the record through fields[3].
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"code", "Document code"}, {"signed_at", "Signed"}, {"pages", "Pages"}, {"record", "Signed record"}};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(item.fields[i].key, keys[i].first);
        EXPECT_EQ(item.fields[i].label, keys[i].second);
        EXPECT_EQ(item.fields[i].provenance, Provenance{});
        EXPECT_FALSE(item.fields[i].hasBeenDisclosed);
    }
    EXPECT_NE(item.fields[0].id, item.fields[1].id);
    // The code is shown in four groups of four, so 9aec2ec9588bbb27 would read "9aec 2ec9 588b
    // bb27". The ungrouped code remains in the record's JSON.
    EXPECT_EQ(item.fields[0].value, FieldValue::text(d.code.substr(0, 4) + " " + d.code.substr(4, 4) + " " +
                                                     d.code.substr(8, 4) + " " + d.code.substr(12, 4)));
    EXPECT_EQ(item.fields[1].value, FieldValue::text("2025-05-01T12:00:00.000Z"));
    // record passes a single page text to the draft, hence one page.
    EXPECT_EQ(item.fields[2].value, FieldValue::number(1.0));
    // The last field carries the whole record as JSON text, and that is what fromItem needs to
    // rebuild an equal document below.
    EXPECT_EQ(item.fields[3].value, FieldValue::text(textOf(d.jsonData())));

    EXPECT_EQ(SignedDocument::fromItem(item), d);
}

// Each bad item is a copy of a good one with a single change, so a failure points to one rule: the
// record must be text, be whole JSON, have its required keys, be present, and sit in an item of
// the right kind.
TEST(DocumentAnsweringTest, DamagedOrForeignItemsReadAsNoRecord)
{
    const SignedDocument d = record("Lease", "2025-05-01T12:00:00.000Z");
    const VaultItem good = itemOf(d);

    VaultItem number = good;
    number.fields[3].value = FieldValue::number(3);
    VaultItem broken = good;
    // JSON cut off after a key, so parsing itself fails. The next case parses but has only the
    // format key.
    broken.fields[3].value = FieldValue::text("{\"format\":");
    VaultItem missingKey = good;
    missingKey.fields[3].value = FieldValue::text(R"({"format":"velmora.document/v1"})");
    VaultItem noRecord = good;
    // The record is the last field, so pop_back removes exactly that one.
    noRecord.fields.pop_back();
    VaultItem otherKind = good;
    // The fields stay intact here; the kind alone must be enough to turn the item away.
    otherKind.kind = ItemKind::secureNote;

    for (const VaultItem* bad : {&number, &broken, &missingKey, &noRecord, &otherKind})
        EXPECT_FALSE(SignedDocument::fromItem(*bad));

    // Extra fields (such as the PDF itself) are ignored.
    VaultItem withPdf = good;
    // The attachment goes in after the record, so this also shows that the record need not be the
    // last field.
    withPdf.fields.push_back({Uuid::random(), "pdf", "The PDF as signed",
                              FieldValue::attachment({Uuid::random(), "lease.pdf", "application/pdf", 10}),
                              Provenance{}, false});
    EXPECT_EQ(SignedDocument::fromItem(withPdf), d);

    // Bad items are skipped without spoiling the list, whether they come before or after the good
    // one.
    const auto listed = signedDocuments({number, good, broken, otherKind, missingKey});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], d);
}

// The input order is January, March (Three), June, March (Four). Sorting by signing time puts June
// first and January last, and the two March records must stay in the order in which their items
// came.
TEST(DocumentAnsweringTest, ListedNewestFirstAndTiesKeepItemOrder)
{
    const SignedDocument early = record("One", "2025-01-01T00:00:00.000Z");
    const SignedDocument late = record("Two", "2025-06-01T00:00:00.000Z");
    const SignedDocument middleA = record("Three", "2025-03-01T00:00:00.000Z");
    const SignedDocument middleB = record("Four", "2025-03-01T00:00:00.000Z");
    const auto listed = signedDocuments({itemOf(early), itemOf(middleA), itemOf(late), itemOf(middleB)});
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], late);
    EXPECT_EQ(listed[1], middleA);
    EXPECT_EQ(listed[2], middleB);
    EXPECT_EQ(listed[3], early);
}

// The vault holds records of two marks, so finding a code is not enough: the record's locator must
// also match the one asked for.
TEST(DocumentAnsweringTest, OwnRecordIsFoundByCodeInEitherCaseAndOnlyForThisMark)
{
    const SignedDocument mine = record("Lease", "2025-05-01T12:00:00.000Z");
    const SignedDocument theirs = record("Other", "2025-05-01T12:00:00.000Z", kOther);
    const std::vector<VaultItem> items = {itemOf(theirs), itemOf(mine)};

    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    std::string upper = mine.code;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(DocumentAnswering::signedDocument(upper, kLocator, items), mine);
    // The record is in the vault, but it was signed under kOther. The next line turns this round,
    // with the own code asked for under the other locator.
    EXPECT_FALSE(DocumentAnswering::signedDocument(theirs.code, kLocator, items));
    EXPECT_FALSE(DocumentAnswering::signedDocument(mine.code, kOther, items));

    // This overload takes the code from the claim's key after "document:". A key of another form
    // finds nothing.
    EXPECT_EQ(DocumentAnswering::signedDocument(claim("document:" + mine.code, ClaimMode::predicate), kLocator, items),
              mine);
    EXPECT_FALSE(DocumentAnswering::signedDocument(claim("field:legal_name", ClaimMode::predicate), kLocator, items));
}

// There are three outcomes to keep apart: an answer with a value, an answer of unsupported, and no
// answer at all. Only a key that is not a document key gives the last, which leaves the claim open
// for other code.
TEST(DocumentAnsweringTest, DocumentClaimsAreAnsweredFromTheOwnRecord)
{
    const SignedDocument mine = record("Lease", "2025-05-01T12:00:00.000Z");
    const std::vector<VaultItem> items = {itemOf(mine)};
    const std::string key = "document:" + mine.code;

    const auto yes = DocumentAnswering::answer(claim(key, ClaimMode::predicate), items, kLocator);
    ASSERT_TRUE(yes);
    EXPECT_EQ(yes->key, key);
    EXPECT_EQ(yes->mode, ClaimMode::predicate);
    EXPECT_EQ(yes->tier, ClaimTier::selfAsserted);
    EXPECT_EQ(yes->status, ClaimStatus::answered);
    // A predicate claim that holds is answered with the record's full JSON as text, not with true.
    // Only the negative answer is a boolean.
    EXPECT_EQ(yes->value, ClaimValue::text(textOf(mine.jsonData())));
    EXPECT_FALSE(yes->supportVouchID || yes->supportCredentialID || yes->askHash || yes->presence || yes->payment);

    // Not signed by this person: a plain no.
    const auto no = DocumentAnswering::answer(claim("document:0000000000000000", ClaimMode::predicate), items, kLocator);
    ASSERT_TRUE(no);
    EXPECT_EQ(no->status, ClaimStatus::answered);
    EXPECT_EQ(no->value, ClaimValue::predicate(false));
    // Another mark's locator finds no record of its own either.
    const auto notTheirs = DocumentAnswering::answer(claim(key, ClaimMode::predicate), items, kOther);
    ASSERT_TRUE(notTheirs);
    EXPECT_EQ(notTheirs->value, ClaimValue::predicate(false));

    // The record exists and is this mark's own, so the mode alone makes these unsupported. The
    // answer still repeats the mode that was asked.
    for (ClaimMode mode : {ClaimMode::disclose, ClaimMode::attested, ClaimMode::confirm}) {
        const auto unsupported = DocumentAnswering::answer(claim(key, mode), items, kLocator);
        ASSERT_TRUE(unsupported);
        EXPECT_EQ(unsupported->mode, mode);
        EXPECT_EQ(unsupported->status, ClaimStatus::unsupported);
        EXPECT_TRUE(unsupported->value.isNone());
    }

    // Keys that are not exactly a document key are someone else's to answer.
    for (const std::string& other : std::vector<std::string>{"field:legal_name", "document:" + mine.code.substr(1), "Document:" + mine.code})
        EXPECT_FALSE(DocumentAnswering::answer(claim(other, ClaimMode::predicate), items, kLocator)) << other;
}

// Signing the same line again under the same locator gives the same code, since the time is no
// part of it. The two records are offered in both orders to show that the signing time picks the
// winner, not the place in the vault.
TEST(DocumentAnsweringTest, CodeSignedTwiceAnswersWithTheLaterRecord)
{
    const SignedDocument first = record("Lease", "2025-05-01T12:00:00.000Z");
    const SignedDocument again = record("Lease", "2025-05-02T08:00:00.000Z");
    ASSERT_EQ(first.code, again.code);
    const auto a = DocumentAnswering::answer(claim("document:" + first.code, ClaimMode::predicate),
                                             {itemOf(again), itemOf(first)}, kLocator);
    const auto b = DocumentAnswering::answer(claim("document:" + first.code, ClaimMode::predicate),
                                             {itemOf(first), itemOf(again)}, kLocator);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->value, ClaimValue::text(textOf(again.jsonData())));
    EXPECT_EQ(b->value, a->value);
}

// blankAnswer gives an answered "no" even for disclose, a mode for which answer reports
// unsupported. It takes no items and no locator, so it depends on the claim alone.
TEST(DocumentAnsweringTest, BlankAnswerIsNoForTheClaimAsAsked)
{
    const auto blank = DocumentAnswering::blankAnswer(claim("document:9aec2ec9588bbb27", ClaimMode::disclose));
    EXPECT_EQ(blank.key, "document:9aec2ec9588bbb27");
    EXPECT_EQ(blank.mode, ClaimMode::disclose);
    EXPECT_EQ(blank.tier, ClaimTier::selfAsserted);
    EXPECT_EQ(blank.status, ClaimStatus::answered);
    EXPECT_EQ(blank.value, ClaimValue::predicate(false));
    EXPECT_FALSE(blank.payment);
}

} } // namespace
} // namespace velmora
