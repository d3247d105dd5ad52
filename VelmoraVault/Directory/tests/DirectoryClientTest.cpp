/*
 * Exercises the directory's HTTP client from address building up to paced, cancellable reads.
 * URLs, origins, refusal bodies and Retry-After values are checked from tables. The rest sends
 * requests to a fake directory that answers from scripts and logs what arrived, while a fixed
 * clock and a recording sleeper let waits be compared as numbers. Plain get and post send once;
 * pacedGet first books a slot with the Pacer under a key, and a 429 makes it wait longer before it
 * asks again.
 */
#include "VelmoraVault/Directory/DirectoryClient.h"

#include "TestDoubles.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Bytes;
using velmora::bytesOf;
using velmora::Cancelled;
using velmora::Date;
using velmora::DirectoryClient;
using velmora::FixedClock;
using velmora::QueryItem;
using velmora::Url;
using velmora::testing::FakeDirectory;
using velmora::testing::RecordingSleeper;
using Refusal = DirectoryClient::Refusal;
using Reply = FakeDirectory::Reply;
using nlohmann::json;

namespace {

// 2026-12-12T05:00:00Z
constexpr double kNow = 1797051600;

// Members are built in the order they are declared, and later ones use earlier ones: the sleeper
// and pacer take the clock, and the client takes the fake's address. Keep that order when adding
// or moving members.
struct Harness {
    FakeDirectory fake;
    FixedClock clock{Date{kNow}};
    RecordingSleeper sleeper{clock};
    std::shared_ptr<DirectoryClient::Pacer> pacer = std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock);
    DirectoryClient client{*Url::parse(fake.baseText()), velmora::VelmoraHTTP::session(), pacer, clock, sleeper};
};

// Runs f and hands back the Refusal it throws, so a test can look at its fields. If nothing is
// thrown, a failure is recorded and a Refusal with status 0 is returned, which lets the caller's
// remaining checks run.
template <typename F>
Refusal refusalOf(F&& f)
{
    try {
        f();
    } catch (const Refusal& refusal) {
        return refusal;
    }
    ADD_FAILURE() << "no refusal was thrown";
    return Refusal(0, {});
}

} // namespace

// url() puts one slash between base and path, whether or not the base ends in one. Reserved
// characters in query values are escaped, so "1&2=3" becomes 1%262%3D3 and cannot split into two
// items. An item without a value is written as its bare name.
TEST(DirectoryClientAddress, PathsJoinTheBaseAndQueriesKeepTheirOrder)
{
    struct Case {
        const char* base;
        const char* path;
        std::vector<QueryItem> query;
        const char* expected;
    };
    const Case cases[] = {
        {"https://dir.example/dir", "api/marks", {}, "https://dir.example/dir/api/marks"},
        {"https://dir.example/dir/", "api/marks", {}, "https://dir.example/dir/api/marks"},
        {"https://dir.example", "api/marks", {}, "https://dir.example/api/marks"},
        {"http://127.0.0.1:8787", "api/resolve/ab12", {{"after", "ab12000000000000"}},
         "http://127.0.0.1:8787/api/resolve/ab12?after=ab12000000000000"},
        {"https://dir.example", "api/x", {{"by", "a b"}, {"at", "1&2=3"}, {"flag", std::nullopt}},
         "https://dir.example/api/x?by=a%20b&at=1%262%3D3&flag"},
        {"https://dir.example", "api/with space", {}, "https://dir.example/api/with%20space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DirectoryClient client(*Url::parse(c.base));
        EXPECT_EQ(client.url(c.path, c.query).absoluteString(), c.expected);
    }
}

// A slash becomes %2F, and a text that is only "." or ".." has its dots escaped too, since a dot
// segment could be resolved away and move the request up the path. In "../../admin" the dots can
// stay, because with its slashes escaped it is one ordinary segment.
TEST(DirectoryClientAddress, ServerSuppliedSegmentsCannotChangeThePath)
{
    struct Case {
        const char* text;
        const char* encoded;
    };
    const Case cases[] = {
        {"0123456789abcdef", "0123456789abcdef"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"../../admin", "..%2F..%2Fadmin"},
        {"a/b", "a%2Fb"},
        {"x?y#z", "x%3Fy%23z"},
        {"50%", "50%25"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DirectoryClient::segment(c.text), c.encoded);
    }

    // Over the wire the server sees one segment where the id was.
    Harness h;
    // The pattern admits no slash within the id, so the route answers only if the id arrived as
    // one segment.
    h.fake.on("GET", "/api/marks/([^/]+)/roster", [](const auto&, const std::smatch& m, auto&) {
        return Reply::json(200, {{"id", FakeDirectory::decoded(m[1].str())}});
    });
    for (const char* id : {"..", "../../admin", "a/b"}) {
        SCOPED_TRACE(id);
        h.fake.clearLog();
        const Bytes body = h.client.get("api/marks/" + DirectoryClient::segment(id) + "/roster");
        EXPECT_EQ(json::parse(body)["id"], id);
        ASSERT_EQ(h.fake.requests().size(), 1u);
        // url() must leave the escapes from segment() as they are; escaping their percent signs
        // again would send %252F for %2F.
        EXPECT_EQ(h.fake.requests()[0].target,
                  "/api/marks/" + DirectoryClient::segment(id) + "/roster");
    }
}

// An origin is scheme, host and port in lower case, without user name, path or query. A port is
// left out only if it is the default of its own scheme, so http on 443 and https on 80 keep
// theirs. An address with no host, such as a mailto one, comes back whole.
TEST(DirectoryClientAddress, AudienceOrigin)
{
    struct Case {
        const char* url;
        const char* origin;
    };
    const Case cases[] = {
        {"HTTPS://LOCALHOST:443/some/path?q=1", "https://localhost"},
        {"https://[fd00::1]:8443/dir", "https://[fd00::1]:8443"},
        {"http://127.0.0.1:80", "http://127.0.0.1"},
        {"http://127.0.0.1:443", "http://127.0.0.1:443"},
        {"https://Dir.Example:80/", "https://dir.example:80"},
        {"https://user:pw@dir.example/x", "https://dir.example"},
        {"mailto:someone", "mailto:someone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DirectoryClient::origin(*Url::parse(c.url)), c.origin);
    }
    EXPECT_EQ(DirectoryClient(*Url::parse("https://Dir.Example:8443/base")).audience(), "https://dir.example:8443");
}

// A refusal is built from whatever body came with the status, so a body that is not a JSON object
// leaves code, error and detail empty instead of throwing. The code comes from detail first and
// from the top level second, where it must be text. sentence() writes "-" for a missing code.
TEST(DirectoryClientRefusal, BodiesAreReadTolerantly)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<std::string> code;
        std::string error;
        // Scalar members are kept as text: 4096 becomes "4096", true "1" and false "0", while
        // lists, objects and null are dropped. That is why a numeric code inside detail still
        // counts as one.
        std::map<std::string, std::string> detail;
        std::string sentence;
    };
    const Case cases[] = {
        {"error text only", 404, R"({"error":"no such mark"})", std::nullopt, "no such mark", {},
         "404 -: no such mark"},
        {"detail code wins over top-level code", 413,
         R"({"error":"too big","code":"top","detail":{"code":"too-many-entries","limit":4096,"strict":true,"loose":false,"ratio":1.5,"list":[1],"obj":{},"nothing":null}})",
         "too-many-entries", "too big",
         {{"code", "too-many-entries"}, {"limit", "4096"}, {"strict", "1"}, {"loose", "0"}, {"ratio", "1.5"}},
         "413 too-many-entries: too big"},
        {"numeric detail code arrives as text", 409, R"({"detail":{"code":7}})", "7", "", {{"code", "7"}},
         "409 7: "},
        {"top-level code", 409, R"({"error":"stale","code":"version-conflict"})", "version-conflict", "stale", {},
         "409 version-conflict: stale"},
        {"top-level code that is not text", 409, R"({"code":5,"error":1})", std::nullopt, "", {}, "409 -: "},
        {"HTML error page", 502, "<html><body>Bad gateway</body></html>", std::nullopt, "", {}, "502 -: "},
        {"empty body", 500, "", std::nullopt, "", {}, "500 -: "},
        {"array body", 400, R"([{"error":"x"}])", std::nullopt, "", {}, "400 -: "},
        {"cut-off JSON", 400, R"({"error":"half)", std::nullopt, "", {}, "400 -: "},
        {"detail that is not an object", 400, R"({"detail":"x","error":"e"})", std::nullopt, "e", {}, "400 -: e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Refusal refusal(c.status, bytesOf(c.body));
        EXPECT_EQ(refusal.status, c.status);
        EXPECT_EQ(refusal.code, c.code);
        EXPECT_EQ(refusal.error, c.error);
        EXPECT_EQ(refusal.detail, c.detail);
        EXPECT_EQ(refusal.retryAfter, std::nullopt);
        EXPECT_EQ(refusal.sentence(), c.sentence);
    }
}

// A reader gives nothing for a member that is absent or does not read. acting_from is a date
// without a time, so it yields none while its neighbours still read.
TEST(DirectoryClientRefusal, DetailReaders)
{
    const Refusal refusal(409, bytesOf(R"({"detail":{"server_time":"2026-12-12T05:00:00Z",
        "settles_at":"2026-12-15T05:00:00.250Z","acting_from":"2026-12-12","hold_id":"h-1"}})"));
    EXPECT_EQ(refusal.serverTime(), Date{kNow});
    // Three days are 259200 seconds, from 12 to 15 December. The sum becomes an integer before it
    // is scaled, so the milliseconds are exact: 1797310800 * 1000 + 250.
    EXPECT_EQ(refusal.settlesAt(), Date::fromMillis(static_cast<std::int64_t>(kNow + 259200) * 1000 + 250));
    EXPECT_EQ(refusal.actingFrom(), std::nullopt);
    EXPECT_EQ(refusal.holdID(), "h-1");
    EXPECT_EQ(Refusal(409, {}).holdID(), std::nullopt);
}

// A value is read as seconds or as an HTTP date counted from the given now: 05:00:10 against
// 05:00:00 is 10, and a date already past is 0. Spaces, tabs and no-break spaces around a number
// are ignored, but a line break is not. Negative numbers, nan and impossible dates give nothing,
// which is different from 0.
TEST(DirectoryClientRefusal, RetryAfterSecondsAndDates)
{
    struct Case {
        const char* header;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"3", 3.0},
        {" \t3\u00A0", 3.0},
        {"0.5", 0.5},
        {"0", 0.0},
        {"1e1", 10.0},
        {"0x10", 16.0},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"3 s", std::nullopt},
        {"nan", std::nullopt},
        {"3\n", std::nullopt},
        {"Sat, 12 Dec 2026 05:00:10 GMT", 10.0},
        {"sat, 12 dec 2026 05:00:10 gmt", 10.0},
        {"Sat, 12 Dec 2026 04:59:00 GMT", 0.0},
        {"Sat, 12 Dec 2026 05:00:10", std::nullopt},
        {"Sat, 31 Feb 2026 05:00:10 GMT", std::nullopt},
        // The value is kept as sent; only what could not be waited for at
        // all (beyond a day, infinite, far off) is held to a day.
        {"45", 45.0},
        {"3600", 3600.0},
        {"86400", 86400.0},
        {"86401", 86400.0},
        {"inf", 86400.0},
        {"infinity", 86400.0},
        {"1e999", 86400.0},
        {"Fri, 01 Jan 2100 00:00:00 GMT", 86400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(Refusal::retryAfterSeconds(c.header, Date{kNow}), c.seconds);
    }
}

// A redirect is a refusal too: the 302 is thrown and its Location is not requested. The 429's
// Retry-After date is measured against the Harness clock, which makes it 10 seconds.
TEST(DirectoryClientTransport, EveryNon2xxAnswerIsARefusal)
{
    Harness h;
    h.fake.script("GET", "/api/moved", Reply::text(302, "see there").withHeader("Location", h.fake.baseText() + "/api/there"));
    h.fake.script("GET", "/api/busy",
                  Reply::json(429, {{"error", "slow down"}}).withHeader("Retry-After", "Sat, 12 Dec 2026 05:00:10 GMT"));
    h.fake.script("GET", "/api/ok", Reply::json(200, {{"fine", true}}));

    const Refusal moved = refusalOf([&] { h.client.get("api/moved"); });
    EXPECT_EQ(moved.status, 302);
    EXPECT_TRUE(h.fake.requestsTo("/api/there").empty());

    const Refusal busy = refusalOf([&] { h.client.get("api/busy"); });
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.error, "slow down");
    EXPECT_EQ(busy.retryAfter, 10.0);

    EXPECT_EQ(json::parse(h.client.get("api/ok")), json({{"fine", true}}));
    // Plain GETs are never paced or retried.
    EXPECT_EQ(h.fake.requestsTo("/api/busy").size(), 1u);
    EXPECT_TRUE(h.sleeper.waits.empty());
}

TEST(DirectoryClientTransport, GetSendsTheCallersHeaders)
{
    Harness h;
    h.fake.script("GET", "/api/r", Reply::json(200, json::object()));
    h.client.get("api/r", {{"after", "x"}}, {{"x-velmora-at", "12"}, {"Accept", "application/json"}});
    const auto log = h.fake.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].query, "after=x");
    EXPECT_EQ(log[0].header("x-velmora-at"), "12");
    EXPECT_EQ(log[0].header("accept"), "application/json");
}

// post() sorts the keys at both depths, adds no spaces and writes "/" as "\/", so zeta, alpha, mid
// goes out as alpha, mid, zeta. A 2xx answer that is not a JSON object keeps its status and is
// read as an empty object, whereas pacedGet throws for such a body.
TEST(DirectoryClientTransport, PostWritesSortedCompactJsonAndReadsAnswersLeniently)
{
    struct Case {
        const char* name;
        Reply reply;
        int status;
        json answer;
    };
    const Case cases[] = {
        {"object answer", Reply::json(201, {{"id", "o-1"}}), 201, {{"id", "o-1"}}},
        {"204 without body", Reply::text(204, ""), 204, json::object()},
        {"array answer", Reply::json(200, json::array({1, 2})), 200, json::object()},
        {"HTML answer", Reply::text(200, "<html></html>", "text/html"), 200, json::object()},
        {"cut-off answer", Reply::text(200, "{\"id\":", "application/json"), 200, json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.fake.script("POST", "/api/join/offers", c.reply);
        std::vector<std::pair<std::string, Bytes>> observed;
        // onPost gets the path as the caller wrote it, without a leading slash, and the same bytes
        // that go over the wire.
        h.client.onPost = [&observed](const std::string& path, const Bytes& body) { observed.emplace_back(path, body); };

        const auto [status, answer] =
            h.client.post("api/join/offers", {{"zeta", "a/b"}, {"alpha", 1}, {"mid", {{"y", true}, {"x", nullptr}}}});
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(answer, c.answer);

        const auto log = h.fake.requests();
        ASSERT_EQ(log.size(), 1u);
        // A null member is sent as null: the protocol's bodies say "none" so.
        EXPECT_EQ(log[0].body, R"({"alpha":1,"mid":{"x":null,"y":true},"zeta":"a\/b"})");
        EXPECT_EQ(log[0].header("content-type"), "application/json");
        ASSERT_EQ(observed.size(), 1u);
        EXPECT_EQ(observed[0].first, "api/join/offers");
        EXPECT_EQ(velmora::textOf(observed[0].second), log[0].body);
    }
}

TEST(DirectoryClientTransport, PostRefusalsAndUnwritableBodies)
{
    Harness h;
    h.fake.script("POST", "/api/marks", Reply::json(409, {{"error", "exists"}, {"code", "mark-exists"}}));
    const Refusal refusal = refusalOf([&] { h.client.post("api/marks", {{"a", 1}}, {{"Content-Type", "text/plain"}}); });
    EXPECT_EQ(refusal.sentence(), "409 mark-exists: exists");
    ASSERT_EQ(h.fake.requests().size(), 1u);
    EXPECT_EQ(h.fake.requests()[0].header("content-type"), "text/plain");

    h.fake.clearLog();
    // JSON cannot express nan, so the body has to be rejected before anything is sent; the empty
    // log confirms that order.
    EXPECT_THROW(h.client.post("api/marks", {{"n", std::nan("")}}), velmora::Error);
    EXPECT_TRUE(h.fake.requests().empty());
}

// reserve() books the key's next free slot and returns how many seconds after the given time it
// lies. Three calls at t take t, t+1 and t+2. A call at t+10 goes at once and books t+10, so the
// next, at t+10.25, gets t+11, a wait of 0.75. Idle time is not saved up.
TEST(DirectoryClientPacer, SlotsPerKey)
{
    FixedClock clock{Date{kNow}};
    DirectoryClient::Pacer pacer(1.0, 5, clock);
    const Date t{kNow};
    EXPECT_EQ(pacer.reserve("status:a", t), 0.0);
    EXPECT_EQ(pacer.reserve("status:a", t), 1.0);
    EXPECT_EQ(pacer.reserve("status:a", t), 2.0);
    EXPECT_EQ(pacer.reserve("claimer:a", t), 0.0);
    EXPECT_EQ(pacer.reserve("status:a", t.adding(10)), 0.0);
    EXPECT_DOUBLE_EQ(pacer.reserve("status:a", t.adding(10.25)), 0.75);

    // This moves the key's next slot to 5 seconds after the pacer's clock, which stands at t. The
    // reservation takes t+5 and leaves t+6 as the next slot, which a shorter holdOff() must not
    // bring forward.
    pacer.holdOff("status:b", 5);
    EXPECT_EQ(pacer.reserve("status:b", t), 5.0);
    pacer.holdOff("status:b", 1); // never earlier than what is booked (t + 6)
    EXPECT_EQ(pacer.reserve("status:b", t), 6.0);

    struct Case {
        double given;
        double kept;
    };
    // An interval under one second is raised to one. nan compares false with every number, so a
    // plain less-than check would let it through.
    for (const Case c : {Case{0.2, 1.0}, Case{-3, 1.0}, Case{std::nan(""), 1.0}, Case{2.5, 2.5}}) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(DirectoryClient::Pacer(c.given, 0, clock).minimumInterval(), c.kept);
    }
    EXPECT_EQ(DirectoryClient::Pacer::shared()->minimumInterval(), 1.0);
    EXPECT_EQ(DirectoryClient::Pacer::shared()->maxRetries(), 5);
}

// Booking a slot must be one indivisible step. If two threads read the same next slot before
// either moved it on, one wait would appear twice and 7 would be missing.
TEST(DirectoryClientPacer, ConcurrentCallersGetSuccessiveSlots)
{
    FixedClock clock{Date{kNow}};
    DirectoryClient::Pacer pacer(1.0, 5, clock);
    std::vector<double> waits(8);
    {
        // The jthreads join when this block ends, so the waits are complete before they are
        // sorted. Each thread writes only its own element, and the vector no longer grows, so the
        // writes need no lock.
        std::vector<std::jthread> callers;
        for (std::size_t i = 0; i < waits.size(); ++i)
            callers.emplace_back([&, i] { waits[i] = pacer.reserve("status:o1", Date{kNow}); });
    }
    std::sort(waits.begin(), waits.end());
    EXPECT_EQ(waits, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// The claimer's key has its own slots, so that request goes out at once. Only the second request
// under status:o1 waits, for the slot one second after the first.
TEST(DirectoryClientPacedGet, SpacesRequestsUnderOneKeyOnly)
{
    Harness h;
    h.fake.script("GET", "/api/join/offers/o1", Reply::json(200, {{"state", "open"}}));
    h.fake.script("GET", "/api/join/offers/o1/claimer", Reply::json(200, {{"state", "none"}}));

    EXPECT_EQ(h.client.pacedGet("api/join/offers/o1", "status:o1"), json({{"state", "open"}}));
    EXPECT_EQ(h.client.pacedGet("api/join/offers/o1/claimer", "claimer:o1"), json({{"state", "none"}}));
    EXPECT_TRUE(h.sleeper.waits.empty());
    h.client.pacedGet("api/join/offers/o1", "status:o1");
    EXPECT_EQ(h.sleeper.waits, std::vector<double>{1.0});
}

// After a 429 the wait is the longer of Retry-After and a back-off that doubles from 1 second: 3
// beats the first back-off, 0.5 loses to it, and an unreadable value leaves the back-off alone.
// Five retries make six requests, and then the last 429 is thrown.
TEST(DirectoryClientPacedGet, BacksOffOn429)
{
    struct Case {
        const char* name;
        // The fake gives these in turn and goes on repeating the last, so a single 429 serves for
        // six in a row.
        std::vector<Reply> replies;
        std::vector<double> waits;
        int requests;
        int finalStatus; // 0: the last answer is read
    };
    auto tooMany = [](std::optional<std::string> retryAfter = std::nullopt) {
        Reply r = Reply::json(429, {{"error", "slow down"}});
        if (retryAfter) r.withHeader("Retry-After", *retryAfter);
        return r;
    };
    const Reply ok = Reply::json(200, {{"state", "open"}});
    const Case cases[] = {
        {"six 429 in a row", {tooMany()}, {1, 2, 4, 8, 16}, 6, 429},
        {"Retry-After longer than the back-off wins", {tooMany("3"), ok}, {3}, 2, 0},
        {"Retry-After shorter than the back-off loses", {tooMany("0.5"), ok}, {1}, 2, 0},
        {"Retry-After as an HTTP date", {tooMany("Sat, 12 Dec 2026 05:00:10 GMT"), ok}, {10}, 2, 0},
        {"Retry-After date in the past", {tooMany("Sat, 12 Dec 2026 04:00:00 GMT"), ok}, {1}, 2, 0},
        {"Retry-After that is no number or date", {tooMany("-5"), tooMany("later"), ok}, {1, 2}, 3, 0},
        // The 30-second cap bounds the back-off alone: a longer Retry-After
        // is waited for in full.
        {"Retry-After beyond the back-off cap wins", {tooMany("45"), ok}, {45}, 2, 0},
        {"an hour of Retry-After is waited for", {tooMany("3600"), ok}, {3600}, 2, 0},
        {"infinite Retry-After waits a day", {tooMany("inf"), ok}, {86400}, 2, 0},
        {"other refusals are not retried", {Reply::json(404, {{"error", "gone"}})}, {}, 1, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.fake.script("GET", "/api/join/offers/o1", c.replies);
        if (c.finalStatus == 0) {
            EXPECT_EQ(h.client.pacedGet("api/join/offers/o1", "status:o1"), json({{"state", "open"}}));
        } else {
            const Refusal last = refusalOf([&] { h.client.pacedGet("api/join/offers/o1", "status:o1"); });
            EXPECT_EQ(last.status, c.finalStatus);
        }
        EXPECT_EQ(h.sleeper.waits, c.waits);
        EXPECT_EQ(h.fake.requests().size(), static_cast<std::size_t>(c.requests));
    }
}

// It takes more than five retries to see the cap: after 16 the doubling would give 32 and 64, and
// both are held to 30.
TEST(DirectoryClientPacedGet, LongBackOffIsCappedAtThirtySeconds)
{
    Harness h;
    h.pacer = std::make_shared<DirectoryClient::Pacer>(1.0, 7, h.clock);
    // The client was built with the Harness's first pacer, so it must be given the new one as well
    // or it would stop after five retries.
    h.client.pacer = h.pacer;
    h.fake.script("GET", "/api/x", Reply::json(429, json::object()));
    refusalOf([&] { h.client.pacedGet("api/x", "k"); });
    EXPECT_EQ(h.sleeper.waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30}));
}

// A 200 whose body is not one complete JSON object is thrown as a Failure that names the requested
// path, so a caller cannot mistake it for an object with no state.
TEST(DirectoryClientPacedGet, BodiesThatAreNotOneObjectAreMalformed)
{
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {
        {"array", Reply::json(200, json::array())},
        {"HTML", Reply::text(200, "<html>hi</html>", "text/html")},
        {"empty", Reply::text(200, "")},
        {"cut-off", Reply::text(200, R"({"state":"op)")},
        {"scalar", Reply::json(200, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.fake.script("GET", "/api/join/offers/o1", c.reply);
        try {
            h.client.pacedGet("api/join/offers/o1", "status:o1");
            ADD_FAILURE() << "read as an object";
        } catch (const DirectoryClient::Failure& failure) {
            EXPECT_EQ(failure, DirectoryClient::Failure::malformed("api/join/offers/o1"));
        }
    }
}

// The first request books a slot, so the second has a second to wait and meets a stop that is
// already set. It must end in Cancelled without sending anything.
TEST(DirectoryClientPacedGet, AStopTokenEndsTheWaitAtOnce)
{
    Harness h;
    h.fake.script("GET", "/api/x", Reply::json(200, json::object()));
    h.client.pacedGet("api/x", "k");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(h.client.pacedGet("api/x", "k", {}, stop.get_token()), Cancelled);
    EXPECT_EQ(h.fake.requests().size(), 1u);

    // The real sleeper wakes as soon as the token is set, whatever is left.
    velmora::ThreadSleeper sleeper;
    std::stop_source later;
    bool finished = false;
    // The stop may come before or during the sleep; both end it, because a token stays set.
    // sleep() returns false for a wait cut short and true for one that ran out, as the zero wait
    // does. join() makes the thread's result visible here.
    std::thread waiter([&] { finished = sleeper.sleep(3600, later.get_token()); });
    later.request_stop();
    waiter.join();
    EXPECT_FALSE(finished);
    EXPECT_TRUE(sleeper.sleep(0, {}));
}

} } // namespace
