/*
 * Computes and strokes the corner marks of a rectangle, and works out how overlay content is
 * turned to match the camera's holding. Points run from corners through path to stroke, which
 * alone touches the painter. Independently of that, transform takes its size from contentSize, so
 * both swap width and height in the same cases.
 */
#include "Velmora/Scanner/Brackets.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace velmora::app {

std::array<Brackets::Corner, 4> Brackets::corners(const QRectF& r)
{
    // A 300 by 200 rectangle gives legs of 0.22 * 200 = 44 on both sides.
    const qreal leg = 0.22 * std::min(r.width(), r.height());
    return {{
        {QPointF(r.left() + leg, r.top()), QPointF(r.left(), r.top()), QPointF(r.left(), r.top() + leg)},
        {QPointF(r.right() - leg, r.top()), QPointF(r.right(), r.top()), QPointF(r.right(), r.top() + leg)},
        {QPointF(r.left() + leg, r.bottom()), QPointF(r.left(), r.bottom()), QPointF(r.left(), r.bottom() - leg)},
        {QPointF(r.right() - leg, r.bottom()), QPointF(r.right(), r.bottom()), QPointF(r.right(), r.bottom() - leg)},
    }};
}

QPainterPath Brackets::path(const QRectF& rect)
{
    QPainterPath p;
    for (const Corner& c : corners(rect)) {
        p.moveTo(c[0]);
        p.lineTo(c[1]);
        p.lineTo(c[2]);
    }
    return p;
}

void Brackets::stroke(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    QPen pen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(rect));
    painter.restore();
}

QSizeF OrientedOverlay::contentSize(QSizeF container) const
{
    return ScanOrientation::isLandscape(holding) ? container.transposed() : container;
}

QTransform OrientedOverlay::transform(QSizeF container) const
{
    const QSizeF content = contentSize(container);
    QTransform t;
    // Qt applies the last added step to a point first: centre on the origin, turn, then move to
    // the container's middle. For a landscape holding in a 400 by 800 container, the content's
    // centre (400, 200) lands on (200, 400).
    t.translate(container.width() / 2, container.height() / 2);
    t.rotate(ScanOrientation::angle(holding));
    t.translate(-content.width() / 2, -content.height() / 2);
    return t;
}

} // namespace velmora::app
