/*
 * Implements the kit's text styles, its rules, and the small blocks composed of them. The text
 * types only choose a type and colour for KitText, while the ground and the lines paint themselves
 * and look their colour up at each paint. Row and Said assemble their children once, in the
 * constructor, and leave out parts that have no text. Readouts also work together: when one joins
 * a parent or is about to be shown, it finds its neighbours and gives all their labels one width.
 */
#include "Velmora/Style/TextBlocks.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora::app {

Substrate::Substrate(qreal intensity, QWidget* parent) : QWidget(parent), m_intensity(intensity)
{
    setObjectName(QStringLiteral("substrate"));
}

void Substrate::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::paper));
}

Heading::Heading(const QString& text, qreal size, Tint colour, QWidget* parent)
    : KitText(text, TypeScale::heading(size), colour, parent)
{
    setAccessibleDescription(QStringLiteral("header"));
}

Note::Note(const QString& text, Tint colour, QWidget* parent) : KitText(text, TypeScale::note, colour, parent) {}

Why::Why(const QString& text, Tint colour, QWidget* parent) : KitText(text, TypeScale::why, colour, parent) {}

Hairline::Hairline(Tint colour, QWidget* parent) : QWidget(parent), m_colour(colour)
{
    // Widgets are whole logical pixels high; the line inside is drawn at one
    // device pixel.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

qreal Hairline::thickness(qreal displayScale)
{
    // At scale 2 the line is 0.5 logical points, at 1.5 about 0.67; either comes to one device
    // pixel.
    return displayScale > 1 ? 1.0 / displayScale : 1.0;
}

qreal Hairline::lineHeight() const
{
    return thickness(devicePixelRatioF());
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), lineHeight()), Palette::colourFor(this, m_colour));
}

RuleLine::RuleLine(Tint tint, qreal height, QWidget* parent) : QWidget(parent), m_tint(tint), m_height(height)
{
    // Widget heights are whole numbers, so the height is rounded up: a 1.5-point rule gets a
    // widget 2 high.
    setFixedHeight(static_cast<int>(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RuleLine::setTint(Tint tint)
{
    m_tint = tint;
    update();
}

void RuleLine::setThickness(qreal height)
{
    m_height = height;
    setFixedHeight(static_cast<int>(std::ceil(height)));
    // Needed even when the widget's height stays the same: going from 1.2 to 1.8 leaves it at 2,
    // so no resize would trigger the repaint.
    update();
}

QSize RuleLine::sizeHint() const
{
    // No preferred width; the expanding policy set in the constructor takes whatever is offered.
    return {0, static_cast<int>(std::ceil(m_height))};
}

void RuleLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn against the bottom edge, so the rounding slack falls above the rule: 1.5 in a widget 2
    // high starts at 0.5.
    painter.fillRect(QRectF(0, height() - m_height, width(), m_height), Palette::colourFor(this, m_tint));
}

Row::Row(const QString& what, const QString& why, const TypeSpec& whatFont, QWidget* trailing, QWidget* below,
         QWidget* parent)
    : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 14);
    stack->setSpacing(7);

    auto* rule = new Hairline(PaletteMember::rule, this);
    rule->setObjectName(QStringLiteral("rowRule"));
    auto* ruleBlock = new QVBoxLayout();
    // The 9 here and the stack's spacing of 7 put 16 points between the hairline and the title.
    ruleBlock->setContentsMargins(0, 0, 0, 9);
    ruleBlock->setSpacing(0);
    ruleBlock->addWidget(rule);
    stack->addLayout(ruleBlock);

    auto* line = new QHBoxLayout();
    line->setSpacing(12);
    BaselineRow onBaseline(line);
    m_what = new KitText(what, whatFont, PaletteMember::ink, this);
    m_what->setObjectName(QStringLiteral("rowWhat"));
    onBaseline.addWidget(m_what, 1);
    // A flexible space of at least 8 points follows the title, with the row's
    // spacing on both of its sides; the layout spaces only between widgets,
    // so the fixed part carries the second spacing.
    line->addSpacing(8 + 12);
    // With the 20 just added and the one spacing of 12 between the widgets, the title and the
    // trailing view stand at least 32 apart, that is 12 + 8 + 12.
    if (trailing != nullptr) {
        trailing->setParent(this);
        onBaseline.addWidget(trailing, 0, Qt::AlignRight);
    }
    stack->addLayout(line);

    if (below != nullptr) {
        below->setParent(this);
        stack->addWidget(below);
    }
    // Without an explanation no widget is made, so whyText() returns null and the stack adds no
    // spacing for it.
    if (!why.isEmpty()) {
        m_why = new Why(why, PaletteMember::inkQuiet, this);
        m_why->setObjectName(QStringLiteral("rowWhy"));
        stack->addWidget(m_why);
    }
}

Readout::Readout(const QString& label, const QString& value, Tint colour, QWidget* parent) : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    m_label = new KitText(label, TypeScale::readoutLabel, PaletteMember::inkQuiet, this);
    m_label->setObjectName(QStringLiteral("readoutLabel"));
    // Kept on one line, because the column's width is measured from the text set on a single line.
    m_label->setNoWrap(true);
    m_label->setMinimumTextWidth(minimumLabelWidth);
    m_value = new KitText(value, TypeScale::readoutValue, colour, this);
    m_value->setObjectName(QStringLiteral("readoutValue"));
    BaselineRow onBaseline(line);
    onBaseline.addWidget(m_label);
    onBaseline.addWidget(m_value, 1);
}

bool Readout::event(QEvent* event)
{
    // Joining a widget, or being readied to be shown in it, is when the
    // column it joins may have grown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) lineUpColumn();
    return QWidget::event(event);
}

// Measured from the text, not from the label's present width, so a width set by an earlier pass
// does not feed into the next one.
qreal Readout::ownLabelWidth() const
{
    return std::max<qreal>(minimumLabelWidth, QFontMetricsF(m_label->textFont()).horizontalAdvance(m_label->shownText()));
}

void Readout::lineUpColumn()
{
    // The column is the nearest block around the readout that holds other
    // readouts too, at any depth: a readout set in a line of its own beside
    // a chip lines up with those under it. The search stops at a scrolling
    // page or the window, beyond which another screen's readouts stand.
    QList<Readout*> column{this};
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        // The search covers all depths and finds this readout too, so a count above one means it
        // has company. With no company found, the column stays this readout alone.
        const QList<Readout*> held = up->findChildren<Readout*>();
        if (held.size() > 1) {
            column = held;
            break;
        }
        // A scrolled page is a child of the viewport, whose parent is the scroll area, hence the
        // two steps up. The test follows the search, so the page or window itself is still looked
        // through.
        const QWidget* above = up->parentWidget();
        if (up->isWindow() || (above != nullptr && qobject_cast<const QAbstractScrollArea*>(above->parentWidget()) != nullptr))
            break;
    }
    // Labels needing 50, 71.3 and 58 points count as 64, 71.3 and 64, and all three are set to 72.
    // Rounding up keeps the widest from being cut short.
    qreal widest = 0;
    for (const Readout* readout : column) widest = std::max(widest, readout->ownLabelWidth());
    for (Readout* readout : column) readout->m_label->setMinimumTextWidth(std::ceil(widest));
}

ErrorWords errorWords(const QString& text)
{
    // The sentence occurs with a typographic or a straight apostrophe, and each spelling has to
    // match exactly at the start of the text. Text that matches neither, empty text included,
    // comes back whole as the headline.
    static const QString typographic = QStringLiteral("The operation couldn\u2019t be completed.");
    static const QString straight = QStringLiteral("The operation couldn't be completed.");
    const QString* prefix = nullptr;
    if (text.startsWith(typographic, Qt::CaseSensitive)) {
        prefix = &typographic;
    } else if (text.startsWith(straight, Qt::CaseSensitive)) {
        prefix = &straight;
    }
    if (prefix == nullptr) {
        return {text, std::nullopt};
    }
    QString rest = text.mid(prefix->size());
    // Spaces and tabs only: line breaks in the detail are kept.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // Trims both ends by index. For "The operation couldn't be completed. Disk full" the rest is "
    // Disk full" and the detail becomes "Disk full". If only blanks remain, start reaches end and
    // the rest is empty.
    qsizetype start = 0;
    qsizetype end = rest.size();
    while (start < end && blank(rest[start])) {
        ++start;
    }
    while (end > start && blank(rest[end - 1])) {
        --end;
    }
    rest = rest.mid(start, end - start);
    ErrorWords words{QStringLiteral("That did not go through."), std::nullopt};
    // The generic sentence on its own leaves no detail, rather than an empty one, so Said adds no
    // second line.
    if (!rest.isEmpty()) {
        words.detail = rest;
    }
    return words;
}

Said::Said(const QString& text, QWidget* parent) : QWidget(parent)
{
    const ErrorWords words = errorWords(text);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    m_headline = new KitText(words.headline, TypeScale::saidHeadline, PaletteMember::negative, this);
    m_headline->setObjectName(QStringLiteral("saidHeadline"));
    stack->addWidget(m_headline);
    // detail() stays null when there is nothing below the headline, so callers have to check it.
    if (words.detail) {
        m_detail = new KitText(*words.detail, TypeScale::saidDetail, PaletteMember::inkQuiet, this);
        m_detail->setObjectName(QStringLiteral("saidDetail"));
        stack->addWidget(m_detail);
    }
}

} // namespace velmora::app
