/*
 * Turns path text into Qt points: the library's Polyline reader parses it as UTF-8 and the results
 * are copied over in order.
 */
#include "Velmora/Style/PathText.h"

#include "VelmoraVault/HolderMark/Polyline.h"

namespace velmora::app {

std::vector<QPointF> pathPoints(const QString& path)
{
    const std::vector<Polyline::Point> read = Polyline::points(path.toStdString());
    std::vector<QPointF> points;
    points.reserve(read.size());
    for (const auto& point : read) points.emplace_back(point.x, point.y);
    return points;
}

} // namespace velmora::app
