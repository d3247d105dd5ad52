#pragma once

#include <string_view>
#include <vector>

// The mark engine's path text ("M10 20 L30 40 Z"): tokens split at spaces; a
// point is "M" or "L" joined to its x, then a token holding its y; "Z" or "z"
// closes a figure. This is the one reader of that text in the program.
namespace velmora::Polyline {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Lenient: every token that begins with "M" or "L" gives a point, its x the
// rest of the token and its y the next token, each 0 when it does not read as
// a finite number or is missing; any other token is passed over. "M" and "L"
// are not told apart, so the points form one list.
std::vector<Point> points(std::string_view path);

// Strict: at least one point, every token either "Z"/"z" or a point whose x
// and y are finite numbers.
bool isValid(std::string_view path);

} // namespace velmora::Polyline
