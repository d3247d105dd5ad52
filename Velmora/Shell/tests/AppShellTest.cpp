/*
 * Drives the shell through key clicks, menu triggers, file-open calls and one full launch, then
 * reads the outcome from the shared command object, the updater and the push service. A menu
 * action or delegate call leaves a route or a file in MacCommands::shared(), and the home window
 * clears it once handled. The menu tests use a bare window with no home window behind it, so there
 * the tests do the clearing. The shared objects outlive each test, so a test starts from emptied
 * commands, compares the updater's counter with an earlier reading, and sets push reachability
 * back to true.
 */
#include "Velmora/Notify/PushService.h"
#include "Velmora/Shell/HomeSections.h"
#include "Velmora/Shell/MacHome.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Shell/MacAppDelegate.h"
#include "Velmora/Shell/MacCommands.h"
#include "Velmora/Shell/MacMenus.h"
#include "Velmora/Shell/VelmoraMacApp.h"
#include "Velmora/Update/Updater.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using Route = MacCommands::Route;

namespace {

// The shared command object with nothing pending, as the home window leaves
// it after handling a request.
MacCommands& freshCommands()
{
    MacCommands& commands = MacCommands::shared();
    // Setting a route that is already set sends no routeChanged, so one left over from another
    // test could hide the first change a spy is meant to count.
    commands.setRoute(std::nullopt);
    commands.setOpenFile(std::nullopt);
    return commands;
}

// A plain main window carrying the installed menus. Nothing here consumes a request, so a route
// stays set until the test clears or replaces it.
struct MenuWindow {
    MenuWindow()
    {
        installMacMenus(*window.menuBar(), freshCommands(), Updater::shared());
        window.show();
        window.activateWindow();
        // Key clicks reach menu shortcuts only while the window is active, so the constructor
        // waits for that. A fatal ASSERT cannot be used in a constructor, so after a failed wait
        // the test still goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QMainWindow window;
};

} // namespace

TEST(MacCommandsTest, ShortcutsSetRoutesAndARepeatNotifiesOnce)
{
    MenuWindow menus;
    MacCommands& commands = MacCommands::shared();
    // Created after the menus are installed, so the count leaves out the clearing done by
    // freshCommands().
    QSignalSpy spy(&commands, &MacCommands::routeChanged);

    QTest::keyClick(&menus.window, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&menus.window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(commands.route(), Route::scan);
    EXPECT_EQ(spy.count(), 1);

    // A later command replaces one not yet handled.
    QTest::keyClick(&menus.window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(commands.route(), Route::devices);
    // Two changes so far: none to scan, then scan to devices. The repeated Ctrl+S added nothing.
    EXPECT_EQ(spy.count(), 2);

    // Once the home window has cleared it, the same command works again.
    commands.setRoute(std::nullopt);
    QTest::keyClick(&menus.window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(commands.route(), Route::scan);

    const std::pair<Qt::Key, Route> keys[] = {
        {Qt::Key_O, Route::signDocument}, {Qt::Key_I, Route::inbox}, {Qt::Key_M, Route::present}};
    for (const auto& [key, route] : keys) {
        // Clearing first means a key that does nothing leaves no route and fails, instead of
        // passing on an earlier value.
        commands.setRoute(std::nullopt);
        QTest::keyClick(&menus.window, key, Qt::ControlModifier);
        EXPECT_EQ(commands.route(), route);
    }
}

TEST(MacCommandsTest, MenusListTheirCommandsInOrderWithTheEllipsisCharacter)
{
    MenuWindow menus;
    struct Item {
        QString title;
        QKeySequence shortcut;
        std::optional<Route> route;
    };
    // Triggers each action for real and reads back the route it set, with separators recorded as
    // "-". Since commands do run, this must not be given the application menu, whose Quit closes
    // the window.
    const auto items = [](QMenu* menu) {
        std::vector<Item> out;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                out.push_back(Item{QStringLiteral("-"), {}, std::nullopt});
                continue;
            }
            // Without this, an action that sets no route would be listed with the route of the
            // action before it.
            MacCommands::shared().setRoute(std::nullopt);
            action->trigger();
            out.push_back(Item{action->text(), action->shortcut(), MacCommands::shared().route()});
        }
        return out;
    };
    QStringList titles;
    for (QAction* top : menus.window.menuBar()->actions()) titles << top->text();
    EXPECT_EQ(titles, (QStringList{"Velmora", "File", "Mark", "Help"}));

    // Menus are looked up by object name, not title, so names such as "markMenu" are something
    // installMacMenus must keep.
    const auto mark = items(menus.window.menuBar()->findChild<QMenu*>(QStringLiteral("markMenu")));
    // Seven commands and two separators, nine rows in all. An empty shortcut string means the
    // action must have no shortcut.
    const std::vector<std::tuple<QString, QString, std::optional<Route>>> expected = {
        {"Scan", "Ctrl+S", Route::scan},
        {"Requests for You", "Ctrl+I", Route::inbox},
        {QString::fromUtf8("Send a Request\u2026"), "", Route::askSomeone},
        {"Official Checks", "", Route::escrow},
        {"-", "", std::nullopt},
        {"Your Devices", "Ctrl+D", Route::devices},
        {"Documents You Signed", "", Route::signed_},
        {"-", "", std::nullopt},
        {"Show My Mark", "Ctrl+M", Route::present},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(mark.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(std::get<0>(expected[i]).toStdString());
        EXPECT_EQ(mark[i].title, std::get<0>(expected[i]));
        // The portable form reads "Ctrl+S" whatever the language or platform, so it can be
        // compared with fixed text.
        EXPECT_EQ(mark[i].shortcut.toString(QKeySequence::PortableText), std::get<1>(expected[i]));
        EXPECT_EQ(mark[i].route, std::get<2>(expected[i]));
    }
    const auto file = items(menus.window.menuBar()->findChild<QMenu*>(QStringLiteral("fileMenu")));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].title, QString::fromUtf8("Sign a Document\u2026"));
    // The title must end in the single character U+2026, not three full stops.
    EXPECT_FALSE(file[0].title.contains(QStringLiteral("...")));
    const auto help = items(menus.window.menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu")));
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].route, Route::how);
}

// This desktop gives no application menu: the first menu ends with "Quit",
// and it and Ctrl+Q (wherever the keyboard is in the window) close the window
// as its close button does, which ends the application.
TEST(MacCommandsTest, QuitAndCtrlQCloseTheWindowAsItsCloseButtonDoes)
{
    // The close events the window is sent.
    struct Closes : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Close) ++count;
            // Returning false lets the close event go on to the window. Returning true would
            // swallow it, and the window would stay visible.
            return false;
        }
    };
    MenuWindow menus;
    auto* field = new QLineEdit(&menus.window);
    // The line edit holds the keyboard focus during the test, so Ctrl+Q is typed into a child
    // widget and still has to reach the menu's shortcut.
    menus.window.setCentralWidget(field);
    Closes closes;
    menus.window.installEventFilter(&closes);
    const QList<QAction*> first = menus.window.menuBar()->findChild<QMenu*>(QStringLiteral("applicationMenu"))->actions();
    // An empty list has no last element, so the test stops here rather than calling last() on it.
    ASSERT_FALSE(first.isEmpty());
    QAction* quit = first.last();
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    EXPECT_EQ(quit->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Q"));

    const std::function<void()> ways[] = {
        [&] { QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier); },
        [&] { quit->trigger(); },
    };
    for (const auto& way : ways) {
        // Closing only hides this window, so each way begins by showing it and making it active
        // again.
        menus.window.show();
        menus.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&menus.window));
        field->setFocus();
        const int before = closes.count;
        way();
        QCoreApplication::processEvents();
        // Exactly one more close event is expected. A way that closed the window twice would give
        // before + 2 and fail.
        EXPECT_EQ(closes.count, before + 1);
        EXPECT_FALSE(menus.window.isVisible());
    }
}

TEST(MacCommandsTest, EachUpdateCheckChoiceStartsItsOwnCheck)
{
    MenuWindow menus;
    Updater& updater = Updater::shared();
    // The updater is shared by the whole process and may already have started checks, so only the
    // difference is tested.
    const int before = updater.checksStarted();
    QAction* check = menus.window.menuBar()->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QString::fromUtf8("Check for Updates\u2026"));
    check->trigger();
    check->trigger();
    QCoreApplication::processEvents();
    // The second trigger comes straight after the first and still counts: two choices add two,
    // with neither folded into the other.
    EXPECT_EQ(updater.checksStarted(), before + 2);
    EXPECT_EQ(updater.manualStatus(), QString::fromUtf8("Checking\u2026"));
}

TEST(MacAppDelegateTest, OnlyTheFirstPdfGoesToTheHomeWindow)
{
    MacCommands& commands = freshCommands();
    MacAppDelegate delegate(&commands);
    QSignalSpy spy(&commands, &MacCommands::openFileChanged);
    const QUrl text = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    const QUrl upper = QUrl::fromLocalFile(QStringLiteral("/tmp/b.PDF"));
    const QUrl lower = QUrl::fromLocalFile(QStringLiteral("/tmp/c.pdf"));

    delegate.openURLs({text});
    EXPECT_EQ(commands.openFile(), std::nullopt);
    delegate.openURLs({text, upper, lower});
    // The text file is skipped, the suffix matches in either case, and the first match wins: from
    // a.txt, b.PDF and c.pdf the file kept is b.PDF.
    EXPECT_EQ(commands.openFile(), upper);
    delegate.openURLs({upper});
    // One notification over three calls: the first holds no PDF, the second sets b.PDF, and the
    // third names the file already pending.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST(MacAppDelegateTest, TokensAreStoredAsHexAndAFailedRegistrationMeansNoPushServiceHere)
{
    PushService& push = PushService::shared();
    MacAppDelegate delegate(&freshCommands(), &push);
    // The length is given explicitly so that exactly two bytes are passed. Byte 0a must keep its
    // leading zero, which gives "0abc" and not "abc".
    delegate.didRegisterForRemoteNotifications(QByteArray("\x0a\xbc", 2));
    EXPECT_EQ(push.token(), QStringLiteral("0abc"));
    EXPECT_EQ(PushClient::tokenHex(QByteArray()), QString());

    // The token provider fails only because no push service can be reached
    // from this computer: that is no failure to try again, and the standing
    // says what this computer shows instead.
    push.setStanding(PushService::Standing{PushService::Standing::Kind::setUp, {}});
    // Starts after the standing is set by hand, so only changes caused by the failures are
    // counted. Two failures in a row must give one change.
    QSignalSpy spy(&push, &PushService::standingChanged);
    delegate.didFailToRegisterForRemoteNotifications();
    delegate.didFailToRegisterForRemoteNotifications();
    EXPECT_FALSE(push.pushServiceReachable());
    const PushService::Standing::Kind kind = push.standing().kind;
    // Which of the two kinds appears depends on the machine running the test, so either is
    // accepted.
    EXPECT_TRUE(kind == PushService::Standing::Kind::noServer || kind == PushService::Standing::Kind::localOnly)
        << PushService::sentence(push.standing()).toStdString();
    EXPECT_FALSE(notificationsRowTurnsOn(kind));
    EXPECT_EQ(spy.count(), 1);
    // Put back to true, so that the launch test's check for false cannot pass on what this test
    // left behind.
    push.setPushServiceReachable(true);
}

TEST(VelmoraMacAppTest, LaunchOpensTheFirstPdfNamedAndStartsEverythingOnce)
{
    velmora::test::IdentityWorld world;
    // Stored before the application is built, because making the model is what removes the
    // override.
    world.defaults->set(DirectoryBase::storageKey, std::string("http://127.0.0.1:1/"));
    freshCommands();
    VelmoraMacApp app;
    // The stored override is gone once the model is made.
    EXPECT_EQ(world.defaults->object(DirectoryBase::storageKey), std::nullopt);
    EXPECT_EQ(app.model().base(), DirectoryBase::compiled());
    // Read before any events are processed here, while the model is still in its first state.
    EXPECT_EQ(app.model().state().kind, IdentityModel::State::Kind::checking);
    EXPECT_EQ(app.window().size(), QSize(980, 820));

    // Listens before the launch, so a file set during launch() itself is counted too.
    QSignalSpy pending(&app.commands(), &MacCommands::openFileChanged);
    app.launch({QStringLiteral("a.txt"), QStringLiteral("b.PDF"), QStringLiteral("c.pdf")});
    // The first PDF named reaches the home window, which cannot sign it
    // without a mark: one refusal, and the request is cleared.
    const QString refusal = QStringLiteral("A document can be signed once this Mac holds a mark.");
    QElapsedTimer timer;
    timer.start();
    // The refusal arrives through the event loop, so events are run in short turns for up to 20
    // seconds instead of sleeping.
    while (!app.model().log().contains(refusal) && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(app.model().log().contains(refusal));
    ASSERT_GE(pending.count(), 1);
    EXPECT_EQ(app.commands().openFile(), std::nullopt);
    // A single refusal shows that c.pdf was not offered as well and that b.PDF was not handled
    // twice.
    EXPECT_EQ(app.model().log().count(refusal), 1);
    EXPECT_TRUE(Updater::shared().started());
    EXPECT_TRUE(PushService::shared().started());

    // No push service reaches this computer, and the application knows it
    // from the start: turning on changes nothing, and the standing says
    // what is shown here (nothing without a notification server on the
    // session bus, this Mac's own notices with one), never a failure.
    EXPECT_FALSE(PushService::shared().pushServiceReachable());
    // The future is polled while events run, so any part of the work that needs this thread's
    // event loop can finish.
    const QFuture<void> on = PushService::shared().turnOn();
    timer.restart();
    while (!on.isFinished() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(on.isFinished());
    const PushService::Standing::Kind standing = PushService::shared().standing().kind;
    EXPECT_TRUE(standing == PushService::Standing::Kind::noServer
                || standing == PushService::Standing::Kind::localOnly);
    PushService::shared().setPushServiceReachable(true);

    // The window's own handler takes a file of any type, never a web link.
    freshCommands();
    app.openURL(QUrl(QStringLiteral("https://velmora.id/")));
    EXPECT_EQ(app.commands().openFile(), std::nullopt);
    app.openURL(QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")));
    // Unlike the delegate's openURLs, this handler accepts a .txt file. The value is read before
    // events run again, since the home window clears a request once it has handled it.
    EXPECT_EQ(app.commands().openFile(), QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")));
    freshCommands();
}

} } // namespace
