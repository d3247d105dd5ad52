/*
 * Reads trace path text into points, rescales them to quarter units and rebuilds both the path
 * text and its bounding box from the same rounded numbers. The constructor drives this:
 * integerPathPoints hands walk a reader, walk pairs the pieces into coordinates, and text that
 * does not read becomes 0 instead of an error. The remaining functions map a Plate to its stored
 * name and its two colours. plateFromRaw inverts rawValue by searching allPlates, so a plate
 * missing from that array can be written but not read back.
 */
#include "VelmoraHome/Artefacts/ArtefactMark.h"

#include "VelmoraVault/HolderMark/Polyline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace velmora {

namespace {

// The pieces are views into `path` and must not outlive it. Runs of spaces give no empty piece,
// which is what lets walk call front() without a check.
std::vector<std::string_view> pieces(std::string_view path)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t space = path.find(' ', i);
        const std::size_t end = space == std::string_view::npos ? path.size() : space;
        if (end > i) {
            out.push_back(path.substr(i, end - i));
        }
        i = end + 1;
    }
    return out;
}

// A leading plus sign reads as it does in any decimal reader; from_chars
// alone refuses it.
bool dropPlus(std::string_view& text)
{
    if (text.empty() || text.front() != '+') {
        return true;
    }
    text.remove_prefix(1);
    return text.empty() || text.front() != '-';
}

std::int64_t integerOf(std::string_view text)
{
    if (!dropPlus(text)) {
        return 0;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole piece has to be used up, so "12a" gives 0 and not 12, as does a number too large
    // for 64 bits.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

template <typename Number, typename Read>
std::vector<std::pair<Number, Number>> walk(std::string_view path, Read read)
{
    const std::vector<std::string_view> p = pieces(path);
    std::vector<std::pair<Number, Number>> points;
    std::size_t i = 0;
    while (i < p.size()) {
        if (p[i].front() == 'M' || p[i].front() == 'L') {
            const Number x = read(p[i].substr(1));
            // The piece after a letter is taken as y whatever it holds: "M10 L20 5" gives the
            // single point (10, 0), because "L20" does not read as a number and the 5 is then
            // skipped.
            const Number y = i + 1 < p.size() ? read(p[i + 1]) : Number(0);
            points.emplace_back(x, y);
            i += 2;
        } else {
            ++i;
        }
    }
    return points;
}

// Sub-units to quarter units, halves away from zero. The magnitude is taken
// as unsigned so that the most negative 64-bit value does not overflow.
std::int64_t quarter(std::int64_t v)
{
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    // Adding 2 before the division does the rounding: 5 gives 7 / 4 = 1, 6 gives 8 / 4 = 2, and -6
    // gives -2.
    const auto q = static_cast<std::int64_t>((magnitude + 2) / 4);
    return v < 0 ? -q : q;
}

} // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> integerPathPoints(std::string_view path)
{
    return walk<std::int64_t>(path, integerOf);
}

std::vector<Ink::Point> pathPoints(std::string_view path)
{
    std::vector<Ink::Point> out;
    for (const Polyline::Point& p : Polyline::points(path)) {
        out.push_back({p.x, p.y});
    }
    return out;
}

ArtefactMark::ArtefactMark(std::string locator_, std::string_view enginePath, ScanCardRecord card_)
    : locator(std::move(locator_)), card(std::move(card_))
{
    std::vector<std::pair<std::int64_t, std::int64_t>> points = integerPathPoints(enginePath);
    // With no points these zeros stay, and the view box comes out as the default {-32, -32, 64,
    // 64}.
    std::int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto& [x, y] = points[i];
        x = quarter(x);
        y = quarter(y);
        tracePath += (i == 0 ? "M" : " L") + std::to_string(x) + " " + std::to_string(y);
        // The first point seeds the box; starting from 0 would stretch it to the origin for a
        // trace lying elsewhere. "M0 0 L400 80" becomes "M0 0 L100 20" with the box {-32, -32,
        // 164, 84}.
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // Quarter units lie within ±2^61, so neither the margin nor the spans
    // can overflow.
    traceViewBox = {minX - 32, minY - 32, (maxX - minX) + 64, (maxY - minY) + 64};
}

std::string_view rawValue(Plate plate)
{
    switch (plate) {
    case Plate::night: return "night";
    case Plate::amber: return "amber";
    case Plate::phosphor: break;
    }
    return "phosphor";
}

std::optional<Plate> plateFromRaw(std::string_view raw)
{
    for (Plate p : allPlates) {
        if (raw == rawValue(p)) {
            return p;
        }
    }
    return std::nullopt;
}

std::string inkColour(Plate plate)
{
    switch (plate) {
    case Plate::night: return "#181818";
    case Plate::amber: return "#96590B";
    case Plate::phosphor: break;
    }
    return "#8FE3D0";
}

std::string groundColour(Plate plate) { return plate == Plate::phosphor ? "#060807" : "#F1F2EE"; }

} // namespace velmora
