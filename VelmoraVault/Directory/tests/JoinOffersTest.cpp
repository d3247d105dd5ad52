/*
 * Checks the join bundle's wire forms and verification, then the client calls that carry an offer
 * from posting through fetching, claiming, revealing and accepting or declining. The bundles come
 * from a JoinFixture and a JoinerSession, so their signatures are made with the fixture's key. The
 * endpoint tests script a reply in the fake directory, make one call, then inspect both the parsed
 * result and the request the fake recorded. Several tests also fix which parts of an answer are
 * required and which may be missing or unreadable without failing the read.
 */
#include "VelmoraVault/Directory/JoinOffers.h"
#include "JoinBundles.h"
#include "TestDoubles.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/Joining.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/join/JoinFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;
using testing::FakeDirectory;
using testing::RecordingSleeper;
using Reply = FakeDirectory::Reply;

constexpr double kNow = 1797051600; // 2026-12-12T05:00:00Z

// The client is declared last because it takes the fake's address, the pacer, the clock and the
// sleeper, and members are built in declaration order.
struct Harness {
    FakeDirectory fake;
    FixedClock clock{Date{kNow}};
    RecordingSleeper sleeper{clock};
    std::shared_ptr<DirectoryClient::Pacer> pacer = std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock);
    DirectoryClient client{*Url::parse(fake.baseText()), VelmoraHTTP::session(), pacer, clock, sleeper};
};

JoinBundle bundleFor(const test::JoinFixture& fx, const JoinerSession& session, const std::optional<Bytes>& wrapping)
{
    return testing::joinBundle(fx, session, wrapping);
}

// The session is made for the public half of the fixture's joining key, so a statement re-signed
// with that key in a test still counts as the joiner's own. Without a wrapping key the resulting
// bundle has no device key part.
JoinerSession sessionWith(const test::JoinFixture& fx, const std::optional<Bytes>& wrapping)
{
    return JoinerSession(fx.audience, fx.joiningEntryID, fx.joiningKey.publicKeyDER(), wrapping, DevicePlatform::mac,
                         PresencePolicy::userPresence, fx.now);
}

// An empty result means the bundle verified. Only Joining::Failure is turned into a value; another
// exception escapes and fails the test.
std::optional<Joining::Failure::Case> verifyFailure(const JoinBundle& bundle)
{
    try {
        bundle.verify();
    } catch (const Joining::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

// Gives the text of the failure a malformed answer causes, which names the thing that did not
// read. The fallback text differs from the texts expected below, so a call that succeeds fails the
// comparison.
std::string malformedText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DirectoryClient::Failure& failure) {
        return failure.text();
    }
    return "(no failure)";
}

TEST(JoinBundle, WireFormRoundTripsAndVerifies)
{
    test::JoinFixture fx;
    const Bytes wrapping = test::TestKey::generate().publicKeyDER();
    const JoinerSession session = sessionWith(fx, wrapping);
    const JoinBundle bundle = bundleFor(fx, session, wrapping);
    EXPECT_EQ(verifyFailure(bundle), std::nullopt);

    const json wire = bundle.wireBody();
    EXPECT_TRUE(wire["attestation"].is_null());
    EXPECT_EQ(wire["device_key"]["published_at"], *bundle.deviceKeyPublishedAt);
    // This pins the number of fields in the offer's wire form; adding or dropping one has to be
    // reflected here.
    EXPECT_EQ(wire["offer"].size(), 13u);
    // Going through dump and parse makes the bundle be read back from text, as a receiver would,
    // and not from the json value still in memory.
    const auto back = JoinBundle::fromWire(json::parse(wire.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bundle);
    ASSERT_TRUE(back->deviceKey());
    EXPECT_EQ(back->deviceKey()->key.wrappingKey, wrapping);

    // The keyed form is a second encoding with its own reader, so it needs its own round trip.
    const auto keyed = JoinBundle::fromKeyedJSON(json::parse(bundle.keyedJSON().dump()));
    ASSERT_TRUE(keyed);
    EXPECT_EQ(*keyed, bundle);
}

TEST(JoinBundle, WithoutWrappingKeyCarriesNoDeviceKey)
{
    test::JoinFixture fx;
    const JoinerSession session = sessionWith(fx, std::nullopt);
    JoinBundle bundle = bundleFor(fx, session, std::nullopt);
    EXPECT_EQ(bundle.offer.wrappingKey, "");
    EXPECT_TRUE(bundle.wireBody()["device_key"].is_null());
    EXPECT_FALSE(bundle.deviceKey());
    EXPECT_EQ(verifyFailure(bundle), std::nullopt);

    // Device-key parts with no wrapping key to go with them.
    bundle.deviceKeyPublishedAt = Canonical::timeString(fx.now);
    // The offer names no wrapping key, so verification must refuse a device key that nothing in
    // the offer accounts for. The opposite mismatch, a wrapping key without its signature, is
    // among the cases of the next test.
    bundle.deviceKeySignature = Bytes(70, 1);
    EXPECT_EQ(verifyFailure(bundle), Joining::Failure::Case::badSignature);
}

TEST(JoinBundle, VerifyRefusesWhatDoesNotHoldTogether)
{
    struct Case {
        const char* name;
        std::function<void(JoinBundle&, const test::JoinFixture&)> edit;
    };
    // Each edit breaks one link between the parts, and all of them end in the same failure kind.
    // The wrong device key signature is borrowed from the statement: a well-formed signature, but
    // made over other bytes.
    const Case cases[] = {
        {"statement names another presence",
         [](JoinBundle& b, const test::JoinFixture& fx) {
             b.statement.presence = "biometry_current_set";
             // Signing the changed statement again keeps its signature valid, so the refusal has
             // to come from the statement no longer agreeing with the offer. Without this line the
             // case would only test a stale signature.
             b.statementSignature = fx.joiningKey.signDER(Canonical::deviceStatementBytes(b.statement));
         }},
        {"offer edited after signing", [](JoinBundle& b, const test::JoinFixture&) { b.offer.label = "Mac 2"; }},
        {"statement signed by another key",
         [](JoinBundle& b, const test::JoinFixture&) {
             b.statementSignature = test::TestKey::generate().signDER(Canonical::deviceStatementBytes(b.statement));
         }},
        {"device key missing", [](JoinBundle& b, const test::JoinFixture&) { b.deviceKeySignature.reset(); }},
        {"device key signature wrong",
         [](JoinBundle& b, const test::JoinFixture&) { b.deviceKeySignature = b.statementSignature; }},
        {"offer key unreadable", [](JoinBundle& b, const test::JoinFixture&) { b.offer.signingKey = "AAAA"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture, session and bundle are made anew for each case, because the edit changes
        // the bundle in place.
        test::JoinFixture fx;
        const Bytes wrapping = test::TestKey::generate().publicKeyDER();
        const JoinerSession session = sessionWith(fx, wrapping);
        JoinBundle bundle = bundleFor(fx, session, wrapping);
        c.edit(bundle, fx);
        EXPECT_EQ(verifyFailure(bundle), Joining::Failure::Case::badSignature);
    }
}

TEST(JoinOfferEndpoints, PostOfferSendsTheBundleAndReadsTheAnswer)
{
    Harness h;
    test::JoinFixture fx;
    const JoinerSession session = sessionWith(fx, std::nullopt);
    const JoinBundle bundle = bundleFor(fx, session, std::nullopt);
    h.fake.script("POST", "/api/join/offers",
                  Reply::json(201, {{"pairing_locator", "0123456789abcdef"}, {"expires_at", "2026-12-12T05:10:00.000Z"}}));
    const PostedOffer posted = h.client.postOffer(bundle);
    EXPECT_EQ(posted.pairingLocator, "0123456789abcdef");
    // The expiry in the reply is ten minutes after kNow, hence 600 seconds.
    EXPECT_EQ(posted.expiresAt, Date{kNow + 600});
    const auto sent = h.fake.requestsTo("/api/join/offers").at(0).json();
    EXPECT_EQ(JoinBundle::fromWire(sent), bundle);
    // No attestation and no device key: both go as null.
    const std::string bytes = h.fake.requestsTo("/api/join/offers").at(0).body;
    // The raw text is searched because parsing would lose the order of the keys and the spacing.
    // The match needs both nulls written out, directly before the offer; leaving the two keys out
    // would not do.
    EXPECT_NE(bytes.find(R"("attestation":null,"device_key":null,"offer":{)"), std::string::npos) << bytes;

    // The answers have a time that is not in the strict form, no locator, and neither field.
    // Status 200 gets as far as reading the body, just as 201 does above, so the body alone causes
    // these failures.
    for (const json& answer : {json{{"pairing_locator", "0123456789abcdef"}, {"expires_at", "2026-12-12 05:10"}},
                               json{{"expires_at", "2026-12-12T05:10:00.000Z"}}, json::object()}) {
        SCOPED_TRACE(answer.dump());
        h.fake.script("POST", "/api/join/offers", Reply::json(200, answer));
        EXPECT_EQ(malformedText([&] { h.client.postOffer(bundle); }), "offer");
    }
}

// Derives the fetched form from the posted one: the device key is taken out, and the two times and
// the check result are added. The offer, the statement and their signatures stay as the bundle
// wrote them, which lets the tests compare them with the bundle.
json fetchedAnswer(const test::JoinFixture& fx, const JoinBundle& bundle)
{
    json answer = bundle.wireBody();
    answer.erase("device_key");
    answer["expires_at"] = "2026-12-12T05:10:00.000Z";
    answer["posted_at"] = "2026-12-12T05:00:00.000Z";
    answer["apple_check"] = "unverified";
    (void)fx;
    return answer;
}

TEST(JoinOfferEndpoints, FetchCleansTheCodeAndReadsTheOffer)
{
    Harness h;
    test::JoinFixture fx;
    const JoinerSession session = sessionWith(fx, std::nullopt);
    const JoinBundle bundle = bundleFor(fx, session, std::nullopt);
    h.fake.script("GET", "/api/join/offers/by-pairing/abcdef0123456789", Reply::json(200, fetchedAnswer(fx, bundle)));

    // The code is typed with a dash, a space and a tab and in upper case. The client drops the
    // separators and lowers the letters before building the path; otherwise the scripted path
    // would not be hit.
    const FetchedOffer fetched = h.client.offer("ABCD-EF01 2345\t6789");
    EXPECT_EQ(h.fake.requests().back().rawPath, "/api/join/offers/by-pairing/abcdef0123456789");
    EXPECT_EQ(fetched.offer, bundle.offer);
    EXPECT_EQ(fetched.signature, bundle.signature);
    EXPECT_EQ(fetched.expiresAt, Date{kNow + 600});
    EXPECT_EQ(fetched.postedAt, Date{kNow});
    EXPECT_EQ(fetched.appleCheck, "unverified");
    ASSERT_TRUE(fetched.statement);
    EXPECT_EQ(fetched.statement->statement, bundle.statement);
}

TEST(JoinOfferEndpoints, FetchedOfferReading)
{
    test::JoinFixture fx;
    const JoinerSession session = sessionWith(fx, std::nullopt);
    const json good = fetchedAnswer(fx, bundleFor(fx, session, std::nullopt));
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool reads;
    };
    // The offer, its signature and the expiry must read, or the whole answer is refused. The
    // statement, the check result and the posting time may be absent. Signatures are unpadded
    // URL-safe base64, so both a trailing "=" and a "+" are refused.
    const Case cases[] = {
        {"offer without its accept key", [](json& a) { a["offer"].erase("accept_key"); }, false},
        {"offer not an object", [](json& a) { a["offer"] = "offer"; }, false},
        {"padded signature", [](json& a) { a["signature"] = a["signature"].get<std::string>() + "="; }, false},
        {"signature with a plus", [](json& a) {
             std::string s = a["signature"];
             s[3] = '+';
             a["signature"] = s;
         },
         false},
        {"expiry not strict", [](json& a) { a["expires_at"] = "2026-12-12T05:10:00Z+01"; }, false},
        {"no statement", [](json& a) { a.erase("statement"); }, true},
        {"no apple check", [](json& a) { a.erase("apple_check"); }, true},
        {"no posting time", [](json& a) { a.erase("posted_at"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so one case's damage does not carry over into the next.
        json answer = good;
        c.edit(answer);
        const auto read = FetchedOffer::fromJSONObject(answer);
        EXPECT_EQ(read.has_value(), c.reads);
    }
    json bare = good;
    bare.erase("apple_check");
    bare.erase("posted_at");
    const auto read = FetchedOffer::fromJSONObject(bare);
    ASSERT_TRUE(read);
    // A missing check result reads as "none", while a missing posting time stays empty. Evidence
    // is still given in that case, only without a recorded time.
    EXPECT_EQ(read->appleCheck, "none");
    EXPECT_FALSE(read->postedAt);
    ASSERT_TRUE(read->evidence());
    EXPECT_FALSE(read->evidence()->recordedAt);
    EXPECT_EQ(read->evidence()->statement, read->statement->statement);
    json withoutStatement = good;
    withoutStatement.erase("statement");
    // Evidence rests on the statement: without one the offer still reads, but there is no evidence
    // to give.
    EXPECT_FALSE(FetchedOffer::fromJSONObject(withoutStatement)->evidence());

    Harness h;
    h.fake.script("GET", "/api/join/offers/by-pairing/abc", Reply::json(200, json::array()));
    // The three bad bodies fail at different stages. JSON that is not an object is reported by the
    // path without its leading slash, text that is not JSON raises the parser's own error, and an
    // object whose offer does not read is reported as "offer".
    EXPECT_EQ(malformedText([&] { h.client.offer("abc"); }), "api/join/offers/by-pairing/abc");
    h.fake.script("GET", "/api/join/offers/by-pairing/abc", Reply::text(200, "<html>"));
    EXPECT_THROW(h.client.offer("abc"), JSONValue::ParseError);
    json unreadable = good;
    unreadable["offer"].erase("label");
    h.fake.script("GET", "/api/join/offers/by-pairing/abc", Reply::json(200, unreadable));
    EXPECT_EQ(malformedText([&] { h.client.offer("abc"); }), "offer");
}

TEST(JoinOfferEndpoints, ClaimRevealAcceptAndDeclineBodies)
{
    Harness h;
    test::JoinFixture fx;
    const JoinerSession session = sessionWith(fx, std::nullopt);
    JoinClaimFields claim = Joining::claim(session.offer(), fx.builder.locator(), fx.own(), fx.state(),
                                           JoinPath::typed, EntryKind::member, fx.audience, fx.now);
    // The upper-case id shows that the client lowers it in the path and in the body alike. It is
    // set before claimHash() is called further down, so the hash is taken from the claim with this
    // id.
    claim.offerID = "ABCDEF01-2345-4789-8BCD-EF0123456789";
    const std::string path = "/api/join/offers/abcdef01-2345-4789-8bcd-ef0123456789";
    h.fake.script("POST", path + "/claim", Reply::json(200, {{"expires_at", "2026-12-12T05:10:00.000Z"}}));
    EXPECT_EQ(h.client.claim(claim, Bytes{1, 2, 3}), Date{kNow + 600});
    const json claimBody = h.fake.requestsTo(path + "/claim").at(0).json();
    EXPECT_EQ(claimBody["signature"], "AQID");
    EXPECT_EQ(claimBody["claim"]["offer_id"], "abcdef01-2345-4789-8bcd-ef0123456789");
    EXPECT_EQ(claimBody["claim"]["base_version"], 1);

    h.fake.script("POST", path + "/claim", Reply::json(200, json::object()));
    // The call returns the expiry, so a success status without one counts as a malformed answer.
    EXPECT_EQ(malformedText([&] { h.client.claim(claim, Bytes{1}); }), "claim");

    // These bytes tell the two base64 alphabets apart: three bytes of 0xFB encode as "-_v7" in the
    // URL-safe one and as "+/v7" in the standard one.
    const Bytes secret(32, 0xFB);
    h.fake.script("POST", path + "/reveal", Reply::json(200, {{"status", "ok"}}));
    h.client.reveal(claim.offerID, Bytes(32, 0xFF), secret);
    const auto reveal = h.fake.requestsTo(path + "/reveal").at(0);
    // Comparing the whole body shows that the nonce is all it holds; the secret travels in the
    // header only.
    EXPECT_EQ(reveal.json(), (json{{"nonce", base64URLString(Bytes(32, 0xFF))}}));
    EXPECT_EQ(reveal.header("velmora-offer-status"), base64URLString(secret));

    // The offer id is still in upper case here, and the body checked below has it in lower case.
    // The reply is a 204 with no body, which the call takes as success.
    JoinAcceptFields accept{fx.audience, claim.offerID, claim.claimHash(), claim.locator, 1, claim.headHash, "t"};
    h.fake.script("POST", path + "/accept", Reply::text(204, ""));
    h.client.accept(accept, Bytes{9}, secret);
    const auto accepted = h.fake.requestsTo(path + "/accept").at(0);
    EXPECT_EQ(accepted.json()["accept"]["offer_id"], "abcdef01-2345-4789-8bcd-ef0123456789");
    EXPECT_EQ(accepted.header("velmora-offer-status"), base64URLString(secret));

    h.fake.script("POST", path + "/decline", Reply::json(200, json::object()));
    // The key can be given as text or as bytes. Text goes out exactly as given, even with
    // characters outside the URL-safe alphabet, while bytes are encoded: 0xFB 0xFF becomes "-_8".
    // The signature byte 0xFF becomes "_w" in the same way.
    h.client.decline(claim.offerID, std::string("key+text/as=given"), "2026-12-12T05:01:00.000Z", Bytes{0xFF});
    h.client.decline(claim.offerID, Bytes{0xFB, 0xFF}, "at", Bytes{1});
    const auto declines = h.fake.requestsTo(path + "/decline");
    ASSERT_EQ(declines.size(), 2u);
    EXPECT_EQ(declines[0].json(),
              (json{{"by_key", "key+text/as=given"}, {"at", "2026-12-12T05:01:00.000Z"}, {"signature", "_w"}}));
    EXPECT_EQ(declines[1].json()["by_key"], "-_8");
    // Unlike reveal and accept, a decline carries no status secret; it is signed instead.
    EXPECT_FALSE(declines[0].hasHeader("velmora-offer-status"));
}

TEST(JoinOfferEndpoints, StatusReadsArePacedPerOfferWhateverTheCase)
{
    Harness h;
    const std::string path = "/api/join/offers/abcdef01-2345-4789-8bcd-ef0123456789";
    h.fake.script("GET", path, Reply::json(200, {{"state", "open"}}));
    const Bytes secret(32, 7);
    h.client.offerStatus("ABCDEF01-2345-4789-8BCD-EF0123456789", secret);
    h.client.offerStatus("abcdef01-2345-4789-8bcd-ef0123456789", secret);
    // The first read goes out at once and the second waits a full second, because both spellings
    // of the id share one pacing key. If the key kept the letters as given, no wait would be
    // recorded.
    EXPECT_EQ(h.sleeper.waits, (std::vector<double>{1.0}));
    const auto reads = h.fake.requestsTo(path);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].header("velmora-offer-status"), base64URLString(secret));

    // The claimer read has its own key: no wait after the status reads.
    h.fake.script("GET", path + "/claimer", Reply::json(200, json::object()));
    h.client.claimerProgress("ABCDEF01-2345-4789-8BCD-EF0123456789", Bytes{1, 2});
    EXPECT_EQ(h.sleeper.waits.size(), 1u);
    // The claimer's read sends its bytes under a header name of its own, where the status read
    // uses velmora-offer-status. The bytes 1 and 2 encode as "AQI".
    EXPECT_EQ(h.fake.requestsTo(path + "/claimer").at(0).header("velmora-claim"), "AQI");
}

TEST(JoinOfferEndpoints, StatusAnswerReading)
{
    struct Case {
        const char* name;
        json answer;
        bool reads;
        bool claim;
        bool admitted;
    };
    test::JoinFixture fx;
    const JoinerSession session = sessionWith(fx, std::nullopt);
    const JoinClaimFields claim = Joining::claim(session.offer(), fx.builder.locator(), fx.own(), fx.state(),
                                                 JoinPath::typed, EntryKind::member, fx.audience, fx.now);
    // Taking out one required field makes the claim unreadable while it stays a JSON object, so
    // the case tests the claim's reader and not a type check.
    json undecodable = joinClaimObject(claim);
    undecodable.erase("kind");
    // Only a state given as text is required. A claim or an admission that does not decode is
    // dropped and the status still reads, so a caller has to check those parts before using them.
    const Case cases[] = {
        {"no state", {{"claim", joinClaimObject(claim)}}, false, false, false},
        {"state of another type", {{"state", 3}}, false, false, false},
        {"claimed", {{"state", "claimed"}, {"claim", joinClaimObject(claim)}, {"claim_signature", "AQID"}}, true,
         true, false},
        {"claim that does not decode", {{"state", "claimed"}, {"claim", undecodable}}, true, false, false},
        {"admitted", {{"state", "admitted"}, {"admitted", {{"locator", "l"}, {"version", 2}, {"entry_id", "e"}}}},
         true, false, true},
        {"admitted without entry id", {{"state", "admitted"}, {"admitted", {{"locator", "l"}, {"version", 2}}}},
         true, false, false},
        {"admitted with a text version",
         {{"state", "admitted"}, {"admitted", {{"locator", "l"}, {"version", "2"}, {"entry_id", "e"}}}}, true, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = OfferStatus::fromJSONObject(c.answer);
        ASSERT_EQ(status.has_value(), c.reads);
        if (!status) continue;
        EXPECT_EQ(status->claim.has_value(), c.claim);
        EXPECT_EQ(status->admitted.has_value(), c.admitted);
    }
    // The index picks the "claimed" case by its position; a case added before it would shift this.
    const auto claimed = OfferStatus::fromJSONObject(cases[2].answer);
    EXPECT_EQ(claimed->claim, claim);
    EXPECT_EQ(claimed->claimSignature, (Bytes{1, 2, 3}));

    Harness h;
    h.fake.script("GET", "/api/join/offers/x", Reply::json(200, {{"claim", 1}}));
    EXPECT_EQ(malformedText([&] { h.client.offerStatus("x", Bytes{1}); }), "offer status");
}

// This reader returns a plain value and no optional. Parts that are missing or do not decode are
// left empty, so one bad field does not cost the caller the rest.
TEST(JoinOfferEndpoints, ClaimerAnswerNeverFailsToRead)
{
    const ClaimerProgress empty = ClaimerProgress::fromJSONObject(json::object());
    EXPECT_EQ(empty.state, "");
    EXPECT_FALSE(empty.nonce);
    EXPECT_FALSE(empty.accept);
    EXPECT_FALSE(empty.acceptSignature);

    // The acceptance has a number where the id should be text, and its signature is padded; both
    // are dropped while the state and the nonce survive.
    const ClaimerProgress partial =
        ClaimerProgress::fromJSONObject({{"state", "revealed"}, {"nonce", "AQID"}, {"accept", {{"offer_id", 1}}},
                                         {"accept_signature", "AQ=="}});
    EXPECT_EQ(partial.state, "revealed");
    EXPECT_EQ(partial.nonce, (Bytes{1, 2, 3}));
    EXPECT_FALSE(partial.accept);
    EXPECT_FALSE(partial.acceptSignature);
}

// The HTTP status and the directory's own code both reach the caller, who can tell refusals apart
// by them.
TEST(JoinOfferEndpoints, RefusalsPassThroughUnchanged)
{
    Harness h;
    h.fake.script("GET", "/api/join/offers/by-pairing/0123456789abcdef",
                  Reply::json(410, {{"error", "The offer is no longer open."}, {"code", "offer-gone"}}));
    try {
        h.client.offer("0123456789abcdef");
        ADD_FAILURE() << "no refusal";
    } catch (const DirectoryClient::Refusal& refusal) {
        EXPECT_EQ(refusal.status, 410);
        EXPECT_EQ(refusal.code, "offer-gone");
    }
}

} } // namespace
} // namespace velmora
