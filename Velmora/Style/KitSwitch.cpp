#include "Velmora/Style/KitSwitch.h"

#include "Velmora/Style/KeyboardMark.h"

#include <QPainter>

namespace velmora::app {

KitSwitch::KitSwitch(bool on, Tint tint, QWidget* parent) : QAbstractButton(parent), m_tint(tint)
{
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    pressedByEnter(this);
}

QSize KitSwitch::sizeHint() const { return {40, 24}; }

void KitSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(sizeHint())).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QColor on = Palette::colourFor(this, m_tint);
    const QColor off = Palette::colourFor(this, PaletteMember::rule);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    if (!isEnabled()) painter.setOpacity(0.4);
    painter.drawRoundedRect(track, radius, radius);
    if (!isChecked()) {
        // The off track is a faint rule: an edge in quiet ink shows where
        // the switch is, not only its knob.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::colourFor(this, PaletteMember::inkQuiet), 1));
        painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        painter.setPen(Qt::NoPen);
    }
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // Off, the knob is soft ink on the faint rule; on, paper on the tint:
    // either way it stands out from its track in both appearances.
    painter.setBrush(Palette::colourFor(this, isChecked() ? PaletteMember::paper : PaletteMember::inkSoft));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (showsKeyboardMark(this)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::colourFor(this, PaletteMember::ink), 1));
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}

} // namespace velmora::app
