/*
 * Collects drawn pieces as SVG fragments with matching display-list entries, and refuses a page on
 * which something crowds a scan card. Pieces are added in painting order along with the boxes they
 * occupy; placeCard also records a keep-out band, and svgText checks the boxes against the bands
 * before it joins the fragments. Text is measured by textBox and, for fitting, also by the drawing
 * code's own line width, so that fittedText can shrink or cut a line before it is added.
 */
#include "VelmoraHome/Artefacts/ArtefactSheet.h"

#include "VelmoraHome/Artefacts/Artefact.h"
#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraHome/Artefacts/Markup.h"

#include "VelmoraVault/Support/TextDirection.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Boxes that merely touch a band do not intrude.
constexpr double touchTolerance = 0.000000001;

// Rectangles are {x, y, width, height} and must overlap on both axes. A box starting at x = 30
// does not intrude on a band that ends at 30.
bool intrudes(const SheetBox& box, const SheetBox& band)
{
    const auto [x, y, w, h] = box;
    const auto [bx, by, bw, bh] = band;
    return x < bx + bw - touchTolerance && bx + touchTolerance < x + w && y < by + bh - touchTolerance
           && by + touchTolerance < y + h;
}

// What ends a cut line. The line is laid out left to right, as the SVG's
// text element is, so a bare ellipsis after right-to-left letters would
// stand at the line's right end, beside its first word, while the cut is
// at the left end; a right-to-left mark after it carries it into the
// right-to-left run, to the end where the text was cut.
std::string cutMark(std::string_view kept) { return endsRightToLeft(kept) ? "\u2026\u200f" : "\u2026"; }

// Halves go towards positive infinity: 29.5 becomes 30 and -2.5 becomes -2. Used for the numbers
// in refusal messages, not for drawing.
std::string halfUp(double value) { return compactNumber(std::floor(value + 0.5)); }

std::string withUnit(double value, ArtefactSheet::Unit unit)
{
    return fourPlaces(value) + (unit == ArtefactSheet::Unit::mm ? "mm" : "");
}

} // namespace

SheetBox textBox(const Ink::Text& text)
{
    const auto n = static_cast<double>(graphemeCount(text.text));
    const auto columns = static_cast<double>(monospaceColumns(text.text));
    const double width = columns * text.size * 0.6 + std::max(n - 1, 0.0) * text.track;
    double left = text.at.x;
    if (text.anchor == Ink::Anchor::middle) {
        left -= width / 2;
    } else if (text.anchor == Ink::Anchor::end) {
        left -= width;
    }
    return {left, text.at.y - text.size, width, text.size * 1.3};
}

double fittingWidth(const Ink::Text& text) { return std::max(textBox(text)[2], ArtefactDrawing::lineWidth(text)); }

Ink::Text fittedText(Ink::Text text, double room, double smallest)
{
    const auto fits = [room](const Ink::Text& t) { return fittingWidth(t) <= room; };
    if (fits(text)) return text;
    // Width grows with the size, the tracking between characters apart.
    const double tracking = std::max(static_cast<double>(graphemeCount(text.text)) - 1, 0.0) * text.track;
    const double scalable = fittingWidth(text) - tracking;
    // The largest size in hundredths, so that the SVG's number and the
    // display list's are the same number.
    double size = scalable > 0 ? std::floor((room - tracking) / scalable * text.size * 100) / 100 : smallest;
    size = std::min(size, text.size);
    // The computed size assumes that width grows in step with the size, so the result is measured
    // again and lowered by hundredths until it fits or falls below `smallest`.
    Ink::Text smaller = text;
    smaller.size = size;
    while (size >= smallest && !fits(smaller)) smaller.size = size = (std::round(size * 100) - 1) / 100;
    if (size >= smallest) return smaller;

    text.size = smallest;
    const std::vector<std::string_view> characters = graphemes(text.text);
    // The loop overwrites text.text, so prefixes are cut from this copy; `kept` is a view and
    // needs the whole line to stay alive and unchanged.
    const std::string whole = text.text;
    // Five characters are tried as 4, 3, 2, 1 and 0 kept, so at least one is dropped whenever an
    // ellipsis is added. White space before the cut is trimmed so that the ellipsis follows a word
    // directly.
    for (std::size_t keep = characters.size(); keep-- > 0;) {
        const std::string_view kept = trimmedWhiteSpace(graphemePrefix(whole, keep));
        text.text = std::string(kept) + cutMark(kept);
        if (fits(text)) return text;
    }
    // Reached when not even a lone ellipsis fits; the line returned can then be wider than `room`.
    text.text = "\u2026";
    return text;
}

std::string textElement(const Ink::Text& text)
{
    Element e("text");
    e.attr("x", fourPlaces(text.at.x))
        .attr("y", fourPlaces(text.at.y))
        .attr("font-family", text.face == Ink::Face::mono ? monoFamily : serifFamily)
        .attr("font-size", fourPlaces(text.size))
        .attr("fill", text.colour);
    // Track, anchor and opacity are written only when they differ from SVG's own defaults of 0,
    // start and 1.
    if (text.track != 0) {
        e.attr("letter-spacing", fourPlaces(text.track));
    }
    if (text.anchor != Ink::Anchor::start) {
        e.attr("text-anchor", rawValue(text.anchor));
    }
    if (text.alpha != 1) {
        e.attr("opacity", compactNumber(text.alpha));
    }
    return e.holding(xmlEscaped(text.text, true));
}

ArtefactSheet::ArtefactSheet(double width, double height, Unit unit, std::string label)
    : m_width(width), m_height(height), m_unit(unit), m_label(std::move(label))
{
}

// Both lists grow together, so fragment n and entry n describe the same piece. Later pieces paint
// over earlier ones, so a ground has to be added first.
void ArtefactSheet::add(std::string markup, Ink entry)
{
    m_parts.push_back(std::move(markup));
    m_ink.push_back(std::move(entry));
}

// svgText checks just the boxes recorded here. A piece passed to `add` alone has no box and is not
// held against a card's band.
void ArtefactSheet::addBox(const SheetBox& box) { m_boxes.push_back(box); }

void ArtefactSheet::addText(const Ink::Text& text)
{
    addBox(textBox(text));
    add(textElement(text), Ink{text});
}

void ArtefactSheet::wordmark(std::string_view colour, Ink::Anchor anchor, double x, double top, double capHeight,
                             double alpha)
{
    // Below these the letters close up in print and on screen.
    const double c = std::max(capHeight, m_unit == Unit::px ? 8.0 : 1.4);
    // The cap height is taken as 0.47 of the font size. A cap height of 1.8 gives a size of about
    // 3.83 and a width of about 13.4.
    const double s = c / 0.47;
    const double w = s * 7 * 0.5; // seven letters, half an em each
    double left = x;
    if (anchor == Ink::Anchor::middle) {
        left -= w / 2;
    } else if (anchor == Ink::Anchor::end) {
        left -= w;
    }
    // The box reaches 0.3 of the size above the cap line and 0.25 below the baseline. `left`
    // serves this box alone; the text keeps x and its anchor.
    addBox({left, top - 0.3 * s, w, c + 0.55 * s});
    const Ink::Text text{.text = "velmora",
                         .at = {x, top + c},
                         .face = Ink::Face::serif,
                         .size = s,
                         .colour = std::string(colour),
                         .track = 0,
                         .anchor = anchor,
                         .alpha = alpha};
    add(textElement(text), Ink{text});
}

PrintedCard ArtefactSheet::placeCard(const ArtefactMark& mark, Plate plate, bool paintGround, double x, double y,
                                     double width)
{
    const std::string wide = halfUp(width);
    Reach::Reads reads = Reach::reads(width);
    // Both refusals come before the first change to the sheet, so a caller that catches one can go
    // on using it.
    if (reads.grade == Reach::Grade::tooSmall) {
        throw ArtefactRefusal("a scan card " + wide + " mm wide cannot be read: " + reads.plain);
    }
    CardGroup group = CardGroup::make(mark, plate, paintGround, x, y, width, 0.055);
    // The clear border is 0.15 of the inner card on each side, so the whole is 1 + 2 * 0.15 = 1.3
    // times the inner size: a width of 65 leaves a card of 50 with 7.5 on either side.
    const double cw = width / 1.3;
    const double ch = group.height / 1.3;
    const SheetBox inner{x + (width - cw) / 2, y + (group.height - ch) / 2, cw, ch};
    if (!fitsWithQuietMargin({0, 0, m_width, m_height}, inner, 0.15)) {
        throw ArtefactRefusal("a scan card " + wide + " mm wide loses its quiet margin off the edge of this page");
    }
    add(group.markup, group.ink);
    addBox(inner);
    // The inner card's box was pushed just above, so its index is the last one. Another box added
    // in between would make the card's own box count as an intruder.
    m_keepOut.push_back({{x, y, width, group.height}, m_boxes.size() - 1});
    return {std::move(group), inner, std::move(reads)};
}

std::string ArtefactSheet::svgText() const
{
    // The check waits until the document is asked for because pieces may be added after the card.
    // With two cards on a sheet, the box of one inside the band of the other is refused too.
    for (const KeepOut& k : m_keepOut) {
        for (std::size_t j = 0; j < m_boxes.size(); ++j) {
            if (j == k.allowed || !intrudes(m_boxes[j], k.band)) {
                continue;
            }
            const SheetBox& b = m_boxes[j];
            throw ArtefactRefusal(m_label + ": something is drawn inside the scan card's clear paper at " + halfUp(b[0])
                                  + "," + halfUp(b[1]) + "," + halfUp(b[2]) + "," + halfUp(b[3])
                                  + "; that band has to stay empty for it to read");
        }
    }
    const std::string label = xmlEscaped(m_label, true);
    Element svg("svg");
    svg.attr("xmlns", svgNamespace)
        .attr("viewBox", "0 0 " + fourPlaces(m_width) + " " + fourPlaces(m_height))
        .attr("width", withUnit(m_width, m_unit))
        .attr("height", withUnit(m_height, m_unit))
        .attr("role", "img")
        .attr("aria-label", label);
    std::string content = Element("title").holding(label);
    for (const std::string& part : m_parts) {
        content += part;
    }
    return svg.holding(content);
}

} // namespace velmora
