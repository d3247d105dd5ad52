/*
 * Reads points from text such as M1 2 L3 4 Z, which gives (1, 2) and (3, 4). Both public functions
 * split on spaces and step through the tokens alike, but points puts 0 for a bad number where
 * isValid refuses the path, so a path that passes isValid needs no substitutes.
 */
#include "VelmoraVault/HolderMark/Polyline.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace velmora::Polyline {

namespace {

std::vector<std::string_view> tokens(std::string_view path)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t space = path.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? path.size() : space;
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A finite decimal number (an optional sign, digits with an optional point and
// exponent); none for anything else, infinities and overflow included.
std::optional<double> finiteNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes no leading plus, hence the removal; without this check +-1 would pass
        // as -1.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads inf and nan, and it stops quietly at the x in 1x, hence the extra
    // checks.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool startsPoint(std::string_view token) { return !token.empty() && (token.front() == 'M' || token.front() == 'L'); }

} // namespace

std::vector<Point> points(std::string_view path)
{
    const std::vector<std::string_view> all = tokens(path);
    std::vector<Point> out;
    std::size_t i = 0;
    while (i < all.size()) {
        if (startsPoint(all[i])) {
            const double x = finiteNumber(all[i].substr(1)).value_or(0);
            // The following token is used up even when it is no number: M1 L2 3 gives only (1, 0).
            const double y = i + 1 < all.size() ? finiteNumber(all[i + 1]).value_or(0) : 0;
            out.push_back({x, y});
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

bool isValid(std::string_view path)
{
    const std::vector<std::string_view> all = tokens(path);
    std::size_t counted = 0;
    std::size_t i = 0;
    while (i < all.size()) {
        if (all[i] == "Z" || all[i] == "z") {
            ++i;
            continue;
        }
        if (!startsPoint(all[i]) || i + 1 >= all.size()) return false;
        if (!finiteNumber(all[i].substr(1)) || !finiteNumber(all[i + 1])) return false;
        ++counted;
        i += 2;
    }
    // A path of Z alone has no point and is invalid.
    return counted > 0;
}

} // namespace velmora::Polyline
