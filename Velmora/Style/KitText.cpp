#include "Velmora/Style/KitText.h"

#include "Velmora/Style/ClearLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <limits>

namespace velmora::app {

KitText::KitText(const QString& text, const TypeSpec& spec, Tint tint, QWidget* parent)
    : QWidget(parent), m_text(text), m_spec(spec), m_tint(tint), m_font(Typeface::font(spec))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_text);
}

void KitText::setText(const QString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(m_text);
    changed();
}

void KitText::setSpec(const TypeSpec& spec)
{
    if (spec == m_spec) {
        return;
    }
    m_spec = spec;
    m_font = Typeface::font(spec);
    changed();
}

void KitText::setTint(Tint tint)
{
    if (tint == m_tint) {
        return;
    }
    m_tint = tint;
    update();
}

void KitText::setMaxLines(int lines)
{
    m_maxLines = std::max(0, lines);
    changed();
}

void KitText::setNoWrap(bool noWrap)
{
    m_noWrap = noWrap;
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(noWrap ? QSizePolicy::Minimum : QSizePolicy::Preferred);
    setSizePolicy(policy);
    changed();
}

void KitText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void KitText::setMinimumTextWidth(qreal width)
{
    m_minTextWidth = width;
    changed();
}

QString KitText::shownText() const
{
    return m_spec.upperCase ? m_text.toUpper() : m_text;
}

QColor KitText::drawnColour() const
{
    return Palette::colourFor(this, m_tint);
}

void KitText::changed()
{
    updateGeometry();
    update();
    // A shown text that now needs another size gets it before the next
    // paint, together with the button or row around it; left to the queued
    // layout requests, a header would be painted once with a new title cut
    // to its old width.
    const Needs needs{sizeHint(), heightForWidth(width())};
    if (needs != m_needs) {
        m_needs = needs;
        layOutNow(this);
    }
}

qreal KitText::naturalWidth() const
{
    const QFontMetricsF metrics(m_font);
    qreal widest = 0;
    for (const QString& line : shownText().split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return std::max(widest, m_minTextWidth);
}

KitText::Laid KitText::layoutAt(qreal width, QPainter* painter, const QColor& colour) const
{
    const QFontMetricsF metrics(m_font);
    Laid laid;
    if (m_text.isEmpty()) {
        return laid;
    }
    const bool wraps = !m_noWrap && m_maxLines != 1;
    qreal y = 0;
    const QStringList paragraphs = shownText().split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QString body = paragraph;
        if (m_maxLines == 1) {
            body = metrics.elidedText(paragraph, Qt::ElideRight, width);
        }
        QTextLayout layout(body, m_font);
        QTextOption option;
        option.setWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        option.setAlignment(m_alignment);
        layout.setTextOption(option);
        layout.beginLayout();
        while (m_maxLines == 0 || laid.lines < m_maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(wraps ? width : std::max(width, metrics.horizontalAdvance(body) + 1));
            if (laid.lines > 0) {
                y += m_spec.lineSpacing;
            }
            line.setPosition(QPointF(0, y));
            y += line.height();
            ++laid.lines;
        }
        layout.endLayout();
        if (painter != nullptr) {
            painter->setPen(colour);
            qreal shift = 0;
            if (!wraps && (m_alignment & Qt::AlignRight)) {
                shift = std::max<qreal>(0, width - metrics.horizontalAdvance(body));
            }
            layout.draw(painter, QPointF(shift, 0));
        }
        if (m_maxLines > 0 && laid.lines >= m_maxLines) {
            break;
        }
    }
    laid.height = y;
    return laid;
}

qreal KitText::firstBaseline() const
{
    // The first line is laid out at the top, so its baseline lies its
    // ascent down; a fallback font on that line can make it deeper.
    QTextLayout layout(shownText().section(QLatin1Char('\n'), 0, 0), m_font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(std::numeric_limits<qreal>::max() / 4);
    }
    layout.endLayout();
    return line.isValid() ? line.ascent() : QFontMetricsF(m_font).ascent();
}

int KitText::lineCount(int width) const
{
    return layoutAt(width, nullptr, QColor()).lines;
}

int KitText::heightForWidth(int width) const
{
    if (m_text.isEmpty()) {
        return 0;
    }
    return static_cast<int>(std::ceil(layoutAt(width, nullptr, QColor()).height));
}

QSize KitText::sizeHint() const
{
    const int width = static_cast<int>(std::ceil(naturalWidth()));
    return {width, heightForWidth(width)};
}

QSize KitText::minimumSizeHint() const
{
    if (m_noWrap) {
        return sizeHint();
    }
    // Wrapping text may be squeezed to a word's width, and at its full width
    // it is at its shortest. Layouts ask for the height at the width they
    // give; a minimum taken at the narrowest width would hold every block of
    // text many lines taller than it ever is.
    const int natural = static_cast<int>(std::ceil(naturalWidth()));
    const int width = std::min(natural, static_cast<int>(std::ceil(std::max<qreal>(m_minTextWidth, 40))));
    return {width, heightForWidth(natural)};
}

void KitText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    layoutAt(width(), &painter, drawnColour());
}

} // namespace velmora::app
