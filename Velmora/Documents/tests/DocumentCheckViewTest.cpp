/*
 * Drives the check screen, its model and the code sheet through what a person can meet. The first
 * tests write a state on the model by hand, let the event loop run and read the widgets by object
 * name. The later ones work over a fake directory: they publish records or post a signed answer
 * there, start the model and wait for its state to move on. A counting session, a recogniser that
 * can be held and a sleeper with a gate let those tests count a step or stop the work at a chosen
 * point.
 */
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Documents/DocumentCheckModel.h"
#include "Velmora/Documents/DocumentCheckView.h"
#include "Velmora/Documents/TypeCodeView.h"

#include "Velmora/Notify/tests/SheetGrab.h"
#include "Velmora/Requests/ReportSheet.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitSwitch.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/TextRecogniser/ScriptedTextRecogniser.h"
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Requests/tests/RequestsHarness.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FailedReads.h"
#include "tests/support/directory/GateSleeper.h"
#include "tests/support/directory/FakeDocuments.h"

#include <QDialog>
#include <QThreadPool>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using State = velmora::DocumentCheckState;

OCRLine line(std::string text)
{
    OCRLine l;
    l.text = std::move(text);
    l.confidence = 0.8;
    return l;
}

// Subject and code are repeated as literals further down, joined as the model's id and grouped in
// fours in the subject line, so a change here has to be made there too.
DocumentCheckInputs inputs(std::vector<OCRLine> page = {})
{
    DocumentCheckInputs in;
    in.base = *Url::parse("http://127.0.0.1:9/");
    in.me = "fedcba9876543210";
    in.subject = "0123456789abcdef";
    in.codes = {"9aec2ec9588bbb27"};
    in.page = std::move(page);
    return in;
}

// A "no" with no request id of its own. Whether it can be reported is decided by the id a test
// sets on the model beside it.
DocumentVerdict notSignedVerdict()
{
    DocumentVerdict v;
    v.word = DocumentVerdict::Word::notSigned;
    v.locator = "0123456789abcdef";
    v.answeredNo = true;
    v.source = DocumentVerdict::Source::answered;
    return v;
}

// Gives null when no text has that name, which the tests use to show that a part is absent.
KitText* textNamed(QWidget& view, const char* name) { return view.findChild<KitText*>(QLatin1String(name)); }

// A missing heading reads as an empty string, so the comparison fails with a message and the test
// does not follow a null pointer.
QString heading(QWidget& view)
{
    auto* h = view.findChild<Heading*>(QStringLiteral("checkHeading"));
    return h ? h->text() : QString();
}

// Unlike heading(), this expects the button to exist in whatever state is being tested.
QString trailing(QWidget& view)
{
    return view.findChild<TinyButton*>(QStringLiteral("trailingButton"))->titleText()->text();
}

// A text the person can read whole: as wide as it needs and as tall as its
// lines at the width it was given.
void expectWhole(KitText* text)
{
    // A fatal assertion leaves only this helper, and the calling test goes on after it.
    ASSERT_NE(text, nullptr);
    const std::string name = text->objectName().toStdString();
    EXPECT_TRUE(text->isVisible()) << name;
    EXPECT_LE(text->sizeHint().width(), text->width()) << name;
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << name;
}

// Lets the view catch up with the model and then deletes the widgets it has let go.
// processEvents() does not by itself deliver deferred deletes here, so they are sent explicitly;
// otherwise findChild could still find a button that a test expects to be gone.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Covers the rule that a write of an equal value is silent, for the check state and for the report
// outcome.
TEST(DocumentCheckModel, AStateWrittenTwiceNotifiesOnce)
{
    DocumentCheckModel model(inputs());
    QSignalSpy changed(&model, &DocumentCheckModel::checkStateChanged);
    // The signal declared on DocumentCheck is watched as well, since a listener may know the model
    // only by that type. It too must fire once for the two equal writes.
    QSignalSpy scanner(&model, &DocumentCheck::stateChanged);
    model.setCheckState(State::failed("No."));
    model.setCheckState(State::failed("No."));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(scanner.count(), 1);
    EXPECT_EQ(model.state().kind, DocumentCheckState::Kind::failed);
    EXPECT_EQ(model.state().sentence, "No.");
    // The kind is the same as before and only the sentence differs, yet it counts as a change: the
    // comparison takes in the text, and the count goes from 1 to 2.
    model.setCheckState(State::failed("Another."));
    EXPECT_EQ(changed.count(), 2);
    model.setCheckState(State::asking("req_1x"));
    EXPECT_EQ(model.state().requestID, "req_1x");

    QSignalSpy outcome(&model, &DocumentCheckModel::reportOutcomeChanged);
    model.setReportOutcome(QStringLiteral("Reported."));
    model.setReportOutcome(QStringLiteral("Reported."));
    EXPECT_EQ(outcome.count(), 1);
    EXPECT_EQ(model.id(), "0123456789abcdef:9aec2ec9588bbb27");
    EXPECT_EQ(model.code(), "9aec2ec9588bbb27");
}

// Takes one view through successive states, so it also shows that what belonged to one state is
// gone in the next. Each write is followed by settle() before the widgets are read.
TEST(DocumentCheckView, EachStateShowsItsOwnContent)
{
    DocumentCheckModel model(inputs({line("Lease of the flat")}));
    DocumentCheckView view(model);
    view.show();

    // No state has been written and no lookup started, so this is what a fresh check shows. The
    // subject line is not there yet.
    EXPECT_EQ(heading(view), "Looking for their record.");
    EXPECT_EQ(trailing(view), "Close");
    EXPECT_EQ(textNamed(view, "subjectLine"), nullptr);
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("check-looking-up")));

    model.setCheckState(State::confirm());
    settle();
    EXPECT_EQ(heading(view), "Asking the signer.");
    // The subject is shown whole in groups of four, but only the first eight digits of the code
    // are: 9aec2ec9588bbb27 becomes 9aec 2ec9. The middle dot is outside ASCII, hence fromUtf8.
    EXPECT_EQ(textNamed(view, "subjectLine")->text(), QString::fromUtf8("0123 4567 89ab cdef \u00B7 document 9aec 2ec9"));
    EXPECT_EQ(view.findChild<TinyButton*>(QStringLiteral("tryAgainButton")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("alreadyRead")), nullptr);

    // Here the state's own sentence becomes the heading, and no second try is offered.
    model.setCheckState(State::closed("They chose not to answer."));
    settle();
    EXPECT_EQ(heading(view), "They chose not to answer.");
    EXPECT_NE(textNamed(view, "subjectLine"), nullptr);
    EXPECT_EQ(view.findChild<TinyButton*>(QStringLiteral("tryAgainButton")), nullptr);

    // A failure keeps a fixed heading and puts its sentence below it, and it is the state in this
    // test that brings "Try again".
    model.setCheckState(State::failed("This phone is offline."));
    settle();
    EXPECT_EQ(heading(view), "Not sent.");
    EXPECT_EQ(textNamed(view, "failedWhy")->text(), "This phone is offline.");
    EXPECT_NE(view.findChild<TinyButton*>(QStringLiteral("tryAgainButton")), nullptr);
    EXPECT_EQ(trailing(view), "Close");
    // The short failure reads whole on one line each, and "Try again" has
    // its full size with its rule under the word.
    expectWhole(view.findChild<Heading*>(QStringLiteral("checkHeading")));
    expectWhole(textNamed(view, "failedWhy"));
    EXPECT_EQ(textNamed(view, "checkHeading")->lineCount(textNamed(view, "checkHeading")->width()), 1);
    EXPECT_EQ(textNamed(view, "failedWhy")->lineCount(textNamed(view, "failedWhy")->width()), 1);
    auto* again = view.findChild<TinyButton*>(QStringLiteral("tryAgainButton"));
    EXPECT_GE(again->width(), again->sizeHint().width());
    EXPECT_GE(again->height(), again->sizeHint().height());
    expectWhole(again->titleText());
    EXPECT_TRUE(again->rule()->isVisible());
    // QRect::bottom() is the last row inside the rectangle, so in a button 40 high the rule may
    // reach row 39 and no further.
    EXPECT_LE(again->rule()->geometry().bottom(), again->height() - 1);
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("check-failed")));

    model.setCheckState(State::of(notSignedVerdict()));
    settle();
    EXPECT_EQ(trailing(view), "Done");
    EXPECT_EQ(textNamed(view, "verdictWord")->text(), "Not signed.");
    // From a published record (no request behind it): nothing to report.
    EXPECT_EQ(view.findChild<TinyButton*>(QStringLiteral("reportButton")), nullptr);
}

TEST(DocumentCheckView, WhatWasAlreadyReadWhileAsking)
{
    struct Case {
        std::vector<OCRLine> page;
        QString note;
    };
    // Lines without a letter or digit are not counted. "..." and "--" together count as none and
    // give the same note as an empty page, "Lease" beside "..." counts as one, and two lines of
    // words give the plural wording.
    const std::vector<Case> cases = {
        {{}, "The mark and the document code."},
        {{line("..."), line("--")}, "The mark and the document code."},
        {{line("Lease"), line("...")}, "The mark, the document code, and the one line of the page."},
        {{line("Lease"), line("of the flat")}, "The mark, the document code, and all 2 lines of the page."},
    };
    for (const Case& c : cases) {
        DocumentCheckModel model(inputs(c.page));
        // The state is written before the view is made, so the view shows it from the start and no
        // settle() is needed.
        model.setCheckState(State::asking("req_1x"));
        DocumentCheckView view(model);
        EXPECT_EQ(heading(view), "Asking the signer.");
        EXPECT_EQ(textNamed(view, "readNote")->text(), c.note);
        // Two cases have two words lines or a mix of both, but only the mixed one says "one line",
        // so a single picture is taken.
        if (c.page.size() == 2 && c.note.contains("one line")) {
            EXPECT_TRUE(test::grabSheet(view, QStringLiteral("check-asking")));
        }
    }
}

TEST(DocumentCheckView, TheReportIsOfferedOnceForTheSignersOwnAnswer)
{
    DocumentCheckModel model(inputs());
    model.setCheckState(State::of(notSignedVerdict()));
    // The request id is what differs from the verdict in the earlier test that offered no report.
    model.setVerdictRequestID(QStringLiteral("req_1x"));
    DocumentCheckView view(model);
    view.show();
    auto* report = view.findChild<TinyButton*>(QStringLiteral("reportButton"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->titleText()->text(), "Report this mark");
    EXPECT_TRUE(report->isEnabled());

    // While a report is under way the button stays in place but is disabled. It is looked up again
    // after each settle(), because the view may have put a new one in its place.
    model.setReporting(true);
    settle();
    EXPECT_FALSE(view.findChild<TinyButton*>(QStringLiteral("reportButton"))->isEnabled());
    model.setReporting(false);
    settle();

    view.openReport();
    // Fatal, because the next line goes through the dialog's pointer.
    ASSERT_TRUE(view.reporting());
    auto* sheet = view.reportDialog()->findChild<ReportSheet*>();
    ASSERT_NE(sheet, nullptr);
    std::vector<QString> reasons;
    // A document check offers the forged document as its one reason, and comparing the whole list
    // catches an extra one as well as a missing one.
    for (ChoiceButton* choice : sheet->findChildren<ChoiceButton*>()) reasons.push_back(choice->titleText()->text());
    EXPECT_EQ(reasons, std::vector<QString>{reportReasonLabel(ReportReason::forgedDocument)});
    // The reason has to be chosen by the person, while blocking starts switched on.
    EXPECT_FALSE(sheet->reason());
    EXPECT_TRUE(sheet->block());
    // Closing the dialog without sending anything also ends reporting().
    view.reportDialog()->close();
    settle();
    EXPECT_FALSE(view.reporting());

    // After an attempt the outcome stands where the button was.
    model.setReportOutcome(QStringLiteral("Reported. They were not told who, and nothing was sent."));
    settle();
    EXPECT_EQ(view.findChild<TinyButton*>(QStringLiteral("reportButton")), nullptr);
    EXPECT_EQ(view.findChild<Note*>(QStringLiteral("reportOutcome"))->text(),
              "Reported. They were not told who, and nothing was sent.");
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("check-reported")));

    // A signed verdict offers no report even with a request behind it.
    DocumentVerdict signedOne = notSignedVerdict();
    // The word is the only thing changed from the verdict that did offer a report, so the refusal
    // must come from it.
    signedOne.word = DocumentVerdict::Word::wasSigned;
    model.setCheckState(State::of(signedOne));
    settle();
    // The rule is asked directly as well as through the widgets. The outcome note must be gone
    // too, so that the text of an earlier report does not stand under a signed verdict.
    EXPECT_FALSE(CheckScreen::offersReport(model.checkState(), model.verdictRequestID()));
    EXPECT_EQ(view.findChild<Note*>(QStringLiteral("reportOutcome")), nullptr);
}

TEST(TypeCodeView, TakesACodeInEitherFormAndRefusesAnythingElse)
{
    struct Case {
        QString typed;
        std::optional<QString> code;
    };
    // Spaces and hyphens are skipped and capitals lowered. A tab, a line break or a dot refuses
    // the whole text, and the two wrong lengths, 15 and 17 digits, lie on either side of sixteen.
    const std::vector<Case> cases = {
        {"9aec 2ec9 588b bb27", QString("9aec2ec9588bbb27")},
        {"9AEC-2EC9-588B-BB27", QString("9aec2ec9588bbb27")},
        {"9aec\t2ec9588bbb27", std::nullopt},
        {"9aec.2ec9.588b.bb27", std::nullopt},
        {"9aec 2ec9 588b bb2", std::nullopt},
        {"9aec 2ec9 588b bb27 1", std::nullopt},
        {"9aec\n2ec9588bbb27", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(TypeCode::accepted(c.typed), c.code) << c.typed.toStdString();

    std::vector<QString> went;
    TypeCodeView view([&](const QString& code) { went.push_back(code); });
    QSignalSpy closed(&view, &TypeCodeView::closeRequested);
    EXPECT_EQ(view.field()->placeholderText(), "9aec 2ec9 588b bb27");
    view.field()->setText(QStringLiteral("9aec 2ec9 588b bb2"));
    view.findChild<GoButton*>(QStringLiteral("checkButton"))->click();
    EXPECT_EQ(view.problem(), TypeCode::problemSentence);
    EXPECT_EQ(closed.count(), 0);
    // The refused text stays in the field, so that one missing digit can be added without typing
    // the rest again.
    EXPECT_EQ(view.field()->text(), "9aec 2ec9 588b bb2");
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("type-code-refused")));

    // Typing does not clear the message; a good code goes, after the close.
    view.field()->setText(QStringLiteral("9AEC-2EC9-588B-BB27"));
    EXPECT_EQ(view.problem(), TypeCode::problemSentence);
    int closedWhenGone = -1;
    went.clear();
    TypeCodeView second([&](const QString& code) {
        went.push_back(code);
        closedWhenGone = 1;
    });
    QSignalSpy secondClosed(&second, &TypeCodeView::closeRequested);
    second.field()->setText(QStringLiteral("9AEC-2EC9-588B-BB27"));
    second.check();
    EXPECT_EQ(secondClosed.count(), 1);
    EXPECT_EQ(went, std::vector<QString>{"9aec2ec9588bbb27"});
    EXPECT_EQ(closedWhenGone, 1);

    // Cancel goes without a code, even after a refusal.
    std::vector<QString> none;
    TypeCodeView cancelled([&](const QString& code) { none.push_back(code); });
    QSignalSpy cancelledClosed(&cancelled, &TypeCodeView::closeRequested);
    // The field is empty, so this is a refusal and emits nothing. The single signal counted below
    // therefore comes from Cancel.
    cancelled.check();
    cancelled.findChild<TinyButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(cancelledClosed.count(), 1);
    EXPECT_TRUE(none.empty());
}

// The check over a fake directory on 127.0.0.1, this computer asking the
// signer's mark.
struct OverHTTP : ::velmora::test::RequestsHarness {
    // The base address and both marks come from the harness and are known only once it is built,
    // so the inputs are filled here and not by inputs().
    OverHTTP()
    {
        testing::FakeDocuments::install(fake, clock);
        in.base = base();
        in.me = mine;
        in.subject = theirs;
        in.codes = {"9aec2ec9588bbb27"};
        in.page = {line("Lease of the flat")};
    }
    DocumentCheckInputs in;
    ::velmora::test::TempHome home;
};

// The signer's own signed answer to request `id`: no, they did not sign
// document 9aec2ec9588bbb27.
void answerNo(OverHTTP& h, const std::string& id)
{
    // One claim, asked as a yes or no question about the document, with the value false. The key
    // is the claim prefix followed by the code that OverHTTP puts in its inputs.
    Canonical::ClaimAnswer no;
    no.key = "document:9aec2ec9588bbb27";
    no.mode = Canonical::ClaimMode::predicate;
    no.status = Canonical::ClaimStatus::answered;
    no.value = Canonical::ClaimValue::predicate(false);
    // Taken once and used both in the signed bytes and in the body. Two readings of the clock
    // could differ, and the signature would then not fit the time sent with it.
    const std::string at = timeString(h.clock.now());
    // The bytes are bound to this request's id, to the signer's mark and to the time, so the
    // signature made from them belongs to this one question.
    const Bytes statement = Canonical::attestationV1Bytes(Canonical::bindingID(id), h.theirs, at, {no});
    HTTPRequest answer;
    answer.method = "POST";
    answer.url = *Url::parse(h.fake.baseText() + "/api/requests/" + id + "/answer");
    answer.setHeader("content-type", "application/json");
    // The body repeats in JSON what the signature covers. The key, mode, status, value and time
    // must agree with the statement built above, so a change to one needs the same change in the
    // other.
    const std::string body = nlohmann::json{{"locator", h.theirs},
                                            {"decline", false},
                                            {"signed_at", at},
                                            {"signature", base64URLString(h.asker.sessionSign(statement, "", {}))},
                                            {"domain", "velmora/attestation/v1"},
                                            {"claims", {{{"key", no.key},
                                                         {"mode", "predicate"},
                                                         {"tier", "self_asserted"},
                                                         {"status", "answered"},
                                                         {"value", false}}}}}
                                 .dump();
    answer.body.assign(body.begin(), body.end());
    // A refused answer fails here and not as a timeout later in the test. The assertion leaves
    // only this helper, so the caller still runs on.
    ASSERT_EQ(VelmoraHTTP::session().send(answer).status, 200);
}

// Counts the result reads that reach the directory.
class CountingSession final : public HTTPSession {
public:
    // Atomic, because the test reads the count on its own thread while the requests may be sent
    // from another.
    std::atomic<int> resultReads{0};
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override
    {
        // Counted before the request goes on, so a read that fails is counted as well. Other
        // requests pass through uncounted.
        if (request.url.absoluteString().ends_with("/result")) ++resultReads;
        return VelmoraHTTP::session().send(request, stop);
    }
};

// Goes from lookup to asking with the real model and store, then moves the state by hand to show
// that the polling stops with it.
TEST(DocumentCheckOverHTTP, AskingFollowsUntilTheStateMovesOnAndNoFurther)
{
    OverHTTP h;
    Requests::PendingChecks store(h.home.dataHome());
    const KnownMarks known(std::make_shared<MemoryDefaults>());
    CountingSession session;
    DocumentCheckModel model(h.in);
    model.setSession(&session);
    model.setClock(&h.clock);
    model.setPendingChecks(&store);
    model.setKnownMarks(&known);

    // No record is published: the person may ask.
    model.lookUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState() == State::confirm(); }, 10000));

    // The ask needs one confirmation by the person, and it has to be allowed before ask() is
    // called.
    h.allow(1);
    model.ask();
    // Checked with no wait between: the state moves to sending before ask() returns, so the screen
    // never shows the old state after the press.
    EXPECT_EQ(model.checkState(), State::sending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState().kind == State::Case::asking; }, 10000))
        << model.checkState().text;
    // In the asking state the text is the request's id, which is also the key of the entry in the
    // pending store.
    const std::string id = model.checkState().text;
    EXPECT_TRUE(store.entry(id));
    EXPECT_TRUE(known.isKnown(h.theirs));

    // The screen follows at once: one read, then a wait of 3 seconds.
    DocumentCheckView view(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.resultReads.load() == 1; }, 10000));
    // Written by hand while the follower is in its wait after the first read.
    model.setCheckState(State::of(notSignedVerdict()));
    settle();
    // Half a second longer than the 3 second wait, so a follower that had not stopped would have
    // made its second read by now.
    QTest::qWait(3500);
    EXPECT_EQ(session.resultReads.load(), 1);
}

// Two records stand under one code: one whose text does not fit its signature, and a good one that
// cannot be checked just now. The bad one must not decide the result, since the other may yet
// prove right.
TEST(DocumentCheckOverHTTP, ARecordThatCouldNotBeCheckedLeavesTheAskBesideABadOne)
{
    OverHTTP h;
    const SignedDocument lease = ::velmora::test::signedDocument(h.asker, h.theirs, "Pay 300 to the bearer",
                                                                 "biometry_current_set", timeString(h.clock.now()));
    // Only the amount is altered, from 300 to 900. The code and the signature are still those made
    // for the first text.
    SignedDocument changedText = lease;
    changedText.text = "Pay 900 to the bearer";
    // The cast gives both pointers the same type, without which the list's element type could not
    // be deduced. The altered record is listed first.
    for (const SignedDocument* record : {static_cast<const SignedDocument*>(&changedText), &lease}) {
        const Bytes json = record->jsonData();
        testing::FakeDocuments::list(h.fake, lease.code, h.theirs, std::string(json.begin(), json.end()),
                                     record->signed_at);
    }
    // The signer's devices cannot be read.
    h.fake.script("GET", "/api/marks/" + h.theirs + "/roster",
                  testing::FakeDirectory::Reply::text(200, "<html>Service unavailable</html>", "text/html"));
    // The roster reply above has status 200 but a page of HTML as its body, so the read fails on
    // its content and not on its status.
    h.in.codes = {lease.code};
    DocumentCheckModel model(h.in);
    model.setClock(&h.clock);
    DocumentCheckView view(model);
    view.show();
    model.lookUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.checkState().working(); }, 10000));
    settle();
    // The lookup ends neither in a verdict nor in a failure: the person is offered the question to
    // the signer, and no verdict widget is shown.
    EXPECT_EQ(model.checkState(), State::confirm());
    EXPECT_EQ(heading(view), "Asking the signer.");
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("documentVerdict")), nullptr);
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("check-record-not-checked")));
}

// Reads pages as its script says; while held, each page reading waits
// until it is let go.
class HeldRecogniser final : public ScriptedTextRecogniser {
public:
    // Both are touched by the test and by the thread that reads the page, hence atomic. The
    // counter is mutable because the reading methods are const.
    std::atomic<bool> held{false};
    mutable std::atomic<int> entered{0};

    RecognisedPage readPage(const TextImage& image) const override
    {
        wait();
        return ScriptedTextRecogniser::readPage(image);
    }
    RecognisedPage readPageExpecting(const TextImage& image, const std::vector<std::string>& writings,
                                     const std::function<bool(std::string_view)>& readsAsSigned,
                                     const std::vector<ImagePart>& readElsewhere) const override
    {
        // Both ways of reading have to wait, since the check chooses between them by whether a
        // record is there to judge the page with.
        wait();
        return ScriptedTextRecogniser::readPageExpecting(image, writings, readsAsSigned, readElsewhere);
    }

private:
    void wait() const
    {
        // Counted before the wait, so a test can tell that a reading has begun while it is still
        // being held.
        ++entered;
        while (held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// The photograph a scanned page was kept as; the recogniser reads it as
// its script says.
PageImage keptPhoto()
{
    // One white pixel of four bytes is enough, because the recogniser answers from its script and
    // not from the picture.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    return PageImage{1, 1, std::make_shared<const std::vector<std::uint8_t>>(white, white + 4)};
}

std::vector<std::string> textsOf(const std::vector<OCRLine>& lines)
{
    // Drops the confidence and whatever else a line holds, so that pages are compared by their
    // words and order alone.
    std::vector<std::string> texts;
    for (const OCRLine& l : lines) texts.push_back(l.text);
    return texts;
}

// The scanner read only the line under the card: the check reads the page,
// against the record it judges it with, or as any page is read where no
// record judges it; the lines it read are those the ask counts and keeps.
TEST(DocumentCheckOverHTTP, APageTheScannerLeftUnreadIsReadByTheCheck)
{
    OverHTTP h;
    Requests::PendingChecks store(h.home.dataHome());
    const KnownMarks known(std::make_shared<MemoryDefaults>());
    HeldRecogniser recogniser;
    const std::vector<std::string> printed = {"Lease of the flat", "Rent: 900 a month", "DOCUMENT 9AEC 2EC9 588B BB27"};
    std::vector<RecognisedLine> page;
    // The fourth value runs 0.1, 0.2, 0.3, so the three lines have different places on the page
    // and a definite order.
    for (std::size_t i = 0; i < printed.size(); ++i)
        page.push_back(RecognisedLine{printed[i], 0.95, 0.1, 0.1 + 0.1 * static_cast<double>(i), 0.5, 0.03});
    recogniser.script(ImageOrientation::up, page);
    // No lines but a photograph: this pair of inputs is what leaves the reading to the check.
    h.in.page = {};
    h.in.photo = keptPhoto();
    DocumentCheckModel model(h.in);
    model.setClock(&h.clock);
    model.setPendingChecks(&store);
    model.setKnownMarks(&known);
    model.setTextRecogniser(&recogniser);

    // Nothing is published under the code: read plainly, and asked about.
    model.lookUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState() == State::confirm(); }, 10000));
    // One entry means the page was read once, and its empty value means that no writings were
    // named for the reading.
    EXPECT_EQ(recogniser.pageReads(), (std::vector<std::optional<std::vector<std::string>>>{std::nullopt}));
    EXPECT_EQ(textsOf(model.page()), printed);
    h.allow(1);
    model.ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState().kind == State::Case::asking; }, 10000))
        << model.checkState().text;
    DocumentCheckView view(model);
    // All three printed lines count, the one with the code included, because the number comes from
    // what the check read and not from the empty page it was given.
    EXPECT_EQ(textNamed(view, "readNote")->text(), "The mark, the document code, and all 3 lines of the page.");
    const auto entry = store.entry(model.checkState().text);
    ASSERT_TRUE(entry);
    std::vector<std::string> kept;
    // The pending entry must hold the same lines in the same order, as they were read before the
    // question was sent.
    for (const auto& l : entry->lines) kept.push_back(l.text);
    EXPECT_EQ(kept, printed);

    // A record is published: the page is read in the writing of its text.
    OverHTTP p;
    // A second harness brings its own directory, so the first half, where nothing was published,
    // and this one do not mix.
    const SignedDocument lease = ::velmora::test::signedDocument(p.asker, p.theirs, "Lease of the flat",
                                                                 "biometry_current_set", timeString(p.clock.now()));
    const Bytes record = lease.jsonData();
    testing::FakeDocuments::list(p.fake, lease.code, p.theirs, std::string(record.begin(), record.end()),
                                 lease.signed_at);
    p.in.codes = {lease.code};
    p.in.page = {};
    p.in.photo = keptPhoto();
    HeldRecogniser against;
    // The lease makes its own code, so the line under the mark is built from it and not written
    // out as a literal.
    against.script(ImageOrientation::up, {RecognisedLine{"Lease of the flat", 0.95, 0.1, 0.1, 0.5, 0.03},
                                          RecognisedLine{"DOCUMENT " + groupedDocumentCode(lease.code), 0.95, 0.1,
                                                         0.3, 0.5, 0.03}});
    // This model is looked up but never asks, so it is given no pending store and no known marks.
    DocumentCheckModel judged(p.in);
    judged.setClock(&p.clock);
    judged.setTextRecogniser(&against);
    judged.lookUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !judged.checkState().working(); }, 10000));
    EXPECT_EQ(judged.checkState().kind, State::Case::verdict) << judged.checkState().text;
    // Again a single reading, this time with the Latin script named, which follows from the text
    // of the published record.
    EXPECT_EQ(against.pageReads(), (std::vector<std::optional<std::vector<std::string>>>{{{"Latn"}}}));
    EXPECT_EQ(textsOf(judged.page()),
              (std::vector<std::string>{"Lease of the flat", "DOCUMENT " + groupedDocumentCode(lease.code)}));
}

// A check closed while its page is being read goes quietly: nothing is
// handed back to it, and the reading ends on its own.
TEST(DocumentCheckOverHTTP, ACheckClosedWhileItsPageIsReadHearsNothing)
{
    OverHTTP h;
    HeldRecogniser recogniser;
    recogniser.script(ImageOrientation::up, {RecognisedLine{"Lease of the flat", 0.95, 0.1, 0.1, 0.5, 0.03}});
    // Set before the lookup starts, so that the reading cannot finish before the test has closed
    // the check.
    recogniser.held = true;
    h.in.page = {};
    h.in.photo = keptPhoto();
    auto model = std::make_unique<DocumentCheckModel>(h.in);
    model->setClock(&h.clock);
    model->setTextRecogniser(&recogniser);
    auto view = std::make_unique<DocumentCheckView>(*model);
    QSignalSpy states(model.get(), &DocumentCheckModel::checkStateChanged);
    // The future is kept because it is the one thing left to question once the model is gone.
    const QFuture<void> lookUp = model->lookUp();
    // From here the reading is known to be inside the recogniser and held there, so the close
    // below falls in the middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recogniser.entered.load() == 1; }, 10000));
    EXPECT_EQ(heading(*view), "Looking for their record.");
    const int seen = states.count();
    // The view was built on a reference to the model, so it goes first.
    view.reset();
    model.reset();
    // Checked while the reading is still held: destroying the model cancels the lookup at once and
    // does not wait for the page.
    EXPECT_TRUE(lookUp.isCanceled());
    // The reading has to be let go before the pools are waited for, or the wait would never end.
    recogniser.held = false;
    // Both pools are emptied while the recogniser still exists, and settle() then delivers
    // whatever they posted. A late result would show in the count below.
    pageWorker().waitForDone();
    workPool()->waitForDone();
    settle();
    EXPECT_EQ(states.count(), seen);
}

// Follows the signer's "no" from the real answer to the outcome of the report, pressing the same
// buttons a person would.
TEST(DocumentCheckOverHTTP, TheSignersNoCanBeReportedAndBlocked)
{
    OverHTTP h;
    Requests::PendingChecks store(h.home.dataHome());
    const KnownMarks known(std::make_shared<MemoryDefaults>());
    DocumentCheckModel model(h.in);
    model.setClock(&h.clock);
    model.setPendingChecks(&store);
    model.setKnownMarks(&known);
    h.allow(1);
    // Asked without a lookup before it, since the answer and its report are what matter here.
    model.ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState().kind == State::Case::asking; }, 10000));
    const std::string id = model.checkState().text;

    // The signer says no.
    answerNo(h, id);

    // The confirmation of the answer's reading is given before the screen
    // follows: its first reading may ask at once.
    h.allow(1);
    // Making the view starts the following, which reads the answer and moves the model to its
    // verdict.
    DocumentCheckView view(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState().kind == State::Case::verdict; }, 10000))
        << model.checkState().text;
    EXPECT_EQ(model.verdictRequestID(), QString::fromStdString(id));
    EXPECT_TRUE(model.checkState().verdict->answeredNo);
    settle();
    EXPECT_EQ(trailing(view), "Done");
    ASSERT_NE(view.findChild<TinyButton*>(QStringLiteral("reportButton")), nullptr);

    view.findChild<TinyButton*>(QStringLiteral("reportButton"))->click();
    ASSERT_TRUE(view.reporting());
    auto* sheet = view.reportDialog()->findChild<ReportSheet*>();
    // No reason is chosen when the sheet opens, so one is picked before the report is sent.
    // Blocking is left on, as the outcome below tells.
    sheet->findChildren<ChoiceButton*>()[0]->click();
    // Two confirmations are allowed here, where the ask took one, and before the click because the
    // work starts with it.
    h.allow(2);
    sheet->findChild<GoButton*>(QStringLiteral("reportGo"))->click();
    // The dialog closes itself when the report is done, so the end of reporting() is the sign to
    // wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.reporting(); }, 10000));
    settle();
    EXPECT_EQ(model.reportOutcome(), "Reported and blocked. They were not told who, and nothing was sent.");
    EXPECT_FALSE(model.reporting());
    EXPECT_EQ(view.findChild<Note*>(QStringLiteral("reportOutcome"))->text(), *model.reportOutcome());
    EXPECT_EQ(view.findChild<TinyButton*>(QStringLiteral("reportButton")), nullptr);
}

// The signer has answered; the device list that checks the answer fails
// once, in each way a read can fail, and then answers. The answer came, so
// nothing is told as not sent: the screen says so, checks it again at the
// next poll, or reads it again at once on "Try again", and never asks anew.
TEST(DocumentCheckOverHTTP, AnAnswerThatCameIsCheckedAgainAndNeverAskedForAgain)
{
    // Each kind of failed read is run through both ways of recovering, with a fresh directory,
    // store and model each time.
    enum class Again { nextPoll, tryAgain };
    // Outlive every follow, which ends a little after its model. "Try again"
    // is followed by one status read at once, and only then by the polls the
    // gate holds: that read must not time out on a loaded machine, so reads
    // get five seconds (the directory that never answers costs that much).
    testing::ImpatientSession impatient(5);
    // While its gate is shut the polls wait, so nothing is read again until the test opens it or
    // presses the button.
    testing::GateSleeper sleeper;
    for (const testing::FailedRead& failure : testing::failedReads("chain")) {
        for (const Again again : {Again::nextPoll, Again::tryAgain}) {
            SCOPED_TRACE(failure.what + (again == Again::nextPoll ? " / next poll" : " / Try again"));
            // The sleeper is shared by all rounds and a "next poll" round leaves it open, so it is
            // shut again before each one.
            sleeper.open = false;
            OverHTTP h;
            Requests::PendingChecks store(h.home.dataHome());
            const KnownMarks known(std::make_shared<MemoryDefaults>());
            DocumentCheckModel model(h.in);
            model.setSession(&impatient);
            model.setClock(&h.clock);
            model.setPendingChecks(&store);
            model.setKnownMarks(&known);
            model.setSleeper(&sleeper);
            h.allow(1);
            model.ask();
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState().kind == State::Case::asking; }, 10000));
            const std::string id = model.checkState().text;
            answerNo(h, id);
            // Only one reply is replaced. The next read of the roster gets the directory's usual
            // answer, which is what lets the second check succeed.
            h.fake.scriptOnce("GET", "/api/marks/" + h.theirs + "/roster", {failure.reply});
            // The confirmations of the answer's first reading and of its
            // reading again on "Try again" are given before the screen
            // follows: its first reading may ask at once.
            h.allow(2);

            DocumentCheckView view(model);
            view.show();
            // Waits for any other state and not for a particular one, so that a wrong turn to
            // failed is reported by the next expectation and not as a timeout.
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState().kind != State::Case::asking; }, 10000));
            settle();
            EXPECT_NE(model.checkState().kind, State::Case::failed) << model.checkState().text;
            EXPECT_EQ(heading(view), "Their answer came.");
            auto* why = view.findChild<Why*>(QStringLiteral("failedWhy"));
            ASSERT_NE(why, nullptr);
            const QString said = why->text();
            EXPECT_TRUE(said.startsWith("It could not be checked yet, so it is not shown. ")) << said.toStdString();
            // Something must follow the fixed sentence, namely the reason for this failure.
            EXPECT_GT(said.size(), QStringLiteral("It could not be checked yet, so it is not shown. ").size());
            // The question was sent and answered, so wording that belongs to a failed sending must
            // not turn up here.
            EXPECT_FALSE(said.contains(QStringLiteral("sent"))) << said.toStdString();
            if (failure.what == "500 with its error" && again == Again::tryAgain) {
                EXPECT_TRUE(test::grabSheet(view, QStringLiteral("check-answer-not-checked-yet")));
            }

            // The gate is opened in this branch only. In the other it stays shut, so a verdict
            // there is owed to the button and not to a poll.
            if (again == Again::nextPoll) {
                sleeper.open = true;
            } else {
                auto* button = view.findChild<TinyButton*>(QStringLiteral("tryAgainButton"));
                ASSERT_NE(button, nullptr);
                button->click();
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return model.checkState().kind == State::Case::verdict; }, 10000))
                << model.checkState().text;
            EXPECT_TRUE(model.checkState().verdict->answeredNo);
            EXPECT_EQ(model.verdictRequestID(), QString::fromStdString(id));
            // Only POSTs are counted, as these are the questions. One for the whole round shows
            // that checking the answer again did not ask the signer anew.
            std::size_t asks = 0;
            for (const auto& request : h.fake.requestsTo("/api/requests"))
                if (request.method == "POST") ++asks;
            EXPECT_EQ(asks, 1u);
        }
    }
    // The session and the sleeper are locals of this test, so the work that still uses them has to
    // end before they do.
    velmora::app::workPool()->waitForDone();
}

} } // namespace
} // namespace velmora::app
