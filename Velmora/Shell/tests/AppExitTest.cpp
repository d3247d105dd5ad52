// The program ends as its last window closes, whatever the network is doing:
// run again as a program of its own, so that what the application waits for
// as it ends is seen from outside.
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/AskSomeoneView.h"
#include "Velmora/Shell/VelmoraMacApp.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/FreshRun.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FakeDirectory.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <optional>
#include <string>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

// Where the run below finds the directory, named by the test that runs it.
constexpr const char* kDirectoryVariable = "VELMORA_TEST_SILENT_DIRECTORY";
// What the run says once its requests are on their way, and as it closes its
// window; what it is told once the directory holds them.
const std::string kAsking = "asking the directory";
const std::string kClosing = "closing the window during the look-up";
const std::string kClose = "close";

// A directory that takes every request and never answers: the person closes
// "Send a request" while Velmora checks a number, and so the program, while
// other work of the window (a check of the device list, say) waits on the
// directory too. The program has gone well before either would give up (a
// minute). Run on the processors given (all of this process's when none).
void closeDuringALookUpOverASilentDirectory(std::optional<int> cores)
{
    velmora::test::TempHome home;
    velmora::testing::FakeDirectory fake;
    fake.on("GET", "/api/.*", [](const auto&, const auto&, auto&) {
        return velmora::testing::FakeDirectory::Reply::silent();
    });
    const std::string program = velmora::test::thisProgram();
    ASSERT_FALSE(program.empty());
    velmora::test::ChildProcess::Options options;
    options.environment = velmora::test::freshEnvironment(home.root() / "program",
                                                          {{kDirectoryVariable, fake.baseText() + "/"}});
    options.talk = true;
    // Ten seconds stand for "at once" on a machine six copies of the tests
    // share: far less than the minute after which the look-up gives up.
    options.most = std::chrono::seconds(10);
    options.cores = cores;
    velmora::test::ChildProcess run("The program", program,
                                    {"--gtest_also_run_disabled_tests",
                                     "--gtest_filter=AppExitTest.DISABLED_ClosesItsWindowDuringALookUp"},
                                    options);
    ASSERT_TRUE(run.started());
    const auto said = [&run](const std::string& what) {
        while (const std::optional<std::string> line = run.readLine())
            if (*line == what) return true;
        return false;
    };
    const auto reached = [&fake] {
        return !fake.requestsTo("/api/resolve/0a1b").empty()
            && !fake.requestsTo("/api/marks/0a1b2c3d4e5f6789/roster").empty();
    };
    bool closing = false;
    if (said(kAsking)) {
        // The window closes only once the directory holds both requests.
        for (int waited = 0; !reached() && waited < 200; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(reached()) << "the requests never reached the directory";
        closing = run.writeLine(kClose) && said(kClosing);
    }
    const velmora::test::ChildEnd end = run.finish();
    EXPECT_TRUE(closing) << end.output;
    EXPECT_TRUE(end.ended) << "the program was still running 10 s after its last window closed";
    EXPECT_TRUE(end.clean()) << "the program " << end.told() << "\n" << end.output;
}

TEST(AppExitTest, TheProgramClosedDuringALookUpOverASilentDirectoryEnds)
{
    closeDuringALookUpOverASilentDirectory(std::nullopt);
}

// On one processor, where a pool sized to the processors has one thread: the
// second read does not wait behind the first for its minute.
TEST(AppExitTest, TheProgramClosedDuringALookUpOverASilentDirectoryEndsOnOneProcessor)
{
    closeDuringALookUpOverASilentDirectory(1);
}

// The program of the tests above: the request sheet alone is its window.
TEST(AppExitTest, DISABLED_ClosesItsWindowDuringALookUp)
{
    const char* base = std::getenv(kDirectoryVariable);
    ASSERT_NE(base, nullptr) << "run by AppExitTest.TheProgramClosedDuringALookUpOverASilentDirectoryEnds";
    const std::optional<Url> directory = Url::parse(base);
    ASSERT_TRUE(directory.has_value());
    {
        AskSomeoneView view(*directory, QString(), {});
        view.resize(MacSheet::idealWidth, MacSheet::idealHeight);
        view.show();
        QCoreApplication::processEvents();
        auto* field = view.findChild<QLineEdit*>(QStringLiteral("markNumberField"));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QStringLiteral("0a1b2c3d4e5f6789"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(view.resolving());
        // Work that nothing stops but the end of the program.
        HTTPRequest roster;
        roster.url = *Url::parse(std::string(base) + "api/marks/0a1b2c3d4e5f6789/roster");
        QFuture<void> unowned = QtConcurrent::run(workPool(), [roster] {
            try {
                VelmoraHTTP::session().send(roster);
            } catch (const URLError&) {
            }
        });
        std::printf("\n%s\n", kAsking.c_str());
        std::fflush(stdout);
        std::string told;
        ASSERT_TRUE(std::getline(std::cin, told));
        ASSERT_EQ(told, kClose);
        QApplication::setQuitOnLastWindowClosed(true);
        QTimer::singleShot(0, &view, [&view] {
            std::printf("\n%s\n", kClosing.c_str());
            std::fflush(stdout);
            view.close();
        });
        VelmoraMacApp::exec();
    }
}

} } // namespace
} // namespace velmora::app
