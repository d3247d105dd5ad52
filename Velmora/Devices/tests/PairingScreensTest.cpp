#include "Velmora/Artefacts/PresentView.h"
#include "Velmora/Devices/AddDeviceView.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/JoinView.h"
#include "Velmora/Devices/PickWordsView.h"
#include "Velmora/Devices/ReviewDeviceView.h"
#include "Velmora/Devices/ShowWordsView.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Devices/tests/PairingTestSupport.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Portable/PortableUnavailable.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::FixedHealth;
using app::test::click;
using app::test::current;
using app::test::enabled;
using app::test::headline;
using app::test::PacedSleeper;
using app::test::problemOf;
using app::test::sentence;
using app::test::waitUntil;
using DeviceWords::Platform;
using Step = AddDeviceView::Step;

namespace {

const Date kNow{1'797'069'600};
const std::string kNoDevice
    = "No device is waiting with that code. Check the code on the other screen, or make a new one there.";

// The scripted identity of a settled Mac alone on its list, a model over it
// at a fixed moment in UTC, and the call watch and settings the screens read.
struct Pairing {
    Pairing()
    {
        identity.setListing(velmora::test::listingOf(
            {velmora::test::summaryOf("Mac", Platform::mac, kNow.adding(-30 * 86400.0), true)}));
    }
    velmora::test::TempHome home;
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    Date now = kNow;
    DevicesModel model{held, [this] { return now; }, QTimeZone(QByteArray("UTC"))};
    CallWatch watch;
    FixedHealth health;

    bool idle()
    {
        return waitUntil([this] { return !model.busy(); });
    }
};

// The add-device sheet on screen.
struct AddSheet : Pairing {
    std::shared_ptr<PacedSleeper> sleeper
        = std::make_shared<PacedSleeper>([this] { return identity.calls("admitProgress"); });
    std::optional<AddDeviceView> view;
    int closed = 0;

    void open()
    {
        view.emplace(model, &watch, &health, sleeper);
        QObject::connect(&*view, &AddDeviceView::closeRequested, [this] { ++closed; });
        view->resize(600, 900);
        view->show();
    }
    QString trailing() { return current<TinyButton>(&*view, "closeButton")->titleText()->text(); }
    void type(const QString& text)
    {
        auto* field = current<QLineEdit>(&*view, "codeField");
        ASSERT_NE(field, nullptr);
        field->setText(text);
    }
};

JoinReview scanned(Platform platform, bool nearby = true)
{
    JoinReview review;
    review.platform = platform;
    review.nearby = nearby;
    review.admitterSettled = true;
    review.itemsAt = kNow.adding(86400);
    return review;
}

} // namespace

TEST(AddDeviceView, ATypedCodeIsCleanedAndOnlyASixteenDigitCodeIsLookedFor)
{
    AddSheet s;
    s.open();
    EXPECT_EQ(s.view->step(), Step::choose);
    EXPECT_EQ(headline(&*s.view), QStringLiteral("Add a device."));
    EXPECT_EQ(s.trailing(), QStringLiteral("Close"));
    click(&*s.view, "typeChoice");
    EXPECT_EQ(s.view->step(), Step::typing);
    EXPECT_EQ(s.trailing(), QStringLiteral("Cancel"));
    EXPECT_EQ(current<QLineEdit>(&*s.view, "codeField")->placeholderText(), QStringLiteral("16 characters"));

    struct Case {
        QString typed;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{{"9AEC 2EC9-588B BB27 xz", true},
                                           {QString::fromUtf8("９ＡＥＣ２ＥＣ９５８８ＢＢＢ２７"), true},
                                           {"9aec2ec9588bbb2", false},
                                           {"9aec-2ec9-588b-bb27-a", false}}) {
        s.type(c.typed);
        EXPECT_EQ(enabled(&*s.view, "lookForItButton"), c.enabled) << c.typed.toStdString();
    }

    // Return in the field sends nothing.
    s.type("9AEC 2EC9-588B BB27 xz");
    QTest::keyClick(current<QLineEdit>(&*s.view, "codeField"), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(s.identity.calls("review"), 0);

    // A busy model keeps the button off; the code goes out cleaned and typed.
    s.identity.setReview(scanned(Platform::iphone));
    s.identity.hold("review");
    click(&*s.view, "lookForItButton");
    ASSERT_TRUE(s.identity.waitForCalls("review", 1));
    EXPECT_FALSE(enabled(&*s.view, "lookForItButton"));
    s.identity.release("review");
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(waitUntil([&] { return s.view->step() == Step::review; }));
    EXPECT_EQ(s.identity.reviewed(), (std::vector<std::pair<std::string, bool>>{{"9aec2ec9588bbb27", true}}));
    EXPECT_EQ(s.view->steps().joining(), Platform::iphone);
    EXPECT_EQ(s.trailing(), QStringLiteral("Cancel"));
}

TEST(AddDeviceView, AReviewThatFailsStaysOnItsStepWithTheSentenceBelow)
{
    AddSheet s;
    s.open();
    s.identity.fail("review", PortableUnavailable::refused(kNoDevice));
    // Whatever the camera read goes to the review as it is.
    s.view->scanned("not a code");
    ASSERT_TRUE(s.idle());
    EXPECT_EQ(s.view->step(), Step::choose);
    EXPECT_EQ(problemOf(&*s.view), QString::fromStdString(kNoDevice));
    EXPECT_EQ(s.identity.reviewed(), (std::vector<std::pair<std::string, bool>>{}));
    EXPECT_EQ(s.identity.calls("review"), 1);

    // A later review that works clears the sentence and moves on.
    s.identity.clearFailure("review");
    s.view->scanned("9aec2ec9588bbb27");
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(waitUntil([&] { return s.view->step() == Step::review; }));
    EXPECT_EQ(problemOf(&*s.view), QString());
    EXPECT_EQ(s.identity.reviewed(), (std::vector<std::pair<std::string, bool>>{{"9aec2ec9588bbb27", false}}));
}

TEST(AddDeviceView, DuringACallTheWarningComesFirstAndAScannedCodeCountsAsTyped)
{
    {
        AddSheet s;
        s.watch.setOnCall(true);
        s.open();
        EXPECT_EQ(s.view->step(), Step::callWarning);
        EXPECT_EQ(headline(&*s.view, "callWarning"), QStringLiteral("You are on a call or sharing your screen."));
        EXPECT_EQ(s.trailing(), QStringLiteral("Cancel"));
        click(&*s.view, "stopButton");
        EXPECT_EQ(s.closed, 1);
    }
    AddSheet s;
    s.watch.setCapturing(true);
    s.open();
    click(&*s.view, "goOnButton");
    EXPECT_EQ(s.view->step(), Step::choose);
    EXPECT_EQ(s.trailing(), QStringLiteral("Close"));
    // The sharing ended; the code still counts as typed for the sheet's life.
    s.watch.setCapturing(false);
    click(&*s.view, "watchChoice");
    EXPECT_EQ(headline(&*s.view), QStringLiteral("Add your Apple Watch from your iPhone."));
    click(&*s.view, "backButton");
    EXPECT_EQ(s.trailing(), QStringLiteral("Close"));
    s.view->scanned("9aec2ec9588bbb27");
    ASSERT_TRUE(s.idle());
    EXPECT_EQ(s.identity.reviewed(), (std::vector<std::pair<std::string, bool>>{{"9aec2ec9588bbb27", true}}));

    // Without a call a scanned code is not typed.
    AddSheet quiet;
    quiet.open();
    quiet.view->scanned("9aec2ec9588bbb27");
    ASSERT_TRUE(quiet.idle());
    EXPECT_EQ(quiet.identity.reviewed(), (std::vector<std::pair<std::string, bool>>{{"9aec2ec9588bbb27", false}}));
}

TEST(ReviewDeviceView, OnlyTheOwnersSettledDeviceIsAdmittedAndOnlyANearbyScanMayOnlyAnswer)
{
    Pairing p;
    int added = 0;
    int stopped = 0;
    const auto view = [&](JoinReview review) {
        return std::make_unique<ReviewDeviceView>(
            p.model, std::move(review), [&] { ++added; }, [&] { ++stopped; });
    };

    // A typed code: amber sentence, no only-answer row.
    JoinReview typed = scanned(Platform::iphone, false);
    typed.typed = true;
    auto typedView = view(typed);
    EXPECT_EQ(headline(typedView.get()), QStringLiteral("A device that says it is an iPhone wants to join your mark."));
    EXPECT_EQ(sentence(typedView.get()), QStringLiteral("It can only answer for you, and not until tomorrow."));
    EXPECT_EQ(current<Tag>(typedView.get(), "whoseTag")->text(), QStringLiteral("Whose iPhone is this?"));
    click(typedView.get(), "mineChoice");
    EXPECT_EQ(current(typedView.get(), "onlyAnswerRow"), nullptr);
    EXPECT_EQ(current<GoButton>(typedView.get(), "addButton")->titleText()->text(), QStringLiteral("Add iPhone"));

    // Someone else's device: nothing is sent, Done stops.
    for (const char* answer : {"someoneElseChoice", "someoneAskedChoice"}) {
        auto other = view(scanned(Platform::ipad));
        click(other.get(), answer);
        EXPECT_EQ(headline(other.get(), "nothingAdded"), QStringLiteral("Nothing was added."));
        EXPECT_EQ(current(other.get(), "addButton"), nullptr);
        click(other.get(), "doneButton");
    }
    EXPECT_EQ(stopped, 2);

    // This Mac is not settled yet: the note and Done only.
    JoinReview early = scanned(Platform::mac);
    early.admitterSettled = false;
    early.admitterSettlesAt = kNow.adding(3 * 86400.0);
    auto unsettled = view(early);
    click(unsettled.get(), "mineChoice");
    EXPECT_NE(current(unsettled.get(), "notSettled"), nullptr);
    EXPECT_EQ(current(unsettled.get(), "addButton"), nullptr);
    EXPECT_EQ(p.identity.calls("admit"), 0);

    // A nearby scanned iPhone may be let only answer; the choice is sent.
    auto nearby = view(scanned(Platform::iphone));
    click(nearby.get(), "mineChoice");
    ASSERT_NE(current(nearby.get(), "onlyAnswerRow"), nullptr);
    EXPECT_EQ(current<StateChip>(nearby.get(), "onlyAnswerState")->text(), QStringLiteral("not chosen"));
    click(nearby.get(), "onlyAnswerRow");
    EXPECT_EQ(current<StateChip>(nearby.get(), "onlyAnswerState")->text(), QStringLiteral("chosen"));
    EXPECT_TRUE(current<QAbstractButton>(nearby.get(), "onlyAnswerRow")->isChecked());
    click(nearby.get(), "addButton");
    ASSERT_TRUE(p.idle());
    ASSERT_TRUE(waitUntil([&] { return added == 1; }));
    EXPECT_EQ(p.identity.admittedOnlyAnswer(), std::vector<bool>{true});

    // A watch found nearby is never offered it.
    auto watch = view(scanned(Platform::watch));
    click(watch.get(), "mineChoice");
    EXPECT_EQ(current(watch.get(), "onlyAnswerRow"), nullptr);
    EXPECT_EQ(current<GoButton>(watch.get(), "addButton")->titleText()->text(), QStringLiteral("Add Apple Watch"));

    // A failed admission leaves the review on screen and calls nothing.
    p.identity.fail("admit", PortableUnavailable::refused(kNoDevice));
    click(watch.get(), "addButton");
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(added, 1);
    EXPECT_EQ(p.model.problem(), QString::fromStdString(kNoDevice));
    EXPECT_TRUE(enabled(watch.get(), "addButton"));
}

TEST(ShowWordsView, AsksAtOnceThenTwoSecondsApartAndHidesTheWordsDuringACall)
{
    Pairing p;
    const std::vector<std::string> words{"oak", "tide", "fern", "salt", "moss", "reed"};
    p.identity.setAdmitProgress({AdmitStage{AdmitStage::WaitingForWords{}}, AdmitStage{AdmitStage::ShowWords{words}},
                                 AdmitStage{AdmitStage::ShowWords{words}},
                                 AdmitStage{AdmitStage::Added{kNow.adding(86400)}}});
    p.identity.hold("admitProgress");
    auto sleeper = std::make_shared<PacedSleeper>([&] { return p.identity.calls("admitProgress"); });
    int done = 0;
    ShowWordsView view(
        p.model, Platform::iphone, [&] { ++done; }, &p.watch, &p.health, sleeper);
    EXPECT_EQ(headline(&view), QStringLiteral("Waiting for the other device."));
    view.show();
    // The first question goes out as soon as the view is shown.
    ASSERT_TRUE(p.identity.waitForCalls("admitProgress", 1));
    EXPECT_TRUE(sleeper->waits().empty());
    p.watch.setOnCall(true);
    // The words stay on offer until the person has seen them: the third
    // question waits, as a slow directory would keep it, until they have.
    // Without it a loaded machine can take the words and the end in one turn
    // of the loop, and the words never reach the screen.
    p.identity.releaseThrough("admitProgress", 2);
    ASSERT_TRUE(waitUntil([&] { return headline(&view, "hiddenWords") == QStringLiteral("The words are hidden."); }));
    EXPECT_EQ(current(&view, "joinWords"), nullptr);
    p.watch.setOnCall(false);
    EXPECT_EQ(headline(&view), QStringLiteral("Tap these words on the iPhone."));
    EXPECT_EQ(current<KitText>(&view, "joinWords")->text(), QStringLiteral("oak  tide  fern  salt  moss  reed"));
    p.identity.release("admitProgress");

    ASSERT_TRUE(
        waitUntil([&] { return !view.following() && std::holds_alternative<AdmitStage::Added>(view.stage().value); }));
    EXPECT_EQ(sleeper->waits(), (std::vector<PacedSleeper::Wait>{{2, 1}, {2, 2}, {2, 3}}));
    EXPECT_EQ(p.identity.calls("admitProgress"), 4);
    EXPECT_EQ(headline(&view), QStringLiteral("iPhone is in."));
    EXPECT_EQ(sentence(&view).toStdString(), "It gets your details tomorrow at 10:00 AM UTC unless you remove it.");
    ASSERT_TRUE(view.health().has_value());
    click(&view, "doneButton");
    EXPECT_EQ(done, 1);
}

// The follow asks again every two seconds and hears the same words each
// time, and the clock moves on: the person reading the words, with the
// keyboard on a control of the screen, keeps both where they were.
TEST(ShowWordsView, TheSameWordsAgainOrAnotherMinuteLeaveTheScreenAndTheKeyboardWhereTheyWere)
{
    Pairing p;
    const std::vector<std::string> words{"oak", "tide", "fern", "salt", "moss", "reed"};
    p.identity.setAdmitProgress({AdmitStage{AdmitStage::ShowWords{words}}});
    auto sleeper = std::make_shared<PacedSleeper>([&] { return p.identity.calls("admitProgress"); });
    ShowWordsView view(
        p.model, Platform::iphone, [] {}, &p.watch, &p.health, sleeper);
    view.show();
    view.activateWindow();
    // What the person gets: the words on the screen, and a control there to
    // take the keyboard. A screen made a moment ago is shown only once the
    // events queued with it have run.
    QPointer<QWidget> control;
    ASSERT_TRUE(waitUntil([&] {
        const KitText* shown = current<KitText>(&view, "joinWords");
        if (shown == nullptr || !shown->isVisible()) return false;
        for (QWidget* w : view.findChildren<QWidget*>())
            if (control == nullptr && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) control = w;
        return control != nullptr;
    }));
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());

    const int asked = p.identity.calls("admitProgress");
    ASSERT_TRUE(waitUntil([&] { return p.identity.calls("admitProgress") >= asked + 3; }));
    p.now = kNow.adding(60);
    p.model.setClock([&p] { return p.now; });
    QCoreApplication::processEvents();
    ASSERT_NE(control, nullptr) << "the screen was made again";
    EXPECT_TRUE(control->hasFocus());
    EXPECT_EQ(current<KitText>(&view, "joinWords")->text(), QStringLiteral("oak  tide  fern  salt  moss  reed"));
}

TEST(ShowWordsView, EachEndStopsTheQuestions)
{
    struct Case {
        AdmitStage stage;
        const char* headline;
    };
    for (const Case& c : std::vector<Case>{{{AdmitStage::Mismatch{}}, "Nothing was added."},
                                           {{AdmitStage::Taken{}}, "Nothing was added."},
                                           {{AdmitStage::Failed{kNoDevice}}, ""}}) {
        Pairing p;
        p.identity.setAdmitProgress({c.stage});
        auto sleeper = std::make_shared<PacedSleeper>();
        ShowWordsView view(
            p.model, Platform::ipad, [] {}, &p.watch, &p.health, sleeper);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.stage() == c.stage && !view.following(); }));
        EXPECT_EQ(headline(&view), QString::fromLatin1(c.headline));
        EXPECT_TRUE(sleeper->waits().empty());
        EXPECT_EQ(p.identity.calls("admitProgress"), 1);
        EXPECT_NE(current(&view, "doneButton"), nullptr);
    }
}

TEST(JoinView, ACodeIsAskedAbout2SecondsLaterAndItsCountdownRunsOnTheModelsClock)
{
    Pairing p;
    p.identity.setPairingCode(PairingCode{"0123456789abcdef", std::nullopt, kNow.adding(299.7)});
    p.identity.setJoinStatus(
        {JoinStage{JoinStage::Offering{"ffffffffffffffff", kNow.adding(600)}}, JoinStage{JoinStage::Idle{}}});
    p.identity.hold("joinStatus");
    auto sleeper = std::make_shared<PacedSleeper>([&] { return p.identity.calls("joinStatus"); });
    // A Mac that is joining has no list: reading it after the code was made
    // is no failure to show.
    p.identity.setHasDeviceList(false);
    p.identity.fail("listing", PortableUnavailable::refused("This device has no list of devices yet."));
    JoinView view(p.model, std::nullopt, &p.health, sleeper);
    view.resize(600, 900);
    view.show();
    EXPECT_EQ(headline(&view), QStringLiteral("Add this Mac to your mark."));
    click(&view, "joinButton");
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(problemOf(&view), QString());
    EXPECT_EQ(p.model.listing(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Offering>(view.stage().value); }));
    EXPECT_EQ(current<LocatorText>(&view, "pairingCode")->code(), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(current<LocatorText>(&view, "pairingCode")->shown()->text(), QStringLiteral("0123 4567 89ab cdef"));
    EXPECT_EQ(current<Tag>(&view, "pairingTag")->text(),
              QStringLiteral("This is a pairing code for this Mac, not your mark"));
    // Without a key there is no drawing and no card.
    EXPECT_EQ(current(&view, "codeTrace"), nullptr);
    EXPECT_EQ(current(&view, "showCardButton"), nullptr);
    EXPECT_EQ(current<KitText>(&view, "countdownText")->text(), QStringLiteral("This code works for 4:59 more."));

    // Nothing is asked before the first 2-second wait.
    ASSERT_TRUE(p.identity.waitForCalls("joinStatus", 1));
    EXPECT_EQ(sleeper->waits().front(), (PacedSleeper::Wait{2, 0}));
    p.identity.release("joinStatus");
    // Another code on offer changes nothing; idle stops asking and keeps the code up.
    ASSERT_TRUE(waitUntil([&] { return !view.following(); }));
    QTest::qWait(50);
    EXPECT_EQ(p.identity.calls("joinStatus"), 2);
    EXPECT_EQ(sleeper->waits(), (std::vector<PacedSleeper::Wait>{{2, 0}, {2, 1}}));
    EXPECT_EQ(current<LocatorText>(&view, "pairingCode")->code(), QStringLiteral("0123456789abcdef"));

    // The countdown follows the clock it is given: the code runs out and
    // offers a new one.
    p.now = kNow.adding(299.4);
    // The countdown is redrawn on its next tick, whenever that comes.
    EXPECT_TRUE(waitUntil(
        [&] { return current<KitText>(&view, "countdownText")->text() == QStringLiteral("This code ran out."); }));
    EXPECT_EQ(current<KitText>(&view, "countdownText")->text(), QStringLiteral("This code ran out."));
    EXPECT_NE(current(&view, "newCodeButton"), nullptr);
    EXPECT_TRUE(std::holds_alternative<JoinStage::Offering>(view.stage().value));
}

TEST(JoinView, AStatusAboutTheOldCodeNeverReplacesANewOne)
{
    Pairing p;
    p.identity.setPairingCode(PairingCode{"0123456789abcdef", std::nullopt, kNow.adding(-1)});
    p.identity.setJoinStatus({JoinStage{JoinStage::Failed{"This code ran out. Make a new code."}}});
    p.identity.hold("joinStatus");
    auto sleeper = std::make_shared<PacedSleeper>();
    JoinView view(p.model, std::nullopt, &p.health, sleeper);
    view.show();
    click(&view, "joinButton");
    ASSERT_TRUE(p.idle());
    // The screen starts following once the code is handed back to it, on
    // this thread: keep delivering events while waiting for its first read.
    ASSERT_TRUE(waitUntil([&] { return p.identity.calls("joinStatus") >= 1; }, 10000));

    // A new code while the old code's status is on its way.
    p.identity.setPairingCode(PairingCode{"fedcba9876543210", std::nullopt, kNow.adding(600)});
    click(&view, "newCodeButton");
    ASSERT_TRUE(p.idle());
    ASSERT_TRUE(waitUntil([&] { return view.pairing() && view.pairing()->code == "fedcba9876543210"; }));
    p.identity.setJoinStatus({JoinStage{JoinStage::Offering{"fedcba9876543210", kNow.adding(600)}}});
    p.identity.release("joinStatus");
    QTest::qWait(200);
    EXPECT_EQ(view.stage(), (JoinStage{JoinStage::Offering{"fedcba9876543210", kNow.adding(600)}}));
    EXPECT_EQ(current<LocatorText>(&view, "pairingCode")->code(), QStringLiteral("fedcba9876543210"));
}

TEST(JoinView, TheRowsPassUnchangedOneChoiceAtATimeAndTheWelcomeCountsDetails)
{
    Pairing p;
    const std::vector<std::vector<std::string>> rows{{"oak", "tide", "fern", "salt", "moss", "reed"},
                                                     {"oak", "tide", "fern", "salt", "moss", "reed"},
                                                     {"ash", "bay", "cove", "dune", "elm", "fjord"}};
    p.identity.setJoinStatus({JoinStage{JoinStage::Claimed{"9aec2ec9588bbb27", "", 0, rows}}});
    p.identity.setFinishJoin(JoinStage{JoinStage::Admitted{kNow.adding(-10), false}});
    p.identity.setItemsCount(1);
    auto sleeper = std::make_shared<PacedSleeper>();
    JoinView view(p.model, std::nullopt, &p.health, sleeper);
    view.resize(600, 900);
    view.show();
    click(&view, "joinButton");
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Claimed>(view.stage().value); }));
    EXPECT_EQ(headline(&view), QStringLiteral("Joining the mark ending bb27"));
    EXPECT_EQ(current<CopyableCode>(&view, "markNumber")->code(), QStringLiteral("9aec2ec9588bbb27"));
    // Equal rows are both shown, in the order received.
    EXPECT_EQ(current<QAbstractButton>(&view, "wordRow1")->accessibleName(),
              QStringLiteral("oak, tide, fern, salt, moss, reed"));
    EXPECT_EQ(current<QAbstractButton>(&view, "wordRow2")->accessibleName(),
              QStringLiteral("ash, bay, cove, dune, elm, fjord"));

    // A second choice while the first still runs is ignored.
    p.identity.hold("finishJoin");
    click(&view, "wordRow2");
    ASSERT_TRUE(p.identity.waitForCalls("finishJoin", 1));
    EXPECT_FALSE(enabled(&view, "wordRow0"));
    click(&view, "noneMatch");
    p.identity.release("finishJoin");
    ASSERT_TRUE(p.idle());
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Admitted>(view.stage().value); }));
    EXPECT_EQ(p.identity.chosen(), (std::vector<std::optional<std::vector<std::string>>>{rows[2]}));

    EXPECT_EQ(headline(&view, "welcome"), QStringLiteral("You're in. This is your mark."));
    EXPECT_EQ(sentence(&view, "welcome").toStdString(), "Your details can come here today at 9:59 AM UTC.");
    click(&view, "bringButton");
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.model.said(), QStringLiteral("1 saved detail is on this Mac."));
    p.identity.setItemsCount(0);
    click(&view, "bringButton");
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.model.said(), QStringLiteral("0 saved details are on this Mac."));
    EXPECT_EQ(current<Note>(&view, "outcomeSaid")->text(), QStringLiteral("0 saved details are on this Mac."));
}

TEST(JoinView, NoneOfTheseMatchPassesNoRowAndEachEndOffersANewCode)
{
    Pairing p;
    p.identity.setJoinStatus({JoinStage{JoinStage::Claimed{"bb2", "", 0, {{"a", "b", "c", "d", "e", "f"}}}}});
    p.identity.setFinishJoin(JoinStage{JoinStage::Declined{}});
    auto sleeper = std::make_shared<PacedSleeper>();
    JoinView view(p.model, std::nullopt, &p.health, sleeper);
    view.show();
    click(&view, "joinButton");
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Claimed>(view.stage().value); }));
    // A short mark number is shown whole.
    EXPECT_EQ(headline(&view), QStringLiteral("Joining the mark ending bb2"));
    click(&view, "noneMatch");
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Declined>(view.stage().value); }));
    EXPECT_EQ(p.identity.chosen(), (std::vector<std::optional<std::vector<std::string>>>{std::nullopt}));
    EXPECT_EQ(sentence(&view, "nothingAdded"), QStringLiteral("Those words do not match."));

    // A failed start keeps the stage, with the sentence below it.
    ASSERT_TRUE(p.idle());
    p.identity.fail("startJoining", PortableUnavailable::refused("The directory could not be reached."));
    click(&view, "newCodeButton");
    ASSERT_TRUE(p.idle());
    EXPECT_TRUE(std::holds_alternative<JoinStage::Declined>(view.stage().value));
    EXPECT_EQ(problemOf(&view), QStringLiteral("The directory could not be reached."));

    // A typed admission has no button to bring details.
    p.identity.clearFailure("startJoining");
    p.identity.setJoinStatus({JoinStage{JoinStage::Admitted{kNow.adding(86400), true}}});
    click(&view, "newCodeButton");
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Admitted>(view.stage().value); }));
    EXPECT_EQ(
        sentence(&view, "welcome"),
        QStringLiteral("It can answer for you from tomorrow. Your details come when you say so on another device."));
    EXPECT_EQ(current(&view, "bringButton"), nullptr);
}

TEST(JoinView, ACodeWithItsKeyIsDrawnAndItsCardGoesDownWhenTheOtherDeviceClaimsIt)
{
    Pairing p;
    const Bytes key = velmora::test::TestKey::generate().publicKeyDER();
    p.identity.setPairingCode(PairingCode{"0123456789abcdef", key, kNow.adding(600)});
    p.identity.setJoinStatus(
        {JoinStage{JoinStage::Claimed{"9aec2ec9588bbb27", "", 0, {{"a", "b", "c", "d", "e", "f"}}}}});
    p.identity.hold("joinStatus");
    auto sleeper = std::make_shared<PacedSleeper>();
    JoinView view(p.model, std::nullopt, &p.health, sleeper);
    view.resize(600, 900);
    view.show();
    click(&view, "joinButton");
    ASSERT_TRUE(waitUntil([&] { return current(&view, "showCardButton") != nullptr; }));
    EXPECT_EQ(current(&view, "codeTrace")->accessibleName(), QStringLiteral("A pairing code, not your mark"));
    EXPECT_TRUE(app::test::grabTo(&view, QStringLiteral("pairing-join-code-with-key")));

    click(&view, "showCardButton");
    ASSERT_TRUE(view.showingCard());
    auto* card = view.findChild<QDialog*>(QStringLiteral("cardSheet"));
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->findChild<PresentView*>(), nullptr);
    EXPECT_EQ(card->findChild<PresentView*>()->locatorText()->code(), QStringLiteral("0123456789abcdef"));

    p.identity.release("joinStatus");
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<JoinStage::Claimed>(view.stage().value); }));
    // Rejected with the answer, the sheet goes once the events in hand are
    // delivered, which may be a turn of the loop after the new stage shows.
    EXPECT_TRUE(waitUntil([&] { return !view.showingCard(); }));
}

} } // namespace
