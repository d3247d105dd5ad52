#pragma once

#include "VelmoraVault/Scanner/ScanOrientation.h"

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <array>

class QPainter;
class QColor;

namespace velmora::app {

// The four corners of a rectangle and nothing between them: where the card
// is, or is expected, in the picture.
namespace Brackets {

// One corner: the end of one leg, the corner, the end of the other leg.
using Corner = std::array<QPointF, 3>;

// The four corners in drawing order (top left, top right, bottom left,
// bottom right), each leg 0.22 of the rectangle's shorter side. An empty
// rectangle gives four corners shrunk to its origin.
std::array<Corner, 4> corners(const QRectF& rect);

// The corners as four open polylines, for the caller to stroke (a painter
// path drops legs of no length).
QPainterPath path(const QRectF& rect);

// Strokes the corners of `rect` as the scan screen draws them: 1.5 wide,
// rounded caps, mitred joins.
void stroke(QPainter& painter, const QRectF& rect, const QColor& colour);

} // namespace Brackets

// How content is laid out for the way the camera is held: built at the
// container's size, or at its turned size for a landscape holding, then
// turned about the centre by the holding's angle.
struct OrientedOverlay {
    ScanOrientation::Holding holding = ScanOrientation::Holding::portrait;
    // Whether a change of holding is animated.
    bool animated = true;

    // The size the content is built at inside a container of `container`.
    QSizeF contentSize(QSizeF container) const;
    // From content coordinates to the container's.
    QTransform transform(QSizeF container) const;
    // How long a change of holding takes, in milliseconds (0 when not animated).
    int changeMillis() const { return animated ? 250 : 0; }
};

} // namespace velmora::app
