#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

struct Ink;

// Plain parts of the display list; Ink names them as its own members.
enum class InkAnchor { start, middle, end };
enum class InkFace { mono, serif };

struct InkPoint {
    double x = 0;
    double y = 0;
    bool operator==(const InkPoint&) const = default;
};

// [x, y, width, height], origin at the top left, y running down.
struct InkFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const InkFrame&) const = default;
};

// Affine map (x, y) -> (a·x + c·y + tx, b·x + d·y + ty).
struct InkTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static InkTransform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static InkTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // `*this` after `inner`: (A * B)(p) = A(B(p)), in the order SVG lists them.
    InkTransform operator*(const InkTransform& inner) const
    {
        return {a * inner.a + c * inner.b,
                b * inner.a + d * inner.b,
                a * inner.c + c * inner.d,
                b * inner.c + d * inner.d,
                a * inner.tx + c * inner.ty + tx,
                b * inner.tx + d * inner.ty + ty};
    }
    InkPoint apply(InkPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const InkTransform&) const = default;
};

// A filled rectangle at opacity `alpha`.
struct InkRect {
    InkFrame rect{};
    std::string colour{};
    double alpha = 1;
    bool operator==(const InkRect&) const = default;
};

// A filled circle.
struct InkDisc {
    InkPoint center{};
    double radius = 0;
    std::string colour{};
    bool operator==(const InkDisc&) const = default;
};

// A closed polygon filled with the non-zero rule.
struct InkFill {
    std::vector<InkPoint> points{};
    std::string colour{};
    bool operator==(const InkFill&) const = default;
};

// An open polyline: butt caps, mitre joins.
struct InkStroke {
    std::vector<InkPoint> points{};
    std::string colour{};
    double width = 0;
    double miterLimit = 4;
    bool operator==(const InkStroke&) const = default;
};

// One line of text; `at` is its x and baseline, `track` the extra space
// between characters.
struct InkText {
    std::string text{};
    InkPoint at{};
    InkFace face = InkFace::mono;
    double size = 0;
    std::string colour{};
    double track = 0;
    InkAnchor anchor = InkAnchor::start;
    double alpha = 1;
    bool operator==(const InkText&) const = default;
};

// Children drawn through `transform`, clipped to `clip` (taken in the
// enclosing coordinates) when present.
struct InkGroup {
    InkTransform transform;
    std::optional<InkFrame> clip;
    std::vector<Ink> children;
    bool operator==(const InkGroup&) const;
};

// One entry of an artefact's display list: the same drawing as its SVG text,
// in a form a 2D drawing library draws to PNG and PDF without reading SVG.
// Colours are "#" and six hexadecimal digits; coordinates and sizes are in
// the sheet's unit, or in those of the enclosing group.
struct Ink {
    using Anchor = InkAnchor;
    using Face = InkFace;
    using Point = InkPoint;
    using Frame = InkFrame;
    using Transform = InkTransform;
    using Rect = InkRect;
    using Disc = InkDisc;
    using Fill = InkFill;
    using Stroke = InkStroke;
    using Text = InkText;
    using Group = InkGroup;

    using Value = std::variant<Rect, Disc, Fill, Stroke, Text, Group>;
    Value value;

    bool operator==(const Ink&) const = default;
};

inline bool InkGroup::operator==(const InkGroup& other) const
{
    return transform == other.transform && clip == other.clip && children == other.children;
}

// The raw texts of the anchor (SVG text-anchor values).
inline std::string_view rawValue(Ink::Anchor anchor)
{
    switch (anchor) {
    case Ink::Anchor::middle: return "middle";
    case Ink::Anchor::end: return "end";
    case Ink::Anchor::start: break;
    }
    return "start";
}

} // namespace velmora
