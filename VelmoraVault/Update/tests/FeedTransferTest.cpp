#include "VelmoraVault/Update/FeedTransfer.h"
#include "VelmoraVault/Update/Heal.h"

#include "tests/support/common/RawServer.h"
#include "tests/support/common/SilentNameServer.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/feed/Files.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace std::chrono_literals;
using velmora::testing::ClosedPort;
using velmora::testing::RawServer;
using velmora::testing::readFile;
using velmora::update::FeedTransfer;
namespace fs = std::filesystem;

namespace {

std::string chunk(const std::string& data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// Reads and drops what the client sends until it closes the connection; the
// socket's own time-out makes each read return, so this ends within minutes
// even if the client never goes.
void waitForHangUp(int socket)
{
    char buffer[256];
    for (int tries = 0; tries < 60; ++tries) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    }
}

} // namespace

TEST(FeedTransferTest, TheDownloadStopsAtTheBoundOrTheDeadlineAndLeavesNoFile)
{
    velmora::test::TempHome home;
    // The bound cases have a deadline no machine, however busy, reaches before
    // a mebibyte has crossed loopback; the deadline cases a short one that
    // only a server that never finishes can outlast.
    const FeedTransfer::Limits forTheBound{1 << 20, 120s};
    const FeedTransfer::Limits forTheDeadline{1 << 20, 1500ms};
    const std::string tooLarge = "the download was larger than an update can be";
    const std::string tooSlow = "the download did not finish in time";
    struct Case {
        const char* what;
        std::string head;
        RawServer::Writer write;
        std::string error;
    };
    const Case cases[] = {
        // No length announced: only counting what arrives stops it.
        {"an endless chunked body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         [](int socket) {
             const std::string piece = chunk(std::string(1 << 16, 'x'));
             for (int i = 0; i < 4096 && RawServer::send(socket, piece); ++i) {
             }
         },
         tooLarge},
        {"an endless body until the connection closes",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
         [](int socket) {
             const std::string piece(1 << 16, 'x');
             for (int i = 0; i < 4096 && RawServer::send(socket, piece); ++i) {
             }
         },
         tooLarge},
        {"an announced length beyond the bound",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string((1 << 20) + 1) + "\r\n\r\n",
         [](int socket) { RawServer::send(socket, std::string((1 << 20) + 1, 'x')); }, tooLarge},
        // A byte every 50 ms keeps the stall rule quiet for ever: the trickle
        // goes on until the client gives up (or for minutes, far beyond the
        // deadline), so only the deadline can end the download.
        {"a trickle",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         [](int socket) {
             for (int i = 0; i < 6000 && RawServer::send(socket, chunk("x")); ++i) std::this_thread::sleep_for(50ms);
         },
         tooSlow},
        // Silent until the client hangs up: the answer can only be late,
        // however slowly the machine runs.
        {"a server that never answers", "", [](int socket) { waitForHangUp(socket); }, tooSlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server(c.head, c.write);
        const fs::path file = home.root() / "Velmora-1.4.0.tar.gz.download";
        const FeedTransfer::Limits& limits = c.error == tooSlow ? forTheDeadline : forTheBound;
        EXPECT_EQ(FeedTransfer::download(server.base() + "/mac/Velmora-1.4.0.tar.gz", file, limits), c.error);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "a partial download stays behind";
    }
}

TEST(FeedTransferTest, ABodyWithinTheBoundIsWrittenWholeAndOnlyAsFarAsAnnounced)
{
    velmora::test::TempHome home;
    const FeedTransfer::Limits limits{1 << 20, 5s};
    const fs::path file = home.root() / "download";
    {
        const std::string body(1 << 20, 'r');
        RawServer server("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                         [&](int socket) { RawServer::send(socket, chunk(body) + chunk("")); });
        EXPECT_EQ(FeedTransfer::download(server.base() + "/r", file, limits), "");
        EXPECT_EQ(readFile(file), body) << "exactly the bound is still a release";
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    {
        // More bytes than the announced length: what follows it is not the body.
        RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
                         [](int socket) { RawServer::send(socket, "0123456789" + std::string(1 << 16, 'z')); });
        EXPECT_EQ(FeedTransfer::download(server.base() + "/r", file, limits), "");
        EXPECT_EQ(readFile(file), "0123456789");
    }
    {
        RawServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here");
        EXPECT_FALSE(FeedTransfer::download(server.base() + "/r", file, limits).empty());
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST(FeedTransferTest, FailuresAreToldInTheAppsOwnWords)
{
    velmora::test::TempHome home;
    const FeedTransfer::Limits limits{1 << 20, 5s};
    const fs::path file = home.root() / "download";
    const ClosedPort nobody;
    const std::string closed = nobody.base();
    const auto headerLines = [](std::size_t length, int count) {
        return [length, count](int socket) {
            const std::string line = "X-Padding: " + std::string(length - 13, 'a') + "\r\n";
            for (int i = 0; i < count && RawServer::send(socket, line); ++i) {
            }
            RawServer::send(socket, "Content-Length: 0\r\n\r\n");
        };
    };
    struct Case {
        const char* what;
        std::string head;
        RawServer::Writer write;
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {"a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", {}, {},
         "the connection was lost"},
        {"an answer that is not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", {}, {}, "the server's answer could not be read"},
        {"a refusal", "HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here", {}, {},
         "the download host did not send the update"},
        {"a server error", "HTTP/1.1 503 Unavailable\r\nContent-Length: 0\r\n\r\n", {}, {},
         "the download host did not send the update"},
        {"400 KB of short header lines", "HTTP/1.1 200 OK\r\n", headerLines(1000, 400), {},
         "the server's answer is larger than this app accepts"},
        {"400 KB of long header lines", "HTTP/1.1 200 OK\r\n", headerLines(99 * 1024, 4), {},
         "the server's answer is larger than this app accepts"},
        {"nobody listening", "", {}, closed + "/r", "the server could not be reached"},
        {"another scheme", "", {}, "ftp://127.0.0.1/r", "the address is not one this app can use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server(c.head, c.write);
        const std::string url = c.url.empty() ? server.base() + "/r" : c.url;
        EXPECT_EQ(FeedTransfer::download(url, file, limits), c.error);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        // The feed's own reads word theirs the same way.
        if (c.error != "the download host did not send the update") {
            EXPECT_EQ(FeedTransfer::get(url, 5, 1 << 20).error, c.error);
        }
    }
}

// The clean-up at every start removes downloads a crash left half-written,
// and runs beside the updater's first download: a download under way, or
// just told whole, is never one of them, however the two fall together.
TEST(FeedTransferTest, TheCleanUpAtAStartNeverTakesADownload)
{
    velmora::test::TempHome home;
    const fs::path folder = home.root() / "run";
    fs::create_directories(folder);
    const fs::path file = folder / "Velmora-1.4.0.tar.gz";
    const std::string body(4096, 'r');
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + body);
    std::atomic<bool> downloading{true};
    std::thread cleanUp([&] {
        while (downloading)
            update::heal(folder / "velmora-update.log", folder, folder / "mounts", "1.3.2", "127.0.0.1");
    });
    int lost = 0;
    for (int i = 0; i < 300; ++i) {
        // A failure ends the loop rather than the test, so that the clean-up
        // is still stopped and joined.
        const std::string error = FeedTransfer::download(server.base() + "/r", file, {1 << 20, 60s});
        if (!error.empty()) {
            ADD_FAILURE() << error;
            break;
        }
        lost += !fs::exists(file) || readFile(file) != body;
    }
    downloading = false;
    cleanUp.join();
    EXPECT_EQ(lost, 0);
    EXPECT_FALSE(fs::exists(file.string() + ".download"));
}

TEST(FeedTransferTest, AReleaseMayHoldFourGibibytesWithTimeInProportion)
{
    const FeedTransfer::Limits release = FeedTransfer::Limits::release();
    EXPECT_EQ(release.mostBytes, std::uint64_t(4) << 30);
    // A slow but steady mebibyte a second brings the largest release in time.
    EXPECT_EQ(release.deadline, std::chrono::milliseconds((4096 + 300) * 1000));
}

// A lost route often shows first as a name server that never answers: the
// feed's own bound still ends the wait, not the name server's patience.
TEST(FeedTransferTest, ANameServerThatNeverAnswersIsWaitedForOnlyAsLongAsTheBound)
{
    const auto run = velmora::testing::withSilentNameServer([] {
        const FeedTransfer::Answer answer = FeedTransfer::get("https://download.velmora.invalid/mac/latest.json", 2, 1024);
        return answer.body || answer.error.empty() ? 1 : 0;
    });
    if (!run) GTEST_SKIP() << "this computer cannot give a process its own network";
    EXPECT_EQ(run->status, 0) << "no body and a clause that says why";
    EXPECT_LT(run->took, 6s);
}

} } // namespace
