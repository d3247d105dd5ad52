/*
 * Drives the lists of requests sent to a person and of those they answered, from a fake directory
 * or from lists set in the model by hand. The wording helpers are tested as plain functions. In
 * the view tests the model holds the asks, the view makes rows of them, and opening one leads to
 * the small document sheet or to the consent sheet. Reads and answers run on their own, so tests
 * wait on the model or on a widget before they look. A scripted confirmation has to be set before
 * the act that asks for it.
 */
#include "Velmora/Requests/InboxView.h"

#include "RequestsWorld.h"
#include "Velmora/Requests/ConsentView.h"
#include "Velmora/Requests/DocumentAnswerModel.h"
#include "Velmora/Requests/DocumentAnswerSheet.h"
#include "Velmora/Requests/RowButton.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/TextBlocks.h"
#include "tests/support/common/RawServer.h"

#include <QDialog>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::json;
using test::RequestsWorld;
using Mode = Canonical::ClaimMode;
using Tone = StateChip::Tone;

// Fills in just the asker's locator and the claims, in the order given. A test that needs an id
// sets it afterwards.
Requests::Ask askOf(std::vector<std::pair<std::string, std::string>> claims, std::optional<std::string> locator)
{
    Requests::Ask ask;
    ask.requester_locator = std::move(locator);
    for (auto& [key, mode] : claims) {
        Requests::Claim claim;
        claim.key = key;
        claim.mode = mode;
        ask.claims.push_back(claim);
    }
    return ask;
}

// One takes the singular in the heading, and zero has a sentence of its own. The tab name drops
// the count at zero instead of saying "Waiting, 0".
TEST(InboxWords, HeadingsTabNamesAndChips)
{
    EXPECT_EQ(waitingHeading(0), "Nothing waiting.");
    EXPECT_EQ(waitingHeading(1), "1 request is waiting.");
    EXPECT_EQ(waitingHeading(3), "3 requests are waiting.");
    EXPECT_EQ(waitingTabName(0), "Waiting");
    EXPECT_EQ(waitingTabName(1), "Waiting, 1");

    struct Case {
        std::vector<std::pair<std::string, std::string>> claims;
        ChipWords questions;
        ChipWords shares;
    };
    const std::pair<std::string, std::string> disclose{"field:address", "disclose"};
    const std::pair<std::string, std::string> predicate{"age_over:18", "predicate"};
    // The first chip counts all claims, the second just those in disclose mode. The second case
    // has four claims of which two disclose, giving "4 questions" and "2 share", while a single
    // one reads "1 shares". Repeated claims are counted each time. One disclosed detail is enough
    // for the warning tone, and an ask without claims reads like one that wants just yes or no.
    const std::vector<Case> cases{
        {{disclose}, {"1 question", Tone::neutral}, {"1 shares the detail itself", Tone::warn}},
        {{disclose, predicate, disclose, predicate}, {"4 questions", Tone::neutral}, {"2 share the detail itself", Tone::warn}},
        {{predicate, predicate, predicate, predicate}, {"4 questions", Tone::neutral}, {"Just yes or no", Tone::quiet}},
        {{}, {"0 questions", Tone::neutral}, {"Just yes or no", Tone::quiet}},
    };
    for (const Case& c : cases) {
        const Requests::Ask ask = askOf(c.claims, std::nullopt);
        EXPECT_EQ(questionCountChip(ask), c.questions);
        EXPECT_EQ(disclosureChip(ask), c.shares);
    }
}

TEST(InboxWords, TimesWithAFractionAreShownInTheLocaleOthersAsTheyCame)
{
    // The first two stamps name the same instant, but the one with .000 is the one turned into
    // local wording. What cannot be read this way comes back unchanged, so a row still has
    // something to show.
    EXPECT_EQ(inboxTimeText("2026-12-13T09:00:00.000Z", "en_US", "UTC"), "Dec 13, 2026, 9:00 AM");
    EXPECT_EQ(inboxTimeText("2026-12-13T09:00:00Z", "en_US", "UTC"), "2026-12-13T09:00:00Z");
    EXPECT_EQ(inboxTimeText("tomorrow", "en_US", "UTC"), "tomorrow");
}

TEST(InboxWords, OnlyADocumentOnlyAskWithAnAskerOpensTheSmallSheet)
{
    const std::string locator = "0123456789abcdef";
    const std::string key = "document:9aec2ec9588bbb27";
    struct Case {
        std::vector<std::pair<std::string, std::string>> claims;
        std::optional<std::string> locator;
        bool small;
    };
    // The small sheet takes one document claim, alone or beside the legal name, and the name may
    // come first. It is refused without a locator, with a date of birth added, with a second
    // document, or when the code is written in capitals. In the last case the digits are those of
    // the first, so the letter case alone decides.
    const std::vector<Case> cases{
        {{{key, "predicate"}}, locator, true},
        {{{"field:legal_name", "disclose"}, {key, "predicate"}}, locator, true},
        {{{key, "predicate"}}, std::nullopt, false},
        {{{key, "predicate"}, {"field:date_of_birth", "disclose"}}, locator, false},
        {{{key, "predicate"}, {"document:0a1b2c3d4e5f6789", "predicate"}}, locator, false},
        {{{"document:9AEC2EC9588BBB27", "predicate"}}, locator, false},
    };
    for (const Case& c : cases) {
        const auto code = documentSheetCode(askOf(c.claims, c.locator));
        EXPECT_EQ(code.has_value(), c.small) << c.claims.back().first;
        if (code) {
            EXPECT_EQ(*code, "9aec2ec9588bbb27");
        }
    }
}

// Joins the texts of the chips with this name into one string, so a single comparison checks their
// number, order and wording. Chips that are hidden count too, and no chips at all give an empty
// string.
QString chipsOf(QWidget& view, const char* name)
{
    QStringList texts;
    for (auto* chip : view.findChildren<StateChip*>(QLatin1String(name))) texts << chip->text();
    return texts.join(QLatin1Char('|'));
}

// Null when the view has no heading at that moment. Callers look it up again at each use instead
// of keeping the pointer, and the waits below test for null before they read the text.
KitText* headingOf(QWidget& view) { return view.findChild<KitText*>(QStringLiteral("inboxHeading")); }

// One view is taken through its whole course, and the steps depend on each other: the asks are
// listed, checked and opened, one is answered yes, and the agreement made by that answer is then
// taken back. Leaving out the yes would leave the answered tab without a row to press.
TEST(InboxView, WaitingAsksOpenTheRightSheetAndAnswersCanBeTakenBack)
{
    RequestsWorld w;
    const SignedDocument document = w.signedDocument();
    ItemsModel vault;
    // These two asks differ in their second claim. The legal name fits on the small sheet, the
    // date of birth does not, so pressing their rows must open different dialogs.
    const std::string documentOnly = w.send("Bay Clinic", {{"document:" + document.code, Mode::predicate},
                                                           {"field:legal_name", Mode::disclose}});
    const std::string withBirthday = w.send("Harbour Lettings", {{"document:" + document.code, Mode::predicate},
                                                                 {"field:date_of_birth", Mode::disclose}});
    // Unsigned, without an asker, and long expired, with an expiry written
    // without a fraction of a second.
    testing::putFakeAsk(w.fake, {{"id", "req_old"},
                                 {"requester", "Old Bank"},
                                 {"subject_locator", w.mine},
                                 {"purpose", "Open an account"},
                                 {"claims", json::array({{{"key", "age_over:18"}, {"mode", "predicate"}},
                                                         {{"key", "field:address"}, {"mode", "disclose"}}})},
                                 {"created_at", "2026-01-01T00:00:00.000Z"},
                                 {"expires_at", "2026-01-02T00:00:00Z"},
                                 {"status", "pending"}});

    // The asks as a read left them, before any asker was checked.
    std::vector<Requests::Ask> shown;
    // Each ask is parsed from the directory's own record and so carries no result of a check. The
    // order here is also the order in which the chips are expected below, with the unsigned ask
    // last.
    for (const std::string& id : {documentOnly, withBirthday, std::string("req_old")})
        shown.push_back(Requests::askFromJSON(testing::fakeAsk(w.fake, id)));
    w.model->setInbox(shown);

    int dismissed = 0;
    // The vault and the directory's address are both given. Without them the document-only ask
    // pressed later would open the consent sheet instead.
    InboxView view(*w.model, RequestsWorld::itemsWith(document), &vault, w.base(), [&] { ++dismissed; });
    view.resize(640, 1100);
    EXPECT_EQ(headingOf(view)->text(), "3 requests are waiting.");
    // Three rows are present although no check has begun, so a row does not wait for its asker to
    // be checked before it appears.
    EXPECT_EQ(chipsOf(view, "askerChip"), "Checking|Checking|Checking");
    auto* waiting = view.findChild<KitButton*>(QStringLiteral("tabWaiting"));
    EXPECT_EQ(waiting->accessibleName(), "Waiting, 3");
    EXPECT_TRUE(waiting->isChecked());
    EXPECT_EQ(waiting->findChild<KitText*>(QStringLiteral("tabCount"))->text(), "3");
    // Shown, the view checks every asker at once, so the rows still checking
    // are grabbed as the view is built.
    test::grabBoth(view, QStringLiteral("inbox-checking"),
                   [&] { return chipsOf(view, "askerChip") == "Checking|Checking|Checking"; }, gallery::Bringing::asBuilt);

    // Shown, it reads the inbox, and each asker's check lands on its row.
    view.show();
    // The unsigned ask counts among the three checked: finding no signature is a result as well.
    // The events are run afterwards so that the rows can take up what the model learned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->checked().size() == 3 && !w.model->busy(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(chipsOf(view, "askerChip"), "Signed|Signed|Not signed");
    EXPECT_EQ(chipsOf(view, "summaryChip"),
              "2 questions|1 shares the detail itself|2 questions|1 shares the detail itself|2 questions|1 shares the "
              "detail itself");
    // The expired ask is still listed, its expiry as it came.
    auto* old = view.findChild<RowButton*>(QStringLiteral("ask_req_old"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->findChild<Why*>(QStringLiteral("rowWhy"))->text(), "Open an account · until 2026-01-02T00:00:00Z");
    test::grabBoth(view, QStringLiteral("inbox-waiting"),
                   [&] { return chipsOf(view, "askerChip") == "Signed|Signed|Not signed"; });

    // A date of birth beside the document question needs the consent sheet.
    view.findChild<RowButton*>(QString::fromStdString("ask_" + withBirthday))->click();
    ASSERT_NE(view.consentDialog(), nullptr);
    EXPECT_NE(view.consentDialog()->findChild<ConsentView*>(), nullptr);
    EXPECT_EQ(view.answerDialog(), nullptr);
    // Closed, and its events run, before the next row is pressed, so that the dialogs looked up
    // from here on belong to the second ask.
    view.consentDialog()->close();
    QCoreApplication::processEvents();

    // The document-only ask opens the small sheet; yes unlocks and sends.
    view.findChild<RowButton*>(QString::fromStdString("ask_" + documentOnly))->click();
    ASSERT_NE(view.answerDialog(), nullptr);
    DocumentAnswerModel* answering = view.answering();
    ASSERT_NE(answering, nullptr);
    // The view makes this model itself when the row is pressed, so the test can reach it no
    // earlier. The unlock must be set before yes is pressed.
    answering->setUnlock(w.unlockWith(vault, RequestsWorld::itemsWith(document)));
    QDialog* answerDialog = view.answerDialog();
    auto* sheet = answerDialog->findChild<DocumentAnswerSheet*>();
    ASSERT_NE(sheet, nullptr);
    // This ask also wants the legal name, which is why the switch for sending it is present.
    EXPECT_NE(sheet->findChild<QAbstractButton*>(QStringLiteral("sendName")), nullptr);
    // The asker's wave strip comes once their mark is read.
    test::grabBoth(*answerDialog, QStringLiteral("inbox-document-question"),
                   [&] { return answerDialog->findChild<QWidget*>(QStringLiteral("askerTrace")) != nullptr; });
    answerDialog->findChild<GoButton*>(QStringLiteral("answerYes"))->click();
    // The pointer to the model is used after the answer, so the dialog and its model have to last
    // until the done button is pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answering->done().has_value() && !answering->busy(); }, 20000));
    QCoreApplication::processEvents();
    // The yes covers two claims, the document and the name, yet the vault is unlocked once for
    // both.
    EXPECT_EQ(w.unlocks, 1);
    EXPECT_EQ(answerDialog->findChild<KitText*>(QStringLiteral("documentAnswerHeading"))->text(), "Sent.");
    EXPECT_EQ(answerDialog->findChild<KitText*>(QStringLiteral("documentAnswerNote"))->text(),
              "They can see you signed it.");
    test::grabBoth(*answerDialog, QStringLiteral("inbox-document-sent"));
    answerDialog->findChild<GoButton*>(QStringLiteral("documentAnswerDone"))->click();
    QCoreApplication::processEvents();
    // The done button closes the dialog, and once the events have run the view no longer reports
    // one.
    EXPECT_EQ(view.answerDialog(), nullptr);

    // Pressing the tab already shown reads its list again.
    w.fake.clearLog();
    // The log was emptied just before, so a request found in it now can only come from a read
    // after that point, not from the one made when the view was first shown.
    view.findChild<KitButton*>(QStringLiteral("tabWaiting"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.fake.requestsTo("/api/marks/" + w.mine + "/inbox").empty(); }, 20000));
    EXPECT_FALSE(view.showingBindings());

    // The answer made an agreement; taking it back turns its row.
    view.findChild<KitButton*>(QStringLiteral("tabAnswered"))->click();
    // One agreement from three asks: the consent sheet was closed without an answer, and the
    // expired ask was never opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->bindings().size() == 1; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.showingBindings());
    EXPECT_EQ(headingOf(view)->text(), "Requests you answered.");
    // The button's name carries the agreement's id, which the directory gave, so it is taken from
    // the model once the list has been read.
    auto* takeBack = view.findChild<TinyButton*>(QString::fromStdString("takeBack_" + w.model->bindings()[0].id));
    ASSERT_NE(takeBack, nullptr);
    takeBack->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<StateChip*>(QStringLiteral("takenBack")) != nullptr; }, 20000));
    EXPECT_EQ(view.findChild<StateChip*>(QStringLiteral("takenBack"))->text(), "Taken back");
    test::grabBoth(view, QStringLiteral("inbox-answered"));

    view.findChild<TinyButton*>(QStringLiteral("inboxDone"))->click();
    // The view's own done button is what calls the callback. Closing the consent dialog and
    // finishing the small sheet earlier did not, or the count would be higher.
    EXPECT_EQ(dismissed, 1);
}

TEST(InboxView, EmptyListsAndABindingWithoutItsRequest)
{
    velmora::test::IdentityWorld world;
    // Both lists are put into the model by hand, so the expectations do not need anything to
    // answer at this address.
    RequestsModel model(*Url::parse("http://127.0.0.1:9/"), QStringLiteral("fedcba9876543210"));
    // As a read that found nothing leaves it.
    model.setInbox({});
    InboxView view(model, {}, nullptr, std::nullopt, [] {});
    EXPECT_EQ(headingOf(view)->text(), "Nothing waiting.");
    auto* waiting = view.findChild<KitButton*>(QStringLiteral("tabWaiting"));
    EXPECT_EQ(waiting->accessibleName(), "Waiting");
    // With nothing waiting there is no count widget at all, rather than one that shows a zero.
    // This matches the plain "Waiting" in the accessible name.
    EXPECT_EQ(waiting->findChild<KitText*>(QStringLiteral("tabCount")), nullptr);

    // No requester is filled in, so the row has to fall back to "Someone". The revoked time is
    // set, so the row shows the chip and offers no button for taking it back a second time.
    Requests::Binding binding;
    binding.id = "bind_1";
    binding.purpose = "Registration";
    binding.created_at = "2026-12-12T09:00:00.000Z";
    binding.revoked_at = "2026-12-12T10:00:00.000Z";
    model.setBindings({binding});
    view.showTab(true);
    QCoreApplication::processEvents();
    auto* row = view.findChild<Row*>(QStringLiteral("binding_bind_1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->whatText()->text(), "Someone");
    EXPECT_NE(row->findChild<StateChip*>(QStringLiteral("takenBack")), nullptr);
    EXPECT_EQ(row->findChild<TinyButton*>(), nullptr);

    // A document-only ask without the details or the directory opens the
    // consent sheet.
    Requests::Ask ask = askOf({{"document:9aec2ec9588bbb27", "predicate"}}, "0123456789abcdef");
    ask.id = "req_d";
    // By its claim and its asker this ask would qualify for the small sheet. What sends it to the
    // consent sheet is the null vault and the absent address given to the view above.
    view.open(ask);
    EXPECT_NE(view.consentDialog(), nullptr);
    EXPECT_EQ(view.answering(), nullptr);
}

// Every text the view shows, in any widget of the kit.
QStringList shownTexts(QWidget& view)
{
    QStringList texts;
    // Visibility is asked relative to the view, so texts hidden inside it are left out while the
    // view itself need not be on the screen.
    for (auto* text : view.findChildren<KitText*>())
        if (text->isVisibleTo(&view)) texts << text->text();
    return texts;
}

TEST(InboxView, AListThatCouldNotBeReadIsNotShownAsEmpty)
{
    RequestsWorld w;
    // The first read of each tab is declined at the confirmation.
    w.world.gate->script({PresenceAnswer::cancel});
    // After a cancelled confirmation the model holds no asks, just as it does when none were sent.
    // The error is what tells the two apart, so neither the heading nor the hint may use the words
    // for an empty list.
    InboxView view(*w.model, {}, nullptr, std::nullopt, [] {});
    view.resize(640, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->error().has_value() && !w.model->busy(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(headingOf(view)->text(), "Couldn't open the requests sent to you.");
    EXPECT_FALSE(shownTexts(view).contains("Nothing waiting."));
    EXPECT_FALSE(shownTexts(view).contains("Requests people send you show up here."));
    EXPECT_NE(view.findChild<Said*>(QStringLiteral("inboxError")), nullptr);
    test::grabBoth(view, QStringLiteral("inbox-unread"));

    // Trying again from the keyboard reads it; only then is it empty.
    w.world.gate->script(std::vector<PresenceAnswer>(4, PresenceAnswer::allow));
    auto* again = view.findChild<TinyButton*>(QStringLiteral("inboxTryAgain"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->titleText()->text(), "Try again");
    QTest::keyClick(again, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return headingOf(view) != nullptr && headingOf(view)->text() == "Nothing waiting."; }, 20000));
    EXPECT_EQ(view.findChild<Said*>(QStringLiteral("inboxError")), nullptr);
    EXPECT_NE(view.findChild<TinyButton*>(QStringLiteral("inboxRefresh")), nullptr);

    // The same for the agreements.
    w.world.gate->script({PresenceAnswer::cancel});
    // For this read to be declined, the single cancel has to take the place of any allow left over
    // from the script before.
    view.findChild<KitButton*>(QStringLiteral("tabAnswered"))->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return headingOf(view) != nullptr && headingOf(view)->text() == "Couldn't open the requests you answered.";
        },
        20000));
    EXPECT_FALSE(shownTexts(view).contains("You have not answered anything yet."));
    EXPECT_NE(view.findChild<TinyButton*>(QStringLiteral("inboxTryAgain")), nullptr);
}

TEST(InboxView, AnUnreachableDirectoryAsksForWhatCanBeDoneHere)
{
    RequestsWorld w;
    const testing::ClosedPort gone;
    // The slash is part of the address given to the model, and the sentence expected below repeats
    // the address with it.
    const std::string closed = gone.base() + "/";
    // The world's own model reads a directory that answers, so this test needs a second one for
    // the same mark.
    RequestsModel unreachable(*Url::parse(closed), QString::fromStdString(w.mine));
    InboxView view(unreachable, {}, nullptr, std::nullopt, [] {});
    view.resize(640, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unreachable.error().has_value() && !unreachable.busy(); }, 20000));
    QCoreApplication::processEvents();
    // This computer has no setting for the directory's address: the sentence
    // says what can be done on this screen, whose button tries again.
    const QStringList texts = shownTexts(view);
    const QString said = QString::fromStdString("Could not reach " + closed + ". Check your connection and try again.");
    // On failure the visible texts are printed, joined by bars, which shows what the view said
    // instead.
    EXPECT_TRUE(texts.contains(said)) << texts.join(QStringLiteral(" | ")).toStdString();
    for (const QString& text : texts) EXPECT_FALSE(text.contains(QStringLiteral("Settings"))) << text.toStdString();
    auto* again = view.findChild<TinyButton*>(QStringLiteral("inboxTryAgain"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisibleTo(&view));
    test::grabBoth(view, QStringLiteral("inbox-unreachable"));
}

// Two views are built one after the other on the same model. Anything the model kept of an error
// or an outcome would therefore turn up in the second view, where nothing has been asked yet.
TEST(InboxView, WhatAnActSaidStaysWithItsSheet)
{
    RequestsWorld w;
    const std::string first = w.send("Harbour Lettings", {{"age_over:18", Mode::predicate}});
    // Gives null both when no consent dialog is open and when the open one holds no consent view,
    // so one check covers both.
    const auto consentOf = [](InboxView& view) {
        return view.consentDialog() ? view.consentDialog()->findChild<ConsentView*>() : nullptr;
    };
    {
        InboxView view(*w.model, {}, nullptr, std::nullopt, [] {});
        view.resize(640, 900);
        view.show();
        // The read has to be over before the confirmation is scripted. Otherwise the cancel meant
        // for the decline could be used up by the read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->inbox().size() == 1 && !w.model->busy(); }, 20000));
        QCoreApplication::processEvents();
        view.findChild<RowButton*>(QString::fromStdString("ask_" + first))->click();
        ASSERT_NE(consentOf(view), nullptr);

        // Declined at the confirmation, then declined again and sent: the
        // outcome does not stand beside the failure before it.
        w.world.gate->script({PresenceAnswer::cancel});
        consentOf(view)->findChild<GoButton*>(QStringLiteral("declineAsk"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<Said*>(QStringLiteral("inboxError")) != nullptr; },
                                    20000));
        w.world.gate->script(std::vector<PresenceAnswer>(4, PresenceAnswer::allow));
        // The consent view is looked up again and must still be there: a cancelled confirmation
        // leaves the sheet open, so that the decline can be pressed once more.
        consentOf(view)->findChild<GoButton*>(QStringLiteral("declineAsk"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<Note*>(QStringLiteral("inboxOutcome")) != nullptr; },
                                    20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(view.findChild<Said*>(QStringLiteral("inboxError")), nullptr);
    }

    // The next opening of the sheet asked nothing yet.
    const std::string second = w.send("Bay Clinic", {{"age_over:18", Mode::predicate}});
    InboxView view(*w.model, {}, nullptr, std::nullopt, [] {});
    view.resize(640, 900);
    // Checked before the view is shown, so no read has yet had the chance to replace what an
    // earlier act left behind.
    EXPECT_EQ(view.findChild<Note*>(QStringLiteral("inboxOutcome")), nullptr);
    EXPECT_EQ(view.findChild<Said*>(QStringLiteral("inboxError")), nullptr);

    // A read that fails keeps the list; the failure is the list's, not the
    // sentence of a request opened from it.
    view.show();
    // One ask and not two: the one declined above no longer waits. The confirmation is again
    // scripted only after the read has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->inbox().size() == 1 && !w.model->busy(); }, 20000));
    w.world.gate->script({PresenceAnswer::cancel});
    view.findChild<TinyButton*>(QStringLiteral("inboxRefresh"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<Said*>(QStringLiteral("inboxError")) != nullptr; }, 20000));
    // Here a list had been read before the failure, so the heading goes on counting it. When the
    // very first read fails, the heading says the list could not be opened.
    EXPECT_EQ(headingOf(view)->text(), "1 request is waiting.");
    view.findChild<RowButton*>(QString::fromStdString("ask_" + second))->click();
    ASSERT_NE(consentOf(view), nullptr);
    QCoreApplication::processEvents();
    // The error is still the list's at this point, and the consent sheet has an error place of its
    // own, which must stay empty until something done on that sheet fails.
    EXPECT_EQ(consentOf(view)->findChild<Said*>(QStringLiteral("consentError")), nullptr);
}

} } // namespace
} // namespace velmora::app
