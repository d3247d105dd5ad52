#pragma once

#include <QWidget>

#include <vector>

class QBoxLayout;

namespace velmora::app {

// A few views side by side, each at its natural size, when the row fits the
// width; stacked under one another, leading-aligned, when it does not.
class FitRow : public QWidget {
    Q_OBJECT
public:
    FitRow(const std::vector<QWidget*>& items, int rowSpacing, int stackSpacing, QWidget* parent = nullptr);

    // Whether the views stand side by side now.
    bool inRow() const;

    // Narrow enough for the widest view alone: the row gives way to a stack
    // rather than widening what holds it.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QBoxLayout* m_layout;
    std::vector<QWidget*> m_items;
    int m_rowSpacing;
    int m_stackSpacing;
};

} // namespace velmora::app
