#include "Velmora/Style/Baseline.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace velmora::app {

qreal firstBaselineOf(const QWidget* widget)
{
    if (widget == nullptr) {
        return 0;
    }
    if (const auto* text = dynamic_cast<const HasBaseline*>(widget)) {
        return text->firstBaseline();
    }
    return widget->sizeHint().height();
}

void BaselineRow::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    auto* box = new QVBoxLayout();
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(widget, 0, alignment);
    box->addStretch(1);
    m_row->addLayout(box, stretch);
    const qreal baseline = firstBaselineOf(widget);
    m_items.push_back({box, baseline});
    m_line = std::max(m_line, baseline);
    for (const Item& item : m_items) {
        item.box->setContentsMargins(0, static_cast<int>(std::lround(m_line - item.baseline)), 0, 0);
    }
}

} // namespace velmora::app
