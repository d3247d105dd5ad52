#pragma once

#include <QScrollBar>

class QAbstractScrollArea;

namespace velmora::app {

// The sign that an area scrolls: a slim handle in quiet ink, with no track
// or arrows, that stands out from paper in both appearances. It shows only
// while the content goes on past the area's edge.
class KitScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit KitScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    static constexpr int thickness = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Gives a scrolling area the kit's vertical scroll bar, shown while its
// content is taller than the area; it never scrolls sideways. A scrolling
// page (not a typing field) takes no keyboard of its own.
void showScrolling(QAbstractScrollArea* area);

} // namespace velmora::app
