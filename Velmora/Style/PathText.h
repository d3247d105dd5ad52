#pragma once

#include <QPointF>
#include <QString>
#include <vector>

namespace velmora::app {

// Reads trace path text ("M" x space y, then " L" x space y per point) into
// points with the library's one path-text reader (Polyline::points): a token
// beginning with "M" or "L" gives a point whose x is the rest of the token and
// whose y is the next token (each 0 when it does not read as a finite number
// or is missing); any other token, "Z" included, is skipped. "M" and "L" are
// treated alike, so all points form one polyline.
std::vector<QPointF> pathPoints(const QString& path);

} // namespace velmora::app
