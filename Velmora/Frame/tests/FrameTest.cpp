/*
 * Drives sheets, call state, notification settings, help text, screens and the presence box, and
 * compares exact sizes, colours and strings. Widget tests show real windows and turn the event
 * loop before they measure, because layouts, queued scrolls and window activation settle there.
 * The presence tests ask from a worker thread while the main thread keeps processing events, since
 * the box appears and is answered on the main thread, and a promise carries the answer back. The
 * environment variables, the application palette and the shared CallWatch outlive a single test,
 * so the tests that change them put them back.
 */
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/DialogPresenceGate.h"
#include "Velmora/Frame/HowItWorks.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Frame/NotificationsHealth.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TierWord.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;
using velmora::PresenceAnswer;
using velmora::PresenceRequest;

TEST(MacSheetTest, EverySheetHasTheSameLimits)
{
    // Declared before the sheets so that it is destroyed after them. The sheets live on the stack,
    // and each leaves its parent before the parent would delete its children.
    QWidget parent;
    MacSheet first(new QLabel(QStringLiteral("one")), &parent);
    MacSheet second(new QWidget(), &parent);
    // One sheet holds a label and the other a bare widget, so equal numbers show that the content
    // has no say in the limits or the size hint.
    for (MacSheet* sheet : {&first, &second}) {
        EXPECT_EQ(sheet->minimumSize(), QSize(560, 620));
        EXPECT_EQ(sheet->maximumWidth(), 720);
        // QWIDGETSIZE_MAX is Qt's value for no limit: the height may grow freely while the width
        // stops at 720.
        EXPECT_EQ(sheet->maximumHeight(), QWIDGETSIZE_MAX);
        EXPECT_EQ(sheet->sizeHint(), QSize(600, 760));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    }
    // Qt clamps a resize to the limits: 2000 comes down to 720, while 3000 stands because the
    // height has no upper limit.
    first.resize(2000, 3000);
    EXPECT_EQ(first.width(), 720);
    EXPECT_EQ(first.height(), 3000);
    // Both sides are below their minimum here, so 100 by 100 becomes 560 by 620.
    first.resize(100, 100);
    EXPECT_EQ(first.size(), QSize(560, 620));
}

TEST(CallWatchTest, EqualWritesAreSilentAndChangesNotifyOnce)
{
    CallWatch& watch = CallWatch::shared();
    EXPECT_EQ(&watch, &CallWatch::shared());
    // The instance is shared by the whole process, so this also requires that whatever ran earlier
    // left both flags false.
    EXPECT_FALSE(watch.onCall());
    EXPECT_FALSE(watch.capturing());

    // A spy counts from its construction on, so both are set up before the first write.
    QSignalSpy capturing(&watch, &CallWatch::capturingChanged);
    QSignalSpy onCall(&watch, &CallWatch::onCallChanged);
    watch.setCapturing(false);
    EXPECT_EQ(capturing.count(), 0);
    watch.setCapturing(true);
    // The repeated true is an equal write, so the count below stays at 1.
    watch.setCapturing(true);
    EXPECT_EQ(capturing.count(), 1);
    // This is the second real change, and it also leaves the shared instance as the test found it.
    watch.setCapturing(false);
    EXPECT_EQ(capturing.count(), 2);
    watch.setOnCall(false);
    EXPECT_EQ(onCall.count(), 0);
}

TEST(NotificationsHealthTest, SnapshotFromTheServiceSettings)
{
    using NotificationsHealth::Authorization;
    struct Case {
        const char* name;
        NotificationsHealth::Settings settings;
        NotificationsHealth::Snapshot expected;
    };
    // A row gives the authorization number, the time-sensitive number and the low-power flag, then
    // the expected status, time-sensitive, background refresh and low-power values. For
    // time-sensitive, 0 and 2 both read as true and 1 as false, so {2, 1, false} gives authorized,
    // false, true, false.
    const Case cases[] = {
        {"not determined", {0, 2, false}, {Authorization::notDetermined, true, true, false}},
        {"denied", {1, 2, false}, {Authorization::denied, true, true, false}},
        {"authorized", {2, 2, false}, {Authorization::authorized, true, true, false}},
        {"provisional", {3, 2, false}, {Authorization::provisional, true, true, false}},
        {"ephemeral", {4, 2, false}, {Authorization::ephemeral, true, true, false}},
        {"a status added later reads as authorized", {9, 2, false}, {Authorization::authorized, true, true, false}},
        {"time-sensitive not supported is true", {2, 0, false}, {Authorization::authorized, true, true, false}},
        {"time-sensitive disabled is false", {2, 1, false}, {Authorization::authorized, false, true, false}},
        {"low power keeps background refresh", {2, 2, true}, {Authorization::authorized, true, true, true}},
    };
    for (const Case& c : cases) {
        // The rows share one expectation, so the trace is what tells a failure report which row it
        // came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotificationsHealth::snapshotOf(c.settings), c.expected);
    }

    // A source with fixed answers takes the place of the system's, which shows that snapshot()
    // reads through the interface and then maps like snapshotOf(): 3 gives provisional, 0 gives
    // true, and the low-power flag passes through.
    struct Fixed final : NotificationsHealth::Source {
        NotificationsHealth::Settings read() override { return {3, 0, true}; }
    } source;
    EXPECT_EQ(NotificationsHealth::snapshot(source),
              (NotificationsHealth::Snapshot{Authorization::provisional, true, true, true}));
}

TEST(NotificationsHealthTest, TheSettingsAreThoseOfThisDesktopAndOnlyWhenItsProgramIsHere)
{
    // Two directories stand in for the search path, so the result does not depend on which desktop
    // programs this machine has installed.
    QTemporaryDir bin, other;
    ASSERT_TRUE(bin.isValid() && other.isValid());
    // Writes a small script under the given name. The executable bit is the one difference between
    // a program that counts as present and one that does not.
    const auto program = [](const QTemporaryDir& dir, const QString& name, bool executable = true) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       : QFile::ReadOwner | QFile::WriteOwner);
    };
    program(bin, QStringLiteral("gnome-control-center"));
    // The newer KDE program is left out on purpose, so that the KDE row has to fall back to this
    // one.
    program(bin, QStringLiteral("systemsettings5"));
    program(other, QStringLiteral("xfce4-notifyd-config"), false);
    program(other, QStringLiteral("mate-notification-properties"));
    const QString path = bin.path() + QStringLiteral(":") + other.path();
    // A row gives the desktop list, the search path and the expected command: the program's full
    // path and then its arguments, or nullopt when none can be run. Names match without regard to
    // case, and an unknown name such as ubuntu is passed over. In XFCE:MATE:GNOME the XFCE file is
    // not executable, so MATE's program in the second directory is taken, although GNOME's lies in
    // the first.
    const struct {
        const char* desktops;
        QString path;
        std::optional<QStringList> command;
    } cases[] = {
        {"GNOME", path, QStringList{bin.filePath("gnome-control-center"), "notifications"}},
        {"ubuntu:GNOME", path, QStringList{bin.filePath("gnome-control-center"), "notifications"}},
        {"gnome", path, QStringList{bin.filePath("gnome-control-center"), "notifications"}},
        // The older settings program when the newer is not here.
        {"KDE", path, QStringList{bin.filePath("systemsettings5"), "kcm_notifications"}},
        {"MATE", path, QStringList{other.filePath("mate-notification-properties")}},
        // A file that cannot be run is no settings program.
        {"XFCE", path, std::nullopt},
        // The first named desktop with a program here wins.
        {"XFCE:MATE:GNOME", path, QStringList{other.filePath("mate-notification-properties")}},
        {"", path, std::nullopt},
        {"Hyprland", path, std::nullopt},
        {"GNOME", other.path(), std::nullopt},
        {"GNOME", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktops);
        EXPECT_EQ(NotificationsHealth::settingsCommand(QString::fromLatin1(c.desktops), c.path), c.command);
    }

    // Opening starts the program that was found, and nothing when none was.
    const std::optional<QByteArray> desktops = qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP")
                                                   ? std::optional(qgetenv("XDG_CURRENT_DESKTOP"))
                                                   : std::nullopt;
    // The variables belong to the whole process, so their values are kept here and put back at the
    // end of the test.
    const QByteArray oldPath = qgetenv("PATH");
    QStringList started;
    // Records the command instead of starting it, and reports success, so openSettings() can
    // return true without a window appearing.
    const auto launcher = [&](const QString& name, const QStringList& arguments) {
        started = QStringList{name} + arguments;
        return true;
    };
    // openSettings() is given nothing but the launcher, so the search path and the desktop have to
    // reach it through the environment.
    qputenv("PATH", path.toLocal8Bit());
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_TRUE(NotificationsHealth::openSettings(launcher));
    EXPECT_EQ(started, (QStringList{bin.filePath("gnome-control-center"), "notifications"}));
    // Emptied so that the check after the next call proves the launcher was not called, rather
    // than seeing the GNOME command again.
    started.clear();
    qputenv("XDG_CURRENT_DESKTOP", "Hyprland");
    EXPECT_FALSE(NotificationsHealth::openSettings(launcher));
    EXPECT_TRUE(started.isEmpty());
    // A variable that was unset is unset again, since an empty value is not the same as none.
    if (desktops) qputenv("XDG_CURRENT_DESKTOP", *desktops);
    else qunsetenv("XDG_CURRENT_DESKTOP");
    qputenv("PATH", oldPath);
}

TEST(AppAttestTest, AvailabilitySentences)
{
    // The two-argument form takes both facts from the caller, so both sentences can be checked on
    // whichever platform runs the test.
    EXPECT_EQ(appAttestAvailabilityMessage(true, QStringLiteral("macOS 26.4.0")),
              QStringLiteral("Apple's App Attest is available on this Mac (macOS 26.4.0). Custody can be "
                             "Apple-confirmed here."));
    EXPECT_EQ(appAttestAvailabilityMessage(false, QStringLiteral("macOS 26.4.0")),
              QStringLiteral("Apple's App Attest is not available to this app on macOS 26.4.0. Custody for this "
                             "Mac says Apple did not check it."));
    // This platform has no App Attest.
    const QString here = appAttestAvailabilityMessage();
    // The middle of the sentence names the running system, which varies, so only its fixed start
    // and end are compared.
    EXPECT_TRUE(here.startsWith(QStringLiteral("Apple's App Attest is not available to this app on "))) << here.toStdString();
    EXPECT_TRUE(here.endsWith(QStringLiteral("Apple did not check it."))) << here.toStdString();
}

TEST(HowItWorksTest, SectionsByRawValue)
{
    EXPECT_EQ(How::allSections.size(), 11u);
    EXPECT_EQ(How::fromRaw(QStringLiteral("mark")), HowSection::mark);
    // The enumerator has a trailing underscore because register is a C++ keyword; the raw value
    // has none.
    EXPECT_EQ(How::fromRaw(QStringLiteral("register")), HowSection::register_);
    EXPECT_EQ(How::fromRaw(QStringLiteral("limits")), HowSection::limits);
    // Matching is exact in case, and a null string gives no section rather than a default one.
    EXPECT_EQ(How::fromRaw(QStringLiteral("Mark")), std::nullopt);
    EXPECT_EQ(How::fromRaw(QString()), std::nullopt);
    for (HowSection s : How::allSections) {
        SCOPED_TRACE(How::rawValue(s).toStdString());
        // The round trip also shows that no two sections share a raw value: fromRaw() could return
        // just one of the two, and the other would fail here.
        EXPECT_EQ(How::fromRaw(How::rawValue(s)), s);
        EXPECT_FALSE(How::textOf(s).title.isEmpty());
        EXPECT_FALSE(How::textOf(s).paragraphs.isEmpty());
    }
    EXPECT_EQ(How::textOf(HowSection::devices).title, QStringLiteral("My devices"));
    EXPECT_EQ(How::textOf(HowSection::devices).paragraphs.size(), 8);
    EXPECT_TRUE(How::textOf(HowSection::scan).paragraphs[0].contains(QStringLiteral("2\u00d7 lens")));
}

TEST(HowItWorksTest, OpenedAtTheTopEveryTitleIsInk)
{
    // With no section asked for, there is nothing to scroll to and no title to pick out.
    HowView view(std::nullopt);
    view.resize(600, 760);
    view.show();
    // Lets the layout and any queued scroll run first; a scroll position of 0 would mean little if
    // it were read before them.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.screen()->scrollArea()->verticalScrollBar()->value(), 0);
    for (HowSection s : How::allSections) {
        EXPECT_EQ(view.title(s)->tint().member, PaletteMember::ink);
    }

    // Only the tiers section has the tier list: six tiers, weakest first,
    // then the closing sentence.
    const QList<TierWord*> tiers = view.findChildren<TierWord*>();
    // Fatal on a mismatch, because the loop below uses the same index for the list of six words.
    ASSERT_EQ(tiers.size(), 6);
    const QStringList words{"YOU TYPED IT", "READ FROM YOUR DOCUMENT", "ANOTHER PERSON VOUCHED FOR IT",
                            "CONFIRMED BY APPLE WALLET", "CONFIRMED BY THE ISSUER", "READ FROM THE PASSPORT CHIP"};
    QWidget* tiersBlock = view.block(HowSection::tiers);
    // Starts below zero so that a first tier at the very top of the block, y = 0, still counts as
    // further down.
    int lastY = -1;
    for (int i = 0; i < tiers.size(); ++i) {
        EXPECT_TRUE(tiersBlock->isAncestorOf(tiers[i]));
        EXPECT_EQ(tiers[i]->word()->shownText(), words[i]);
        // Mapped into the block's coordinates, because y() alone is relative to each tier's own
        // parent and could not be compared between tiers.
        const int y = tiers[i]->mapTo(tiersBlock, QPoint(0, 0)).y();
        EXPECT_GT(y, lastY);
        lastY = y;
    }
    auto* closing = view.findChild<KitText*>(QStringLiteral("howTierClosing"));
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->text(), QStringLiteral("Nothing in this app marks your own word as verified."));
    EXPECT_GT(closing->mapTo(tiersBlock, QPoint(0, 0)).y(), lastY);
}

TEST(HowItWorksTest, HelpButtonOpensTheSheetAtItsSection)
{
    QWidget window;
    window.resize(700, 800);
    auto* help = new HelpButton(HowSection::devices, &window);
    help->setObjectName(QStringLiteral("helpButton"));
    window.show();
    EXPECT_GE(help->width(), 44);
    EXPECT_GE(help->height(), 44);
    EXPECT_EQ(help->accessibleName(), QStringLiteral("How Velmora works"));

    QTest::mouseClick(help, Qt::LeftButton);
    // Fatal, because the lines below use the sheet, which matters only once it is open.
    ASSERT_TRUE(help->isOpen());
    auto* view = help->sheet()->findChild<HowView*>();
    ASSERT_NE(view, nullptr);
    // The sheet opens at its own size, within the sheet limits, as it is.
    EXPECT_EQ(help->sheet()->size(), QSize(MacSheet::idealWidth, MacSheet::idealHeight));
    EXPECT_GE(help->sheet()->minimumWidth(), MacSheet::minWidth);
    EXPECT_GE(help->sheet()->minimumHeight(), MacSheet::minHeight);
    EXPECT_LE(help->sheet()->maximumWidth(), MacSheet::maxWidth);
    // The view fills the sheet edge to edge, with no margin from a layout around it.
    EXPECT_EQ(view->size(), help->sheet()->size());
    EXPECT_EQ(view->section(), HowSection::devices);
    EXPECT_EQ(view->title(HowSection::devices)->tint().member, PaletteMember::positive);
    EXPECT_EQ(view->title(HowSection::mark)->tint().member, PaletteMember::ink);

    // The devices block's top comes to rest just under the header.
    Screen* screen = view->screen();
    QCoreApplication::processEvents(); // the scroll is queued one step after showing
    // A position above 0 shows that the view really scrolled; the block's top alone could not tell
    // that from a page that happened to begin there.
    EXPECT_GT(screen->scrollArea()->verticalScrollBar()->value(), 0);
    // Measured in the screen's coordinates, where the header takes up the first headerHeight()
    // points, so equality means the block starts exactly at its lower edge.
    const QPoint top = view->block(HowSection::devices)->mapTo(screen, QPoint(0, 0));
    EXPECT_EQ(top.y(), screen->headerHeight());

    auto* close = view->findChild<QAbstractButton*>(QStringLiteral("howClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(help->isOpen());
}

TEST(ScreenTest, HeaderWithoutWhatOrHelpHoldsTagGapAndBand)
{
    Screen screen(QStringLiteral("Place"), SpineKind::none, false, std::nullopt, std::nullopt);
    screen.resize(600, 400);
    screen.show();
    EXPECT_EQ(screen.findChild<QWidget*>(QStringLiteral("screenWhat")), nullptr);
    EXPECT_EQ(screen.findChild<QWidget*>(QStringLiteral("screenHelp")), nullptr);
    // The band keeps its height of 30 even when it has no spine in it, so the header does not
    // collapse for SpineKind::none.
    EXPECT_EQ(screen.spine(), nullptr);
    EXPECT_EQ(screen.spineBand()->height(), 30);
    // Short content starts 8 points under the header, not centred.
    auto* content = new QWidget();
    content->setFixedHeight(40);
    screen.addContent(content);
    // The new content has no position until the layout has run.
    QCoreApplication::processEvents();
    EXPECT_EQ(content->mapTo(&screen, QPoint(0, 0)).y(), screen.headerHeight() + 8);
    EXPECT_EQ(content->mapTo(&screen, QPoint(0, 0)).x(), 24);
    // The fade hangs 20 points under the header and lets clicks through.
    EXPECT_EQ(screen.fade()->geometry(), QRect(0, screen.headerHeight(), 600, 20));
    EXPECT_TRUE(screen.fade()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Content that goes on past the bottom shows a scroll bar.
    EXPECT_EQ(screen.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // The counterpart with each part asked for. It is never shown, so these children must exist as
    // soon as the constructor returns.
    Screen full(QStringLiteral("Place"), SpineKind::carrier, false, QStringLiteral("What it is for."), HowSection::mark);
    EXPECT_NE(full.findChild<QWidget*>(QStringLiteral("screenWhat")), nullptr);
    EXPECT_NE(full.findChild<HelpButton*>(QStringLiteral("screenHelp")), nullptr);
    ASSERT_NE(full.spine(), nullptr);
    EXPECT_NE(full.spine()->hairline(), nullptr);
}

TEST(ScreenTest, FollowsTheDesktopBetweenLightAndDark)
{
    // The palette belongs to the whole application, so it is kept here and set back on the last
    // line for the tests that follow.
    const QPalette original = QApplication::palette();
    Screen screen(QStringLiteral("Place"), SpineKind::carrier, false, std::nullopt, std::nullopt);
    screen.resize(400, 300);
    screen.show();
    QPalette light = original;
    // Just the window colour changes, so that colour's lightness has to be what the screen goes
    // by.
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    QApplication::setPalette(light);
    // The mask drops the alpha byte that rgb() puts on top. The expected colour differs from the
    // 0xefefef set above, because the screen paints its own ground and takes only light or dark
    // from the desktop.
    EXPECT_EQ(screen.grab().toImage().pixelColor(200, 5).rgb() & 0xffffff, 0xf1f2eeu);

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    // One grab serves both checks: y = 5 lies in the header, and y = 290 lies near the foot of a
    // screen 300 high.
    const QImage image = screen.grab().toImage();
    EXPECT_EQ(image.pixelColor(200, 5).rgb() & 0xffffff, 0x060807u);   // header
    EXPECT_EQ(image.pixelColor(200, 290).rgb() & 0xffffff, 0x060807u); // ground
    QApplication::setPalette(original);
}

TEST(ScreenTest, HeaderRowSpacesTagHelpAndTrailing)
{
    auto* trailing = new QWidget();
    trailing->setFixedSize(40, 20);
    Screen screen(QStringLiteral("A place named at some length"), SpineKind::none, false, std::nullopt,
                  HowSection::mark, trailing);
    // Narrow on purpose, so that the tag has to give way and the gaps are tested at their
    // tightest.
    screen.resize(330, 400);
    screen.show();
    QCoreApplication::processEvents();
    auto* tag = screen.findChild<QWidget*>(QStringLiteral("screenPlace"));
    auto* help = screen.findChild<HelpButton*>(QStringLiteral("screenHelp"));
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(help, nullptr);
    // The help button and the trailing view keep the standard spacing; the
    // tag stays at least 12 points of flexible space plus that spacing on
    // each side away from the help button, however long the place is.
    EXPECT_EQ(trailing->x() - (help->geometry().right() + 1), 8);
    // QRect::right() is the last column inside the widget, so 1 is added to reach its outer edge.
    // The gap must then be at least 28.
    EXPECT_GE(help->x() - (tag->geometry().right() + 1), 8 + 12 + 8);
    // The trailing view ends at 306, which leaves the same side margin of 24 that content has on
    // the left.
    EXPECT_EQ(trailing->geometry().right() + 1, 330 - 24);
}

namespace {

// Presses a key the way the keyboard does once `window` has it: at the
// widget of that window that has the keyboard, or at the window itself.
void pressKey(QWidget* window, Qt::Key key)
{
    // A failed assertion returns from this helper alone; the calling test goes on unless it checks
    // for the failure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QTest::keyClick(target, key);
    // Runs what the key press queued, so that the caller can look at visibility straight away.
    QCoreApplication::processEvents();
}

// A sheet over `over` with one button in it, opened the way screens open
// theirs, with the keyboard on its button.
MacSheet* openSheet(QWidget* over, const char* name)
{
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    auto* button = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, {});
    layout->addWidget(button);
    auto* sheet = new MacSheet(content, over);
    sheet->setObjectName(QLatin1String(name));
    // open() returns at once, unlike exec(), so the test keeps control while the sheet is modal.
    sheet->open();
    // An expectation rather than an assertion, because GoogleTest's fatal assertions cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
    button->setFocus(Qt::TabFocusReason);
    return sheet;
}

// A window shown with the keyboard on it, as the home window is.
void showActive(QWidget& window)
{
    window.resize(900, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Asks through `gate` from a worker thread, as a key about to sign does, and
// returns the box it shows over a window of `home`, or none.
QMessageBox* askOnWorker(DialogPresenceGate& gate, QWidget& home, std::thread& asker,
                         std::promise<PresenceAnswer>& answer)
{
    // The thread is handed to the caller, who must join it once the question is answered. The gate
    // and the promise are used by reference, so both must outlive it.
    asker = std::thread([&] { answer.set_value(gate.ask(PresenceRequest{"Sign the answer", false})); });
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Visibility is checked because the box of an earlier question may still be a child of
            // the window after it has closed.
            for (QMessageBox* found : home.findChildren<QMessageBox*>(QStringLiteral("presenceDialog")))
                if (found->isVisible()) box = found;
            return box != nullptr;
        },
        20000);
    return box;
}

} // namespace

TEST(MacSheetTest, EscapeClosesTheTopSheetOrBoxAndOnlyThat)
{
    QWidget window;
    ASSERT_NO_FATAL_FAILURE(showActive(window));

    // A second sheet opened from the first closes first, then the first.
    QPointer<MacSheet> first = openSheet(&window, "first");
    // Opened over the first sheet rather than the window, which makes a stack of two for Escape to
    // take down one at a time.
    QPointer<MacSheet> second = openSheet(first, "second");
    pressKey(second, Qt::Key_Escape);
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(first->isVisible());
    pressKey(first, Qt::Key_Escape);
    EXPECT_FALSE(first->isVisible());

    // The confirmation box asked over a sheet: Escape declines it and leaves
    // the sheet, and the next Escape closes the sheet.
    QPointer<MacSheet> sheet = openSheet(&window, "asking");
    // Names the active window in the failure messages below, which shows where the keyboard was
    // when the box failed to appear or had the wrong parent.
    const auto active = [] {
        QWidget* window = QApplication::activeWindow();
        return window != nullptr ? window->objectName().toStdString() : std::string("none");
    };
    DialogPresenceGate gate;
    std::promise<PresenceAnswer> answer;
    // Taken before the thread starts, so the main thread has its end of the channel before an
    // answer can arrive.
    std::future<PresenceAnswer> answered = answer.get_future();
    std::thread asker([&] { answer.set_value(gate.ask(PresenceRequest{"Sign the answer", false})); });
    QMessageBox* box = nullptr;
    QElapsedTimer timer;
    timer.start();
    // The worker waits inside ask() until the box is answered, so this thread must keep turning
    // its event loop for the box to appear at all. The limit of 20 seconds turns a missing box
    // into a failure instead of a hang.
    while (box == nullptr && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // findChild() looks through the whole tree, so it finds the box although its parent is the
        // sheet and not the window.
        box = window.findChild<QMessageBox*>(QStringLiteral("presenceDialog"));
    }
    ASSERT_NE(box, nullptr) << active();
    EXPECT_EQ(box->parentWidget(), sheet.data()) << active();
    pressKey(box, Qt::Key_Escape);
    timer.restart();
    // A wait of zero only polls. Blocking on the future here would stop the event loop that the
    // gate may still need to finish the answer.
    while (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    asker.join();
    EXPECT_EQ(answered.get(), PresenceAnswer::cancel);
    EXPECT_TRUE(sheet->isVisible());
    // The offscreen platform has no window manager to hand the keyboard
    // back to the sheet once the box has gone; a desktop does.
    sheet->activateWindow();
    pressKey(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());

    // A sheet frame laid inside a window of its own closes that window, not
    // only itself, which would leave an empty window behind.
    auto* outer = new QDialog(&window);
    outer->setAttribute(Qt::WA_DeleteOnClose);
    // Becomes null when the dialog is deleted, so the last check can tell a deleted dialog from
    // one that is merely hidden.
    QPointer<QDialog> held = outer;
    auto* layout = new QVBoxLayout(outer);
    // Created without a parent; adding it to the layout makes it a child widget of the outer
    // dialog instead of a window of its own.
    auto* inner = new MacSheet(new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, {}));
    layout->addWidget(inner);
    outer->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(outer));
    inner->findChild<TinyButton*>()->setFocus(Qt::TabFocusReason);
    // The key goes to the focused button inside the inner sheet, so Escape has to travel from
    // there out to the dialog that holds it.
    pressKey(outer, Qt::Key_Escape);
    // Deletion on close is put off to a later event, which processEvents() may leave waiting when
    // called outside a running loop, so it is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(held.isNull() || !held->isVisible());
}

TEST(DialogPresenceGateTest, TheBoxGoesOverTheTopSheetWhicheverWindowTheDesktopCallsActive)
{
    QWidget window;
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    QPointer<MacSheet> sheet = openSheet(&window, "asking");
    // For a moment after a sheet opens, a window manager can still call the
    // window below it active; a box over that window never gets the keyboard.
    window.activateWindow();
    // Makes sure the awkward state is really in place, with the window below active while the
    // sheet is open, before the first question is asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 20000));

    DialogPresenceGate gate;
    // Return allows; the second question comes as the first box goes, while
    // no window is active, and Escape declines it.
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, PresenceAnswer::allow},
                                        std::pair{Qt::Key_Escape, PresenceAnswer::cancel}}) {
        // A promise can be fulfilled once, so each question gets a new one along with its own
        // thread.
        std::promise<PresenceAnswer> answer;
        std::future<PresenceAnswer> answered = answer.get_future();
        std::thread asker;
        QMessageBox* box = askOnWorker(gate, window, asker, answer);
        if (box == nullptr) {
            // Destroying a thread that is still joinable ends the whole program, so it is joined
            // before FAIL() leaves the test.
            asker.join();
            FAIL() << "no box was shown";
        }
        EXPECT_EQ(box->parentWidget(), sheet.data());
        // The key is sent only to a box in the right place. Over another window it might never
        // become active, so it is declined directly, which still answers the question and lets the
        // thread end.
        if (box->parentWidget() == sheet.data()) {
            pressKey(box, key);
        } else {
            box->reject();
        }
        const bool done = QTest::qWaitFor(
            [&] { return answered.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 20000);
        // Joined before the assertion below, so that a failure there does not leave the scope with
        // a joinable thread.
        asker.join();
        ASSERT_TRUE(done);
        EXPECT_EQ(answered.get(), expected);
        // Checked after Return and again after Escape: neither key may pass through the box and
        // close the sheet under it.
        EXPECT_TRUE(sheet->isVisible());
    }
}

} } // namespace
