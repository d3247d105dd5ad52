/*
 * Paints a square tick box in the middle of the widget and lets the whole widget take the click.
 * State, appearance and keyboard mark are read afresh at each paint, so a colour is looked up for
 * the moment it is drawn and none is kept.
 */
#include "Velmora/Style/KitCheckBox.h"

#include "Velmora/Style/KeyboardMark.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora::app {

namespace {
// Room around the box for the keyboard ring.
constexpr int margin = 4;
} // namespace

KitCheckBox::KitCheckBox(Tint tint, QWidget* parent) : QCheckBox(parent), m_tint(tint)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    pressedByEnter(this);
}

// 18 for the box and 4 on either side: 26 by 26.
QSize KitCheckBox::sizeHint() const { return {side + 2 * margin, side + 2 * margin}; }

QSize KitCheckBox::minimumSizeHint() const { return sizeHint(); }

// The box is painted centred, not where the style would put its indicator, so the style's click
// area would not match it.
bool KitCheckBox::hitButton(const QPoint& position) const { return rect().contains(position); }

void KitCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opacity applies only to what is drawn after it, so it comes before the box, tick and ring.
    if (!isEnabled()) painter.setOpacity(0.4);
    const QRectF box(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
    constexpr qreal radius = 4;
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::colourFor(this, m_tint));
        painter.drawRoundedRect(box, radius, radius);
        QPainterPath tick;
        tick.moveTo(box.left() + side * 0.25, box.top() + side * 0.52);
        tick.lineTo(box.left() + side * 0.43, box.top() + side * 0.70);
        tick.lineTo(box.left() + side * 0.76, box.top() + side * 0.32);
        painter.setPen(QPen(Palette::colourFor(this, PaletteMember::paper), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        // Soft ink, not a rule: an empty box is the only sign that the
        // option is there and off.
        constexpr qreal edge = 1.5;
        painter.setPen(QPen(Palette::colourFor(this, PaletteMember::inkSoft), edge));
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its path: moving the path in by 0.75 puts the outer side of the 1.5 edge
        // exactly on the box, the same size as when ticked.
        painter.drawRoundedRect(box.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), radius, radius);
    }
    if (showsKeyboardMark(this)) {
        painter.setPen(QPen(Palette::colourFor(this, PaletteMember::ink), 1));
        painter.setBrush(Qt::NoBrush);
        // The ring's outer side lies 2.5 + 0.5 = 3 beyond the box, inside the margin of 4; a
        // smaller margin could clip it.
        painter.drawRoundedRect(box.adjusted(-2.5, -2.5, 2.5, 2.5), radius + 2, radius + 2);
    }
}

} // namespace velmora::app
