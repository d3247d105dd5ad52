#include "Velmora/Style/tests/ScreenCheck.h"
#include "Velmora/Details/EscrowModel.h"
#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Devices/AddDeviceView.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/JoinView.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Documents/SignDocumentModel.h"
#include "Velmora/Documents/SignDocumentSheet.h"
#include "Velmora/Documents/SignedDocumentsList.h"
#include "Velmora/Devices/AlarmBlock.h"
#include "Velmora/Devices/DevicesView.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Identity/RemovedView.h"
#include "Velmora/Identity/StandingBlock.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Frame/HowItWorks.h"
#include "Velmora/Shell/IdentityColumnWords.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Shell/MacCommands.h"
#include "Velmora/Shell/MacHome.h"
#include "Velmora/Update/Updater.h"
#include "Velmora/Artefacts/MarkAssetsView.h"
#include "Velmora/Requests/AskSomeoneView.h"
#include "Velmora/Scanner/ScanView.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Frame/NotificationsHealth.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Devices/PortableHub.h"
#include "Velmora/Artefacts/PresentView.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/tests/ManualScheduler.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "VelmoraVault/Support/Base64.h"
#include "velmora-decode/velmora_engine.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/identity/IdentityWorld.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"
#include "tests/support/raster/Raster.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using Kind = HomeSheet::Kind;
using StateKind = IdentityModel::State::Kind;
using app::test::waitUntil;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The scripted identity, with making and forgetting acting on this Mac's key
// the way the live one does.
class HomeIdentity final : public PortableIdentity {
public:
    HomeIdentity() { script.setHasDeviceList(false); }

    velmora::test::ScriptedPortableIdentity script;
    std::atomic<bool> forgetsKey{true};

    bool hasDeviceList() const override { return script.hasDeviceList(); }
    std::optional<Bytes> rootPublicKey() const override { return std::nullopt; }
    DeviceListing listing() override { return script.listing(); }
    std::optional<PortableAlarm> alarm() const override { return script.alarm(); }
    void checkWaitingChange() override { script.checkWaitingChange(); }
    void confirmRotation(const RotationRequest& r) override { script.confirmRotation(r); }
    void makeMark() override
    {
        script.makeMark();
        IdentityKey::create(PresencePolicy::userPresence);
    }
    JoinReview review(const std::string& code, bool typed) override { return script.review(code, typed); }
    void admit(const JoinReview& r, bool onlyAnswer) override { script.admit(r, onlyAnswer); }
    AdmitStage admitProgress() override { return script.admitProgress(); }
    PairingCode startJoining() override { return script.startJoining(); }
    JoinStage joinStatus() override { return script.joinStatus(); }
    JoinStage finishJoin(const std::optional<std::vector<std::string>>& c) override { return script.finishJoin(c); }
    std::int64_t requestItems() override { return script.requestItems(); }
    RemoveOutcome remove(const DeviceSummary& d) override { return script.remove(d); }
    RemoveOutcome removeThisDevice() override { return script.removeThisDevice(); }
    void endMark() override { script.endMark(); }
    void cancelWaitingChange() override { script.cancelWaitingChange(); }
    ReplaceOutcome replaceKey() override { return script.replaceKey(); }
    void grantItems(const DeviceSummary& d) override { script.grantItems(d); }
    KitDraft draftKit() override { return script.draftKit(); }
    KitDraft addKit(const KitDraft& d) override { return script.addKit(d); }
    bool checkKit(const std::filesystem::path& f, const std::vector<std::string>& w) override
    {
        return script.checkKit(f, w);
    }
    void forgetLocalState() override
    {
        script.forgetLocalState();
        if (forgetsKey) IdentityKey::remove();
    }
};

class ScriptedChooser final : public MacHome::DocumentChooser {
public:
    void choose(QWidget*, std::function<void(std::optional<QUrl>)> done) override
    {
        ++asked;
        done(answer);
    }
    std::optional<QUrl> answer;
    int asked = 0;
};

const Date kTenth{1796904000}; // 2026-12-10T12:00:00Z

// A home window over a fake directory, a scripted identity and a clock of
// our own, with the shared command object and push service reset.
struct Home {
    // Over the identity `portable` makes for the fake's address, when given,
    // in place of the scripted one.
    explicit Home(const std::function<std::shared_ptr<PortableIdentity>(const Url&)>& portable = {})
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        velmora::testing::FakeMarks::install(fake, clock);
        hub = std::make_unique<PortableHub>(portable ? portable(base()) : std::shared_ptr<PortableIdentity>(identity));
        model = std::make_unique<IdentityModel>(base(), *hub, VelmoraHTTP::session());
        resetShared();
        home = std::make_unique<MacHome>(*model, MacCommands::shared(), PushService::shared(), scheduler);
        home->setDocumentChooser(&chooser);
    }
    ~Home()
    {
        home.reset();
        // Directory work still under way must end before its identity goes.
        workPool()->waitForDone();
        settle();
        resetShared();
    }
    static void resetShared()
    {
        MacCommands::shared().setRoute(std::nullopt);
        MacCommands::shared().setOpenFile(std::nullopt);
        PushService::shared().setRoute(std::nullopt);
        PushService::shared().setStanding(PushService::Standing{});
    }
    Url base() const { return *Url::parse(fake.baseText() + "/"); }

    // Makes this Mac's key and loads it: the column shows the ready blocks.
    QString makeReady()
    {
        IdentityKey::create(PresencePolicy::userPresence);
        model->load();
        EXPECT_TRUE(waitUntil([&] { return column() == ColumnLayout::ready; }));
        return model->state().locator;
    }
    // Registers this Mac's key with the directory through another model, so
    // that this one still has to ask.
    void registerElsewhere()
    {
        IdentityKey::create(PresencePolicy::userPresence);
        IdentityModel other(base(), *hub, VelmoraHTTP::session());
        other.load();
        auto registered = other.registerMark();
        ASSERT_TRUE(waitUntil([&] { return registered.isFinished(); }));
    }
    ColumnLayout column() const
    {
        return static_cast<ColumnLayout>(home->identityColumn()->property("layout").toInt());
    }

    // Shows the window as short as it goes, so that the columns scroll, and
    // active with the column a new person sees; whether it came so.
    bool showShortest()
    {
        home->resize(home->width(), home->minimumSizeHint().height());
        home->show();
        if (!waitUntil([&] { return column() == ColumnLayout::onboarding; })) return false;
        home->activateWindow();
        if (!QTest::qWaitForWindowActive(home.get())) return false;
        settle();
        return true;
    }
    template <typename T = QWidget> T* find(const char* name) const
    {
        return home->findChild<T*>(QLatin1String(name));
    }
    QString chip(const char* row) const
    {
        auto* choice = find<Choice>(row);
        return choice && choice->chip() ? choice->chip()->text() : QString();
    }
    void click(const char* name) const
    {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    QString statusChip() const
    {
        auto* chip = find<StateChip>("registrationChip");
        return chip ? chip->text() : QString();
    }
    // Grabs the window in both appearances; when a column layout is named,
    // the grab waits for it and refuses a picture of any other.
    bool grab(const QString& name, std::optional<ColumnLayout> layout = std::nullopt,
              velmora::app::gallery::Bringing bringing = velmora::app::gallery::Bringing::shown)
    {
        bool written = true;
        velmora::app::gallery::Shows shows;
        if (layout) shows = [this, layout] { return column() == *layout; };
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            Palette::force(home.get(), appearance);
            // Running the queued work would move a just-opened window on.
            if (bringing == velmora::app::gallery::Bringing::shown) settle();
            const QString suffix = appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
            written = velmora::app::gallery::grabAndCheck(*home, QStringLiteral("home-") + name + suffix, shows, bringing)
                      && written;
        }
        Palette::force(home.get(), std::nullopt);
        return written;
    }

    velmora::test::IdentityWorld world;
    FixedClock clock{kTenth};
    velmora::testing::FakeDirectory fake;
    std::shared_ptr<HomeIdentity> identity = std::make_shared<HomeIdentity>();
    std::unique_ptr<PortableHub> hub;
    std::unique_ptr<IdentityModel> model;
    velmora::app::test::ManualScheduler scheduler;
    ScriptedChooser chooser;
    std::unique_ptr<MacHome> home;
};

DeviceSummary device(DeviceWords::Platform platform, DeviceWords::Kind kind = DeviceWords::Kind::device)
{
    return velmora::test::summaryOf(std::string(DeviceWords::name(platform)).c_str(), platform,
                                    kTenth.adding(-30 * 86400), false, kind);
}

void storeRemovedMarker(Defaults& defaults, std::optional<std::string> by)
{
    Defaults::Dictionary marker{{"on", 1796904000.0}};
    if (by) marker["by"] = *by;
    defaults.set(LivePortableIdentity::removedMarkerKey, marker);
}

} // namespace

TEST(MacHomeTest, WindowLayoutAndStartUp)
{
    Home h;
    EXPECT_EQ(h.home->size(), QSize(980, 820));
    EXPECT_EQ(h.home->minimumSize(), QSize(970, 600));
    EXPECT_EQ(h.column(), ColumnLayout::checking);
    EXPECT_EQ(h.find<QWidget>("homeColumnScroll")->width(), 340);
    // Opening the window starts the load at once, so the column checking is
    // grabbed as the window is built, before it opens.
    EXPECT_TRUE(h.grab("checking", ColumnLayout::checking, velmora::app::gallery::Bringing::asBuilt));

    // Opening the window loads the identity once and says what App Attest is.
    h.home->show();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    EXPECT_EQ(h.model->log().last(), appAttestAvailabilityMessage());
    EXPECT_TRUE(h.grab("onboarding", ColumnLayout::onboarding));

    // The identity column takes the pane's width, 48 points in from each
    // side, up to its limit; opening its details does not widen it.
    settle();
    QWidget* pane = h.find("identityPaneScroll");
    QWidget* column = h.home->identityColumn();
    EXPECT_EQ(column->width(), pane->width() - 96);
    auto* details = h.find<Details>("onboardingDetails");
    details->toggle();
    settle();
    EXPECT_EQ(column->width(), pane->width() - 96);
    h.home->resize(1400, 820);
    settle();
    EXPECT_EQ(column->width(), 760 - 96);
    EXPECT_EQ(column->mapTo(pane, QPoint(0, 0)).x(), 48);
}

TEST(MacHomeTest, HomeRowsAreAsTallAsTheirWords)
{
    // The rows sit in a scroll area; each is as tall as its title and its
    // wrapped line at the column's real width, and the next follows it.
    Home h;
    h.home->show();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    settle();
    auto* devices = h.find<QWidget>("yourDevicesRow");
    auto* sign = h.find<QWidget>("signDocumentRow");
    ASSERT_NE(devices, nullptr);
    ASSERT_NE(sign, nullptr);
    EXPECT_LT(sign->height(), 120);
    EXPECT_EQ(sign->y(), devices->y() + devices->height());
    // The window is in the state home-onboarding already shows; a second
    // picture of it under another name would only repeat it.
}

// Tab from the window as it opened, then on round the whole chain: each stop
// it lands on is in sight and shows a mark the person can see, measured
// between the pictures before and after the key.
TEST(MacHomeTest, EachStopOfTabShowsThatItHasTheKeyboard)
{
    Home h;
    ASSERT_TRUE(h.showShortest());
    const auto picture = [&] { return h.home->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QImage before = picture();
    // Round the whole chain and on into it again: a stop reached from the
    // other column, or by wrapping, is scrolled into sight as well.
    QWidget* first = nullptr;
    int laps = 0;
    for (int stop = 1; stop <= 80 && laps < 2; ++stop) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from != nullptr ? from : h.home.get(), Qt::Key_Tab);
        settle();
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (first == nullptr) first = now;
        else if (now == first) ++laps;
        SCOPED_TRACE("stop " + std::to_string(stop) + ": " + velmora::app::gallery::nameOf(now).toStdString());
        if (velmora::app::gallery::shownRect(now, h.home.get()).isEmpty()) {
            ADD_FAILURE() << "it has the keyboard out of sight";
            before = picture();
            continue;
        }
        const QImage after = picture();
        const QRect region =
            velmora::app::gallery::shownRect(now, h.home.get()).adjusted(-6, -6, 6, 6) & h.home->rect();
        if (const auto faint = velmora::app::gallery::faintMark(before.copy(region), after.copy(region)))
            ADD_FAILURE() << faint->toStdString();
        before = after;
    }
}

// Each part of the window is made anew when what it says changes, also while
// the keyboard is on one of its controls: the keyboard stays on the new
// control of the same name, in sight, with nothing further for the window to
// do first, and Tab and Shift-Tab go on from it to where they went before.
TEST(MacHomeTest, TheKeyboardStaysOnItsControlWhenItsPartIsMadeAnew)
{
    using Push = PushService::Standing::Kind;
    const auto otherPush = [](Home&) {
        const Push other = PushService::shared().standing().kind == Push::noServer ? Push::unknown : Push::noServer;
        PushService::shared().setStanding(PushService::Standing{other, {}});
    };
    // Tab from wherever the keyboard is until it is on the named control.
    const auto tabTo = [](Home& h, const char* name) {
        for (int stop = 0; stop < 80; ++stop) {
            QWidget* at = QApplication::focusWidget();
            if (at != nullptr && at->objectName() == QLatin1String(name)) break;
            QTest::keyClick(at != nullptr ? at : h.home.get(), Qt::Key_Tab);
            settle();
        }
        QWidget* at = QApplication::focusWidget();
        EXPECT_TRUE(at != nullptr && at->objectName() == QLatin1String(name)) << name;
        return at;
    };
    // The directory cannot be asked about this Mac's mark, and answers
    // otherwise when asked again.
    const auto unchecked = [](Home& h) {
        IdentityKey::create(PresencePolicy::userPresence);
        IdentityModel probe(h.base(), *h.hub, VelmoraHTTP::session());
        probe.load();
        h.fake.script("GET", "/api/marks/" + probe.state().locator.toStdString(),
                      {velmora::testing::FakeDirectory::Reply::json(500, {{"error", "down"}}),
                       velmora::testing::FakeDirectory::Reply::json(503, {{"error", "busy"}})});
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.find("checkAgainButton") != nullptr; }));
    };
    const auto olderList = [](const char* detail) { return PortableAlarm{PortableAlarm::ListDisagrees{{detail}}}; };
    const auto pressIt = [](Home&, QWidget* control) { QTest::keyClick(control, Qt::Key_Space); };
    struct Remade {
        const char* what;
        // The control the keyboard is on.
        const char* control;
        // Brings the window, shown with the column a new person sees, to
        // where the control shows.
        std::function<void(Home&)> arrange;
        // What makes the control's part anew, the way the app comes to it.
        std::function<void(Home&, QWidget*)> remake;
    };
    const Remade cases[] = {
        {"the home rows, as notifications become unavailable", "requestsSentRow", [](Home&) {},
         [otherPush](Home& h, QWidget*) { otherPush(h); }},
        // Reached by Tab going round from further down the column, which
        // scrolls back up to it.
        {"the home rows, as notifications come back", "yourDevicesRow",
         [otherPush, tabTo](Home& h) {
             otherPush(h);
             tabTo(h, "requestsSentRow");
         },
         [otherPush](Home& h, QWidget*) { otherPush(h); }},
        // What the window reloads when the devices sheet closes, after this
        // Mac's key was replaced there.
        {"the identity column, as this Mac's key is replaced", "documentChoice", [](Home& h) { h.makeReady(); },
         [](Home& h, QWidget*) {
             IdentityKey::createPending(PresencePolicy::userPresence);
             IdentityKey::promotePending();
             h.model->load();
         }},
        {"the registration status, checked again from the keyboard", "checkAgainButton", unchecked, pressIt},
        {"the registration status, checked again while an alarm shows", "checkAgainButton",
         [unchecked, olderList](Home& h) {
             h.identity->script.setAlarm(olderList("first"));
             unchecked(h);
             ASSERT_TRUE(waitUntil([&] { return h.find("alarmBlock") != nullptr; }));
         },
         pressIt},
        {"the alarm, tried again from the keyboard while the list still disagrees", "tryAgain",
         [olderList](Home& h) {
             h.identity->script.setAlarm(olderList("first"));
             h.makeReady();
             ASSERT_TRUE(waitUntil([&] { return h.find("alarmBlock") != nullptr; }));
         },
         [olderList, pressIt](Home& h, QWidget* control) {
             h.identity->script.setAlarm(olderList("second"));
             pressIt(h, control);
         }},
    };
    // Where Tab, or Shift-Tab, goes from the control; the keyboard is put
    // back on it afterwards.
    const auto stopFrom = [](QWidget* control, bool back) {
        QTest::keyClick(control, back ? Qt::Key_Backtab : Qt::Key_Tab);
        settle();
        QWidget* stop = QApplication::focusWidget();
        const QString name = stop != nullptr ? velmora::app::gallery::nameOf(stop) : QString();
        if (stop != nullptr) {
            QTest::keyClick(stop, back ? Qt::Key_Tab : Qt::Key_Backtab);
            settle();
        }
        EXPECT_EQ(QApplication::focusWidget(), control) << "from " << name.toStdString();
        return name.toStdString();
    };
    // Nothing the window started of itself (the registration's check, an
    // act the person started) is still under way.
    const auto quiet = [](Home& h) {
        return !h.home->working()
               && (h.column() != ColumnLayout::ready || h.model->registrationChecked()
                   || h.model->registrationProblem().has_value());
    };
    for (const Remade& remade : cases) {
        SCOPED_TRACE(remade.what);
        Home h;
        ASSERT_TRUE(h.showShortest());
        remade.arrange(h);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(waitUntil([&] { return quiet(h); }));
        settle();
        QWidget* control = tabTo(h, remade.control);
        if (control == nullptr || control->objectName() != QLatin1String(remade.control)) continue;
        const std::string next = stopFrom(control, false);
        const std::string previous = stopFrom(control, true);

        const QPointer<QWidget> old(control);
        remade.remake(h, control);
        ASSERT_TRUE(waitUntil([&] {
            QWidget* again = h.find(remade.control);
            return again != nullptr && again != old.data();
        }));
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now, h.find(remade.control)) << velmora::app::gallery::nameOf(now).toStdString();
        EXPECT_FALSE(velmora::app::gallery::shownRect(now, h.home.get()).isEmpty());
        ASSERT_TRUE(waitUntil([&] { return quiet(h); }));
        settle();
        EXPECT_EQ(QApplication::focusWidget(), now);
        EXPECT_FALSE(velmora::app::gallery::shownRect(now, h.home.get()).isEmpty());
        if (QApplication::focusWidget() != h.find(remade.control)) continue;
        EXPECT_EQ(stopFrom(now, false), next);
        EXPECT_EQ(stopFrom(now, true), previous);
    }
}

// A part made anew without the control the keyboard was on (the alarm, gone
// once the list agrees when tried again) hands the keyboard on to where Tab
// went after the part, rather than leave it nowhere.
TEST(MacHomeTest, TheKeyboardGoesOnWhereTabWentWhenItsControlIsGone)
{
    Home h;
    ASSERT_TRUE(h.showShortest());
    h.identity->script.setAlarm(PortableAlarm{PortableAlarm::ListDisagrees{{"first"}}});
    h.makeReady();
    ASSERT_TRUE(waitUntil([&] { return h.find("alarmBlock") != nullptr; }));
    settle();
    for (int stop = 0; stop < 80; ++stop) {
        QWidget* at = QApplication::focusWidget();
        if (at != nullptr && at->objectName() == QLatin1String("tryAgain")) break;
        QTest::keyClick(at != nullptr ? at : h.home.get(), Qt::Key_Tab);
        settle();
    }
    QWidget* control = QApplication::focusWidget();
    ASSERT_TRUE(control != nullptr && control->objectName() == QLatin1String("tryAgain"));
    // Where Tab goes once past the alarm's controls.
    QWidget* block = h.find("alarmBlock");
    QWidget* after = control;
    for (int stop = 0; stop < 10 && after != nullptr && block->isAncestorOf(after); ++stop) {
        QTest::keyClick(after, Qt::Key_Tab);
        settle();
        after = QApplication::focusWidget();
    }
    ASSERT_TRUE(after != nullptr && !block->isAncestorOf(after));
    const QPointer<QWidget> next(after);
    const QString nextName = velmora::app::gallery::nameOf(after);
    control->setFocus(Qt::TabFocusReason);
    settle();

    h.identity->script.setAlarm(std::nullopt);
    QTest::keyClick(control, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return h.find("alarmBlock") == nullptr; }));
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now, next.data()) << velmora::app::gallery::nameOf(now).toStdString() << " instead of "
                                << nextName.toStdString();
}

TEST(MacHomeTest, ColumnBlocksKeepTheirSpacingWhateverTheWindowsHeight)
{
    // However tall the window, each row is as tall as its words, the rows
    // follow one another at their stated spacing, and the free space lies
    // under the last block.
    Home h;
    h.home->show();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    const auto top = [&](QWidget* w) { return w->mapTo(h.home->identityColumn(), QPoint(0, 0)).y(); };
    const auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
    const auto asTallAsItsWords = [](QWidget* w) { return w->height() == w->heightForWidth(w->width()); };
    // Between a choice's title and its explanation: the row's 7 points, and
    // a few more where the title's line is lowered onto the state word's
    // baseline.
    const auto titleToWhy = [](Choice* choice) {
        KitText* what = choice->row()->whatText();
        KitText* why = choice->row()->whyText();
        return why->mapTo(choice, QPoint(0, 0)).y() - what->mapTo(choice, QPoint(0, what->height())).y();
    };
    for (const int height : {820, 1400}) {
        SCOPED_TRACE(height);
        h.home->resize(980, height);
        settle();
        QWidget* lede = h.find("onboardingLede");
        auto* make = h.find<Choice>("makeMarkChoice");
        auto* join = h.find<Choice>("joinChoice");
        auto* recover = h.find<Choice>("recoverChoice");
        EXPECT_TRUE(asTallAsItsWords(lede));
        EXPECT_EQ(top(make) - bottom(lede), 24);
        EXPECT_EQ(top(join), bottom(make));
        EXPECT_EQ(top(recover), bottom(join));
        for (Choice* choice : {make, join, recover}) {
            EXPECT_TRUE(asTallAsItsWords(choice)) << choice->objectName().toStdString();
            EXPECT_LE(titleToWhy(choice), 12) << choice->objectName().toStdString();
        }
    }
    EXPECT_TRUE(h.grab("onboarding-tall"));

    h.makeReady();
    for (const int height : {820, 1400}) {
        SCOPED_TRACE(height);
        h.home->resize(980, height);
        settle();
        auto* document = h.find<Choice>("documentChoice");
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(asTallAsItsWords(document));
        EXPECT_LE(titleToWhy(document), 12);
        QWidget* panel = h.find("markPanel");
        EXPECT_TRUE(asTallAsItsWords(panel));
    }
    EXPECT_TRUE(h.grab("ready-tall"));
}

TEST(MacHomeTest, ColumnStates)
{
    {
        SCOPED_TRACE("failed");
        Home h;
        h.world.store->setSecureEnclaveAvailable(false);
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::failed; }));
        ASSERT_NE(h.find("failureBlock"), nullptr);
        ASSERT_NE(h.find("failureBlock")->findChild<Heading*>(), nullptr);
        EXPECT_EQ(h.find("failureBlock")->findChild<Heading*>()->text(), h.model->state().failure);
        EXPECT_TRUE(h.grab("failed"));
    }
    {
        SCOPED_TRACE("removed, by an unknown device");
        Home h;
        storeRemovedMarker(*h.world.defaults, std::string());
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::removed; }));
        auto* removed = h.find<RemovedView>("removedView");
        ASSERT_NE(removed, nullptr);
        EXPECT_EQ(removed->by(), std::nullopt);
        EXPECT_EQ(removed->on(), kTenth);
        EXPECT_TRUE(h.grab("removed"));
    }
    {
        SCOPED_TRACE("a marker without a numeric day counts as none");
        Home h;
        h.world.defaults->set(LivePortableIdentity::removedMarkerKey, Defaults::Dictionary{{"on", std::string("x")}});
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    }
    {
        SCOPED_TRACE("back from a backup");
        Home h;
        IdentityBreadcrumb::set(true);
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
        auto* lede = h.find<Lede>("onboardingLede");
        ASSERT_NE(lede, nullptr);
        EXPECT_EQ(lede->heading()->text(), QStringLiteral("This Mac came back from a backup."));
        EXPECT_NE(h.find<Details>("backupDetails"), nullptr);
        EXPECT_FALSE(h.find<Details>("onboardingDetails")->isOpen());
        EXPECT_TRUE(h.grab("backup"));
    }
    {
        SCOPED_TRACE("a marker is ignored while this Mac holds a key");
        Home h;
        storeRemovedMarker(*h.world.defaults, std::string("iPhone"));
        h.makeReady();
        EXPECT_EQ(h.find("removedView"), nullptr);
    }
}

TEST(MacHomeTest, ReadyMarkAsksThenShowsWhatTheDirectoryHolds)
{
    Home h;
    h.registerElsewhere();
    {
        // The directory is held (its stateful endpoints wait for its state)
        // until the screen has been looked at, so a fast answer cannot race
        // the check of what shows before it.
        std::promise<void> release;
        std::atomic<bool> holding{false};
        std::thread holder([&] {
            h.fake.withState([&](velmora::testing::FakeDirectory::State&) {
                holding = true;
                release.get_future().wait();
            });
        });
        const auto letGo = qScopeGuard([&] {
            release.set_value();
            holder.join();
        });
        ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::ready; }));
        // Before the directory has answered: the chip alone.
        EXPECT_EQ(h.statusChip(), QStringLiteral("asking 127.0.0.1"));
        EXPECT_EQ(h.find("registrationWhy"), nullptr);
        EXPECT_TRUE(h.grab("ready-asking"));
    }

    ASSERT_TRUE(waitUntil([&] { return h.statusChip() == QLatin1String("registered"); }));
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(h.find<Why>("registrationWhy")->text(),
              "With 127.0.0.1 since Dec" + nbsp + "10," + nbsp + "2026.");
    ASSERT_NE(h.find("shownAs"), nullptr);
    ASSERT_NE(h.find("shownAs")->findChild<Readout*>(), nullptr);
    EXPECT_EQ(h.find("shownAs")->findChild<Readout*>()->valueText()->text(), QStringLiteral("no name"));

    // The status is refilled each time the model says something about the
    // registration. It stands complete at once, where it stays however many
    // events follow: the name row whole with its "Change", and the sentence
    // under the chip.
    const auto placed = [&](const char* name) {
        QWidget* widget = h.find(name);
        return widget != nullptr && widget->isVisible() ? QRect(widget->mapTo(h.home.get(), QPoint(0, 0)), widget->size())
                                                        : QRect();
    };
    const std::vector<const char*> parts = {"shownAs", "changeNameButton", "registrationWhy"};
    emit h.model->publicLabelChanged();
    std::vector<QRect> atOnce;
    for (const char* part : parts) atOnce.push_back(placed(part));
    for (int i = 0; i < 20; ++i) settle();
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_FALSE(atOnce[i].isEmpty()) << parts[i];
        EXPECT_EQ(atOnce[i], placed(parts[i])) << parts[i];
    }
    EXPECT_GE(h.find("shownAs")->height(), h.find("changeNameButton")->minimumSizeHint().height());
    EXPECT_TRUE(h.grab("ready-registered"));

    // "Change" opens the public-name editor; closing it runs nothing else.
    h.click("changeNameButton");
    ASSERT_TRUE(h.home->renaming());
    ASSERT_NE(h.home->renameWindow(), nullptr);
    h.home->renameWindow()->findChild<QAbstractButton*>("cancelButton")->click();
    EXPECT_FALSE(h.home->renaming());
}

TEST(MacHomeTest, EachRegistrationRowReachesTheColumn)
{
    {
        SCOPED_TRACE("not registered");
        Home h;
        h.makeReady();
        ASSERT_TRUE(waitUntil([&] { return h.statusChip() == QLatin1String("not registered"); }));
        EXPECT_EQ(h.find("shownAs"), nullptr);
        EXPECT_TRUE(h.grab("ready-not-registered"));
    }
    {
        SCOPED_TRACE("not checked, then checked again");
        Home h;
        IdentityKey::create(PresencePolicy::userPresence);
        IdentityModel probe(h.base(), *h.hub, VelmoraHTTP::session());
        probe.load();
        const std::string path = "/api/marks/" + probe.state().locator.toStdString();
        h.fake.script("GET", path,
                      {velmora::testing::FakeDirectory::Reply::json(500, {{"error", "down"}}),
                       velmora::testing::FakeDirectory::Reply::json(404, {{"error", "not found"}})});
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.statusChip() == QLatin1String("not checked"); }));
        EXPECT_TRUE(h.find<Why>("registrationWhy")->text().contains(QStringLiteral("127.0.0.1 answered 500")));
        EXPECT_TRUE(h.grab("ready-not-checked"));
        // The check may finish before the click returns, so the busy state is
        // watched as it changes rather than read afterwards.
        bool sawWorking = false;
        const QMetaObject::Connection watch = QObject::connect(&*h.home, &MacHome::workingChanged, [&] {
            if (h.home->working()) sawWorking = true;
        });
        h.click("checkAgainButton");
        QObject::disconnect(watch);
        EXPECT_TRUE(sawWorking);
        ASSERT_TRUE(waitUntil([&] { return h.statusChip() == QLatin1String("not registered"); }));
        EXPECT_TRUE(waitUntil([&] { return !h.home->working(); }));
    }
    {
        // A connection cut partway says so, and what to do: it is not a
        // directory out of reach.
        SCOPED_TRACE("not checked, the connection cut");
        Home h;
        IdentityKey::create(PresencePolicy::userPresence);
        IdentityModel probe(h.base(), *h.hub, VelmoraHTTP::session());
        probe.load();
        h.fake.script("GET", "/api/marks/" + probe.state().locator.toStdString(),
                      velmora::testing::FakeDirectory::Reply::cutOff());
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.statusChip() == QLatin1String("not checked"); }));
        EXPECT_EQ(h.find<Why>("registrationWhy")->text(),
                  QStringLiteral("Whether 127.0.0.1 has this mark could not be checked: the connection to 127.0.0.1 "
                                 "was lost. Check this computer's connection to the internet. That is not the same as "
                                 "it not being registered."));
        EXPECT_TRUE(h.grab("ready-not-checked-cut"));
    }
    {
        SCOPED_TRACE("the directory holds another key");
        Home h;
        h.registerElsewhere();
        IdentityModel probe(h.base(), *h.hub, VelmoraHTTP::session());
        probe.load();
        velmora::testing::FakeMarks::edit(h.fake, probe.state().locator.toStdString(),
                                          [](nlohmann::json& record) { record["public_key"] = "AAAA"; });
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.statusChip() == QLatin1String("the directory disagrees"); }));
        EXPECT_TRUE(h.find<Why>("registrationWhy")->text().startsWith(QStringLiteral("127.0.0.1 holds something")));
        EXPECT_TRUE(h.grab("ready-disagrees"));
    }
}

TEST(MacHomeTest, RoutedSheetsTheirSizesAndWhatClosingThemDoes)
{
    Home h;
    h.home->show();
    h.makeReady();
    settle();

    h.home->setSheet(HomeSheet::of(Kind::scan));
    ASSERT_NE(h.home->sheetWindow(), nullptr);
    settle();
    QDialog* scan = h.home->sheetWindow();
    EXPECT_EQ(scan->minimumSize(), QSize(820, 700));
    EXPECT_GE(scan->width(), 820);
    // The sheet frame keeps its own limit and sits centred in the wider sheet.
    QWidget* frame = h.home->sheetFrame();
    EXPECT_LE(frame->width(), MacSheet::maxWidth);
    EXPECT_NEAR(frame->geometry().center().x(), scan->rect().center().x(), 1);
    // The scan screen itself, not a placeholder.
    auto* view = scan->findChild<ScanView*>("scanView");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(h.home->lastSheetID(), QStringLiteral("scan"));
    // The scan screen is dark whatever the desktop, and so is the margin
    // around it: no light bands either side.
    const QImage shown = scan->grab().toImage();
    EXPECT_EQ(shown.pixelColor(4, shown.height() / 2), Palette::colourFor(view, PaletteMember::paper));
    EXPECT_EQ(Palette::appearanceOf(view), Appearance::dark);

    const QStringList before = h.model->log();
    h.home->sheetWindow()->findChild<QAbstractButton*>("closeButton")->click();
    settle();
    EXPECT_EQ(h.home->sheet(), std::nullopt);
    EXPECT_EQ(h.home->lastSheetID(), QStringLiteral("scan"));
    EXPECT_EQ(h.model->log(), before);

    h.home->setSheet(HomeSheet::of(Kind::how));
    settle();
    EXPECT_EQ(h.home->sheetWindow()->minimumSize(), QSize(560, 620));
    ASSERT_NE(h.home->sheetWindow()->findChild<HowView*>(), nullptr);
    QTest::keyClick(h.home->sheetWindow()->findChild<HowView*>(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(h.home->sheet(), std::nullopt);
    EXPECT_EQ(h.model->log(), before);

    for (const Kind kind : {Kind::devices, Kind::join, Kind::recover}) {
        SCOPED_TRACE(HomeSheet::of(kind).id().toStdString());
        h.model->say(QStringLiteral("something earlier"));
        h.home->setSheet(HomeSheet::of(kind));
        settle();
        h.home->sheetWindow()->findChild<QAbstractButton*>("closeButton")->click();
        settle();
        EXPECT_FALSE(h.model->log().contains(QStringLiteral("something earlier")));
        EXPECT_EQ(h.model->log().last(), appAttestAvailabilityMessage());
        EXPECT_EQ(h.model->state().kind, StateKind::ready);
    }

    // Two documents one after the other: the second replaces the first.
    h.home->openForSigning(QUrl::fromLocalFile("/tmp/one.pdf"));
    const QString first = h.home->sheet()->id();
    h.home->openForSigning(QUrl::fromLocalFile("/tmp/two.pdf"));
    settle();
    const QString second = h.home->sheet()->id();
    EXPECT_TRUE(first.startsWith(QStringLiteral("signing-")));
    EXPECT_NE(first, second);
    EXPECT_EQ(second, "signing-" + h.home->sheet()->document->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(h.home->sheet()->document->source(), QUrl::fromLocalFile("/tmp/two.pdf"));
    const QList<QDialog*> sheets = h.home->findChildren<QDialog*>("routedSheet");
    EXPECT_EQ(std::count_if(sheets.begin(), sheets.end(), [](QDialog* d) { return d->isVisible(); }), 1);
}

TEST(MacHomeTest, TheJoinSheetStartsWithoutACodeAndAddingADeviceOpensOverTheDevicesScreen)
{
    Home h;
    h.home->show();
    h.makeReady();
    h.home->setSheet(HomeSheet::of(Kind::join));
    settle();
    auto* join = h.home->sheetWindow()->findChild<JoinView*>();
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->stage(), JoinStage{JoinStage::Idle{}});
    EXPECT_EQ(join->pairing(), std::nullopt);

    h.home->setSheet(HomeSheet::of(Kind::devices));
    settle();
    auto* devices = h.home->sheetWindow()->findChild<DevicesView*>();
    ASSERT_NE(devices, nullptr);
    devices->openAdding();
    ASSERT_NE(devices->sheet(), nullptr);
    auto* adding = devices->sheet()->findChild<AddDeviceView*>();
    ASSERT_NE(adding, nullptr);
    EXPECT_EQ(adding->step(), AddDeviceView::Step::choose);
    adding->findChild<QAbstractButton*>("closeButton")->click();
    settle();
    EXPECT_FALSE(devices->adding());
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("devices")) << "the devices screen stays";
}

TEST(MacHomeTest, SheetsThatNeedSomethingAbsentOpenEmptyAndStillClose)
{
    Home h;
    h.home->show();
    h.makeReady();
    h.home->setSheet(HomeSheet::of(Kind::inbox));
    settle();
    ASSERT_NE(h.home->sheetWindow()->findChild<QWidget*>("emptySheet"), nullptr);
    QTest::keyClick(h.home->sheetWindow(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(h.home->sheet(), std::nullopt);

    // The ask-someone sheet fills in and empties with the mark.
    h.home->setSheet(HomeSheet::of(Kind::askSomeone));
    settle();
    // The look-up screen itself, not a placeholder.
    EXPECT_NE(h.home->sheetWindow()->findChild<AskSomeoneView*>("askSomeoneView"), nullptr);
    IdentityKey::remove();
    h.model->load();
    ASSERT_TRUE(waitUntil([&] { return h.home->sheetWindow()->findChild<QWidget*>("emptySheet") != nullptr; }));
    h.home->sheetWindow()->findChild<QAbstractButton*>("closeButton")->click();
    settle();
    EXPECT_EQ(h.home->sheet(), std::nullopt);
}

// "Send a request", opened as the menu opens it: what the person types at
// once lands in the number field, and Return looks the number up; it never
// opens the help the sheet's "?" gives.
TEST(MacHomeTest, TheRequestSheetTakesTheNumberTypedAsItOpens)
{
    Home h;
    h.home->show();
    h.home->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.home.get()));
    h.makeReady();
    MacCommands::shared().setRoute(MacCommands::Route::askSomeone);
    ASSERT_TRUE(waitUntil([&] { return h.home->sheetWindow() != nullptr && h.home->sheetWindow()->isActiveWindow(); }));
    QWidget* sheet = h.home->sheetWindow();
    auto* view = sheet->findChild<AskSomeoneView*>(QStringLiteral("askSomeoneView"));
    ASSERT_NE(view, nullptr);
    auto* field = view->findChild<QLineEdit*>(QStringLiteral("markNumberField"));
    ASSERT_NE(field, nullptr);

    // Keys go wherever the keyboard is, as the person's do.
    QTest::keyClicks(nullptr, QStringLiteral("0a1b2c3d4e5f6789"));
    EXPECT_EQ(field->text(), QStringLiteral("0a1b2c3d4e5f6789"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    settle();
    for (const HelpButton* help : sheet->findChildren<HelpButton*>()) EXPECT_FALSE(help->isOpen());
    EXPECT_TRUE(view->resolving() || !h.fake.requestsTo("/api/resolve/0a1b").empty())
        << "Return did not look the number up";
}

TEST(MacHomeTest, WithoutAReadyMarkOnlyHelpAndACardOpen)
{
    Home h;
    h.home->show();
    h.model->load();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    MacCommands& commands = MacCommands::shared();
    using Route = MacCommands::Route;
    for (Route route : {Route::signDocument, Route::devices, Route::signed_, Route::scan, Route::inbox, Route::asks,
                        Route::items, Route::escrow, Route::askSomeone, Route::present}) {
        SCOPED_TRACE(static_cast<int>(route));
        commands.setRoute(route);
        settle();
        EXPECT_EQ(commands.route(), std::nullopt);
        EXPECT_EQ(h.home->sheet(), std::nullopt);
    }
    EXPECT_EQ(h.chooser.asked, 0);
    EXPECT_EQ(h.home->requests(), nullptr);

    // Rows that need a mark do nothing; the help opens in every state.
    for (const char* row : {"scanRow", "yourDevicesRow", "signSomethingRow", "passportsRow", "requestsForYouRow"}) {
        h.click(row);
        settle();
        EXPECT_EQ(h.home->sheet(), std::nullopt) << row;
    }
    EXPECT_FALSE(h.home->working());
    h.click("howRow");
    settle();
    ASSERT_TRUE(h.home->sheet());
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("how"));
    h.home->setSheet(std::nullopt);
    settle();

    // A file opened from outside is refused once, and the request cleared.
    commands.setOpenFile(QUrl::fromLocalFile("/tmp/x.pdf"));
    settle();
    EXPECT_EQ(commands.openFile(), std::nullopt);
    EXPECT_EQ(h.model->log().count(QStringLiteral("A document can be signed once this Mac holds a mark.")), 1);

    // A card left from an earlier mark opens the present sheet, empty.
    h.makeReady();
    IdentityKey::remove();
    h.model->load();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    ASSERT_TRUE(h.model->card().has_value());
    commands.setRoute(Route::present);
    settle();
    ASSERT_TRUE(h.home->sheet());
    EXPECT_NE(h.home->sheetWindow()->findChild<QWidget*>("emptySheet"), nullptr);
    EXPECT_EQ(h.home->sheetWindow()->findChild<PresentView*>(), nullptr);
}

TEST(MacHomeTest, DroppedFilesAndTheFileChooser)
{
    Home h;
    h.home->show();
    h.makeReady();
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.home.get(), &enter);
        EXPECT_TRUE(h.home->dropping());
        EXPECT_TRUE(h.home->dropBanner()->isVisible());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.home.get(), &event);
        EXPECT_FALSE(h.home->dropping());
        settle();
        return event.isAccepted();
    };
    const QUrl a = QUrl::fromLocalFile("/tmp/a.pdf");
    EXPECT_TRUE(drop({a, QUrl::fromLocalFile("/tmp/b.pdf")}));
    ASSERT_TRUE(h.home->sheet());
    EXPECT_EQ(h.home->sheet()->document->source(), a);
    h.home->setSheet(std::nullopt);
    settle();

    EXPECT_TRUE(drop({QUrl::fromLocalFile("/tmp/C.PDF")}));
    ASSERT_TRUE(h.home->sheet());
    EXPECT_EQ(h.home->sheet()->kind, Kind::signing);
    h.home->setSheet(std::nullopt);
    settle();

    EXPECT_TRUE(drop({QUrl::fromLocalFile("/tmp/notes.txt")}));
    EXPECT_EQ(h.home->sheet(), std::nullopt);

    // The document row and the menu ask for a file; a chosen one opens.
    h.chooser.answer = QUrl::fromLocalFile("/tmp/chosen.pdf");
    h.click("signDocumentRow");
    settle();
    EXPECT_EQ(h.chooser.asked, 1);
    EXPECT_FALSE(h.home->choosingDocument());
    ASSERT_TRUE(h.home->sheet());
    EXPECT_EQ(h.home->sheet()->document->source(), QUrl::fromLocalFile("/tmp/chosen.pdf"));
    h.home->setSheet(std::nullopt);
    settle();
    h.chooser.answer = std::nullopt;
    MacCommands::shared().setRoute(MacCommands::Route::signDocument);
    settle();
    EXPECT_EQ(h.chooser.asked, 2);
    EXPECT_EQ(h.home->sheet(), std::nullopt);
}

TEST(MacHomeTest, RequestsFlowReusesItsModelAndClearsOnlyItsOwnSession)
{
    Home h;
    h.home->show();
    const QString locator = h.makeReady();
    auto first = h.home->openRequests(locator);
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    RequestsModel* requests = h.home->requests();
    ASSERT_NE(requests, nullptr);
    EXPECT_EQ(requests->locator(), locator);
    EXPECT_EQ(requests->base(), h.base());
    const std::shared_ptr<AuthContext> one = requests->session();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->localizedReason(), "Work out what you would answer");
    EXPECT_EQ(one->reuseSeconds(), 60);
    EXPECT_EQ(h.home->vault().unlocksAsked(), 1);
    ASSERT_TRUE(h.home->sheet());
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("inbox"));
    EXPECT_NE(h.home->sheetWindow()->findChild<QWidget*>("inbox"), nullptr);

    h.scheduler.advance(30);
    auto second = h.home->openRequests(locator);
    ASSERT_TRUE(waitUntil([&] { return second.isFinished(); }));
    EXPECT_EQ(h.home->requests(), requests);
    const std::shared_ptr<AuthContext> two = requests->session();
    EXPECT_NE(two, one);

    h.scheduler.advance(30); // the first run's 60 seconds
    EXPECT_EQ(requests->session(), two);
    EXPECT_FALSE(one->isValid());
    EXPECT_TRUE(two->isValid());
    h.scheduler.advance(30); // the second's
    EXPECT_EQ(requests->session(), nullptr);
    EXPECT_FALSE(two->isValid());

    // A model made for another mark is not reused for this one.
    auto other = h.home->openRequests(QStringLiteral("fedcba9876543210"));
    ASSERT_TRUE(waitUntil([&] { return other.isFinished(); }));
    ASSERT_NE(h.home->requests(), nullptr);
    EXPECT_EQ(h.home->requests()->locator(), QStringLiteral("fedcba9876543210"));

    auto checks = h.home->openOfficialChecks(locator);
    ASSERT_TRUE(waitUntil([&] { return checks.isFinished(); }));
    ASSERT_NE(h.home->escrow(), nullptr);
    EXPECT_EQ(h.home->escrow()->locator(), locator);
    EXPECT_EQ(h.home->requests()->locator(), locator);
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("escrow"));
    EXPECT_NE(h.home->sheetWindow()->findChild<QWidget*>("escrow"), nullptr);
    auto refused = h.home->escrow()->authorisedKeys()(QStringLiteral("not a mark"));
    ASSERT_TRUE(waitUntil([&] { return refused.isFinished(); }));
    EXPECT_THROW(refused.waitForFinished(), std::exception);
}

TEST(MacHomeTest, TappedNotifications)
{
    Home h;
    h.home->show();
    h.model->load();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    PushService& push = PushService::shared();
    const PushService::Route answer{PushService::Route::Kind::answer, QStringLiteral("e1"), {}, {}, std::nullopt};
    push.setRoute(answer);
    settle();
    // Not ready: the tap waits.
    EXPECT_EQ(push.route(), answer);
    EXPECT_EQ(h.home->sheet(), std::nullopt);

    // Once the mark is ready the waiting tap is followed.
    const QString locator = h.makeReady();
    settle();
    EXPECT_EQ(push.route(), std::nullopt);
    ASSERT_TRUE(h.home->sheet());
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("asks"));
    EXPECT_EQ(push.locator(), locator);
    h.home->setSheet(std::nullopt);
    settle();

    push.setRoute(PushService::Route{PushService::Route::Kind::ask, QStringLiteral("e2"), {}, {}, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return h.home->sheet() && h.home->sheet()->id() == QLatin1String("inbox"); }));
    EXPECT_EQ(push.route(), std::nullopt);
    EXPECT_EQ(h.home->vault().unlocksAsked(), 1);
}

TEST(MacHomeTest, RowsReadTheModels)
{
    Home h;
    h.home->show();
    const QString locator = h.makeReady();
    DeviceSummary mac = device(DeviceWords::Platform::mac);
    mac.isThisDevice = true;
    mac.addedAt = Date{1772514600}; // 2026-03-03T05:10:00Z
    mac.custody = DeviceWords::Custody::appleAttested;
    mac.custodyCheckedHere = true;
    DeviceListing listing;
    listing.devices = {mac, device(DeviceWords::Platform::iphone), device(DeviceWords::Platform::watch),
                       device(DeviceWords::Platform::kit, DeviceWords::Kind::recovery)};
    h.identity->script.setListing(listing);
    DevicesModel& devices = h.hub->devices();
    devices.setZone(QTimeZone("UTC"));
    auto read = devices.refresh();
    ASSERT_TRUE(waitUntil([&] { return read.isFinished() && devices.listing().has_value(); }));
    settle();
    EXPECT_EQ(h.chip("yourDevicesRow"), QStringLiteral("3"));
    EXPECT_EQ(h.find<Choice>("yourDevicesRow")->row()->whyText()->text(), QStringLiteral("3 on your list"));
    EXPECT_EQ(h.find<Choice>("yourDevicesRow")->chip()->drawnColour(),
              Palette::colourFor(h.home.get(), StateChip::colourOf(StateChip::Tone::quiet)));
    EXPECT_TRUE(h.find<Why>("thisMacCustody")->text().contains(QStringLiteral("when this device was added, Mar 3.")));
    EXPECT_EQ(h.find<Why>("thisMacDirectory")->text(), QStringLiteral("Directory: 127.0.0.1."));

    EXPECT_EQ(h.chip("documentsSignedRow"), QStringLiteral("sealed"));
    EXPECT_EQ(h.chip("myDetailsRow"), QStringLiteral("Locked"));
    VaultItem note;
    note.kind = ItemKind::secureNote;
    VaultItem card = note;
    card.id = Uuid::random();
    card.kind = ItemKind::paymentCard;
    h.home->vault().setItems({note, card});
    h.home->vault().setUnlocked(true);
    EXPECT_EQ(h.chip("documentsSignedRow"), QStringLiteral("0"));
    EXPECT_EQ(h.chip("myDetailsRow"), QStringLiteral("2 saved"));

    PushService::shared().setStanding(PushService::Standing{PushService::Standing::Kind::offInSettings, {}});
    EXPECT_EQ(h.chip("notificationsRow"), QStringLiteral("off"));
    EXPECT_EQ(h.find<Choice>("notificationsRow")->chip()->drawnColour(),
              Palette::colourFor(h.home.get(), StateChip::colourOf(StateChip::Tone::ink)));
    h.click("notificationsRow");
    settle();
    ASSERT_TRUE(h.home->sheet());
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("notify"));
    h.home->setSheet(std::nullopt);
    settle();

    EXPECT_EQ(h.chip("requestsForYouRow"), QString());
    h.click("requestsForYouRow");
    ASSERT_TRUE(waitUntil([&] { return h.home->requests() != nullptr; }));
    std::vector<RequestsModel::Ask> waiting(2);
    waiting[0].id = "a";
    waiting[1].id = "b";
    h.home->requests()->setInbox(waiting);
    EXPECT_EQ(h.chip("requestsForYouRow"), QStringLiteral("2 waiting"));
    h.home->setSheet(std::nullopt);
    settle();

    auto checks = h.home->openOfficialChecks(locator);
    ASSERT_TRUE(waitUntil([&] { return checks.isFinished(); }));
    // A check listed here about another mark waits on nobody here.
    std::vector<EscrowModel::Grant> grants{{QStringLiteral("g1"), QStringLiteral("asked")},
                                           {QStringLiteral("g2"), QStringLiteral("granted")},
                                           {QStringLiteral("g3"), QStringLiteral("asked")}};
    for (EscrowModel::Grant& grant : grants) grant.subject_locator = locator.toStdString();
    grants[2].subject_locator = "00000000000000aa";
    h.home->escrow()->setGrants(grants);
    EXPECT_EQ(h.chip("officialChecksRow"), QStringLiteral("1 waiting"));
    EXPECT_TRUE(h.grab("ready-rows"));
}

TEST(MacHomeTest, MakeMyMark)
{
    {
        SCOPED_TRACE("made");
        Home h;
        h.home->show();
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
        h.identity->script.hold("makeMark");
        h.click("makeMarkChoice");
        EXPECT_TRUE(h.home->working());
        EXPECT_EQ(h.model->log().last(), QString::fromUtf8("Making your mark's secret\u2026"));
        ASSERT_TRUE(h.identity->script.waitForCalls("makeMark", 1));
        // A second make while the first runs is refused.
        h.click("makeMarkChoice");
        h.identity->script.release("makeMark");
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::ready; }));
        EXPECT_TRUE(h.model->log().contains(
            QStringLiteral("Registered with a device list: this Mac is its first device.")));
        EXPECT_EQ(h.identity->script.calls("makeMark"), 1);
        // Both ready tasks start for the new mark.
        ASSERT_TRUE(waitUntil([&] { return h.model->registrationChecked(); }));
        EXPECT_TRUE(waitUntil([&] { return h.identity->script.calls("listing") >= 2; }));
        EXPECT_TRUE(waitUntil([&] { return !h.home->working(); }));
    }
    {
        SCOPED_TRACE("refused");
        Home h;
        h.home->show();
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
        h.identity->script.fail("makeMark", PortableUnavailable::notInThisBuild());
        auto made = h.home->makeMark();
        ASSERT_TRUE(waitUntil([&] { return made.isFinished(); }));
        EXPECT_EQ(h.model->log().last(), QStringLiteral("Your mark was not made: This build of Velmora cannot manage "
                                                        "devices yet. Nothing was changed."));
        EXPECT_EQ(h.model->state().kind, StateKind::none);
        EXPECT_EQ(h.column(), ColumnLayout::onboarding);
        EXPECT_FALSE(h.home->working());
    }
}

TEST(MacHomeTest, AMakeUnderWayHoldsTheIdentityWhenTheWindowModelAndHubGo)
{
    Home h;
    h.home->show();
    h.model->load();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    // What the window started on its own has ended and let go of the identity.
    workPool()->waitForDone();
    settle();

    // The make stops inside the identity; meanwhile the window, its model,
    // the hub and every holder the test has go.
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity::Holds> holds = h.identity->script.holds();
    holds->hold("makeMark");
    h.home->makeMark();
    ASSERT_TRUE(holds->waitForCalls("makeMark", 1));
    const std::weak_ptr<PortableIdentity> left = h.identity;
    h.home.reset();
    h.model.reset();
    h.hub.reset();
    h.identity.reset();
    EXPECT_FALSE(left.expired());

    holds->release("makeMark");
    workPool()->waitForDone();
    // The make went on with the identity it started with, which made this
    // Mac's key, and let go of it when it ended.
    EXPECT_NO_THROW(IdentityKey::load());
    EXPECT_TRUE(left.expired());
}

TEST(MacHomeTest, TheColumnSaysOnlyHowWhatThePersonAskedForEnded)
{
    Home h;
    h.home->show();
    // The start-up load logs its working lines and the App Attest line; the
    // person has asked for nothing yet, so nothing shows under the column.
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    settle();
    ASSERT_TRUE(h.model->log().contains(appAttestAvailabilityMessage()));
    Note* line = h.home->outcomeLine();
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible()) << line->text().toStdString();

    // No directory to reach: the make fails, and the person is told so under
    // the choices.
    h.identity->script.fail("makeMark", URLError(URLError::cannotConnectToHost));
    h.click("makeMarkChoice");
    ASSERT_TRUE(waitUntil([&] { return !h.home->working(); }));
    settle();
    const QString sentence = QStringLiteral(
        "Your mark was not made: The directory did not answer. Check this computer's connection to the internet, then "
        "try again.");
    line = h.home->outcomeLine();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), sentence);
    EXPECT_EQ(line->tint(), Tint(PaletteMember::inkQuiet));
    QWidget* block = h.find("onboardingBlock");
    QWidget* column = h.home->identityColumn();
    EXPECT_GE(line->mapTo(column, QPoint(0, 0)).y(), block->mapTo(column, QPoint(0, block->height())).y());
    EXPECT_GT(line->height(), 0);
    EXPECT_TRUE(h.grab("make-not-made"));

    // A later request's refusal takes its place.
    h.home->openForSigning(QUrl::fromLocalFile("/tmp/one.pdf"));
    EXPECT_EQ(line->text(), QStringLiteral("A document can be signed once this Mac holds a mark."));

    // A reload after a sheet closes starts afresh: the old sentence goes, and
    // the reload's own lines stay in the log only.
    h.home->setSheet(HomeSheet::of(Kind::join));
    settle();
    h.home->setSheet(std::nullopt);
    settle();
    ASSERT_FALSE(h.model->log().isEmpty());
    line = h.home->outcomeLine();
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible()) << line->text().toStdString();

    // A mark loaded: the scan card's line is the log's last, and not shown.
    h.makeReady();
    settle();
    ASSERT_EQ(h.model->log().last(), QStringLiteral("Scan card ready."));
    line = h.home->outcomeLine();
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible()) << line->text().toStdString();

    // Signing something ends in its outcome, under the last block of the
    // ready column; the line that asked for confirmation is not it.
    h.world.gate->script({PresenceAnswer::allow});
    h.click("signSomethingRow");
    ASSERT_TRUE(waitUntil([&] { return h.model->lastSignature().has_value() && !h.home->working(); }));
    settle();
    line = h.home->outcomeLine();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("Signed, and it verifies locally."));
    QWidget* document = h.find("documentChoice");
    column = h.home->identityColumn();
    EXPECT_GE(line->mapTo(column, QPoint(0, 0)).y(), document->mapTo(column, QPoint(0, document->height())).y());

    // Work the person did not ask for adds to the log and leaves the line.
    h.model->say(QStringLiteral("Brand fonts loaded."));
    settle();
    EXPECT_EQ(line->text(), QStringLiteral("Signed, and it verifies locally."));
}

// The directory refusing the make, or answering with what is not an answer,
// is told in the person's words: never the client's status line or its
// name for an answer without what was asked for.
TEST(MacHomeTest, AMarkNotMadeAtTheDirectorySaysWhatHappenedPlainly)
{
    const auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
    const struct {
        const char* what;
        std::function<void()> fail;
        const char* words;
        const char* grab;
    } rows[] = {
        {"500 with its sentence",
         [&] { throw DirectoryClient::Refusal(500, bytes(R"({"error":"Something went wrong on our side."})")); },
         "Your mark was not made: Something went wrong on our side. Try again later.", "make-refused-500"},
        {"500 with nothing to say", [&] { throw DirectoryClient::Refusal(500, Bytes{}); },
         "Your mark was not made: The directory could not do this just now. Try again later.", nullptr},
        {"429", [&] { throw DirectoryClient::Refusal(429, bytes(R"({"error":"Too many requests."})")); },
         "Your mark was not made: Too many requests. Try again later.", nullptr},
        {"a challenge that is not JSON", [] { throw DirectoryClient::Failure::malformed("challenge"); },
         "Your mark was not made: The directory's answer could not be read. Try again later.", "make-unreadable"},
        // The mark may be registered: nothing on the line says it was not.
        {"a registration the directory did not answer, whose outcome could not be read back",
         [] { throw PortableUnavailable::refused(PortableUnavailable::unsettledMarkSentence); },
         "The directory did not say whether it registered your mark, so this Mac keeps its key. Try again to finish.",
         "make-unsettled"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Home h;
        h.home->show();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
        settle();
        try {
            row.fail();
        } catch (const std::exception&) {
            h.identity->script.failWith("makeMark", std::current_exception());
        }
        h.click("makeMarkChoice");
        ASSERT_TRUE(waitUntil([&] { return !h.home->working(); }));
        settle();
        Note* line = h.home->outcomeLine();
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), QString::fromUtf8(row.words));
        if (row.grab) {
            EXPECT_TRUE(h.grab(QString::fromUtf8(row.grab)));
        }
    }
}

// A run cut short while its mark was registered leaves the key and a note of
// the mark in making, and no record: the window shows that mark ready from
// its key. The next listing of its devices finds that the directory does not
// hold it, and forgets the mark with its key. From then on the window and
// "My devices" say that the mark was not made, and the window offers to make
// one rather than show a mark that is gone.
TEST(MacHomeTest, AMarkInMakingTheDirectoryDoesNotHoldIsSaidNotMadeOnceItsDevicesAreListed)
{
    Home h([](const Url& base) { return std::make_shared<LivePortableIdentity>(base); });
    const IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    Defaults::standard()->set("velmora.making.v1",
                              Defaults::Dictionary{{"locator", std::string("0a1b2c3d4e5f6789")},
                                                   {"root", base64URLString(key.publicKeyDER())},
                                                   {"entry", Uuid::random().lowerText()},
                                                   {"key", base64URLString(key.publicKeyDER())}});
    h.home->show();
    h.model->load();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::ready; }));
    velmora::app::test::AnsweredPanels panels;
    DevicesView devices(h.hub->devices(), panels);
    devices.resize(600, 1000);
    devices.show();
    h.hub->devices().refresh();

    const std::string cause = "The directory does not hold it, so this Mac deleted its key.";
    EXPECT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }))
        << "the window still shows a mark whose key is gone";
    settle();
    EXPECT_FALSE(IdentityKey::exists());
    Note* line = h.home->outcomeLine();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text().toStdString(), "Your mark was not made: " + cause);
    EXPECT_NE(h.find("makeMarkChoice"), nullptr);
    settle();
    auto* said = devices.findChild<Lede*>(QStringLiteral("markNotMade"));
    ASSERT_NE(said, nullptr) << "My devices says nothing of the mark that went";
    ASSERT_NE(said->heading(), nullptr);
    EXPECT_EQ(said->heading()->text().toStdString(), "Your mark was not made.");
    ASSERT_NE(said->sentence(), nullptr);
    EXPECT_EQ(said->sentence()->text().toStdString(), cause);
    EXPECT_EQ(devices.findChild<QWidget*>(QStringLiteral("readAgain")), nullptr)
        << "nothing is left to read again";
    EXPECT_TRUE(h.grab(QStringLiteral("mark-in-making-not-held"), ColumnLayout::onboarding));
    EXPECT_TRUE(velmora::app::test::grabTo(&devices, QStringLiteral("devices-mark-in-making-not-held")));
}

// Every sentence of the identity column the person can see now.
QStringList shownInColumn(const Home& h)
{
    QStringList shown;
    for (const KitText* text : h.home->identityColumn()->findChildren<KitText*>())
        if (text->isVisibleTo(h.home.get()) && !text->text().isEmpty()) shown << text->text();
    return shown;
}

// A make that could not sign is told in plain words, the person's own cancel
// included: never the failed call's error domain or code.
TEST(MacHomeTest, AMarkNotMadeForWantOfASignatureSaysWhyPlainly)
{
    const auto plain = [](const Home& h) {
        for (const QString& text : shownInColumn(h)) {
            EXPECT_FALSE(text.contains(QStringLiteral("NSOSStatusErrorDomain")) || text.contains(QStringLiteral("-128"))
                         || text.contains(QStringLiteral("..")))
                << text.toStdString();
        }
    };
    {
        SCOPED_TRACE("the person cancels the confirmation");
        Home h([](const Url& base) { return std::make_shared<LivePortableIdentity>(base); });
        h.home->show();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
        settle();
        h.world.gate->script({PresenceAnswer::cancel});
        h.click("makeMarkChoice");
        ASSERT_TRUE(waitUntil([&] { return !h.home->working(); }));
        settle();
        EXPECT_FALSE(IdentityKey::exists());
        Note* line = h.home->outcomeLine();
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text().toStdString(), "Your mark was not made: Confirmation was declined.");
        plain(h);
        EXPECT_TRUE(h.grab(QStringLiteral("make-cancelled"), ColumnLayout::onboarding));
    }
    {
        SCOPED_TRACE("the signature fails for another reason");
        Home h;
        h.home->show();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
        settle();
        h.identity->script.fail("makeMark", IdentityKey::SigningError(Keychain::statusDomain, -25308));
        h.click("makeMarkChoice");
        ASSERT_TRUE(waitUntil([&] { return !h.home->working(); }));
        settle();
        Note* line = h.home->outcomeLine();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().toStdString(), "Your mark was not made: This Mac could not sign. Nothing was changed.");
        plain(h);
    }
}

TEST(MacHomeTest, ASentenceAboutAnActGoesWhenThePersonStartsAnotherOrOpensASheet)
{
    const QString declined = QStringLiteral("Signing failed: Confirmation was declined.");
    struct Next {
        const char* what;
        // Readies the home before the mark loads, so the act can be offered.
        std::function<void(Home&)> arrange;
        std::function<void(Home&)> act;
    };
    const auto nothing = [](Home&) {};
    const auto closeSheet = [](Home& h) {
        h.home->setSheet(std::nullopt);
        settle();
    };
    const Next nexts[] = {
        {"Check again",
         [](Home& h) {
             IdentityKey::create(PresencePolicy::userPresence);
             IdentityModel probe(h.base(), *h.hub, VelmoraHTTP::session());
             probe.load();
             h.fake.script("GET", "/api/marks/" + probe.state().locator.toStdString(),
                           {velmora::testing::FakeDirectory::Reply::json(500, {{"error", "down"}}),
                            velmora::testing::FakeDirectory::Reply::json(500, {{"error", "down"}})});
         },
         [](Home& h) {
             ASSERT_TRUE(waitUntil([&] { return h.find("checkAgainButton") != nullptr; }));
             h.click("checkAgainButton");
         }},
        {"Try again on the device list",
         [](Home& h) {
             h.identity->script.setHasDeviceList(true);
             h.identity->script.fail("listing", PortableUnavailable::refused("The directory could not be reached."));
         },
         [](Home& h) {
             ASSERT_TRUE(waitUntil([&] { return h.find("tryAgainButton") != nullptr; }));
             h.click("tryAgainButton");
         }},
        {"Try again on an alarm",
         [](Home& h) { h.identity->script.setAlarm(PortableAlarm{PortableAlarm::Fork{std::string("iPhone"), {}}}); },
         [](Home& h) {
             ASSERT_TRUE(waitUntil([&] { return h.home->findChild<AlarmBlock*>() != nullptr; }));
             h.home->findChild<AlarmBlock*>()->retry();
         }},
        {"Change the public name",
         [](Home& h) { h.registerElsewhere(); },
         [](Home& h) {
             ASSERT_TRUE(waitUntil([&] { return h.find("changeNameButton") != nullptr; }));
             h.click("changeNameButton");
         }},
        {"Sign a document", nothing, [](Home& h) { h.click("documentChoice"); }},
        {"the help sheet", nothing, [](Home& h) { h.click("howRow"); }},
        {"the scan sheet", nothing, [](Home& h) { h.click("scanRow"); }},
        {"the devices sheet from the home", nothing, [](Home& h) { h.click("yourDevicesRow"); }},
        {"the help from the menu", nothing,
         [](Home&) { MacCommands::shared().setRoute(MacCommands::Route::how); }},
        // What "Check for Updates…" runs.
        {"a check for updates", nothing, [](Home&) { Updater::shared().check(); }},
    };
    for (const Next& next : nexts) {
        SCOPED_TRACE(next.what);
        Home h;
        h.home->show();
        next.arrange(h);
        // Some arrangements make this Mac's key already; it is kept.
        try {
            IdentityKey::load();
        } catch (const std::exception&) {
            IdentityKey::create(PresencePolicy::userPresence);
        }
        h.model->load();
        ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::ready; }));
        ASSERT_TRUE(waitUntil([&] { return h.identity->script.calls("listing") >= 1; }));
        settle();

        h.world.gate->script({PresenceAnswer::cancel});
        h.click("signSomethingRow");
        ASSERT_TRUE(waitUntil([&] { return h.model->outcome().has_value() && !h.home->working(); }));
        settle();
        ASSERT_TRUE(shownInColumn(h).contains(declined)) << shownInColumn(h).join(" | ").toStdString();

        next.act(h);
        settle();
        EXPECT_FALSE(shownInColumn(h).contains(declined)) << "after starting";
        EXPECT_TRUE(waitUntil([&] { return !h.home->working(); }));
        if (h.home->renaming()) h.home->setRenaming(false);
        closeSheet(h);
        EXPECT_FALSE(shownInColumn(h).contains(declined)) << "once it is over";
    }
}

TEST(MacHomeTest, ErasingKeepsTheRemovedScreenUntilNothingIsLeft)
{
    Home h;
    h.home->show();
    storeRemovedMarker(*h.world.defaults, std::string("iPhone"));
    h.identity->script.setHasDeviceList(true); // the record survives forgetting
    h.model->load();
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::removed; }));
    EXPECT_EQ(h.find<RemovedView>("removedView")->by(), QStringLiteral("iPhone"));

    h.click("eraseButton");
    ASSERT_TRUE(waitUntil([&] { return h.model->log().last() == QLatin1String("Erasing did not finish; try again."); }));
    EXPECT_TRUE(h.world.defaults->object(LivePortableIdentity::removedMarkerKey).has_value());
    EXPECT_EQ(h.column(), ColumnLayout::removed);

    h.identity->script.setHasDeviceList(false);
    h.click("eraseButton");
    ASSERT_TRUE(waitUntil([&] { return h.column() == ColumnLayout::onboarding; }));
    EXPECT_FALSE(h.world.defaults->object(LivePortableIdentity::removedMarkerKey).has_value());
    EXPECT_EQ(h.identity->script.calls("forgetLocalState"), 2);

    // Adding again drops the marker and opens joining over the onboarding.
    storeRemovedMarker(*h.world.defaults, std::nullopt);
    h.model->load();
    h.home->setSheet(std::nullopt);
    h.model->say(QStringLiteral("reload"));
    h.home->addAgain();
    EXPECT_FALSE(h.world.defaults->object(LivePortableIdentity::removedMarkerKey).has_value());
    EXPECT_EQ(h.column(), ColumnLayout::onboarding);
    ASSERT_TRUE(h.home->sheet());
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("join"));
}

TEST(MacHomeTest, PresentViewIsDarkAndItsCardReadsBack)
{
    Home h;
    h.home->show();
    const QString locator = h.makeReady();
    Palette::force(h.home.get(), Appearance::light);
    MacCommands::shared().setRoute(MacCommands::Route::present);
    settle();
    ASSERT_TRUE(h.home->sheet());
    auto* present = h.home->sheetWindow()->findChild<PresentView*>();
    ASSERT_NE(present, nullptr);
    EXPECT_EQ(Palette::appearanceOf(present), Appearance::dark);
    EXPECT_EQ(Palette::appearanceOf(h.home.get()), Appearance::light);
    EXPECT_EQ(present->locatorText()->code(), locator);
    EXPECT_TRUE(velmora::app::gallery::grabBoth(*h.home->sheetWindow(), QStringLiteral("home-present")));

    ScanCardView* card = present->cardView();
    const int width = 1600;
    card->resize(width, card->heightForWidth(width));
    const int margin = 200;
    QImage image(width + 2 * margin, card->height() + 2 * margin, QImage::Format_ARGB32);
    image.fill(PresentView::cardField());
    card->render(&image, QPoint(margin, margin));
    EXPECT_EQ(image.pixelColor(margin + width / 2, margin + 2), PresentView::cardField());
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const VelmoraSearchResult result =
        velmora_search(rgba.constBits(), static_cast<uint32_t>(rgba.width()), static_cast<uint32_t>(rgba.height()),
                       static_cast<uint32_t>(rgba.bytesPerLine()), velmora::raster::NO_DEADLINE_MS, 0, 0, 0, 0);
    ASSERT_EQ(result.status, 0) << "stage reached " << result.stage_reached;
    EXPECT_EQ(QString::asprintf("%016llx", static_cast<unsigned long long>(result.locator)), locator);

    present->closeButton()->click();
    settle();
    EXPECT_EQ(h.home->sheet(), std::nullopt);
    Palette::force(h.home.get(), std::nullopt);
}

TEST(MacHomeTest, ReadyBlocksLeadToTheirSheets)
{
    Home h;
    h.home->show();
    h.makeReady();
    EXPECT_EQ(h.home->findChild<AlarmBlock*>(), nullptr);

    auto* standing = h.home->findChild<StandingBlock*>();
    ASSERT_NE(standing, nullptr);
    EXPECT_EQ(&standing->model(), &h.hub->devices());
    EXPECT_EQ(standing->part(), StandingBlock::Part::all);
    standing->openDevices();
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("devices"));
    settle();
    auto* devicesView = h.home->sheetWindow()->findChild<DevicesView*>();
    ASSERT_NE(devicesView, nullptr);
    EXPECT_EQ(&devicesView->model(), &h.hub->devices());
    standing->openKit();
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("kit"));
    h.home->setSheet(std::nullopt);
    settle();

    const PortableAlarm fork{PortableAlarm::Fork{std::string("iPhone"), {}}};
    h.identity->script.setAlarm(fork);
    auto read = h.hub->devices().refresh();
    ASSERT_TRUE(waitUntil([&] { return h.home->findChild<AlarmBlock*>() != nullptr; }));
    AlarmBlock* alarm = h.home->findChild<AlarmBlock*>();
    EXPECT_EQ(alarm->alarm(), fork);
    const int reads = h.identity->script.calls("listing");
    alarm->retry();
    EXPECT_TRUE(waitUntil([&] { return h.identity->script.calls("listing") > reads; }));
    alarm = h.home->findChild<AlarmBlock*>();
    ASSERT_NE(qobject_cast<ForkAlarmView*>(alarm->screen()), nullptr);
    alarm->findChild<QAbstractButton*>("newKit")->click();
    EXPECT_EQ(h.home->sheet()->id(), QStringLiteral("kit"));

    // The column's own document choice asks for a file.
    h.home->setSheet(std::nullopt);
    settle();
    h.click("documentChoice");
    EXPECT_EQ(h.chooser.asked, 1);
}

TEST(MacHomeTest, TheAssetsSheetIsThePrintOrShareScreenForThisMark)
{
    Home h;
    h.home->show();
    const QString locator = h.makeReady();
    settle();
    h.home->setSheet(HomeSheet::of(Kind::assets));
    ASSERT_NE(h.home->sheetWindow(), nullptr);
    settle();
    auto* assets = h.home->sheetWindow()->findChild<MarkAssetsView*>();
    ASSERT_NE(assets, nullptr);
    EXPECT_EQ(assets->made().items.size(), 7u);
    EXPECT_EQ(QString::fromStdString(assets->made().items.front().filename).section('-', 1, 1), locator);
    EXPECT_FALSE(assets->previews().empty());
    // The folder goes with the sheet.
    const velmora::ArtefactExport item{assets->pack().front(), velmora::ArtefactExport::Format::svg, assets->folder()};
    const std::filesystem::path written = item.writeFile();
    ASSERT_TRUE(std::filesystem::exists(written));
    assets->findChild<QAbstractButton*>("close")->click();
    settle();
    EXPECT_EQ(h.home->sheet(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(written.parent_path()));
}

TEST(MacHomeTest, TheSigningAndSignedSheetsAreTheDocumentScreens)
{
    Home h;
    h.home->show();
    h.makeReady();
    settle();

    // A file that does not exist is read, and refused, by the signing sheet.
    h.home->openForSigning(QUrl::fromLocalFile(QDir::temp().filePath("velmora-no-such-file.pdf")));
    settle();
    ASSERT_NE(h.home->sheetWindow(), nullptr);
    auto* signing = h.home->sheetWindow()->findChild<SignDocumentSheet*>();
    ASSERT_NE(signing, nullptr);
    EXPECT_EQ(&signing->model(), h.home->sheet()->document.get());
    ASSERT_TRUE(waitUntil([&] {
        return h.home->sheet() && h.home->sheet()->document->stage().kind == SignDocumentModel::Stage::Kind::refused;
    }));
    EXPECT_EQ(h.home->sheet()->document->stage().refusal, QStringLiteral("This file could not be opened as a PDF."));
    h.home->sheetWindow()->findChild<QAbstractButton*>("closeButton")->click();
    settle();
    EXPECT_EQ(h.home->sheet(), std::nullopt);

    h.home->setSheet(HomeSheet::of(Kind::signed_));
    settle();
    auto* list = h.home->sheetWindow()->findChild<SignedDocumentsList*>();
    ASSERT_NE(list, nullptr);
    // The details model opens no store yet, so the list asks to unlock.
    EXPECT_NE(list->findChild<QWidget*>("lockedHeading"), nullptr);
}

} } // namespace
