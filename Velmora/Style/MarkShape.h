#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace velmora::app {

// A mark's trace as stored with notices and shown for other marks: the path
// text and width that the mark geometry gave for it.
struct NoticeTrace {
    QString path;
    qint64 width = 0;

    bool operator==(const NoticeTrace&) const = default;

    // {"path": ..., "width": ...}; both keys required when reading. Returns
    // none for anything else.
    std::string toJson() const;
    static std::optional<NoticeTrace> fromJson(const std::string& json);
};

size_t qHash(const NoticeTrace& trace, size_t seed = 0);

// Fits a trace into a rectangle, keeping its proportions, centred.
namespace MarkShape {

// The trace's points placed in `rect`; empty with fewer than two points or
// a width under 1.
std::vector<QPointF> fitted(const QString& path, qint64 width, const QRectF& rect);

// The open outline through the fitted points.
QPainterPath outline(const QString& path, qint64 width, const QRectF& rect);

// The trace's height over its width; 0 without points or with width <= 0.
double aspect(const QString& path, qint64 width);

} // namespace MarkShape

// The part of a polyline between two fractions of its length (0..1).
std::vector<QPointF> trimmedPolyline(const std::vector<QPointF>& points, double from, double to);

QPainterPath polylinePath(const std::vector<QPointF>& points, bool closed = false);

} // namespace velmora::app
