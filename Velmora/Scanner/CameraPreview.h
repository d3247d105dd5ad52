#pragma once

#include <QWidget>
#include <functional>

namespace velmora::app {

class ScannerModel;

// The live picture of a scanner model: the latest frame drawn to fill the
// whole view, cropped rather than letterboxed. It gives the mapping between
// frame and view so that overlays can be placed on the card, and reports
// clicks in its own coordinates (origin top left).
class CameraPreview : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreview(ScannerModel& model, QWidget* parent = nullptr);

    // Called with the click's point; without one, clicks are ignored.
    void setOnTap(std::function<void(QPointF)> onTap) { m_onTap = std::move(onTap); }

    // Where the whole frame is drawn, in view coordinates: it covers the
    // view. The view's own rectangle before the first frame.
    QRectF frameRect() const;
    // A point normalised to the frame (0 … 1, origin top left), in view
    // coordinates, and back.
    QPointF viewPoint(QPointF framePoint) const;
    QPointF framePoint(QPointF viewPoint) const;

    // The rectangle that covers `view` with an image of `frame`'s size at
    // its own proportions, centred.
    static QRectF filledRect(QSizeF frame, QRectF view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ScannerModel& m_model;
    std::function<void(QPointF)> m_onTap;
};

} // namespace velmora::app
