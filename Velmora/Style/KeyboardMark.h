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

// How far outside a control the ring of ringOutside reaches, and the clear
// space it leaves between itself and the control's edge.
inline constexpr int ringReach = 5;
inline constexpr int ringClearance = 3;

// Draws the control's ring outside its rectangle while it shows the
// keyboard mark, over what lies around it. The kit's buttons have no margin
// of their own: their words begin at their very edge, so a ring inside the
// rectangle would run through the first letter.
void ringOutside(QWidget* control);

} // namespace velmora::app
