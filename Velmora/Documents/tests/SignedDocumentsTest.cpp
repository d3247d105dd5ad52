// The list of documents signed and the detail of one: who can check each,
// the remade signed page, sharing, and withdrawing to "Ask me each time".
#include "Velmora/Documents/SignedDocumentDetail.h"
#include "Velmora/Documents/SignedDocumentsList.h"

#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Documents/DocumentControls.h"
#include "Velmora/Documents/tests/DocumentWorld.h"
#include "Velmora/Notify/tests/SheetGrab.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Documents/PublishedStore.h"
#include "VelmoraVault/Push/PushTypes.h"
#include "Velmora/Style/Screen.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/common/RawServer.h"
#include "tests/support/paper/Paper.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::DocumentWorld;
using test::finished;
using test::until;

// A document signed by the world's mark at a given time, kept in the vault
// (with its PDF when `withPdf`), and published on the fake when asked.
SignedDocument signedHere(DocumentWorld& w, const std::string& firstLine, const std::string& signedAt, bool withPdf,
                          bool publish)
{
    // One sheet carries the same two lines that the draft below receives as its page text, so the
    // PDF and the signed words agree. The detail screen later reads these two strings back as
    // separate lines.
    const Bytes pdf = paper::rawPdf({paper::linesPage({firstLine, "The second line of it"})});
    const DocumentDraft draft = DocumentDraft::make(pdf, {firstLine + "\nThe second line of it"}, std::nullopt);
    // The signing time is passed in as text, which lets a test fix what the screen will show. The
    // vault item made next takes the current time instead.
    const SignedDocument doc = SignedDocument::sign(draft, w.chain.locator(), w.entryID, "biometry_current_set",
                                                    signedAt, [&](const Bytes& m) { return w.key.sign(m, "Sign"); });
    VaultItem item = doc.vaultItem(Uuid::random(), SystemClock::shared().now());
    if (withPdf) {
        // The attachment goes into the store before the item is saved, because the item's field
        // carries the reference that this call returns. Without this step the detail has no page
        // to remake and reports it missing.
        const AttachmentRef ref = w.vault.store()->addAttachment(pdf, doc.code + ".pdf", "application/pdf");
        item.fields.push_back(Field{Uuid::random(), "pdf", "The PDF as signed", FieldValue::attachment(ref),
                                    Provenance{Provenance::SelfEntered{}}, false});
    }
    w.vault.save(item);
    if (publish) {
        // Read once and used twice: the signed publish statement and the publish call must name
        // the same moment, and two clock readings could differ.
        const std::string at = iso8601UTC(SystemClock::shared().now());
        DocumentPublishing::publish(doc, at, w.key.sign(*DocumentPublishing::publishStatement(doc, at), "Publish"),
                                    w.base());
        // The mark kept here is separate from the directory's own entry. It is set after
        // publishing, so an exception from the call above would leave the document unmarked.
        PublishedStore().setPublished(doc, true);
    }
    return doc;
}

QString textOf(QWidget& root, const QString& name)
{
    QWidget* widget = root.findChild<QWidget*>(name);
    if (!widget) return QStringLiteral("<none>");
    if (auto* kit = qobject_cast<KitText*>(widget)) return kit->text();
    if (auto* said = qobject_cast<Said*>(widget)) return said->headline()->text();
    return QStringLiteral("<widget>");
}

// The rows of the list in order, as (title, why).
std::vector<std::pair<QString, QString>> rows(SignedDocumentsList& list)
{
    std::vector<std::pair<QString, QString>> out;
    // Visibility is asked relative to the list, since the list itself may never be shown in a test
    // and plain isVisible() would then be false for its rows. Hidden rows are left out.
    for (Row* row : list.screen()->findChildren<Row*>())
        if (row->isVisibleTo(&list)) out.emplace_back(row->whatText()->text(), row->whyText()->text());
    return out;
}

// Takes seconds since 1970, fractions allowed, and gives the text form that signing expects.
std::string isoAt(double seconds) { return timeString(Date{seconds}); }

TEST(SignedDocumentsTest, LockedEmptyAndFilledListsNewestFirst)
{
    // The vault is left unopened here, unlike in the other tests, so the list starts on its locked
    // screen.
    DocumentWorld w;
    // Declared before the list that receives it, so it is destroyed after the list.
    test::AnsweredPanels panels;
    SignedDocumentsList list(w.vault, w.base(), panels, {});
    EXPECT_EQ(textOf(list, "lockedHeading"), "Locked.");
    EXPECT_TRUE(list.findChild<GoButton*>("unlockButton"));
    EXPECT_TRUE(rows(list).empty());
    EXPECT_TRUE(test::grabSheet(list, "signed-documents-locked"));

    // Unlocking that is declined leaves it locked without a word.
    w.vault.decline = true;
    QTest::mouseClick(list.findChild<GoButton*>("unlockButton"), Qt::LeftButton);
    // Lets work queued by the click run before the screen is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(list, "lockedHeading"), "Locked.");
    EXPECT_FALSE(list.findChild<Said*>());

    // The refusal stays in force until it is cleared, so the second click can succeed.
    w.vault.decline = false;
    QTest::mouseClick(list.findChild<GoButton*>("unlockButton"), Qt::LeftButton);
    QCoreApplication::processEvents();
    // A declined attempt counts too: one refused and one accepted make 2.
    EXPECT_EQ(w.vault.unlocks, 2);
    EXPECT_EQ(textOf(list, "emptyHeading"), "Nothing signed yet.");
    EXPECT_EQ(textOf(list, "emptyNote"), "Share a PDF to Velmora, or choose Sign a document on your home screen.");
    EXPECT_TRUE(test::grabSheet(list, "signed-documents-empty"));

    // Two signed in the same minute, and one asked each time; each saved
    // item shows at once.
    w.world.gate->script(std::vector<PresenceAnswer>(9, PresenceAnswer::allow));
    const double minute = 1772748420; // 2026-03-05T22:07:00Z
    // Offsets of 1.25 and 31.5 seconds both fall inside 22:07, so the two rows show the same time
    // and the order cannot be read from that text. This one is published and the next is not,
    // which gives the two different sentences.
    signedHere(w, "Earlier lease", isoAt(minute + 1.25), false, true);
    signedHere(w, "Later lease", isoAt(minute + 31.5), false, false);
    // The list was built while the vault was empty. It has to pick up both saved items by itself,
    // without being reopened.
    QCoreApplication::processEvents();
    const auto shown = rows(list);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "Later lease");
    // 22:07 UTC is 14:07 Pacific, eight hours behind, as daylight time has not begun on March 5.
    EXPECT_EQ(shown[0].second, "March 5, 2026, 2:07 PM Pacific. You answer each check.");
    EXPECT_EQ(shown[1].first, "Earlier lease");
    EXPECT_EQ(shown[1].second, "March 5, 2026, 2:07 PM Pacific. Anyone holding the page can check it.");
    EXPECT_TRUE(test::grabSheet(list, "signed-documents-filled"));
}

TEST(SignedDocumentsTest, DetailOfAKeptDocumentShowsThePageAndBothShares)
{
    DocumentWorld w;
    w.vault.open();
    w.world.gate->script(std::vector<PresenceAnswer>(9, PresenceAnswer::allow));
    const SignedDocument doc = signedHere(w, "Rental agreement", isoAt(1772748451.123), true, true);
    test::AnsweredPanels panels;
    SignedDocumentsList list(w.vault, w.base(), panels, {});
    // The button's name joins "row-", the first twelve characters of the statement and "-0", so
    // this lookup depends on how the list names its rows.
    auto* row = list.findChild<KitButton*>(QStringLiteral("row-") + QString::fromStdString(doc.statement_b64url.substr(0, 12)) + "-0");
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    SignedDocumentDetail* detail = list.detail();
    ASSERT_TRUE(detail);
    // The page arrives later, not on the click. Waiting for either outcome lets a missing page
    // fail at its own check below instead of running out the wait.
    ASSERT_TRUE(until([&] { return detail->page() || detail->pageMissing(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(detail->open());
    EXPECT_FALSE(detail->pageMissing());
    ASSERT_TRUE(detail->preview());
    EXPECT_EQ(detail->preview()->width(), 1000);
    EXPECT_EQ(detail->preview()->height(), 1414);
    EXPECT_EQ(textOf(*detail, "audienceNote"), "Anyone holding the page can check it.");
    EXPECT_TRUE(detail->findChild<ActionLabel*>("shareSignedPage"));
    EXPECT_TRUE(detail->findChild<ActionLabel*>("shareRecord"));
    EXPECT_TRUE(detail->findChild<ActionLabel*>("askEachTime"));
    auto* details = detail->findChild<FoldedDetails*>();
    ASSERT_TRUE(details);
    // The readouts are collected after the fold is opened. The last two of the five are the two
    // text lines given to the draft, so their number follows from the text in signedHere.
    QTest::mouseClick(details->toggle(), Qt::LeftButton);
    const auto readouts = details->group()->findChildren<Readout*>();
    ASSERT_EQ(readouts.size(), 5);
    EXPECT_EQ(readouts[0]->valueText()->text().split(' ').size(), 4);
    EXPECT_EQ(readouts[1]->valueText()->text(), "March 5, 2026, 2:07 PM Pacific");
    EXPECT_EQ(readouts[2]->valueText()->text(), "1");
    EXPECT_EQ(readouts[3]->valueText()->text(), "Rental agreement");
    EXPECT_EQ(readouts[4]->valueText()->text(), "The second line of it");
    EXPECT_TRUE(test::grabSheet(list, "signed-document-detail"));

    // The record is shared as a copy of its file.
    const QString copy = QString::fromStdString((w.world.home.root() / "record.json").string());
    // The path is queued before the click, because the panels answer the save request from this
    // list while the click is handled.
    panels.saves.push_back(copy);
    QTest::mouseClick(detail->findChild<ActionLabel*>("shareRecord"), Qt::LeftButton);
    EXPECT_EQ(panels.lastName, QString::fromStdString(doc.fileName()));
    QFile written(copy);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray json = written.readAll();
    // Compared as a parsed document, not as bytes, so spacing or key order in the file does not
    // matter.
    EXPECT_EQ(SignedDocument::fromJSON(std::string_view(json.constData(), static_cast<std::size_t>(json.size()))), doc);
}

TEST(SignedDocumentsTest, WithoutTheKeptPdfOnlyTheRecordIsShared)
{
    DocumentWorld w;
    w.vault.open();
    w.world.gate->script(std::vector<PresenceAnswer>(3, PresenceAnswer::allow));
    const SignedDocument doc = signedHere(w, "Answered from a record", isoAt(1772748451.5), false, false);
    test::AnsweredPanels panels;
    // Built directly, with no list around it; the detail works alone.
    SignedDocumentDetail detail(doc, w.vault, w.base(), panels, {}, {});
    ASSERT_TRUE(until([&] { return detail.pageMissing(); }));
    EXPECT_EQ(textOf(detail, "pageMissingWhy"), "The page itself was not kept on this phone, only the record. The "
                                                "app that holds the PDF prints the signed page from the record.");
    // Sharing the signed page needs the kept PDF, while the record can be shared without it.
    EXPECT_FALSE(detail.findChild<ActionLabel*>("shareSignedPage"));
    EXPECT_TRUE(detail.findChild<ActionLabel*>("shareRecord"));
    // Nothing was published, so there is nothing to withdraw and the action is not offered.
    EXPECT_FALSE(detail.findChild<ActionLabel*>("askEachTime"));
    EXPECT_EQ(textOf(detail, "audienceNote"), "You answer each check.");
}

TEST(SignedDocumentsTest, WithdrawingTurnsTheRowAndFailuresSayWhy)
{
    DocumentWorld w;
    w.vault.open();
    w.world.gate->script(std::vector<PresenceAnswer>(9, PresenceAnswer::allow));
    const SignedDocument doc = signedHere(w, "Published lease", isoAt(1772748451.75), false, true);
    test::AnsweredPanels panels;
    SignedDocumentsList list(w.vault, w.base(), panels, {});
    QTest::mouseClick(list.findChildren<KitButton*>(QRegularExpression("^row-")).front(), Qt::LeftButton);
    SignedDocumentDetail* detail = list.detail();
    ASSERT_TRUE(detail);
    ASSERT_TRUE(until([&] { return detail->pageMissing(); }));

    // Declined: nothing changes.
    w.world.gate->script({PresenceAnswer::cancel});
    // The single scripted answer decides this one request for confirmation.
    ASSERT_TRUE(finished(detail->askEachTime()));
    EXPECT_EQ(detail->problem(), QStringLiteral("Confirmation was declined, so nothing changed."));
    EXPECT_TRUE(detail->open());
    EXPECT_TRUE(detail->findChild<ActionLabel*>("askEachTime"));
    EXPECT_TRUE(PublishedStore().isPublished(doc));

    // Accepted: withdrawn on the directory and here; the list behind reads
    // the new sentence.
    w.world.gate->script({PresenceAnswer::allow});
    ASSERT_TRUE(finished(detail->askEachTime()));
    // The message left by the declined attempt must be gone after a success.
    EXPECT_FALSE(detail->problem());
    EXPECT_FALSE(detail->open());
    EXPECT_FALSE(detail->findChild<ActionLabel*>("askEachTime"));
    EXPECT_EQ(textOf(*detail, "audienceNote"), "You answer each check.");
    EXPECT_FALSE(PublishedStore().isPublished(doc));
    // Exactly one request after two attempts shows that the declined one never reached the
    // directory.
    EXPECT_EQ(w.fake.requestsTo("/api/documents/" + doc.code + "/unpublish").size(), 1u);
    QTest::mouseClick(detail->findChild<TinyButton*>("closeButton"), Qt::LeftButton);
    // The list lets go of the detail once events have run, so the detail pointer is not used after
    // this.
    QCoreApplication::processEvents();
    EXPECT_FALSE(list.detail());
    ASSERT_EQ(rows(list).size(), 1u);
    EXPECT_TRUE(rows(list)[0].second.endsWith("You answer each check."));

    // A directory that no longer holds it (404) counts as withdrawn.
    PublishedStore().setPublished(doc, true);
    // The directory has already withdrawn the document, but the mark here was set again by hand,
    // so the two disagree. Asking once more must bring them back together without reporting a
    // problem.
    SignedDocumentDetail again(doc, w.vault, w.base(), panels, {}, {});
    w.world.gate->script({PresenceAnswer::allow});
    ASSERT_TRUE(finished(again.askEachTime()));
    EXPECT_FALSE(again.problem());
    EXPECT_FALSE(again.open());
    EXPECT_FALSE(PublishedStore().isPublished(doc));

    // Offline: the publishing failure's clause.
    PublishedStore().setPublished(doc, true);
    // Nothing listens on this port, so the connection fails. The object stays in scope until the
    // request has finished.
    const velmora::testing::ClosedPort closed;
    const std::string gone = closed.base() + "/";
    SignedDocumentDetail offline(doc, w.vault, *Url::parse(gone), panels, {}, {});
    w.world.gate->script({PresenceAnswer::allow});
    ASSERT_TRUE(finished(offline.askEachTime()));
    EXPECT_EQ(offline.problem(), QStringLiteral("Not changed: the directory could not be reached."));
    // The mark here is not cleared when the directory gives no answer, so the screen goes on
    // saying that the document is open to anyone holding it.
    EXPECT_TRUE(offline.open());
    EXPECT_TRUE(PublishedStore().isPublished(doc));
}

} } // namespace
} // namespace velmora::app
