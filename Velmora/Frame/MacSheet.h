#pragma once

#include <QDialog>

namespace velmora::app {

// The frame of the sheets the home window and the screens open: window
// modal, on paper, 560 to 720 points wide (600 preferred) and at least 620
// high (760 preferred), with no upper limit on the height. No caller passes
// a size.
class MacSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int minWidth = 560;
    static constexpr int idealWidth = 600;
    static constexpr int maxWidth = 720;
    static constexpr int minHeight = 620;
    static constexpr int idealHeight = 760;

    explicit MacSheet(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    QSize sizeHint() const override { return {idealWidth, idealHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};

} // namespace velmora::app
