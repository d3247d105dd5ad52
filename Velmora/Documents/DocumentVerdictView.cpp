/*
 * Lays out a finished document check as one column: the verdict's word and headline, the lines
 * found to differ or to be unsigned, ink that could not be compared, and a block of details that
 * folds. The constructor builds all of it from the verdict; afterwards the fold, the note about an
 * unopened proof and the colours are what change. Sentences and row lists come from
 * DocumentVerdict, and a sentence that is absent leaves out its rows as well. VerdictWords holds
 * the wording and markup that need no widget.
 */
#include "Velmora/Documents/DocumentVerdictView.h"

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Links/Site.h"
#include "VelmoraVault/Documents/DocumentCode.h"

#include <QPointer>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimeZone>
#include <QVBoxLayout>

namespace velmora::app {

namespace VerdictWords {

// notSigned leaves the switch for the return below it, which also catches a value outside the
// enumeration, so an unexpected verdict can't read as "Signed." There is no default case, so a
// compiler can warn when a new word is not handled.
QString word(const DocumentVerdict& verdict)
{
    switch (verdict.word) {
    case DocumentVerdict::Word::wasSigned: return QStringLiteral("Signed.");
    case DocumentVerdict::Word::changed: return QStringLiteral("Changed.");
    case DocumentVerdict::Word::partlyChecked: return QStringLiteral("Partly checked.");
    case DocumentVerdict::Word::notSigned: break;
    }
    return QStringLiteral("Not signed.");
}

// "Not signed." is the one word with two tints: plain ink when `answeredNo` is set, the negative
// tint otherwise. The two middle verdicts share caution.
Tint wordTint(const DocumentVerdict& verdict)
{
    switch (verdict.word) {
    case DocumentVerdict::Word::wasSigned: return PaletteMember::positive;
    case DocumentVerdict::Word::changed:
    case DocumentVerdict::Word::partlyChecked: return PaletteMember::caution;
    case DocumentVerdict::Word::notSigned: break;
    }
    return verdict.answeredNo ? PaletteMember::ink : PaletteMember::negative;
}

// A document with this presence and a recorded receipt gives "Face ID · the timestamp proof · your
// receipt". With neither a document nor a receipt the line is empty.
QString summaryLine(const DocumentVerdict& verdict)
{
    QStringList parts;
    if (verdict.document && verdict.document->presence == "biometry_current_set") parts << QStringLiteral("Face ID");
    if (verdict.document) parts << QStringLiteral("the timestamp proof");
    if (verdict.recordedOnYourMark) parts << QStringLiteral("your receipt");
    return parts.join(QString::fromUtf8(" \u00B7 "));
}

std::optional<QUrl> proofAddress(const DocumentVerdict& verdict)
{
    if (!verdict.document) return std::nullopt;
    // StrictMode makes QUrl refuse malformed input where its tolerant mode would try to repair it,
    // so a hash that does not fit an address ends in the check below.
    const QUrl address(QString::fromUtf8(siteAddress.data(), static_cast<qsizetype>(siteAddress.size())) +
                           QStringLiteral("/v/") + QString::fromStdString(verdict.document->doc_sha256),
                       QUrl::StrictMode);
    // With nothing returned, makeDetails() leaves out both the link and its note.
    if (!address.isValid() || address.scheme() != QStringLiteral("https")) return std::nullopt;
    return address;
}

// Splits at each space and keeps empty pieces, so that markedLine() can restore the line by
// putting one space between pieces: "a  b" with two spaces becomes "a", "", "b". An empty line
// gives one empty piece.
std::vector<Piece> pieces(const std::string& line, const std::vector<std::string>& words)
{
    std::vector<Piece> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t space = line.find(' ', from);
        // For the last piece no space is found, and npos as the length takes the rest of the line.
        const std::string piece = line.substr(from, space == std::string::npos ? std::string::npos : space - from);
        out.push_back({QString::fromStdString(piece), DocumentVerdict::firstNameOnPage(piece, words)});
        if (space == std::string::npos) break;
        from = space + 1;
    }
    return out;
}

// Spaces are added outside the marks, so two marked words side by side keep an unmarked gap.
// `background` counts only when `underline` is false.
QString markedLine(const std::vector<Piece>& pieces, bool underline, const QColor& background)
{
    // Rich text would otherwise fold a run of spaces into one; pre-wrap keeps them and still lets
    // the line wrap.
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    bool first = true;
    for (const Piece& piece : pieces) {
        if (!first) html += QLatin1Char(' ');
        first = false;
        // Escaped before markup goes around it, so a "<b>" read from the page is shown as those
        // characters and not taken as a tag. It is joined on after the arg() calls, so a "%1" in
        // it is not taken for a placeholder either.
        const QString text = piece.text.toHtmlEscaped();
        if (!piece.marked) html += text;
        else if (underline) html += QStringLiteral("<u>") + text + QStringLiteral("</u>");
        else
            html += QStringLiteral("<span style=\"background-color: rgba(%1, %2, %3, %4)\">")
                        .arg(background.red())
                        .arg(background.green())
                        .arg(background.blue())
                        .arg(background.alphaF(), 0, 'f', 2) +
                    text + QStringLiteral("</span>");
    }
    return html + QStringLiteral("</span>");
}

} // namespace VerdictWords

namespace {

constexpr TypeSpec kMono12{Family::mono, 12, TextStyle::footnote, Weight::regular};
constexpr TypeSpec kLabel{Family::mono, 11, TextStyle::caption, Weight::regular};

std::string zoneHere() { return QTimeZone::systemTimeZoneId().toStdString(); }

// Returned without a parent; the layout it is added to makes it a child of the widget that layout
// belongs to.
KitText* text(const QString& words, const TypeSpec& spec, Tint tint, const char* name)
{
    auto* shown = new KitText(words, spec, tint);
    shown->setObjectName(QLatin1String(name));
    return shown;
}

// The column's own spacing is 0, so `above` is the whole gap over the widget.
void addSpaced(QVBoxLayout* column, QWidget* widget, int above)
{
    if (above > 0) column->addSpacing(above);
    column->addWidget(widget);
}

// A line of the page or of the signed text, in the serif italic, with its
// marked words. The ink and the amber behind the marked words are those of
// the appearance it is drawn in, which may change after it is made, so they
// are settled as it paints.
class MarkedLine final : public QLabel {
public:
    MarkedLine(const std::string& line, const std::vector<std::string>& words, bool underline, Tint tint)
        : m_pieces(VerdictWords::pieces(line, words)), m_underline(underline), m_tint(tint)
    {
        // Set outright, so that QLabel does not guess from the text whether it is markup.
        setTextFormat(Qt::RichText);
        setWordWrap(true);
        QFont font = Typeface::font(TypeSpec{Family::serif, 17, TextStyle::body, Weight::light});
        font.setItalic(true);
        setFont(font);
        // The plain line, so that a screen reader gets the words without the markup.
        setAccessibleName(QString::fromStdString(line));
        // Gives the label its text before the first layout. Both kept colours start out invalid,
        // so this first call gets past the comparison in settleColours().
        settleColours();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Settled before the base class paints, so this same paint uses the present colours.
        settleColours();
        QLabel::paintEvent(event);
    }

private:
    void settleColours()
    {
        const QColor ink = Palette::colourFor(this, m_tint);
        const QColor amber = Palette::colourFor(this, Tint(PaletteMember::caution, 0.28));
        // setPalette() and setText() ask for another paint, and this runs from paintEvent().
        // Without the early return each paint would bring on the next.
        if (ink == m_ink && amber == m_amber) return;
        m_ink = ink;
        m_amber = amber;
        // Only the text's own colour is set; the rest keeps following the
        // appearance above it.
        QPalette colours;
        colours.setColor(QPalette::WindowText, ink);
        setPalette(colours);
        // The amber is written into the markup as numbers, which a palette does not reach, so a
        // new colour needs the text made again.
        setText(VerdictWords::markedLine(m_pieces, m_underline, amber));
    }

    // Kept split, so a change of colours does not match the words again.
    std::vector<VerdictWords::Piece> m_pieces;
    bool m_underline;
    Tint m_tint;
    QColor m_ink;
    QColor m_amber;
};

QLabel* markedLabel(const std::string& line, const std::vector<std::string>& words, bool underline, Tint tint,
                    const char* name)
{
    auto* label = new MarkedLine(line, words, underline, tint);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The bar beside a row: 1.5 points wide, as tall as the row; amber beside a
// finding, a quiet rule beside a line that was not compared.
class FlagBar final : public QWidget {
public:
    explicit FlagBar(Tint tint) : m_tint(tint)
    {
        // Widget widths are whole numbers, so the bar of 1.5 is painted inside a width of 2.
        setFixedWidth(2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Looked up at each paint, so the bar follows a change of appearance without keeping a
        // colour.
        painter.fillRect(QRectF(0, 0, 1.5, height()), Palette::colourFor(this, m_tint));
    }

private:
    Tint m_tint;
};

} // namespace

// `verdict` and `open` have been moved from by the time the body runs, so everything below reads
// the members.
DocumentVerdictView::DocumentVerdictView(DocumentVerdict verdict, Opener open, QWidget* parent)
    : QWidget(parent), m_verdict(std::move(verdict)), m_open(std::move(open))
{
    // An empty opener is replaced here, so the proof link can call `m_open` without testing it.
    if (!m_open) m_open = desktopAddressOpener();
    setObjectName(QStringLiteral("documentVerdict"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* word = text(VerdictWords::word(m_verdict), TypeSpec{Family::serif, 52, TextStyle::largeTitle, Weight::light},
                      VerdictWords::wordTint(m_verdict), "verdictWord");
    word->setAccessibleDescription(QStringLiteral("Heading"));
    column->addWidget(word);
    addSpaced(column,
              text(QString::fromStdString(m_verdict.headline(zoneHere(), "en_US")),
                   TypeSpec{Family::serif, 19, TextStyle::title3, Weight::light}, PaletteMember::ink,
                   "verdictSentence"),
              6);
    // Placed right under the headline so that it is read before the findings.
    if (m_verdict.sampleWords) {
        auto* note = new Note(QString::fromStdString(*m_verdict.sampleWords), PaletteMember::caution);
        note->setObjectName(QStringLiteral("sampleNote"));
        addSpaced(column, note, 8);
    }
    // Every line a sentence counts is shown under it.
    const auto addRows = [&](const std::vector<PaperDiff::Row>& rows, const char* name, bool compared = true) {
        for (const PaperDiff::Row& row : rows) {
            column->addSpacing(12);
            addFlaggedRow(column, row, name, compared);
        }
    };
    // The unsigned rows need no test of their own here: an empty list adds nothing under the
    // sentence.
    if (const auto all = m_verdict.allLinesMatchText()) {
        addSpaced(column, text(QString::fromStdString(*all), kMono12, PaletteMember::inkSoft, "allLinesMatch"), 10);
        addRows(m_verdict.unsignedRows(), "unsignedRow");
    }
    // "Signed." over a page that was not compared must not read as a page
    // that was checked.
    if (const auto notCompared = m_verdict.pageNotComparedText()) {
        addSpaced(column,
                  text(QString::fromStdString(*notCompared), kMono12, PaletteMember::inkSoft, "pageNotCompared"), 10);
        // What was printed besides it is said all the same.
        const auto more = m_verdict.unsignedLinesText();
        // A changed verdict shows its unsigned lines further down, after the differing ones.
        // Without this test they would appear twice.
        if (more && m_verdict.word != DocumentVerdict::Word::changed) {
            addSpaced(column, text(QString::fromStdString(*more), kMono12, PaletteMember::inkSoft, "unsignedSummary"),
                      18);
            addRows(m_verdict.unsignedRows(), "unsignedRow");
        }
    }
    if (m_verdict.word == DocumentVerdict::Word::changed) {
        // What differs comes before what was printed besides, and each list stands under its own
        // sentence.
        if (const auto summary = m_verdict.differenceSummary()) {
            addSpaced(column,
                      text(QString::fromStdString(*summary), kMono12, PaletteMember::inkSoft, "differenceSummary"), 18);
            addRows(m_verdict.differingRows(), "flaggedRow");
        }
        if (const auto more = m_verdict.unsignedLinesText()) {
            addSpaced(column, text(QString::fromStdString(*more), kMono12, PaletteMember::inkSoft, "unsignedSummary"),
                      18);
            addRows(m_verdict.unsignedRows(), "unsignedRow");
        }
    }
    // Ink that could not be read or compared comes after what was found on
    // the other lines, each place shown as the camera saw it: it neither
    // matches nor differs.
    const std::pair<std::optional<std::string>, std::vector<DocumentVerdict::UnreadInk>> unread[] = {
        {m_verdict.noModelLinesText(), m_verdict.noModelLines()},
        {m_verdict.lostLinesText(), m_verdict.lostLines()},
        {m_verdict.unreadLinesText(), m_verdict.unreadLines()},
        {m_verdict.tracesText(), m_verdict.traces},
    };
    // The order of the array is the order on screen. The array holds its own sentences and lists,
    // so the references stay good through the loop. Ink whose sentence is absent is passed over,
    // even if its list is not empty.
    for (const auto& [sentence, inks] : unread) {
        if (!sentence) continue;
        addSpaced(column, text(QString::fromStdString(*sentence), kMono12, PaletteMember::inkSoft, "unreadInkSummary"),
                  18);
        for (const DocumentVerdict::UnreadInk& ink : inks) {
            column->addSpacing(12);
            addInkRow(column, ink);
        }
    }

    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("detailsSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new Hairline(PaletteMember::rule));

    m_detailsButton = new KitButton([this] { toggleDetails(); });
    m_detailsButton->setObjectName(QStringLiteral("detailsButton"));
    m_detailsButton->setAccessibleName(QStringLiteral("Details"));
    auto* label = new QVBoxLayout(m_detailsButton);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    auto* title = text(QStringLiteral("Details"), TypeSpec{Family::serif, 20, TextStyle::title3, Weight::light},
                       PaletteMember::ink, "detailsTitle");
    // Set on the title, the arrow and the summary alike, so that a click on the words goes to the
    // button beneath them.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setNoWrap(true);
    // Left empty because showDetailsState() sets the arrow.
    m_arrow = text(QString(), TypeSpec{Family::mono, 12, TextStyle::body, Weight::regular}, PaletteMember::ruleStrong,
                   "detailsArrow");
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrow->setNoWrap(true);
    top->addWidget(title, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(m_arrow, 0, Qt::AlignVCenter);
    label->addLayout(top);
    m_summary = text(VerdictWords::summaryLine(m_verdict), TypeSpec{Family::mono, 10, TextStyle::caption2, Weight::regular},
                     PaletteMember::inkQuiet, "detailsSummary");
    m_summary->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(m_summary);
    stack->addWidget(m_detailsButton);

    // Built now even if it stays folded, so that opening it later only changes what is visible.
    m_details = makeDetails();
    stack->addWidget(m_details);
    addSpaced(column, section, 36);
    // Takes up spare height, so the rows stay together at the top of a tall window.
    column->addStretch(1);
    // Has to come last: it touches the button, the arrow, the summary and the details, which must
    // all exist by now.
    showDetailsState();
}

// Shows the page's line above the signed one. For a compared row, both lines present gives "On the
// page" over "What they signed"; without `read` it says "Not on the page", and without
// `signedText` it says "Not signed".
void DocumentVerdictView::addFlaggedRow(QVBoxLayout* column, const PaperDiff::Row& row, const char* name,
                                        bool compared)
{
    // The signed side comes first in the pair. Swapped, each line would be marked with the other
    // line's words.
    const auto [signedWords, readWords] = DocumentVerdict::changeWords(row);
    auto* block = new QWidget;
    block->setObjectName(QLatin1String(name));
    auto* across = new QHBoxLayout(block);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(12);
    auto* bar = new FlagBar(compared ? Tint(PaletteMember::caution) : Tint(PaletteMember::ruleStrong));
    bar->setObjectName(QStringLiteral("flaggedBar"));
    across->addWidget(bar);
    auto* parts = new QVBoxLayout;
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(4);
    if (!compared) {
        // What the camera made of a line it could not read says nothing of
        // what is printed there, and nothing read is no line missing.
        if (row.read) {
            parts->addWidget(text(QStringLiteral("As the camera read it"), kLabel, PaletteMember::inkQuiet, "readLabel"));
            parts->addWidget(markedLabel(*row.read, {}, false, PaletteMember::inkSoft, "readLine"));
            parts->addSpacing(8);
        }
    } else if (row.read) {
        parts->addWidget(text(QStringLiteral("On the page"), kLabel, PaletteMember::caution, "readLabel"));
        parts->addWidget(markedLabel(*row.read, readWords, false, PaletteMember::ink, "readLine"));
        parts->addSpacing(8);
    } else {
        parts->addWidget(text(QStringLiteral("Not on the page"), kLabel, PaletteMember::caution, "readLabel"));
        parts->addSpacing(8);
    }
    if (row.signedText) {
        parts->addWidget(text(QStringLiteral("What they signed"), kLabel, PaletteMember::inkQuiet, "signedLabel"));
        // The signed line marks its words by underlining, the page's line above by an amber
        // ground, which keeps the two sides apart. The signed side is shown whether or not the row
        // was compared.
        parts->addWidget(markedLabel(*row.signedText, signedWords, true, PaletteMember::inkSoft, "signedLine"));
    } else {
        parts->addWidget(text(QStringLiteral("Not signed"), kLabel, PaletteMember::inkQuiet, "signedLabel"));
    }
    // The stretch gives the text the width beside the bar, and the quoted lines wrap within it.
    across->addLayout(parts, 1);
    column->addWidget(block);
}

// Shows the picture of the ink when there is a usable one, otherwise the words the camera read.
// With neither, the label stands alone above the signed lines the ink hides.
void DocumentVerdictView::addInkRow(QVBoxLayout* column, const DocumentVerdict::UnreadInk& ink)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("unreadInkRow"));
    auto* across = new QHBoxLayout(block);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(12);
    auto* bar = new FlagBar(Tint(PaletteMember::caution));
    bar->setObjectName(QStringLiteral("flaggedBar"));
    across->addWidget(bar);
    auto* parts = new QVBoxLayout;
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(4);
    parts->addWidget(text(QStringLiteral("On the page"), kLabel, PaletteMember::caution, "readLabel"));
    // The crop holds one byte for each pixel, so 600 by 40 must come with 24000 bytes. QImage
    // takes the buffer without knowing its length and would read past the end of a shorter one.
    // The sides are tested as positive before the casts, since a negative number would turn into a
    // huge size.
    if (ink.crop && ink.crop->width > 0 && ink.crop->height > 0 &&
        ink.crop->grey.size() == static_cast<std::size_t>(ink.crop->width) * static_cast<std::size_t>(ink.crop->height)) {
        // The page as photographed, at most as wide as the column.
        const QImage picture(ink.crop->grey.data(), ink.crop->width, ink.crop->height, ink.crop->width,
                             QImage::Format_Grayscale8);
        auto* crop = new QLabel;
        crop->setObjectName(QStringLiteral("lineCrop"));
        // A crop 960 wide and 80 high is drawn at 480 by 40, while one 300 wide keeps its size.
        // The label holds the resulting pixmap and not `picture`, which merely borrows the crop's
        // bytes.
        const QPixmap pixmap = QPixmap::fromImage(picture.scaledToWidth(std::min(ink.crop->width, 480),
                                                                        Qt::SmoothTransformation));
        crop->setPixmap(pixmap);
        crop->setFixedSize(pixmap.size());
        crop->setAccessibleName(ink.read ? QStringLiteral("The page at this line; the camera read ") +
                                               QString::fromStdString(*ink.read)
                                         : QStringLiteral("The page at this line; the camera read no words in it"));
        // At the column's left edge, where the quoted lines of every row
        // start: a fixed-size picture would otherwise stand centred.
        parts->addWidget(crop, 0, Qt::AlignLeft);
    } else if (ink.read) {
        parts->addWidget(markedLabel(*ink.read, {}, false, PaletteMember::inkSoft, "readLine"));
    }
    parts->addSpacing(8);
    // One place of ink can hide several signed lines; each gets its own label. With none, the row
    // ends after the page's side.
    for (const std::string& line : ink.hides) {
        parts->addWidget(text(QStringLiteral("What they signed"), kLabel, PaletteMember::inkQuiet, "signedLabel"));
        parts->addWidget(markedLabel(line, {}, true, PaletteMember::inkSoft, "signedLine"));
    }
    across->addLayout(parts, 1);
    column->addWidget(block);
}

// Runs once, from the constructor, after `m_verdict` and `m_open` are set, since it reads both.
// Each part depends on what the verdict holds, so the block may come back empty. The caller puts
// it in a layout, which gives it a parent.
QWidget* DocumentVerdictView::makeDetails()
{
    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("detailsBlock"));
    auto* stack = new QVBoxLayout(details);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    // A string_view need not end in a zero byte, so its length goes along.
    const auto why = [&](const std::string_view words, const char* name) {
        auto* shown = new Why(QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())),
                              PaletteMember::inkQuiet);
        shown->setObjectName(QLatin1String(name));
        stack->addWidget(shown);
    };
    if (const auto& document = m_verdict.document) {
        // The time uses the same zone and locale as the headline, so a time given in both places
        // reads the same.
        const std::pair<const char*, QString> readouts[] = {
            {"signed", QString::fromStdString(m_verdict.signedAtText(zoneHere(), "en_US"))},
            {"Document code", QString::fromStdString(groupedDocumentCode(document->code))},
            {"Mark number", QString::fromStdString(groupedDocumentCode(m_verdict.locator))},
        };
        for (const auto& [label, value] : readouts) {
            auto* readout = new Readout(QLatin1String(label), value, PaletteMember::ink);
            readout->setObjectName(QStringLiteral("readout"));
            stack->addWidget(readout);
        }
        // The same test by which summaryLine() names Face ID, so the folded summary and the open
        // details agree.
        if (document->presence == "biometry_current_set") why(DocumentVerdict::howItWasSigned, "howItWasSigned");
    }
    if (m_verdict.pageCompared) why(DocumentVerdict::cameraCaveat, "cameraCaveat");
    if (m_verdict.source == DocumentVerdict::Source::published)
        why("The signer published this record. This phone checked it against the devices their mark lists now.",
            "publishedNote");
    if (const auto address = VerdictWords::proofAddress(m_verdict)) {
        // Shown only when nothing on this computer could open the proof.
        auto* unopened = text(QStringLiteral("Nothing on this computer could open the proof, so its address is copied."),
                              kMono12, PaletteMember::caution, "proofUnopened");
        unopened->hide();
        // The address is copied into the click handler because the optional it came from ends with
        // this block. The note is held through a QPointer because the opener may answer after this
        // view is gone.
        auto* link = new KitButton([this, target = *address, note = QPointer<KitText>(unopened)] {
            // Both are captured by value again, since this callback can run after the click
            // handler has returned. If the view has gone by then, the address is still copied and
            // only the note is skipped.
            m_open(target, [note, target] {
                // The address goes where the person can paste it elsewhere.
                QGuiApplication::clipboard()->setText(target.toString());
                if (note) note->show();
            });
        });
        link->setObjectName(QStringLiteral("proofLink"));
        const QString label = QString::fromUtf8(DocumentVerdict::proofLabel.data(),
                                                static_cast<qsizetype>(DocumentVerdict::proofLabel.size())) +
                              QString::fromUtf8(" \u2192");
        link->setAccessibleName(label);
        // Lets the person see the full address before opening it.
        link->setToolTip(address->toString());
        auto* words = new ActionWords(label, kMono12, PaletteMember::inkSoft);
        words->text()->setObjectName(QStringLiteral("proofLabel"));
        auto* frame = new QVBoxLayout(link);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->addWidget(words);
        // Keeps the button to the size of its words, so the empty space beside them does not open
        // the proof.
        link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        stack->addWidget(link);
        stack->addWidget(unopened);
    }
    if (m_verdict.recordedOnYourMark) {
        auto* chip = new StateChip(QString::fromUtf8(DocumentVerdict::recordedOnYourMarkLabel.data(),
                                                     static_cast<qsizetype>(DocumentVerdict::recordedOnYourMarkLabel.size())),
                                   StateChip::Tone::neutral);
        chip->setObjectName(QStringLiteral("recordedChip"));
        stack->addWidget(chip, 0, Qt::AlignLeading);
    }
    return details;
}

// Visibility is switched first, then the fade runs over the details already shown. Closing has no
// fade and takes effect at once.
void DocumentVerdictView::toggleDetails()
{
    m_detailsOpen = !m_detailsOpen;
    showDetailsState();
    if (!m_detailsOpen) return;
    // The details ease in.
    auto* fade = new QGraphicsOpacityEffect(m_details);
    // The widget owns the effect and deletes the one it replaces, so opening again during a fade
    // starts over with a new effect.
    m_details->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", m_details);
    animation->setDuration(180);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // A widget with an effect is painted by way of an extra image, which is of no use at full
    // opacity, so the effect is removed at the end. With `m_details` as the receiver, the
    // connection ends when that widget does.
    connect(animation, &QPropertyAnimation::finished, m_details, [details = m_details] {
        details->setGraphicsEffect(nullptr);
    });
    // The animation deletes itself when it stops; otherwise one more would gather under
    // `m_details` with each opening.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Brings the widgets in line with `m_detailsOpen` and does not change it, so it serves both the
// constructor and the toggle. The summary and the details take turns: open shows "‹" and the
// details, folded shows "›" and the summary.
void DocumentVerdictView::showDetailsState()
{
    m_arrow->setText(m_detailsOpen ? QString::fromUtf8("\u2039") : QString::fromUtf8("\u203A"));
    m_detailsButton->setAccessibleDescription(m_detailsOpen ? QStringLiteral("Hides the details")
                                                            : QStringLiteral("Shows the details"));
    m_summary->setVisible(!m_detailsOpen);
    m_details->setVisible(m_detailsOpen);
}

} // namespace velmora::app
