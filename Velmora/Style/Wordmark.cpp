/*
 * Draws the product's name as a vector outline, and stacks a mark above it with an optional
 * caption. Sizes flow from one number: frameFor and baselineFor scale the artwork's fixed
 * proportions, and artwork stretches the letters of the serif font into that frame at each paint.
 * Lockup works out its metrics once, in its constructor, and uses them to set the fixed sizes of
 * its children. Changing the size therefore means building a new widget.
 */
#include "Velmora/Style/Wordmark.h"

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Typeface.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace velmora::app {

namespace {
constexpr qreal artWidth = 677.0;
constexpr qreal artHeight = 203.48;
constexpr qreal artBaseline = 148.98;
} // namespace

Wordmark::Wordmark(qreal size, qreal scale, QWidget* parent) : QWidget(parent), m_size(size), m_scale(scale)
{
    setObjectName(QStringLiteral("wordmark"));
    setAccessibleName(QStringLiteral("Velmora"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF Wordmark::frameFor(qreal size, qreal scale)
{
    // For size 40 and scale 1, k is 0.2 and the frame is 135.4 by 40.696, which sizeHint rounds up
    // to 136 by 41.
    const qreal k = size * scale / 200.0;
    return {artWidth * k, artHeight * k};
}

qreal Wordmark::baselineFor(qreal size, qreal scale)
{
    return artBaseline * size * scale / 200.0;
}

QPainterPath Wordmark::artwork(const QSizeF& frame)
{
    // The logotype is the name set in the serif, stretched to the artwork's
    // box so that its baseline falls where the proportions put it.
    QFont font = Typeface::font(TypeScale::heading(100));
    QPainterPath text;
    text.addText(0, 0, font, QStringLiteral("velmora"));
    const QRectF bounds = text.boundingRect();
    // With no outline the width below would be zero and the division would fail, so nothing is
    // drawn.
    if (bounds.isEmpty()) {
        return {};
    }
    // Both factors come from the frame's width; its height is not read, so the frame should have
    // the proportions frameFor gives.
    const qreal k = frame.width() / artWidth;
    const qreal ascent = -bounds.top();               // above the baseline
    const qreal sx = frame.width() / bounds.width();
    // The floor of 1 prevents division by zero when the outline does not rise above the baseline.
    const qreal sy = (artBaseline * k) / std::max<qreal>(ascent, 1);
    // QTransform applies the last call to the points first: the left edge moves to 0 in font
    // units, then the outline is scaled, then the baseline drops into place. Another order would
    // scale the offsets too.
    QTransform transform;
    transform.translate(0, artBaseline * k);
    transform.scale(sx, sy);
    transform.translate(-bounds.left(), 0);
    return transform.map(text);
}

QSize Wordmark::sizeHint() const
{
    const QSizeF frame = frameFor(m_size, m_scale);
    return {static_cast<int>(std::ceil(frame.width())), static_cast<int>(std::ceil(frame.height()))};
}

void Wordmark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::colourFor(this, PaletteMember::markInk));
    painter.drawPath(artwork(frameFor(m_size, m_scale)));
}

namespace {

class LockupMark : public QWidget {
public:
    LockupMark(NoticeTrace mark, qreal lineWidth, QWidget* parent)
        : QWidget(parent), m_mark(std::move(mark)), m_lineWidth(lineWidth)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::colourFor(this, PaletteMember::markInk), m_lineWidth, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
        // Keeps sharp corners pointed up to five line widths; beyond that Qt cuts them off.
        pen.setMiterLimit(5);
        painter.setPen(pen);
        painter.drawPath(MarkShape::outline(m_mark.path, m_mark.width, QRectF(rect())));
    }

private:
    NoticeTrace m_mark;
    qreal m_lineWidth;
};

} // namespace

Lockup::Metrics Lockup::metrics(qreal size, qreal scale, double aspect)
{
    const qreal c = size * scale;
    Metrics m{};
    m.markWidth = 2 * c * 661 / 200;
    m.markHeight = m.markWidth * aspect;
    // For c = 100, an aspect of 0.03 gives a mark 19.83 high and a gap of 18.38; an aspect of 0.05
    // gives 33.05, and the gap stops at its floor of 12.
    m.gap = std::max(0.12 * c, 0.3821 * c - m.markHeight);
    m.lineWidth = std::max<qreal>(0.0153 * c, 1.0);
    return m;
}

// The aspect must be read here, before the body moves the mark into LockupMark.
Lockup::Lockup(NoticeTrace mark, qreal size, std::optional<QString> caption, qreal scale, QWidget* parent)
    : QWidget(parent), m_metrics(metrics(size, scale, MarkShape::aspect(mark.path, mark.width)))
{
    setObjectName(QStringLiteral("lockup"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(static_cast<int>(std::lround(m_metrics.gap)));
    auto* shape = new LockupMark(std::move(mark), m_metrics.lineWidth, this);
    shape->setObjectName(QStringLiteral("lockupMark"));
    shape->setFixedSize(static_cast<int>(std::lround(m_metrics.markWidth)),
                        static_cast<int>(std::lround(m_metrics.markHeight)));
    stack->addWidget(shape, 0, Qt::AlignLeft);

    auto* rowBox = new QWidget(this);
    // The row is as wide as the mark, so the stretch below pushes a caption to the mark's right
    // edge.
    rowBox->setFixedWidth(static_cast<int>(std::lround(m_metrics.markWidth)));
    auto* row = new QHBoxLayout(rowBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    BaselineRow line(row);
    line.addWidget(new Wordmark(size, scale, rowBox));
    if (caption) {
        row->addStretch(1);
        row->addSpacing(16);
        auto* tag = new Tag(*caption, true, std::nullopt, rowBox);
        tag->setObjectName(QStringLiteral("lockupCaption"));
        line.addWidget(tag);
    } else {
        row->addStretch(1);
    }
    stack->addWidget(rowBox, 0, Qt::AlignLeft);
    setAccessibleName(caption ? QStringLiteral("Velmora, ") + *caption : QStringLiteral("Velmora"));
}

} // namespace velmora::app
