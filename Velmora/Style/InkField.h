#pragma once

#include <QLineEdit>

namespace velmora::app {

// Gives a typing widget the ink of the appearance it is drawn in for its
// text and placeholder, on a transparent ground; nothing when it has them.
void settleInkColours(QWidget* field);

// A frameless typing field whose text and placeholder take their ink from
// the appearance it is drawn in, which an ancestor may force at any time,
// so the colours are settled as it paints.
class InkField : public QLineEdit {
    Q_OBJECT
public:
    explicit InkField(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmora::app
