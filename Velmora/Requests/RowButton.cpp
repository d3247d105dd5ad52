#include "Velmora/Requests/RowButton.h"

#include <QVBoxLayout>

namespace velmora::app {

RowButton::RowButton(QWidget* row, std::function<void()> action, QWidget* parent)
    : KitButton(std::move(action), parent), m_row(row)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(row);
    // The row's own texts take no presses: the whole row is the button.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

} // namespace velmora::app
