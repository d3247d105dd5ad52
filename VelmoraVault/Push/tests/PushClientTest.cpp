/*
 * Checks what PushClient sends to the directory and how it reads the answers. Harness sets up a
 * fake directory that knows one mark with one device, and builds signed fields for it; the tests
 * run a call, then inspect the recorded request, the fake's stored device or the returned value.
 * Tests of odd answers skip the Harness and script the reply, so their signatures are not judged.
 * Refusals and undecodable answers arrive as PushClient::Failure, while a transport error keeps
 * its own type.
 */
#include "VelmoraVault/Push/PushClient.h"

#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Push/NoticeKey.h"
#include "VelmoraVault/Push/PushTypes.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakePush.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::testing::FakeDirectory;
using velmora::testing::FakePush;
using Reply = FakeDirectory::Reply;
using json = nlohmann::json;

namespace {

// 2026-12-12T05:00:00Z
const Date kNow{1'797'051'600};

// Collects the names alone, so a comparison with a set catches a surplus key as well as a missing
// one.
std::set<std::string> keysOf(const json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// Catches PushClient::Failure only; a URLError would pass through and fail the test. If the call
// succeeds, that is recorded as a failure and the returned value is a mere filler.
template <typename F>
PushClient::Failure failureOf(F&& call)
{
    try {
        call();
    } catch (const PushClient::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return PushClient::Failure::unreadable();
}

// A mark with one device, known to the fake, and this device's notice key.
struct Harness {
    Harness()
    {
        KeyStore::setShared(std::make_shared<MemoryKeyStore>());
        FakePush::install(fake);
        json chain = json::array();
        // The fake receives the builder's own list under the builder's locator, the same locator
        // that device() and act() put in their fields.
        for (const auto& version : builder.chain())
            chain.push_back({{"roster", jsonObject(version.roster)},
                             {"signature", base64URLString(version.signature)},
                             {"signed_by", base64URLString(version.signedBy)}});
        FakePush::seedMark(fake, builder.locator(), chain);
    }
    ~Harness() { KeyStore::setShared(nullptr); }

    // The signed fields hold only the hash of the token. The token itself travels as a separate
    // argument, so two results of this method for different tokens differ in tokenHash alone.
    PushDeviceFields device(const std::string& token) const
    {
        PushDeviceFields f;
        f.audience = client.audience();
        f.locator = builder.locator();
        f.entryID = builder.idAt(0).lowerText();
        f.tokenHash = Canonical::sha256HexOfString(token);
        f.tokenKind = "alert";
        f.environment = "sandbox";
        f.bundleID = "id.velmora.mac";
        f.noticeKey = base64URLString(noticeKey.publicKeyDER());
        // Deliberately out of order: the registration test expects the client to send them sorted.
        f.kinds = {"kit_change", "ask", "change_waiting", "device_acted"};
        f.detail = "trace";
        f.liveActivity = true;
        f.signedAt = iso8601UTC(kNow);
        return f;
    }

    // Signs exactly the fields that are sent. The device key signs here, whereas the acts from
    // act() are signed with the notice key.
    void registerDevice(const std::string& token)
    {
        const PushDeviceFields fields = device(token);
        client.registerDevice(fields, token, builder.firstDevice().signDER(Canonical::pushDeviceBytes(fields)));
    }

    // Fills only what every act has. The token fields and the event id stay unset, and a test that
    // needs them sets them before signing.
    NoticeKeyActFields act(std::string action) const
    {
        NoticeKeyActFields f;
        f.audience = client.audience();
        f.locator = builder.locator();
        f.noticeKey = base64URLString(noticeKey.publicKeyDER());
        f.action = std::move(action);
        f.at = iso8601UTC(kNow);
        return f;
    }

    // Members are initialised in this order: client needs the address of fake, and noticeKey the
    // locator of builder, so neither may move above the one it depends on.
    FakeDirectory fake;
    test::ChainBuilder builder;
    PushClient client{*Url::parse(fake.baseText())};
    NoticeKey noticeKey = NoticeKey::loadOrCreate(builder.locator());
};

} // namespace

TEST(PushClient, RegistersElevenKeysWithTheKindsSortedAndASignatureTheDirectoryAccepts)
{
    Harness h;
    h.registerDevice("token-1");

    const auto posts = h.fake.requestsTo("/api/marks/" + h.builder.locator() + "/push");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("content-type"), "application/json");
    const json body = posts[0].json();
    EXPECT_EQ(keysOf(body), (std::set<std::string>{"device", "signature"}));
    // Eleven names. The locator is missing because it is already in the path, and the body holds
    // the token itself in place of its hash.
    EXPECT_EQ(keysOf(body["device"]),
              (std::set<std::string>{"audience", "entry_id", "token", "token_kind", "environment", "bundle_id",
                                     "notice_key", "kinds", "detail", "live_activity", "signed_at"}));
    EXPECT_EQ(body["device"]["token"], "token-1");
    // Harness listed them as kit_change, ask, change_waiting, device_acted.
    EXPECT_EQ(body["device"]["kinds"], json({"ask", "change_waiting", "device_acted", "kit_change"}));
    EXPECT_EQ(body["device"]["live_activity"], true);
    // DER signatures are 70 to 72 bytes: their base64 would be padded.
    const std::string signature = body["signature"];
    // The characters "+", "/" and "=" belong to the standard alphabet and its padding, so finding
    // none means unpadded base64url.
    EXPECT_EQ(signature.find_first_of("=+/"), std::string::npos);
    EXPECT_FALSE(FakePush::device(h.fake, h.builder.locator(), h.builder.idAt(0).lowerText()).is_null());

    // A signature over other fields is refused by the directory.
    PushDeviceFields fields = h.device("token-2");
    // A genuine signature by the right device, but over the hash of another token. Only a check of
    // the signed content can tell it apart.
    const Bytes wrong = h.builder.firstDevice().signDER(Canonical::pushDeviceBytes(h.device("token-3")));
    const auto refused = failureOf([&] { h.client.registerDevice(fields, "token-2", wrong); });
    EXPECT_EQ(refused, PushClient::Failure::refused(403, "bad-signature", "The signature does not hold."));
}

TEST(PushClient, NoticeKeyActsCarryOnlyTheFieldsThatHaveValues)
{
    Harness h;
    h.registerDevice("token-1");

    // An act with no optional values. In the signed bytes each absent one keeps its place as "-",
    // so positions never shift, while the JSON sent below leaves those keys out altogether.
    NoticeKeyActFields bare = h.act("count");
    EXPECT_EQ(textOf(Canonical::noticeKeyBytes(bare)),
              "[\"velmora/notice-key/v1\",\"" + bare.audience + "\",\"" + bare.locator + "\",\"" + bare.noticeKey
                  + "\",\"count\",\"-\",\"-\",\"-\",\"-\",\"" + bare.at + "\"]");
    const Bytes answer = h.client.noticeKeyAct(bare, std::nullopt, h.noticeKey.sign(Canonical::noticeKeyBytes(bare)));
    EXPECT_EQ(json::parse(textOf(answer)), json({{"status", "ok"}, {"action", "count"}}));
    const auto path = "/api/marks/" + h.builder.locator() + "/push/notice-key";
    json sent = h.fake.requestsTo(path).back().json();
    EXPECT_EQ(keysOf(sent), (std::set<std::string>{"act", "signature"}));
    EXPECT_EQ(keysOf(sent["act"]), (std::set<std::string>{"audience", "locator", "notice_key", "action", "at"}));

    NoticeKeyActFields token = h.act("token");
    // The signed act binds the token by its hash, and the token itself goes next to the act in the
    // body.
    token.tokenHash = Canonical::sha256HexOfString("token-2");
    token.tokenKind = "alert";
    token.environment = "production";
    h.client.noticeKeyAct(token, "token-2", h.noticeKey.sign(Canonical::noticeKeyBytes(token)));
    sent = h.fake.requestsTo(path).back().json();
    EXPECT_EQ(keysOf(sent), (std::set<std::string>{"act", "signature", "token"}));
    // The five names of the bare act plus the three values set above.
    EXPECT_EQ(keysOf(sent["act"]).size(), 8u);
    // The act replaced the "token-1" of the registration in the same device entry.
    EXPECT_EQ(FakePush::device(h.fake, h.builder.locator(), h.builder.idAt(0).lowerText())["token"], "token-2");

    // Signed by another key: refused.
    const test::TestKey stranger = test::TestKey::generate();
    // Reuses the act that was accepted before, so the signing key is the only difference.
    EXPECT_EQ(failureOf([&] { h.client.noticeKeyAct(bare, std::nullopt, stranger.signDER(Canonical::noticeKeyBytes(bare))); })
                  .status(),
              403);
}

TEST(PushClient, ReadsANoticeWithTheNoticeKeyAndOpensItWithASignedRead)
{
    Harness h;
    h.registerDevice("token-1");
    const std::string event = "ev_" + std::string(32, 'a');
    // The null document code must be read as absent, and the list of the asker is handed on in its
    // wrapped form.
    const json read = {{"kind", "ask"},
                       {"state", "needs_you"},
                       {"asker_locator", "fedcba9876543210"},
                       {"document_code", nullptr},
                       {"asker_chain", {{"chain", json::array()}}}};
    // Two different bodies for one event: the first answers the read made with the notice key, the
    // second the open made with the device key.
    FakePush::seedNotice(h.fake, h.builder.locator(), event, read,
                         {{"event_id", event}, {"kind", "ask"}, {"state", "needs_you"}, {"request_id", "req_1"}});

    NoticeKeyActFields act = h.act("read");
    // The event id is not set yet. The client must fail before sending, and the one request
    // counted below is the registration.
    EXPECT_EQ(failureOf([&] { h.client.readNotice(act, {}); }), PushClient::Failure::unreadable());
    EXPECT_TRUE(h.fake.requests().size() == 1u) << "nothing is sent without an event id";

    act.eventID = event;
    // Signed only after the event id has been filled in, because the signature must cover the act
    // as it is sent.
    const NoticeRead got = h.client.readNotice(act, h.noticeKey.sign(Canonical::noticeKeyBytes(act)));
    EXPECT_EQ(got.kind, "ask");
    EXPECT_EQ(got.state, "needs_you");
    EXPECT_EQ(got.askerLocator, "fedcba9876543210");
    EXPECT_FALSE(got.documentCode.has_value());
    ASSERT_TRUE(got.askerChain.has_value());
    EXPECT_TRUE((*got.askerChain)["chain"] != nullptr);

    const std::int64_t at = 1'797'051'600;
    // Opening is signed by the device key over a statement of locator, event and time; the notice
    // key plays no part in it.
    const Bytes signature = h.builder.firstDevice().signDER(FakePush::openStatement(h.builder.locator(), event, at));
    const PushClient::Opened opened = h.client.openNotice(h.builder.locator(), event, at, signature);
    EXPECT_EQ(opened, (PushClient::Opened{event, "ask", "needs_you", "req_1"}));
    const auto get = h.fake.requestsTo("/api/marks/" + h.builder.locator() + "/notices/" + event).back();
    EXPECT_EQ(get.method, "GET");
    // A GET has no body here, so time, locator and signature travel as headers. The time is the
    // plain number of seconds and must be the one that was signed.
    EXPECT_EQ(get.header("x-velmora-at"), "1797051600");
    EXPECT_EQ(get.header("x-velmora-by"), h.builder.locator());
    EXPECT_EQ(get.header("x-velmora-sig"), base64URLString(signature));
}

TEST(PushClient, TurnsPushesOff)
{
    Harness h;
    h.registerDevice("token-1");
    const std::string entry = h.builder.idAt(0).lowerText();
    const std::string at = iso8601UTC(kNow);
    h.client.turnOff(h.builder.locator(), entry, at,
                     h.builder.firstDevice().signDER(Canonical::pushOffBytes(h.client.audience(), h.builder.locator(), entry, at)));
    const json sent = h.fake.requestsTo("/api/marks/" + h.builder.locator() + "/push/off").back().json();
    // The audience and the locator are signed but not repeated in the body; the locator is in the
    // path.
    EXPECT_EQ(keysOf(sent), (std::set<std::string>{"entry_id", "at", "signature"}));
    EXPECT_TRUE(FakePush::device(h.fake, h.builder.locator(), entry).is_null());
}

TEST(PushClient, RefusalsCarryTheDirectorysCodeAndMessage)
{
    FakeDirectory fake;
    PushClient client(*Url::parse(fake.baseText()));
    const std::string loc = "0123456789abcdef";
    // The arguments are fillers, since the scripted reply decides the outcome.
    const auto off = [&] { client.turnOff(loc, "e", "t", Bytes{1}); };
    struct Case {
        const char* name;
        Reply reply;
        PushClient::Failure expected;
    };
    // The code is looked for in "detail" first and then at the top level, and the message comes
    // from "error". Values that are not text are dropped: code 5 and error 7 leave only the status
    // 422. A body that is not a JSON object still gives a refusal with its status, never an
    // unreadable failure.
    const Case cases[] = {
        {"code in detail beats the top level",
         Reply::json(409, {{"detail", {{"code", "stale"}}}, {"code", "top"}, {"error", "Too old."}}),
         PushClient::Failure::refused(409, "stale", "Too old.")},
        {"top-level code when detail has none",
         Reply::json(409, {{"detail", {{"other", 1}}}, {"code", "top"}}), PushClient::Failure::refused(409, "top")},
        {"a code that is not text", Reply::json(422, {{"code", 5}, {"error", 7}}), PushClient::Failure::refused(422)},
        {"not JSON", Reply::text(500, "<html>oops</html>"), PushClient::Failure::refused(500)},
        {"JSON but not an object", Reply::json(503, json::array({"error"})), PushClient::Failure::refused(503)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.script("POST", "/api/marks/" + loc + "/push/off", c.reply);
        EXPECT_EQ(failureOf(off), c.expected);
    }
    // Refusals compare by status, code and message, absent only equal to absent.
    EXPECT_NE(PushClient::Failure::refused(409, "a"), PushClient::Failure::refused(409, "a", ""));
    EXPECT_NE(PushClient::Failure::refused(409), PushClient::Failure::unreadable());
}

TEST(PushClient, UndecodableSuccessAnswersAreUnreadable)
{
    FakeDirectory fake;
    PushClient client(*Url::parse(fake.baseText()));
    const std::string loc = "0123456789abcdef";
    const std::string event = "ev_" + std::string(32, '0');
    // Only the locator and the event id are set, as they make up the path of the read.
    NoticeKeyActFields act;
    act.locator = loc;
    act.eventID = event;
    // A status of 200 does not excuse a bad body. A required field that is missing, or a field of
    // the wrong type even when it is optional, fails the whole read instead of yielding a partial
    // one.
    const json badReads[] = {
        {{"kind", "ask"}},                                         // no state
        {{"kind", "ask"}, {"state", 3}},                           // state not text
        {{"kind", "ask"}, {"state", "x"}, {"notice", "text"}},     // notice not an object
        {{"kind", "ask"}, {"state", "x"}, {"notice", {{"kind", "ask"}}}}, // notice lacks fields
        {{"kind", "ask"}, {"state", "x"}, {"signer_key", 1}},      // optional of the wrong type
    };
    for (const json& body : badReads) {
        SCOPED_TRACE(body.dump());
        fake.script("POST", "/api/marks/" + loc + "/notices/" + event + "/read", Reply::json(200, body));
        EXPECT_EQ(failureOf([&] { client.readNotice(act, {}); }), PushClient::Failure::unreadable());
    }
    // The event id is what is missing: the path test below gets by with just event_id and kind.
    fake.script("GET", "/api/marks/" + loc + "/notices/" + event, Reply::json(200, {{"kind", "ask"}}));
    EXPECT_EQ(failureOf([&] { client.openNotice(loc, event, 1, {}); }), PushClient::Failure::unreadable());
    fake.script("GET", "/api/marks/" + loc + "/notices/" + event, Reply::text(200, "not json"));
    EXPECT_EQ(failureOf([&] { client.openNotice(loc, event, 1, {}); }), PushClient::Failure::unreadable());
}

TEST(PushClient, AvailableOnlyForABooleanTrue)
{
    FakeDirectory fake;
    PushClient client(*Url::parse(fake.baseText()));
    struct Case {
        const char* name;
        Reply reply;
        bool available;
    };
    // Any success answer other than a boolean true means not available. The text "true", the
    // number 1, an empty body and an array give false without a throw, unlike in the other calls,
    // where an undecodable body is a failure.
    const Case cases[] = {
        {"true", Reply::json(200, {{"available", true}}), true},
        {"false", Reply::json(200, {{"available", false}}), false},
        {"text true", Reply::json(200, {{"available", "true"}}), false},
        {"number", Reply::json(200, {{"available", 1}}), false},
        {"empty body", Reply::text(200, ""), false},
        {"an array", Reply::json(200, json::array({true})), false},
        {"missing", Reply::json(204, json::object()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.script("GET", "/api/push", c.reply);
        EXPECT_EQ(client.isAvailable(), c.available);
    }
    // An error status must throw, so that a directory that is down is not mistaken for one without
    // pushes.
    fake.script("GET", "/api/push", Reply::json(503, {{"error", "Down."}}));
    EXPECT_EQ(failureOf([&] { client.isAvailable(); }), PushClient::Failure::refused(503, std::nullopt, "Down."));
}

TEST(PushClient, LocatorsAndEventIdsStayOneSegmentOfThePath)
{
    FakeDirectory fake;
    // The base has a path and a trailing slash; the request path must keep the first and not
    // double the second.
    PushClient client(*Url::parse(fake.baseText() + "/base/"));
    // Answers every path, so a wrongly built one would still be recorded and show up in the
    // comparison below.
    fake.on("GET", ".*", [](const FakeDirectory::Request&, const std::smatch&, FakeDirectory::State&) {
        return Reply::json(200, {{"event_id", "e"}, {"kind", "k"}});
    });
    client.openNotice("../x", "a/b?c#d", 1, {});
    const auto sent = fake.requests().back();
    // Each value stays in one segment because its separators are escaped: "/" becomes %2F, "?"
    // becomes %3F and "#" becomes %23. The dots may stay, since "..%2Fx" is not a step up in the
    // path.
    EXPECT_EQ(sent.rawPath, "/base/api/marks/..%2Fx/notices/a%2Fb%3Fc%23d");
    EXPECT_TRUE(sent.query.empty());
}

TEST(PushClient, AudienceIsTheOriginOfTheBase)
{
    struct Case {
        const char* url;
        const char* origin;
    };
    // The origin keeps scheme, host and an explicit port and drops the path; no port is added when
    // none is given. An address without a host, such as the mailto one, falls back to the fixed
    // origin.
    const Case cases[] = {
        {"https://directory.example.org:8443/api/v1", "https://directory.example.org:8443"},
        {"https://directory.example.org/api", "https://directory.example.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"mailto:someone", "https://velmora.id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PushClient::audienceOrigin(*Url::parse(c.url)), c.origin);
    }
    // Two lower-case digits per byte, with leading zeros kept: 0x00 gives "00" and 0xAB gives
    // "ab".
    EXPECT_EQ(PushClient::tokenHex({0x00, 0xAB, 0x10}), "00ab10");
    EXPECT_EQ(PushClient::tokenHex({}), "");
}

TEST(PushClient, TransportFailuresPassThroughUnchanged)
{
    // Relies on nothing listening on port 1 of the local machine, so the connection fails before
    // there is any status to report.
    PushClient client(*Url::parse("http://127.0.0.1:1"));
    EXPECT_THROW(client.isAvailable(), URLError);
}

} } // namespace
