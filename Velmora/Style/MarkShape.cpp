/*
 * Stores a trace as JSON and turns its path text into points that can be placed in a rectangle,
 * cut to a stretch of their length and joined into a painter path. The placing and measuring both
 * start from pathPoints, while the cutting and joining work on any list of points. Input that
 * cannot be used gives an empty result, not an error.
 */
#include "Velmora/Style/MarkShape.h"

#include "Velmora/Style/PathText.h"

#include <QHash>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora::app {

std::string NoticeTrace::toJson() const
{
    nlohmann::json j;
    j["path"] = path.toStdString();
    j["width"] = width;
    return j.dump();
}

std::optional<NoticeTrace> NoticeTrace::fromJson(const std::string& json)
{
    try {
        const nlohmann::json j = nlohmann::json::parse(json);
        // The order matters: a key is looked up only once it is known to exist, since reading a
        // missing key of a const object is undefined. A width such as 12.0 is refused, being no
        // integer.
        if (!j.is_object() || !j.contains("path") || !j.contains("width") || !j["path"].is_string()
            || !j["width"].is_number_integer()) {
            return std::nullopt;
        }
        // A width beyond the signed range would wrap to a negative number.
        if (j["width"].is_number_unsigned()
            && j["width"].get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return NoticeTrace{QString::fromStdString(j["path"].get<std::string>()), j["width"].get<qint64>()};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

size_t qHash(const NoticeTrace& trace, size_t seed)
{
    // Takes in the same fields that equality compares, so equal traces hash alike; a field added
    // to one belongs in the other.
    return qHashMulti(seed, trace.path, trace.width);
}

namespace MarkShape {

std::vector<QPointF> fitted(const QString& path, qint64 width, const QRectF& rect)
{
    const std::vector<QPointF> points = pathPoints(path);
    if (points.size() < 2 || width < 1) {
        return {};
    }
    double low = points.front().y();
    double high = low;
    for (const QPointF& p : points) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    double span = high - low;
    // A flat trace has no height, and this floor keeps the scale from dividing by zero.
    if (span <= 1) {
        span = 1;
    }
    const double w = static_cast<double>(width);
    // The tighter direction sets the one scale. A trace 200 wide and 20 high in a 100 by 40
    // rectangle gets min(2, 0.5) = 0.5, is drawn 100 by 10 and starts 15 below the top.
    const double s = std::min(rect.height() / span, rect.width() / w);
    const double ox = rect.left() + (rect.width() - s * w) / 2;
    const double oy = rect.top() + (rect.height() - s * span) / 2;
    std::vector<QPointF> out;
    out.reserve(points.size());
    for (const QPointF& p : points) {
        // Only y is moved to start at zero; x is taken as already measured from the trace's left
        // edge, with `width` as its full extent.
        out.emplace_back(ox + s * p.x(), oy + s * (p.y() - low));
    }
    return out;
}

QPainterPath outline(const QString& path, qint64 width, const QRectF& rect)
{
    return polylinePath(fitted(path, width, rect));
}

// Unlike fitted, this has no least height: a flat trace gives 0.
double aspect(const QString& path, qint64 width)
{
    const std::vector<QPointF> points = pathPoints(path);
    if (points.empty() || width <= 0) {
        return 0;
    }
    double low = points.front().y();
    double high = low;
    for (const QPointF& p : points) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    return (high - low) / static_cast<double>(width);
}

} // namespace MarkShape

// Measures the length up to each point, then walks those lengths. For (0,0), (10,0), (10,10) from
// 0.25 to 0.75, the total is 20, the cuts fall at 5 and 15, and the result is (5,0), (10,0),
// (10,5).
std::vector<QPointF> trimmedPolyline(const std::vector<QPointF>& points, double from, double to)
{
    if (points.size() < 2 || !(to > from)) {
        return {};
    }
    std::vector<double> at(points.size(), 0.0);
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF d = points[i] - points[i - 1];
        at[i] = at[i - 1] + std::hypot(d.x(), d.y());
    }
    const double total = at.back();
    if (total <= 0) {
        return {};
    }
    const double a = std::clamp(from, 0.0, 1.0) * total;
    const double b = std::clamp(to, 0.0, 1.0) * total;
    // Fractions that differ can meet once clamped: 1.2 and 1.5 both become 1.
    if (!(b > a)) {
        return {};
    }
    auto pointAt = [&](double length) {
        auto it = std::lower_bound(at.begin(), at.end(), length);
        size_t i = static_cast<size_t>(it - at.begin());
        if (i == 0) {
            return points.front();
        }
        if (i >= points.size()) {
            return points.back();
        }
        const double segment = at[i] - at[i - 1];
        const double t = segment > 0 ? (length - at[i - 1]) / segment : 0.0;
        return points[i - 1] + (points[i] - points[i - 1]) * t;
    };
    std::vector<QPointF> out;
    out.push_back(pointAt(a));
    for (size_t i = 0; i < points.size(); ++i) {
        // Strictly between the cuts, so a point lying exactly on one is not added twice.
        if (at[i] > a && at[i] < b) {
            out.push_back(points[i]);
        }
    }
    out.push_back(pointAt(b));
    return out;
}

QPainterPath polylinePath(const std::vector<QPointF>& points, bool closed)
{
    QPainterPath path;
    if (points.size() < 2) {
        return path;
    }
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i) {
        path.lineTo(points[i]);
    }
    if (closed) {
        path.closeSubpath();
    }
    return path;
}

} // namespace velmora::app
