/*
 * Lays out three artefacts from one mark: a square avatar in pixels, a round sticker in
 * millimetres and a full letterhead page. Each function fills a local ArtefactSheet, asks it for
 * the SVG and then copies its display list into the Artefact, so both forms come from the same
 * pieces. Only the letterhead places a scan card and sets `reads`; the other two show the trace
 * for recognition alone. Sizes and positions are in the sheet's own unit.
 */
#include "VelmoraHome/Artefacts/Markup.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "VelmoraHome/Artefacts/SheetPieces.h"

#include "VelmoraVault/Support/Unicode.h"

#include <cmath>

namespace velmora::MarkArtefacts {

namespace {

// Wider traces show only their middle on the square and round pieces.
constexpr double squareRatio = 8.5;

// The box goes in with the drawing, so a trace that reaches into a scan card's band makes svgText
// refuse the sheet.
void placeTrace(ArtefactSheet& sheet, const TraceGroup& trace)
{
    sheet.addBox({trace.x, trace.y, trace.width, trace.height});
    sheet.add(trace.markup, trace.ink);
}

// Makes a paper's name fit for a file name: "US Letter" would give "us-letter". Characters other
// than ASCII capitals and spaces are left to pass through.
std::string fileWord(std::string_view paperName)
{
    std::string out = asciiLowercased(paperName);
    for (char& c : out) {
        if (c == ' ') {
            c = '-';
        }
    }
    return out;
}

} // namespace

Artefact avatar(const ArtefactMark& mark, Plate plate)
{
    const std::string ground = groundColour(plate);
    ArtefactSheet sheet(1024, 1024, ArtefactSheet::Unit::px, "velmora avatar, " + mark.locator);
    paintGround(sheet, ground);
    // 86 % of the side, centred both ways.
    const double width = 880.64;
    // The height is needed before the trace is made, since its top depends on it: a height of 100
    // puts the top at (1024 - 100) / 2 = 462.
    const double h = traceHeight(mark, squareRatio, width);
    // The left edge 71.68 is half of what the width leaves over, (1024 - 880.64) / 2; change one
    // and the other must follow.
    placeTrace(sheet, TraceGroup::make(mark, plate, squareRatio, 71.68, (1024 - h) / 2, width, 0.075));

    Artefact a;
    // Taken once all pieces are on the sheet; a piece added after this would appear in the display
    // list but not in the SVG.
    a.svg = sheet.svgText();
    a.key = "avatar";
    a.title = "Avatar";
    a.kind = Artefact::Kind::screen;
    a.note = "The middle of your mark, enlarged, for anywhere a profile picture goes. A picture, not something to "
             "scan: the file below carries the mark entire.";
    a.filename = "velmora-" + mark.locator + "-avatar.svg";
    a.ink = sheet.ink();
    a.size = {1024, 1024};
    a.pngWidth = 1024;
    a.paper = ground;
    return a;
}

Artefact sticker(const ArtefactMark& mark, Plate plate)
{
    const std::string ink = inkColour(plate);
    const std::string ground = groundColour(plate);
    ArtefactSheet sheet(66, 66, ArtefactSheet::Unit::mm, "velmora sticker, " + mark.locator);
    // The disc's diameter is the full 66 mm of the page, so the four corners outside it stay
    // unpainted; transparentCorners below records that.
    sheet.add(Element("circle").attr("cx", "33").attr("cy", "33").attr("r", "33").attr("fill", ground).empty(),
              Ink{Ink::Disc{{33, 33}, 33, ground}});
    const double h = traceHeight(mark, squareRatio, 42);
    sheet.wordmark(ink, Ink::Anchor::middle, 33, 20.5, 1.8, 0.7);
    // Centred on the disc: 12 + 42 / 2 = 33 across, and half the height above 33 down.
    placeTrace(sheet, TraceGroup::make(mark, plate, squareRatio, 12, 33 - h / 2, 42, 0.08));
    const std::string grouped = groupedInFours(mark.locator);
    if (!grouped.empty()) {
        sheet.addText({.text = grouped,
                       .at = {33, 45},
                       .size = 2.4,
                       .colour = ink,
                       .track = 0.18,
                       .anchor = Ink::Anchor::middle,
                       .alpha = 0.75});
    }

    Artefact a;
    a.svg = sheet.svgText();
    a.key = "sticker";
    a.title = "Sticker";
    a.kind = Artefact::Kind::print;
    a.note = "A small round sticker, die cut. Identity only: at this size nothing on it is meant to be scanned.";
    a.filename = "velmora-" + mark.locator + "-sticker.svg";
    a.ink = sheet.ink();
    a.size = {66, 66};
    a.widthMM = 66;
    // 66 mm at 300 dots per inch is 779.5 dots, rounded up to 780.
    a.pngWidth = 780;
    a.paper = ground;
    a.transparentCorners = true;
    return a;
}

// Throws ArtefactRefusal when the paper cannot carry a card of grade good, when the card's border
// leaves the page, or when something enters its band. The sheet is local, so a refusal leaves
// nothing behind.
Artefact letterhead(const ArtefactMark& mark, const Paper& paper, std::string_view name, std::string_view line)
{
    const Plate plate = Plate::night;
    const std::string ink = inkColour(plate);
    const double W = paper.width;
    const double H = paper.height;
    const std::string paperName(paper.name);
    // No ground: the page is the paper.
    ArtefactSheet sheet(W, H, ArtefactSheet::Unit::mm, "velmora letterhead " + paperName + ", " + mark.locator);
    const TraceGroup trace = TraceGroup::make(mark, plate, std::nullopt, 22, 23.5, 66, 0.13);
    placeTrace(sheet, trace);
    // The right margin. On paper 210 wide it is 188, and a trace running from 22 to 88 leaves 188
    // - 88 - 6 = 94 for the name and the line.
    const double C = W - 22;
    // The name and the line run leftward from the margin and stop short of
    // the trace beside them.
    const double room = C - (trace.x + trace.width) - 6;
    // Both texts have fixed baselines, so an empty name leaves its place blank and the line below
    // does not move up. A long name shrinks from 3.6 to no less than 3.0 before it is cut.
    if (!name.empty()) {
        sheet.addText(fittedText({.text = std::string(name),
                                  .at = {C, 26.4},
                                  .size = 3.6,
                                  .colour = ink,
                                  .track = 0.04,
                                  .anchor = Ink::Anchor::end},
                                 room, 3.0));
    }
    if (!line.empty()) {
        sheet.addText(fittedText(
            {.text = std::string(line), .at = {C, 31.4}, .size = 2.6, .colour = ink, .anchor = Ink::Anchor::end, .alpha = 0.62},
            room, 2.2));
    }
    // Runs from margin to margin, with its thickness of 0.15 centred on 36.
    addHairline(sheet, {22, 35.925, C - 22, 0.15}, ink, 0.3);

    // From margin to margin; the page must carry a card that reads from a
    // chair, not merely one that reads.
    const PrintedCard card = sheet.placeCard(mark, plate, false, 22, H - 44, W - 44);
    // placeCard refuses just the grade tooSmall; this page asks for more and turns down anything
    // short of good.
    if (card.reads.grade != Reach::Grade::good) {
        throw ArtefactRefusal("a " + paperName + " letterhead cannot carry a card anybody could read from a chair: "
                              + card.reads.plain);
    }
    const std::string grouped = groupedInFours(mark.locator);
    if (!grouped.empty()) {
        // The top of this line's box is at H - 36.7 and the card's band starts at H - 44, so the
        // band can be at most 7.3 high before svgText refuses the page.
        sheet.addText({.text = grouped, .at = {22, H - 34}, .size = 2.7, .colour = ink, .track = 0.2, .alpha = 0.75});
    }
    sheet.addText({.text = card.reads.onArtefact.value_or("") + " It says who wrote to you and nothing else.",
                   .at = {22, H - 29.4},
                   .size = 2.3,
                   .colour = ink,
                   .alpha = 0.5});
    sheet.wordmark(ink, Ink::Anchor::end, C, H - 31, 1.6, 0.6);

    Artefact a;
    a.svg = sheet.svgText();
    a.key = "letterhead-" + std::string(paper.key);
    a.title = "Letterhead, " + paperName;
    a.kind = Artefact::Kind::print;
    a.note = "A full " + paperName + " page, at true size. Prints cleanly on any desk printer, nothing running off the edge.";
    a.filename = "velmora-" + mark.locator + "-letterhead-" + fileWord(paper.name) + ".svg";
    a.ink = sheet.ink();
    a.size = {W, H};
    a.widthMM = W;
    // Paper 210 wide gives 2480 pixels, and 215.9 gives 2550.
    a.pngWidth = static_cast<int>(std::floor(W * 300 / 25.4 + 0.5)); // 300 dots per inch
    a.paper = "#F1F2EE";
    // The read-me prints its "How close" advice from this value; an artefact without it is listed
    // there as not scannable.
    a.reads = card.reads;
    a.groundless = true;
    return a;
}

} // namespace velmora::MarkArtefacts
