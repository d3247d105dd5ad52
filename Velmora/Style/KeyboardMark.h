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

// Whether the control is to show that it has the keyboard: it has the
// focus, and the person has moved the focus with the keyboard in its window.
// A control that got the focus because its window opened, or from the mouse,
// shows nothing, so a screen looks the same until the keyboard is used.
bool showsKeyboardMark(const QWidget* control);

// The mark a kit control draws around `area` while it has the keyboard: a
// ring in ink, which stands well apart from paper in either appearance.
void drawFocusRing(QPainter& painter, const QWidget* control, const QRectF& area, qreal radius);

} // namespace velmora::app
