#include "VelmoraVault/Directory/VelmoraHTTP.h"

#include "VelmoraVault/Directory/FinishingWork.h"
#include "tests/support/common/FreshRun.h"
#include "tests/support/common/RawServer.h"
#include "tests/support/common/SilentNameServer.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using velmora::HTTPRequest;
using velmora::HTTPResponse;
using velmora::Url;
using velmora::URLError;
using velmora::textOf;
using velmora::testing::FakeDirectory;
using velmora::testing::RawServer;
namespace VelmoraHTTP = velmora::VelmoraHTTP;

namespace {

HTTPRequest getOf(const FakeDirectory& fake, const std::string& path)
{
    HTTPRequest request;
    request.url = *Url::parse(fake.baseText() + path);
    return request;
}

// The failure a request to the raw server ends in; none when it was accepted.
std::optional<URLError> failureFrom(const RawServer& server)
{
    HTTPRequest request;
    request.url = *Url::parse(server.base() + "/x");
    try {
        VelmoraHTTP::session().send(request);
    } catch (const URLError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(VelmoraHTTP, ConnectionsLostMidwayAreReportedAsLost)
{
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"closed without a word", ""},
        {"closed in the middle of the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer);
        const std::optional<URLError> error = failureFrom(server);
        ASSERT_TRUE(error.has_value()) << "a broken answer was accepted";
        EXPECT_EQ(error->code(), URLError::networkConnectionLost);
    }
}

TEST(VelmoraHTTP, RedirectIsHandedBackNotFollowed)
{
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        FakeDirectory fake;
        fake.script("GET", "/moved",
                    FakeDirectory::Reply::text(status, "gone elsewhere").withHeader("Location", fake.baseText() + "/there"));
        fake.script("GET", "/there", FakeDirectory::Reply::text(200, "followed"));

        const HTTPResponse response = VelmoraHTTP::session().send(getOf(fake, "/moved"));
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(textOf(response.body), "gone elsewhere");
        EXPECT_EQ(response.header("location"), fake.baseText() + "/there");
        EXPECT_TRUE(fake.requestsTo("/there").empty());
    }
}

TEST(VelmoraHTTP, CookiesAreNeitherKeptNorSent)
{
    FakeDirectory fake;
    fake.script("GET", "/a",
                FakeDirectory::Reply::text(200, "a").withHeader("Set-Cookie", "track=1; Path=/").withHeader(
                    "Set-Cookie", "other=2; Path=/; Max-Age=3600"));
    fake.script("GET", "/b", FakeDirectory::Reply::text(200, "b"));

    VelmoraHTTP::session().send(getOf(fake, "/a"));
    VelmoraHTTP::session().send(getOf(fake, "/b"));
    VelmoraHTTP::session().send(getOf(fake, "/a"));

    for (const auto& request : fake.requests()) {
        SCOPED_TRACE(request.path);
        EXPECT_FALSE(request.hasHeader("cookie"));
    }
}

TEST(VelmoraHTTP, NothingIsServedFromACacheOrRevalidated)
{
    FakeDirectory fake;
    int served = 0;
    fake.on("GET", "/record", [&served](const auto&, const auto&, auto&) {
        ++served;
        return FakeDirectory::Reply::text(200, "answer " + std::to_string(served))
            .withHeader("Cache-Control", "public, max-age=3600")
            .withHeader("ETag", "\"v1\"")
            .withHeader("Last-Modified", "Sat, 12 Dec 2026 05:00:00 GMT");
    });

    EXPECT_EQ(textOf(VelmoraHTTP::session().send(getOf(fake, "/record")).body), "answer 1");
    EXPECT_EQ(textOf(VelmoraHTTP::session().send(getOf(fake, "/record")).body), "answer 2");

    const auto log = fake.requestsTo("/record");
    ASSERT_EQ(log.size(), 2u);
    for (const auto& request : log) {
        EXPECT_FALSE(request.hasHeader("if-none-match"));
        EXPECT_FALSE(request.hasHeader("if-modified-since"));
    }
}

TEST(VelmoraHTTP, AuthenticationChallengeIsNotAnswered)
{
    FakeDirectory fake;
    fake.script("GET", "/private",
                FakeDirectory::Reply::text(401, "who are you").withHeader("WWW-Authenticate", "Basic realm=\"dir\""));

    // Even with credentials in the address, nothing is offered on a challenge.
    HTTPRequest request;
    request.url = *Url::parse("http://reader:secret@127.0.0.1:" + std::to_string(fake.port()) + "/private");
    const HTTPResponse response = VelmoraHTTP::session().send(request);
    EXPECT_EQ(response.status, 401);
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_FALSE(fake.requests()[0].hasHeader("authorization"));
}

TEST(VelmoraHTTP, HeadersAndBodyTravelAsGiven)
{
    FakeDirectory fake;
    fake.script("POST", "/echo", FakeDirectory::Reply::text(201, "made").withHeader("X-Extra", "yes"));
    HTTPRequest request = getOf(fake, "/echo");
    request.method = "POST";
    request.setHeader("X-One", "first");
    request.setHeader("x-one", "second");
    request.body = velmora::bytesOf("{\"a\":1}");

    const HTTPResponse response = VelmoraHTTP::session().send(request);
    EXPECT_EQ(response.status, 201);

    // A GET stays a GET even when a body was left on the request.
    fake.script("GET", "/echo", FakeDirectory::Reply::text(200, "read"));
    HTTPRequest get = request;
    get.method = "GET";
    EXPECT_EQ(textOf(VelmoraHTTP::session().send(get).body), "read");
    EXPECT_EQ(response.header("x-extra"), "yes");
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].body, "");
    EXPECT_EQ(log[0].body, "{\"a\":1}");
    EXPECT_EQ(log[0].header("x-one"), "second");
    EXPECT_EQ(std::count_if(log[0].headers.begin(), log[0].headers.end(),
                            [](const auto& h) { return h.first == "x-one"; }),
              1);
}

TEST(VelmoraHTTP, OneSessionForEveryThread)
{
    velmora::HTTPSession* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = &VelmoraHTTP::session(); });
    std::thread b([&] { seen[1] = &VelmoraHTTP::session(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &VelmoraHTTP::session());
}

TEST(VelmoraHTTP, ConcurrentRequestsEachGetTheirOwnAnswer)
{
    // Handles (and their connections) pass from one request to the next
    // across threads; no answer may reach the wrong caller.
    FakeDirectory fake;
    fake.on("GET", "/echo/([0-9]+)", [](const auto&, const std::smatch& m, auto&) {
        return FakeDirectory::Reply::text(200, "answer " + m[1].str());
    });
    constexpr int kThreads = 6;
    constexpr int kEach = 10;
    std::vector<std::string> mismatches[kThreads];
    {
        std::vector<std::jthread> callers;
        for (int t = 0; t < kThreads; ++t) {
            callers.emplace_back([&fake, &mismatches, t] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string n = std::to_string(t * kEach + i);
                    const HTTPResponse response = VelmoraHTTP::session().send(getOf(fake, "/echo/" + n));
                    if (response.status != 200 || textOf(response.body) != "answer " + n)
                        mismatches[t].push_back(n + ": " + std::to_string(response.status) + " " + textOf(response.body));
                }
            });
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(mismatches[t].empty()) << mismatches[t].front();
    }
    EXPECT_EQ(fake.requests().size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(VelmoraHTTP, FailuresCarryThePlatformCodes)
{
    // A port nothing listens on refuses connections.
    const velmora::testing::ClosedPort closed;
    HTTPRequest request;
    request.url = *Url::parse(closed.base() + "/x");
    try {
        VelmoraHTTP::session().send(request);
        FAIL() << "a closed port answered";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::cannotConnectToHost);
    }

    FakeDirectory fake;
    std::stop_source stop;
    stop.request_stop();
    try {
        VelmoraHTTP::session().send(getOf(fake, "/x"), stop.get_token());
        FAIL() << "a stopped request was sent";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::cancelled);
    }
    EXPECT_TRUE(fake.requests().empty());

    // A header that would split the request is refused before anything is sent.
    HTTPRequest injected = getOf(fake, "/x");
    injected.setHeader("x-velmora-by", "a\r\nx-admin: 1");
    try {
        VelmoraHTTP::session().send(injected);
        FAIL() << "a header with a line break was sent";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::badURL);
    }
    EXPECT_TRUE(fake.requests().empty());

    for (const char* address : {"ftp://127.0.0.1/x", "gopher://127.0.0.1/x"}) {
        SCOPED_TRACE(address);
        HTTPRequest other;
        other.url = *Url::parse(address);
        try {
            VelmoraHTTP::session().send(other);
            FAIL() << "another scheme was attempted";
        } catch (const URLError& error) {
            EXPECT_EQ(error.code(), URLError::unsupportedURL);
            EXPECT_EQ(error.sentence(), "The address is not one this app can use.");
        }
    }
}

// Header lines of `length` bytes each, `count` of them, then the end of the
// headers.
static RawServer::Writer headerLines(std::size_t length, int count)
{
    return [length, count](int socket) {
        const std::string line = "X-Padding: " + std::string(length - 13, 'a') + "\r\n";
        for (int i = 0; i < count && RawServer::send(socket, line); ++i) {
        }
        RawServer::send(socket, "Content-Length: 0\r\n\r\n");
    };
}

TEST(VelmoraHTTP, BrokenAnswersGetThePlatformsCodesAndSentences)
{
    struct Case {
        const char* what;
        std::string head;
        RawServer::Writer write;
        int code;
        const char* sentence;
    };
    const char* unreadable = "The server's answer could not be read.";
    const char* tooLarge = "The server's answer is larger than this app accepts.";
    const Case cases[] = {
        {"another protocol's greeting", "SSH-2.0-OpenSSH_9.2\r\n", {}, URLError::badServerResponse, unreadable},
        {"a status line without a number", "HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n", {},
         URLError::badServerResponse, unreadable},
        // One header line of 32 MB, sent in pieces; the client stops reading
        // long before the end.
        {"a header line of 32 MB", "HTTP/1.1 200 OK\r\nX-Padding: ",
         [](int socket) {
             const std::string piece(1 << 16, 'a');
             for (int i = 0; i < 512 && RawServer::send(socket, piece); ++i) {
             }
         },
         URLError::dataLengthExceedsMaximum, tooLarge},
        // 400 KB of header lines, each short enough on its own: past
        // libcurl's own ceiling on all of them together.
        {"400 KB of short header lines", "HTTP/1.1 200 OK\r\n", headerLines(1000, 400), URLError::dataLengthExceedsMaximum,
         tooLarge},
        {"400 KB of long header lines", "HTTP/1.1 200 OK\r\n", headerLines(99 * 1024, 4),
         URLError::dataLengthExceedsMaximum, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server(c.head, c.write);
        const std::optional<URLError> error = failureFrom(server);
        ASSERT_TRUE(error.has_value()) << "a broken answer was accepted";
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->sentence(), c.sentence);
    }
}

// A lost route often shows first as a name server that never answers: the
// request's own time-out still ends the wait.
TEST(VelmoraHTTP, ANameServerThatNeverAnswersIsWaitedForOnlyAsLongAsTheTimeOut)
{
    const auto run = velmora::testing::withSilentNameServer([] {
        HTTPRequest request;
        request.url = *Url::parse("https://directory.velmora.invalid/api/marks");
        request.timeoutSeconds = 2;
        try {
            VelmoraHTTP::session().send(request);
            return 1;
        } catch (const URLError& error) {
            return error.code() == URLError::timedOut ? 0 : 2;
        }
    });
    if (!run) GTEST_SKIP() << "this computer cannot give a process its own network";
    EXPECT_EQ(run->status, 0) << "1: answered; 2: another failure than a time-out";
    EXPECT_LT(run->took, std::chrono::seconds(6));
}

// As the program ends, a request ends at once unless its thread holds
// work that has changed what the directory holds: that one gets its answer,
// however late, until the end has waited as long as it may, and is cut then.
// Such work that has not begun when the end comes never begins. Run as a
// program of its own, since a process ends only once.
TEST(VelmoraHTTP, TheEndOfTheProgramWaitsOnlyForFinishingWorkAndOnlySoLong)
{
    velmora::test::TempHome home;
    const velmora::test::FreshRun run =
        velmora::test::runFresh("VelmoraHTTP.DISABLED_EndsAsTheProgramDoes", home.root() / "run", {});
    EXPECT_TRUE(run.passed) << run.said;
}

TEST(VelmoraHTTP, DISABLED_EndsAsTheProgramDoes)
{
    FakeDirectory fake;
    FakeDirectory::Reply late = FakeDirectory::Reply::json(200, {{"late", true}});
    late.delivery = FakeDirectory::Reply::Delivery::held;
    fake.script("GET", "/late", late);
    fake.script("GET", "/silent", FakeDirectory::Reply::silent());

    // What each request ended with: an HTTP status, or a URLError code.
    const auto outcome = [&fake](const std::string& path, bool finishing) {
        std::optional<VelmoraHTTP::Finishing> held;
        if (finishing) held.emplace();
        HTTPRequest request = getOf(fake, path);
        request.timeoutSeconds = 120;
        try {
            return VelmoraHTTP::session().send(request).status;
        } catch (const URLError& failure) {
            return failure.code();
        }
    };
    int finished = 0;
    int plain = 0;
    int cut = 0;
    std::thread finishing([&] { finished = outcome("/late", true); });
    std::thread ordinary([&] { plain = outcome("/silent", false); });
    std::thread overdue([&] { cut = outcome("/silent", true); });
    while (fake.requestsTo("/late").size() + fake.requestsTo("/silent").size() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    VelmoraHTTP::endAll();
    ordinary.join();
    EXPECT_EQ(plain, URLError::cancelled);
    EXPECT_THROW(VelmoraHTTP::Finishing(), URLError);

    fake.releaseHeld();
    finishing.join();
    EXPECT_EQ(finished, 200);

    EXPECT_FALSE(VelmoraHTTP::finishThenCut(0.2));
    overdue.join();
    EXPECT_EQ(cut, URLError::cancelled);
    EXPECT_TRUE(VelmoraHTTP::finishThenCut(0));
}

} } // namespace
