/*
 * Builds deposits from vault items, writes them to wire bytes and reads them back, comparing exact
 * text and values. fromItems turns requested keys and items into values, tiers and evidence;
 * wireData writes these as JSON, and fromWireData reads that form or falls back to a flat map of
 * texts. Unreadable input ends in one of two exceptions: Canonical::DecodingError for the deposit
 * as a whole, EscrowDeposit::Failure with a sentence for a piece of evidence. The helpers make
 * small items in memory, so a test can control ids, credentials and files one at a time. Because
 * whole strings are compared, a change to the byte layout or to the wording fails here.
 */
#include "VelmoraVault/Asks/EscrowDeposit.h"

#include "EscrowFixtures.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::escrowtest;
using json = nlohmann::json;
using Canonical::ClaimTier;

namespace {

// Provenance defaults to self-entered, which fromItems deposits as the selfAsserted tier, as the
// member_number check below shows.
Field textField(std::string key, std::string value, Provenance provenance = Provenance{Provenance::SelfEntered{}})
{
    return Field{Uuid::random(), std::move(key), "Label", FieldValue::text(std::move(value)), std::move(provenance),
                 false};
}

// The id is random unless given. A test that looks at the order of evidence must pass fixed ids,
// because entries follow the text of the item id.
VaultItem plainItem(ItemKind kind, std::vector<Field> fields, std::optional<SignedCredential> credential = {},
                    Uuid id = Uuid::random())
{
    return VaultItem::make(id, kind, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(fields),
                           std::move(credential), std::nullopt, kNow, kNow);
}

// The signed bytes and the file are placeholders that would not verify, which is enough here
// because fromItems deposits them without checking. The issuer tells entries apart, and the single
// file is what makes the credential count as evidence.
SignedCredential credentialWithFiles(std::string issuer)
{
    SignedCredential credential;
    credential.format = SignedCredential::Format::mdoc;
    credential.raw = bytesOf("signed");
    credential.files = {{7, bytesOf("seven")}};
    credential.issuerName = std::move(issuer);
    credential.lastVerifiedAt = kNow;
    return credential;
}

// Gives "(read)" when the text reads, so a missing failure shows up as a plain string mismatch.
// Only EscrowDeposit::Failure is caught; a DecodingError passes through and fails the test.
std::string readFailure(const std::string& text)
{
    const auto failure = failureOf<EscrowDeposit::Failure>([&] { EscrowDeposit::fromWireData(bytesOf(text)); });
    return failure ? failure->description() : "(read)";
}

} // namespace

TEST(EscrowDeposit, FromItemsDepositsTextsWithTheirTiersAndGroupsEvidencePerItem)
{
    const chip::TestState pki;
    // The fixed ids run against the argument order: the passport comes first in the list but its
    // id starts with B, the licence's with A. The licence is therefore expected as evidence[0],
    // which shows that ids decide the order.
    const VaultItem passport = passportItem(pki, {}, kZone, *Uuid::parse("B0000000-0000-4000-8000-000000000000"));
    const VaultItem licence = plainItem(ItemKind::driversLicence, {textField("licence_class", "B")},
                                        credentialWithFiles("Licence Office"),
                                        *Uuid::parse("A0000000-0000-4000-8000-000000000000"));
    // An item without a credential: its value is deposited as self-asserted and adds no evidence.
    const VaultItem note = plainItem(ItemKind::membership, {textField("member_number", "77")});
    // This credential has its files removed. The club value is still deposited, but the item gets
    // no evidence entry, which is why only two entries are expected from four items.
    const VaultItem bare = plainItem(ItemKind::membership, {textField("club", "Chess")}, [] {
        SignedCredential noFiles = credentialWithFiles("Club");
        noFiles.files.clear();
        return noFiles;
    }());

    // The surname is asked for before the legal name, so the sorted covers checked below cannot
    // come from the order of the request.
    const EscrowDeposit deposit = EscrowDeposit::fromItems(
        {"field:surname", "age_over:18", "holds:passport", "current:passport", "field:legal_name", "field:nowhere",
         "field:member_number", "field:licence_class", "field:club"},
        {passport, licence, note, bare}, kNow);

    // Predicates and unanswered keys are never deposited.
    for (const char* key : {"age_over:18", "holds:passport", "current:passport", "field:nowhere"}) {
        EXPECT_EQ(deposit.values.count(key), 0u) << key;
        EXPECT_EQ(deposit.provenance.count(key), 0u) << key;
    }
    EXPECT_EQ(deposit.values.at("field:surname"), "SPECIMEN");
    EXPECT_EQ(deposit.provenance.at("field:surname"), ClaimTier::chipVerified);
    EXPECT_EQ(deposit.values.at("field:member_number"), "77");
    EXPECT_EQ(deposit.provenance.at("field:member_number"), ClaimTier::selfAsserted);
    EXPECT_EQ(deposit.values.count("field:club"), 1u);
    EXPECT_FALSE(deposit.grant);

    // One entry per item, ordered by the item id's text; covers sorted.
    ASSERT_EQ(deposit.evidence.size(), 2u);
    EXPECT_EQ(deposit.evidence[0].issuer, "Licence Office");
    EXPECT_EQ(deposit.evidence[0].covers, std::vector<std::string>{"field:licence_class"});
    EXPECT_EQ(deposit.evidence[1].format, SignedCredential::Format::icao9303);
    EXPECT_EQ(deposit.evidence[1].covers, (std::vector<std::string>{"field:legal_name", "field:surname"}));
    // The signed object and the files must travel byte for byte, since a changed data group would
    // no longer match the hash that was signed.
    EXPECT_EQ(deposit.evidence[1].signedBytes, passport.signedCredential->raw);
    EXPECT_EQ(deposit.evidence[1].files, passport.signedCredential->files);
}

TEST(EscrowDeposit, WireFormRoundTripsAndWritesItsKeysSorted)
{
    EscrowDeposit deposit;
    // The slash checks that it is written unescaped. No tier is set for field:b, so a value
    // without one must survive the round trip too.
    deposit.values = {{"field:legal_name", "Ada/Lovelace"}, {"field:b", "x"}};
    deposit.provenance = {{"field:legal_name", ClaimTier::chipVerified}};
    deposit.evidence.push_back({SignedCredential::Format::icao9303, Bytes{0xfb, 0xff}, {{1, Bytes{1}}, {-3, Bytes{}}},
                                {"field:legal_name"}, "Signer"});
    const Bytes without = deposit.wireData();
    // Bytes are written as base64url without padding. The bits of fb ff split into 62, 63 and 60,
    // giving "-_8", and the single byte 1 gives "AQ". With no grant set, the member is left out
    // instead of being written as null.
    EXPECT_EQ(std::string(without.begin(), without.end()),
              R"({"evidence":[{"covers":["field:legal_name"],"files":{"-3":"","1":"AQ"},"format":"icao9303","issuer":"Signer","signed":"-_8"}],)"
              R"("provenance":{"field:legal_name":"chip_verified"},"v":2,"values":{"field:b":"x","field:legal_name":"Ada/Lovelace"}})");
    EXPECT_EQ(EscrowDeposit::fromWireData(without), deposit);

    // A binding read back keeps the order its fields were written in.
    deposit.grant = EscrowDeposit::GrantBinding{"esc_1", "s", "p", "r", "task", {"field:b", "field:a"}};
    // The binding above was filled in directly, which skips the sorting done by make. Its fields
    // stay b before a, so a reader that sorted them would break the equality below.
    const json written = JsonReader::parse(deposit.wireData());
    EXPECT_EQ(written["grant"].size(), 6u);
    EXPECT_EQ(EscrowDeposit::fromWireData(deposit.wireData()), deposit);
    // Sorting goes by plain string order, in which a prefix comes before longer texts, so the bare
    // "field:" is first. It is kept, not dropped as empty.
    EXPECT_EQ(EscrowDeposit::GrantBinding::make("g", "s", "p", "r", "t", {"field:b", "field:a", "field:"}).fields,
              (std::vector<std::string>{"field:", "field:a", "field:b"}));
}

TEST(EscrowDeposit, ReadingFallsBackToTheFlatFormAndDropsUnknownTiers)
{
    // Without the versioned members, each member of the object is taken as a value, and tiers,
    // evidence and grant stay empty.
    const EscrowDeposit flat = EscrowDeposit::fromWireData(bytesOf(R"({"field:legal_name":"Ada"})"));
    EXPECT_EQ(flat.values, (std::map<std::string, std::string>{{"field:legal_name", "Ada"}}));
    EXPECT_TRUE(flat.provenance.empty());
    EXPECT_TRUE(flat.evidence.empty());
    EXPECT_FALSE(flat.grant);

    const EscrowDeposit unknownTier = EscrowDeposit::fromWireData(
        bytesOf(R"({"v":2,"values":{"k":"v"},"provenance":{"k":"notarised"},"evidence":[]})"));
    // An unknown tier costs only the claim: the value stays, and no entry is left in provenance.
    EXPECT_EQ(unknownTier.values.at("k"), "v");
    EXPECT_TRUE(unknownTier.provenance.empty());

    // Another version is not a wire deposit, and the flat form then fails on
    // the members that are not text.
    for (const char* text : {R"({"v":1,"values":{},"provenance":{},"evidence":[]})",
                             R"({"v":3,"values":{},"provenance":{},"evidence":[]})", "not json", "[]",
                             R"({"v":2,"values":{},"provenance":{},"evidence":[],"grant":{"grant_id":"g"}})"}) {
        // The last text has the right version but a grant with only its id. Unlike an unknown
        // tier, an incomplete grant is not dropped; it makes the whole deposit unreadable.
        SCOPED_TRACE(text);
        EXPECT_THROW(EscrowDeposit::fromWireData(bytesOf(text)), Canonical::DecodingError);
    }
}

TEST(EscrowDeposit, EvidenceThatDoesNotReadFailsWithItsSentence)
{
    // Everything around the evidence is valid, so a failure can only come from the one entry
    // passed in.
    const auto wire = [](const std::string& evidence) {
        return R"({"v":2,"values":{},"provenance":{},"evidence":[)" + evidence + "]}";
    };
    // The sentence is compared in full with the failure's description; the name only labels the
    // trace.
    struct Case {
        const char* name;
        std::string evidence;
        std::string sentence;
    } cases[] = {
        {"unknown format", R"({"format":"paper","signed":"","files":{},"covers":[],"issuer":""})",
         "evidence is not readable"},
        {"signed not base64", R"({"format":"mdoc","signed":"a b","files":{},"covers":[],"issuer":""})",
         "evidence is not readable"},
        {"letters as a file key", R"({"format":"mdoc","signed":"","files":{"x":"AA"},"covers":[],"issuer":""})",
         "evidence file x is not readable"},
        {"an empty file key", R"({"format":"mdoc","signed":"","files":{"":"AA"},"covers":[],"issuer":""})",
         "evidence file  is not readable"},
        {"beyond 64 bits", R"({"format":"mdoc","signed":"","files":{"9223372036854775808":"AA"},"covers":[],"issuer":""})",
         "evidence file 9223372036854775808 is not readable"},
        {"a file not base64", R"({"format":"mdoc","signed":"","files":{"1":"*"},"covers":[],"issuer":""})",
         "evidence file 1 is not readable"},
    };
    // The number 9223372036854775808 is one more than a signed 64-bit integer can hold. The empty
    // key leaves two spaces in its sentence, because the key is put in as it was sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readFailure(wire(c.evidence)), c.sentence);
    }
    // Signs, zeros and the 64-bit ends read as numbers; "+01" and "1" are one file.
    const EscrowDeposit read = EscrowDeposit::fromWireData(bytesOf(wire(
        R"({"format":"w3cVC","signed":"AA==","files":{"-9223372036854775808":"","+01":"AQ"},"covers":["a"],"issuer":"i"})")));
    // The lowest 64-bit number is accepted, "+01" becomes key 1, and an empty text becomes an
    // empty file. The signed member "AA==" shows that padding is accepted on reading, although
    // wireData writes none.
    EXPECT_EQ(read.evidence.at(0).files,
              (std::map<std::int64_t, Bytes>{{INT64_MIN, Bytes{}}, {1, Bytes{1}}}));
}

} } // namespace
