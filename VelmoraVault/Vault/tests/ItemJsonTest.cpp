/*
 * Pins the text form of a stored item by sending VaultItem values out through itemJson and
 * vaultjson::encode, and hand-written text in through vaultjson::parse and itemFromJson. encoded()
 * and decoded() are those two directions, bare() gives a small item to build on, and storedItem()
 * makes text with replaceable parts, so that a case can depart from a readable item in one place.
 * Literal text is compared as well as values, because a round trip alone would not notice both
 * directions changing together. The closing test turns to the parser's own limit on nesting.
 */
#include "VelmoraVault/Vault/ItemJson.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using nlohmann::json;

namespace {

const Date kMar1 = Date{1740830400}; // 2025-03-01T12:00:00Z

std::string encoded(const VaultItem& item) { return textOf(vaultjson::encode(itemJson(item))); }

VaultItem decoded(const std::string& text) { return itemFromJson(vaultjson::parse(bytesOf(text))); }

VaultItem bare()
{
    // The title goes in as nullopt; the text expected below shows that make then fills in
    // "Passport" from the kind.
    return VaultItem::make(*Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"), ItemKind::passport, std::nullopt, {},
                           {}, {}, {}, {}, {}, kMar1, kMar1);
}

// A stored item as text, with one field whose provenance and value are given.
std::string storedItem(const std::string& kind, const std::string& value, const std::string& provenance,
                       const std::string& extraFieldKeys = R"("hasBeenDisclosed":false)")
{
    // The arguments are spliced in as raw JSON, so a kind must bring its own quotes. The item id
    // is in lower case here although encoded() writes upper case, so the texts that do read also
    // show that the case of an id does not matter.
    return R"({"createdAt":"2025-03-01T12:00:00Z","fields":[{"id":"00000000-0000-0000-0000-00000000000A",)"
           R"("key":"k","label":"K","value":)"
           + value + R"(,"provenance":)" + provenance + "," + extraFieldKeys
           + R"(}],"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","kind":)" + kind
           + R"(,"title":"T","updatedAt":"2025-03-01T12:00:00Z"})";
}

// A case is an object whose one key names it, with a value's content under "_0". This pair reads,
// so a row that uses both is decided by its other parts.
const std::string kText = R"({"text":{"_0":"v"}})";
const std::string kSelf = R"({"selfEntered":{}})";

TEST(ItemJsonTest, BareItemHasExactlySixSortedKeys)
{
    // Optional members that are not set leave no key at all, not a null, while an empty field list
    // is still written as [].
    EXPECT_EQ(encoded(bare()), R"({"createdAt":"2025-03-01T12:00:00Z","fields":[],)"
                               R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"passport","title":"Passport",)"
                               R"("updatedAt":"2025-03-01T12:00:00Z"})");
}

TEST(ItemJsonTest, EveryValueAndProvenanceRoundTrips)
{
    VaultItem item = bare();
    item.kind = ItemKind::signedDocument;
    item.issuer = "Registry/Office";
    // The number is 3653 days of 86400 seconds, ten years with three leap days, counted back from
    // 1970.
    item.issuedOn = Date{-315619200}; // 1960-01-01: a date of birth before 1970
    item.expiresOn = kMar1.adding(86400);
    item.deviceKeyTag = "tag";
    item.signedCredential = SignedCredential{SignedCredential::Format::w3cVC, bytesOf("raw"),
                                             {{1, bytesOf("dg1")}, {14, bytesOf("dg14")}}, "Issuer", kMar1, "anchor"};
    const AttachmentRef ref{Uuid::random(), "a.pdf", "application/pdf", 1234};
    // Value kinds and provenance kinds are paired, not crossed. IssuerAttested comes twice because
    // its last date is optional: the row with nullopt is the one that the literal text below
    // matches, where the object closes right after the issuer.
    const std::vector<std::pair<FieldValue, Provenance>> fields = {
        {FieldValue::text("Ada"), Provenance{Provenance::SelfEntered{}}},
        {FieldValue::date(Date{-315619200}), Provenance{Provenance::SelfCaptured{kMar1}}},
        {FieldValue::number(1.5), Provenance{Provenance::PeerAttested{"ab", kMar1}}},
        {FieldValue::boolean(true), Provenance{Provenance::ChipVerified{"NLD", kMar1, "P"}}},
        {FieldValue::attachment(ref), Provenance{Provenance::WalletVerified{kMar1}}},
        {FieldValue::number(-2), Provenance{Provenance::IssuerAttested{"R", kMar1, kMar1.adding(60)}}},
        {FieldValue::text(""), Provenance{Provenance::IssuerAttested{"R", kMar1, std::nullopt}}},
    };
    for (const auto& [value, provenance] : fields) {
        // The final true differs from the false in storedItem's default, so a reader that ignored
        // the stored flag and assumed false would fail the comparison of fields.
        item.fields.push_back(Field{Uuid::random(), "k", "K", value, provenance, true});
    }
    const std::string text = encoded(item);
    // The slash must come out as \/. nlohmann's own dump leaves it bare, so using that in place of
    // encode would change the stored bytes and fail here.
    EXPECT_NE(text.find(R"("issuer":"Registry\/Office")"), std::string::npos);
    EXPECT_NE(text.find(R"("issuedOn":"1960-01-01T00:00:00Z")"), std::string::npos);
    EXPECT_NE(text.find(R"({"issuerAttested":{"at":"2025-03-01T12:00:00Z","issuer":"R"}})"), std::string::npos);

    const VaultItem back = decoded(text);
    EXPECT_EQ(back.id, item.id);
    EXPECT_EQ(back.kind, item.kind);
    EXPECT_EQ(back.issuer, item.issuer);
    EXPECT_EQ(back.issuedOn, item.issuedOn);
    EXPECT_EQ(back.expiresOn, item.expiresOn);
    EXPECT_EQ(back.fields, item.fields);
    EXPECT_EQ(back.signedCredential, item.signedCredential);
    EXPECT_EQ(back.deviceKeyTag, item.deviceKeyTag);
    // This also covers members not compared above, such as title, createdAt and updatedAt: one
    // that was lost or altered in reading would change the text.
    EXPECT_EQ(encoded(back), text);
}

TEST(ItemJsonTest, CredentialWithoutFilesReadsEmptyAndWritesAnEmptyObject)
{
    std::string text = encoded(bare());
    // Position size() - 1 is the closing brace, so the new key becomes the last one of the object.
    // It then stands after "updatedAt", out of sorted order, which reading must accept.
    text.insert(text.size() - 1, R"(,"signedCredential":{"format":"icao9303","raw":"AAE=","issuerName":"N"})");
    const VaultItem item = decoded(text);
    ASSERT_TRUE(item.signedCredential);
    EXPECT_TRUE(item.signedCredential->files.empty());
    // Writing does not give back the text that was read: a missing "files" becomes an empty
    // object.
    EXPECT_NE(encoded(item).find(R"("files":{})"), std::string::npos);
}

TEST(ItemJsonTest, LenientWhereTheFormAllows)
{
    // Keys that name no case are not counted, so {"selfEntered":{},"x":2} holds one case and
    // reads. With chipVerified in place of x it holds two, which UnreadableItems expects to fail.
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"selfEntered whose inner object holds another key",
         storedItem(R"("passport")", kText, R"({"selfEntered":{"note":1}})")},
        {"a key that names no case beside selfEntered", storedItem(R"("passport")", kText, R"({"selfEntered":{},"x":2})")},
        {"unknown keys at every level", storedItem(R"("signed_document")", R"({"text":{"_0":"v","y":1}})", kSelf,
                                                   R"("hasBeenDisclosed":false,"extra":[1,2])")},
        {"the number 3.0", storedItem(R"("passport")", R"({"number":{"_0":3.0}})", kSelf)},
        {"the number 3", storedItem(R"("passport")", R"({"number":{"_0":3}})", kSelf)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NO_THROW(decoded(c.text));
    }
    // The indexes 3 and 4 are the rows for 3.0 and 3, so a row added before them shifts both. The
    // JSON library keeps the two as different number types, yet they must give the same value.
    EXPECT_EQ(decoded(cases[3].text).fields[0].value, FieldValue::number(3));
    EXPECT_EQ(decoded(cases[4].text).fields[0].value, FieldValue::number(3));
}

TEST(ItemJsonTest, UnreadableItems)
{
    // No known case and two known cases share this sentence, so the text does not tell which of
    // the two happened.
    const std::string expectedOne = "Invalid number of keys found, expected one.";
    const struct {
        const char* why;
        std::string text;
        std::string sentence; // empty: any sentence
    } cases[] = {
        {"kind in case-name form", storedItem(R"("signedDocument")", kText, kSelf), ""},
        {"kind in upper case", storedItem(R"("Passport")", kText, kSelf), ""},
        {"selfEntered holding true", storedItem(R"("passport")", kText, R"({"selfEntered":true})"), ""},
        {"selfEntered holding null", storedItem(R"("passport")", kText, R"({"selfEntered":null})"), ""},
        {"two provenance cases", storedItem(R"("passport")", kText, R"({"selfEntered":{},"chipVerified":{}})"),
         expectedOne},
        {"empty provenance", storedItem(R"("passport")", kText, "{}"), expectedOne},
        {"empty value", storedItem(R"("passport")", "{}", kSelf), expectedOne},
        {"value without _0", storedItem(R"("passport")", R"({"text":{}})", kSelf), ""},
        {"field without hasBeenDisclosed", storedItem(R"("passport")", kText, kSelf, R"("other":1)"), ""},
        {"fraction of a second", storedItem(R"("passport")", R"({"date":{"_0":"2025-03-01T12:00:00.5Z"}})", kSelf),
         ""},
        {"a number as text", storedItem(R"("passport")", R"({"number":{"_0":"3"}})", kSelf), ""},
        {"issuerAttested without issuer", storedItem(R"("passport")", kText,
                                                     R"({"issuerAttested":{"at":"2025-03-01T12:00:00Z"}})"),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Just DecodingError is caught. An exception of another type leaves the loop and fails the
        // test, with the remaining rows not run.
        try {
            decoded(c.text);
            ADD_FAILURE() << "read";
        } catch (const vaultjson::DecodingError& error) {
            if (!c.sentence.empty()) {
                EXPECT_EQ(error.sentence(), c.sentence);
            }
        }
    }
}

TEST(ItemJsonTest, MissingOrNullTitleDoesNotRead)
{
    // Reading does not fall back on the title that make supplies: a missing key and a null are
    // both refused.
    json item = json::parse(encoded(bare()));
    item.erase("title");
    EXPECT_THROW(itemFromJson(item), vaultjson::DecodingError);
    item["title"] = nullptr;
    EXPECT_THROW(itemFromJson(item), vaultjson::DecodingError);
}

TEST(ItemJsonTest, FilesKeysMustBeWholeNumbers)
{
    json item = json::parse(encoded(bare()));
    // nlohmann turns a list of pairs that begin with a string into an object, so "files" is
    // {"one":"AA=="} and not an array. The rest of the credential is readable, as the same object
    // with the key "7" shows next.
    item["signedCredential"] = {{"format", "mdoc"}, {"raw", ""}, {"issuerName", "N"}, {"files", {{"one", "AA=="}}}};
    EXPECT_THROW(itemFromJson(item), vaultjson::DecodingError);
    item["signedCredential"]["files"] = {{"7", "AA=="}};
    EXPECT_EQ(itemFromJson(item).signedCredential->files.at(7), Bytes{0});
}

TEST(ItemJsonTest, NonFiniteNumberIsNotWritten)
{
    // JSON has no form for these numbers, and nlohmann's dump would write null for them, so the
    // encoder has to raise the error itself.
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        VaultItem item = bare();
        item.fields.push_back(
            Field{Uuid::random(), "n", "N", FieldValue::number(bad), Provenance{Provenance::SelfEntered{}}, false});
        EXPECT_THROW(encoded(item), vaultjson::EncodingError);
    }
}

TEST(VaultJsonTest, DeepNestingIsRefusedBeforeParsing)
{
    // The brackets balance, so this is well-formed JSON and its depth is what gets it refused.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(vaultjson::parse(bytesOf(deep)), vaultjson::DecodingError);
    // Brackets inside strings do not count, after an escaped quote either;
    // after an escaped backslash the string has ended and they do.
    const std::string many(1000, '[');
    // Both texts are complete documents, a single string that holds 1000 brackets. In the second,
    // a scan that took the escaped quote for the end of the string would start counting and refuse
    // it.
    EXPECT_NO_THROW(vaultjson::parse(bytesOf("\"" + many + "\"")));
    EXPECT_NO_THROW(vaultjson::parse(bytesOf("\"\\\"" + many + "\"")));
    EXPECT_THROW(vaultjson::parse(bytesOf("[\"\\\\\"," + many)), vaultjson::DecodingError);
}

} // namespace

} } // namespace
