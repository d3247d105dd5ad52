#include "Velmora/Style/ClearLayout.h"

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

} // namespace velmora::app
