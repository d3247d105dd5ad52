/*
 * Paints the model's latest frame over the whole widget and converts points between frame and
 * widget. Painting and both conversions rely on filledRect, so overlays line up with the picture.
 * A frameChanged signal just schedules a repaint; the image is fetched from the model when
 * painting happens.
 */
#include "Velmora/Scanner/CameraPreview.h"

#include "Velmora/Scanner/ScannerModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace velmora::app {

CameraPreview::CameraPreview(ScannerModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("cameraPreview"));
    // This tells Qt not to erase the background first, so paintEvent must cover every pixel; its
    // black fill does so even without a frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_model, &ScannerModel::frameChanged, this, qOverload<>(&QWidget::update));
}

QRectF CameraPreview::filledRect(QSizeF frame, QRectF view)
{
    if (!(frame.width() > 0) || !(frame.height() > 0)) return view;
    // The larger ratio covers the view. A 200 by 100 frame in a 100 by 100 view has ratios 0.5 and
    // 1, so it is drawn 200 wide from x = -50.
    const double scale = std::max(view.width() / frame.width(), view.height() / frame.height());
    const QSizeF drawn = frame * scale;
    return QRectF(view.center().x() - drawn.width() / 2.0, view.center().y() - drawn.height() / 2.0, drawn.width(),
                  drawn.height());
}

QRectF CameraPreview::frameRect() const
{
    return filledRect(m_model.latestFrame().size(), QRectF(rect()));
}

QPointF CameraPreview::viewPoint(QPointF point) const
{
    const QRectF r = frameRect();
    return QPointF(r.x() + point.x() * r.width(), r.y() + point.y() * r.height());
}

QPointF CameraPreview::framePoint(QPointF point) const
{
    const QRectF r = frameRect();
    if (!(r.width() > 0) || !(r.height() > 0)) return {};
    return QPointF((point.x() - r.x()) / r.width(), (point.y() - r.y()) / r.height());
}

void CameraPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage frame = m_model.latestFrame();
    if (frame.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(filledRect(frame.size(), QRectF(rect())), frame);
}

void CameraPreview::mousePressEvent(QMouseEvent* event)
{
    if (!m_onTap) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    m_onTap(event->position());
}

} // namespace velmora::app
