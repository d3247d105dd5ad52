#pragma once

#include <QRectF>

class QAbstractButton;
class QPainter;
class QWidget;

namespace velmora::app {

// Lets Enter and Return press the button while it has the keyboard, as
// Space does: once per stroke, never on a held key's repeats, and not while
// the button is disabled.
void pressedByEnter(QAbstractButton* button);

// The mark a kit control draws around `area` while it has the keyboard: a
// ring in ink, which stands well apart from paper in either appearance.
void drawFocusRing(QPainter& painter, const QWidget* control, const QRectF& area, qreal radius);

} // namespace velmora::app
