// The window keeps answering while reads wait on a directory that never
// answers: run again as a program of its own on two processors, so that
// every pool that sizes itself to the processors is as small as on a small
// machine, and timed from outside, as the person would.
#include "Velmora/Details/EscrowModel.h"
#include "Velmora/Devices/PortableHub.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Notify/PushService.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Requests/YourAsksModel.h"
#include "Velmora/Requests/tests/RequestsWorld.h"
#include "Velmora/Shell/MacCommands.h"
#include "Velmora/Shell/MacHome.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/SentRequests.h"
#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/FreshRun.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using namespace std::chrono_literals;
using test::RequestsWorld;
using velmora::testing::FakeDirectory;

// What the run says once every read waits on its directory and the window
// is ready to be asked; each time it is asked and has answered; what it is
// told to end with.
const std::string kWaiting = "every read waits";
const std::string kAsk = "ask";
const std::string kAnswered = "answered";
const std::string kEnd = "end";
// What the run says of the reads that reached the directory: "reached 6 of 6".
const std::string kReached = "reached ";

// Whether the run said `what` within `most`; what it says before is passed by.
bool saidWithin(velmora::test::ChildProcess& run, const std::string& what, std::chrono::milliseconds most,
                std::string* heard = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + most;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        const std::optional<std::string> line = run.readLine(left);
        if (!line) return false;
        if (line->rfind(what, 0) == 0) {
            if (heard) *heard = *line;
            return true;
        }
    }
}

// The person opens "Send a request" and looks a mark up, while the home
// window checks the mark's registration and "Requests for you", "Requests
// you sent" and "Official checks" read their lists, all from a directory that
// takes every request and never answers. Each screen's read holds a worker
// until it gives up a minute later; the window, asked again and again, answers
// and repaints within a tenth of a second all the same. On two processors Qt's
// own pool has two threads, which the window's painting waits on for its
// large fills.
//
// The machine may be shared by several copies of the tests: every answer
// comes within five seconds (a frozen window answers after the reads give
// up), and the quickest of them within the tenth of a second a person takes
// as at once.
TEST(WindowWhileReadsWaitTest, TheWindowAnswersWhileEveryScreenReadsFromASilentDirectory)
{
    velmora::test::TempHome home;
    const std::string program = velmora::test::thisProgram();
    ASSERT_FALSE(program.empty());
    velmora::test::ChildProcess::Options options;
    options.environment = velmora::test::freshEnvironment(home.root() / "program", {});
    options.talk = true;
    options.most = std::chrono::seconds(20);
    options.cores = 2;
    velmora::test::ChildProcess run("The window", program,
                                    {"--gtest_also_run_disabled_tests",
                                     "--gtest_filter=WindowWhileReadsWaitTest.DISABLED_AnswersAsAskedWhileItsScreensRead"},
                                    options);
    ASSERT_TRUE(run.started());
    std::string reached;
    ASSERT_TRUE(saidWithin(run, kReached, 60s, &reached)) << "the window stopped answering as its screens began to read";
    EXPECT_EQ(reached.substr(kReached.size()), "6 of 6") << "a read waited behind another, never reaching the directory";
    ASSERT_TRUE(saidWithin(run, kWaiting, 20s));

    std::optional<std::chrono::steady_clock::duration> quickest;
    for (int asked = 0; asked < 5; ++asked) {
        QTest::qSleep(50);
        const auto at = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.writeLine(kAsk));
        const bool answered = saidWithin(run, kAnswered, 5s);
        const auto took = std::chrono::steady_clock::now() - at;
        ASSERT_TRUE(answered) << "the window did not answer within 5 s while the reads waited";
        quickest = std::min(quickest.value_or(took), took);
    }
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(*quickest).count(), 100)
        << "the window answered no sooner than that while the reads waited";
    EXPECT_TRUE(run.writeLine(kEnd));
    const velmora::test::ChildEnd end = run.finish();
    EXPECT_TRUE(end.ended) << "the window was still there 20 s after it was told to end";
    EXPECT_TRUE(end.clean()) << "the window " << end.told() << "\n" << end.output;
}

// The program of the test above.
TEST(WindowWhileReadsWaitTest, DISABLED_AnswersAsAskedWhileItsScreensRead)
{
    RequestsWorld w;
    auto identity = std::make_shared<velmora::test::ScriptedPortableIdentity>();
    identity->setHasDeviceList(false);
    PortableHub hub(identity);
    IdentityModel model(w.base(), hub, VelmoraHTTP::session());
    auto window = std::make_unique<MacHome>(model, MacCommands::shared(), PushService::shared());
    window->show();
    model.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.state().kind == IdentityModel::State::Kind::ready; }, 20000));
    // What the window read as it opened has come back.
    ASSERT_TRUE(workPool()->waitForDone(20000));
    QCoreApplication::processEvents();

    // From here on the directory takes every request and never answers.
    for (const char* method : {"GET", "POST"})
        w.fake.on(method, "/api/.*", [](const auto&, const auto&, auto&) { return FakeDirectory::Reply::silent(); });
    const std::size_t before = w.fake.requests().size();

    // "Send a request": a mark looked up by its number.
    window->setSheet(HomeSheet::of(HomeSheet::Kind::askSomeone));
    QCoreApplication::processEvents();
    ASSERT_NE(window->sheetWindow(), nullptr);
    auto* field = window->sheetWindow()->findChild<QLineEdit*>(QStringLiteral("markNumberField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QString::fromStdString(w.theirs));
    QTest::keyClick(field, Qt::Key_Return);
    // The home window's check of the mark's registration.
    model.checkRegistration();
    // "Requests for you" and the agreements.
    RequestsModel requests(w.base(), QString::fromStdString(w.mine));
    requests.loadInbox();
    requests.loadBindings();
    // "Requests you sent".
    YourAsksModel asks(w.base(), QString::fromStdString(w.mine),
                       IdentityKey::authContext(std::string(Requests::Sent::listingPrompt),
                                                Requests::Sent::contextReuseSeconds));
    asks.load();
    // "Official checks".
    EscrowModel escrow(w.base(), QString::fromStdString(w.mine),
                       [&w](const QString& mark) { return w.model->roster(mark); });
    escrow.load();
    constexpr std::size_t reads = 6;
    [[maybe_unused]] const bool all = QTest::qWaitFor([&] { return w.fake.requests().size() - before >= reads; }, 10000);
    std::printf("\n%s%zu of %zu\n", kReached.c_str(), std::min(w.fake.requests().size() - before, reads), reads);
    std::fflush(stdout);

    // Each line asks the window for an event round-trip and a paint of what
    // the person sees.
    bool ended = false;
    std::string heard;
    QSocketNotifier asked(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&asked, &QSocketNotifier::activated, &asked, [&] {
        char part[256];
        const ssize_t n = ::read(STDIN_FILENO, part, sizeof part);
        if (n <= 0) {
            ended = true;
            asked.setEnabled(false);
            return;
        }
        heard.append(part, static_cast<std::size_t>(n));
        for (std::size_t at = heard.find('\n'); at != std::string::npos; at = heard.find('\n')) {
            const std::string line = heard.substr(0, at);
            heard.erase(0, at + 1);
            if (line == kEnd) {
                ended = true;
            } else if (line == kAsk) {
                window->repaint();
                window->sheetWindow()->repaint();
                std::printf("%s\n", kAnswered.c_str());
                std::fflush(stdout);
            }
        }
    });
    std::printf("%s\n", kWaiting.c_str());
    std::fflush(stdout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));

    // Whatever still waits is cut, as at quit, and has ended before the
    // screens it would report to go.
    VelmoraHTTP::endAll();
    EXPECT_TRUE(workPool()->waitForDone(20000));
    QCoreApplication::processEvents();
    window.reset();
}

} } // namespace
} // namespace velmora::app
