/*
 * Places the wave trace or the scan card on a sheet, producing each as SVG markup and as a
 * matching display list. Both forms are built side by side from the same frame, scale and stroke
 * width, so a change to one has to be made to the other. The shape is moved to the origin, scaled
 * by one factor, then moved to its place on the sheet. Small box helpers work out the card's clear
 * border and test whether it fits a page.
 */
#include "VelmoraHome/Artefacts/PlacedGroups.h"

#include "VelmoraHome/Artefacts/Markup.h"

#include <algorithm>

namespace velmora {

namespace {

// Absorbs floating-point error where edges meet. A page equal to the card's own quiet box touches
// on all four sides and could otherwise fail by a rounding error.
constexpr double edgeTolerance = 0.000001;

// The first four numbers are the trace's whole view box; cx and cw are the horizontal part that is
// shown. Height is never cut, so there is no vertical counterpart.
struct TraceFrame {
    double minX, minY, w, h;
    bool cropped;
    double cx, cw;
};

TraceFrame traceFrame(const ArtefactMark& mark, std::optional<double> maxRatio)
{
    const auto& vb = mark.traceViewBox;
    TraceFrame f{static_cast<double>(vb[0]), static_cast<double>(vb[1]), static_cast<double>(vb[2]),
                 static_cast<double>(vb[3]), false, 0, 0};
    const double aspect = f.w / f.h;
    // A view box of 1000 by 100 with a ratio of 6 has aspect 10, so cw becomes 600 and cx moves in
    // by 200 on the left. An aspect equal to the ratio is shown whole. The height must be above
    // zero, as it is the divisor.
    f.cropped = maxRatio.has_value() && aspect > *maxRatio;
    if (f.cropped) {
        f.cw = f.h * *maxRatio;
        f.cx = f.minX + (f.w - f.cw) / 2;
    } else {
        f.cw = f.w;
        f.cx = f.minX;
    }
    return f;
}

std::vector<Ink::Point> numbersOf(const std::vector<std::pair<std::int64_t, std::int64_t>>& points)
{
    std::vector<Ink::Point> out;
    out.reserve(points.size());
    for (const auto& [x, y] : points) {
        out.push_back({static_cast<double>(x), static_cast<double>(y)});
    }
    return out;
}

std::string placement(double x, double y, double s, double fromX, double fromY)
{
    return "translate(" + fourPlaces(x) + " " + fourPlaces(y) + ") scale(" + eightDigits(s) + ") translate("
           + compactNumber(-fromX) + " " + compactNumber(-fromY) + ")";
}

// The same three steps in the same order as the markup text, but with unrounded numbers.
Ink::Transform placementInk(double x, double y, double s, double fromX, double fromY)
{
    return Ink::Transform::translate(x, y) * Ink::Transform::scale(s, s) * Ink::Transform::translate(-fromX, -fromY);
}

} // namespace

SheetBox cardViewBox(const ScanCardRecord& card)
{
    SheetBox out{};
    for (std::size_t i = 0; i < out.size() && i < card.viewBox.size(); ++i) {
        out[i] = static_cast<double>(card.viewBox[i]);
    }
    return out;
}

SheetBox quietBox(const SheetBox& v, double f)
{
    // Each side grows by a share of its own length, so the proportions stay: {0, 0, 200, 100} at
    // 0.15 becomes {-30, -15, 260, 130}.
    return {v[0] - f * v[2], v[1] - f * v[3], v[2] + 2 * f * v[2], v[3] + 2 * f * v[3]};
}

bool fitsWithQuietMargin(const SheetBox& page, const SheetBox& card, double f)
{
    return page[0] <= card[0] - f * card[2] + edgeTolerance && page[1] <= card[1] - f * card[3] + edgeTolerance
           && card[0] + card[2] + f * card[2] - edgeTolerance <= page[0] + page[2]
           && card[1] + card[3] + f * card[3] - edgeTolerance <= page[1] + page[3];
}

double traceHeight(const ArtefactMark& mark, std::optional<double> maxRatio, double width)
{
    // The scale comes from the visible width, so cropping makes the result taller: 1000 by 100 at
    // width 300 is 30 high whole, but 50 high when cut to ratio 6.
    const TraceFrame f = traceFrame(mark, maxRatio);
    return f.h * (width / f.cw);
}

TraceGroup TraceGroup::make(const ArtefactMark& mark, Plate plate, std::optional<double> maxRatio, double x, double y,
                            double width, double strokeFactor)
{
    const TraceFrame f = traceFrame(mark, maxRatio);
    // Based on the visible width, so a cropped trace still fills the full width asked for.
    const double s = width / f.cw;
    const double height = f.h * s;
    // The stroke follows the trace's full height, so a crop does not thin it.
    const std::string lw = fixedText(std::max(0.5, strokeFactor * f.h), 2);
    const std::string ink = inkColour(plate);

    const std::string path = Element("path")
                                 .attr("d", mark.tracePath)
                                 .attr("fill", "none")
                                 .attr("stroke", ink)
                                 .attr("stroke-width", lw)
                                 .attr("stroke-linejoin", "miter")
                                 .attr("stroke-miterlimit", "5")
                                 .attr("stroke-linecap", "butt")
                                 .empty();
    TraceGroup g;
    // A nested svg element both scales through its viewBox and clips what falls outside, which a
    // plain group would not do. Its width and height have the same proportions as the viewBox, so
    // the scale stays uniform.
    if (f.cropped) {
        g.markup = Element("svg")
                       .attr("x", fourPlaces(x))
                       .attr("y", fourPlaces(y))
                       .attr("width", fourPlaces(width))
                       .attr("height", fourPlaces(height))
                       .attr("viewBox", fourPlaces(f.cx) + " " + compactNumber(f.minY) + " " + fourPlaces(f.cw) + " "
                                            + compactNumber(f.h))
                       .attr("overflow", "hidden")
                       .holding(path);
    } else {
        g.markup = Element("g").attr("transform", placement(x, y, s, f.cx, f.minY)).holding(path);
    }
    // The stroke width is read back from its two-place text, so the display list uses the number
    // the markup shows. The frame does the clipping here, in sheet units, and is left out when the
    // trace is whole. The final 5 repeats the miter limit above.
    Ink::Group group{placementInk(x, y, s, f.cx, f.minY),
                     f.cropped ? std::optional<Ink::Frame>(Ink::Frame{x, y, width, height}) : std::nullopt,
                     {Ink{Ink::Stroke{numbersOf(integerPathPoints(mark.tracePath)), ink, numberOfText(lw, 0.5), 5}}}};
    g.ink = Ink{std::move(group)};
    g.x = x;
    g.y = y;
    g.width = width;
    g.height = height;
    g.cropped = f.cropped;
    return g;
}

CardGroup CardGroup::make(const ArtefactMark& mark, Plate plate, bool paintGround, double x, double y, double width,
                          double strokeFactor)
{
    const ScanCardRecord& c = mark.card;
    const SheetBox viewBox = cardViewBox(c);
    // The width passed in covers the clear border as well: of 130 units, the card itself gets 100.
    const SheetBox box = quietBox(viewBox, 0.15);
    const auto [bx, by, bw, bh] = box;
    // Measured from the card's height without its border. The rounded text goes into the markup
    // and is read back for the display list, so both have the same width.
    const std::string lwText = fixedText(std::max(0.4, strokeFactor * viewBox[3]), 2);
    const double lw = numberOfText(lwText, 0.4);
    const std::string ink = inkColour(plate);
    const std::string ground = groundColour(plate);
    const double s = width / bw;
    const double height = bh * s;

    // These two grow in step, one entry each per shape and in painting order; a shape added to
    // only one would make the two forms differ.
    std::string content;
    std::vector<Ink> children;
    // Comes first so that the card's shapes paint over it, and it fills the clear border too.
    // Without it, the border shows whatever the sheet already has there.
    if (paintGround) {
        content += Element("rect")
                       .attr("x", fourPlaces(bx))
                       .attr("y", fourPlaces(by))
                       .attr("width", fourPlaces(bw))
                       .attr("height", fourPlaces(bh))
                       .attr("fill", ground)
                       .empty();
        children.push_back(Ink{Ink::Rect{{bx, by, bw, bh}, ground, 1}});
    }
    // The card's paths come from outside this program's own writing, so they
    // are escaped like any other text put into an attribute.
    for (const auto* list : {&c.anchorPaths, &c.checkPaths}) {
        for (const std::string& d : *list) {
            content += Element("path").attr("d", xmlEscaped(d, true)).attr("fill", ink).empty();
            children.push_back(Ink{Ink::Fill{pathPoints(d), ink}});
        }
    }
    for (const std::string& d : c.cornerPaths) {
        content += Element("path")
                       .attr("d", xmlEscaped(d, true))
                       .attr("fill", "none")
                       .attr("stroke", ink)
                       .attr("stroke-width", lwText)
                       .empty();
        // The 4 is SVG's default miter limit, which is why the corner markup has no such
        // attribute; the trace below sets 5 in both forms.
        children.push_back(Ink{Ink::Stroke{pathPoints(d), ink, lw, 4}});
    }
    content += Element("path")
                   .attr("d", xmlEscaped(c.tracePath, true))
                   .attr("fill", "none")
                   .attr("stroke", ink)
                   .attr("stroke-width", lwText)
                   .attr("stroke-linejoin", "miter")
                   .attr("stroke-miterlimit", "5")
                   .empty();
    children.push_back(Ink{Ink::Stroke{pathPoints(c.tracePath), ink, lw, 5}});

    CardGroup g;
    g.markup = Element("g").attr("transform", placement(x, y, s, bx, by)).holding(content);
    g.ink = Ink{Ink::Group{placementInk(x, y, s, bx, by), std::nullopt, std::move(children)}};
    g.x = x;
    g.y = y;
    g.width = width;
    g.height = height;
    // Stays in the card's own units while the fields above are in sheet units; width / box[2] is
    // the scale between them.
    g.box = box;
    return g;
}

} // namespace velmora
