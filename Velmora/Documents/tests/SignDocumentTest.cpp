// Signing a PDF through the sign-document model and its sheet, over the fake
// directory: what is published, kept, stamped and said.
#include "Velmora/Documents/SignDocumentModel.h"
#include "Velmora/Documents/SignDocumentSheet.h"

#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Documents/DocumentControls.h"
#include "Velmora/Documents/tests/DocumentWorld.h"
#include "Velmora/Notify/tests/SheetGrab.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Documents/DocumentAnswering.h"
#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Documents/PublishedStore.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Platform/PdfReader/PdfReader.h"
#include "tests/support/common/RawServer.h"
#include "tests/support/paper/Paper.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::DocumentWorld;
using test::finished;
using test::until;

QUrl saved(const DocumentWorld& w, const std::string& name, const Bytes& bytes)
{
    const auto file = w.world.home.root() / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return QUrl::fromLocalFile(QString::fromStdString(file.string()));
}

Bytes leasePdf()
{
    return paper::rawPdf({paper::linesPage({"Lease of the flat at 12 Harbour Road", "Rent is due on the first day"}),
                          paper::linesPage({"Either side may end it with a month of notice"})},
                         std::string("Lease 2026"));
}

// A model for the file, read and ready.
std::shared_ptr<SignDocumentModel> readyModel(DocumentWorld& w, const Bytes& pdf, const Url& base)
{
    auto model = std::make_shared<SignDocumentModel>(saved(w, "lease.pdf", pdf), base, w.locator());
    EXPECT_TRUE(finished(model->load()));
    EXPECT_EQ(model->stage().kind, SignDocumentModel::Stage::Kind::ready);
    return model;
}

void signNow(SignDocumentModel& model, DocumentVault& vault)
{
    ASSERT_TRUE(model.stage().draft);
    const QFuture<void> done = model.sign(*model.stage().draft, vault);
    ASSERT_TRUE(finished(done));
    ASSERT_FALSE(model.busy());
}

QString textOf(QWidget& root, const char* name)
{
    QWidget* widget = root.findChild<QWidget*>(QString::fromLatin1(name));
    if (!widget) return QStringLiteral("<none>");
    if (auto* kit = qobject_cast<KitText*>(widget)) return kit->text();
    if (auto* said = qobject_cast<Said*>(widget)) return said->headline()->text();
    if (auto* action = qobject_cast<ActionLabel*>(widget)) return action->wordsText()->text();
    return QStringLiteral("<widget>");
}

Url unreachable()
{
    // A port nothing listens on, held so for the whole run.
    static const velmora::testing::ClosedPort nobody;
    return *Url::parse(nobody.base() + "/");
}

TEST(SignDocumentTest, PublishedKeptStampedAndCheckableByAnotherIdentity)
{
    DocumentWorld w;
    NotifyPrefs().setTitles(true);
    w.world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow, PresenceAnswer::allow});
    const Bytes pdf = leasePdf();
    auto model = readyModel(w, pdf, w.base());
    EXPECT_EQ(model->stage().draft->title, "Lease 2026");
    EXPECT_EQ(model->pdfBytes(), pdf);
    w.vault.open();
    signNow(*model, w.vault);

    ASSERT_EQ(model->stage().kind, SignDocumentModel::Stage::Kind::signed_);
    const SignedDocument& doc = *model->stage().document;
    EXPECT_EQ(doc.entry_id, w.entryID);
    EXPECT_EQ(doc.presence, "biometry_current_set");
    EXPECT_EQ(model->published(), true);
    EXPECT_FALSE(model->publishProblem());
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->notKept());
    EXPECT_TRUE(PublishedStore().isPublished(doc));
    EXPECT_EQ(DocumentTitles().title(doc.code, NotifyPrefs()), "Lease 2026");

    // Kept with the PDF as signed.
    ASSERT_EQ(w.vault.items().size(), 1u);
    const VaultItem& item = w.vault.items().front();
    EXPECT_EQ(SignedDocument::fromItem(item), doc);
    const Field* field = item.field("pdf");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->label, "The PDF as signed");
    ASSERT_TRUE(field->value.attachmentRef());
    EXPECT_EQ(field->value.attachmentRef()->filename, doc.code + ".pdf");
    EXPECT_EQ(field->value.attachmentRef()->mimeType, "application/pdf");
    EXPECT_EQ(w.vault.store()->attachmentData(field->value.attachmentRef()->id), pdf);

    // The signed page and the record file, named by the code.
    ASSERT_TRUE(model->signedPage());
    EXPECT_TRUE(model->signedPage()->endsWith(QString::fromStdString(doc.code) + ".signed.pdf"));
    QFile page(*model->signedPage());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray stamped = page.readAll();
    const auto stampedText = readPdfText(Bytes(stamped.begin(), stamped.end()));
    ASSERT_TRUE(stampedText);
    // The last page had room for the stamp.
    ASSERT_EQ(stampedText->pages.size(), 2u);
    EXPECT_NE(stampedText->pages[1].find("SIGNED"), std::string::npos);
    ASSERT_TRUE(model->stage().recordFile);
    EXPECT_TRUE(model->stage().recordFile->endsWith(QString::fromStdString(doc.fileName())));

    // Someone else, knowing only the printed code, finds it and it holds.
    const PublishedDocuments published = DocumentPublishing::fetch(doc.code, w.base());
    ASSERT_EQ(published.statements.size(), 1u);
    const auto fetched = published.statements[0].signedDocument();
    ASSERT_TRUE(fetched);
    const SignedDocument::Verdict check = fetched->verify(w.chain.locator(), doc.code, w.deviceKeys);
    EXPECT_TRUE(check.isVerified());
    const DocumentVerdict verdict = DocumentAsk::verdict(fetched, check, false, w.chain.locator(), doc.code,
                                                         std::nullopt, std::nullopt, DocumentVerdict::Source::published);
    EXPECT_EQ(verdict.word, DocumentVerdict::Word::wasSigned);
}

TEST(SignDocumentTest, OfflineAskEachTimeAndLockedDetailsStillSign)
{
    DocumentWorld w;
    w.world.gate->script(std::vector<PresenceAnswer>(16, PresenceAnswer::allow));

    // No directory: signed and kept, not published.
    auto offline = readyModel(w, leasePdf(), unreachable());
    w.vault.open();
    signNow(*offline, w.vault);
    EXPECT_EQ(offline->stage().kind, SignDocumentModel::Stage::Kind::signed_);
    EXPECT_EQ(offline->stage().document->entry_id, "");
    EXPECT_EQ(offline->published(), false);
    EXPECT_EQ(offline->publishProblem(), QStringLiteral("the directory could not be reached"));
    EXPECT_EQ(w.vault.items().size(), 1u);
    EXPECT_FALSE(PublishedStore().isPublished(*offline->stage().document));
    test::AnsweredPanels panels;
    SignDocumentSheet offlineSheet(offline, w.vault, panels, {});
    EXPECT_EQ(textOf(offlineSheet, "publishNote"),
              "Saved on this phone, not yet checkable by scan: the directory could not be reached.");

    // Ask me each time: nothing goes to the directory.
    w.fake.clearLog();
    auto asking = readyModel(w, paper::rawPdf({paper::linesPage({"A second agreement"})}), w.base());
    asking->setAudience(DocumentAudience::askMeEachTime);
    signNow(*asking, w.vault);
    EXPECT_EQ(asking->stage().kind, SignDocumentModel::Stage::Kind::signed_);
    EXPECT_FALSE(asking->published());
    EXPECT_TRUE(w.fake.requestsTo("/api/documents").empty());
    EXPECT_EQ(w.vault.items().size(), 2u);
    SignDocumentSheet askingSheet(asking, w.vault, panels, {});
    EXPECT_EQ(textOf(askingSheet, "publishNote"), "You answer each check yourself.");

    // Details locked and the person says no to them: signed, not kept.
    test::TestVault locked;
    locked.decline = true;
    auto notKept = readyModel(w, paper::rawPdf({paper::linesPage({"A third agreement"})}), w.base());
    signNow(*notKept, locked);
    EXPECT_EQ(notKept->stage().kind, SignDocumentModel::Stage::Kind::signed_);
    EXPECT_EQ(locked.unlocks, 1);
    EXPECT_EQ(notKept->notKept(), QStringLiteral("Confirmation was declined, so your details stayed locked."));
    EXPECT_TRUE(notKept->signedPage());
    SignDocumentSheet notKeptSheet(notKept, locked, panels, {});
    EXPECT_EQ(textOf(notKeptSheet, "notKeptSaid"),
              "Signed, but the record could not be kept on this phone: Confirmation was declined, so your details "
              "stayed locked. Share it now so it is not lost.");
    EXPECT_TRUE(notKeptSheet.findChild<QWidget*>("shareSignedPage"));
    // Nothing beside it says the record was kept after all.
    EXPECT_EQ(textOf(notKeptSheet, "signedPageWhy"),
              "The PDF with your mark, the document code and the time. Print it or send it.");
    EXPECT_EQ(textOf(notKeptSheet, "publishNote"), "Anyone holding the page can check it now.");
    EXPECT_TRUE(test::grabSheet(notKeptSheet, "sign-document-not-kept"));

    // Neither kept nor published: nothing is said to be saved, and who
    // answers the checks is not promised.
    test::TestVault lockedAgain;
    lockedAgain.decline = true;
    auto lost = readyModel(w, paper::rawPdf({paper::linesPage({"A fifth agreement"})}), unreachable());
    signNow(*lost, lockedAgain);
    ASSERT_EQ(lost->published(), false);
    ASSERT_TRUE(lost->notKept());
    SignDocumentSheet lostSheet(lost, lockedAgain, panels, {});
    EXPECT_EQ(textOf(lostSheet, "publishNote"), "Not yet checkable by scan: the directory could not be reached.");
    auto asked = readyModel(w, paper::rawPdf({paper::linesPage({"A sixth agreement"})}), w.base());
    asked->setAudience(DocumentAudience::askMeEachTime);
    signNow(*asked, lockedAgain);
    ASSERT_TRUE(asked->notKept());
    SignDocumentSheet askedSheet(asked, lockedAgain, panels, {});
    EXPECT_EQ(askedSheet.findChild<QWidget*>("publishNote"), nullptr);
}

// What the details' store holds on disk, read afresh on a thread of its own
// under a confirmation of its own (asked once).
std::vector<std::string> titlesOnDisk()
{
    std::vector<std::string> titles;
    std::thread([&] {
        const auto store = ItemStore::openForThisDevice({}, std::make_shared<AuthContext>("Read the store", 60));
        for (const ItemStore::Summary& summary : store->listing().summaries)
            titles.push_back(store->item(summary.id).title);
    }).join();
    std::sort(titles.begin(), titles.end());
    return titles;
}

// Signing into details already open: each record is kept under the
// confirmation the person gave for its own signing, however long ago the
// details were opened and whoever ended the confirmation they were opened
// with. As the application's gate, no question can be shown on the main
// thread, so a record kept under a confirmation that ran out would be lost.
TEST(SignDocumentTest, EveryRecordIsKeptUnderItsOwnSigningsConfirmation)
{
    FixedClock clock(Date{1772514600});
    DocumentWorld w(clock);
    w.world.gate->script(std::vector<PresenceAnswer>(16, PresenceAnswer::allow));
    w.world.gate->refuseOnThread(std::this_thread::get_id());
    // The key that opens the details was made at an earlier start.
    ASSERT_NO_THROW(VaultCrypto::wrappingKey());
    ItemsModel items;
    ItemsModelVault vault(items);
    const auto sign = [&](const char* words) {
        auto model = readyModel(w, paper::rawPdf({paper::linesPage({words})}, std::string(words)), w.base());
        signNow(*model, vault);
        EXPECT_EQ(model->stage().kind, SignDocumentModel::Stage::Kind::signed_) << words;
        EXPECT_EQ(model->notKept(), std::nullopt) << words;
        return model;
    };

    // The first signing opens the details under its own confirmation.
    sign("First agreement");
    ASSERT_EQ(w.world.gate->requests().size(), 1u);
    // The second, seventy seconds later, asks for itself and keeps its record
    // under that answer.
    clock.advance(70);
    sign("Second agreement");
    EXPECT_EQ(w.world.gate->requests().size(), 2u);
    EXPECT_EQ(velmora::app::signedDocuments(items.items()).size(), 2u);

    // "Requests for you" opens the details under its confirmation and ends
    // it a minute later.
    items.lock();
    const std::shared_ptr<AuthContext> answering = IdentityKey::authContext("Work out what you would answer", 60);
    ASSERT_TRUE(finished(items.unlock(answering)));
    ASSERT_TRUE(items.unlocked());
    EXPECT_EQ(w.world.gate->requests().size(), 3u);
    clock.advance(60);
    answering->invalidate();
    clock.advance(10);
    sign("Third agreement");
    EXPECT_EQ(w.world.gate->requests().size(), 4u);
    EXPECT_EQ(items.error(), std::nullopt);

    // A detail changed with no confirmation of its own, long after: the person
    // is asked again, for their details, and the change is kept.
    clock.advance(200);
    std::optional<VaultItem> first;
    for (const VaultItem& item : items.items())
        if (item.title == "First agreement") first = item;
    ASSERT_TRUE(first);
    first->title = "First agreement, renamed";
    ASSERT_TRUE(finished(items.save(*first)));
    ASSERT_EQ(w.world.gate->requests().size(), 5u);
    EXPECT_EQ(w.world.gate->requests().back().prompt, "Open my details");
    EXPECT_EQ(items.error(), std::nullopt);

    EXPECT_EQ(titlesOnDisk(), (std::vector<std::string>{"First agreement, renamed", "Second agreement", "Third agreement"}));
}

TEST(SignDocumentTest, APageTreeClaimingMorePagesIsSignedAsItReadsAndAMissingSignedPageIsSaid)
{
    DocumentWorld w;
    w.world.gate->script(std::vector<PresenceAnswer>(6, PresenceAnswer::allow));
    test::AnsweredPanels panels;
    w.vault.open();

    // Two pages claimed, one held: signed and published as one page, and
    // the signed page is made for it.
    const Bytes two = paper::rawPdf({paper::linesPage({"Loan of the boat"}), paper::linesPage({"Never reached"})});
    std::string looped(two.begin(), two.end());
    looped.replace(looped.find("7 0 R", looped.find("/Kids [")), 5, "2 0 R");
    auto model = readyModel(w, Bytes(looped.begin(), looped.end()), w.base());
    EXPECT_EQ(model->stage().draft->pages, 1);
    signNow(*model, w.vault);
    ASSERT_EQ(model->stage().kind, SignDocumentModel::Stage::Kind::signed_);
    EXPECT_EQ(model->published(), true);
    ASSERT_TRUE(model->signedPage());
    EXPECT_FALSE(model->signedPageProblem());
    QFile page(*model->signedPage());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray stamped = page.readAll();
    const auto text = readPdfText(Bytes(stamped.begin(), stamped.end()));
    ASSERT_TRUE(text);
    ASSERT_EQ(text->pages.size(), 1u);
    EXPECT_NE(text->pages[0].find("Loan of the boat"), std::string::npos);

    // When the signed page cannot be made, the sheet says so in its place.
    std::filesystem::remove_all(w.world.home.cacheHome() / "velmora");
    std::filesystem::create_directories(w.world.home.cacheHome());
    std::ofstream(w.world.home.cacheHome() / "velmora") << "not a folder";
    auto unsaved = readyModel(w, paper::rawPdf({paper::linesPage({"A fourth agreement"})}), w.base());
    signNow(*unsaved, w.vault);
    ASSERT_EQ(unsaved->stage().kind, SignDocumentModel::Stage::Kind::signed_);
    EXPECT_FALSE(unsaved->signedPage());
    EXPECT_EQ(unsaved->signedPageProblem(), QStringLiteral("The signed page could not be saved on this Mac."));
    SignDocumentSheet sheet(unsaved, w.vault, panels, {});
    EXPECT_EQ(textOf(sheet, "signedPageSaid"), "The signed page could not be saved on this Mac.");
    EXPECT_FALSE(sheet.findChild<QWidget*>("shareSignedPage"));
    // No page was made to hold; the published record is checked by its code.
    EXPECT_EQ(textOf(sheet, "publishNote"), "Anyone with its document code can check it now.");
    EXPECT_TRUE(test::grabSheet(sheet, "sign-document-no-signed-page"));
}

TEST(SignDocumentTest, DeclinedConfirmationLeavesTheDraftReadyAndSaysSo)
{
    DocumentWorld w;
    w.world.gate->script({PresenceAnswer::cancel});
    auto model = readyModel(w, leasePdf(), w.base());
    w.vault.open();
    test::AnsweredPanels panels;
    SignDocumentSheet sheet(model, w.vault, panels, {});
    int stageWrites = 0;
    QObject::connect(model.get(), &SignDocumentModel::stageChanged, [&] { ++stageWrites; });
    signNow(*model, w.vault);
    EXPECT_EQ(model->stage().kind, SignDocumentModel::Stage::Kind::ready);
    EXPECT_EQ(stageWrites, 0);
    EXPECT_EQ(model->error(), QStringLiteral("Confirmation was declined, so nothing was signed."));
    EXPECT_TRUE(w.vault.items().empty());
    EXPECT_TRUE(w.fake.requestsTo("/api/documents").empty());
    EXPECT_EQ(textOf(sheet, "errorSaid"), "Confirmation was declined, so nothing was signed.");
    auto* button = sheet.findChild<GoButton*>("signButton");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(test::grabSheet(sheet, "sign-document-declined"));

    // Signing again clears the sentence only when it succeeds.
    w.world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow});
    signNow(*model, w.vault);
    EXPECT_EQ(model->stage().kind, SignDocumentModel::Stage::Kind::signed_);
    EXPECT_FALSE(model->error());
}

// A key that could not be read says what happened on this computer and
// what to do, never a platform's status number.
TEST(SignDocumentTest, AKeyThatCouldNotBeReadSaysWhatToDo)
{
    DocumentWorld w;
    auto model = readyModel(w, leasePdf(), w.base());
    w.vault.open();
    test::AnsweredPanels panels;
    SignDocumentSheet sheet(model, w.vault, panels, {});
    w.world.store->failNext(KeyStore::Operation::find, Keychain::io);
    signNow(*model, w.vault);
    const QString said = QStringLiteral("Nothing was signed: The keys kept on this Mac could not be read or written. "
                                        "Check that its disk has room, then try again.");
    EXPECT_EQ(model->stage().kind, SignDocumentModel::Stage::Kind::ready);
    EXPECT_EQ(model->error(), said);
    EXPECT_TRUE(w.vault.items().empty());
    EXPECT_EQ(textOf(sheet, "errorSaid"), said);
    EXPECT_TRUE(test::grabSheet(sheet, "sign-document-key-unreadable"));
}

TEST(SignDocumentTest, RefusedFilesShowTheirSentenceAndNoButton)
{
    DocumentWorld w;
    test::AnsweredPanels panels;
    const std::vector<std::pair<Bytes, QString>> cases = {
        {Bytes{'n', 'o', 't'}, "This file could not be opened as a PDF."},
        {paper::imageOnlyPdf(),
         "This PDF has no text in it, only images, so there is nothing a reader could check a page against."},
        {paper::rawPdf({paper::linesPage({"Lease", "DOCUMENT 9aec 2ec9 588b bb27"})}),
         "Sign the version without a signature block."},
    };
    int n = 0;
    for (const auto& [bytes, sentence] : cases) {
        auto model = std::make_shared<SignDocumentModel>(saved(w, "f" + std::to_string(n) + ".pdf", bytes), w.base(),
                                                         w.locator());
        SignDocumentSheet sheet(model, w.vault, panels, {});
        // The sheet starts reading by itself.
        EXPECT_TRUE(sheet.findChild<QWidget*>("readingChip") || model->stage().kind != SignDocumentModel::Stage::Kind::reading);
        ASSERT_TRUE(until([&] { return model->stage().kind == SignDocumentModel::Stage::Kind::refused; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(textOf(sheet, "refusalHeading"), sentence);
        EXPECT_EQ(textOf(sheet, "nothingSignedNote"), "Nothing was signed.");
        EXPECT_FALSE(sheet.findChild<GoButton*>("signButton"));
        if (n++ == 1) {
            EXPECT_TRUE(test::grabSheet(sheet, "sign-document-refused"));
        }
    }
}

TEST(SignDocumentTest, ReadyStageShowsTheChoiceAndTheDetailsAndSignedStageItsOwn)
{
    DocumentWorld w;
    w.world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow});
    const Bytes pdf = leasePdf();
    auto model = std::make_shared<SignDocumentModel>(saved(w, "lease.pdf", pdf), w.base(), w.locator());
    test::AnsweredPanels panels;
    SignDocumentSheet sheet(model, w.vault, panels, {});
    // The sheet starts reading as it is made; the reading ends on the first
    // turn of the event loop, so the picture is taken as the sheet is built.
    sheet.resize(MacSheet::idealWidth, MacSheet::idealHeight);
    EXPECT_TRUE(gallery::grabBoth(
        sheet, "sign-document-reading",
        [&] { return model->stage().kind == SignDocumentModel::Stage::Kind::reading && sheet.findChild<QWidget*>("readingChip"); },
        gallery::Bringing::asBuilt));
    ASSERT_TRUE(until([&] { return model->stage().kind == SignDocumentModel::Stage::Kind::ready; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(sheet, "draftTitle"), "Lease 2026");

    auto* anyone = sheet.findChild<AudienceChoice*>("audienceAnyone");
    auto* ask = sheet.findChild<AudienceChoice*>("audienceAsk");
    ASSERT_TRUE(anyone && ask);
    EXPECT_TRUE(anyone->chosen());
    EXPECT_EQ(anyone->markText()->text(), QStringLiteral("●"));
    EXPECT_EQ(ask->markText()->text(), QStringLiteral("○"));

    // The details: closed at first, then five readouts and the note.
    auto* details = sheet.findChild<FoldedDetails*>();
    ASSERT_TRUE(details);
    EXPECT_FALSE(details->group()->isVisibleTo(&sheet));
    EXPECT_EQ(details->chevron()->text(), QStringLiteral("›"));
    QTest::mouseClick(details->toggle(), Qt::LeftButton);
    EXPECT_TRUE(details->group()->isVisibleTo(&sheet));
    EXPECT_EQ(details->chevron()->text(), QStringLiteral("⌄"));
    const auto readouts = details->group()->findChildren<Readout*>();
    ASSERT_EQ(readouts.size(), 5);
    EXPECT_EQ(readouts[0]->valueText()->text(), "2");
    EXPECT_EQ(readouts[1]->valueText()->text(), "3");
    EXPECT_EQ(readouts[2]->valueText()->text(), "Lease of the flat at 12 Harbour Road");
    EXPECT_EQ(readouts[3]->valueText()->text(), "Either side may end it with a month of notice");
    EXPECT_EQ(readouts[4]->labelText()->text(), "Document code");
    EXPECT_EQ(readouts[4]->valueText()->text().size(), 19);
    EXPECT_TRUE(textOf(sheet, "detailsWhy").contains("velmora.id keeps the signed record"));
    EXPECT_TRUE(test::grabSheet(sheet, "sign-document-ready"));

    // Choosing "Ask me each time" changes the model and the note; choosing it
    // again changes nothing.
    int audienceChanges = 0;
    QObject::connect(model.get(), &SignDocumentModel::audienceChanged, [&] { ++audienceChanges; });
    QTest::mouseClick(ask, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->audience(), DocumentAudience::askMeEachTime);
    EXPECT_TRUE(sheet.findChild<AudienceChoice*>("audienceAsk")->chosen());
    EXPECT_TRUE(textOf(sheet, "detailsWhy").startsWith("Your confirmation signs this exact file and its words. The "
                                                       "record stays on this phone"));
    EXPECT_TRUE(details->group()->isVisibleTo(&sheet));
    QTest::mouseClick(sheet.findChild<AudienceChoice*>("audienceAsk"), Qt::LeftButton);
    EXPECT_EQ(audienceChanges, 1);
    model->setAudience(DocumentAudience::anyoneHoldingThePage);

    w.vault.open();
    QTest::mouseClick(sheet.findChild<GoButton*>("signButton"), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return model->stage().kind == SignDocumentModel::Stage::Kind::signed_; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(sheet, "signedHeading"), "Signed.");
    EXPECT_EQ(textOf(sheet, "publishNote"), "Anyone holding the page can check it now.");
    EXPECT_EQ(textOf(sheet, "shareSignedPage"), "Share the signed page");
    auto* signedDetails = sheet.findChild<FoldedDetails*>();
    ASSERT_TRUE(signedDetails);
    signedDetails->setOpen(true);
    EXPECT_EQ(signedDetails->group()->findChildren<Readout*>().size(), 4);
    EXPECT_EQ(textOf(sheet, "recordWhy"),
              QString::fromStdString(model->stage().document->fileName()) +
                  ": the signed record, text included, for anyone checking without the page.");
    EXPECT_TRUE(test::grabSheet(sheet, "sign-document-signed"));

    // Sharing saves a copy where the person chooses.
    const QString copy = QString::fromStdString((w.world.home.root() / "copy.pdf").string());
    panels.saves.push_back(copy);
    QTest::mouseClick(sheet.findChild<ActionLabel*>("shareSignedPage"), Qt::LeftButton);
    EXPECT_EQ(panels.lastName, QString::fromStdString(model->stage().document->code) + ".signed.pdf");
    QFile original(*model->signedPage()), written(copy);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && written.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), written.readAll());
}

} } // namespace
} // namespace velmora::app
