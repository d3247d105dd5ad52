#include "VelmoraVault/Scanner/ScanHeld.h"

#include <algorithm>

namespace velmora::ScanHeld {

std::optional<ScanRect> cardRect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                 std::int64_t stillWidth, std::int64_t stillHeight)
{
    if (width < 1 || height < 1 || stillWidth < 1 || stillHeight < 1) return std::nullopt;
    const double w = static_cast<double>(stillWidth);
    const double h = static_cast<double>(stillHeight);
    return ScanRect{static_cast<double>(x) / w, static_cast<double>(y) / h, static_cast<double>(width) / w,
                    static_cast<double>(height) / h};
}

ScanRect imageRect(const std::optional<ScanRect>& card, ScanSize stillSize, ScanRect view)
{
    const double w = stillSize.width;
    const double h = stillSize.height;
    if (!(w > 0) || !(h > 0) || !(view.width > 0) || !(view.height > 0)) return ScanRect{};

    const double fill = std::max(view.width / w, view.height / h);
    if (!card || !(card->width > 0) || !(card->height > 0)) {
        return ScanRect{view.midX() - w * fill / 2.0, view.midY() - h * fill / 2.0, w * fill, h * fill};
    }

    const double cardShare = 1.0 - 2.0 * cardMargin;
    const double s = std::min({view.width * cardShare / (w * card->width), view.height * cardShare / (h * card->height),
                               maxZoom * fill});
    const double drawnWidth = w * s;
    const double drawnHeight = h * s;
    double x = view.midX() - card->midX() * drawnWidth;
    double y = view.midY() - card->midY() * drawnHeight;
    // A still larger than the view is kept against the view's sides rather
    // than showing empty space beside it.
    if (view.width <= drawnWidth) x = std::min(std::max(x, view.maxX() - drawnWidth), view.minX());
    if (view.height <= drawnHeight) y = std::min(std::max(y, view.maxY() - drawnHeight), view.minY());
    return ScanRect{x, y, drawnWidth, drawnHeight};
}

} // namespace velmora::ScanHeld
