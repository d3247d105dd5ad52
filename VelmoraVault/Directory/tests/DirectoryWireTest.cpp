/*
 * Checks how the directory's JSON answers become roster chains, mark keys and device keys, and
 * which answers count as unreadable. Small builders produce well-formed JSON, and the tests then
 * spoil one member at a time to see what the reader does with it. The readers differ in
 * strictness: one bad version fails a whole chain, while a bad device key row is skipped and the
 * others are kept. A missing list is a failure in both, and an empty list is a valid answer.
 */
#include "VelmoraVault/Directory/DirectoryWire.h"

#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Bytes;
using velmora::Date;
using velmora::DirectoryWire;
using velmora::MarkKeys;
namespace RosterChain = velmora::RosterChain;
using velmora::base64URLDecodedLenient;
using velmora::base64URLString;
using nlohmann::json;

namespace {

// Each value is filled with a different byte, so a reader that mixes up two fields gives a visibly
// wrong result. kId2 is in upper case to show that ids compare in lower case once read.
const Bytes kRoot(91, 0x01);
const Bytes kDeviceKey(91, 0x02);
const Bytes kHash(32, 0x03);
const char* const kId1 = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const kId2 = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

json entryJSON(const char* id, const char* kind = "device")
{
    return {{"id", id},
            {"kind", kind},
            {"public_key", base64URLString(kDeviceKey)},
            {"label", "Laptop"},
            {"added_at", "2026-01-02T03:04:05.250Z"}};
}

// Builds one signed version that reads without error. A null previous leaves previous_hash out
// altogether instead of sending null, which is the form a first version has. The signature is
// filler: reading a chain does not verify it.
json signedJSON(int version, json entries, json previous = nullptr)
{
    json roster = {{"version", version},
                   {"locator", "0123456789abcdef"},
                   {"root_public_key", base64URLString(kRoot)},
                   {"signed_at", "2026-01-02T03:04:05Z"},
                   {"entries", std::move(entries)}};
    if (!previous.is_null()) roster["previous_hash"] = std::move(previous);
    return {{"roster", std::move(roster)},
            {"signature", base64URLString(Bytes(64, 0x04))},
            {"signed_by", base64URLString(kRoot)}};
}

// Returns the text of the failure, or nothing when the chain reads, so one table can hold both
// outcomes. The kind is checked here as well, so a row cannot pass on a failure of another kind
// that has the same text.
std::optional<std::string> unreadableText(const json& value)
{
    try {
        DirectoryWire::rosterChain(value);
    } catch (const MarkKeys::Failure& failure) {
        EXPECT_EQ(failure.kind(), MarkKeys::Failure::Kind::unreadable);
        return failure.text();
    }
    return std::nullopt;
}

} // namespace

// Both alphabets are accepted and padding may be left out, but padding that is present must have
// the right length: "+/8=" reads and "+/8==" does not. "QQ" carries 12 bits, of which the first 8
// are 0x41, the letter A. A lone "Q" has only 6 bits, too few for a byte. Empty text is empty
// bytes, not a failure.
TEST(DirectoryWire, LenientBase64)
{
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"-_8", Bytes{0xFB, 0xFF}},
        {"+/8", Bytes{0xFB, 0xFF}},
        {"+/8=", Bytes{0xFB, 0xFF}},
        {"QQ", Bytes{'A'}},
        {"QQ==", Bytes{'A'}},
        {"", Bytes{}},
        {"+/8==", std::nullopt},
        {"QQ===", std::nullopt},
        {"Q", std::nullopt},
        {"QQ=A", std::nullopt},
        {"Q Q", std::nullopt},
        {"QQ\n", std::nullopt},
        {"QQ!", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64URLDecodedLenient(c.text), c.bytes);
    }
}

// A locator is exactly 16 hex digits in lower case; one more, one fewer or a capital rules it out.
TEST(DirectoryWire, IsLocator)
{
    struct Case {
        const char* text;
        bool locator;
    };
    for (const Case c : {Case{"0123456789abcdef", true}, Case{"0123456789abcde", false},
                         Case{"0123456789abcdef0", false}, Case{"0123456789ABCDEF", false},
                         Case{"0123456789abcdeg", false}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MarkKeys::isLocator(c.text), c.locator);
    }
}

// text() keeps the detail a failure was made with, while sentence() is what a person reads. For an
// unreadable record the sentence includes that detail; for a roster that does not verify, the code
// is replaced by words.
TEST(DirectoryWire, FailureSentences)
{
    EXPECT_EQ(MarkKeys::Failure::unreadable("roster 2").sentence(),
              "the directory's record of that mark is not readable: roster 2");
    // The verifier's code names a rule; the person reads what is wrong.
    EXPECT_EQ(MarkKeys::Failure::rosterDoesNotVerify("bad-signature").sentence(),
              "that mark's roster does not verify: one of its versions is not validly signed");
    EXPECT_EQ(MarkKeys::Failure::rosterDoesNotVerify("bad-signature").text(), "bad-signature");
    // The loop counts through the enum's values, so it relies on their running from 0 without gaps
    // up to locatorMismatch. A case added after that one is not reached unless this bound moves
    // with it.
    for (int kind = 0; kind <= static_cast<int>(RosterChain::Failure::Case::locatorMismatch); ++kind) {
        const std::string code(RosterChain::codeOf(static_cast<RosterChain::Failure::Case>(kind)));
        SCOPED_TRACE(code);
        const std::string sentence = MarkKeys::Failure::rosterDoesNotVerify(code).sentence();
        // rfind with position 0 can only match at the start, so this asks whether the sentence
        // begins with that text.
        EXPECT_EQ(sentence.rfind("that mark's roster does not verify: ", 0), 0u);
        EXPECT_EQ(sentence.find(code), std::string::npos);
    }
    EXPECT_EQ(MarkKeys::Failure::keyDoesNotDerive().sentence(),
              "the key the directory gives for that mark does not derive the mark");
    EXPECT_EQ(MarkKeys::Failure::noKey().sentence(), "the directory gives no key for that mark");
    EXPECT_EQ(MarkKeys::Failure::unreadable("x"), MarkKeys::Failure::unreadable("x"));
    EXPECT_FALSE(MarkKeys::Failure::unreadable("x") == MarkKeys::Failure::unreadable("y"));
}

// The versions come out in the order they were sent, and a member the reader does not know, such
// as "other", does no harm. An absent previous_hash is read as none. The times read with or
// without a fraction.
TEST(DirectoryWire, ReadsAChainInOrder)
{
    const json value = {{"chain", {signedJSON(1, json::array()), signedJSON(2, {entryJSON(kId1), entryJSON(kId2, "watch_v2")},
                                                                          base64URLString(kHash))}},
                        {"other", 1}};
    const auto chain = DirectoryWire::rosterChain(value);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].roster.version, 1);
    EXPECT_TRUE(chain[0].roster.entries.empty());
    EXPECT_EQ(chain[0].roster.previousHash, std::nullopt);
    EXPECT_EQ(chain[0].roster.rootPublicKey, kRoot);
    EXPECT_EQ(chain[0].roster.locator, "0123456789abcdef");
    EXPECT_EQ(chain[0].roster.signedAt, Date::fromMillis(*velmora::parseTimeMillis("2026-01-02T03:04:05Z")));
    EXPECT_EQ(chain[0].signature, Bytes(64, 0x04)) << "roster signatures are kept as sent";
    EXPECT_EQ(chain[0].signedBy, kRoot);

    const auto& second = chain[1].roster;
    EXPECT_EQ(second.version, 2);
    EXPECT_EQ(second.previousHash, kHash);
    ASSERT_EQ(second.entries.size(), 2u);
    EXPECT_EQ(second.entries[0].id.lowerText(), kId1);
    EXPECT_EQ(second.entries[1].id.lowerText(), "7c9e6679-7425-40de-944b-e07fc1f90ae7");
    EXPECT_EQ(second.entries[1].kind.rawValue(), "watch_v2");
    EXPECT_EQ(second.entries[0].publicKey, kDeviceKey);
    EXPECT_EQ(second.entries[0].addedAt, Date::fromMillis(*velmora::parseTimeMillis("2026-01-02T03:04:05.250Z")));
}

// A failure names the version by its place in the list, counted from 1: "roster 1" is reported
// even when the version member itself is what does not read. An element that is not an object
// spoils the list as a whole, so that case gets no number.
TEST(DirectoryWire, ChainShapesAndUnreadableVersions)
{
    // Only a list that is empty says the mark has no device list; an answer
    // without one (an error reply, an empty object) is a read that failed.
    EXPECT_TRUE(DirectoryWire::rosterChain(json{{"chain", json::array()}}).empty());
    EXPECT_EQ(unreadableText(json::object()), "no chain");
    EXPECT_EQ(unreadableText(json{{"error", "Try again later."}}), "no chain");

    // The entry goes into the second version, after one that reads, so the failure has to name 2
    // and not simply the first.
    auto withEntry = [](json entry) { return json{{"chain", {signedJSON(1, json::array()), signedJSON(2, {entry})}}}; };
    // Replaces one roster member in a version that otherwise reads. A null value removes the
    // member, so this helper cannot be used to send an explicit null.
    auto withRoster = [](const char* key, json value) {
        json version = signedJSON(1, json::array());
        if (value.is_null()) version["roster"].erase(key);
        else version["roster"][key] = std::move(value);
        return json{{"chain", {version}}};
    };
    json noId = entryJSON(kId1);
    noId.erase("id");

    struct Case {
        const char* name;
        json value;
        std::optional<std::string> unreadable; // none: reads
    };
    const Case cases[] = {
        {"a list instead of an object", json::array({signedJSON(1, json::array())}), "not an object"},
        {"a text", "chain", "not an object"},
        {"chain is text", {{"chain", "nope"}}, "chain is not a list"},
        {"chain holds a non-object", {{"chain", {signedJSON(1, json::array()), 5}}}, "chain is not a list"},
        {"second version's entry without id", withEntry(noId), "roster 2"},
        {"entry id not a UUID", withEntry(entryJSON("0f8fad5bd9cb469fa16570867728950e")), "roster 2"},
        {"kind with an upper-case letter", withEntry(entryJSON(kId1, "Device")), "roster 2"},
        {"kind beginning with a digit", withEntry(entryJSON(kId1, "1device")), "roster 2"},
        {"previous hash as -", withRoster("previous_hash", "-"), std::nullopt},
        {"previous hash as a number", withRoster("previous_hash", 7), std::nullopt},
        {"previous hash that is not base64", withRoster("previous_hash", "not base64!"), "roster 1"},
        {"time with fractional seconds", withRoster("signed_at", "2026-01-02T03:04:05.123Z"), std::nullopt},
        {"date without a time", withRoster("signed_at", "2026-01-02"), "roster 1"},
        {"version as text", withRoster("version", "1"), "roster 1"},
        {"version as a fraction", withRoster("version", 1.5), "roster 1"},
        {"entries missing", withRoster("entries", nullptr), "roster 1"},
        {"root key not base64", withRoster("root_public_key", "%%"), "roster 1"},
        {"signature missing", {{"chain", {json{{"roster", signedJSON(1, json::array())["roster"]}, {"signed_by", "AA"}}}}},
         "roster 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unreadableText(c.value), c.unreadable);
    }
}

// markPublicKey() returns nothing for a key that is absent, of the wrong type or not decodable,
// and requiredMarkPublicKey() throws for the same inputs. The key must sit inside "mark"; one at
// the top level is not picked up.
TEST(DirectoryWire, MarkPublicKey)
{
    struct Case {
        const char* name;
        json value;
        std::optional<Bytes> key;
    };
    const Case cases[] = {
        {"present", {{"mark", {{"public_key", base64URLString(kRoot)}}}}, kRoot},
        {"not decodable", {{"mark", {{"public_key", "**"}}}}, std::nullopt},
        {"not text", {{"mark", {{"public_key", 5}}}}, std::nullopt},
        {"no mark", {{"public_key", base64URLString(kRoot)}}, std::nullopt},
        {"mark is a list", {{"mark", json::array()}}, std::nullopt},
        {"not an object", json::array(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DirectoryWire::markPublicKey(c.value), c.key);
        // Where the record must hold a key, one it lacks is a read that failed.
        if (c.key) EXPECT_EQ(DirectoryWire::requiredMarkPublicKey(c.value), *c.key);
        else EXPECT_THROW(DirectoryWire::requiredMarkPublicKey(c.value), MarkKeys::Failure);
    }
}

// A signature of 64 bytes is taken as raw r and s, 32 bytes each, and converted to DER; one of 70
// bytes is kept as sent. The wrapping key is written in the standard base64 alphabet and the
// signing key in the URL one, and both must read.
TEST(DirectoryWire, DeviceKeys)
{
    Bytes raw(64, 0);
    // These bytes exercise both rules for DER integers. r is 5 after 31 zero bytes, which DER
    // drops, leaving one byte. s begins with 0x81, whose top bit would mean a negative number, so
    // it gets a zero byte in front and takes 33.
    raw[31] = 0x05;
    raw[32] = 0x81;
    const Bytes der70(70, 0x30);
    auto row = [](const char* id, const Bytes& signature) {
        return json{{"entry_id", id},
                    {"signing_key", base64URLString(kDeviceKey)},
                    {"wrapping_key", velmora::base64String(kRoot)},
                    {"published_at", "2026-01-02T03:04:05Z"},
                    {"signature", base64URLString(signature)}};
    };
    // A time that does not read spoils only its own row. Placed between two good rows, it shows
    // that reading goes on after it: three rows give two keys.
    json broken = row(kId1, raw);
    broken["published_at"] = "yesterday";

    const auto keys = DirectoryWire::deviceKeys({{"keys", {row(kId1, raw), broken, row(kId2, der70)}}});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key.id.lowerText(), kId1);
    EXPECT_EQ(keys[0].key.signingKey, kDeviceKey);
    EXPECT_EQ(keys[0].key.wrappingKey, kRoot);
    EXPECT_EQ(keys[0].signature, velmora::ecdsaDERFromRaw(raw)) << "raw r||s is stored as DER";
    EXPECT_NE(keys[0].signature, raw);
    EXPECT_EQ(keys[1].signature, der70) << "other lengths pass through";

    // An answer that holds no list is no answer, never a mark without keys.
    EXPECT_TRUE(DirectoryWire::deviceKeys({{"keys", json::array()}}).empty());
    // Rows that are not objects, as in the list of 1 and 2, fail the whole answer, unlike an
    // object row with a bad member.
    for (const json& unread : {json::array(), json::object(), json{{"keys", "none"}}, json{{"keys", {1, 2}}},
                               json{{"error", "Try again later."}}})
        EXPECT_THROW(DirectoryWire::deviceKeys(unread), MarkKeys::Failure) << unread.dump();
    // Read alone, the bad row gives an empty result and does not throw, which is what lets the
    // list go on without it.
    EXPECT_FALSE(DirectoryWire::signedDeviceKey(broken));
}

} } // namespace
