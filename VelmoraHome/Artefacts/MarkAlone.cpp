/*
 * Draws a mark's trace, or its scan card, as an SVG document that stands alone, and returns it
 * with the matching ink list and the size in pixels. For the trace, the SVG keeps the mark's own
 * coordinates and leaves scaling to the view box, while the ink carries an explicit transform to
 * pixels. For the card, one group made at the final width supplies both forms.
 */
#include "VelmoraHome/Artefacts/Markup.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"

#include <algorithm>
#include <cmath>

namespace velmora::MarkArtefacts {

// These two documents are meant to be opened and read by people, so unlike
// the sheets they carry line breaks and indentation.

Drawing markAlone(const ArtefactMark& mark, Plate plate, int W, double strokeFactor)
{
    const auto [minX, minY, w, h] = mark.traceViewBox;
    // W × h is exact in a double for any real trace; formed as a double it
    // also cannot overflow for a hostile one.
    const double H = std::floor(static_cast<double>(W) * static_cast<double>(h) / static_cast<double>(w) + 0.5);
    // In the mark's own units, not pixels, and at least 0.5: a factor of 0.12 gives 12 for a
    // height of 100, but 0.5 for a height of 3. The ink reads its width back from this rounded
    // text, so both forms agree.
    const std::string lw = fixedText(std::max(0.5, strokeFactor * static_cast<double>(h)), 2);
    const std::string ink = inkColour(plate);
    const std::string ground = groundColour(plate);
    const std::string label = "velmora mark " + xmlEscaped(mark.locator, false);
    const auto integer = [](std::int64_t v) { return std::to_string(v); };

    std::string svg;
    svg += "<svg xmlns=\"" + std::string(svgNamespace) + "\" viewBox=\"" + integer(minX) + " " + integer(minY) + " "
           + integer(w) + " " + integer(h) + "\"\n";
    svg += "  width=\"" + std::to_string(W) + "\" height=\"" + compactNumber(H) + "\" role=\"img\"\n";
    svg += "  aria-label=\"" + label + "\">\n";
    svg += "  " + Element("title").holding(label) + "\n";
    // Starts at the view box's corner, which need not be 0, 0; a ground drawn from zero could miss
    // part of the picture.
    svg += "  "
           + Element("rect")
                 .attr("x", integer(minX))
                 .attr("y", integer(minY))
                 .attr("width", integer(w))
                 .attr("height", integer(h))
                 .attr("fill", ground)
                 .empty()
           + "\n";
    svg += "  <path d=\"" + mark.tracePath + "\" fill=\"none\" stroke=\"" + ink + "\"\n";
    svg += "    stroke-width=\"" + lw + "\" stroke-linejoin=\"miter\" stroke-miterlimit=\"5\" stroke-linecap=\"butt\"/>\n";
    svg += "</svg>";

    // Parsed from the same path text the SVG holds, so the two outlines cannot drift apart.
    std::vector<Ink::Point> points;
    for (const auto& [x, y] : integerPathPoints(mark.tracePath)) {
        points.push_back({static_cast<double>(x), static_cast<double>(y)});
    }
    const double fx = static_cast<double>(minX), fy = static_cast<double>(minY);
    const double fw = static_cast<double>(w), fh = static_cast<double>(h);
    // The shift runs first and the scale second. With a view box of 10 20 200 50 and W = 400, H is
    // 100 and the point (110, 45) goes to (100, 25), then to (200, 50), the middle.
    Ink::Group group{Ink::Transform::scale(W / fw, H / fh) * Ink::Transform::translate(-fx, -fy),
                     std::nullopt,
                     {Ink{Ink::Rect{{fx, fy, fw, fh}, ground, 1}},
                      Ink{Ink::Stroke{std::move(points), ink, numberOfText(lw, 0.5), 5}}}};
    return {std::move(svg), {Ink{std::move(group)}}, {static_cast<double>(W), H}};
}

Drawing scanCardAlone(const ArtefactMark& mark, Plate plate, double W)
{
    // Refuses before anything is drawn; exactly 500 is accepted.
    if (W < 500) {
        throw ArtefactRefusal("a scan card " + compactNumber(std::floor(W + 0.5))
                              + " px wide does not read; 500 px is the floor");
    }
    // Made before the SVG opens, because the document's height comes from the group.
    CardGroup group = CardGroup::make(mark, plate, true, 0, 0, W, 0.055);
    const std::string label = "velmora scan card " + xmlEscaped(mark.locator, false);
    const std::string w = fourPlaces(W);
    const std::string h = fourPlaces(group.height);
    std::string svg;
    svg += "<svg xmlns=\"" + std::string(svgNamespace) + "\" viewBox=\"0 0 " + w + " " + h + "\"\n";
    svg += "  width=\"" + w + "\" height=\"" + h + "\" role=\"img\"\n";
    svg += "  aria-label=\"" + label + "\">\n";
    svg += "  " + Element("title").holding(label) + "\n";
    svg += "  " + group.markup + "\n";
    svg += "</svg>";
    // Only the ink is moved out of the group, so the height read after it still stands.
    return {std::move(svg), {std::move(group.ink)}, {W, group.height}};
}

} // namespace velmora::MarkArtefacts
