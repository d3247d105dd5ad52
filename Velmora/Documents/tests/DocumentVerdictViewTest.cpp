/*
 * Checks how a document verdict turns into words, colours, rows and links, both in a bare
 * DocumentVerdictView and on the check screen through InCheck. Verdicts arrive by two routes: some
 * helpers fill the struct by hand to pin one state, while other tests feed a scripted or
 * photographed page through the comparison, so that the displayed words depend on its outcome too.
 * Widgets are found by object name, which makes those names part of what the tests hold fixed.
 * Position and visibility are asked only of views that were shown, because a widget under a hidden
 * parent never counts as visible.
 */
#include "Velmora/Documents/DocumentVerdictView.h"

#include "Velmora/Documents/DocumentCheckModel.h"
#include "Velmora/Documents/DocumentCheckView.h"
#include "Velmora/Notify/tests/SheetGrab.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Platform/TextRecogniser/ScriptedTextRecogniser.h"
#include "VelmoraVault/Support/Unicode.h"
#include "tests/support/paper/Lease.h"
#include "tests/support/paper/SignedPaper.h"

#include <QLabel>
#include <QTest>

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

// The hash starts with the sixteen characters of the code and is padded with 48 more to the 64 of
// a SHA-256 in hex. The text stays empty, so a test that compares a page must append its signed
// lines first. The proof link test builds its expected address from this hash.
SignedDocument lease()
{
    SignedDocument d;
    d.code = "9aec2ec9588bbb27";
    d.doc_sha256 = "9aec2ec9588bbb27" + std::string(48, 'a');
    d.presence = "biometry_current_set";
    d.signed_at = "2026-03-04T15:30:00.000Z";
    return d;
}

// Leaves the name empty, so sentences fall back to the locator unless the caller sets one. A
// notSigned verdict gets no document, which is what later leaves the details without readouts and
// without a proof link.
DocumentVerdict verdictOf(DocumentVerdict::Word word, bool answeredNo = false)
{
    DocumentVerdict v;
    v.word = word;
    v.locator = "0123456789abcdef";
    v.answeredNo = answeredNo;
    if (word != DocumentVerdict::Word::notSigned) v.document = lease();
    return v;
}

// Nine lines compared, two differ; the first flagged row read "Pay  the sum
// of 900" where "Pay the sum of 400" was signed.
DocumentVerdict changed()
{
    // The counters are set by hand and do not follow from the rows: total is 9 while only three
    // rows exist, so a summary of "2 of 9" can only come from the counters. Keep flagged equal to
    // the rows that differ, here first and second. Other tests rely on the row order, and one
    // picks the missing line as rows[2].
    DocumentVerdict v = verdictOf(DocumentVerdict::Word::changed);
    v.name = "Ana Ruiz";
    v.pageCompared = true;
    PaperDiff::Result paper;
    paper.total = 9;
    paper.flagged = 2;
    paper.this_document = true;
    PaperDiff::Row same;
    same.kind = "match";
    same.read = "Lease of the flat";
    same.signedText = "Lease of the flat";
    PaperDiff::Row first;
    first.kind = "changed";
    first.read = "Pay  the sum of 900";
    first.signedText = "Pay the sum of 400";
    // Each change holds the signed word first and the word read from the page second, so 400 is
    // expected underlined on the signed side and 900 highlighted on the read side.
    first.changes = std::vector<PaperDiff::Change>{{std::string("400"), std::string("900")}};
    PaperDiff::Row second;
    // A missing line has signed text and no read text, the mirror image of an extra line. The view
    // is expected to leave out the readLine label for it altogether, not to show an empty one.
    second.kind = "missing";
    second.signedText = "Signed in Lyon";
    paper.rows = {same, first, second};
    v.paper = paper;
    return v;
}

// Searches all descendants and returns null when no KitText has that name. Tests use both
// outcomes: they compare with nullptr to prove that a sentence is absent, and dereference directly
// where the widget must exist.
KitText* textNamed(QWidget& view, const char* name) { return view.findChild<KitText*>(QLatin1String(name)); }

// The verdict as the person sees it: on the check screen, in its sheet.
struct InCheck {
    // The subject and the code repeat the locator of verdictOf() and the code of lease(), so the
    // screen asks about the same mark and document that the verdict describes. Change them
    // together.
    static DocumentCheckInputs inputs()
    {
        DocumentCheckInputs in;
        in.base = *Url::parse("http://127.0.0.1:9/");
        in.me = "fedcba9876543210";
        in.subject = "0123456789abcdef";
        in.codes = {"9aec2ec9588bbb27"};
        return in;
    }
    // The view is sized and shown before the state is set, so the verdict is built into a visible
    // screen. Running the pending events afterwards lets posted layout work finish; without it the
    // geometry that tests read straight after construction could still be the old one.
    explicit InCheck(const DocumentVerdict& verdict, DocumentVerdictView::Opener open = {})
        : model(inputs()), view(model, std::move(open))
    {
        view.resize(MacSheet::idealWidth, MacSheet::idealHeight);
        view.show();
        model.setCheckState(velmora::DocumentCheckState::of(verdict));
        QCoreApplication::processEvents();
    }
    // Must stay declared before the view. Members are built in declaration order and destroyed in
    // reverse, so the view, which is constructed from the model, finds it ready and is gone before
    // the model is.
    DocumentCheckModel model;
    DocumentCheckView view;
};

// Where a widget stands on the check screen.
QRect placed(QWidget* widget, QWidget& screen) { return {widget->mapTo(&screen, QPoint(0, 0)), widget->size()}; }

TEST(DocumentVerdictView, EachWordInItsColour)
{
    // Two rows share the word "Not signed." and differ only in answeredNo: a person's own no is
    // shown in ink, a record that does not hold in the negative colour. The first sentence names
    // the grouped locator because that verdict has no name, and the prefix stops at the month,
    // which is the same in every time zone for this signing time.
    struct Case {
        DocumentVerdict verdict;
        QString word;
        PaletteMember colour;
        QString sentenceStart;
    };
    const std::vector<Case> cases = {
        {verdictOf(DocumentVerdict::Word::wasSigned), "Signed.", PaletteMember::positive, "By 0123 4567 89ab cdef, March"},
        {changed(), "Changed.", PaletteMember::caution, "The signature is Ana Ruiz's, but this page is not what they signed."},
        {verdictOf(DocumentVerdict::Word::notSigned, true), "Not signed.", PaletteMember::ink,
         "0123 4567 89ab cdef says they did not sign it."},
        {verdictOf(DocumentVerdict::Word::notSigned), "Not signed.", PaletteMember::negative,
         "The record does not hold for this mark."},
    };
    for (const Case& c : cases) {
        // The view is never shown here. Text, tint and type size can be read from a hidden widget,
        // so this loop needs no screen and no event processing.
        DocumentVerdictView view(c.verdict);
        EXPECT_EQ(textNamed(view, "verdictWord")->text(), c.word);
        EXPECT_EQ(textNamed(view, "verdictWord")->tint(), Tint(c.colour)) << c.word.toStdString();
        EXPECT_EQ(textNamed(view, "verdictWord")->spec().size, 52);
        EXPECT_TRUE(textNamed(view, "verdictSentence")->text().startsWith(c.sentenceStart))
            << textNamed(view, "verdictSentence")->text().toStdString();
    }
    InCheck signedView(verdictOf(DocumentVerdict::Word::wasSigned));
    EXPECT_TRUE(test::grabSheet(signedView.view, QStringLiteral("verdict-signed")));
    InCheck no(verdictOf(DocumentVerdict::Word::notSigned, true));
    EXPECT_TRUE(test::grabSheet(no.view, QStringLiteral("verdict-not-signed-answered-no")));
}

TEST(DocumentVerdictView, APageThatWasNotComparedSaysWhy)
{
    // The record holds, but the page could not be compared: the person is
    // told so under the verdict, and no line is said to match.
    DocumentVerdict unread = verdictOf(DocumentVerdict::Word::partlyChecked);
    unread.name = "Test Person";
    // An empty result stands for a page that gave nothing to compare, and pageCompared is not set
    // either. The reason then hangs on unreadWritings alone: "Grek", the standard script code for
    // Greek, gives the sentence about the writing, and the copy with the list cleared gives the
    // one about the camera.
    unread.paper = PaperDiff::Result{};
    unread.unreadWritings = {"Grek"};
    DocumentVerdict blurred = unread;
    blurred.unreadWritings.clear();
    const std::pair<DocumentVerdict, QString> cases[] = {
        {unread, "This computer cannot read Greek writing, so this page could not be compared."},
        {blurred, "The camera could not read enough of this page to compare it with what was signed."},
    };
    for (const auto& [verdict, sentence] : cases) {
        InCheck shown(verdict);
        KitText* said = textNamed(shown.view, "pageNotCompared");
        ASSERT_NE(said, nullptr) << sentence.toStdString();
        EXPECT_EQ(said->text(), sentence);
        EXPECT_TRUE(said->isVisible());
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height. A
        // sentence at top 100 with height 40 has bottom 139, so a note starting at 140 passes and
        // one that overlaps by a single row fails.
        EXPECT_GT(placed(said, shown.view).top(), placed(textNamed(shown.view, "verdictSentence"), shown.view).bottom());
        EXPECT_EQ(textNamed(shown.view, "allLinesMatch"), nullptr);
    }
    InCheck onScreen(unread);
    EXPECT_TRUE(test::grabSheet(onScreen.view, QStringLiteral("verdict-unread-writing")));

    // A Russian page read in its own writing, every line as signed.
    SignedDocument russian = lease();
    const std::vector<std::string> lines = {"Договор аренды квартиры", "Ключи: в комплекте, передать арендатору.",
                                            "Оплата: сорок пять тысяч рублей в месяц", "Срок: двенадцать месяцев"};
    std::vector<PaperDiff::ReadLine> read;
    for (const std::string& line : lines) {
        // Newlines go between lines only, with none before the first or after the last, so the
        // record holds exactly four lines.
        russian.text += (russian.text.empty() ? "" : "\n") + line;
        read.push_back({line, 96});
    }
    // The page carries a fifth line with the grouped document code, which the signed text does not
    // contain. The verdict must still say that every line matches, so this line may not be counted
    // as one that was never signed.
    read.push_back({"DOCUMENT " + groupedDocumentCode(russian.code), 96});
    // The outcome of the signature check is handed in as verified, since lease() fills in no
    // signature. What this call puts to the test is the comparison of the read lines with the
    // record's text.
    const DocumentVerdict same =
        DocumentAsk::verdict(russian, SignedDocument::Verdict::verified(), false, "0123456789abcdef", russian.code,
                             "Test Person", PaperDiff::Input::lines(read), DocumentVerdict::Source::published);
    InCheck matched(same);
    EXPECT_EQ(textNamed(matched.view, "allLinesMatch")->text(), "Every line on this page matches what they signed.");
    EXPECT_EQ(textNamed(matched.view, "pageNotCompared"), nullptr);
    EXPECT_TRUE(test::grabSheet(matched.view, QStringLiteral("verdict-signed-russian-page")));
}

TEST(DocumentVerdictView, OnItsScreenTheVerdictKeepsTheMargins)
{
    const std::vector<std::pair<const char*, DocumentVerdict>> cases = {
        {"signed", verdictOf(DocumentVerdict::Word::wasSigned)},
        {"changed", changed()},
        {"not signed, answered no", verdictOf(DocumentVerdict::Word::notSigned, true)},
    };
    for (const auto& [name, verdict] : cases) {
        SCOPED_TRACE(name);
        InCheck check(verdict);
        QWidget& screen = check.view;
        auto* shown = screen.findChild<DocumentVerdictView*>();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        const QRect block = placed(shown, screen);
        EXPECT_GE(block.left(), Screen::sideInset);
        // Left plus width is used instead of right(), which for a QRect is one pixel less. A block
        // at left 20 with width 100 has right() 119 but really ends at 120, and the margin is
        // measured from that edge.
        EXPECT_LE(block.left() + block.width(), screen.width() - Screen::sideInset);
        // The headline stands whole under the header, the chevron inside
        // the right margin.
        KitText* word = textNamed(screen, "verdictWord");
        const int headerBottom = screen.findChild<Screen*>()->headerHeight();
        // The word's top is measured from the top of the check view, while headerBottom is only a
        // height. The two can be compared as long as the Screen begins at the top of that view.
        EXPECT_GE(placed(word, screen).top(), headerBottom);
        // A headline squeezed by the layout would still exist and hold the right text. Comparing
        // its height with what its text needs at the width it was given is what catches a cut-off
        // line.
        EXPECT_GE(word->height(), word->heightForWidth(word->width()));
        KitText* arrow = textNamed(screen, "detailsArrow");
        const QRect chevron = placed(arrow, screen);
        EXPECT_LE(chevron.left() + chevron.width(), screen.width() - Screen::sideInset);
        // The chevron could pass the margin check by being squashed, so it must also keep at least
        // its preferred width.
        EXPECT_GE(arrow->width(), arrow->sizeHint().width());
    }
}

TEST(DocumentVerdictView, AChangedPageShowsEveryLineItCounts)
{
    DocumentVerdictView view(changed());
    EXPECT_EQ(textNamed(view, "differenceSummary")->text(), "2 of 9 lines differ:");
    // Both lines the count speaks of are shown, in page order.
    const QList<QWidget*> rows = view.findChildren<QWidget*>(QStringLiteral("flaggedRow"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(textNamed(*rows[0], "readLabel")->text(), "On the page");
    EXPECT_EQ(textNamed(*rows[0], "signedLabel")->text(), "What they signed");
    EXPECT_EQ(textNamed(*rows[1], "readLabel")->text(), "Not on the page");
    // Whole lines are compared through accessibleName, which holds the plain text. The label's
    // text() carries markup around the changed words and would not equal the line.
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("signedLine"))->accessibleName(), "Signed in Lyon");
    // Searches the whole view, not one row. The first flagged row is the only one with a readLine,
    // because the second stands for a line that is not on the page.
    const QString read = view.findChild<QLabel*>(QStringLiteral("readLine"))->text();
    // The double space survives, and only the changed word is marked.
    EXPECT_TRUE(read.contains(QStringLiteral("Pay  the sum of <span style=\"background-color:"))) << read.toStdString();
    // Checked apart from the opening span so that the highlight's colour value, which stands
    // between the two pieces, is not fixed by this test.
    EXPECT_TRUE(read.contains(QStringLiteral(">900</span>")));
    const QString signedLine = view.findChild<QLabel*>(QStringLiteral("signedLine"))->text();
    EXPECT_TRUE(signedLine.contains(QStringLiteral("Pay the sum of <u>400</u>"))) << signedLine.toStdString();
    InCheck onScreen(changed());
    EXPECT_TRUE(test::grabSheet(onScreen.view, QStringLiteral("verdict-changed")));

    // A page that is another document: the sentence, and no row.
    DocumentVerdict other = changed();
    // The total of 9 and the changed word stay as they were. Only this_document, the flagged count
    // and the rows are altered, and the summary must then speak of another document instead of
    // saying that 0 of 9 lines differ.
    other.paper->this_document = false;
    other.paper->flagged = 0;
    other.paper->rows.clear();
    DocumentVerdictView elsewhere(other);
    EXPECT_EQ(textNamed(elsewhere, "differenceSummary")->text(), "This page is not the document that was signed.");
    EXPECT_EQ(elsewhere.findChild<QWidget*>(QStringLiteral("flaggedRow")), nullptr);
}

// What an English model makes of a Thai name, word by word; it is far less
// sure of these words than of the English ones.
const std::vector<std::string> kThaiAsEnglish = {"aun", "Tax"};

// A verdict as the check makes it: the record of the signed lines, verified,
// and the page as read. The page is read by a recogniser without a Thai
// model, from a photograph it was given.
DocumentVerdict checked(const std::vector<std::string>& signedLines, const std::vector<std::string>& read)
{
    // Builds the record from the signed lines, scripts the recogniser with the read lines, and
    // sends both through PageReader and DocumentAsk, so the verdict's word is worked out and not
    // set by the test. The two lists may differ in length, and nothing ties line k of one to line
    // k of the other except its place on the page.
    SignedDocument record = lease();
    for (const std::string& line : signedLines) record.text += (record.text.empty() ? "" : "\n") + line;
    ScriptedTextRecogniser recogniser;
    std::vector<RecognisedLine> lines;
    for (std::size_t k = 0; k < read.size(); ++k) {
        // As wide as its letters print: the reading of a Thai line is about
        // as long as the line.
        const double width = std::min(0.8, 0.014 * static_cast<double>(graphemeCount(read[k])));
        // Boxes are fractions of the photo. Line k starts at 0.05 + 0.05k and is 0.03 high, so
        // neighbours leave a gap of 0.02 and never overlap. The width is capped at 0.8: the 7
        // letters of "aun Tax" give 0.098, while 58 letters would give 0.812 and are cut to 0.8,
        // ending at 0.9 across.
        RecognisedLine line{read[k], 0, 0.1, 0.05 + 0.05 * static_cast<double>(k), width, 0.03};
        for (const QString& word : QString::fromStdString(read[k]).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Full stops are removed before the lookup, so a listed word at the end of a sentence
            // would still count as garbled. The match is otherwise exact, including upper and
            // lower case.
            const std::string bare = QString(word).remove(QLatin1Char('.')).toStdString();
            const bool garbled = std::find(kThaiAsEnglish.begin(), kThaiAsEnglish.end(), bare) != kThaiAsEnglish.end();
            line.wordConfidences.push_back(garbled ? 0.3 : 0.96);
            // Confidence begins at 0 and gathers the sum here; the division after the loop turns
            // it into the mean. "aun Tax" ends at (0.3 + 0.3) / 2 = 0.3, and a line without
            // garbled words at 0.96.
            line.confidence += line.wordConfidences.back();
        }
        // The floor of 1 keeps a line without words from dividing by zero; such a line ends with
        // confidence 0.
        line.confidence /= static_cast<double>(std::max<std::size_t>(1, line.wordConfidences.size()));
        lines.push_back(std::move(line));
    }
    recogniser.script(ImageOrientation::up, lines);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    // One white pixel is enough, because the words come from the script and not from the picture.
    // The vector copies the four bytes, so the image does not depend on the local array after this
    // function returns.
    const PageImage photo{1, 1, std::make_shared<const std::vector<std::uint8_t>>(white, white + 4)};
    return DocumentAsk::verdict(record, SignedDocument::Verdict::verified(), false, "0123456789abcdef", record.code,
                                "Ana Ruiz", PageReader::diffInput(PageReader::read(photo.view(), recogniser)),
                                DocumentVerdict::Source::published, photo);
}

// The lines read that rows show; a row of a line not on the page shows none.
std::vector<QString> readLines(QWidget& view, const char* rowName)
{
    // Keeps the order in which findChildren returns the rows, and callers compare that directly
    // with the order of the lines on the page. The result is shorter than the number of rows when
    // some have no readLine.
    std::vector<QString> shown;
    for (QWidget* row : view.findChildren<QWidget*>(QLatin1String(rowName)))
        if (const auto* read = row->findChild<QLabel*>(QStringLiteral("readLine")))
            shown.push_back(read->accessibleName());
    return shown;
}

TEST(DocumentVerdictView, APageThatIsAnotherDocumentIsSaidToBeSoWithEveryLineItRead)
{
    const std::vector<std::string> lease = {"Lease of the flat at 12 Harbour Road", "Total due $120.50 on the first day",
                                            "Paid each month by bank transfer",
                                            "Either side may end it with a month of notice"};
    // Several of these lines resemble a lease line on purpose of the case: "Lease of the boat at 4
    // Mill Lane" shares most of its words with the first one. They must still not be paired up, so
    // no flagged row and no signed line may appear, and all six are listed as unsigned.
    const std::vector<std::string> club = {"Minutes of the club meeting in March", "Lease of the boat at 4 Mill Lane",
                                           "Total of $75 paid at the door", "Paid once a year by cheque",
                                           "Either member may leave with a week of notice", "Kept by the club secretary"};
    InCheck shown(checked(lease, club));
    QWidget& view = shown.view;
    EXPECT_EQ(textNamed(view, "verdictWord")->text(), "Changed.");
    EXPECT_EQ(textNamed(view, "differenceSummary")->text(), "This page is not the document that was signed.");
    // No line of the other page is shown as a changed version of a signed one.
    EXPECT_TRUE(view.findChildren<QWidget*>(QStringLiteral("flaggedRow")).isEmpty());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("signedLine")), nullptr);
    EXPECT_EQ(textNamed(view, "unsignedSummary")->text(), "6 lines on this page are not part of what they signed:");
    std::vector<QString> expected;
    for (const std::string& line : club) expected.push_back(QString::fromStdString(line));
    EXPECT_EQ(readLines(view, "unsignedRow"), expected);
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("verdict-another-document")));
}

TEST(DocumentVerdictView, ALineThatCouldNotBeReadIsShownAsTheCameraSawItAndNothingIsPassedAboveIt)
{
    const std::string thai = "\u0E2A\u0E21\u0E0A\u0E32\u0E22 \u0E43\u0E08\u0E14\u0E35";
    // Gives six lines in which only the second, with the amount, and the fifth, with the witness,
    // vary. The same call with different arguments yields the signed page and the page as read, so
    // each case below differs in exactly the places it names.
    const auto deposit = [&](const std::string& amount, const std::string& witness) {
        return std::vector<std::string>{"Deposit for the flat at 12 Harbour Road",
                                        "The deposit of " + amount + " euros is paid on signing",
                                        "It is returned within a month of the end of the lease", "Witnessed by", witness,
                                        "Both sides keep a copy of this page"};
    };
    const QString notRead = "1 line they signed could not be read on this page: ink that could not be read stands "
                            "where it was printed. Check it yourself against what they signed.";

    // The figure changed, and the witness's name read as nothing surely.
    InCheck changedPage(checked(deposit("2,500", thai), deposit("9,500", "aun Tax")));
    QWidget& changedView = changedPage.view;
    EXPECT_EQ(textNamed(changedView, "verdictWord")->text(), "Changed.");
    // The witness line belongs to the total of 6 but is not counted as differing. It is reported
    // apart as unread ink, so one page can carry both summaries at once.
    EXPECT_EQ(textNamed(changedView, "differenceSummary")->text(), "1 of 6 lines differs:");
    EXPECT_EQ(readLines(changedView, "flaggedRow"),
              std::vector<QString>{"The deposit of 9,500 euros is paid on signing"});
    EXPECT_EQ(textNamed(changedView, "unreadInkSummary")->text(), notRead);
    const QList<QWidget*> apart = changedView.findChildren<QWidget*>(QStringLiteral("unreadInkRow"));
    ASSERT_EQ(apart.size(), 1);
    // The row pairs the picture of the ink with the signed Thai line, so that the person can
    // compare the two where the program could not.
    EXPECT_NE(apart[0]->findChild<QLabel*>(QStringLiteral("lineCrop")), nullptr);
    EXPECT_EQ(apart[0]->findChild<QLabel*>(QStringLiteral("signedLine"))->accessibleName(), QString::fromStdString(thai));
    // What was found stands above what could not be compared.
    EXPECT_LT(placed(textNamed(changedView, "differenceSummary"), changedView).top(),
              placed(textNamed(changedView, "unreadInkSummary"), changedView).top());
    EXPECT_TRUE(test::grabSheet(changedView, QStringLiteral("verdict-changed-line-not-read")));

    // Only the name read as nothing surely: never "Signed." above it.
    InCheck samePage(checked(deposit("2,500", thai), deposit("2,500", "aun Tax")));
    QWidget& sameView = samePage.view;
    EXPECT_EQ(textNamed(sameView, "verdictWord")->text(), "Partly checked.");
    EXPECT_EQ(textNamed(sameView, "verdictWord")->tint(), Tint(PaletteMember::caution));
    EXPECT_EQ(textNamed(sameView, "allLinesMatch"), nullptr);
    EXPECT_EQ(textNamed(sameView, "unreadInkSummary")->text(), notRead);
    EXPECT_EQ(sameView.findChildren<QWidget*>(QStringLiteral("unreadInkRow")).size(), 1);
    EXPECT_TRUE(test::grabSheet(sameView, QStringLiteral("verdict-signed-line-not-read")));

    // An English clause printed where the Thai line was signed: a line they
    // never signed.
    const std::string clause = "The tenant waives the deposit in full.";
    // None of the clause's words is in kThaiAsEnglish, so each gets 0.96 and the line counts as
    // surely read. That is the difference from "aun Tax" in the same place at 0.3: clear words
    // that were not signed make the page changed, not partly checked.
    InCheck replacedPage(checked(deposit("2,500", thai), deposit("2,500", clause)));
    QWidget& replacedView = replacedPage.view;
    EXPECT_EQ(textNamed(replacedView, "verdictWord")->text(), "Changed.");
    EXPECT_EQ(textNamed(replacedView, "allLinesMatch"), nullptr);
    // The clause may be shown as an unsigned line or as a changed version of a signed one. Both
    // row kinds are gathered, so the test holds only that the person gets to see it.
    std::vector<QString> shownThere = readLines(replacedView, "unsignedRow");
    for (const QString& line : readLines(replacedView, "flaggedRow"))
        shownThere.push_back(line);
    EXPECT_NE(std::find(shownThere.begin(), shownThere.end(), QString::fromStdString(clause)), shownThere.end());
    EXPECT_TRUE(test::grabSheet(replacedView, QStringLiteral("verdict-clause-where-a-line-was-not-read")));

    // Lines of another document, whatever stands beside them.
    const std::vector<std::string> allThai = {"\u0E2A\u0E31\u0E0D\u0E0D\u0E32\u0E40\u0E0A\u0E48\u0E32", thai};
    // No signed line can be matched here, but both lines on the page are read surely. The result
    // must therefore be another document, and not a page that could not be compared.
    InCheck other(checked(allThai, {clause, "The rent is paid to the landlord's brother."}));
    EXPECT_EQ(textNamed(other.view, "verdictWord")->text(), "Changed.");
    EXPECT_EQ(textNamed(other.view, "differenceSummary")->text(), "This page is not the document that was signed.");
    EXPECT_EQ(textNamed(other.view, "pageNotCompared"), nullptr);
    EXPECT_TRUE(test::grabSheet(other.view, QStringLiteral("verdict-another-document-than-unread-lines")));
}

// Two signed lines, both on the page, and two clauses printed under them.
DocumentVerdict signedWithAddedLines()
{
    // Both signed lines are aligned and matched and flagged is left unset, so the changed verdict
    // rests only on the two rows outside the signed text. This is the state in which neither the
    // difference summary nor the sentence that all lines match may be shown.
    DocumentVerdict v = verdictOf(DocumentVerdict::Word::changed);
    v.name = "Ana Ruiz";
    v.pageCompared = true;
    PaperDiff::Result paper;
    paper.total = 2;
    paper.aligned = 2;
    paper.matches = 2;
    paper.this_document = true;
    for (const char* line : {"Lease of the flat", "Pay the sum of 400"}) {
        PaperDiff::Row same;
        same.kind = "match";
        same.read = line;
        same.signedText = line;
        paper.rows.push_back(same);
    }
    for (const char* line : {"The tenant also pays the landlord's costs", "and any sum the landlord names"}) {
        PaperDiff::Row outside;
        outside.kind = "outside";
        outside.reason = "outside";
        outside.read = line;
        paper.rows.push_back(outside);
    }
    v.paper = paper;
    return v;
}

TEST(DocumentVerdictView, LinesThatWereNeverSignedAreNamedAndShown)
{
    DocumentVerdictView view(signedWithAddedLines());
    EXPECT_EQ(textNamed(view, "verdictWord")->text(), "Changed.");
    EXPECT_EQ(textNamed(view, "allLinesMatch"), nullptr);
    EXPECT_EQ(textNamed(view, "differenceSummary"), nullptr);
    EXPECT_EQ(textNamed(view, "unsignedSummary")->text(), "2 lines on this page are not part of what they signed:");
    const QList<QWidget*> rows = view.findChildren<QWidget*>(QStringLiteral("unsignedRow"));
    ASSERT_EQ(rows.size(), 2);
    for (QWidget* row : rows) {
        EXPECT_EQ(textNamed(*row, "readLabel")->text(), "On the page");
        EXPECT_EQ(textNamed(*row, "signedLabel")->text(), "Not signed");
    }
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("readLine"))->accessibleName(),
              "and any sum the landlord names");
    InCheck onScreen(signedWithAddedLines());
    EXPECT_TRUE(test::grabSheet(onScreen.view, QStringLiteral("verdict-signed-lines-added")));

    // A changed page names such lines after the lines that differ.
    DocumentVerdict both = changed();
    // A row of kind "extra" must land among the unsigned rows just as "outside" does. The flagged
    // count stays at 2, so the added line may not raise the number of flagged rows.
    PaperDiff::Row extra;
    extra.kind = "extra";
    extra.read = "Void after May";
    both.paper->rows.push_back(extra);
    DocumentVerdictView changedView(both);
    EXPECT_EQ(textNamed(changedView, "unsignedSummary")->text(),
              "1 line on this page is not part of what they signed:");
    EXPECT_EQ(changedView.findChildren<QWidget*>(QStringLiteral("flaggedRow")).size(), 2);
    EXPECT_EQ(changedView.findChildren<QWidget*>(QStringLiteral("unsignedRow")).size(), 1);
}

// A photograph to crop from: paper with a band of grey print across it.
PageImage bandedPhoto()
{
    // Starts as 480,000 bytes of 255, which is opaque white at four bytes a pixel. The band covers
    // rows 150 to 169 and columns 30 to 269 in stripes six pixels wide: x = 30 gives 30 / 6 = 5,
    // odd, and stays white, while x = 36 gives 6 and turns grey. Only the three colour bytes
    // become 120; the fourth stays 255.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(300 * 400 * 4, 255);
    for (int y = 150; y < 170; ++y)
        for (int x = 30; x < 270; ++x)
            if ((x / 6) % 2 == 0)
                for (int c = 0; c < 3; ++c)
                    (*pixels)[(static_cast<std::size_t>(y) * 300 + static_cast<std::size_t>(x)) * 4 +
                              static_cast<std::size_t>(c)] = 120;
    return {300, 400, std::move(pixels)};
}

TEST(DocumentVerdictView, InkThatCouldNotBeReadIsShownAsTheCameraSawIt)
{
    const std::vector<std::string> signedLines = {"Lease of the flat at 12 Harbour Road", "Total due $120.50 on the first day",
                                            "Paid each month by bank transfer",
                                            "Either side may end it with a month of notice"};
    SignedDocument record = lease();
    for (const std::string& line : signedLines) record.text += (record.text.empty() ? "" : "\n") + line;
    ScriptedTextRecogniser recogniser;
    std::vector<RecognisedLine> lines;
    for (std::size_t k = 0; k < signedLines.size(); ++k)
        lines.push_back({signedLines[k], 0.96, 0.1, 0.1 + 0.06 * static_cast<double>(k), 0.8, 0.04});
    // Between the second and third lines, a line of print no word was read in.
    lines.push_back({"", 0, 0.1, 0.375, 0.8, 0.05});
    recogniser.script(ImageOrientation::up, lines);
    // The wordless box and this photo must agree. From 0.375 with height 0.05 on 400 rows it
    // covers rows 150 to 170, and from 0.1 with width 0.8 on 300 columns it covers 30 to 270,
    // which is exactly the printed band. Moving one without the other would make the crop show
    // blank paper.
    const PageImage photo = bandedPhoto();
    const DocumentVerdict verdict = DocumentAsk::verdict(
        record, SignedDocument::Verdict::verified(), false, "0123456789abcdef", record.code, "Ana Ruiz",
        PageReader::diffInput(PageReader::read(photo.view(), recogniser)), DocumentVerdict::Source::published, photo);
    InCheck shown(verdict);
    QWidget& view = shown.view;
    // All four signed lines were read at 0.96 and match. The wordless box alone keeps the verdict
    // from "Signed.", since it could hold something that was never compared.
    EXPECT_EQ(textNamed(view, "verdictWord")->text(), "Partly checked.");
    EXPECT_EQ(textNamed(view, "verdictWord")->tint(), Tint(PaletteMember::caution));
    EXPECT_EQ(textNamed(view, "verdictSentence")->text(),
              "The signature is Ana Ruiz's, but this page could not be fully compared with what they signed.");
    EXPECT_EQ(textNamed(view, "allLinesMatch"), nullptr);
    EXPECT_EQ(textNamed(view, "unreadInkSummary")->text(),
              "1 place on this page holds ink that could not be read, so it was not compared with what they signed:");
    const QList<QWidget*> rows = view.findChildren<QWidget*>(QStringLiteral("unreadInkRow"));
    ASSERT_EQ(rows.size(), 1);
    auto* crop = rows[0]->findChild<QLabel*>(QStringLiteral("lineCrop"));
    ASSERT_NE(crop, nullptr);
    // The picture of the page stands in the text column, as the quoted
    // lines of a changed row do: just right of the row's bar.
    EXPECT_LE(placed(crop, view).left() - placed(textNamed(view, "unreadInkSummary"), view).left(), 16);
    ASSERT_FALSE(crop->pixmap().isNull());
    // The crop shows the page's grey print, not blank paper.
    const QImage pixels = crop->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
    // Begins at white and takes the darkest pixel. The print is 120 and paper is 255, so the limit
    // of 160 leaves room for edges softened by scaling, while a crop of blank paper still fails.
    int darkest = 255;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) darkest = std::min(darkest, qGray(pixels.pixel(x, y)));
    EXPECT_LT(darkest, 160);
    EXPECT_TRUE(crop->isVisible());
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("verdict-line-of-ink-not-read")));
}

TEST(DocumentVerdictView, OneSidedRowsSayWhichSideIsMissing)
{
    DocumentVerdict v = changed();
    // The initializer list copies the third row, the missing one, before the old rows are
    // replaced, so assigning from the vector to itself is well defined.
    v.paper->rows = {v.paper->rows[2]};
    DocumentVerdictView missing(v);
    EXPECT_EQ(textNamed(missing, "readLabel")->text(), "Not on the page");
    EXPECT_EQ(missing.findChild<QLabel*>(QStringLiteral("readLine")), nullptr);
    EXPECT_EQ(missing.findChild<QLabel*>(QStringLiteral("signedLine"))->accessibleName(), "Signed in Lyon");

    PaperDiff::Row extra;
    extra.kind = "extra";
    extra.read = "Void after May";
    v.paper->rows = {extra};
    DocumentVerdictView added(v);
    EXPECT_EQ(textNamed(added, "signedLabel")->text(), "Not signed");
    EXPECT_EQ(added.findChild<QLabel*>(QStringLiteral("readLine"))->accessibleName(), "Void after May");
}

TEST(DocumentVerdictView, MarkedPiecesKeepEverySpace)
{
    using VerdictWords::Piece;
    // The line is split at every single space, so a double space leaves an empty piece between its
    // neighbours. Joining the pieces with one space each gives back the original line exactly.
    EXPECT_EQ(VerdictWords::pieces("Pay  the 900", {"900"}),
              (std::vector<Piece>{{"Pay", false}, {"", false}, {"the", false}, {"900", true}}));
    // A leading space gives an empty first piece. The word is still marked although its case
    // differs from the changed word, and that must hold beyond ASCII letters.
    EXPECT_EQ(VerdictWords::pieces(" Über", {"über"}), (std::vector<Piece>{{"", false}, {"Über", true}}));
    // Rich text normally folds runs of spaces into one, which pre-wrap prevents. The angle
    // brackets must be escaped, or text from a page would be taken as markup.
    EXPECT_EQ(VerdictWords::markedLine(VerdictWords::pieces("a  <b>", {}), true, QColor()),
              "<span style=\"white-space: pre-wrap\">a  &lt;b&gt;</span>");
}

TEST(DocumentVerdictView, TheDetailsOpenAndCloseWithTheirSummary)
{
    DocumentVerdict v = verdictOf(DocumentVerdict::Word::wasSigned);
    v.recordedOnYourMark = true;
    // The source decides which notes the details hold: an answered one is expected to leave out
    // publishedNote, while the verdict at the end of this test keeps the default source and must
    // show it.
    v.source = DocumentVerdict::Source::answered;
    std::vector<QUrl> opened;
    bool nothingOpens = false;
    // Stands in for whatever opens a link: it records the address and, once nothingOpens is set,
    // calls back to report failure. Both captured variables are declared before the view, so they
    // outlive the opener that refers to them.
    DocumentVerdictView view(v, [&](const QUrl& address, std::function<void()> unopened) {
        opened.push_back(address);
        if (nothingOpens) unopened();
    });
    // Needed for the visibility checks below. In a view that was never shown isVisible() is false
    // for everything, so the closed details would pass without proving anything.
    view.show();
    auto* button = view.findChild<KitButton*>(QStringLiteral("detailsButton"));
    EXPECT_EQ(textNamed(view, "detailsSummary")->text(), QString::fromUtf8("Face ID \u00B7 the timestamp proof \u00B7 your receipt"));
    EXPECT_EQ(textNamed(view, "detailsArrow")->text(), QString::fromUtf8("\u203A"));
    EXPECT_EQ(button->accessibleDescription(), "Shows the details");
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("detailsBlock"))->isVisible());

    button->click();
    EXPECT_TRUE(view.detailsOpen());
    EXPECT_EQ(textNamed(view, "detailsArrow")->text(), QString::fromUtf8("\u2039"));
    EXPECT_EQ(button->accessibleDescription(), "Hides the details");
    EXPECT_FALSE(textNamed(view, "detailsSummary")->isVisible());
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("detailsBlock"))->isVisible());
    std::vector<QString> labels;
    for (Readout* readout : view.findChildren<Readout*>()) labels.push_back(readout->labelText()->text());
    EXPECT_EQ(labels, (std::vector<QString>{"signed", "Document code", "Mark number"}));
    // Index 1 is the document code only because the label order was checked just above. The code
    // is expected in groups of four characters.
    EXPECT_EQ(view.findChildren<Readout*>()[1]->valueText()->text(), "9aec 2ec9 588b bb27");
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("howItWasSigned")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("publishedNote")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("cameraCaveat")), nullptr);
    EXPECT_EQ(view.findChild<StateChip*>(QStringLiteral("recordedChip"))->text(), "Recorded on your mark");
    EXPECT_EQ(textNamed(view, "proofLabel")->text(), QString::fromUtf8("When: The proof \u2192"));
    view.findChild<KitButton*>(QStringLiteral("proofLink"))->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QString::fromStdString("https://velmora.id/v/" + lease().doc_sha256));
    EXPECT_FALSE(textNamed(view, "proofUnopened")->isVisible());
    // With nothing here to open it, the proof's address is copied instead.
    nothingOpens = true;
    view.findChild<KitButton*>(QStringLiteral("proofLink"))->click();
    EXPECT_TRUE(textNamed(view, "proofUnopened")->isVisible());
    EXPECT_EQ(textNamed(view, "proofUnopened")->text(),
              QStringLiteral("Nothing on this computer could open the proof, so its address is copied."));
    // The clipboard belongs to the whole application, so this step replaces its contents and the
    // address stays there after the test.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString("https://velmora.id/v/" + lease().doc_sha256));
    {
        // A second screen with an opener that does nothing, used for the picture only. The inner
        // scope destroys it before the first view is used again.
        InCheck onScreen(v, [](const QUrl&, std::function<void()>) {});
        onScreen.view.findChild<KitButton*>(QStringLiteral("detailsButton"))->click();
        EXPECT_TRUE(test::grabSheet(onScreen.view, QStringLiteral("verdict-details-open")));
    }

    button->click();
    EXPECT_FALSE(view.detailsOpen());
    EXPECT_TRUE(textNamed(view, "detailsSummary")->isVisible());

    // Without a document, a receipt or a published source there is little
    // to say: an empty summary, no readouts and no link.
    DocumentVerdictView bare(verdictOf(DocumentVerdict::Word::notSigned, true));
    // A verdict without a document still has the button and the details block, but its summary is
    // an empty text and not a missing widget, so the lookup can be dereferenced.
    EXPECT_EQ(textNamed(bare, "detailsSummary")->text(), "");
    bare.findChild<KitButton*>(QStringLiteral("detailsButton"))->click();
    EXPECT_TRUE(bare.findChildren<Readout*>().empty());
    EXPECT_EQ(bare.findChild<KitButton*>(QStringLiteral("proofLink")), nullptr);
    EXPECT_NE(bare.findChild<QWidget*>(QStringLiteral("publishedNote")), nullptr);
}

// The verdict of the signing's own stamped last page, printed, laid on a
// desk and photographed, as the person reads it on the check screen: the
// page as signed reads "Signed.", and the same stamp under a page that says
// the lease was not agreed never does.
TEST(DocumentVerdictView, TheSigningsOwnPagePhotographedOnADesk)
{
    const paper::Writing writing = paper::Writing::latin;
    const std::vector<std::vector<paper::SetLine>> pages = paper::leasePages(writing);
    const paper::SignedPaper lease(paper::leasePdf(writing), paper::leasePageTexts(writing));
    // Everything after this judges pages against the record of this lease. If the record did not
    // verify, a page that is not "Signed." would say nothing about its text, so the test stops
    // here.
    ASSERT_TRUE(lease.check.isVerified());
    const int last = static_cast<int>(pages.size()) - 1;
    // Renders the last page of a stamped document, turns it into a desk photograph and judges it
    // against the same signed lease. Both cases go through these steps with the same settings, so
    // only the printed page can make their verdicts differ.
    const auto photographed = [&](const Bytes& stamped) {
        return lease.judged(paper::deskShot(paper::renderPage(stamped, last, 200), 0));
    };

    const DocumentVerdict asSigned = photographed(lease.stamped());
    InCheck signedPage(asSigned);
    EXPECT_EQ(textNamed(signedPage.view, "verdictWord")->text(), QStringLiteral("Signed.")) << paper::shown(asSigned);
    EXPECT_TRUE(test::grabSheet(signedPage.view, QStringLiteral("verdict-desk-photo-signed")));

    std::vector<std::vector<paper::SetLine>> altered = pages;
    // Guards the replacement below: if the lease pages change and another line comes first on the
    // last page, the test stops instead of altering the wrong line.
    ASSERT_EQ(altered[last][0].text, "Agreed by the landlord and the tenant");
    altered[last][0].text = "Not agreed by the landlord and the tenant";
    const DocumentVerdict notAgreed = photographed(lease.stamped(paper::makePdfInFamilies(altered)));
    InCheck changedPage(notAgreed);
    // Checks the displayed word first, then the verdict itself. The first would also accept
    // "Partly checked."; the second demands that the altered sentence was recognised as a change.
    EXPECT_NE(textNamed(changedPage.view, "verdictWord")->text(), QStringLiteral("Signed.")) << paper::shown(notAgreed);
    EXPECT_EQ(notAgreed.word, DocumentVerdict::Word::changed) << paper::shown(notAgreed);
    EXPECT_TRUE(test::grabSheet(changedPage.view, QStringLiteral("verdict-desk-photo-not-agreed")));
}

} } // namespace
} // namespace velmora::app
