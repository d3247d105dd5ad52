#include "Velmora/Style/KitScrollBar.h"

#include "Velmora/Style/Palette.h"

#include <QAbstractScrollArea>
#include <QApplication>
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
    auto* scroll = qobject_cast<QScrollArea*>(area);
    if (scroll == nullptr) return;
    scroll->setFocusPolicy(Qt::NoFocus);
    // The area itself scrolls a control into sight only when Tab moves
    // between its own controls; the keyboard can also come from another
    // column, or round from the last stop to the first.
    // A control gives the keyboard up as it goes, and it goes while the
    // area that holds it is being destroyed, when the area is a scrolling
    // area no longer and must not be asked to scroll: the connection ends
    // only as the area's last base goes. It is asked what it still is,
    // through the pointer taken while it was whole.
    QObject* const held = scroll;
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [held](QWidget*, QWidget* now) {
        auto* whole = qobject_cast<QScrollArea*>(held);
        QWidget* page = whole != nullptr ? whole->widget() : nullptr;
        if (now != nullptr && page != nullptr && page->isAncestorOf(now)) whole->ensureWidgetVisible(now, 0, 16);
    });
}

} // namespace velmora::app
