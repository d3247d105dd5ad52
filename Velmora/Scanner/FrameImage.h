#pragma once

#include "VelmoraVault/Scanner/FrameSource.h"

#include <QImage>

namespace velmora::app {

// A picture as a scanner frame taken at `time`: its pixels copied as 32-bit
// BGRA. A frame without pixels for a null image.
ScanFrame scanFrameOf(const QImage& image, double time);

// An image over pixels held elsewhere, keeping them alive as long as it (or
// a copy of it) lives. Null when the bytes are missing or too few.
QImage sharedImage(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int width, int height, int rowBytes,
                   QImage::Format format);

} // namespace velmora::app
