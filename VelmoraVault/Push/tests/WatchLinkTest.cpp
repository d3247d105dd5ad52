/*
 * Checks the messages WatchLink sends as JSON dictionaries and the digest that stands for a
 * verified ask. Messages are built with the named makers, written with dictionary() and read back
 * with fromDictionary, which gives an empty optional when a rule is broken. VerifiedAsk turns its
 * fields into separated text and hashes it; the digest then travels in a verified-ask message. The
 * helpers supply valid starting values, and most refusal cases change a single field, so a refusal
 * can be traced to that field.
 */
#include "VelmoraVault/Push/WatchLink.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "tests/support/chain/TestKey.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::WatchLink;
using json = nlohmann::json;

namespace {

// The key is generated on first use and kept, so all calls return the same one. The tests rely on
// that when they compare a key in a dictionary with a later call.
const test::TestKey& key()
{
    static const test::TestKey k = test::TestKey::generate();
    return k;
}

// A join message that reads back successfully and serves as the base for the join cases. Its path
// has two points, because a path with one is refused.
json joinDictionary()
{
    return Message::join("req-1", "0123456789abcdef", key().publicKeyDER(), TraceGeometry{"M0 0 L10 10", 3},
                         *Url::parse("https://directory.example.org/base"))
        .dictionary();
}

// Comparing whole key sets also catches a key that should not have been written, which looking up
// single fields would miss.
std::set<std::string> keysOf(const json& object)
{
    std::set<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.insert(k);
    return keys;
}

VerifiedAsk sampleAsk()
{
    VerifiedAsk ask;
    ask.requestID = "req_7";
    ask.askerLocator = "fedcba9876543210";
    ask.askerSignature = "c2ln";
    ask.askerSignedAt = "2026-12-12T05:00:00.000Z";
    ask.headVersion = 4;
    ask.headHash = "aGVhZA";
    ask.signingEntryID = "5f0c2a4e-0000-4000-8000-000000000001";
    ask.requester = "Dana";
    ask.purpose = "Rent a flat";
    ask.subjectLocator = "0123456789abcdef";
    // The claims are listed as b, then a, so the digest test can show that the text sorts them by
    // key. Between them they leave different optional fields empty: b has only its reason, a has
    // everything after its reason.
    ask.claims = {Canonical::ClaimRequest{"b", Canonical::ClaimMode::disclose, std::string("why"), std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt},
                  Canonical::ClaimRequest{"a", Canonical::ClaimMode::confirm, std::nullopt, std::string("yes"),
                                          std::string("words"), std::string("c0de"), std::string("2027-01-01T00:00:00Z")}};
    return ask;
}

} // namespace

// One message of each op is written and read back. Reading must give an equal message, not merely
// a valid one.
TEST(WatchLink, MessagesReadBackAsMade)
{
    const Message made[] = {
        *Message::fromDictionary(joinDictionary()),
        Message::offer("o_1", "", "fedcba9876543210", key().publicKeyDER()),
        Message::failed("f-1", Reason::paymentNotOnWatch),
        Message::admitted("a", 3),
        Message::joined("j"),
        Message::verifyAsk("v"),
        Message::verifiedAsk("d", Bytes(32, 7)),
    };
    for (const Message& m : made) {
        SCOPED_TRACE(std::string(rawValue(m.op)));
        EXPECT_TRUE(m.isValid());
        EXPECT_EQ(Message::fromDictionary(m.dictionary()), m);
        EXPECT_EQ(m.dictionary()["v"], 1);
    }
    // Fields that an op does not use are left out altogether, not written as null.
    EXPECT_EQ(keysOf(Message::joined("j").dictionary()), (std::set<std::string>{"v", "op", "request_id"}));
    const json join = joinDictionary();
    EXPECT_EQ(join["base_url"], "https://directory.example.org/base");
    EXPECT_EQ(join["trace"], json({{"path", "M0 0 L10 10"}, {"width", 3}}));
    EXPECT_EQ(join["root_public_key"], base64URLString(key().publicKeyDER()));
    // The reason is held as text, which lets a message carry a reason that is not in the list.
    EXPECT_EQ(Message::failed("f", Reason::alreadyJoined).reason, "already-joined");
    EXPECT_EQ(ack(), json({{"v", 1}, {"ok", true}}));
    EXPECT_EQ(allOps().size(), 7u);
    // Op words use hyphens, and "verify_ask" is refused. Reading an op from JSON throws on an
    // unknown word, while reasonFromRawValue returns an empty optional.
    EXPECT_EQ(json(Op::verifyAsk), "verify-ask");
    EXPECT_EQ(json("verified-ask").get<Op>(), Op::verifiedAsk);
    EXPECT_THROW(json("verify_ask").get<Op>(), Canonical::DecodingError);
    EXPECT_EQ(reasonFromRawValue("no-mark"), Reason::noMark);
    EXPECT_FALSE(reasonFromRawValue("No-mark").has_value());
}

TEST(WatchLink, ReadingRefusesWhatBreaksTheRules)
{
    // The smallest dictionary that reads: version, op and request id. The version must be an
    // integer; nlohmann treats 1.0 and 1 as equal, so comparing values alone would let 1.0
    // through.
    const json verify = {{"v", 1}, {"op", "verify-ask"}, {"request_id", "r1"}};
    // Both helpers take the dictionary by value, so each case edits its own copy and the base
    // stays intact.
    const auto with = [](json d, const std::string& key, json value) {
        d[key] = std::move(value);
        return d;
    };
    const auto without = [](json d, const std::string& key) {
        d.erase(key);
        return d;
    };
    const json join = joinDictionary();
    const json offer = Message::offer("o", "x", "fedcba9876543210", key().publicKeyDER()).dictionary();
    // One byte short of the 32 a digest needs; it also serves as a public key that does not parse.
    const std::string key31 = base64URLString(Bytes(31, 1));
    struct Case {
        const char* name;
        json dictionary;
        bool read;
    };
    // Ids hold up to 64 characters, and a request id may not be empty, though an offer id may.
    // Trace paths start with M, have at least two points and use whole numbers that fit in 64
    // signed bits; 9223372036854775808 is one past the largest. A failed reason may be unlisted
    // but must have 1 to 64 characters. Digests are base64url without padding: 32 bytes take 43
    // characters, and adding "=" is refused.
    const Case cases[] = {
        {"verify-ask", verify, true},
        {"version 2", with(verify, "v", 2), false},
        {"no version", without(verify, "v"), false},
        {"version as text", with(verify, "v", "1"), false},
        {"version 1.0", with(verify, "v", 1.0), false},
        {"underscore op", with(verify, "op", "verify_ask"), false},
        {"65-character request id", with(verify, "request_id", std::string(65, 'r')), false},
        {"64-character request id", with(verify, "request_id", std::string(64, 'r')), true},
        {"empty request id", with(verify, "request_id", ""), false},
        {"space in request id", with(verify, "request_id", "a b"), false},
        {"dot in request id", with(verify, "request_id", "a.b"), false},
        {"non-ASCII request id", with(verify, "request_id", "\xC3\xA9"), false},
        {"a number where a locator goes is dropped", with(verify, "locator", 5), true},
        {"join", join, true},
        {"join with one point", with(join, "trace", {{"path", "M0 0"}, {"width", 3}}), false},
        {"join closed with Z", with(join, "trace", {{"path", "M0 0 L10 10 Z"}, {"width", 3}}), false},
        {"join with a fraction", with(join, "trace", {{"path", "M0.5 0 L10 10"}, {"width", 3}}), false},
        {"join starting with L", with(join, "trace", {{"path", "L0 0 L10 10"}, {"width", 3}}), false},
        {"join with signs", with(join, "trace", {{"path", "M+0 -0 L-10 +10"}, {"width", 3}}), true},
        {"join beyond 64 bits", with(join, "trace", {{"path", "M9223372036854775808 0 L1 1"}, {"width", 3}}), false},
        {"join with zero width", with(join, "trace", {{"path", "M0 0 L1 1"}, {"width", 0}}), false},
        {"join trace of the wrong shape", with(join, "trace", "M0 0 L1 1"), false},
        {"join without scheme", with(join, "base_url", "directory.example.org"), false},
        {"join with upper-case locator", with(join, "locator", "0123456789ABCDEF"), false},
        {"join with a bad key", with(join, "root_public_key", key31), false},
        {"offer with empty id", with(offer, "offer_id", ""), true},
        {"offer with 65-character id", with(offer, "offer_id", std::string(65, 'o')), false},
        {"offer with a bad pairing locator", with(offer, "pairing_locator", "fedcba987654321"), false},
        {"failed with an unlisted reason", {{"v", 1}, {"op", "failed"}, {"request_id", "f"}, {"reason", "moon"}}, true},
        {"failed with an empty reason", {{"v", 1}, {"op", "failed"}, {"request_id", "f"}, {"reason", ""}}, false},
        {"failed with 65 characters", {{"v", 1}, {"op", "failed"}, {"request_id", "f"}, {"reason", std::string(65, 'x')}}, false},
        {"admitted version 0", {{"v", 1}, {"op", "admitted"}, {"request_id", "a"}, {"version", 0}}, false},
        {"admitted version 1", {{"v", 1}, {"op", "admitted"}, {"request_id", "a"}, {"version", 1}}, true},
        {"admitted version as text", {{"v", 1}, {"op", "admitted"}, {"request_id", "a"}, {"version", "1"}}, false},
        {"verified-ask of 31 bytes", {{"v", 1}, {"op", "verified-ask"}, {"request_id", "d"}, {"digest", key31}}, false},
        {"verified-ask with padding",
         {{"v", 1}, {"op", "verified-ask"}, {"request_id", "d"}, {"digest", base64URLString(Bytes(32, 1)) + "="}}, false},
        {"not an object", json::array(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Message::fromDictionary(c.dictionary).has_value(), c.read);
    }

    std::string longPath = "M0 0";
    while (longPath.size() < 16385) longPath += " L1 1";
    // The path grows from 4 characters by 5 at a time and stops at 16389. Cutting it to 16384
    // leaves exactly 3276 whole segments, and the added digit turns the last number into 11, so
    // the path stays well formed.
    longPath.resize(16385 - 1);
    longPath += "1";
    ASSERT_EQ(longPath.size(), 16385u);
    EXPECT_TRUE(isTracePath(longPath));
    // The path passes isTracePath, so its length is the only reason left for the message to be
    // refused.
    EXPECT_FALSE(Message::fromDictionary(with(join, "trace", {{"path", longPath}, {"width", 3}})).has_value());
    // A locator of the wrong type is treated as absent and does not spoil a message that does not
    // need one.
    EXPECT_FALSE(Message::fromDictionary(with(verify, "locator", 5))->locator.has_value());
}

// Spells out the hashed text by hand, so a change to the order, the separators or the heading
// fails here. Eleven lines end in a line feed; the twelfth holds the claims and has none.
TEST(WatchLink, TheVerifiedAskDigestCoversTwelveLines)
{
    const VerifiedAsk ask = sampleAsk();
    // Kept as its own string because a hex escape in C++ takes in any hex digits that follow, such
    // as the c of "confirm".
    const std::string us = "\x1F";
    const std::string expected = std::string("velmora/watch-verified-ask/v1\n") + "req_7\n" + "fedcba9876543210\n"
                               + "c2ln\n" + "2026-12-12T05:00:00.000Z\n" + "4\n" + "aGVhZA\n"
                               + "5f0c2a4e-0000-4000-8000-000000000001\n" + "Dana\n" + "Rent a flat\n"
                               + "0123456789abcdef\n" + "a" + us + "confirm" + us + us + "yes" + us + "words" + us
                               + "c0de" + us + "2027-01-01T00:00:00Z" + "\x1E" + "b" + us + "disclose" + us + "why" + us
                               + us + us + us;
    // Each claim has seven fields and so six unit separators, with empty fields keeping their
    // place; a record separator stands between claims. Claim b ends in four separators because its
    // last four fields are empty.
    ASSERT_EQ(ask.bytes(), bytesOf(expected));
    EXPECT_EQ(ask.digest(), sha256(expected));
    EXPECT_EQ(Message::verifiedAsk(ask.requestID, *ask.digest()).isValid(), true);

    VerifiedAsk none = ask;
    none.claims.clear();
    // Without claims the twelfth line is empty, so the text ends with the 16-character locator and
    // its line feed, 17 characters in all.
    EXPECT_EQ(textOf(*none.bytes()).substr(textOf(*none.bytes()).size() - 17), "0123456789abcdef\n");
}

// A separator inside a value could make two different asks produce the same text, so bytes() and
// digest() return nothing instead. A line feed in the purpose, for example, could pass for the
// start of the subject locator's line. An ask with a payment amount gets no digest either.
TEST(WatchLink, AVerifiedAskThatTheTextCannotTellApartHasNoDigest)
{
    struct Case {
        const char* name;
        std::function<void(VerifiedAsk&)> edit;
    };
    const Case cases[] = {
        {"line feed in the purpose", [](VerifiedAsk& a) { a.purpose = "Rent\n0123456789abcdef"; }},
        {"record separator in the requester", [](VerifiedAsk& a) { a.requester = "Dana\x1E"; }},
        {"unit separator in a claim key", [](VerifiedAsk& a) { a.claims[0].key = "b\x1F" "x"; }},
        {"line feed in a claim's words", [](VerifiedAsk& a) { a.claims[1].words = "one\ntwo"; }},
        {"a payment amount", [](VerifiedAsk& a) { a.claims[1].money = Canonical::ClaimRequest::Money::make(500, "eur", "shop_12345678"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit starts from a fresh ask. Claim indexes follow the order in sampleAsk, so
        // claims[1] is the one with key a.
        VerifiedAsk ask = sampleAsk();
        c.edit(ask);
        EXPECT_FALSE(ask.bytes().has_value());
        EXPECT_FALSE(ask.digest().has_value());
    }
    // Other characters are written as they are.
    VerifiedAsk tabbed = sampleAsk();
    // A tab separates nothing in the text, so it is kept, and it changes the digest like any other
    // character.
    tabbed.purpose = "Rent\ta flat";
    EXPECT_TRUE(tabbed.digest().has_value());
    EXPECT_NE(tabbed.digest(), sampleAsk().digest());
}

} } // namespace
