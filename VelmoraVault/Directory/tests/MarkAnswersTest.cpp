/*
 * Checks how the client turns the directory's answers about marks, rosters, device lists and holds
 * into typed values, and what it posts. Tests script replies for a path on a fake directory, call
 * the client, and compare the result or the recorded request; other cases hand JSON straight to
 * the readers. Replies given as a list are used up in order, so the calls after a script must keep
 * the same order. The recurring rule is that a missing or mistyped optional value reads as absent,
 * while a missing identifying value makes the object unreadable or the answer malformed.
 */
#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"

#include "TestDoubles.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::testing::FakeDirectory;
using velmora::testing::RecordingSleeper;
using nlohmann::json;
using Reply = FakeDirectory::Reply;

namespace {

const Date kNow{1'797'051'600};
const std::string kLocator = "0123456789abcdef";

// No handlers are installed here, so each test scripts the replies it needs. The client is
// declared last because it takes the other members by the time it is built.
struct Harness {
    FakeDirectory fake;
    FixedClock clock{kNow};
    RecordingSleeper sleeper{clock};
    std::shared_ptr<DirectoryClient::Pacer> pacer = std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock);
    DirectoryClient client{*Url::parse(fake.baseText()), VelmoraHTTP::session(), pacer, clock, sleeper};
};

// Turns a thrown Failure into a value, so a test can compare it with the exact malformed(...)
// expected and not just see that something was thrown. A call that succeeds gives nullopt, and an
// exception of an unrelated type passes through and fails the test.
template <class F> std::optional<DirectoryClient::Failure> malformedOf(F&& call)
{
    try {
        call();
    } catch (const DirectoryClient::Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

// A genesis signed by its root key, as a typed version and a wire object.
struct Genesis {
    SoftwareSessionKey root = SoftwareSessionKey::generate();
    SignedRoster version;
    json wire;

    // Builds the roster first and signs its canonical bytes afterwards; changing a roster field
    // after the signing line would leave the signature wrong. The locator is derived from the root
    // key, so each Genesis has its own locator and its own request paths.
    Genesis()
    {
        Roster roster;
        roster.version = 1;
        roster.locator = MarkLocator::of(root.publicSPKI());
        roster.rootPublicKey = root.publicSPKI();
        // The device's private key is thrown away at once; only its public half is needed, because
        // the root key does the signing here.
        roster.entries = {RosterEntry(Uuid::random(), RosterEntry::Kind::device,
                                      SoftwareSessionKey::generate().publicSPKI(), "Mac", kNow)};
        roster.signedAt = kNow;
        version = SignedRoster{roster, root.sessionSign(roster.canonicalBytes(), "", {}), root.publicSPKI()};
        // The wire object carries wireSignature(), not the signature as held in version. Tests
        // that compare a version read back from the wire must first swap that signature in.
        wire = {{"roster", jsonObject(roster)},
                {"signature", base64URLString(*version.wireSignature())},
                {"signed_by", base64URLString(root.publicSPKI())}};
    }
    const std::string& locator() const { return version.roster.locator; }

    // The first device's admission, signed by the root key.
    SignedAdmission admission() const
    {
        // The fields repeat what the roster says about its first entry, with the id in upper case
        // here while posted bodies carry it in lower case. The bytes to sign come from make(),
        // which calls back with them.
        AdmissionFields fields;
        fields.locator = locator();
        fields.version = 1;
        fields.entryID = version.roster.entries[0].id.upperText();
        fields.entryPublicKey = base64URLString(version.roster.entries[0].publicKey);
        fields.kind = "device";
        fields.path = "genesis";
        fields.signedAt = Canonical::timeString(kNow);
        return SignedAdmission::make(fields, [&](const Bytes& b) { return root.sessionSign(b, "", {}); });
    }
};

// A well-formed published version to send.
SignedRoster publishable()
{
    Genesis g;
    return g.version;
}

} // namespace

TEST(MarkAnswers, PublishAnswersBecomeResults)
{
    // The refusals expected for the two answers that are neither success nor a conflict.
    DirectoryClient::Refusal otherConflict(409, bytesOf(R"({"error":"stale","code":"head-moved"})"));
    DirectoryClient::Refusal serverError(500, bytesOf(R"({"error":"down"})"));
    struct Case {
        const char* name;
        Reply reply;
        PublishResult expected;
    };
    // A 2xx answer counts as held only if its held object has an id; otherwise it is applied. The
    // applied version is the answer's own number when there is one at the top level, else the
    // version that was sent, which is 1: the held object without an id names version 2, and the
    // result is still applied(1). A 409 is a conflict when its code is "version-conflict" or
    // missing, and a refusal with another code.
    const Case cases[] = {
        {"200 with a version", Reply::json(200, {{"version", 7}}), PublishResult::applied(7)},
        {"200 without a body", Reply::text(200, ""), PublishResult::applied(1)},
        {"202 without held", Reply::json(202, {{"version", 4}}), PublishResult::applied(4)},
        {"202 whose held lacks an id", Reply::json(202, {{"held", {{"version", 2}}}}), PublishResult::applied(1)},
        {"202 whose held has only an id", Reply::json(202, {{"held", {{"id", "h1"}}}}),
         PublishResult::held(Hold{"h1", 0, "", std::nullopt})},
        {"202 held in full",
         Reply::json(202, {{"held", {{"id", "h2"}, {"version", 2}, {"reason", "wait"}, {"effective_at", "2026-12-15T05:00:00Z"}}}}),
         PublishResult::held(Hold{"h2", 2, "wait", Date{1'797'310'800}})},
        {"409 version-conflict", Reply::json(409, {{"error", "taken"}, {"code", "version-conflict"}}),
         PublishResult::conflict()},
        {"409 without a code", Reply::json(409, {{"error", "taken"}}), PublishResult::conflict()},
        {"409 with another code", Reply::json(409, {{"error", "stale"}, {"code", "head-moved"}}),
         PublishResult::refused(otherConflict)},
        {"500", Reply::json(500, {{"error", "down"}}), PublishResult::refused(serverError)},
    };
    const SignedRoster version = publishable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness per case keeps one case's scripted reply from answering the next.
        Harness h;
        h.fake.script("POST", "/api/marks/" + version.roster.locator + "/roster", c.reply);
        EXPECT_EQ(h.client.publish(version, {}), c.expected);
    }
}

TEST(MarkAnswers, PublishBodyCarriesCosignatureAndDevice)
{
    Harness h;
    const SignedRoster version = publishable();
    h.fake.script("POST", "/api/marks/" + version.roster.locator + "/roster", Reply::json(200, json::object()));
    // fb ff encodes to "-_8", so the expected text below shows both the URL alphabet and the
    // missing padding.
    const std::pair<Bytes, Bytes> cosignature{Bytes{1, 2, 3}, Bytes{0xfb, 0xff}};
    GenesisDevice device;
    device.statement.statement.signingKey = "k";
    device.statement.signature = Bytes{9};
    h.client.publish(version, {}, &device, cosignature);
    const json body = h.fake.requests().back().json();
    EXPECT_EQ(body["cosignature"], json({{"by", "AQID"}, {"signature", "-_8"}}));
    EXPECT_EQ(body["device"]["statement_signature"], "CQ");
    // The statement was given no attest key id, and the body says so with "-" instead of null or
    // an empty text.
    EXPECT_EQ(body["device"]["statement"]["attest_key_id"], "-");
    // No admissions still means an empty array in the body, not a missing member.
    EXPECT_EQ(body["admissions"], json::array());
    // A genesis names no previous version: the member goes as null.
    EXPECT_NE(h.fake.requests().back().body.find(R"("previous_hash":null,"root_public_key":)"), std::string::npos);
    EXPECT_TRUE(body["roster"].at("previous_hash").is_null());
    EXPECT_EQ(body["roster"]["entries"][0]["id"], version.roster.entries[0].id.lowerText());
    EXPECT_EQ(body["roster"]["signed_at"], "2026-12-12T05:00:00.000Z");
}

TEST(MarkAnswers, RegistrationAnswersAndBody)
{
    const Genesis g;
    const SignedAdmission admission = g.admission();
    GenesisDevice device;
    // Short made-up bytes are enough, since nothing here verifies them. Each has a known text: 02
    // 03 is "AgM" and 04 is "BA".
    device.deviceKey = SignedDeviceKey{DeviceKey{g.version.roster.entries[0].id, Bytes{1}, Bytes{2, 3}, kNow}, Bytes{4}};

    struct Case {
        const char* name;
        json answer;
        std::optional<Registration> expected; // none: malformed "registration"
    };
    // The locator is the one value a registration can't do without: an answer with a head hash but
    // no locator is malformed. Custody without a class is dropped and the rest of the registration
    // stands.
    const Case cases[] = {
        {"full", {{"mark", {{"locator", "abc"}}}, {"roster", {{"head_hash", "hh"}}},
                  {"device", {{"custody", {{"class", "not_attested"}, {"confirmed_at", "2026-12-12T05:00:00.123Z"}}}}}},
         Registration{"abc", "hh", Custody("not_attested", std::nullopt, Date::fromMillis(1'797'051'600'123))}},
        {"without custody", {{"mark", {{"locator", "abc"}}}}, Registration{"abc", std::nullopt, std::nullopt}},
        {"custody without class", {{"mark", {{"locator", "abc"}}}, {"device", {{"custody", {{"reason", "x"}}}}}},
         Registration{"abc", std::nullopt, std::nullopt}},
        {"without a locator", {{"mark", json::object()}, {"roster", {{"head_hash", "hh"}}}}, std::nullopt},
        {"empty", json::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.fake.script("POST", "/api/marks", Reply::json(201, c.answer));
        if (c.expected) {
            EXPECT_EQ(h.client.registerMark(g.root.publicSPKI(), g.version, admission, device), *c.expected);
        } else {
            EXPECT_EQ(malformedOf([&] { h.client.registerMark(g.root.publicSPKI(), g.version, admission, device); }),
                      DirectoryClient::Failure::malformed("registration"));
        }
        // Runs for the malformed answers too: the request has been sent and recorded before the
        // answer is read.
        const json body = h.fake.requests().back().json();
        EXPECT_EQ(body["device"]["entry_id"], g.version.roster.entries[0].id.lowerText());
        EXPECT_EQ(body["device"]["wrapping_key"], "AgM");
        // The whole object is compared, so the signing and wrapping keys must not be repeated
        // inside device_key.
        EXPECT_EQ(body["device"]["device_key"], json({{"published_at", "2026-12-12T05:00:00.000Z"}, {"signature", "BA"}}));
        // The genesis signature goes as held (DER), unlike a publish.
        EXPECT_EQ(body["genesis"]["signature"], base64URLString(g.version.signature));
        EXPECT_EQ(body["public_key"], base64URLString(g.root.publicSPKI()));
    }
}

TEST(MarkAnswers, AbsentValuesArePostedAsNull)
{
    // A first device without a published device key, a statement without an
    // attestation and an admission without an offer: each absent value is
    // in the posted bytes as null, not left out.
    const Genesis g;
    GenesisDevice device;
    Harness h;
    h.fake.script("POST", "/api/marks", Reply::json(201, {{"mark", {{"locator", "abc"}}}}));
    h.client.registerMark(g.root.publicSPKI(), g.version, g.admission(), device);
    const std::string body = h.fake.requests().back().body;
    // The fragments include the neighbouring punctuation or member, so they also pin where each
    // null stands: wrapping_key, for instance, is the last member of its object.
    for (const char* bytes : {R"("attestation":null,)", R"("device_key":null,)", R"("wrapping_key":null})",
                              R"("offer_id":null,"path":"genesis")", R"("previous_hash":null,"root_public_key":)"}) {
        SCOPED_TRACE(bytes);
        EXPECT_NE(body.find(bytes), std::string::npos) << body;
    }
}

TEST(MarkAnswers, ChallengeRequestAndAnswer)
{
    Harness h;
    // The first reply is a proper challenge. The second has a number where text is expected, which
    // is malformed and is not converted to "5".
    h.fake.script("POST", "/api/attest/challenge", {Reply::json(200, {{"challenge", "c-1"}}), Reply::json(200, {{"challenge", 5}})});
    EXPECT_EQ(h.client.challenge(Bytes{1, 2, 3}, "2026-12-12T05:00:00.000Z", Bytes{0xfb}), "c-1");
    EXPECT_EQ(h.fake.requests().back().json(),
              json({{"request", {{"audience", h.client.audience()}, {"signing_key", "AQID"}, {"at", "2026-12-12T05:00:00.000Z"}}},
                    {"signature", "-w"}}));
    EXPECT_EQ(malformedOf([&] { h.client.challenge(Bytes{1}, "t", Bytes{2}); }),
              DirectoryClient::Failure::malformed("challenge"));
}

TEST(MarkAnswers, MarkViewsReadTolerantly)
{
    const Bytes key{0xfb, 0xff, 0x01};
    struct Case {
        const char* name;
        json mark;
        std::optional<MarkView> expected;
    };
    // With only a kind, the authority still reads and its other fields keep their defaults.
    MarkView::Authority bare;
    bare.kind = "roster";
    MarkView::Authority full{"roster", 3, "hh", 2, 1, true, Date{1'797'051'600}, "root"};
    // A public key reads in either alphabet, with or without padding: "-_8B" and "+/8B" are both
    // fb ff 01. One that can't be decoded becomes absent and the label beside it survives. An
    // authority needs its kind, or it is dropped whole, and a mark needs its locator. created_at
    // stays plain text, so "yesterday" is kept as it is.
    const Case cases[] = {
        {"url alphabet without padding", {{"locator", "l"}, {"public_key", "-_8B"}}, MarkView{"l", key, {}, {}, {}}},
        {"standard alphabet padded", {{"locator", "l"}, {"public_key", "+/8B"}}, MarkView{"l", key, {}, {}, {}}},
        {"short of its padding", {{"locator", "l"}, {"public_key", "-w"}}, MarkView{"l", Bytes{0xfb}, {}, {}, {}}},
        {"undecodable key", {{"locator", "l"}, {"public_key", "%%"}, {"label", "Ann"}},
         MarkView{"l", std::nullopt, "Ann", {}, {}}},
        {"wrong types count as absent", {{"locator", "l"}, {"label", 3}, {"created_at", true}, {"authority", "x"}},
         MarkView{"l", {}, {}, {}, {}}},
        {"authority without kind", {{"locator", "l"}, {"authority", {{"roster_version", 3}}}}, MarkView{"l", {}, {}, {}, {}}},
        {"authority with only kind", {{"locator", "l"}, {"authority", {{"kind", "roster"}}}}, MarkView{"l", {}, {}, {}, bare}},
        {"authority in full",
         {{"locator", "l"}, {"created_at", "yesterday"},
          {"authority", {{"kind", "roster"}, {"roster_version", 3}, {"head_hash", "hh"}, {"devices", 2}, {"members", 1},
                         {"recovery_kit", true}, {"hold", {{"effective_at", "2026-12-12T05:00:00Z"}}},
                         {"public_key_role", "root"}}}},
         MarkView{"l", {}, {}, "yesterday", full}},
        {"no locator", {{"public_key", "-_8B"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkView::fromJSONObject(c.mark), c.expected);
    }

    Harness h;
    // Four replies for the four calls below, in this order: a good mark, an array, a mark without
    // its locator, and a body that is not JSON. The array is reported under the request path
    // without its leading slash, the incomplete mark under "mark".
    h.fake.script("GET", "/api/marks/" + kLocator,
                  {Reply::json(200, {{"mark", {{"locator", kLocator}}}}), Reply::json(200, json::array()),
                   Reply::json(200, {{"mark", {{"label", "x"}}}}), Reply::text(200, "not json")});
    EXPECT_EQ(h.client.mark(kLocator).locator, kLocator);
    EXPECT_EQ(malformedOf([&] { h.client.mark(kLocator); }), DirectoryClient::Failure::malformed("api/marks/" + kLocator));
    EXPECT_EQ(malformedOf([&] { h.client.mark(kLocator); }), DirectoryClient::Failure::malformed("mark"));
    EXPECT_THROW(h.client.mark(kLocator), std::exception);
}

TEST(MarkAnswers, StrictTimesInCustodyAndHolds)
{
    struct Case {
        const char* text;
        std::optional<Date> expected;
    };
    // Whole seconds and milliseconds are both read, but the time must end in Z and have a T. An
    // offset is refused even when it is +00:00, unlike a key row's published_at in
    // KeyEndpointsTest.cpp.
    const Case cases[] = {
        {"2026-12-12T05:00:00.123Z", Date::fromMillis(1'797'051'600'123)},
        {"2026-12-12T05:00:00Z", Date{1'797'051'600}},
        {"2026-12-12T05:00:00+00:00", std::nullopt},
        {"2026-12-12 05:00:00Z", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A time that can't be read leaves only the time empty; the custody and its reason still
        // read, and so does the hold summary with its id.
        const auto custody = Custody::fromJSONObject({{"class", "apple_attested"}, {"reason", "r"}, {"confirmed_at", c.text}});
        ASSERT_TRUE(custody.has_value());
        EXPECT_EQ(custody->confirmedAt, c.expected);
        EXPECT_EQ(custody->reason, "r");
        EXPECT_EQ(HoldSummary::fromJSONObject({{"id", "h"}, {"effective_at", c.text}}), (HoldSummary{"h", c.expected}));
    }
    // The identifying value is required and must have the right type: a class of 1, a null and a
    // hold without an id give nothing at all.
    EXPECT_FALSE(Custody::fromJSONObject({{"class", 1}}).has_value());
    EXPECT_FALSE(HoldSummary::fromJSONObject(json(nullptr)).has_value());
    EXPECT_FALSE(HoldSummary::fromJSONObject({{"effective_at", "2026-12-12T05:00:00Z"}}).has_value());
    // A version sent as text is not converted: "2" reads as 0, and a reason of the wrong type
    // reads as empty text.
    EXPECT_EQ(Hold::fromJSONObject({{"id", "h"}, {"version", "2"}, {"reason", 3}}), (Hold{"h", 0, "", std::nullopt}));
}

TEST(MarkAnswers, ChainAnswersReadTolerantlyButVerifyStrictly)
{
    const Genesis g;
    const std::string path = "/api/marks/" + g.locator() + "/roster";
    json broken = g.wire;
    broken["roster"].erase("entries");
    // There is no locator among these members, so the reader has to supply it from the request.
    // The signature is just decodable text; rawChain() does not verify it.
    json admission = {{"entry_id", g.version.roster.entries[0].id.lowerText()},
                      {"entry_public_key", base64URLString(g.version.roster.entries[0].publicKey)},
                      {"kind", "device"}, {"path", "genesis"}, {"offer_id", nullptr}, {"version", 1},
                      {"signed_at", "2026-12-12T05:00:00.000Z"}, {"scope", ""}, {"signature", "AAAA"}};
    json badAdmission = admission;
    // "A=" can't be decoded as base64, which makes this admission unreadable while it is still a
    // JSON object.
    badAdmission["signature"] = "A=";

    {
        // One unreadable version: the typed list drops it, the verified read fails.
        Harness h;
        // One scripted reply serves the three reads below, so they differ only in how strictly
        // they treat the same answer.
        h.fake.script("GET", path, Reply::json(200, {{"chain", {g.wire, broken}}, {"version", 2}}));
        SignedRoster asSent = g.version;
        asSent.signature = *g.version.wireSignature();
        EXPECT_EQ(h.client.chain(g.locator()), std::vector<SignedRoster>{asSent});
        // The version is the number in the answer, not a count of the readable entries, of which
        // there is one.
        EXPECT_EQ(h.client.rawChain(g.locator()).version, 2);
        EXPECT_THROW(h.client.chainRead(g.locator()), RosterChain::Failure);
    }
    {
        // Admissions are taken only as a whole list of objects.
        Harness h;
        // The first list contains a number, so the whole list is ignored. The second has two
        // objects, and just the one with the undecodable signature is dropped.
        h.fake.script("GET", path,
                      {Reply::json(200, {{"chain", {g.wire}}, {"admissions", {admission, 3}}}),
                       Reply::json(200, {{"chain", {g.wire}}, {"admissions", {admission, badAdmission}}})});
        EXPECT_TRUE(h.client.rawChain(g.locator()).admissions.empty());
        const auto raw = h.client.rawChain(g.locator());
        ASSERT_EQ(raw.admissions.size(), 1u);
        EXPECT_EQ(raw.admissions[0].admission.locator, g.locator());
    }
    {
        // JSON that is not an object: an empty raw chain; the verified read
        // then fails in verification; a body that is not JSON fails.
        Harness h;
        // The array is scripted twice because rawChain() and chainRead() each make a request; the
        // broken body is for the last call.
        h.fake.script("GET", path, {Reply::json(200, json::array({1, 2})), Reply::json(200, json::array({1, 2})),
                                    Reply::text(200, "{")});
        const auto raw = h.client.rawChain(g.locator());
        EXPECT_TRUE(raw.wire.empty());
        EXPECT_TRUE(raw.admissions.empty());
        EXPECT_FALSE(raw.hold.has_value());
        EXPECT_EQ(raw.version, 0);
        EXPECT_THROW(h.client.chainRead(g.locator()), RosterChain::Failure);
        EXPECT_THROW(h.client.rawChain(g.locator()), std::exception);
    }
    {
        // "upto" only when an upper version is given; the head version read never sends it.
        Harness h;
        // With an upper version of 4 the query is "upto=4". listVersion() reads the number from
        // the same kind of answer and leaves the query empty.
        h.fake.script("GET", path, Reply::json(200, {{"chain", {g.wire}}, {"version", 1}}));
        h.client.rawChain(g.locator(), 4);
        EXPECT_EQ(h.fake.requests().back().query, "upto=4");
        EXPECT_EQ(h.client.listVersion(g.locator()), 1);
        EXPECT_EQ(h.fake.requests().back().query, "");
    }
}

TEST(DeviceListAnswers, EntriesAndListsReadTolerantly)
{
    // The members that each case adds to. Unlike in the policy test, the entry id need not be a
    // UUID for the entry to read.
    const json good = {{"entry_id", "E1"}, {"kind", "device"}, {"label", "Mac"}};
    struct Case {
        const char* name;
        json extra;
        std::function<void(const DeviceListEntry&)> check;
    };
    // Optional members of the wrong type read as absent and don't spoil the entry: acts_7d as the
    // text "3" gives no count, not 3. Times with an offset are refused here as well.
    const Case cases[] = {
        {"acts_7d as text", {{"acts_7d", "3"}}, [](const DeviceListEntry& e) { EXPECT_FALSE(e.acts7d.has_value()); }},
        {"platform as a number", {{"platform", 4}}, [](const DeviceListEntry& e) { EXPECT_FALSE(e.platform.has_value()); }},
        {"added_at whole seconds", {{"added_at", "2025-01-02T03:04:05Z"}},
         [](const DeviceListEntry& e) { EXPECT_EQ(e.addedAt, Date{1'735'787'045}); }},
        {"added_at with milliseconds", {{"added_at", "2025-01-02T03:04:05.678Z"}},
         [](const DeviceListEntry& e) { EXPECT_EQ(e.addedAt, Date::fromMillis(1'735'787'045'678)); }},
        {"added_at with an offset", {{"added_at", "2025-01-02T03:04:05+00:00"}},
         [](const DeviceListEntry& e) { EXPECT_FALSE(e.addedAt.has_value()); }},
        {"full", {{"added_in_version", 2}, {"custody", {{"class", "apple_attested"}}}, {"path", "scanned"},
                  {"presence", "none"}, {"wrapping_key_published", true}, {"acts_7d", 5},
                  {"last_acted_at", "2025-01-02T03:04:05Z"}},
         [](const DeviceListEntry& e) {
             EXPECT_EQ(e.addedInVersion, 2);
             EXPECT_EQ(e.custody, Custody("apple_attested", std::nullopt, std::nullopt));
             EXPECT_EQ(e.path, "scanned");
             EXPECT_EQ(e.presence, "none");
             EXPECT_EQ(e.wrappingKeyPublished, true);
             EXPECT_EQ(e.acts7d, 5);
             EXPECT_EQ(e.lastActedAt, Date{1'735'787'045});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json object = good;
        // update() adds the case's members to a copy of the baseline, so the entry id, kind and
        // label are present in each case.
        object.update(c.extra);
        const auto entry = DeviceListEntry::fromJSONObject(object);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->entryID, "E1");
        c.check(*entry);
    }

    Harness h;
    const std::string path = "/api/marks/" + kLocator + "/devices";
    json noLabel = good;
    noLabel.erase("label");
    // Four replies for the four calls below. An object without its label is skipped, but a list
    // with a non-object in it, or no list at all, is malformed under "devices". That differs from
    // a chain's admissions, where a stray number just empties the list. An array in place of the
    // object is malformed under the request path.
    h.fake.script("GET", path,
                  {Reply::json(200, {{"devices", {noLabel, good}}, {"head_hash", nullptr}}), Reply::json(200, json::array()),
                   Reply::json(200, {{"devices", {good, 1}}}), Reply::json(200, {{"locator", kLocator}})});
    const DeviceList list = h.client.devices(kLocator);
    ASSERT_EQ(list.devices.size(), 1u);
    EXPECT_EQ(list.devices[0].label, "Mac");
    // Members the answer leaves out fall back to 0 and empty text, and a null head hash counts as
    // absent.
    EXPECT_EQ(list.version, 0);
    EXPECT_EQ(list.locator, "");
    EXPECT_FALSE(list.headHash.has_value());
    EXPECT_FALSE(list.hold.has_value());
    EXPECT_EQ(malformedOf([&] { h.client.devices(kLocator); }),
              DirectoryClient::Failure::malformed("api/marks/" + kLocator + "/devices"));
    EXPECT_EQ(malformedOf([&] { h.client.devices(kLocator); }), DirectoryClient::Failure::malformed("devices"));
    EXPECT_EQ(malformedOf([&] { h.client.devices(kLocator); }), DirectoryClient::Failure::malformed("devices"));
}

TEST(DeviceListAnswers, HeldVersionsEvidenceAndStatementAnswers)
{
    const Genesis g;
    struct Case {
        const char* name;
        json hold;
        std::function<void(const HeldVersion&)> check;
    };
    // Has neither version nor locator, so an admission read from a hold must take both from what
    // surrounds it.
    const json admission = {{"entry_id", "e"}, {"entry_public_key", "k"}, {"kind", "device"}, {"path", "typed"},
                            {"signed_at", "2026-12-12T05:00:00.000Z"}, {"signature", "AAAA"}};
    // Without a base, the base version is one below the held version and stops at zero: 5 gives 4,
    // and 0 stays 0. An array of acts is read as its length, so two entries give 2. The carried
    // roster version needs its roster, signature and signer together; without the signature there
    // is none, though the hold itself still reads.
    const Case cases[] = {
        {"version 5 without a base", {{"id", "h"}, {"version", 5}}, [](const HeldVersion& v) { EXPECT_EQ(v.baseVersion, 4); }},
        {"version 0 without a base", {{"id", "h"}, {"version", 0}}, [](const HeldVersion& v) { EXPECT_EQ(v.baseVersion, 0); }},
        {"acts as an array", {{"id", "h"}, {"acts_by_removed", {"a", "b"}}},
         [](const HeldVersion& v) { EXPECT_EQ(v.actsByRemoved, 2); }},
        {"one unreadable admission", {{"id", "h"}, {"version", 3}, {"admissions", {admission, {{"kind", "device"}}}}},
         [&](const HeldVersion& v) {
             ASSERT_EQ(v.admissions.size(), 1u);
             EXPECT_EQ(v.admissions[0].admission.version, 3);
             EXPECT_EQ(v.admissions[0].admission.locator, g.locator());
         }},
        {"the version it carries", {{"id", "h"}, {"roster", g.wire["roster"]}, {"signature", g.wire["signature"]},
                                    {"signed_by", g.wire["signed_by"]}, {"removes", {"a", "b"}}},
         [&](const HeldVersion& v) {
             ASSERT_TRUE(v.wire.has_value());
             // The carried version is compared in wire form, so the held signature is replaced by
             // the wire one before comparing.
             SignedRoster raw = g.version;
             raw.signature = *g.version.wireSignature();
             EXPECT_EQ(v.wire->typed(), raw);
             EXPECT_EQ(v.removes, (std::vector<std::string>{"a", "b"}));
         }},
        {"a version without its signature", {{"id", "h"}, {"roster", g.wire["roster"]}, {"signed_by", g.wire["signed_by"]}},
         [](const HeldVersion& v) { EXPECT_FALSE(v.wire.has_value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto held = HeldVersion::fromJSONObject(c.hold, g.locator());
        ASSERT_TRUE(held.has_value());
        c.check(*held);
    }
    EXPECT_FALSE(HeldVersion::fromJSONObject({{"version", 2}}, g.locator()).has_value());

    Harness h;
    const std::string holdPath = "/api/marks/" + kLocator + "/roster/hold";
    // A null hold, a hold without an id and an answer without the member all mean that there is no
    // hold; none of them is an error.
    h.fake.script("GET", holdPath, {Reply::json(200, {{"hold", nullptr}}), Reply::json(200, {{"hold", {{"version", 1}}}}),
                                    Reply::json(200, json::object())});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(h.client.hold(kLocator, Bytes{1}, "at", Bytes{2}).has_value());
    }
    // The proof travels in the query: the key byte 1 is "AQ", the signature byte 2 is "Ag", and
    // the time text goes in unchanged.
    EXPECT_EQ(h.fake.requests().back().query, "by=AQ&at=at&sig=Ag");

    // The entry id is drawn at random in the call below, so the handler has to match the path by
    // pattern.
    h.fake.on("GET", "/api/marks/[^/]+/devices/[^/]+/evidence",
              [](const FakeDirectory::Request&, const std::smatch&, FakeDirectory::State&) {
                  // The statement here is a text, not an object, and that alone is enough to make
                  // the evidence malformed.
                  return Reply::json(200, {{"statement", "x"}, {"statement_signature", "AAAA"}});
              });
    EXPECT_EQ(malformedOf([&] { h.client.evidence(kLocator, Uuid::random()); }),
              DirectoryClient::Failure::malformed("evidence"));

    const std::string statementPath = "/api/marks/" + kLocator + "/device-statements";
    // A custody that is a text instead of an object gives no custody but is no failure, as the
    // second call shows.
    h.fake.script("POST", statementPath,
                  {Reply::json(200, {{"custody", {{"class", "apple_attested"}, {"reason", "ok"}}}}),
                   Reply::json(200, {{"custody", "apple_attested"}})});
    DeviceStatementFields statement;
    statement.signingKey = "k";
    EXPECT_EQ(h.client.postStatement(kLocator, statement, Bytes{1}, Bytes{2}),
              Custody("apple_attested", "ok", std::nullopt));
    const json body = h.fake.requests().back().json();
    EXPECT_EQ(body["statement_signature"], "AQ");
    EXPECT_EQ(body["attestation"], "Ag");
    EXPECT_EQ(body["statement"]["attest_key_id"], "-");
    // Passing no attestation is allowed. The empty result comes from the reply, not from the
    // missing attestation.
    EXPECT_FALSE(h.client.postStatement(kLocator, statement, Bytes{1}, std::nullopt).has_value());

    // The statement answer reads strictly: JSON that is no object is malformed
    // with the request path, and a body that is not JSON is the reader's refusal.
    h.fake.script("POST", statementPath, {Reply::json(200, json::array()), Reply::text(200, "<html>busy</html>")});
    EXPECT_EQ(malformedOf([&] { h.client.postStatement(kLocator, statement, Bytes{1}, std::nullopt); }),
              DirectoryClient::Failure::malformed("api/marks/" + kLocator + "/device-statements"));
    EXPECT_THROW(h.client.postStatement(kLocator, statement, Bytes{1}, std::nullopt), JsonReader::Unreadable);
}

} } // namespace
