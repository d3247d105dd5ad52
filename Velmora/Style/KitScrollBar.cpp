#include "Velmora/Style/KitScrollBar.h"

#include "Velmora/Style/Palette.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionSlider>

namespace velmora::app {

KitScrollBar::KitScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    setObjectName(QStringLiteral("kitScrollBar"));
}

QSize KitScrollBar::sizeHint() const
{
    const QSize natural = QScrollBar::sizeHint();
    return orientation() == Qt::Vertical ? QSize(thickness, natural.height()) : QSize(natural.width(), thickness);
}

void KitScrollBar::paintEvent(QPaintEvent*)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Drawn where the style puts the handle, so dragging it follows the
    // pointer; arrows and track stay unpainted.
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (slider.isEmpty()) return;
    constexpr qreal inset = 2;
    const QRectF handle = QRectF(slider).adjusted(inset, inset, -inset, -inset);
    const qreal radius = std::min(handle.width(), handle.height()) / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::colourFor(this, PaletteMember::inkQuiet));
    painter.drawRoundedRect(handle, radius, radius);
}

void showScrolling(QAbstractScrollArea* area)
{
    area->setVerticalScrollBar(new KitScrollBar(Qt::Vertical));
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A page that scrolls is no stop for Tab: it would take the keyboard
    // with no mark to show for it. Tab goes to the controls on the page, the
    // area scrolls to show the one that has it, and the keys that scroll
    // still reach the area from them. A typing field keeps its keyboard.
    if (qobject_cast<QScrollArea*>(area) != nullptr) area->setFocusPolicy(Qt::NoFocus);
}

} // namespace velmora::app
