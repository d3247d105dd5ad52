#include "Velmora/Style/ClearLayout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QWidget>

namespace velmora::app {

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

void layOutNow(QWidget* part)
{
    if (part == nullptr || !part->isVisible()) {
        return;
    }
    // A layout shows a widget put into it by a queued call; these are the
    // widgets it has taken in and not been told to keep hidden. Parents come
    // before their children in the list, so each is shown under a shown one.
    for (QWidget* child : part->findChildren<QWidget*>()) {
        if (child->isWindow() || !child->isHidden() || !child->testAttribute(Qt::WA_LaidOut) ||
            child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            continue;
        }
        if (child->parentWidget() != nullptr && child->parentWidget()->isVisible()) {
            child->show();
        }
    }
    // What the queued layout requests would do, from the part up: each
    // widget lays out its children and passes its new size on to its parent.
    for (QWidget* widget = part; widget != nullptr; widget = widget->parentWidget()) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(widget, &request);
        if (widget->isWindow()) {
            break;
        }
    }
}

} // namespace velmora::app
