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
    // The item keeps its own height at the top of its box. Held there by its
    // alignment rather than by a stretch under it, it does not make the row
    // ask for free space: a stretch would, and every block holding a row
    // would then take a share of its column's free space and spread it
    // between a title and its explanation.
    const Qt::Alignment placed =
        (alignment & Qt::AlignVertical_Mask) ? alignment : (alignment | Qt::AlignTop);
    box->addWidget(widget, 0, placed);
    m_row->addLayout(box, stretch);
    const qreal baseline = firstBaselineOf(widget);
    m_items.push_back({box, baseline});
    m_line = std::max(m_line, baseline);
    for (const Item& item : m_items) {
        item.box->setContentsMargins(0, static_cast<int>(std::lround(m_line - item.baseline)), 0, 0);
    }
}

} // namespace velmora::app
