#pragma once

#include "VelmoraHome/Artefacts/Ink.h"
#include "VelmoraHome/Artefacts/PlacedGroups.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A page of fixed size that one writer fills with pieces, each twice: an SVG
// fragment and the matching display-list entry. It also keeps the rectangles
// drawn things occupy and, around every scan card, a band nothing else may
// enter: a card whose clear paper is written on does not read.
class ArtefactSheet {
public:
    enum class Unit { mm, px };
    struct KeepOut {
        SheetBox band{};
        std::size_t allowed = 0; // the index in boxes() of the one box allowed inside
        bool operator==(const KeepOut&) const = default;
    };

    ArtefactSheet(double width, double height, Unit unit, std::string label);

    double width() const { return m_width; }
    double height() const { return m_height; }
    Unit unit() const { return m_unit; }
    const std::string& label() const { return m_label; }
    const std::vector<std::string>& parts() const { return m_parts; }
    const std::vector<Ink>& ink() const { return m_ink; }
    const std::vector<SheetBox>& boxes() const { return m_boxes; }
    const std::vector<KeepOut>& keepOut() const { return m_keepOut; }

    // One fragment and its display-list entry, in drawing order.
    void add(std::string markup, Ink entry);
    void addBox(const SheetBox& box);

    // A line of text: its estimated box, its text element and its entry.
    void addText(const Ink::Text& text);

    // The product wordmark in the serif face, `top` being its cap line.
    void wordmark(std::string_view colour, Ink::Anchor anchor, double x, double top, double capHeight, double alpha);

    // Places the mark's scan card `width` wide (clear border included) with
    // its top left at (x, y), guarded by a keep-out band. Throws
    // ArtefactRefusal, leaving the sheet as it was, when the card would not
    // read or its clear border would leave the page.
    PrintedCard placeCard(const ArtefactMark& mark, Plate plate, bool paintGround, double x, double y, double width);

    // The complete SVG document. Throws ArtefactRefusal when anything lies
    // inside a card's band. Changes nothing, so it may be asked again.
    std::string svgText() const;

private:
    double m_width;
    double m_height;
    Unit m_unit;
    std::string m_label;
    std::vector<std::string> m_parts;
    std::vector<Ink> m_ink;
    std::vector<SheetBox> m_boxes;
    std::vector<KeepOut> m_keepOut;
};

// The estimated box of a line of text: n characters, each 0.6 of the size
// wide (a monospaced column; a wide character such as Han or Hangul takes
// two), plus the tracking between them; 1.3 sizes high, its top one size
// above the baseline. The sheet's boxes are these.
SheetBox textBox(const Ink::Text& text);

// The line made to fit `room`, measured both by textBox and as the line is
// drawn (a script whose clusters are wider than a column takes more than
// its estimate): unchanged when it fits; otherwise at the largest size in
// hundredths that fits, but no smaller than `smallest`; and when it is too
// wide even at `smallest`, cut after as many whole characters as fit with
// an ellipsis ("\u2026") after them, and after right-to-left letters a
// right-to-left mark behind it, so that it stands where they were cut. What decides its size and cut decides
// it for the SVG, the PNG and the PDF alike.
Ink::Text fittedText(Ink::Text text, double room, double smallest);

// The text element of a line, numbers written with four places.
std::string textElement(const Ink::Text& text);

} // namespace velmora
