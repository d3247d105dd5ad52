/*
 * Checks the sentence and the sheet with which a person answers an ask about one signed document.
 * The line is built from the shared documents index and the known marks, so its wording changes as
 * the first test adds to them. The sheet tests put a sheet on a model and drive the model: its
 * busy state, a wider ask or a finished answer show up in widgets looked up by object name, or in
 * the two callbacks. The model is declared before its sheet and so outlives it.
 */
#include "Velmora/Requests/DocumentAnswerSheet.h"

#include "RequestsWorld.h"
#include "Velmora/Requests/DocumentAnswerModel.h"
#include "Velmora/Style/Buttons.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Requests/DocumentsIndex.h"

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::RequestsWorld;

TEST(DocumentAnswerSheet, TheDocumentLineNamesDocumentDayAndAsker)
{
    velmora::test::IdentityWorld world;
    const QString code = QStringLiteral("9aec2ec9588bbb27");
    const QString asker = QStringLiteral("0a1b2c3d4e5f6789");
    // Neither the document nor the asker is known yet, so both codes stand in groups of four and
    // no day is given. This has to be checked before anything is added below.
    EXPECT_EQ(documentAnswerLine(code, asker, "en_US", "UTC"),
              QString::fromUtf8("Document 9aec 2ec9 588b bb27 \u00B7 0a1b 2c3d 4e5f 6789 is asking"));

    SignedDocument document;
    document.code = code.toStdString();
    document.title = "Lease of the flat";
    document.signed_at = "2026-03-05T22:07:09.250Z";
    Requests::DocumentsIndex::add(document);
    KnownMarks().remember(asker.toStdString());
    KnownMarks().setLabel("Bay Clinic", asker.toStdString());
    // Once title, signing time and label are known, they replace both codes, and the day goes
    // between title and asker.
    EXPECT_EQ(documentAnswerLine(code, asker, "en_US", "UTC"),
              QString::fromUtf8("Lease of the flat \u00B7 March 5 \u00B7 Bay Clinic is asking"));
    // The day is the computer's own, not the signer's.
    EXPECT_EQ(documentAnswerLine(code, asker, "en_US", "Asia/Tokyo"),
              QString::fromUtf8("Lease of the flat \u00B7 March 6 \u00B7 Bay Clinic is asking"));

    // A signing time without a fraction of a second gives no day.
    document.signed_at = "2026-03-05T22:07:09Z";
    // The code is the same as before, so the line below holds only if this add takes the place of
    // the earlier entry.
    Requests::DocumentsIndex::add(document);
    EXPECT_EQ(documentAnswerLine(code, asker, "en_US", "UTC"),
              QString::fromUtf8("Lease of the flat \u00B7 Bay Clinic is asking"));
}

TEST(DocumentAnswerSheet, ClosesBeforeHandingTheAskToTheConsentSheet)
{
    RequestsWorld w;
    ItemsModel vault;
    Requests::Ask ask;
    ask.id = "req_1";
    Requests::Claim claim;
    claim.key = "document:9aec2ec9588bbb27";
    claim.mode = "predicate";
    ask.claims = {claim};
    DocumentAnswerModel model(QStringLiteral("9aec2ec9588bbb27"), QString::fromStdString(w.theirs), *w.model, vault,
                              w.base(), ask);
    model.setTrace(Requests::NoticeTrace{"M0 0 L10 0", 10});
    std::vector<std::string> order;
    DocumentAnswerSheet sheet(
        model, [&](const Requests::Ask& handed) { order.push_back("openFull " + handed.id); },
        [&] { order.push_back("dismiss"); });
    sheet.resize(600, 460);
    // Cleared after the sheet is built and just before it is shown, so the empty log speaks for
    // the showing alone.
    w.fake.clearLog();
    sheet.show();
    QCoreApplication::processEvents();
    // A sheet whose model already has the asker's drawing does not fetch it.
    EXPECT_TRUE(w.fake.requests().empty());
    // The ask does not ask for the name: no switch.
    EXPECT_EQ(sheet.findChild<QAbstractButton*>(QStringLiteral("sendName")), nullptr);

    model.setBusy(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet.findChild<GoButton*>(QStringLiteral("answerYes"))->isEnabled());
    EXPECT_FALSE(sheet.findChild<GoButton*>(QStringLiteral("answerNo"))->isEnabled());

    Requests::Ask wider = ask;
    wider.id = "req_2";
    model.setNeedsFullScreen(wider);
    // The ask handed on is the wider one given to the model, req_2, not the req_1 it was built
    // with.
    EXPECT_EQ(order, (std::vector<std::string>{"dismiss", "openFull req_2"}));
}

TEST(DocumentAnswerSheet, AnsweringNoSaysWhatTheyWereTold)
{
    RequestsWorld w;
    ItemsModel vault;
    const SignedDocument document = w.signedDocument();
    const std::string id = w.send("Bay Clinic", {{"document:" + document.code, Canonical::ClaimMode::predicate}});
    RequestsWorld::wait(w.model->loadInbox());
    DocumentAnswerModel model(QString::fromStdString(document.code), QString::fromStdString(w.theirs), *w.model, vault,
                              w.base(), w.model->inbox().at(0));
    // The unlock has to be in place before the button is pressed, since the answer starts from
    // that press.
    model.setUnlock(w.unlockWith(vault, RequestsWorld::itemsWith(document)));
    DocumentAnswerSheet sheet(model, [](const Requests::Ask&) {}, [] {});
    sheet.resize(600, 460);
    sheet.show();
    sheet.findChild<GoButton*>(QStringLiteral("answerNo"))->click();
    // A result alone is not enough: the test also waits until the model is no longer busy, so that
    // nothing of the answer is still under way when the note is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.done().has_value() && !model.busy(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.findChild<KitText*>(QStringLiteral("documentAnswerNote"))->text(),
              "They were told you did not sign it.");
    // A no is an answer that is sent: the directory's record of the ask ends as answered, not
    // pending.
    EXPECT_EQ(testing::fakeAsk(w.fake, id).value("status", ""), "answered");
}

} } // namespace
} // namespace velmora::app
