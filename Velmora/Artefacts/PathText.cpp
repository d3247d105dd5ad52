#include "Velmora/Artefacts/PathText.h"

#include "VelmoraHome/Artefacts/ArtefactMark.h"

namespace velmora::app {

// One reader of path text for the screens and the artefact files.
std::vector<QPointF> pathPoints(const QString& path)
{
    const std::vector<velmora::Ink::Point> read = velmora::pathPoints(path.toStdString());
    std::vector<QPointF> points;
    points.reserve(read.size());
    for (const velmora::Ink::Point& p : read) {
        points.emplace_back(p.x, p.y);
    }
    return points;
}

} // namespace velmora::app
