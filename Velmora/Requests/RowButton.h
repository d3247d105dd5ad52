#pragma once

#include "Velmora/Style/Buttons.h"

namespace velmora::app {

// A list row that is pressed as a whole: its look is the row alone, without
// button chrome.
class RowButton : public KitButton {
    Q_OBJECT
public:
    RowButton(QWidget* row, std::function<void()> action, QWidget* parent = nullptr);
    QWidget* row() const { return m_row; }

private:
    QWidget* m_row;
};

} // namespace velmora::app
