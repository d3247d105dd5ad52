/*
 * Takes the request sheet from composing, through sending, to the answer, by clicking its widgets
 * and reading their text back by object name. The earlier tests use Editor, whose address has
 * nothing listening, and put standings, requests and results straight into the model;
 * AnsweredWorld adds a full answer to that. The later ones let the model read from the test
 * directory in AskWorld, so that signatures and records are really checked. In both, the model's
 * following thread waits in a sleeper chosen by the test, which has to outlive that thread. After
 * a change to the model, settle() lets the view catch up before its parts are looked up again.
 */
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/AskView.h"

#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Requests/AskSomeoneView.h"
#include "Velmora/Requests/AskWords.h"
#include "Velmora/Requests/tests/AskWorld.h"
#include "Velmora/Requests/tests/GrabBoth.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "tests/support/directory/FailedReads.h"
#include "tests/support/directory/GateSleeper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using asktest::AskWorld;
using Canonical::ClaimMode;
using Value = Requests::Outgoing::Value;
using Tone = StateChip::Tone;

// Nothing is expected to answer here, so a model on this address gets no result of its own and
// shows what the test puts in.
const Url kClosed = *Url::parse("http://127.0.0.1:9/");
const std::string kCode = "9aec2ec9588bbb27";

// Holds the following loop after its first read until it is stopped, so that
// what a test puts into the model stays there.
class HeldSleeper final : public Sleeper {
public:
    // The length asked for is ignored. The stop token is the one way out, so a loop using this
    // sleeper makes no second read by itself.
    bool sleep(double, std::stop_token stop) override
    {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // False says the wait was cut short by a stop; QuickSleeper returns true when its time has
        // run out.
        return false;
    }
};

// Reads again almost at once.
class QuickSleeper final : public Sleeper {
public:
    bool sleep(double, std::stop_token stop) override
    {
        // Ten slices of 10 ms make about 100 ms between reads, and a stop is noticed at the next
        // slice instead of at the end.
        for (int i = 0; i < 10; ++i) {
            if (stop.stop_requested()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

// Null when no child has both this name and this type, which the tests use to show that a part is
// absent. Look a part up again after a change: the view may have built a new one under the same
// name.
template <typename W = KitText>
W* find(QWidget& view, const QString& name)
{
    return view.findChild<W*>(name);
}

std::string textOf(QWidget& view, const QString& name)
{
    if (auto* text = find<KitText>(view, name)) return text->text().toStdString();
    if (auto* label = find<QLabel>(view, name)) return label->text().toStdString();
    return "<none: " + name.toStdString() + ">";
}

// Searching backwards from position 0 can match at index 0 alone, so the rest of the text is never
// searched.
bool startsWith(const std::string& text, std::string_view start) { return text.rfind(start, 0) == 0; }

// Handles the events that are already queued. It does not wait for another thread; for that the
// tests poll with QTest::qWaitFor.
void settle() { QCoreApplication::processEvents(); }

// The assertion leaves this helper and not the test that called it, so after a missing button is
// reported the caller still runs on. The settle at the end means a caller can check the new screen
// straight away.
void click(QWidget& view, const QString& name)
{
    QWidget* button = find<QWidget>(view, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

// Derived from StateChip itself, so the tests check which tone was picked and still pass if the
// colour of a tone changes.
Tint toneTint(Tone tone) { return Tint(StateChip::colourOf(tone)); }

// A view on a request whose standing the test sets; nothing is sent.
struct Editor {
    // `me` is the asker's own mark number. Without a label the heading speaks of "this mark", and
    // with an empty registerMark the sheet points to the home screen instead of offering a button.
    explicit Editor(std::optional<QString> me, std::optional<QString> label = std::nullopt,
                    AskView::Register registerMark = {})
        : model(kClosed, QStringLiteral("0a1b2c3d4e5f6789"), std::move(label), std::move(me)),
          view(model, std::move(registerMark), world.setup())
    {
        // In place before made() can start the following loop, which would otherwise wait in the
        // model's own sleeper and read again during the test.
        model.setSleeper(&held);
        view.resize(MacSheet::idealWidth, 1600);
        view.show();
        // The check the sheet starts finds nothing listening.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.standing().kind != AskModel::Standing::Kind::checking; }, 10000));
        settle();
    }
    // Puts the standing in directly, with no check behind it, and lets the view redraw.
    void stand(AskModel::Standing::Kind kind)
    {
        model.setStanding(AskModel::Standing::of(kind));
        settle();
    }
    // Makes the request asking `asked` and waits for the first (failing)
    // read of its result.
    void made(const std::string& id, const std::string& link, std::vector<Canonical::ClaimRequest> asked = {})
    {
        // Cleared first, so that the wait below sees the failure of this request's read and not
        // one left by an earlier call.
        model.setPollProblem(std::nullopt);
        model.setMade(AskModel::Made{id, link, std::move(asked)});
        // Once the first read has failed, the loop is held in HeldSleeper, so a result set after
        // this call is not overwritten by another read.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.pollProblem().has_value(); }, 10000));
        settle();
    }
    // The order of these members matters. They are destroyed from last to first: the view goes
    // before the model it shows, and the model before the sleeper its thread may still be calling.
    // The view's constructor also needs the world and the model to exist already.
    AskWorld world;
    HeldSleeper held;
    AskModel model;
    AskView view;
};

// Goes through the standings one after another in a single sheet, so it also shows that the parts
// of one standing are gone when the next is set.
TEST(AskView, HeaderAndEveryStanding)
{
    // Declared before the Editor, because the callback given to it counts into this variable by
    // reference.
    int registered = 0;
    // Putting the mark there fails; the sheet is not left busy.
    Editor e(QStringLiteral("1111222233334444"), std::nullopt, [&] {
        ++registered;
        // The failure arrives through the returned future, as that of a finished but refused
        // registration would, and is not thrown out of the call itself.
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("refused")));
    });
    EXPECT_EQ(textOf(e.view, "subjectHeading"), "To this mark.");
    // This note warns that a name is self-chosen, so it has no place when there is no name.
    EXPECT_EQ(find<QWidget>(e.view, "labelNote"), nullptr);
    EXPECT_EQ(textOf(e.view, "screenPlace"), "Send a request");
    EXPECT_EQ(textOf(e.view, "screenWhat"), "Signed by your mark, on this phone. They decide what to answer.");
    EXPECT_EQ(find<TinyButton>(e.view, "askClose")->titleText()->text(), "Close");

    // The state left by the check that the constructor waited for, before the test sets any
    // standing.
    EXPECT_EQ(textOf(e.view, "standingChip"), "Couldn't check");
    EXPECT_TRUE(startsWith(textOf(e.view, "standingNote"), "Whether 127.0.0.1 has your mark couldn't be checked: "));
    EXPECT_NE(find<QWidget>(e.view, "standingTryAgain"), nullptr);

    struct Case {
        AskModel::Standing::Kind kind;
        const char* chip;
        Tone tone;
        // Name of a further part this standing must show; null where the loop looks for none.
        const char* extra;
    };
    const Case cases[] = {
        {AskModel::Standing::Kind::checking, "Checking your mark with 127.0.0.1", Tone::quiet, nullptr},
        {AskModel::Standing::Kind::unregistered, "Your mark is not on 127.0.0.1 yet", Tone::ink, "registerMark"},
        {AskModel::Standing::Kind::differentKey, "127.0.0.1 has a different mark", Tone::no, nullptr},
        {AskModel::Standing::Kind::noMark, "No mark on this phone", Tone::no, nullptr},
    };
    for (const Case& c : cases) {
        e.stand(c.kind);
        EXPECT_EQ(textOf(e.view, "standingChip"), c.chip);
        EXPECT_EQ(find<KitText>(e.view, "standingChip")->tint(), toneTint(c.tone)) << c.chip;
        if (c.extra) {
            EXPECT_NE(find<QWidget>(e.view, c.extra), nullptr) << c.chip;
        }
        // No form, so nothing to send, until the mark stands.
        EXPECT_EQ(find<QWidget>(e.view, "sendRequest"), nullptr) << c.chip;
    }
    // The loop ended on noMark, so the standing with the register button is set again for the
    // picture and the click.
    e.stand(AskModel::Standing::Kind::unregistered);
    EXPECT_EQ(find<GoButton>(e.view, "registerMark")->titleText()->text(), "Put my mark on 127.0.0.1");
    gallery::grabBoth(e.view, QStringLiteral("ask-not-on-directory"));
    click(e.view, "registerMark");
    // The callback has already run when the click returns. The wait below then needs
    // couldNotCheck, which cannot be left over, since the standing was set to unregistered just
    // before: it shows that a new check ran. Waiting for busy to clear shows that the refused
    // registration did not lock the sheet.
    EXPECT_EQ(registered, 1);
    // The standing is checked again once the mark is put there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return e.model.standing().kind == AskModel::Standing::Kind::couldNotCheck && !e.model.busy(); }, 10000));

    // With the mark in order the chip gives way to the number the request is sent as, and the form
    // appears.
    e.stand(AskModel::Standing::Kind::registered);
    EXPECT_EQ(find<QWidget>(e.view, "standingChip"), nullptr);
    EXPECT_EQ(find<LocatorText>(e.view, "sendingAs")->code(), "1111222233334444");
    EXPECT_NE(find<QWidget>(e.view, "sendRequest"), nullptr);

    // Without a way to register here, the home screen is where it is done.
    Editor other(QStringLiteral("1111222233334444"), QStringLiteral("Bay Clinic"));
    other.stand(AskModel::Standing::Kind::unregistered);
    // This Editor was given no callback, so there is nothing a button could call.
    EXPECT_EQ(find<QWidget>(other.view, "registerMark"), nullptr);
    EXPECT_EQ(textOf(other.view, "homeScreenLine"),
              "Put your mark on 127.0.0.1 from your home screen, then come back to this.");
    EXPECT_EQ(textOf(other.view, "subjectHeading"), "To Bay Clinic.");
    EXPECT_EQ(textOf(other.view, "labelNote"), "The name is what they typed for themselves. The mark is what was checked.");
}

// Rows name their cost text after the question's key, and the key has a colon of its own:
// age_over:18 becomes "cost:age_over:18".
std::string costOf(QWidget& view, const std::string& key)
{
    return textOf(view, QStringLiteral("cost:") + QString::fromStdString(key));
}

// Builds the object name of a choice button from the key and the mode, as "mode:field:address:"
// followed by the mode's word. The word comes from Canonical, so it is not spelled a second time
// here.
QString mode(const std::string& key, ClaimMode m)
{
    return QStringLiteral("mode:") + QString::fromStdString(key) + QStringLiteral(":")
           + QString::fromStdString(std::string(Canonical::rawValue(m)));
}

// One sheet is used from the empty form to the removal of a question, so the counts further down
// depend on the clicks before them. Adding or dropping a click changes the summary, the title of
// the send button and the order of the picks.
TEST(AskView, ComposingTheQuestions)
{
    Editor e(QStringLiteral("1111222233334444"));
    e.stand(AskModel::Standing::Kind::registered);
    QWidget& v = e.view;

    // A fresh request: every suggested row, none asked.
    const auto rows = v.findChildren<Row*>(QRegularExpression(QStringLiteral("^question:")));
    ASSERT_EQ(rows.size(), 11);
    for (const std::string& key : Asking::suggestedKeys()) EXPECT_EQ(costOf(v, key), "Not asked") << key;
    // Remove buttons come with asked questions, and so far nothing is asked.
    EXPECT_TRUE(v.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^remove:"))).isEmpty());
    // A lambda, because the chips change with the questions: one now, two later. Each call finds
    // the present ones.
    auto chips = [&] { return find<QWidget>(v, "summaryChips")->findChildren<StateChip*>(); };
    ASSERT_EQ(chips().size(), 1);
    EXPECT_EQ(chips()[0]->text(), "Nothing asked yet");
    EXPECT_EQ(textOf(v, "summarySentence"), "Pick what you need to know. Each question says what it costs them.");
    EXPECT_EQ(find<GoButton>(v, "sendRequest")->titleText()->text(), "Send request");
    EXPECT_FALSE(find<GoButton>(v, "sendRequest")->isEnabled());
    EXPECT_EQ(find<Said>(v, "underSendLine")->headline()->text(), "Nothing has been asked yet.");

    // The modes a question offers follow its key's prefix.
    const std::pair<const char*, int> offered[] = {{"age_over:18", 1}, {"holds:photo_id", 1}, {"field:address", 2},
                                                   {"current:insurance", 3}};
    // Counts the buttons whose name starts with the key. The colon after the key keeps it from
    // matching a longer one, as age_over:1 would otherwise match age_over:18.
    for (const auto& [key, count] : offered)
        EXPECT_EQ(v.findChildren<ChoiceButton*>(QRegularExpression(QStringLiteral("^mode:") + key + QStringLiteral(":")))
                      .size(),
                  count)
            << key;
    EXPECT_EQ(find<ChoiceButton>(v, mode("field:address", ClaimMode::disclose))->titleText()->text(), "The detail");

    // One mode: asked, then removed by the same button.
    click(v, mode("age_over:18", ClaimMode::predicate));
    EXPECT_EQ(costOf(v, "age_over:18"), "Yes or no");
    EXPECT_EQ(textOf(v, "explain:age_over:18"), "They learn the answer. The detail never moves.");
    EXPECT_NE(find<QLineEdit>(v, "reason:age_over:18"), nullptr);
    // What the asker believes can be given for a field asked yes or no, not for an age, where the
    // key already holds the whole question.
    EXPECT_EQ(find<QLineEdit>(v, "expect:age_over:18"), nullptr);
    // The second click on the chosen mode takes the question back, so the pick list is empty again
    // for the next step.
    click(v, mode("age_over:18", ClaimMode::predicate));
    EXPECT_EQ(costOf(v, "age_over:18"), "Not asked");

    // A field asked yes or no takes what the asker believes; typing keeps the
    // keyboard in the field.
    click(v, mode("field:address", ClaimMode::predicate));
    // The pointer is kept on purpose: it is compared below with what the view holds after typing.
    QLineEdit* expect = find<QLineEdit>(v, "expect:field:address");
    ASSERT_NE(expect, nullptr);
    expect->setFocus();
    QTest::keyClicks(expect, QStringLiteral("1 Elm St"));
    settle();
    // The same pointer means the row was not rebuilt while the person typed. A new field in its
    // place would lose the keyboard after the first character.
    EXPECT_EQ(find<QLineEdit>(v, "expect:field:address"), expect);
    EXPECT_TRUE(expect->hasFocus());
    // The address is the first pick because age_over:18 was taken back above.
    EXPECT_EQ(e.model.picks()[0].expect, "1 Elm St");
    QTest::keyClicks(find<QLineEdit>(v, "reason:field:address"), QStringLiteral("For the lease"));
    // Changing the mode of a question that is already asked keeps its pick. The field for the
    // belief goes from the screen, but its text stays in the model, and the reason stays in both.
    click(v, mode("field:address", ClaimMode::disclose));
    EXPECT_EQ(find<QWidget>(v, "expect:field:address"), nullptr);
    EXPECT_EQ(find<KitText>(v, "explain:field:address")->tint(), Tint(PaletteMember::caution));
    EXPECT_EQ(e.model.picks()[0].expect, "1 Elm St");
    EXPECT_EQ(e.model.picks()[0].reason, "For the lease");
    EXPECT_EQ(find<QLineEdit>(v, "reason:field:address")->text(), "For the lease");

    click(v, mode("current:insurance", ClaimMode::attested));
    EXPECT_EQ(costOf(v, "current:insurance"), "From the issuer");
    EXPECT_EQ(find<KitText>(v, "cost:current:insurance")->tint(), toneTint(Tone::neutral));
    EXPECT_EQ(textOf(v, "explain:current:insurance"),
              "Needs the issuer to have signed it. Nobody issues these yet, so this comes back as not saved there.");
    // Adds the third question after the address and the insurance, which is what the summary
    // counts next.
    click(v, mode("age_over:21", ClaimMode::predicate));

    // Three questions, one of them for the detail.
    ASSERT_EQ(chips().size(), 2);
    // Three picks: field:address, current:insurance and age_over:21. Of these the address alone is
    // set to disclose, so the second chip says 1, and so does the title of the send button.
    EXPECT_EQ(chips()[0]->text(), "3 questions");
    EXPECT_EQ(chips()[1]->text(), "1 asks for the detail");
    EXPECT_EQ(chips()[1]->tint(), toneTint(Tone::warn));
    EXPECT_TRUE(startsWith(textOf(v, "summarySentence"), "1 of these asks for the detail itself."));
    EXPECT_EQ(find<KitText>(v, "summarySentence")->tint(), Tint(PaletteMember::caution));
    GoButton* send = find<GoButton>(v, "sendRequest");
    // The button names the number of details asked for, so its title differs from the plain "Send
    // request" seen on the empty form.
    EXPECT_EQ(send->titleText()->text(), "Send request, asking for 1 detail");
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(startsWith(textOf(v, "underSendLine"), "Your confirmation signs it."));

    // While it signs and sends, nothing else can be sent.
    e.model.setBusy(true);
    settle();
    // Busy is set by hand here, with no sending behind it, so this checks the view's answer to the
    // flag alone. Clearing it has to enable the button again with the questions untouched.
    EXPECT_FALSE(find<GoButton>(v, "sendRequest")->isEnabled());
    EXPECT_EQ(textOf(v, "underSendLine"), "Signing and sending");
    e.model.setBusy(false);
    settle();
    EXPECT_TRUE(find<GoButton>(v, "sendRequest")->isEnabled());

    // The lifetime chosen again changes nothing.
    QSignalSpy lifetime(&e.model, &AskModel::ttlHoursChanged);
    // A week is 7 times 24, or 168 hours. The first click changes the lifetime and the second sets
    // the same value, so the spy may count one signal; two would mean the model reports a change
    // that is none.
    click(v, "lifetime:168");
    click(v, "lifetime:168");
    EXPECT_EQ(lifetime.count(), 1);
    EXPECT_EQ(e.model.ttlHours(), 168);
    EXPECT_TRUE(find<ChoiceButton>(v, "lifetime:168")->selected());
    EXPECT_EQ(find<ChoiceButton>(v, "lifetime:24")->titleText()->text(), "A day");

    // This button asks for the name as a detail right away, with no mode to choose first.
    click(v, "askLegalName");
    EXPECT_EQ(costOf(v, "field:legal_name"), "Asks for the detail");

    // A document question: a wrong code keeps the text and says why.
    QLineEdit* code = find<QLineEdit>(v, "documentCodeField");
    // Fifteen characters without the blanks, one short of a code. The 7 typed further down makes
    // it 9aec2ec9588bbb27.
    QTest::keyClicks(code, QStringLiteral("9aec 2ec9 588b bb2"));
    click(v, "addDocumentQuestion");
    EXPECT_EQ(find<Said>(v, "askError")->headline()->text(), "A document code is sixteen characters: 0 to 9 and a to f.");
    // The text stays as it was typed, blanks included, so that the person can mend it instead of
    // typing it again.
    EXPECT_EQ(find<QLineEdit>(v, "documentCodeField")->text(), "9aec 2ec9 588b bb2");
    // Looked up again because the click on the add button may have rebuilt the field; the earlier
    // pointer must not be used after it.
    code = find<QLineEdit>(v, "documentCodeField");
    code->setFocus();
    QTest::keyClicks(code, QStringLiteral("7"));
    QTest::keyClick(code, Qt::Key_Return);
    settle();
    const QString docRow = QStringLiteral("question:document:9aec2ec9588bbb27");
    // The row is named after the code without its blanks, so one document has one row name however
    // its code was typed.
    EXPECT_EQ(v.findChildren<Row*>(docRow).size(), 1);
    EXPECT_EQ(find<QLineEdit>(v, "documentCodeField")->text(), QString());
    EXPECT_EQ(find<QWidget>(v, "askError"), nullptr);
    // The same code in capitals with dashes. It comes down to the key already asked, so there is
    // still one row, yet the field is emptied as after any accepted code.
    QTest::keyClicks(find<QLineEdit>(v, "documentCodeField"), QStringLiteral("9AEC-2EC9-588B-BB27"));
    QTest::keyClick(find<QLineEdit>(v, "documentCodeField"), Qt::Key_Return);
    settle();
    EXPECT_EQ(v.findChildren<Row*>(docRow).size(), 1);
    EXPECT_EQ(find<QLineEdit>(v, "documentCodeField")->text(), QString());
    gallery::grabBoth(v, QStringLiteral("ask-composed"));

    // Removing a question takes its editors with it.
    click(v, "remove:field:address");
    EXPECT_EQ(costOf(v, "field:address"), "Not asked");
    EXPECT_EQ(find<QWidget>(v, "reason:field:address"), nullptr);
}

// The result is set by hand for each status in turn, on a request whose one real read has failed.
// The later part then checks the ways to pass the link on, which do not depend on the status.
TEST(AskView, SentAndWhereTheAnswerStands)
{
    Editor e(QStringLiteral("1111222233334444"));
    QWidget& v = e.view;
    const std::string link = "https://velmora.id/r/req_1";
    // Filled with other text first, so that finding the link there later can only come from the
    // copy button.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    e.made("req_1", link);

    EXPECT_EQ(textOf(v, "screenPlace"), "Sent");
    EXPECT_EQ(textOf(v, "screenWhat"), "With them now, signed by your mark. Their answer shows up here.");
    EXPECT_EQ(find<TinyButton>(v, "askClose")->titleText()->text(), "Done");
    // Once a request is made, the sender's standing no longer matters and its block is gone.
    EXPECT_EQ(find<QWidget>(v, "standingBlock"), nullptr);
    EXPECT_EQ(textOf(v, "requestLink"), link);
    EXPECT_EQ(textOf(v, "waitingChip"), "Waiting for them");
    EXPECT_EQ(textOf(v, "waitingLine"), "Checked every few seconds, then less often.");
    // The read that failed is told while it waits, its sentence ended by one
    // full stop whether or not it carries its own.
    const std::string problem = e.model.pollProblem()->toStdString();
    // The wording of the failure depends on the network error, so it is taken from the model. A
    // problem "x" and a problem "x." both have to read "through: x. Trying again."
    EXPECT_EQ(textOf(v, "pollLine"), "The last check did not get through: " + problem +
                                         (problem.ends_with('.') ? "" : ".") + " Trying again.");
    gallery::grabBoth(v, QStringLiteral("ask-sent-waiting"));

    // A pending result with an otherwise empty request; only the expiry is filled in, as that is
    // what the waiting line adds to its text.
    AskModel::Result pending{"pending", Requests::Ask{}, std::nullopt, std::nullopt, std::nullopt};
    pending.request->expires_at = "2026-12-10T15:04:05.123Z";
    e.model.setResult(pending);
    settle();
    EXPECT_EQ(textOf(v, "waitingLine"), "Checked every few seconds, then less often. Until 10.12.2026, 15:04.");
    // The same moment without its milliseconds. It is not turned into a date but shown exactly as
    // it came, so the line still says something.
    pending.request->expires_at = "2026-12-10T15:04:05Z";
    e.model.setResult(pending);
    settle();
    EXPECT_EQ(textOf(v, "waitingLine"), "Checked every few seconds, then less often. Until 2026-12-10T15:04:05Z.");

    // A status other than pending: the sheet says there is no answer and drops both lines about
    // checking, including the failed read told above.
    e.model.setResult(AskModel::Result{"waiting", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    settle();
    EXPECT_EQ(textOf(v, "noAnswerChip"), "No answer yet");
    EXPECT_EQ(find<QWidget>(v, "pollLine"), nullptr);
    EXPECT_EQ(find<QWidget>(v, "waitingLine"), nullptr);

    e.model.setResult(AskModel::Result{"declined", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    settle();
    EXPECT_EQ(textOf(v, "answerHeading"), "They turned it down.");
    EXPECT_EQ(textOf(v, "answerNote"), "That is a complete answer, and it is theirs to give. Nothing was sent.");
    // The poll problem is still set in the model, since nothing cleared it; a final status has to
    // hide it all the same.
    EXPECT_EQ(find<QWidget>(v, "pollLine"), nullptr);
    e.model.setResult(AskModel::Result{"expired", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    settle();
    EXPECT_EQ(textOf(v, "answerHeading"), "This request expired.");

    // The link is shared by e-mail through the address opener.
    ASSERT_NE(e.view.shareMenu(), nullptr);
    // The action is looked up in the menu and triggered directly, so no menu has to pop up in the
    // test.
    QAction* mail = e.view.shareMenu()->findChild<QAction*>(QStringLiteral("sendByMail"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->text(), "Send by e-mail");
    mail->trigger();
    // The world records the addresses handed to its opener, so the test can read what would have
    // been opened.
    ASSERT_EQ(e.world.opened.size(), 1u);
    EXPECT_EQ(e.world.opened[0].scheme(), "mailto");
    // Fully decoded, since the link stands percent-encoded inside the mailto address and is
    // compared here with its plain form.
    EXPECT_EQ(QUrlQuery(e.world.opened[0]).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QString::fromStdString(link));
    settle();
    EXPECT_EQ(find<QWidget>(v, "mailUnopened"), nullptr);
    // With nothing here to write an e-mail, the screen says so.
    e.world.nothingOpens = true;
    mail->trigger();
    settle();
    EXPECT_EQ(textOf(v, "mailUnopened"),
              "Nothing on this computer could start an e-mail. Copy the link and send it another way.");
    // Put back so that the opener works again for whatever follows in this world.
    e.world.nothingOpens = false;

    // Copying replaces the clipboard with exactly the link, and says so for
    // as long as the screen is open.
    click(v, "copyLink");
    // The whole clipboard is compared, so a link with any text around it would fail.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(link));
    EXPECT_EQ(find<TinyButton>(v, "copyLink")->titleText()->text(), "Copied");
    click(v, "startOver");
    EXPECT_EQ(find<QWidget>(v, "sentBlock"), nullptr);
    EXPECT_NE(find<QWidget>(v, "standingBlock"), nullptr);
    EXPECT_EQ(textOf(v, "screenPlace"), "Send a request");
    // A link with blanks in it is no address, so the sheet offers no sharing and has no menu.
    // Copying is still there, and it still says "Copied" although this is a new request with
    // another link.
    e.made("req_2", "req 2 is not an address");
    EXPECT_EQ(find<TinyButton>(v, "copyLink")->titleText()->text(), "Copied");
    EXPECT_EQ(find<QWidget>(v, "shareButton"), nullptr);
    EXPECT_EQ(e.view.shareMenu(), nullptr);
}

using asktest::answer;

// Builds one question in the form the request is signed in. Without a reason the field stays
// empty, and the answer's row then has no reason to show.
Canonical::ClaimRequest question(std::string key, ClaimMode mode, std::optional<std::string> reason = std::nullopt)
{
    Canonical::ClaimRequest claim;
    claim.key = std::move(key);
    claim.mode = mode;
    claim.reason = std::move(reason);
    return claim;
}

// An Editor on a made request with six questions, along with a full answer to them. The answer
// waits in `answered`, for a test to copy, change and hand to show(). Nothing here is verified:
// show() sets the verdicts on the documents and on the signature by hand, so a test can combine
// them freely.
struct AnsweredWorld {
    AnsweredWorld()
    {
        // Signed with the key of the asked mark, so the document's own code, title and hash are
        // real, and the key of the question is derived from that code.
        document = velmora::test::signedDocument(e.world.subjectKey, e.world.theirs, "Lease of flat 2",
                                                 "biometry_current_set", "2026-12-11T17:30:00.000Z");
        docKey = "document:" + document.code;
        asked = {question("age_over:18", ClaimMode::predicate),
                 question("field:address", ClaimMode::disclose, "For the lease"),
                 question("field:nationality", ClaimMode::predicate),
                 question("current:insurance", ClaimMode::predicate),
                 question(docKey, ClaimMode::predicate),
                 question("field:legal_name", ClaimMode::disclose, "Only if you choose to send it")};
        // Has to come before any show(): it waits for the failed first read, after which the loop
        // is held and the results set here stay in the model.
        e.made("req_1", "https://velmora.id/r/req_1", asked);
        // The directory's copy of the request says another reason than the
        // one this computer signed.
        Requests::Ask relayed;
        Requests::Claim reason;
        reason.key = "field:address";
        reason.reason = "To sell it on";
        relayed.claims = {reason};
        // The request goes in as the directory relayed it, with a reason that differs from the
        // signed one, so a test can tell which of the two the screen uses.
        AskModel::Result result{"answered", relayed, Requests::Outgoing::Attestation{}, std::nullopt,
                                std::vector<Requests::Outgoing::Receipt>{{"request.created", std::nullopt}}};
        result.attestation->locator = e.world.theirs;
        result.attestation->signed_at = "2026-12-12T09:00:00.000Z";
        // Same order as the questions in `asked`. Tests change entries by position: 0 is
        // age_over:18, 2 is field:nationality and 4 is the document. A new answer belongs at the
        // end, or those positions shift.
        result.attestation->claims = {
            answer("age_over:18", "answered", Value::predicate(true)),
            answer("field:address", "answered", Value::text("1 Elm St"), "chip_verified", "disclose"),
            answer("field:nationality", "answered", Value::predicate(true), "vouched"),
            answer("current:insurance", "absent", Value::none()),
            answer(docKey, "answered", Value::text("{}")),
            answer("field:legal_name", "answered", Value::text("Ana Ruiz"), "self_asserted", "disclose"),
        };
        answered = result;
    }
    void show(const AskModel::Result& result, std::map<std::string, AskModel::DocumentCheck> checks,
              AskModel::AnswerSignature signature = AskModel::AnswerSignature::verified)
    {
        // Result, document verdicts and signature verdict are all set before the one settle, so
        // the checks look at a screen that has all three. The map replaces the earlier one whole;
        // a document missing from it counts as not judged yet.
        e.model.setResult(result);
        e.model.setDocumentChecks(std::move(checks));
        e.model.setAnswerSignature(signature);
        settle();
    }
    Editor e{QStringLiteral("1111222233334444")};
    SignedDocument document;
    std::string docKey;
    std::vector<Canonical::ClaimRequest> asked;
    AskModel::Result answered;
};

// Every text the person can see in the screen.
std::vector<std::string> shownTexts(QWidget& view)
{
    std::vector<std::string> texts;
    // isVisibleTo asks whether the text would be seen if the view were on screen, so a text hidden
    // anywhere inside the view is left out, whatever the state of the view's own window.
    for (KitText* text : view.findChildren<KitText*>())
        if (text->isVisibleTo(&view)) texts.push_back(text->text().toStdString());
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view)) texts.push_back(label->text().toStdString());
    return texts;
}

bool shows(QWidget& view, std::string_view part)
{
    // Kept in a local, because begin and end have to come from the same list and shownTexts
    // returns a new one at each call. The part may stand anywhere in a text, so a phrase inside a
    // longer sentence is found too.
    const auto texts = shownTexts(view);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

// Starts from an answer where everything holds, then changes one thing at a time: the opener, the
// document's verdict, the status, and last the attestation itself.
TEST(AskView, TheAnswersWithWhereEachComesFrom)
{
    AnsweredWorld a;
    QWidget& v = a.e.view;
    a.show(a.answered, {{a.docKey, AskModel::DocumentCheck::yes(a.document)}});

    // Taken from the signed_at of the answer, 2026-12-12T09:00:00.000Z, and not from the document,
    // which was signed a day earlier.
    EXPECT_EQ(textOf(v, "signingLine"), "Signed by them 12.12.2026, 09:00.");
    EXPECT_EQ(textOf(v, "recordedChip"), "Recorded on your mark");
    EXPECT_EQ(textOf(v, "answer:age_over:18"), "yes");
    EXPECT_EQ(textOf(v, "answer:field:address"), "shared the detail");
    EXPECT_EQ(textOf(v, "detail:field:address"), "1 Elm St");
    // The relayed request gave "To sell it on" for this question; the row shows the reason from
    // the request made here.
    EXPECT_EQ(find<Row>(v, "answerRow:field:address")->whyText()->text(), "For the lease");
    // No reason was given for this question, so the row has no text for one at all.
    EXPECT_EQ(find<Row>(v, "answerRow:age_over:18")->whyText(), nullptr);
    // This answer carries "vouched" as its source. The screen has no wording for that, and says so
    // instead of showing an unknown word.
    EXPECT_EQ(textOf(v, "why:field:nationality"), "This app can't say who stands behind this answer.");
    EXPECT_EQ(textOf(v, "answer:current:insurance"), "not saved there");
    EXPECT_EQ(textOf(v, "why:current:insurance"), "Nothing saved on their phone answers this.");
    // A document question has a block of its own and must not appear a second time as an ordinary
    // row.
    EXPECT_EQ(find<QWidget>(v, QStringLiteral("answerRow:") + QString::fromStdString(a.docKey)), nullptr);
    EXPECT_TRUE(startsWith(textOf(v, "closingSentence"), "Some of this was read from a document's chip"));

    // The signed document: its four readouts, the presence line and the name.
    QWidget* block = find<QWidget>(v, QStringLiteral("document:") + QString::fromStdString(a.docKey));
    // The lookups below start from this block, so a readout of the same name elsewhere in the
    // sheet cannot satisfy them.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(textOf(*block, "documentVerdict"), "Yes. This mark signed this document.");
    EXPECT_EQ(find<Readout>(*block, "documentTitle")->valueText()->text(), QString::fromStdString(a.document.title));
    EXPECT_EQ(find<Readout>(*block, "documentPages")->valueText()->text(), "1");
    // 17:30 UTC on 11 December is 9:30 in the morning in Pacific time, which is eight hours behind
    // UTC in winter.
    EXPECT_EQ(find<Readout>(*block, "documentSigned")->valueText()->text(), "December 11, 2026, 9:30 AM Pacific");
    EXPECT_EQ(find<Readout>(*block, "documentCode")->valueText()->text(),
              QString::fromStdString(groupedDocumentCode(a.document.code)));
    EXPECT_NE(find<QWidget>(*block, "presenceLine"), nullptr);
    // The name is the answer to another question, field:legal_name, which was asked as a detail.
    // The document's block borrows it, so it has to go when that answer cannot be shown.
    EXPECT_EQ(textOf(*block, "nameLine"), "Their name, which they chose to send: Ana Ruiz");
    click(*block, "proofLink");
    ASSERT_EQ(a.e.world.opened.size(), 1u);
    // The address of the proof ends in the document's hash, not in its shorter code.
    EXPECT_EQ(a.e.world.opened[0].toString(), QStringLiteral("https://velmora.id/v/") + QString::fromStdString(a.document.doc_sha256));
    settle();
    EXPECT_EQ(find<QWidget>(*block, "proofUnopened"), nullptr);
    // With nothing here to open it, the proof's address is copied instead.
    a.e.world.nothingOpens = true;
    click(*block, "proofLink");
    settle();
    // Found again after the click, since the block may have been rebuilt to hold the new line.
    block = find<QWidget>(v, QStringLiteral("document:") + QString::fromStdString(a.docKey));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(textOf(*block, "proofUnopened"), "Nothing on this computer could open the proof, so its address is copied.");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("https://velmora.id/v/") + QString::fromStdString(a.document.doc_sha256));
    a.e.world.nothingOpens = false;
    gallery::grabBoth(v, QStringLiteral("ask-answered"));

    // Another presence has no line of its own.
    SignedDocument plain = a.document;
    // The changed copy no longer fits its signature, but that does not matter here: the verdict is
    // handed in ready-made and nothing checks the record again.
    plain.presence = "user_presence";
    a.show(a.answered, {{a.docKey, AskModel::DocumentCheck::yes(plain)}});
    EXPECT_EQ(find<QWidget>(v, "presenceLine"), nullptr);
    EXPECT_NE(find<QWidget>(v, "documentTitle"), nullptr);

    // The reason given to doesNotHold appears word for word at the end of the sentence.
    a.show(a.answered, {{a.docKey, AskModel::DocumentCheck::doesNotHold("code-mismatch")}});
    EXPECT_EQ(textOf(v, "documentChip"), "Signature doesn't match");
    EXPECT_EQ(textOf(v, "documentWhy"), "What they sent is not a record this mark signed: code-mismatch.");
    // No verdict for the document at all means that its check is still to come, not that it
    // failed.
    a.show(a.answered, {});
    EXPECT_EQ(textOf(v, "documentChip"), "Checking");

    // Taken back: no detail, no name, no signing line or closing sentence.
    AskModel::Result revoked = a.answered;
    // The claims stay in the result on purpose. It is the status that has to keep the detail and
    // the name off the screen, even though the model still holds them.
    revoked.status = "revoked";
    a.show(revoked, {{a.docKey, AskModel::DocumentCheck::yes(a.document)}});
    EXPECT_EQ(textOf(v, "answerHeading"), "They took it back.");
    EXPECT_NE(textOf(v, "answerNote").find("is gone from velmora.id with it."), std::string::npos);
    EXPECT_EQ(textOf(v, "answer:field:address"), "taken back");
    EXPECT_EQ(find<QWidget>(v, "detail:field:address"), nullptr);
    EXPECT_EQ(find<QWidget>(v, "nameLine"), nullptr);
    EXPECT_EQ(find<QWidget>(v, "signingLine"), nullptr);
    EXPECT_EQ(find<QWidget>(v, "closingSentence"), nullptr);
    // What was recorded on the mark is not undone by taking the answer back, so this chip stays.
    EXPECT_NE(find<QWidget>(v, "recordedChip"), nullptr);
    gallery::grabBoth(v, QStringLiteral("ask-taken-back"));

    AskModel::Result empty = a.answered;
    // An attestation without any claims is still a signed answer: it keeps its signing line, and
    // the questions it leaves out are no mismatch. With the attestation itself missing, as set
    // below, the answer counts as unreadable instead.
    empty.attestation->claims.clear();
    a.show(empty, {});
    EXPECT_EQ(textOf(v, "closingSentence"), "Nothing saved on their phone answered any of this.");
    EXPECT_NE(find<QWidget>(v, "signingLine"), nullptr);
    empty.attestation.reset();
    a.show(empty, {});
    EXPECT_EQ(textOf(v, "answersUnreadable"), "Answered, but the answer couldn't be read");
}

// Keeps the two signatures apart: the one on the answer as a whole, and the one inside a document
// record. The test shows the same answer under different verdicts and checks which parts fall with
// which signature.
TEST(AskView, AnAnswerThatDoesNotVerifyIsNotCalledTheirs)
{
    AnsweredWorld a;
    QWidget& v = a.e.view;
    // The answer fails while the document's verdict is yes, which is possible because the record
    // was signed separately from the answer that carries it.
    a.show(a.answered, {{a.docKey, AskModel::DocumentCheck::yes(a.document)}},
           AskModel::AnswerSignature::doesNotVerify);
    EXPECT_EQ(textOf(v, "signatureFails"), "Signature doesn't match");
    EXPECT_EQ(find<KitText>(v, "signatureFails")->tint(), toneTint(Tone::no));
    // The banner names what falls with the answer's signature; the document
    // record carries a signature of its own.
    EXPECT_EQ(textOf(v, "signatureFailsWhy"),
              "This answer does not verify against their mark's devices, so none of its answers can be relied on. "
              "A signed document in it is checked on its own signature, apart from the answer.");
    EXPECT_EQ(find<QWidget>(v, "signingLine"), nullptr);
    EXPECT_EQ(find<QWidget>(v, "detail:field:address"), nullptr);
    EXPECT_EQ(find<QWidget>(v, "nameLine"), nullptr);
    EXPECT_EQ(find<QWidget>(v, "closingSentence"), nullptr);
    // No row claims a yes, a shared detail or where an answer comes from:
    // the answer's signature was their only warrant.
    for (const char* key : {"age_over:18", "field:address", "field:nationality", "current:insurance", "field:legal_name"}) {
        SCOPED_TRACE(key);
        const QString name = QString::fromLatin1(key);
        // Holds for current:insurance as well, whose status was "absent": even "not saved there"
        // would be a statement taken from an answer nobody can rely on.
        EXPECT_EQ(textOf(v, QStringLiteral("answer:") + name), "not verified");
        EXPECT_EQ(find<QWidget>(v, QStringLiteral("tier:") + name), nullptr);
        EXPECT_EQ(find<QWidget>(v, QStringLiteral("why:") + name), nullptr);
    }
    QWidget* block = find<QWidget>(v, QStringLiteral("document:") + QString::fromStdString(a.docKey));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(textOf(*block, "documentVerdict"), "Yes. This mark signed this document.");
    // This line appears because the answer around the record has failed; it tells the reader why a
    // "Yes" can still stand there.
    EXPECT_EQ(textOf(*block, "documentOwnSignature"),
              "This record's own signature verifies against their mark's devices.");
    EXPECT_NE(find<QWidget>(*block, "documentCode"), nullptr);
    gallery::grabBoth(v, QStringLiteral("ask-answer-does-not-verify"));

    // Without a verified record in it, nothing of the answer stands.
    a.show(a.answered, {{a.docKey, AskModel::DocumentCheck::doesNotHold("signature")}},
           AskModel::AnswerSignature::doesNotVerify);
    // The sentence about a signed document is left out, since with a failed record no part of the
    // answer is left to stand by itself.
    EXPECT_EQ(textOf(v, "signatureFailsWhy"),
              "This answer does not verify against their mark's devices, so none of it can be relied on.");
    EXPECT_EQ(find<QWidget>(v, "documentOwnSignature"), nullptr);

    // A verified answer's document block needs no such line.
    a.show(a.answered, {{a.docKey, AskModel::DocumentCheck::yes(a.document)}});
    // show() is called without a signature verdict here, so its default, verified, applies.
    EXPECT_EQ(find<QWidget>(v, "documentOwnSignature"), nullptr);
    EXPECT_EQ(textOf(v, "answer:age_over:18"), "yes");

    // Until it can be checked, the answer is shown as the directory gave it.
    a.show(a.answered, {}, AskModel::AnswerSignature::notYetCheckable);
    // Not yet checkable is a third state beside verified and failed: the signing line is shown and
    // the warning is not.
    EXPECT_NE(find<QWidget>(v, "signingLine"), nullptr);
    EXPECT_EQ(find<QWidget>(v, "signatureFails"), nullptr);
}

// An answer holding a question the request did not ask, asking one in
// another way, or answering one twice, does not answer it: no row, detail or
// verdict of it is shown, even a verdict made earlier. A question it leaves
// out is simply not answered.
TEST(AskView, OnlyTheQuestionsAskedAreShownAsAnswered)
{
    // Each case alters a fresh copy of the good answer in one respect, so the refusal can be
    // traced to that change and nothing carries over to the next case.
    AnsweredWorld a;
    QWidget& v = a.e.view;
    using Change = std::function<void(std::vector<Requests::Outgoing::Answer>&)>;
    // A real document signed by the very mark that was asked. Its record is sound, so the one
    // thing wrong with it is that nobody asked about it.
    const SignedDocument other = velmora::test::signedDocument(a.e.world.subjectKey, a.e.world.theirs, "Deed of gift",
                                                               "biometry_current_set", "2026-12-11T17:30:00.000Z");
    const Bytes otherRecord = other.jsonData();
    const std::vector<std::pair<const char*, Change>> cases = {
        {"a detail not asked",
         [](auto& claims) {
             // Adds a seventh answer, to a question that is not among the six.
             claims.push_back(answer("field:phone", "answered", Value::text("555 0100"), "self_asserted", "disclose"));
         }},
        {"a yes or no not asked",
         [](auto& claims) { claims.push_back(answer("age_over:21", "answered", Value::predicate(true))); }},
        {"a yes or no answered as the detail",
         [](auto& claims) {
             // The key was asked, but as a yes or no, and the answer gives the detail: key and
             // mode both have to match.
             claims[0] = answer("age_over:18", "answered", Value::text("34"), "self_asserted", "disclose");
         }},
        {"another document",
         [&](auto& claims) {
             // Entry 4 is the document that was asked about; the other one takes its place, so the
             // number of answers stays the same.
             claims[4] = answer("document:" + other.code, "answered",
                                Value::text(std::string(otherRecord.begin(), otherRecord.end())));
         }},
        {"one question answered twice",
         [](auto& claims) { claims.push_back(answer("age_over:18", "answered", Value::predicate(false))); }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        AskModel::Result result = a.answered;
        change(result.attestation->claims);
        // Both documents are given a yes beforehand, so a block shown by mistake would carry a
        // verdict and be caught below.
        a.show(result, {{a.docKey, AskModel::DocumentCheck::yes(a.document)},
                        {"document:" + other.code, AskModel::DocumentCheck::yes(other)}});
        EXPECT_EQ(textOf(v, "notWhatWasAsked"), "Not what you asked");
        // With its capital and full stop this matches the opening of a document's verdict, not the
        // plain "yes" of a row.
        EXPECT_FALSE(shows(v, "Yes.")) << ::testing::PrintToString(shownTexts(v));
        // Runs over all the answers in the altered result, the sound ones included: one mismatch
        // withholds the whole answer, not just the part that is wrong.
        for (const auto& claim : result.attestation->claims) {
            const QString key = QString::fromStdString(claim.key);
            EXPECT_EQ(find<QWidget>(v, QStringLiteral("answerRow:") + key), nullptr) << claim.key;
            EXPECT_EQ(find<QWidget>(v, QStringLiteral("detail:") + key), nullptr) << claim.key;
            EXPECT_EQ(find<QWidget>(v, QStringLiteral("document:") + key), nullptr) << claim.key;
        }
        EXPECT_FALSE(shows(v, "555 0100"));
        EXPECT_FALSE(shows(v, "Ana Ruiz"));
        EXPECT_EQ(find<QWidget>(v, "closingSentence"), nullptr);
        EXPECT_NE(find<QWidget>(v, "recordedChip"), nullptr);
    }

    // A question left out of the answer shows as not answered; the rest of
    // the answer stands.
    AskModel::Result partial = a.answered;
    // Entry 2 is field:nationality. The question was asked and now has no answer, which is
    // allowed, unlike an answer without a question.
    partial.attestation->claims.erase(partial.attestation->claims.begin() + 2);
    a.show(partial, {{a.docKey, AskModel::DocumentCheck::yes(a.document)}});
    EXPECT_EQ(find<QWidget>(v, "notWhatWasAsked"), nullptr);
    EXPECT_EQ(textOf(v, "answer:field:nationality"), "no answer");
    EXPECT_EQ(textOf(v, "answer:age_over:18"), "yes");
    EXPECT_EQ(textOf(v, "documentVerdict"), "Yes. This mark signed this document.");
    // The reason shown is the one this computer signed.
    EXPECT_EQ(find<Row>(v, "answerRow:field:address")->whyText()->text(), "For the lease");
}

// Whatever an answer that does not verify says about a document, it is not
// shown as a verdict unless a record in it verified on its own signature.
TEST(AskView, ADocumentWordOfAnAnswerThatDoesNotVerifyIsNoVerdict)
{
    AnsweredWorld a;
    QWidget& v = a.e.view;
    const QString block = QStringLiteral("document:") + QString::fromStdString(a.docKey);
    // What the answer says about the document, along with the verdicts the model is given for it.
    // An empty map means that no record was judged.
    struct Case {
        const char* what;
        std::string status;
        Value value;
        std::map<std::string, AskModel::DocumentCheck> checks;
    };
    const std::vector<Case> cases = {
        {"a plain no", "answered", Value::predicate(false), {{a.docKey, AskModel::DocumentCheck::no()}}},
        {"a plain yes", "answered", Value::predicate(true), {}},
        {"declined", "declined", Value::none(), {}},
        {"not answered", "unsupported", Value::none(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskModel::Result result = a.answered;
        // Entry 4 is the document's answer, so the other five stay as they were.
        result.attestation->claims[4] = answer(a.docKey, c.status, c.value);
        a.show(result, c.checks, AskModel::AnswerSignature::doesNotVerify);
        ASSERT_NE(find<QWidget>(v, block), nullptr);
        EXPECT_EQ(find<QWidget>(v, "documentVerdict"), nullptr);
        EXPECT_EQ(find<QWidget>(v, "documentWhy"), nullptr);
        // One chip for all four cases: whether the unverified answer said yes, no or nothing, the
        // reader sees no difference.
        EXPECT_EQ(textOf(*find<QWidget>(v, block), "documentChip"), "not verified");
        EXPECT_EQ(textOf(v, "signatureFailsWhy"),
                  "This answer does not verify against their mark's devices, so none of it can be relied on.");
        // The plain no is the one case with a verdict in its map, so it alone goes on to be shown
        // again inside an answer that verifies.
        if (c.checks.empty()) continue;
        gallery::grabBoth(v, QStringLiteral("ask-answer-does-not-verify-no"));
        // The same no in an answer that verifies is their word.
        a.show(result, c.checks);
        EXPECT_EQ(textOf(v, "documentVerdict"), "No. This mark did not sign a document with this code.");
    }
}

// The answer in its canonical form, from which the signed statement is built. The similar `answer`
// helper from the test world makes the form that the model's result holds instead.
Canonical::ClaimAnswer claimAnswer(std::string key, ClaimMode mode, Canonical::ClaimValue value)
{
    Canonical::ClaimAnswer answer;
    answer.key = std::move(key);
    answer.mode = mode;
    answer.value = std::move(value);
    return answer;
}

// A request of this mark to the asked mark that asked `askedKey`, as the
// directory keeps it, answered by `answerer` with `claim` under `signature`.
void putAnsweredAsk(AskWorld& w, const std::string& id, const std::string& askedKey, const std::string& answerer,
                    const Bytes& signature, const Canonical::ClaimAnswer& claim, const std::string& at)
{
    // The entry names the asked mark in subject_locator and the answering mark inside the answer,
    // so a test can make the two differ. The signature is stored as given, whether it fits or not.
    // The claim must be the one that was signed, as must the time `at`, or a sound signature would
    // fail too.
    testing::putFakeAsk(w.fake,
                        {{"id", id},
                         {"requester", "Ada"},
                         {"requester_locator", w.mine},
                         {"subject_locator", w.theirs},
                         {"purpose", "Lease"},
                         {"claims", nlohmann::json::array({{{"key", askedKey}, {"mode", "predicate"}}})},
                         {"created_at", at},
                         {"expires_at", "2099-01-01T00:00:00.000Z"},
                         {"status", "answered"},
                         {"answer",
                          {{"locator", answerer},
                           {"decline", false},
                           {"signed_at", at},
                           {"signature", base64URLString(signature)},
                           {"domain", std::string(Canonical::attestationV1Tag)},
                           {"claims", nlohmann::json::array({Requests::answerJSON(claim)})}}}});
}

// A directory that relays another mark's answer to this request, carrying
// that mark's own valid record of the same document, as the asked mark's.
TEST(AskView, AnotherMarksRecordInAForgedAnswerIsNoYes)
{
    AskWorld w;
    // The second mark is registered like any other, so its answer and its record are valid for it.
    // What is wrong is solely that they come from a mark that was not asked.
    SoftwareSessionKey otherKey = SoftwareSessionKey::generate();
    const std::string other = w.registerKey(otherKey.publicSPKI(), "");
    // One time for the record, the statement and the stored answer. The statement covers it, so a
    // second reading of the clock could break the signature.
    const std::string at = timeString(SystemClock::shared().now());
    const SignedDocument forged =
        velmora::test::signedDocument(otherKey, other, "Lease of flat 2", "biometry_current_set", at);
    const std::string id = "req_forged";
    const Bytes record = forged.jsonData();
    // The question's key comes from the record's own code and the value is the whole record as
    // text, so the document fits the question.
    const Canonical::ClaimAnswer claim = claimAnswer("document:" + forged.code, ClaimMode::predicate,
                                                     Canonical::ClaimValue::text(std::string(record.begin(), record.end())));
    // The signed statement ties together the request's id, the answering mark, the time and the
    // claims. It names the other mark, so its signature is sound for that mark and for no other.
    const Bytes statement = Canonical::attestationV1Bytes(Canonical::bindingID(id), other, at, {claim});
    putAnsweredAsk(w, id, claim.key, other, otherKey.sessionSign(statement, "", {}), claim, at);

    // The sleeper outlives the model: the model's following thread may still
    // call it until the model's destructor has waited for that thread.
    HeldSleeper held;
    AskModel model(w.base(), QString::fromStdString(w.theirs), QStringLiteral("Bay Clinic"), QString::fromStdString(w.mine));
    model.setSleeper(&held);
    AskView view(model, {}, w.setup());
    view.resize(MacSheet::idealWidth, 1600);
    view.show();
    w.allow(1);
    // The question is about exactly this document, so the answer is not refused as a mismatch and
    // the checks on the signatures have to do the work.
    model.setMade(AskModel::Made{id, "https://velmora.id/r/" + id, {question(claim.key, ClaimMode::predicate)}});
    // Both verdicts are needed below and may arrive apart from each other, so the wait ends when
    // the signature has been judged and the document has an entry.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model.answerSignature() != AskModel::AnswerSignature::notYetCheckable &&
                   model.documentChecks().contains(claim.key);
        },
        20000));
    settle();

    EXPECT_EQ(model.answerSignature(), AskModel::AnswerSignature::doesNotVerify);
    EXPECT_EQ(textOf(view, "signatureFails"), "Signature doesn't match");
    EXPECT_EQ(textOf(view, "signatureFailsWhy"),
              "This answer does not verify against their mark's devices, so none of it can be relied on.");
    EXPECT_EQ(find<QWidget>(view, "documentVerdict"), nullptr);
    EXPECT_EQ(find<QWidget>(view, "documentOwnSignature"), nullptr);
    EXPECT_EQ(textOf(view, "documentChip"), "Signature doesn't match");
    // The record names another mark than the asked one, and that is the reason given. Its
    // signature is sound, so a check of the signature alone would not have caught this.
    EXPECT_EQ(textOf(view, "documentWhy"), "What they sent is not a record this mark signed: wrong-mark.");
    gallery::grabBoth(view, QStringLiteral("ask-answer-does-not-verify-other-mark"));
    // Ends the following while model, view and sleeper all still exist; HeldSleeper returns as
    // soon as the stop is requested.
    model.stop();
}

// The person asked B about the document with one code. The answer, as the
// directory relays it, is about another of B's documents (an older draft of
// the same lease, same title) and carries B's genuine record of that one.
// Whether B signed that answer or not, the screen gives no "Yes".
TEST(AskView, AnAnswerAboutAnotherDocumentIsNoYes)
{
    AskWorld w;
    const std::string at = timeString(SystemClock::shared().now());
    const SignedDocument askedAbout =
        velmora::test::signedDocument(w.subjectKey, w.theirs, "Lease of flat 2", "biometry_current_set", at);
    // The title is the first line of the text, so the extra line about the rent leaves the title
    // alone and changes the code. The two assertions below make sure of this: with equal codes or
    // unequal titles the test would prove nothing.
    SignedDocument older = velmora::test::signedDocument(w.subjectKey, w.theirs, "Lease of flat 2\nRent 900",
                                                         "biometry_current_set", at);
    ASSERT_NE(askedAbout.code, older.code);
    ASSERT_EQ(askedAbout.title, older.title);
    const Bytes record = older.jsonData();
    // The answer is about the older document and carries its genuine record, while the question
    // below names the other code.
    const Canonical::ClaimAnswer claim = claimAnswer("document:" + older.code, ClaimMode::predicate,
                                                     Canonical::ClaimValue::text(std::string(record.begin(), record.end())));
    const std::vector<Canonical::ClaimRequest> asked = {question("document:" + askedAbout.code, ClaimMode::predicate)};

    // Both rounds must end in the same screen, since the mismatch counts before the signature
    // does. They share one world, so each needs a request id of its own.
    for (const bool signedByB : {true, false}) {
        SCOPED_TRACE(signedByB ? "signed by B" : "a signature that does not verify");
        const std::string id = signedByB ? "req_swapped" : "req_swapped_forged";
        const Bytes statement = Canonical::attestationV1Bytes(Canonical::bindingID(id), w.theirs, at, {claim});
        // In the second round, sixty-four bytes of the value 7 stand where the signature belongs;
        // they were not made with the key.
        const Bytes signature = signedByB ? w.subjectKey.sessionSign(statement, "", {}) : Bytes(64, 7);
        putAnsweredAsk(w, id, asked[0].key, w.theirs, signature, claim, at);

        HeldSleeper held;
        AskModel model(w.base(), QString::fromStdString(w.theirs), QStringLiteral("Bay Clinic"),
                       QString::fromStdString(w.mine));
        model.setSleeper(&held);
        AskView view(model, {}, w.setup());
        view.resize(MacSheet::idealWidth, 1600);
        view.show();
        w.allow(1);
        model.setMade(AskModel::Made{id, "https://velmora.id/r/" + id, asked});
        // The answer's signature is judged after its documents.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model.answerSignature() != AskModel::AnswerSignature::notYetCheckable; }, 20000));
        settle();
        // Shows that the two rounds really differ in the model. Without this, both could pass on a
        // signature that was never judged.
        EXPECT_EQ(model.answerSignature(), signedByB ? AskModel::AnswerSignature::verified
                                                     : AskModel::AnswerSignature::doesNotVerify);

        EXPECT_FALSE(shows(view, "Yes.")) << ::testing::PrintToString(shownTexts(view));
        EXPECT_FALSE(shows(view, AskScreen::kDocumentOwnSignature));
        // Both documents have this title, so finding it anywhere would mean that part of the
        // refused answer got through.
        EXPECT_FALSE(shows(view, "Lease of flat 2"));
        EXPECT_EQ(find<QWidget>(view, "documentVerdict"), nullptr);
        EXPECT_EQ(textOf(view, "notWhatWasAsked"), "Not what you asked");
        const auto* chip = find<KitText>(view, "notWhatWasAsked");
        // The null test comes first, so a missing chip is reported as a failure instead of
        // crashing the test.
        EXPECT_TRUE(chip != nullptr && chip->tint() == toneTint(Tone::no));
        EXPECT_EQ(textOf(view, "notWhatWasAskedWhy"),
                  "This answer does not match the questions your request asked, so none of it is shown.");
        EXPECT_EQ(find<QWidget>(view, "signingLine"), nullptr);
        EXPECT_EQ(find<QWidget>(view, "closingSentence"), nullptr);
        gallery::grabBoth(view, signedByB ? QStringLiteral("ask-answer-not-what-was-asked")
                                          : QStringLiteral("ask-answer-not-what-was-asked-does-not-verify"));
        model.stop();
    }
}

// From the typed number to the answer with its verified document, as the
// person goes through it.
TEST(AskView, FromTheirNumberToTheirAnswer)
{
    AskWorld w;
    // Signed before the request exists. The asker later types nothing more than its code, and the
    // record itself comes back inside the answer.
    const SignedDocument lease = velmora::test::signedDocument(w.subjectKey, w.theirs, "Lease of flat 2",
                                                               "biometry_current_set",
                                                               timeString(SystemClock::shared().now()));
    // Declared before the sheet that owns the model it is given to, so that
    // it outlives that model's following thread.
    QuickSleeper quick;
    AskSomeoneView lookup(w.base(), QString::fromStdString(w.mine), {}, w.setup());
    lookup.resize(MacSheet::idealWidth, MacSheet::idealHeight);
    lookup.show();
    auto* number = find<QLineEdit>(lookup, "markNumberField");
    QTest::keyClicks(number, asktest::typedForm(w.theirs));
    click(lookup, "lookUpMark");
    // The button to send a request appears with a found mark, so waiting for it covers both the
    // network and the redraw.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(lookup, "sendThemARequest") != nullptr; }, 20000));
    EXPECT_EQ(textOf(lookup, "resultLine"), "Says it is Bay Clinic.");
    // Four characters of the number are all that the directory has been asked about at this point.
    EXPECT_EQ(w.paths("/api/"), (std::vector<std::string>{"/api/resolve/" + w.theirs.substr(0, 4)}));
    click(lookup, "sendThemARequest");
    ASSERT_NE(lookup.editorSheet(), nullptr);
    AskView& view = *lookup.editorSheet()->findChild<AskView*>();
    // The sheet made this model itself, so its sleeper is swapped here, before anything is sent.
    // With about 100 ms between reads, the answer turns up soon after it is given.
    view.model().setSleeper(&quick);
    // The form appears only when the directory has confirmed the asker's own mark, so this also
    // waits for that check, a real one here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(view, "sendRequest") != nullptr; }, 20000));

    QTest::keyClicks(find<QLineEdit>(view, "requesterField"), QStringLiteral("Ada Park"));
    find<QPlainTextEdit>(view, "purposeField")->setFocus();
    QTest::keyClicks(find<QPlainTextEdit>(view, "purposeField"), QStringLiteral("Renting them the flat"));
    click(view, mode("age_over:18", ClaimMode::predicate));
    click(view, "askLegalName");
    // Typed in groups, as a person would copy it. The question must still end up with the same
    // code as the record that answers it.
    QTest::keyClicks(find<QLineEdit>(view, "documentCodeField"), QString::fromStdString(groupedDocumentCode(lease.code)));
    click(view, "addDocumentQuestion");
    EXPECT_EQ(view.model().purpose(), "Renting them the flat");
    // Of the three questions, the name alone is asked for as a detail.
    EXPECT_TRUE(startsWith(textOf(view, "summarySentence"), "1 of these asks"));
    gallery::grabBoth(view, QStringLiteral("ask-flow-composed"));

    w.allow(4);
    click(view, "sendRequest");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(view, "sentHeading") != nullptr; }, 20000));
    EXPECT_EQ(textOf(view, "screenPlace"), "Sent");
    // The first read has to have brought a result before the answer is given. That way the sheet
    // is seen waiting, and the answer has to be found by a later read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().result().has_value(); }, 20000));
    settle();
    EXPECT_EQ(textOf(view, "waitingChip"), "Waiting for them");
    gallery::grabBoth(view, QStringLiteral("ask-flow-sent"));

    const Bytes record = lease.jsonData();
    Canonical::ClaimAnswer name = claimAnswer("field:legal_name", ClaimMode::disclose, Canonical::ClaimValue::text("Ana Ruiz"));
    // Plays the other person: answers the three questions with their key, straight into the test
    // directory and without the sheet. The id comes from the request the sheet has just made.
    const HTTPResponse reply = velmora::test::answerRequest(
        w.fake, w.subjectKey, w.theirs, view.model().made()->id,
        {claimAnswer("age_over:18", ClaimMode::predicate, Canonical::ClaimValue::predicate(true)), name,
         claimAnswer("document:" + lease.code, ClaimMode::predicate,
                     Canonical::ClaimValue::text(std::string(record.begin(), record.end())))},
        timeString(SystemClock::shared().now()));
    // A refused answer would leave the waits below to run out, so it is caught here, with the
    // directory's own words.
    ASSERT_EQ(reply.status, 200) << std::string(reply.body.begin(), reply.body.end());

    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(view, "documentVerdict") != nullptr; }, 20000));
    // The document's verdict can be on the screen before the answer's signature is judged, so that
    // is waited for separately; the checks below need both.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.model().answerSignature() == AskModel::AnswerSignature::verified; }, 20000));
    settle();
    EXPECT_EQ(textOf(view, "documentVerdict"), "Yes. This mark signed this document.");
    EXPECT_EQ(textOf(view, "answer:age_over:18"), "yes");
    EXPECT_EQ(textOf(view, "answer:field:legal_name"), "shared the detail");
    EXPECT_EQ(textOf(view, "detail:field:legal_name"), "Ana Ruiz");
    EXPECT_EQ(textOf(view, "nameLine"), "Their name, which they chose to send: Ana Ruiz");
    EXPECT_NE(find<QWidget>(view, "signingLine"), nullptr);
    EXPECT_NE(find<QWidget>(view, "recordedChip"), nullptr);
    gallery::grabBoth(view, QStringLiteral("ask-flow-answered"));
}

// Their answer, with their record of the document asked about, came; the
// device list that checks the record and the answer fails twice, in each way
// a read can fail, and then answers. The sheet says the answer came and
// could not be checked yet, checks it again on the next pass or at once on
// "Try again", and never sends the request again.
TEST(AskView, AnAnswerThatCouldNotBeCheckedIsCheckedAgainAndNeverSentAgain)
{
    // The two ways a failed check is made again: the following loop by itself, or the person with
    // the button.
    enum class Again { nextPass, tryAgain };
    // Outlives every loop, which ends a little after its model.
    testing::GateSleeper gate;
    // Runs each kind of failed read with each way of trying again, in a new world every time, so
    // the scripted replies and the count of requests start afresh.
    for (const testing::FailedRead& failure : testing::failedReads("chain")) {
        // A directory that does not answer at all is given up on by the
        // shared session only after a minute: the other rows say enough.
        if (failure.what == "no answer") continue;
        for (const Again again : {Again::nextPass, Again::tryAgain}) {
            SCOPED_TRACE(failure.what + (again == Again::nextPass ? " / next pass" : " / Try again"));
            // Shut again at the start, because the round before ends with the gate open and an
            // open gate would let the loop go on to its next pass too soon.
            gate.open = false;
            AskWorld w;
            const SignedDocument lease = velmora::test::signedDocument(
                w.subjectKey, w.theirs, "Lease of flat 2", "biometry_current_set", timeString(SystemClock::shared().now()));
            AskModel model(w.base(), QString::fromStdString(w.theirs), QStringLiteral("Bay Clinic"),
                           QString::fromStdString(w.mine));
            model.setSleeper(&gate);
            // Set by hand so that send() can go ahead without the sheet having checked the mark;
            // there is no view yet in this part.
            model.setStanding(AskModel::Standing::of(AskModel::Standing::Kind::registered));
            model.setRequester(QStringLiteral("Ada Park"));
            model.setPurpose(QStringLiteral("Renting them the flat"));
            ASSERT_TRUE(model.addDocumentQuestion(QString::fromStdString(lease.code)));
            w.allow(1);
            const QFuture<bool> sent = model.send();
            ASSERT_TRUE(QTest::qWaitFor([&] { return sent.isFinished(); }, 20000));
            // send() may finish without having made a request, and the id used below exists only
            // when it has. The model's error is printed to say why.
            ASSERT_TRUE(model.made()) << (model.error() ? model.error()->toStdString() : "");
            const Bytes record = lease.jsonData();
            const HTTPResponse reply = velmora::test::answerRequest(
                w.fake, w.subjectKey, w.theirs, model.made()->id,
                {claimAnswer("document:" + lease.code, ClaimMode::predicate,
                             Canonical::ClaimValue::text(std::string(record.begin(), record.end())))},
                timeString(SystemClock::shared().now()));
            ASSERT_EQ(reply.status, 200) << std::string(reply.body.begin(), reply.body.end());
            // Scripted before the view is made. When the two failing replies are used up the list
            // answers normally, and the recovery below depends on that.
            w.fake.scriptOnce("GET", "/api/marks/" + w.theirs + "/roster", {failure.reply, failure.reply});

            w.allow(1);
            AskView view(model, {}, w.setup());
            view.resize(MacSheet::idealWidth, 1600);
            view.show();
            // textOf gives its marker while the chip does not exist, so the condition can be
            // polled from the start without a null check.
            ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(view, "documentChip") == "Couldn't check"; }, 20000))
                << textOf(view, "documentChip");
            ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(view, "answerUnchecked") != nullptr; }, 20000));
            settle();
            const std::string came = textOf(view, "answerUncheckedWhy");
            EXPECT_TRUE(startsWith(came, "Their answer came. It could not be checked yet, so it is not shown. ")) << came;
            // The sentence must not speak of sending: the request arrived and was answered, and
            // nobody should be led to send it again.
            EXPECT_EQ(came.find("sent"), std::string::npos) << came;
            EXPECT_EQ(find<QWidget>(view, "signingLine"), nullptr);
            // One picture is enough for all the rounds, so a single combination is chosen for it.
            if (failure.what == "500 with its error" && again == Again::tryAgain)
                gallery::grabBoth(view, QStringLiteral("ask-answer-not-checked-yet"));

            // Opening the gate lets the loop come round by itself. In the other case the gate
            // stays shut, so a verdict can only be the work of the button.
            if (again == Again::nextPass) gate.open = true;
            else click(view, "answerTryAgain");
            ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(view, "documentVerdict") == "Yes. This mark signed this document."; },
                                        20000))
                << textOf(view, "documentChip");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return model.answerSignature() == AskModel::AnswerSignature::verified; }, 20000));
            settle();
            EXPECT_EQ(find<QWidget>(view, "answerUnchecked"), nullptr);
            EXPECT_NE(find<QWidget>(view, "signingLine"), nullptr);
            // The address is also matched by requests with other methods, so only the POSTs are
            // counted. One is the send above; a second would mean that a check made again had sent
            // the request again.
            std::size_t posts = 0;
            for (const auto& request : w.fake.requestsTo("/api/requests"))
                if (request.method == "POST") ++posts;
            EXPECT_EQ(posts, 1u);
            // After the button the gate is still shut. It is opened here so that no loop is left
            // waiting in it when the model goes.
            gate.open = true;
        }
    }
    // Work on the shared pool may still be using the gate, a local of this test, so the pool has
    // to be idle before the gate is destroyed.
    velmora::app::workPool()->waitForDone();
}

} } // namespace
} // namespace velmora::app
