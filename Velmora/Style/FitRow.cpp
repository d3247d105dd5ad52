/*
 * Lays widgets out in a row, or in a stack when the row is too wide. Each resize compares the
 * widgets' hinted widths plus gaps with the new width and turns the one box layout round if the
 * answer changed.
 */
#include "Velmora/Style/FitRow.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>

namespace velmora::app {

FitRow::FitRow(const std::vector<QWidget*>& items, int rowSpacing, int stackSpacing, QWidget* parent)
    : QWidget(parent), m_items(items), m_rowSpacing(rowSpacing), m_stackSpacing(stackSpacing)
{
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : m_items) m_layout->addWidget(item, 0, Qt::AlignLeading | Qt::AlignVCenter);
    m_layout->addStretch(1);
    m_layout->setSpacing(m_rowSpacing);
    // Keeps the layout from imposing the row's full width as this widget's minimum, which would
    // stop it from getting narrow enough to stack.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
}

bool FitRow::inRow() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

QSize FitRow::minimumSizeHint() const
{
    int widest = 0, tall = 0;
    for (QWidget* item : m_items) {
        widest = std::max(widest, item->sizeHint().width());
        tall = std::max(tall, item->sizeHint().height());
    }
    return {widest, tall};
}

void FitRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width());
}

void FitRow::arrange(int width)
{
    int needed = 0;
    for (QWidget* item : m_items) needed += item->sizeHint().width();
    // Widths of 100, 120 and 80 with gaps of 10 need 320: a width of 320 keeps the row, 319 stacks
    // it.
    needed += m_rowSpacing * std::max(0, static_cast<int>(m_items.size()) - 1);
    const bool fits = needed <= width;
    const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_layout->direction() == direction) return;
    m_layout->setDirection(direction);
    m_layout->setSpacing(fits ? m_rowSpacing : m_stackSpacing);
    updateGeometry();
}

} // namespace velmora::app
