/*
 * Tests the wire records: how they are decoded from JSON, encoded back, compared and hashed, and
 * what reaches their canonical signing bytes. Builder functions supply one complete JSON object
 * per record type, and two templates run the same round-trip and strictness checks on each type.
 * Later tests alter those objects to pin down defaults, type rules and Unicode equality. The last
 * two cover word lists, limits and default labels and need no record.
 */
#include "VelmoraVault/Forms/WireRecords.h"

#include "VelmoraVault/Forms/SigningBytes.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace C = velmora::Canonical;
using nlohmann::json;

namespace {

// These builders include the optional keys too, because the strictness check walks the keys it
// finds here. A key left out would not be tested for removal, null or a wrong type.
json offerJSON()
{
    return json::parse(R"({"audience":"https://dir.example","offer_id":"o","pairing_locator":"p","entry_id":"e",
        "signing_key":"sk","wrapping_key":"wk","label":"Mac","platform":"mac","presence":"none",
        "nonce_commit":"nc","status_secret_hash":"ssh","accept_key":"ak","created_at":"t"})");
}

json claimJSON()
{
    return json::parse(R"({"audience":"a","offer_id":"o","pairing_locator":"p","offer_signing_key":"osk",
        "locator":"l","claimer_entry_id":"ce","claimer_key":"ck","base_version":4,"head_hash":"hh",
        "path":"scanned","kind":"device","claimed_at":"t"})");
}

json acceptJSON()
{
    return json::parse(R"({"audience":"a","offer_id":"o","claim_hash":"ch","locator":"l","base_version":4,
        "head_hash":"hh","at":"t"})");
}

json admissionJSON()
{
    return json::parse(R"({"locator":"l","version":2,"entry_id":"e","entry_public_key":"k","kind":"device",
        "path":"typed","offer_id":"o","signed_at":"t","scope":""})");
}

json statementJSON()
{
    return json::parse(R"({"signing_key":"sk","wrapping_key":"wk","notice_key":"nk","platform":"mac",
        "presence":"none","app_id":"id","app_version":"1.2","attestation_status":"sent","attest_key_id":"kid",
        "challenge":"c","statement_at":"t"})");
}

json noticeJSON()
{
    return json::parse(R"({"kind":"ask","asker_locator":"a","subject_locator":"s","content_hash":"h",
        "signed_at":"t","expires_at":"e"})");
}

json pushJSON()
{
    return json::parse(R"({"audience":"a","locator":"l","entry_id":"e","token_hash":"th","token_kind":"alert",
        "environment":"sandbox","bundle_id":"b","notice_key":"nk","kinds":["ask","device_added"],
        "detail":"none","live_activity":true,"signed_at":"t"})");
}

json noticeKeyJSON()
{
    return json::parse(R"({"audience":"a","locator":"l","notice_key":"nk","action":"token","event_id":"ev",
        "token_hash":"th","token_kind":"alert","environment":"production","at":"t"})");
}

// Decodes the JSON, encodes it back and checks both directions: every record
// writes exactly the keys it read when all of them were present.
template <typename T>
void expectRoundTrip(const json& j)
{
    const auto decoded = T::fromJSON(j);
    // A failed ASSERT leaves only this helper, not the calling test, so the remaining record types
    // are still checked.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->toJSON(), j);
    EXPECT_EQ(T::fromJSON(decoded->toJSON()), decoded);
    // The JSON library's own conversion must agree with fromJSON.
    EXPECT_EQ(j.get<T>(), *decoded);
}

// Every required key, one at a time, removed, set to null and set to a value of
// the wrong type, fails the decoding; an unknown key is ignored.
template <typename T>
void expectStrictRequiredKeys(const json& j, const std::vector<std::string>& lenientKeys)
{
    json extra = j;
    extra["unknown_key"] = json::array({1, 2});
    EXPECT_EQ(T::fromJSON(extra), T::fromJSON(j));
    for (const auto& [key, value] : j.items()) {
        SCOPED_TRACE(key);
        json wrongType = j;
        // Strings become a number and everything else becomes the text "12", so a version number
        // sent as text must be refused, not parsed.
        wrongType[key] = value.is_string() ? json(12) : json("12");
        EXPECT_EQ(T::fromJSON(wrongType), std::nullopt);
        // fromJSON reports failure as none, but get<T> has to return a record, so it throws
        // instead.
        EXPECT_THROW(wrongType.get<T>(), C::DecodingError);
        // Lenient keys may be missing or null but may not have a wrong type, which is why the skip
        // comes after that check. Listing a key only drops the two checks below; that decoding
        // succeeds without it has to be tested separately.
        if (std::find(lenientKeys.begin(), lenientKeys.end(), key) != lenientKeys.end()) continue;
        json missing = j;
        missing.erase(key);
        EXPECT_EQ(T::fromJSON(missing), std::nullopt);
        json null = j;
        null[key] = nullptr;
        EXPECT_EQ(T::fromJSON(null), std::nullopt);
    }
    EXPECT_EQ(T::fromJSON(json::array()), std::nullopt);
    EXPECT_EQ(T::fromJSON(json("text")), std::nullopt);
}

} // namespace

TEST(WireRecordsTest, RecordsRoundTripThroughTheirJSON)
{
    expectRoundTrip<JoinOfferFields>(offerJSON());
    expectRoundTrip<JoinClaimFields>(claimJSON());
    expectRoundTrip<JoinAcceptFields>(acceptJSON());
    expectRoundTrip<AdmissionFields>(admissionJSON());
    expectRoundTrip<DeviceStatementFields>(statementJSON());
    expectRoundTrip<AskNoticeFields>(noticeJSON());
    expectRoundTrip<PushDeviceFields>(pushJSON());
    expectRoundTrip<NoticeKeyActFields>(noticeKeyJSON());
}

TEST(WireRecordsTest, RequiredKeysFailAndOptionalOnesDoNot)
{
    expectStrictRequiredKeys<JoinOfferFields>(offerJSON(), {"wrapping_key"});
    expectStrictRequiredKeys<JoinClaimFields>(claimJSON(), {});
    expectStrictRequiredKeys<JoinAcceptFields>(acceptJSON(), {});
    expectStrictRequiredKeys<AdmissionFields>(admissionJSON(), {"offer_id", "scope"});
    expectStrictRequiredKeys<DeviceStatementFields>(statementJSON(), {"wrapping_key", "notice_key", "attest_key_id"});
    expectStrictRequiredKeys<AskNoticeFields>(noticeJSON(), {});
    expectStrictRequiredKeys<PushDeviceFields>(pushJSON(), {});
    expectStrictRequiredKeys<NoticeKeyActFields>(noticeKeyJSON(), {"event_id", "token_hash", "token_kind",
                                                                   "environment"});
}

TEST(WireRecordsTest, DocumentedDefaultsEnterTheCanonicalBytes)
{
    for (const bool asNull : {false, true}) {
        SCOPED_TRACE(asNull ? "null" : "missing");
        // Takes the object by value, so calls can be nested to drop several keys and each case
        // starts from a fresh copy.
        const auto drop = [&](json j, const char* key) {
            if (asNull) j[key] = nullptr;
            else j.erase(key);
            return j;
        };
        const auto offer = JoinOfferFields::fromJSON(drop(offerJSON(), "wrapping_key"));
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->wrappingKey, "");
        // Element 6, counted from zero, holds the wrapping key. The default is written there as
        // empty text, so the later elements keep their positions.
        EXPECT_EQ(json::parse(textOf(C::joinOfferBytes(*offer)))[6], "");

        const auto statement = DeviceStatementFields::fromJSON(
            drop(drop(drop(statementJSON(), "notice_key"), "attest_key_id"), "wrapping_key"));
        ASSERT_TRUE(statement);
        // The two key defaults differ: "-" here, empty text for the wrapping key. attest_key_id
        // has no default text; it stays absent and is left out on encoding, so a null that was
        // read is not written back as null.
        EXPECT_EQ(statement->noticeKey, "-");
        EXPECT_EQ(statement->wrappingKey, "");
        EXPECT_EQ(statement->attestKeyID, std::nullopt);
        EXPECT_FALSE(statement->toJSON().contains("attest_key_id"));

        const auto admission = AdmissionFields::fromJSON(drop(drop(admissionJSON(), "offer_id"), "scope"));
        ASSERT_TRUE(admission);
        EXPECT_EQ(admission->offerID, std::nullopt);
        EXPECT_EQ(admission->scope, "");
        EXPECT_FALSE(admission->toJSON().contains("offer_id"));

        const auto act = NoticeKeyActFields::fromJSON(drop(noticeKeyJSON(), "event_id"));
        ASSERT_TRUE(act);
        EXPECT_EQ(act->eventID, std::nullopt);
        EXPECT_FALSE(act->toJSON().contains("event_id"));
    }
}

TEST(WireRecordsTest, JSONTypesAreNotCoerced)
{
    json versionText = claimJSON();
    versionText["base_version"] = "4";
    EXPECT_EQ(JoinClaimFields::fromJSON(versionText), std::nullopt);
    json fraction = claimJSON();
    fraction["base_version"] = 4.5;
    EXPECT_EQ(JoinClaimFields::fromJSON(fraction), std::nullopt);
    json huge = claimJSON();
    // 2^63 is one more than the largest signed 64-bit value, so it must be refused, not wrapped to
    // a negative version. A negative number does decode, as the case below shows, so callers
    // cannot take the sign for granted.
    huge["base_version"] = std::uint64_t(1) << 63;
    EXPECT_EQ(JoinClaimFields::fromJSON(huge), std::nullopt);
    json negative = claimJSON();
    negative["base_version"] = -3;
    EXPECT_EQ(JoinClaimFields::fromJSON(negative)->baseVersion, -3);

    json flagAsNumber = pushJSON();
    flagAsNumber["live_activity"] = 1;
    EXPECT_EQ(PushDeviceFields::fromJSON(flagAsNumber), std::nullopt);
    json mixedKinds = pushJSON();
    // One element of the wrong type refuses the whole record; it is not skipped. An empty list is
    // accepted, although a missing one is not.
    mixedKinds["kinds"] = json::array({"ask", 1});
    EXPECT_EQ(PushDeviceFields::fromJSON(mixedKinds), std::nullopt);
    json noKinds = pushJSON();
    noKinds["kinds"] = json::array();
    ASSERT_TRUE(PushDeviceFields::fromJSON(noKinds));
    EXPECT_TRUE(PushDeviceFields::fromJSON(noKinds)->kinds.empty());

    json optionalWrongType = admissionJSON();
    // Optional covers a missing or null key only. A value of the wrong type refuses the record and
    // does not count as absent.
    optionalWrongType["offer_id"] = 5;
    EXPECT_EQ(AdmissionFields::fromJSON(optionalWrongType), std::nullopt);
}

TEST(WireRecordsTest, EqualityComparesTextsAsUnicode)
{
    AdmissionFields absent = *AdmissionFields::fromJSON(admissionJSON());
    absent.offerID.reset();
    AdmissionFields empty = absent;
    empty.offerID = "";
    // An absent and an empty offer_id are different records with the same canonical bytes, so
    // equal bytes do not imply equal records.
    EXPECT_NE(absent, empty);
    EXPECT_EQ(C::admissionBytes(absent), C::admissionBytes(empty));

    JoinOfferFields composed = *JoinOfferFields::fromJSON(offerJSON());
    composed.label = "Caf\xC3\xA9";
    JoinOfferFields decomposed = composed;
    // An e followed by the combining accent U+0301, against the single character U+00E9. Both
    // display alike and compare equal, yet their canonical bytes differ, so equal records cannot
    // stand in for each other when signing.
    decomposed.label = "Cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);
    // Equal records must hash alike, or an unordered_set could hold both spellings.
    EXPECT_EQ(std::hash<JoinOfferFields>{}(composed), std::hash<JoinOfferFields>{}(decomposed));
    EXPECT_NE(C::joinOfferBytes(composed), C::joinOfferBytes(decomposed));

    PushDeviceFields push = *PushDeviceFields::fromJSON(pushJSON());
    PushDeviceFields reordered = push;
    // The order of the kinds counts in equality.
    std::swap(reordered.kinds[0], reordered.kinds[1]);
    EXPECT_NE(push, reordered);

    std::unordered_set<AdmissionFields> set{absent, empty, absent};
    EXPECT_EQ(set.size(), 2u);
}

TEST(WireRecordsTest, WordListsAndLimits)
{
    EXPECT_EQ(C::joinPaths[4], "paired_watch");
    EXPECT_EQ(C::presenceWords.size(), 4u);
    EXPECT_EQ(C::noticeKinds.back(), "device_acted");
    EXPECT_EQ(C::platformNames().at("watch"), "Apple Watch");
    // Equal sizes, together with the lookup of each platform below, catch a platform added without
    // a name.
    EXPECT_EQ(C::platformNames().size(), C::platforms.size());
    for (std::string_view platform : C::platforms) {
        SCOPED_TRACE(platform);
        const auto it = C::platformNames().find(platform);
        // ASSERT, not EXPECT, because the next line dereferences the iterator.
        ASSERT_NE(it, C::platformNames().end());
        EXPECT_TRUE(C::isDefaultLabel(it->second));
    }
    EXPECT_EQ(C::maxListEntries, 4096);
    EXPECT_EQ(C::settleWaitSeconds, 72 * 3600);
    EXPECT_EQ(C::futureSkewSeconds, 120);
}

TEST(WireRecordsTest, DefaultLabels)
{
    // A default label is a known name, alone or followed by one space and a single digit; 1 and 10
    // are refused. Names may contain spaces themselves, as in "Recovery kit 3", so the number
    // cannot be found by cutting at the first space.
    const struct {
        const char* label;
        bool isDefault;
    } cases[] = {
        {"iPhone", true},    {"iPhone 2", true},   {"Mac 9", true},     {"Recovery kit 3", true},
        {"Apple Watch 5", true}, {"iPhone 1", false}, {"iPhone 10", false}, {"iphone", false},
        {"My Mac", false},   {"", false},          {"Mac  2", false},   {"Mac2", false},
        {" 2", false},       {"Mac 2 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(C::isDefaultLabel(c.label), c.isDefault);
    }
}

} } // namespace
