/*
 * Drives the recovery kit screen the way a person would: helpers find child widgets by object
 * name, click them or type into them, and the tests read back the step, the draft and the words on
 * screen. Each test builds a Sheet, which puts a view over a DevicesModel and the given identity;
 * several then lay a second view over the same model to begin at a later step. Work started by a
 * click may end later, so tests turn the event loop with waitUntil before they read its result.
 * Text is measured after settle(), once the layout has caught up.
 */
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/RecoveryKitView.h"
#include "Velmora/Devices/WordsField.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "tests/support/common/ScriptedDraws.h"
#include "tests/support/portable/MarkWorld.h"
#include "VelmoraVault/Vault/RecoveryKey.h"
#include "VelmoraVault/Vault/RecoveryWords.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QDialog>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::AnsweredPanels;
using app::test::FixedHealth;
using app::test::grabTo;
using app::test::waitUntil;
using Step = RecoveryKitView::Step;

namespace {

// Searches the whole tree under `root` and needs both the name and the type T to match; otherwise
// the answer is null. Tests use that null as proof that a part is not on screen.
template <class T = QWidget> T* current(QWidget* root, const char* name)
{
    // A widget let go with deleteLater stays a child of the root until this event is handled, and
    // processEvents alone does not promise to handle it. Without this line findChild could return
    // a part of a screen already replaced. It also means that a pointer fetched earlier may dangle
    // after the next lookup.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChild<T*>(QString::fromLatin1(name));
}

QString headline(QWidget* root, const char* name = "lede")
{
    // A missing Lede gives an empty string, so the caller's comparison fails with a message
    // instead of the run crashing.
    auto* lede = current<Lede>(root, name);
    return lede ? lede->heading()->text() : QString();
}

void click(QWidget* root, const char* name)
{
    auto* button = current<QAbstractButton>(root, name);
    // ASSERT_* leaves this helper but not the test that called it, so a failed click is recorded
    // and the test runs on. The enabled check matters because click() on a disabled button
    // silently does nothing.
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
}

bool enabled(QWidget* root, const char* name)
{
    // A missing button and a greyed one both give false, so a false answer does not show that the
    // button is there.
    auto* button = current<QAbstractButton>(root, name);
    return button && button->isEnabled();
}

void type(QWidget* root, const QString& text)
{
    auto* field = current<WordsField>(root, "typedWords");
    ASSERT_NE(field, nullptr);
    // Replaces the whole text, so repeated calls in one test do not add up.
    field->setPlainText(text);
}

QString joined(const std::vector<std::string>& words, const QString& between)
{
    // The separator goes between words and not after the last: "one" and "two" with ",\n" give
    // "one,\ntwo".
    QStringList out;
    for (const std::string& word : words) out << QString::fromStdString(word);
    return out.join(between);
}

// Turns the event loop until no posted event is left (layout requests post
// more while they are handled): no clock is read.
void settle()
{
    // A fixed number of rounds, so this ends even if handlers keep posting. What one round posts,
    // such as a layout request from a resized field, is delivered in the next.
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The seven words of the list that take the most room in `font`, widest
// first: the longest draw there can be.
std::vector<std::string> widestWords(const QFont& font)
{
    const QFontMetricsF metrics(font);
    // A copy is sorted, so the list itself keeps the order that indicesOf counts in. Width is the
    // advance in this font, not the number of letters, and the stable sort leaves equally wide
    // words in list order, which makes the pick repeatable for a given font.
    std::vector<std::string> words = RecoveryWords::list();
    std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        return metrics.horizontalAdvance(QString::fromStdString(a)) > metrics.horizontalAdvance(QString::fromStdString(b));
    });
    // Relies on the list holding at least `count` words; a shorter one would be padded here with
    // empty strings.
    words.resize(RecoveryWords::count);
    return words;
}

// Where the words stand in the list, for a source that draws them.
std::vector<std::uint64_t> indicesOf(const std::vector<std::string>& words)
{
    const std::vector<std::string>& list = RecoveryWords::list();
    // An index is the distance from the start of the list, so its first word gives 0. A word that
    // is not on the list would give list.size(), one past the last index, so pass words taken from
    // the list.
    std::vector<std::uint64_t> out;
    for (const std::string& word : words)
        out.push_back(std::uint64_t(std::find(list.begin(), list.end(), word) - list.begin()));
    return out;
}

// What the person sees of the typed words in `field` on `sheet`: every line
// of the text lies whole inside the field's visible area, nothing is left to
// scroll to, the field stands whole above the next part of the sheet, and
// below its last line it keeps no room for another (so the field grows and
// shrinks with its lines, two at the least).
::testing::AssertionResult shownWhole(WordsField* field, QWidget* sheet, QWidget* below)
{
    // Cursor rectangles are given in viewport coordinates, so heights are compared with the
    // viewport and not with the field around it. `below` is dereferenced further down and must not
    // be null.
    QWidget* viewport = field->viewport();
    const int margin = int(field->document()->documentMargin());
    if (field->verticalScrollBar()->maximum() != 0 || field->verticalScrollBar()->value() != 0)
        return ::testing::AssertionFailure() << "the field scrolls by " << field->verticalScrollBar()->maximum();
    int lines = 0;
    int lastBottom = 0;
    for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QTextCursor start(block);
            // A text line counts from the start of its block, a cursor from the start of the
            // document. In a block at position 20, a line starting at 10 with 8 characters runs
            // from cursor position 30 to 38.
            start.setPosition(block.position() + line.textStart());
            QTextCursor end(block);
            end.setPosition(block.position() + line.textStart() + line.textLength());
            const QRect top = field->cursorRect(start);
            const QRect bottom = field->cursorRect(end);
            ++lines;
            // QRect::bottom() names the last row inside the rectangle. A viewport 40 high shows
            // rows 0 to 39, so a bottom of 39 passes and 40 fails.
            if (top.top() < 0 || bottom.bottom() >= viewport->height())
                return ::testing::AssertionFailure() << "line " << lines << " stands at " << top.top() << " to "
                                                   << bottom.bottom() << ", the field shows 0 to "
                                                   << viewport->height() - 1;
            // Text widths are fractional, so half a pixel over the right margin is let through:
            // with a viewport 500 wide and a margin of 4, the limit is 496.5.
            if (line.x() + line.naturalTextWidth() > viewport->width() - margin + 0.5)
                return ::testing::AssertionFailure() << "line " << lines << " is " << line.naturalTextWidth()
                                                   << " wide in " << viewport->width();
            lastBottom = std::max(lastBottom, bottom.bottom());
        }
    }
    // Rows left under the text: a viewport 60 high whose last line ends at row 51 leaves 60 - 1 -
    // 51 = 8. With a line spacing of 16 that passes, while 16 or more would be room for another
    // line. A single line is exempt, because the field keeps the height of two.
    const int room = viewport->height() - 1 - lastBottom;
    const int lineHeight = QFontMetrics(field->font()).lineSpacing();
    if (lines >= 2 && room >= lineHeight)
        return ::testing::AssertionFailure() << room << " pixels under the last of " << lines << " lines";
    // The field and the part below it may have different parents, so both are mapped to the sheet
    // before they are compared. Bottom is inclusive: a field ending at row 99 needs the next part
    // to start at 100 or later.
    const QRect fieldOnSheet(field->mapTo(sheet, QPoint(0, 0)), field->size());
    const QRect belowOnSheet(below->mapTo(sheet, QPoint(0, 0)), below->size());
    if (fieldOnSheet.bottom() >= belowOnSheet.top())
        return ::testing::AssertionFailure() << "the field runs to " << fieldOnSheet.bottom() << ", under what follows at "
                                           << belowOnSheet.top();
    return ::testing::AssertionSuccess() << lines << " lines";
}

// The sheet as the home window shows it, over a model of `identity`.
struct Sheet {
    // The view is given the model, the panels, the watch and the health, so these are declared
    // before it: members are built in that order and destroyed in reverse, and the view goes
    // first. Keep `view` after them when adding members.
    explicit Sheet(std::shared_ptr<PortableIdentity> identity, std::function<Date()> now)
        : model(std::move(identity), std::move(now), QTimeZone(QByteArray("UTC"))),
          view(model, panels, Step::intro, std::nullopt, &watch, &health)
    {
        Palette::force(&view, Appearance::light);
        view.resize(600, 900);
        view.show();
        // The view asks to be closed and its owner decides; here the request is merely counted, so
        // a test can tell one request from none or two.
        QObject::connect(&view, &RecoveryKitView::closeRequested, [this] { ++closed; });
    }
    AnsweredPanels panels;
    CallWatch watch;
    FixedHealth health;
    DevicesModel model;
    RecoveryKitView view;
    int closed = 0;
};

} // namespace

// Takes one kit through intro, words, typeBack, save, saved and checked, and at several steps
// tries what must be refused before what must work.
TEST(RecoveryKitView, MakingSavingAndCheckingAKitAsANewPersonWould)
{
    // Declared before the sheet, because the model reads the time through a lambda that refers to
    // `w`, and so `w` has to be destroyed after it.
    velmora::test::MarkWorld w;
    w.make();
    Sheet s(w.held, [&] { return w.clock.now(); });
    const std::filesystem::path home = w.world.home.root();

    // The kit's words are drawn from a source the test gives: the widest
    // seven of the list, the most room a draw can take.
    const std::vector<std::string> widest = widestWords(WordsField().font());
    // The source is given positions in the list, in order, since the draft's words are compared
    // with `widest` one by one. It has to be in place before the start button is clicked.
    w.identity.useWordsSource(velmora::test::drawing(indicesOf(widest), RecoveryWords::list().size()));

    ASSERT_TRUE(waitUntil([&] { return !s.model.busy(); }));
    EXPECT_EQ(headline(&s.view), QStringLiteral("Make a recovery kit."));
    EXPECT_EQ(current<GoButton>(&s.view, "startKitButton")->titleText()->text(), QStringLiteral("Make my recovery kit"));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-1-intro")));

    click(&s.view, "startKitButton");
    // The step and the model's busy flag need not change in the same turn of the event loop, so
    // both are waited for. Going on while the model is still busy could meet disabled buttons.
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::words && !s.model.busy(); }));
    ASSERT_TRUE(s.view.draft().has_value());
    const std::vector<std::string> words = s.view.draft()->words;
    ASSERT_EQ(words, widest);
    // The words are shown with two spaces between them, so six separators split into seven parts.
    EXPECT_EQ(current<KitText>(&s.view, "kitWords")->text().split(QStringLiteral("  ")).size(), 7);
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-2-words")));

    // Recording or sharing the screen hides the words at once.
    s.watch.setCapturing(true);
    // No wait stands between setCapturing and these checks: the view has to change within that
    // call. The words' widget must be gone altogether, not just covered.
    EXPECT_EQ(headline(&s.view, "hiddenWords"), QStringLiteral("The words are hidden."));
    EXPECT_EQ(current(&s.view, "kitWords"), nullptr);
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-2-hidden")));
    s.watch.setCapturing(false);
    EXPECT_NE(current(&s.view, "kitWords"), nullptr);

    click(&s.view, "wroteThemButton");
    EXPECT_EQ(s.view.step(), Step::typeBack);
    // The same seven words with the first two exchanged: order counts, so the button has to stay
    // grey.
    std::vector<std::string> swapped = words;
    std::swap(swapped[0], swapped[1]);
    type(&s.view, joined(swapped, QStringLiteral(" ")));
    EXPECT_FALSE(enabled(&s.view, "makeKitButton"));
    QString typed = joined(words, QStringLiteral(",\n"));
    typed[0] = typed[0].toUpper();
    // Case and separators must not matter. In this text "one,\ntwo" has become "ONE, \nTWO", with
    // a comma, a space and a line break between the words.
    type(&s.view, typed.toUpper().replace(QStringLiteral(","), QStringLiteral(", ")));
    EXPECT_TRUE(enabled(&s.view, "makeKitButton"));
    // Typed the way the words screen shows them, the widest draw stands
    // whole in a field across the whole sheet.
    type(&s.view, joined(words, QStringLiteral(" ")));
    EXPECT_TRUE(enabled(&s.view, "makeKitButton"));
    settle();
    auto* field = current<WordsField>(&s.view, "typedWords");
    // Measures the viewport because a frame or a scroll bar would take its width from there; one
    // pixel of difference is allowed.
    EXPECT_GE(field->viewport()->width(), field->parentWidget()->width() - 1)
        << field->viewport()->width() << " of " << field->parentWidget()->width();
    EXPECT_TRUE(shownWhole(field, &s.view, current(&s.view, "makeKitButton")));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-3-type-back")));

    click(&s.view, "makeKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::save && !s.model.busy(); }));
    ASSERT_TRUE(s.view.draft()->file.has_value());
    ASSERT_TRUE(s.model.listing().has_value());
    const std::optional<DeviceSummary> kit = s.model.listing()->kitEntry();
    ASSERT_TRUE(kit.has_value());
    EXPECT_EQ(kit->publicLabel, "Recovery kit");
    EXPECT_EQ(kit->path, DeviceWords::Path::kitMade);
    // Each comparison adds 0 or 1, so this counts the POSTs whose body names the new kit's id.
    // Other requests to the same path are left out, and a total of 1 shows that the key was
    // neither missed nor sent twice.
    std::size_t keyPosts = 0;
    for (const auto& request : w.fake.requestsTo("/api/marks/" + w.locator() + "/device-keys"))
        keyPosts += request.method == "POST" && request.body.find(kit->id.lowerText()) != std::string::npos;
    EXPECT_EQ(keyPosts, 1u);
    EXPECT_EQ(headline(&s.view), QStringLiteral("Save the file."));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-4-save")));

    // Closing now would lose the only copy of the file: it asks first, for
    // Escape as for Close.
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_EQ(s.closed, 0);
    EXPECT_TRUE(s.view.confirmingClose());
    // A second request while the question is already open must not pass for a yes.
    s.view.close();
    EXPECT_EQ(s.closed, 0);
    EXPECT_TRUE(s.view.confirmingClose());
    EXPECT_TRUE(s.view.draft()->file.has_value());
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-4-close-unsaved")));

    // A cancelled panel changes nothing.
    click(&s.view, "saveFileButton");
    // No answer has been put in `saves` yet, which the panel gives back as a cancel.
    EXPECT_EQ(s.view.step(), Step::save);

    const QString where = QString::fromStdString((home / "Velmora recovery kit.velmorakit").string());
    // The answer has to be queued before the click, because the panel is asked and the file
    // written within it: the step is read straight afterwards, without a wait.
    s.panels.saves.push_back(where);
    click(&s.view, "saveFileButton");
    EXPECT_EQ(s.panels.lastName, QStringLiteral("Velmora recovery kit.velmorakit"));
    ASSERT_EQ(s.view.step(), Step::saved);
    EXPECT_EQ(headline(&s.view), QStringLiteral("Saved."));
    const std::filesystem::path file = where.toStdString();
    // The mask keeps the nine permission bits, and the result must be 0600: the owner reads and
    // writes, the group and others get nothing.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Read in binary so that no byte is translated before the file is compared with the draft.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), *s.view.draft()->file);
    const RecoveryKey::Envelope envelope = RecoveryKey::Envelope::fromFileBytes(Bytes(bytes.begin(), bytes.end()));
    // The file names the head it belongs to by version and hash. Both are compared with the head
    // as it stands now, after the kit was added.
    EXPECT_EQ(envelope.headVersion, w.head().version);
    EXPECT_EQ(envelope.headHash, base64URLString(w.head().hash()));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-5-saved")));

    // Another file does not open with the words; the kit does.
    const std::filesystem::path other = home / "other.velmorakit";
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // check opens the file.
    std::ofstream(other) << "{}";
    s.panels.opens.push_back(QString::fromStdString(other.string()));
    click(&s.view, "checkButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.checkProblem().has_value(); }));
    EXPECT_EQ(*s.view.checkProblem(), QString::fromLatin1(RecoveryKitView::checkFailed));
    // A failed check leaves the step at saved, so the person can pick another file and try again,
    // as happens next.
    EXPECT_EQ(s.view.step(), Step::saved);
    EXPECT_NE(current(&s.view, "checkProblem"), nullptr);
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-5-check-failed")));

    s.panels.opens.push_back(where);
    click(&s.view, "checkButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::checked; }));
    // Success must also clear the problem left by the failed check.
    EXPECT_EQ(s.view.checkProblem(), std::nullopt);
    EXPECT_EQ(headline(&s.view), QStringLiteral("Your kit works."));
    EXPECT_TRUE(waitUntil([&] { return current<PermissionRow>(&s.view, "permissionRow") != nullptr; }));
    EXPECT_TRUE(grabTo(&s.view, QStringLiteral("kit-6-checked")));

    click(&s.view, "doneButton");
    EXPECT_EQ(s.closed, 1);
    // Done drops the whole draft, so the view no longer holds the words or the file's bytes.
    EXPECT_EQ(s.view.draft(), std::nullopt);
}

TEST(RecoveryKitView, TheTypedWordsStandWholeWhateverWasDrawn)
{
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    Sheet s(held, [] { return Date{1'700'100'000}; });
    // The draws are independent, so the widest word seven times over is a
    // draw too: the most room seven words can take.
    const std::vector<std::string> widest = widestWords(WordsField().font());
    struct Draw {
        const char* name;
        std::vector<std::string> words;
    };
    const Draw draws[] = {
        {"the seven widest words", widest},
        {"the widest word seven times", std::vector<std::string>(RecoveryWords::count, widest.front())},
        {"seven short words", {"one", "two", "three", "four", "five", "six", "seven"}},
    };
    // As the words screen shows them, one a line, with commas, and (a slip
    // the field must show too, so that it can be seen and mended) twice over.
    struct Typing {
        const char* name;
        std::function<QString(const std::vector<std::string>&)> text;
        // Whether the text must be taken as the draft's words. It also decides which problem text
        // is expected, and whether the case goes on to be mended.
        bool matches;
    };
    const Typing typings[] = {
        {"with spaces", [](const auto& words) { return joined(words, QStringLiteral(" ")); }, true},
        {"one a line", [](const auto& words) { return joined(words, QStringLiteral("\n")); }, true},
        {"with commas", [](const auto& words) { return joined(words, QStringLiteral(", ")); }, true},
        {"twice over",
         [](const auto& words) { return joined(words, QStringLiteral(" ")) + QStringLiteral(" ") + joined(words, QStringLiteral(" ")); },
         false},
    };
    // Three draws, three widths and four ways of typing make 36 cases, each with a view of its own
    // so that no field keeps a height from the case before.
    for (const Draw& draw : draws) {
        for (const int width : {MacSheet::minWidth, MacSheet::idealWidth, MacSheet::maxWidth}) {
            for (const Typing& typing : typings) {
                SCOPED_TRACE(::testing::Message() << draw.name << ", " << width << " wide, typed " << typing.name);
                // Starts at the typing step with a ready draft that has no file yet, which skips
                // the draw and the words screen.
                RecoveryKitView view(s.model, s.panels, Step::typeBack,
                                     KitDraft{draw.words, std::nullopt, "Velmora recovery kit.velmorakit"}, &s.watch,
                                     &s.health);
                Palette::force(&view, Appearance::light);
                view.resize(width, 900);
                view.show();
                // The first settle lays the sheet out at this width before there is text; the one
                // after typing lets the field take the height of its wrapped lines. Measured
                // sooner, the field could still have its former height.
                settle();
                type(&view, typing.text(draw.words));
                settle();
                EXPECT_EQ(enabled(&view, "makeKitButton"), typing.matches);
                // A greyed "Make the kit" comes with the reason for it.
                const auto problem = [&view]() -> QString {
                    auto* said = current<Why>(&view, "typedProblem");
                    // A label that exists but is hidden counts as no problem; isVisibleTo judges
                    // that relative to the view.
                    return said && said->isVisibleTo(&view) ? said->text() : QString();
                };
                EXPECT_EQ(problem(),
                          typing.matches ? QString() : QStringLiteral("That is 14 words. The kit has seven."));
                auto* field = current<WordsField>(&view, "typedWords");
                ASSERT_NE(field, nullptr);
                EXPECT_TRUE(shownWhole(field, &view, current(&view, "makeKitButton")));
                // Texts that match are done here; what follows mends the one typed twice over.
                if (typing.matches) continue;
                // Saves one picture, for the narrowest sheet. Comparing with `widest` leaves out
                // the draw that repeats a single word.
                if (width == MacSheet::minWidth && draw.words == widest) {
                    EXPECT_TRUE(grabTo(&view, QStringLiteral("kit-3-type-back-widest-twice")));
                }
                // Mended, the field shrinks back to the words' own lines.
                type(&view, joined(draw.words, QStringLiteral(" ")));
                settle();
                EXPECT_TRUE(enabled(&view, "makeKitButton"));
                EXPECT_EQ(problem(), QString());
                // `field` is the pointer fetched before the mending, so the view has to keep the
                // same widget while its text changes. The check for room under the last line is
                // what proves that the field shrank.
                EXPECT_TRUE(shownWhole(field, &view, current(&view, "makeKitButton")));
            }
        }
    }
}

TEST(RecoveryKitView, ClosingWithoutSavingOnceConfirmedDropsTheFile)
{
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    Sheet s(held, [] { return Date{1'700'100'000}; });
    RecoveryKitView view(s.model, s.panels, Step::save,
                         KitDraft{{"one", "two"}, Bytes{'k', 'i', 't'}, "Velmora recovery kit.velmorakit"}, &s.watch,
                         &s.health);
    // Counts requests from this second view; `s.closed` listens to the sheet's own view and would
    // stay at 0.
    int closed = 0;
    QObject::connect(&view, &RecoveryKitView::closeRequested, [&] { ++closed; });
    view.close();
    ASSERT_TRUE(view.confirmingClose());
    EXPECT_EQ(headline(&view, "closeUnsaved"), QStringLiteral("Close without saving the file?"));
    click(&view, "closeWithoutSaving");
    EXPECT_EQ(closed, 1);
    // Confirming drops the words together with the unsaved file.
    EXPECT_EQ(view.draft(), std::nullopt);
}

TEST(RecoveryKitView, TheWindowsCloseButtonAsksAsCloseDoes)
{
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    Sheet s(held, [] { return Date{1'700'100'000}; });
    // Declared after the sheet so that it is destroyed first. The layout makes the view its child,
    // so the view is deleted with it, while the model and panels it uses still exist.
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new RecoveryKitView(s.model, s.panels, Step::save,
                                     KitDraft{{"one", "two"}, Bytes{'k', 'i', 't'}, "Velmora recovery kit.velmorakit"},
                                     &s.watch, &s.health);
    layout->addWidget(view);
    int closed = 0;
    // Plays the owner's part: a request to close rejects the dialog, which hides it. As `closed`
    // must end at 1, that rejection may not lead to a second request.
    QObject::connect(view, &RecoveryKitView::closeRequested, [&] {
        ++closed;
        window.reject();
    });
    window.show();
    QCoreApplication::processEvents();

    // At the save step the window stays and the screen asks first.
    window.close();
    // The close event goes to the window, of which the view is just a child, and nothing in this
    // test refuses it. If the window is still visible, the view stepped in.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closed, 0);
    ASSERT_TRUE(view->confirmingClose());
    EXPECT_TRUE(view->draft()->file.has_value());

    // Once it may go, the window's close button closes the screen as Close does.
    click(view, "closeWithoutSaving");
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window.isVisible());
}

TEST(RecoveryKitView, ACloudFolderWarnsYetTheKitStillChecks)
{
    velmora::test::MarkWorld w;
    w.make();
    w.identity.draftKit();
    Sheet s(w.held, [&] { return w.clock.now(); });
    KitDraft draft = w.identity.draftKit();
    // Adding the kit straight through the identity gives a draft with its file, so the view can
    // open at the save step.
    const KitDraft made = w.identity.addKit(draft);
    RecoveryKitView view(s.model, s.panels, Step::save, made, &s.watch, &s.health);
    Palette::force(&view, Appearance::light);
    view.resize(600, 900);
    view.show();

    // An ordinary folder under the test's home, laid out like the place where macOS keeps iCloud
    // Drive. Nothing but its path can give it away.
    const std::filesystem::path cloud = w.world.home.root() / "Library/Mobile Documents/com~apple~CloudDocs";
    std::filesystem::create_directories(cloud);
    const QString where = QString::fromStdString((cloud / "Velmora recovery kit.velmorakit").string());
    s.panels.saves.push_back(where);
    click(&view, "saveFileButton");
    // The warning does not undo the save: the step moves on, and the file can be checked where it
    // lies.
    ASSERT_EQ(view.step(), Step::saved);
    EXPECT_EQ(headline(&view), QStringLiteral("This file is in iCloud Drive."));
    EXPECT_NE(current(&view, "saveElsewhere"), nullptr);
    EXPECT_TRUE(grabTo(&view, QStringLiteral("kit-5-cloud")));

    s.panels.opens.push_back(where);
    click(&view, "checkButton");
    EXPECT_TRUE(waitUntil([&] { return view.step() == Step::checked; }));
}

TEST(RecoveryKitView, TheIntroFollowsTheListAndBusyHoldsTheButtons)
{
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    DeviceListing listing = velmora::test::listingOf(
        {velmora::test::summaryOf("Mac", DeviceWords::Platform::mac, Date{1'700'000'000}, true),
         velmora::test::summaryOf("Recovery kit", DeviceWords::Platform::kit, Date{1'700'000'000}, false,
                                  DeviceWords::Kind::recovery)});
    listing.kitIsOlder = true;
    // Sets what the identity will answer; the model knows nothing of it until refresh(), so the
    // intro first speaks as if there were no kit.
    identity.setListing(listing);
    Sheet s(held, [] { return Date{1'700'100'000}; });
    EXPECT_EQ(headline(&s.view), QStringLiteral("Make a recovery kit."));
    EXPECT_EQ(current(&s.view, "olderKit"), nullptr);

    s.model.refresh();
    ASSERT_TRUE(waitUntil([&] { return s.model.listing().has_value(); }));
    EXPECT_EQ(headline(&s.view), QStringLiteral("Replace your recovery kit."));
    EXPECT_NE(current(&s.view, "olderKit"), nullptr);
    EXPECT_EQ(current<GoButton>(&s.view, "startKitButton")->titleText()->text(), QStringLiteral("Make a new kit"));

    // While a kit is being made its buttons wait, even with the right words.
    click(&s.view, "startKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::words; }));
    const std::vector<std::string> words = s.view.draft()->words;
    click(&s.view, "wroteThemButton");
    // Held before the click, so that the addition cannot finish before the test has seen the model
    // busy.
    identity.hold("addKit");
    type(&s.view, joined(words, QStringLiteral(" ")));
    click(&s.view, "makeKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.model.busy(); }));
    // Typing again makes the view judge the words anew. They match, so what keeps the button grey
    // is the busy model alone.
    type(&s.view, joined(words, QStringLiteral(" ")));
    EXPECT_FALSE(enabled(&s.view, "makeKitButton"));
    identity.release("addKit");
    // The screen takes the added kit in a hand-back of its own, after the
    // model's: wait for the save screen the person gets.
    ASSERT_TRUE(waitUntil([&] { return headline(&s.view) == QStringLiteral("Save the file."); }));
    EXPECT_EQ(s.view.step(), Step::save);
    EXPECT_FALSE(s.model.busy());
    EXPECT_TRUE(enabled(&s.view, "saveFileButton"));
}

TEST(RecoveryKitView, AFailedAdditionKeepsTheTypedWordsAndSaysWhy)
{
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    // Set before the click that adds the kit, so that the first addition already fails.
    identity.fail("addKit", PortableUnavailable::refused("Start the kit again."));
    Sheet s(held, [] { return Date{1'700'100'000}; });
    click(&s.view, "startKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::words && !s.model.busy(); }));
    click(&s.view, "wroteThemButton");
    // These have to be the words the scripted identity draws, since the click that follows asserts
    // that the button is enabled.
    type(&s.view, QStringLiteral("one two three four five six seven"));
    click(&s.view, "makeKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.model.problem().has_value() && !s.model.busy(); }));
    EXPECT_EQ(*s.model.problem(), QStringLiteral("Start the kit again."));
    // A refusal leaves the step and the typed text alone, so nobody has to type seven words again
    // to retry.
    EXPECT_EQ(s.view.step(), Step::typeBack);
    EXPECT_EQ(current<WordsField>(&s.view, "typedWords")->toPlainText(),
              QStringLiteral("one two three four five six seven"));
    EXPECT_NE(current<Outcome>(&s.view, "outcome")->problemText(), nullptr);
    click(&s.view, "showWordsAgain");
    // Going back to the words works because the failure left the draft in place.
    EXPECT_EQ(s.view.step(), Step::words);
}

TEST(RecoveryKitView, ClosingBeforeTheFileExistsForgetsTheWords)
{
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    Sheet s(held, [] { return Date{1'700'100'000}; });
    click(&s.view, "startKitButton");
    ASSERT_TRUE(waitUntil([&] { return s.view.step() == Step::words; }));
    s.view.close();
    // With no file made there is nothing to lose, so one close is enough and no question is asked,
    // unlike at the save step.
    EXPECT_EQ(s.closed, 1);
    EXPECT_EQ(s.view.draft(), std::nullopt);
}

} } // namespace
