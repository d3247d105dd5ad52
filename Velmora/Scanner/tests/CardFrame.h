#pragma once

// Camera pictures of a scan card for the scanner's tests.

#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/VelmoraMark.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cstdint>
#include <vector>

namespace velmora::app::test {

// The example mark's scan card, drawn by the application's own card view on
// paper, then seen by a camera turned 25 degrees about the vertical axis and
// 3 degrees in the picture, in a 1280 × 720 frame.
inline QImage tiltedCardFrame()
{
    const auto key = VelmoraMark::demonstrationKey();
    const ScanCard card = ScanCard::make(*key);
    const int cardWidth = 1000;
    const int cardHeight = static_cast<int>(cardWidth / ScanCardView::proportion(card));
    const int margin = 40;
    QImage paper(cardWidth + 2 * margin, cardHeight + 2 * margin, QImage::Format_RGB32);
    paper.fill(Qt::white);
    {
        QPainter p(&paper);
        p.setRenderHint(QPainter::Antialiasing);
        ScanCardView::draw(p, card, QRectF(margin, margin, cardWidth, cardHeight), Qt::black, Qt::white);
    }
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(120, 124, 118));
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QTransform t;
    t.translate(640, 360);
    t.rotate(25, Qt::YAxis);
    t.rotate(3);
    t.translate(-paper.width() / 2.0, -paper.height() / 2.0);
    p.setTransform(t);
    p.drawImage(0, 0, paper);
    return frame;
}

// The image's pixels as red, green, blue, alpha bytes, rows packed.
inline std::vector<std::uint8_t> rgbaOf(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> out;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* line = rgba.constScanLine(y);
        out.insert(out.end(), line, line + rgba.width() * 4);
    }
    return out;
}

} // namespace velmora::app::test
