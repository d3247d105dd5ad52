/*
 * Covers the vault's value types: kinds and their stored names, item titles and field lookup, the
 * ranking of provenances, expiry, and how values are displayed and compared. The helpers build
 * fields and items with fixed dates, so a test states just the part it varies. The ranking matters
 * twice, since items use it to choose their strongest independent provenance and it also defines
 * the less-than operator tested on its own.
 */
#include "VelmoraVault/Vault/VaultItem.h"

#include <gtest/gtest.h>

#include <cmath>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Must stay above the provenance constants, which read it while they are initialised in order of
// definition. Noon keeps the calendar day clear of midnight.
const Date kMar1 = Date{1740830400}; // 2025-03-01T12:00:00Z

Field fieldWith(std::string key, Provenance provenance, FieldValue value = FieldValue::text("x"))
{
    return Field{Uuid::random(), std::move(key), "Label", std::move(value), std::move(provenance), false};
}

VaultItem itemWith(std::vector<Field> fields)
{
    return VaultItem::make(Uuid::random(), ItemKind::passport, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::move(fields), std::nullopt, std::nullopt, kMar1, kMar1);
}

Provenance chip(std::string issuer, std::string type = "P")
{
    return Provenance{Provenance::ChipVerified{std::move(issuer), kMar1, std::move(type)}};
}
Provenance issuer(std::string name) { return Provenance{Provenance::IssuerAttested{std::move(name), kMar1, {}}}; }
const Provenance kSelf{Provenance::SelfEntered{}};
const Provenance kCaptured{Provenance::SelfCaptured{kMar1}};
const Provenance kPeer{Provenance::PeerAttested{"ab12", kMar1}};
const Provenance kWallet{Provenance::WalletVerified{kMar1}};

// Matching is exact: the enumerator's spelling, another letter case and a trailing space are all
// refused. The loop then checks that each listed kind survives a round trip through its stored
// name.
TEST(ItemKindTest, RawValuesReadOnlyExactly)
{
    EXPECT_EQ(itemKindFromRawValue("signed_document"), ItemKind::signedDocument);
    EXPECT_EQ(itemKindFromRawValue("passport"), ItemKind::passport);
    for (const char* refused : {"signedDocument", "Passport", "passport ", ""}) {
        EXPECT_EQ(itemKindFromRawValue(refused), std::nullopt) << refused;
    }
    for (ItemKind kind : allItemKinds()) {
        EXPECT_EQ(itemKindFromRawValue(rawValue(kind)), kind);
    }
}

TEST(ItemKindTest, ListsAndColumns)
{
    EXPECT_EQ(allItemKinds().size(), 17u);
    const auto& addable = addableItemKinds();
    // One kind fewer than the full list, so not every kind can be added. The size is asserted
    // first because front() and back() are undefined on an empty list.
    ASSERT_EQ(addable.size(), 16u);
    EXPECT_EQ(addable.front(), ItemKind::passport);
    EXPECT_EQ(addable.back(), ItemKind::paymentCard);
    EXPECT_FALSE(isSecret(ItemKind::secureNote));
    EXPECT_TRUE(isSecret(ItemKind::paymentCard));
    EXPECT_TRUE(isIdentityDocument(ItemKind::birthCertificate));
    EXPECT_FALSE(isIdentityDocument(ItemKind::schoolID));
    EXPECT_EQ(displayName(ItemKind::driversLicence), "Driver's license");
}

TEST(VaultItemTest, MissingTitleTakesTheKindsName)
{
    const struct {
        ItemKind kind;
        const char* title;
    } cases[] = {{ItemKind::passport, "Passport"}, {ItemKind::paymentCard, "Card"},
                 {ItemKind::signedDocument, "Signed document"}};
    for (const auto& c : cases) {
        auto item = VaultItem::make(Uuid::random(), c.kind, std::nullopt, {}, {}, {}, {}, {}, {}, kMar1, kMar1);
        EXPECT_EQ(item.title, c.title);
    }
    // An empty title counts as given and stays empty; the kind's name replaces a missing title
    // only.
    auto untitled = VaultItem::make(Uuid::random(), ItemKind::passport, "", {}, {}, {}, {}, {}, {}, kMar1, kMar1);
    EXPECT_EQ(untitled.title, "");
}

// Duplicate keys are allowed and the first one wins. A key that is absent, or differs in letter
// case, gives a null pointer.
TEST(VaultItemTest, FieldLookupTakesTheFirstExactKey)
{
    auto item = itemWith({fieldWith("number", kSelf, FieldValue::text("first")),
                          fieldWith("number", kSelf, FieldValue::text("second"))});
    ASSERT_NE(item.field("number"), nullptr);
    EXPECT_EQ(item.field("number")->value, FieldValue::text("first"));
    EXPECT_EQ(item.field("Number"), nullptr);
}

TEST(VaultItemTest, StrongestIndependentProvenance)
{
    // Self-entered, self-captured and peer provenances do not count, so an item with nothing else
    // has no result. A later field must be strictly stronger to replace the current choice: chip B
    // replaces issuer A, then chip C ties and is passed over.
    const struct {
        const char* why;
        std::vector<Provenance> provenances;
        std::optional<Provenance> expected;
    } cases[] = {
        {"only self-made provenances count for nothing", {kSelf, kCaptured, kPeer, kPeer}, std::nullopt},
        {"the earliest of the strongest", {issuer("A"), chip("B"), chip("C")}, chip("B")},
        {"issuer (4) beats wallet (3)", {kWallet, issuer("A")}, issuer("A")},
        {"a weaker later one does not replace", {chip("B"), kWallet}, chip("B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Field> fields;
        for (const auto& p : c.provenances) {
            fields.push_back(fieldWith("k", p));
        }
        EXPECT_EQ(itemWith(fields).strongestIndependentProvenance(), c.expected);
    }
}

TEST(ProvenanceTest, RankedByStrength)
{
    for (const Provenance& other : {kCaptured, kPeer, kWallet, issuer("A"), chip("B")}) {
        EXPECT_TRUE(kSelf < other);
        EXPECT_FALSE(other < kSelf);
    }
    for (const Provenance& other : {kSelf, kCaptured, kPeer, kWallet, issuer("A")}) {
        EXPECT_TRUE(other < chip("B"));
    }
    EXPECT_TRUE(kCaptured < kPeer);
    EXPECT_TRUE(kWallet < issuer("A"));
    // Same strength, different payload: neither below nor equal.
    const Provenance passport = chip("X", "P");
    const Provenance card = chip("X", "ID");
    EXPECT_FALSE(passport < card);
    EXPECT_FALSE(card < passport);
    EXPECT_NE(passport, card);
}

TEST(ProvenanceTest, TextsAndTiers)
{
    using Canonical::ClaimTier;
    const struct {
        Provenance provenance;
        const char* text;
        ClaimTier tier;
    } cases[] = {
        {kSelf, "You entered this", ClaimTier::selfAsserted},
        {kCaptured, "You scanned this", ClaimTier::selfCaptured},
        {Provenance{Provenance::PeerAttested{"", kMar1}}, "Vouched for by ", ClaimTier::peerAttested},
        {chip("NLD"), "Read from the chip and confirmed by NLD", ClaimTier::chipVerified},
        {kWallet, "Confirmed by your ID in Apple Wallet", ClaimTier::walletVerified},
        {issuer("Registry"), "Confirmed by Registry", ClaimTier::issuerAttested},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.provenance.displayText(), c.text);
        EXPECT_EQ(c.provenance.tier(), c.tier) << c.text;
    }
}

// Without an expiry date the answer is an empty optional, not false, so callers can tell "no date"
// from "still valid".
TEST(VaultItemTest, ExpiryAgainstNow)
{
    auto item = itemWith({});
    EXPECT_EQ(item.isExpired(kMar1), std::nullopt);
    item.expiresOn = kMar1.adding(-1);
    EXPECT_EQ(item.isExpired(kMar1), true);
    item.expiresOn = kMar1.adding(1);
    EXPECT_EQ(item.isExpired(kMar1), false);
}

TEST(FieldValueTest, DisplayTextInUnitedStatesEnglish)
{
    // The file name is what gets shown; the media type, deliberately at odds with the extension
    // here, has no effect.
    const AttachmentRef scan{Uuid::random(), "scan.pdf", "image/jpeg", 10};
    // The locale decides digit grouping and the decimal sign, and the time zone is passed in, so
    // results do not depend on the machine. Whole numbers show no decimals: 3 is "3", not "3.0".
    const struct {
        FieldValue value;
        const char* text;
    } cases[] = {
        {FieldValue::text(""), ""},
        {FieldValue::text("Ada"), "Ada"},
        {FieldValue::date(kMar1), "Mar 1, 2025"},
        {FieldValue::number(3), "3"},
        {FieldValue::number(1.5), "1.5"},
        {FieldValue::number(1234567), "1,234,567"},
        {FieldValue::number(0.1), "0.1"},
        {FieldValue::boolean(true), "Yes"},
        {FieldValue::boolean(false), "No"},
        {FieldValue::attachment(scan), "scan.pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.displayText("en_US", "UTC"), c.text);
    }
    // Yes and No are not translated.
    EXPECT_EQ(FieldValue::boolean(false).displayText("de_DE", "UTC"), "No");
    EXPECT_EQ(FieldValue::number(1.5).displayText("de_DE", "UTC"), "1,5");
}

// Equality follows IEEE rules, so the two zeros are equal and NaN differs even from itself. A
// value holding NaN would thus look changed against its own copy. Values of different types are
// unequal even when they display alike.
TEST(FieldValueTest, NumbersCompareAsFloatingPoint)
{
    EXPECT_EQ(FieldValue::number(0.0), FieldValue::number(-0.0));
    EXPECT_NE(FieldValue::number(std::nan("")), FieldValue::number(std::nan("")));
    EXPECT_NE(FieldValue::number(1), FieldValue::text("1"));
}

} // namespace

} } // namespace
