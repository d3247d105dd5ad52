/*
 * Checks how received JSON becomes a signed roster and how the signing text is rebuilt from the
 * strings as received. There are two ways in, through JSONValue and straight from the parsed
 * object, and they must accept the same shapes, though only the first yields a cosignature.
 * Reading and building the text are separate steps: a version can be readable and still have no
 * signing text or hash. Tests edit the valid sample from versionJSON(), and the last one covers
 * JSONValue by itself.
 */
#include "VelmoraVault/Roster/RosterWire.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using nlohmann::json;

namespace {

json entryJSON(const char* id, const char* label = "Mac")
{
    return {{"id", id}, {"kind", "device"}, {"public_key", "AQ"}, {"label", label}, {"added_at", "2024-01-01T00:00:00Z"}};
}

// A minimal readable version. The previous hash, domain and cosignature are left out, so a test
// that needs one adds it.
json versionJSON()
{
    return {{"roster",
             {{"version", 1},
              {"locator", "abcdef0123456789"},
              {"root_public_key", "Ag"},
              {"entries", json::array({entryJSON("00000000-0000-4000-8000-000000000001")})},
              {"signed_at", "2024-01-01T00:00:10.999Z"}}},
            {"signature", "AAAA"},
            {"signed_by", "Ag"}};
}

// Goes through JSONValue, the way in that can carry a cosignature.
std::optional<SignedRosterWire> readValue(const json& j) { return SignedRosterWire::read(JSONValue::from(j)); }

} // namespace

TEST(RosterWireTest, ReadsTheWireShapeAndIgnoresOtherMembers)
{
    json j = versionJSON();
    // Unknown members are planted at the top, in the roster and in an entry, since each level must
    // ignore them by itself.
    j["extra"] = 1;
    j["roster"]["extra"] = {1, 2};
    j["roster"]["entries"][0]["extra"] = nullptr;
    // The same expectations run over both ways in, so they cannot drift apart unnoticed.
    for (const auto& read : {readValue(j), SignedRosterWire::read(j)}) {
        ASSERT_TRUE(read);
        EXPECT_EQ(read->roster.version, 1);
        EXPECT_EQ(read->roster.locator, "abcdef0123456789");
        EXPECT_FALSE(read->roster.previousHash);
        EXPECT_FALSE(read->roster.domain);
        ASSERT_EQ(read->roster.entries.size(), 1u);
        EXPECT_EQ(read->roster.entries[0].publicKey, "AQ");
        // The absent previous hash becomes "-", and 00:00:10.999Z on 2024-01-01 becomes
        // 1704067210, with the fraction cut. The key stays "AQ", as it was received.
        EXPECT_EQ(textOf(*read->roster.canonicalBytes()),
                  "velmora.roster.v1\n1\nabcdef0123456789\nAg\n-\n1704067210\n"
                  "00000000-0000-4000-8000-000000000001\tdevice\tAQ\tMac\t1704067200\n");
        EXPECT_EQ(*read->roster.hash(), base64URLString(sha256(*read->roster.canonicalBytes())));
    }
}

TEST(RosterWireTest, ShapeRules)
{
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool readable;
    };
    // A version must be a whole number from 1 to 2^53 - 1, however it is written: 1.0 passes,
    // while 1.5, 0 and true do not. From 2^53 on, a double no longer tells neighbouring integers
    // apart, as 2^53 + 1 rounds to 2^53. Null is treated unevenly: it counts as absent for the
    // previous hash but makes the version unreadable for the domain.
    const std::vector<Case> cases = {
        {"previous hash null reads as absent", [](json& j) { j["roster"]["previous_hash"] = nullptr; }, true},
        {"previous hash a number", [](json& j) { j["roster"]["previous_hash"] = 1; }, false},
        {"domain null", [](json& j) { j["roster"]["domain"] = nullptr; }, false},
        {"domain text", [](json& j) { j["roster"]["domain"] = "velmora.roster.v1"; }, true},
        {"version 1.0", [](json& j) { j["roster"]["version"] = 1.0; }, true},
        {"version 0", [](json& j) { j["roster"]["version"] = 0; }, false},
        {"version -3", [](json& j) { j["roster"]["version"] = -3; }, false},
        {"version 1.5", [](json& j) { j["roster"]["version"] = 1.5; }, false},
        {"version true", [](json& j) { j["roster"]["version"] = true; }, false},
        {"version as text", [](json& j) { j["roster"]["version"] = "1"; }, false},
        {"version 2^53", [](json& j) { j["roster"]["version"] = 9007199254740992.0; }, false},
        {"version 2^53 as an integer", [](json& j) { j["roster"]["version"] = 9007199254740992LL; }, false},
        {"version 2^53 - 1", [](json& j) { j["roster"]["version"] = 9007199254740991LL; }, true},
        {"entry without label", [](json& j) { j["roster"]["entries"][0].erase("label"); }, false},
        {"added-at as a number", [](json& j) { j["roster"]["entries"][0]["added_at"] = 1; }, false},
        {"entry not an object", [](json& j) { j["roster"]["entries"][0] = "x"; }, false},
        {"no entries member", [](json& j) { j["roster"].erase("entries"); }, false},
        {"empty entries", [](json& j) { j["roster"]["entries"] = json::array(); }, true},
        {"signature a number", [](json& j) { j["signature"] = 5; }, false},
        {"roster not an object", [](json& j) { j["roster"] = json::array(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sample for each case, so that one edit cannot affect the next.
        json j = versionJSON();
        c.edit(j);
        EXPECT_EQ(readValue(j).has_value(), c.readable);
        EXPECT_EQ(SignedRosterWire::read(j).has_value(), c.readable);
    }
    json j = versionJSON();
    j["roster"]["version"] = 1.0;
    EXPECT_EQ(readValue(j)->roster.version, 1);
    j["roster"]["previous_hash"] = nullptr;
    // A null previous hash must sign the same way as a missing one, as a line holding only "-".
    EXPECT_NE(textOf(*readValue(j)->roster.canonicalBytes()).find("\n-\n"), std::string::npos);
}

TEST(RosterWireTest, CosignatureIsOptionalAndOnlyInTheValueForm)
{
    json j = versionJSON();
    j["cosignature"] = {{"by", "Aw"}, {"signature", "BBBB"}};
    const auto read = readValue(j);
    ASSERT_TRUE(read && read->cosignature);
    EXPECT_EQ(read->cosignature->by, "Aw");
    EXPECT_FALSE(SignedRosterWire::read(j)->cosignature) << "the parsed-object form never reads one";

    // A malformed cosignature is dropped and the version still reads, unlike a malformed
    // signature, which makes the whole version unreadable.
    j["cosignature"]["by"] = 3;
    const auto odd = readValue(j);
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->cosignature);
}

TEST(RosterWireTest, SigningTextFromReceivedStrings)
{
    json j = versionJSON();
    j["roster"]["signed_at"] = "2024-01-01T00:00:10Z";
    const auto whole = readValue(j)->roster.canonicalBytes();
    j["roster"]["signed_at"] = "2024-01-01T00:00:10.999Z";
    // Both times fall in second 10, so the signing text is the same with and without the fraction.
    EXPECT_EQ(readValue(j)->roster.canonicalBytes(), whole);

    // Ids equal but for case keep their received order; they are written lower-cased.
    j["roster"]["entries"] = json::array({entryJSON("0000000A-0000-4000-8000-000000000001", "First"),
                                          entryJSON("0000000a-0000-4000-8000-000000000001", "Second")});
    const auto text = textOf(*readValue(j)->roster.canonicalBytes());
    // The ids compare as equal once lower-cased, so the sort must be stable. Otherwise the same
    // message could give two texts and two hashes.
    EXPECT_LT(text.find("First"), text.find("Second"));
    EXPECT_EQ(text.find("0000000A"), std::string::npos);

    // A space in place of the T is still a string, so the version reads. It is not an accepted
    // time, so text and hash are both empty.
    j["roster"]["entries"][1]["added_at"] = "2024-01-01 00:00:00Z";
    EXPECT_FALSE(readValue(j)->roster.canonicalBytes());
    EXPECT_FALSE(readValue(j)->roster.hash());
}

TEST(RosterWireTest, JSONValueCasesAndSafeIntegers)
{
    const auto v = JSONValue::parse(std::string_view(R"({"a":[1,true,null,"x",{"b":-0.0}],"n":9007199254740991})"));
    ASSERT_EQ(v.kind(), JSONValue::Case::object);
    // The subscript gives a pointer, which is null for a missing member and for a value that is
    // not an object. Check it before use, as the next line does.
    const auto* a = v["a"];
    ASSERT_TRUE(a && a->arrayValue());
    EXPECT_EQ((*a->arrayValue())[1].boolValue(), true);
    EXPECT_TRUE((*a->arrayValue())[2].isNull());
    EXPECT_EQ(*(*a->arrayValue())[3].stringValue(), "x");
    EXPECT_EQ(*(*a->arrayValue())[4]["b"], JSONValue::number(0.0)) << "-0 equals 0";
    EXPECT_EQ(v["n"]->safeInteger(), 9007199254740991);
    EXPECT_FALSE(v["missing"]);
    EXPECT_FALSE((*a->arrayValue())[0]["b"]) << "subscript of a non-object";
    EXPECT_FALSE(JSONValue::boolean(true).safeInteger());
    EXPECT_FALSE(JSONValue::string("1").safeInteger());
    // The range is the same on both sides: -2^53 is refused and -(2^53 - 1) is accepted.
    EXPECT_FALSE(JSONValue::number(-9007199254740992.0).safeInteger());
    EXPECT_EQ(JSONValue::number(-9007199254740991.0).safeInteger(), -9007199254740991);
    // NaN keeps its floating-point meaning and is unequal even to itself.
    EXPECT_NE(JSONValue::number(std::nan("")), JSONValue::number(std::nan("")));
    EXPECT_EQ(JSONValue::parse(std::string_view(R"({"x":1,"y":2})")),
              JSONValue::parse(std::string_view(R"({"y":2,"x":1})")));
    EXPECT_THROW(JSONValue::parse(std::string_view("{")), JSONValue::ParseError);

    // The depth limit lies somewhere between 100 and 200000 levels. It must raise a ParseError,
    // because recursing once for each bracket could exhaust the stack and end the process.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_THROW(JSONValue::parse(deep), JSONValue::ParseError) << "refused, not a stack overflow";
    const std::string shallow = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(JSONValue::parse(shallow));

    std::hash<JSONValue> hash;
    // Equal values must have equal hashes. The two zeros compare equal but differ in their sign
    // bit, so hashing the raw bits would break lookups in hashed containers.
    EXPECT_EQ(hash(JSONValue::number(-0.0)), hash(JSONValue::number(0.0)));
    // Objects compare equal whatever their member order, so the hash must not depend on that order
    // either.
    EXPECT_EQ(hash(JSONValue::parse(std::string_view(R"({"x":[1,2],"y":"z"})"))),
              hash(JSONValue::parse(std::string_view(R"({"y":"z","x":[1,2]})"))));
    // For arrays the order counts, so it has to enter the hash.
    EXPECT_NE(hash(JSONValue::parse(std::string_view("[1,2]"))), hash(JSONValue::parse(std::string_view("[2,1]"))));
    EXPECT_NE(hash(JSONValue()), hash(JSONValue::boolean(false)));
}

} } // namespace
