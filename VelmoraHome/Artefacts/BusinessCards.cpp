#include "VelmoraHome/Artefacts/Markup.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "VelmoraHome/Artefacts/SheetPieces.h"

namespace velmora::MarkArtefacts {

namespace {

constexpr double cardWidth = 91.6;
constexpr double cardHeight = 60;
constexpr double footerLeft = 8;
constexpr double footerRight = 83.6;
// The name and the line keep to the band the trace and the footer keep to,
// clear of the sliver the cut may take. A long name gets smaller first, down
// to a size that still stands above the line, and is cut only past that.
constexpr double safeWidth = footerRight - footerLeft;
constexpr double smallestName = 3.0;
constexpr double smallestLine = 2.2;

Artefact cardArtefact(const ArtefactSheet& sheet, const ArtefactMark& mark, Plate plate, std::string key,
                      std::string title, std::string note, std::string_view suffix)
{
    Artefact a;
    a.svg = sheet.svgText();
    a.key = std::move(key);
    a.title = std::move(title);
    a.kind = Artefact::Kind::print;
    a.note = std::move(note);
    a.filename = "velmora-" + mark.locator + std::string(suffix);
    a.ink = sheet.ink();
    a.size = {cardWidth, cardHeight};
    a.widthMM = cardWidth;
    a.pngWidth = 1082;
    a.paper = groundColour(plate);
    return a;
}

} // namespace

void cardFooter(ArtefactSheet& sheet, const ArtefactMark& mark, Plate plate, double left, double right)
{
    const std::string ink = inkColour(plate);
    addHairline(sheet, {left, 42.925, right - left, 0.15}, ink, 0.28);
    const std::string grouped = groupedInFours(mark.locator);
    if (!grouped.empty()) {
        sheet.addText({.text = grouped, .at = {left, 48.8}, .size = 2.6, .colour = ink, .track = 0.2, .alpha = 0.75});
    }
    sheet.wordmark(ink, Ink::Anchor::end, right, 47.3, 1.5, 0.6);
}

Artefact cardFront(const ArtefactMark& mark, Plate plate, std::string_view name, std::string_view line)
{
    const std::string ink = inkColour(plate);
    ArtefactSheet sheet(cardWidth, cardHeight, ArtefactSheet::Unit::mm, "velmora card, front, " + mark.locator);
    paintGround(sheet, groundColour(plate));
    const TraceGroup trace = TraceGroup::make(mark, plate, std::nullopt, 8, 13.5, 75.6, 0.13);
    sheet.addBox({trace.x, trace.y, trace.width, trace.height});
    sheet.add(trace.markup, trace.ink);
    if (!name.empty()) {
        sheet.addText(fittedText({.text = std::string(name), .at = {8, 29}, .size = 4.4, .colour = ink, .track = 0.05},
                                 safeWidth, smallestName));
    }
    if (!line.empty()) {
        sheet.addText(fittedText({.text = std::string(line), .at = {8, 34.7}, .size = 2.6, .colour = ink, .alpha = 0.62},
                                 safeWidth, smallestLine));
    }
    cardFooter(sheet, mark, plate, footerLeft, footerRight);
    return cardArtefact(sheet, mark, plate, "card-front", "Business card, front",
                        "A standard wallet-size business card, ready for any printer. Keep what matters a little "
                        "inside the edge; the outermost sliver is trimmed away in the cut.",
                        "-business-card-front.svg");
}

Artefact cardBack(const ArtefactMark& mark, Plate plate)
{
    const std::string ink = inkColour(plate);
    ArtefactSheet sheet(cardWidth, cardHeight, ArtefactSheet::Unit::mm, "velmora card, back, " + mark.locator);
    paintGround(sheet, groundColour(plate));
    const SheetBox box = quietBox(cardViewBox(mark.card), 0.15);
    const double proportion = box[2] / box[3];
    // Across the card from 3 to 88.6 mm, centred on y = 24.
    const PrintedCard card = sheet.placeCard(mark, plate, false, 3, 24 - (85.6 / proportion) / 2, 85.6);
    if (card.reads.onArtefact && !card.reads.onArtefact->empty()) {
        sheet.addText({.text = *card.reads.onArtefact, .at = {8, 31.5}, .size = 2.6, .colour = ink, .alpha = 0.62});
    }
    cardFooter(sheet, mark, plate, footerLeft, footerRight);
    Artefact back = cardArtefact(sheet, mark, plate, "card-back", "Business card, back",
                                 "The side that scans. Leave its blank border alone: that space is what lets a trim "
                                 "that wanders a little cost quiet space, not the read itself.",
                                 "-business-card-back.svg");
    // The back carries a card that reads; the list and the read-me say how
    // close a phone has to be, as the words printed beside it do.
    back.reads = card.reads;
    return back;
}

} // namespace velmora::MarkArtefacts
