/*
 * Builds the clickable rows of the document sheets as buttons with a laid-out face, and holds
 * small helpers for naming, removing and saving. In the choice and details rows the children let
 * mouse events through, so a click on the words or the hairline reaches the button itself. A
 * choice row takes its look from its constructor, while the folded group keeps its children and
 * switches their visibility. Saving a copy goes on in the file panel's callback, and a failure
 * comes back as a sentence through the caller's function.
 */
#include "Velmora/Documents/DocumentControls.h"

#include "Velmora/Devices/FilePanels.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Support/AtomicFile.h"

#include <QAccessible>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

TypeSpec markSpec()
{
    TypeSpec spec;
    spec.family = Family::mono;
    spec.size = 12;
    spec.style = TextStyle::body;
    return spec;
}

// Size and weight are fixed here; the caller picks the text style, title3 for a choice and body
// for the "Details" line.
TypeSpec serifLine(TextStyle style)
{
    TypeSpec spec;
    spec.family = Family::serif;
    spec.size = 20;
    spec.style = style;
    spec.weight = Weight::light;
    return spec;
}

} // namespace

// The glyph and both tints are settled here from `chosen`: true gives "●" in accent beside a title
// in ink, false gives "○" in inkQuiet beside inkSoft. No method changes them later, so a new
// choice needs a new row.
AudienceChoice::AudienceChoice(const QString& title, bool chosen, std::function<void()> choose, QWidget* parent)
    : KitButton(std::move(choose), parent), m_chosen(chosen)
{
    setAccessibleName(title);
    // Read out as selected; the marks themselves are not read.
    setCheckable(true);
    setChecked(chosen);
    auto* outer = new QVBoxLayout(this);
    // The 14 below equals the 14 added under the hairline, which leaves the words evenly spaced
    // between the rule and the bottom edge.
    outer->setContentsMargins(0, 0, 0, 14);
    outer->setSpacing(0);
    auto* rule = new Hairline(PaletteMember::rule);
    rule->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->addWidget(rule);
    outer->addSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_mark = new KitText(chosen ? QStringLiteral("●") : QStringLiteral("○"), markSpec(),
                         chosen ? PaletteMember::accent : PaletteMember::inkQuiet);
    m_mark->setObjectName(QStringLiteral("choiceMark"));
    m_mark->setAccessibleName(QString());
    m_title = new KitText(title, serifLine(TextStyle::title3), chosen ? PaletteMember::ink : PaletteMember::inkSoft);
    m_title->setObjectName(QStringLiteral("choiceTitle"));
    for (QWidget* w : {static_cast<QWidget*>(m_mark), static_cast<QWidget*>(m_title)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    // The stretch gives the title the width left beside the mark. Both are held to the top, so the
    // mark stays level with the first line if the title wraps.
    row->addWidget(m_title, 1, Qt::AlignTop);
    outer->addLayout(row);
}

FoldedDetails::FoldedDetails(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("foldedDetails"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    m_toggle = new KitButton([this] { setOpen(!m_open); });
    m_toggle->setObjectName(QStringLiteral("detailsToggle"));
    m_toggle->setAccessibleName(QStringLiteral("Details"));
    m_toggle->setMinimumHeight(44);
    auto* label = new QVBoxLayout(m_toggle);
    label->setContentsMargins(0, 0, 0, 10);
    label->setSpacing(0);
    auto* rule = new Hairline(PaletteMember::rule);
    rule->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(rule);
    label->addSpacing(10);
    auto* row = new QHBoxLayout;
    auto* word = new KitText(QStringLiteral("Details"), serifLine(TextStyle::body), PaletteMember::ink);
    m_chevron = new KitText(QStringLiteral("›"), markSpec(), PaletteMember::inkSoft);
    m_chevron->setObjectName(QStringLiteral("detailsChevron"));
    for (QWidget* w : {static_cast<QWidget*>(word), static_cast<QWidget*>(m_chevron)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(word, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    label->addLayout(row);
    stack->addWidget(m_toggle);

    // Hidden at the end of the constructor to agree with `m_open` being false and the "›" already
    // set. setOpen() is not run here, so a change to the starting state has to touch all three.
    m_group = new QWidget;
    m_group->setObjectName(QStringLiteral("detailsGroup"));
    m_groupLayout = new QVBoxLayout(m_group);
    m_groupLayout->setContentsMargins(0, 0, 0, 0);
    m_groupLayout->setSpacing(10);
    stack->addWidget(m_group);
    m_group->hide();
}

// The layout makes the widget a child of the group, so it is deleted with the group and folds with
// it, whether added while open or closed.
void FoldedDetails::addContent(QWidget* widget) { m_groupLayout->addWidget(widget); }

// Sets the state outright; the flipping is done by the toggle's click. A second call with the same
// value changes nothing.
void FoldedDetails::setOpen(bool open)
{
    m_open = open;
    m_chevron->setText(open ? QStringLiteral("⌄") : QStringLiteral("›"));
    m_group->setVisible(open);
}

// `spaceAround` counts twice, under the words as a margin and above them as spacing: with 14 and
// `ruled`, the button is the hairline, 14, the words, 14.
ActionLabel::ActionLabel(const QString& words, Tint tint, int spaceAround, bool ruled, std::function<void()> action,
                         QWidget* parent)
    : KitButton(std::move(action), parent)
{
    setAccessibleName(words);
    TypeSpec spec;
    spec.family = Family::mono;
    spec.size = 11;
    spec.style = TextStyle::caption;
    spec.tracking = 1.6;
    spec.upperCase = true;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, spaceAround);
    layout->setSpacing(0);
    if (ruled) {
        auto* rule = new Hairline(PaletteMember::rule);
        rule->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(rule);
    }
    layout->addSpacing(spaceAround);
    auto* shown = new ActionWords(words, spec, tint);
    m_words = shown->text();
    m_words->setObjectName(QStringLiteral("actionWords"));
    layout->addWidget(shown, 0, Qt::AlignLeft);
}

// The length is passed along, so a zero byte inside the text does not end it early.
QString displayText(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Hands the same widget back, so naming can sit inside the call that adds it to a layout.
QWidget* named(QWidget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Null is accepted. Once the parent is taken away nothing else would delete the widget, so
// deleteLater() has to follow.
void discard(QWidget* widget)
{
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// `file` and `failed` are captured by value because the panel may answer after this call has
// returned. No chosen place means neither a copy nor a report, and an empty `failed` is allowed.
// The source is opened only once a place is chosen, so a file that has gone by then is reported.
void saveCopy(FilePanels& panels, QWidget* parent, const QString& file, std::function<void(QString)> failed)
{
    panels.save(parent, QFileInfo(file).fileName(), [file, failed](std::optional<QString> where) {
        if (!where) return;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            // Qt's own description is not for the person.
            if (failed) failed(QStringLiteral("The file could not be read, so no copy was saved. Try again."));
            return;
        }
        // The source is read into memory before the write begins.
        const QByteArray bytes = in.readAll();
        try {
            AtomicFile::write(std::filesystem::path(where->toStdString()),
                              reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size()));
        } catch (const std::exception& error) {
            // The exception ends here as a sentence and does not pass into the panel that ran the
            // callback.
            if (failed) failed(QString::fromStdString(FailureWords::sentence(error)));
        }
    });
}

} // namespace velmora::app
