/*
 * Moves pixels between QImage and shared byte buffers: scanFrameOf copies them out, while
 * sharedImage wraps existing bytes without copying.
 */
#include "Velmora/Scanner/FrameImage.h"

namespace velmora::app {

ScanFrame scanFrameOf(const QImage& image, double time)
{
    ScanFrame frame;
    frame.time = time;
    // ARGB32 words are blue, green, red, alpha bytes on this little-endian machine.
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
    if (bgra.isNull()) return frame;
    frame.width = bgra.width();
    frame.height = bgra.height();
    frame.rowBytes = static_cast<int>(bgra.bytesPerLine());
    frame.bgra =
        std::make_shared<const std::vector<std::uint8_t>>(bgra.constBits(), bgra.constBits() + bgra.sizeInBytes());
    return frame;
}

QImage sharedImage(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int width, int height, int rowBytes,
                   QImage::Format format)
{
    using Keep = std::shared_ptr<const std::vector<std::uint8_t>>;
    // Rows are taken as four bytes a pixel, so 640 by 480 needs rowBytes of at least 2560 and, at
    // that value, 1228800 bytes. The product is computed as size_t to avoid int overflow.
    if (!bytes || width < 1 || height < 1 || rowBytes < 4 * width ||
        bytes->size() < static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height)) {
        return {};
    }
    const std::uint8_t* data = bytes->data();
    // QImage passes this heap-held owner to the cleanup function once its last copy is gone.
    auto* keep = new Keep(std::move(bytes));
    return QImage(
        data, width, height, rowBytes, format, [](void* p) { delete static_cast<Keep*>(p); }, keep);
}

} // namespace velmora::app
