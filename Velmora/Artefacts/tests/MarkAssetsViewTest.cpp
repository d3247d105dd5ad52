// The print-or-share screen, driven offscreen by object name: its rows and
// their order, the typed texts and their limits, the pause before the set is
// remade, saving files through the folder, the e-mail copy, and closing.
#include "Velmora/Style/tests/ScreenCheck.h"
#include "Velmora/Artefacts/MarkAssetsView.h"
#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/tests/ManualScheduler.h"
#include "tests/support/common/TempHome.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;
using velmora::Artefact;
using velmora::ArtefactMark;
using Format = velmora::ArtefactExport::Format;
namespace fs = std::filesystem;

namespace {

// Runs while the fixture is being constructed, where a throw stops the test before a view is built
// on a missing mark.
ArtefactMark demonstrationMark()
{
    const auto key = VelmoraMark::demonstrationKey();
    const auto& mark = VelmoraMark::demonstration();
    if (!key || !mark) throw std::runtime_error("no demonstration mark");
    return ArtefactMark(mark->locator.toStdString(), mark->path.toStdString(), ScanCard::make(*key).record());
}

// Answers the save dialog in advance.
class AnsweredChooser final : public MarkAssetsView::SaveChooser {
public:
    // The suggested name is recorded before the answer is looked at, so a cancelled dialog is
    // counted too. With an answer set, the file goes into that folder under the suggested name,
    // unchanged.
    std::optional<fs::path> chooseDestination(QWidget*, const QString& suggestedName) override
    {
        asked.push_back(suggestedName);
        if (!answer) return std::nullopt;
        return *answer / suggestedName.toStdString();
    }
    // A folder, not a file. Empty, as it starts out, means the person cancels the dialog.
    std::optional<fs::path> answer;
    QStringList asked;
};

// Returns a copy, so the result stays valid after the view remakes its list. A missing key throws
// and fails the test by name.
Artefact keyed(const std::vector<Artefact>& list, const std::string& key)
{
    for (const Artefact& a : list) {
        if (a.key == key) return a;
    }
    throw std::runtime_error("no " + key);
}

// Binary mode keeps PNG and ZIP bytes as they are on every platform. A file that cannot be opened
// reads as an empty string.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own temporary home, a mark, a hand-driven clock, a prepared save dialog and
// a view wired to all of them. Tests set the dialog's answer after the view exists, and the view
// picks it up at the next click.
class MarkAssetsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The destination lies apart from the view's own folder, so a test can tell the saved file
        // from the copy the view keeps.
        destination = home.root() / "chosen";
        fs::create_directories(destination);
        view = std::make_unique<MarkAssetsView>(mark, scheduler, chooser);
        // The size the home window gives its sheets.
        view->resize(600, 760);
    }
    void TearDown() override
    {
        // The view goes first, so that it is no longer at work when its destination is deleted.
        view.reset();
        fs::remove_all(destination);
    }

    template <typename W>
    W* find(const QString& name, QWidget* in = nullptr) const
    {
        // Searches all descendants and gives null when there is none. Names such as howClose and
        // share-png occur in several rows, so those lookups pass the row as the place to search. A
        // null name matches any child of the type.
        return (in ? in : view.get())->findChild<W*>(name);
    }
    QWidget* row(const std::string& key) const { return find<QWidget>(QString::fromStdString("assetRow-" + key)); }
    // Reads the order from the container's direct children, which Qt lists in the order they were
    // added. It therefore follows how the rows were built, not where they are on screen.
    std::vector<std::string> rowKeys() const
    {
        std::vector<std::string> keys;
        const QWidget* rows = find<QWidget>(QStringLiteral("assetRows"));
        for (QObject* child : rows->children()) {
            const QString name = child->objectName();
            // Children without the prefix are skipped. The prefix has 9 characters, so
            // assetRow-avatar gives avatar.
            if (name.startsWith(QStringLiteral("assetRow-"))) keys.push_back(name.mid(9).toStdString());
        }
        return keys;
    }
    // Uses the accessible names, so the tests check what a screen reader is told.
    QStringList buttonWords(const std::string& key) const
    {
        QStringList words;
        for (QAbstractButton* b : row(key)->findChildren<QAbstractButton*>()) words << b->accessibleName();
        return words;
    }
    void type(const QString& name, const QString& text) { find<QLineEdit>(name)->setText(text); }
    // Waits up to 20 seconds for an export and returns its message, empty on success. The spy is
    // made after the click, so this relies on the signal arriving later through the event loop and
    // not during the click. A timeout gives a non-empty text, so it cannot pass for success.
    QString waitForExport()
    {
        QSignalSpy spy(view.get(), &MarkAssetsView::exportFinished);
        EXPECT_TRUE(spy.wait(20000));
        return spy.isEmpty() ? QStringLiteral("no export") : spy.takeFirst().at(0).toString();
    }

    // The screen's folder lies in the person's cache folder.
    velmora::test::TempHome home;
    // The clock and the dialog are declared before the view and so are destroyed after it, even if
    // TearDown did not run.
    ArtefactMark mark = demonstrationMark();
    // Time moves only when a test calls advance(), so the typing pause is checked without real
    // waiting.
    test::ManualScheduler scheduler;
    AnsweredChooser chooser;
    fs::path destination;
    std::unique_ptr<MarkAssetsView> view;
};

} // namespace

TEST(MarkAssetsRulesTest, OrderSizesAndActions)
{
    std::vector<Artefact> items;
    // The keys come in shuffled, with two that have no fixed place. Those must end up last in the
    // order they were given: other stays before another.
    for (const char* key : {"letterhead-letter", "other", "card-front", "sticker", "avatar", "letterhead-a4",
                            "card-back", "email-signature", "another"}) {
        Artefact a;
        a.key = key;
        items.push_back(a);
    }
    std::vector<std::string> keys;
    for (const Artefact& a : MarkAssets::displayOrder(items)) keys.push_back(a.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"avatar", "email-signature", "card-front", "card-back", "sticker",
                                              "letterhead-a4", "letterhead-letter", "other", "another"}));

    EXPECT_EQ(MarkAssets::previewPixels("letterhead-a4"), 700);
    EXPECT_EQ(MarkAssets::previewPixels("card-front"), 1100);
    EXPECT_EQ(MarkAssets::previewMaxWidth("letterhead-letter"), 300);
    EXPECT_EQ(MarkAssets::previewMaxWidth("sticker"), 220);
    EXPECT_EQ(MarkAssets::previewMaxWidth("avatar"), 220);
    EXPECT_EQ(MarkAssets::previewMaxWidth("card-back"), std::nullopt);
    EXPECT_TRUE(MarkAssets::previewIsRound("avatar"));
    EXPECT_FALSE(MarkAssets::previewIsRound("sticker"));
    // The preview shape and the outline shape are separate rules: a sticker has a round outline
    // but not a round preview.
    EXPECT_TRUE(MarkAssets::outlineIsRound("sticker"));

    // 45 pasted characters keep 40, counted as a person sees them.
    const QString accent = QStringLiteral("e\u0301");
    // Each e with its accent is one visible character but two code units. The 45 make 90 units and
    // the cut keeps 80; counting units would have kept only 20 characters.
    EXPECT_EQ(MarkAssets::limited(accent.repeated(45), 40), accent.repeated(40));
    EXPECT_EQ(MarkAssets::limited(QStringLiteral("short"), 40), QStringLiteral("short"));
}

TEST_F(MarkAssetsViewTest, RowsComeInTheirOrderWithTheirActions)
{
    ASSERT_TRUE(view->made().refused.empty());
    // The seven made pieces come in display order, followed by the pack in the order it already
    // has.
    std::vector<std::string> expected = {"avatar", "email-signature", "card-front", "card-back", "sticker",
                                         "letterhead-a4", "letterhead-letter"};
    for (const Artefact& a : view->pack()) expected.push_back(a.key);
    EXPECT_EQ(rowKeys(), expected);

    EXPECT_EQ(buttonWords("avatar"), QStringList{QStringLiteral("Share picture")});
    EXPECT_EQ(buttonWords("email-signature"), (QStringList{QStringLiteral("Share image"), QStringLiteral("Copy for email")}));
    EXPECT_EQ(buttonWords("card-front"), (QStringList{QStringLiteral("Share PDF"), QStringLiteral("Share image")}));
    EXPECT_EQ(buttonWords("card-1400"), (QStringList{QStringLiteral("Share image"), QStringLiteral("Share SVG")}));
    // Searched over the whole view, so no other row may offer the e-mail copy.
    EXPECT_EQ(view->findChildren<QAbstractButton*>(QStringLiteral("copyForEmail")).size(), 1);

    // Distance lines: the reading of the card on the business card's back and
    // on the letterheads, the scan cards' decoding, nothing else.
    for (const std::string& key : expected) {
        auto* line = find<KitText>(QStringLiteral("howClose"), row(key));
        // rfind with position 0 can match only at the start, so this tests for a prefix and covers
        // both letterheads.
        const bool shows = key.rfind("letterhead", 0) == 0 || key == "card-back" || key == "card-1400"
                           || key == "card-night";
        // Checks both ways: a row that should have the line must show it, and one that should not
        // must lack it.
        ASSERT_EQ(line != nullptr, shows) << key;
        if (line) {
            EXPECT_TRUE(line->text().startsWith(QStringLiteral("How close: "))) << key;
        }
    }
    EXPECT_EQ(find<KitText>(QStringLiteral("howClose"), row("card-back"))->text(),
              QStringLiteral("How close: Reads held close, about 12 to 16 cm. Not across a desk."));
    // Previews were drawn at once, at their preview widths.
    EXPECT_EQ(view->previews().size(), expected.size());
    EXPECT_EQ(view->previews().at("letterhead-a4").width(), 700);
    EXPECT_EQ(view->previews().at("card-front").width(), 1100);
    EXPECT_EQ(view->previews().at("card-front").height(), 721);
    // The letterhead is drawn on white paper.
    EXPECT_EQ(view->previews().at("letterhead-a4").pixelColor(2, 2), QColor(Qt::white));
    // The set made on opening does not count as a remake, so later counts start from 0.
    EXPECT_EQ(view->remakes(), 0);
}

TEST_F(MarkAssetsViewTest, TypedTextsAreCutAndRemadeOnceAfterThePause)
{
    // setText stands in for a paste: the field itself must hold the cut text, not just the view's
    // name.
    type(QStringLiteral("assetsName"), QString(45, QLatin1Char('n')));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("assetsName"))->text(), QString(40, QLatin1Char('n')));
    EXPECT_EQ(view->name(), QString(40, QLatin1Char('n')));
    type(QStringLiteral("assetsLine"), QString(70, QLatin1Char('l')));
    EXPECT_EQ(view->line().size(), 60);

    type(QStringLiteral("assetsName"), QStringLiteral("A"));
    // The second text comes 0.1 seconds after the first and starts the pause again. At 0.3 seconds
    // in all, only 0.2 have passed since the last change, so nothing is remade; 0.05 more brings
    // the one remake. The pause therefore lies above 0.2 and at most 0.25 seconds. The longer
    // texts typed earlier are covered by the same remake.
    scheduler.advance(0.1);
    type(QStringLiteral("assetsName"), QStringLiteral("Ab"));
    scheduler.advance(0.2);
    EXPECT_EQ(view->remakes(), 0);
    scheduler.advance(0.05);
    EXPECT_EQ(view->remakes(), 1);
    scheduler.advance(5);
    EXPECT_EQ(view->remakes(), 1);
    // The brackets make the search match the name as a whole text element, not as part of another
    // word.
    EXPECT_NE(keyed(view->made().items, "card-front").svg.find(">Ab<"), std::string::npos);

    // Clearing both fields remakes at once.
    type(QStringLiteral("assetsName"), QString());
    // With the name gone, the line still holds its 60 characters. Only this second clearing leaves
    // both fields empty, and the remake comes without moving the clock.
    type(QStringLiteral("assetsLine"), QString());
    EXPECT_EQ(view->remakes(), 2);
    EXPECT_EQ(keyed(view->made().items, "card-front").svg.find(">Ab<"), std::string::npos);
}

TEST_F(MarkAssetsViewTest, SavingGoesThroughTheFolderWhichATextChangeEmpties)
{
    chooser.answer = destination;
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("share-png"), row("avatar")), Qt::LeftButton);
    EXPECT_EQ(waitForExport(), QString());
    // The file name carries the mark's locator, so the expected name is built from the fixture's
    // mark.
    const std::string avatar = "velmora-" + mark.locator + "-avatar.png";
    EXPECT_EQ(chooser.asked, QStringList{QString::fromStdString(avatar)});
    const std::string saved = contents(destination / avatar);
    // A PNG file starts with the byte 0x89, so the letters are at positions 1 to 3.
    EXPECT_EQ(saved.substr(1, 3), "PNG");
    // The saved file must match the copy in the view's folder byte for byte.
    EXPECT_EQ(contents(view->folder().url() / avatar), saved);
    // 1024 pixels wide.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(saved)).width(), 1024);

    // A new name empties the folder; the next export makes it again.
    type(QStringLiteral("assetsName"), QStringLiteral("Ada"));
    // 0.3 seconds is longer than the typing pause, so the remake has run and the folder is gone
    // before the check.
    scheduler.advance(0.3);
    EXPECT_FALSE(fs::exists(view->folder().url()));
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("share-png"), row("avatar")), Qt::LeftButton);
    EXPECT_EQ(waitForExport(), QString());
    EXPECT_TRUE(fs::exists(view->folder().url() / avatar));

    // A cancelled dialog writes nothing.
    chooser.answer.reset();
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("share-pdf"), row("card-front")), Qt::LeftButton);
    // Looks in the view's own folder, since a cancelled save must not leave a prepared file there
    // either.
    EXPECT_FALSE(fs::exists(view->folder().url() / ("velmora-" + mark.locator + "-business-card-front.pdf")));
}

TEST_F(MarkAssetsViewTest, TheBundleAndAFailedSave)
{
    chooser.answer = destination;
    type(QStringLiteral("assetsName"), QStringLiteral("Ada"));
    scheduler.advance(0.3);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("shareBundle")), Qt::LeftButton);
    EXPECT_EQ(waitForExport(), QString());
    const std::string zip = contents(destination / ("velmora-" + mark.locator + ".zip"));
    // These four bytes open a ZIP file's first entry. The explicit length says how many bytes to
    // compare.
    EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    // ZIP stores entry names uncompressed, so a plain byte search finds them even when the
    // contents are packed.
    EXPECT_NE(zip.find("velmora-" + mark.locator + "/read-me.txt"), std::string::npos);

    // A destination that cannot be written is reported.
    chooser.answer = destination / "missing-folder";
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("share-svg"), row("card-1400")), Qt::LeftButton);
    EXPECT_FALSE(waitForExport().isEmpty());
    // The failure must stay readable on the view after the signal has passed.
    ASSERT_TRUE(view->problem().has_value());
}

// The screen's own folder cannot be made (a file stands in its place): the
// person reads what happened on this computer and what to do, never the
// library's text with its paths.
TEST_F(MarkAssetsViewTest, AFolderThatCannotBeMadeIsSaidPlainly)
{
    chooser.answer = destination;
    // The path is known before the folder exists, which lets the test put a file there first.
    const fs::path folder = view->folder().url();
    // The parent has to exist before the file can be written into it. Its permissions are set to
    // the owner alone.
    fs::create_directories(folder.parent_path());
    fs::permissions(folder.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    // The unnamed stream closes at the end of this statement, so the file is on disk before the
    // click.
    std::ofstream(folder) << "in the way";
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("share-png"), row("avatar")), Qt::LeftButton);
    const QString said =
        QStringLiteral("A file on this computer could not be read or written. Check that its disk has room, then try again.");
    // The signal and the view's problem must carry the same sentence, and the exact match rules
    // out added paths or library text.
    EXPECT_EQ(waitForExport(), said);
    EXPECT_EQ(view->problem(), said);
    EXPECT_FALSE(fs::exists(destination / ("velmora-" + mark.locator + "-avatar.png")));
    // The sentence stands at the foot of the sheet's scrolling content.
    view->show();
    QWidget* body = view->findChild<QScrollArea*>()->widget();
    EXPECT_TRUE(velmora::app::gallery::grabBoth(*body, QStringLiteral("mark-assets-folder-blocked")));
    fs::remove(folder);
}

TEST_F(MarkAssetsViewTest, CopyForEmailFillsTheClipboard)
{
    type(QStringLiteral("assetsName"), QStringLiteral("Ada O'Neil"));
    // Moves past the typing pause, so the copied signature is made with the new name.
    scheduler.advance(0.3);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("copyForEmail")), Qt::LeftButton);
    EXPECT_EQ(view->said(), QStringLiteral("Copied. Paste it into your email app's signature."));
    EXPECT_EQ(view->problem(), std::nullopt);
    // No object name is given, so this takes the first outcome widget found, which must be showing
    // its text.
    EXPECT_EQ(find<Outcome>(QString())->saidText() != nullptr, true);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The clipboard holds three forms at once: HTML with an image, a PNG picture, and plain text
    // with the name on its first line. The receiving program picks the one it can use.
    EXPECT_TRUE(data->hasHtml());
    EXPECT_TRUE(data->html().contains(QStringLiteral("<img")));
    EXPECT_EQ(data->data(QStringLiteral("image/png")).left(4), QByteArray("\x89PNG"));
    EXPECT_TRUE(data->text().startsWith(QStringLiteral("Ada O'Neil\n")));
}

TEST_F(MarkAssetsViewTest, ClosingLeavesNoFolder)
{
    chooser.answer = destination;
    // Set up before the click, because the close request is already counted right after it.
    QSignalSpy closing(view.get(), &MarkAssetsView::closeRequested);
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("share-svg"), row("card-night")), Qt::LeftButton);
    // Closing while the export may still run: removal waits for it.
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("close")), Qt::LeftButton);
    EXPECT_EQ(closing.size(), 1);
    // Copied while the view still exists, since the path is needed after it is gone.
    const fs::path folder = view->folder().url();
    // The destructor is what must remove the folder: the check follows at once, without running
    // the event loop.
    view.reset();
    EXPECT_FALSE(fs::exists(folder));
    // Whatever the export did, nothing came back after the screen went.
    QTest::qWait(200);
    EXPECT_FALSE(fs::exists(folder));
}

// Both texts are filled in first, so the pictures show the pieces with a name and a line.
TEST_F(MarkAssetsViewTest, Gallery)
{
    type(QStringLiteral("assetsName"), QStringLiteral("Ada O'Neil"));
    type(QStringLiteral("assetsLine"), QStringLiteral("ada@example.org"));
    scheduler.advance(0.3);
    view->show();
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        Palette::force(view.get(), appearance);
        // Lets the pending restyling and layout finish, so the picture does not show the previous
        // appearance.
        QApplication::processEvents();
        const QString suffix = appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        // The sheet as it opens, and the whole of its scrolling content.
        EXPECT_TRUE(velmora::app::gallery::grabAndCheck(*view, QStringLiteral("mark-assets") + suffix));
        QWidget* body = view->findChild<QScrollArea*>()->widget();
        // The window is only 760 high, so a height above 3000 shows that the grab takes the whole
        // content and not just the visible part.
        EXPECT_GT(body->height(), 3000);
        EXPECT_TRUE(velmora::app::gallery::grabAndCheck(*body, QStringLiteral("mark-assets-all") + suffix));
    }
    // Ends the forced appearance, so the dark setting from the last round does not stay in place.
    Palette::force(view.get(), std::nullopt);
}

} } // namespace
