/*
 * Draws the email signature on a 520 × 150 px sheet and builds the two forms that go into a
 * message: an HTML link around the finished picture, and plain text. The HTML form takes PNG bytes
 * made beforehand, so the picture has to be rendered before that step. Both message forms get
 * their words from one helper, so they drop blank fields and order the rest alike.
 */
#include "VelmoraHome/Artefacts/Markup.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "VelmoraHome/Artefacts/SheetPieces.h"
#include "VelmoraVault/Links/Site.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Unicode.h"

namespace velmora::MarkArtefacts {

namespace {

// Name, line and the mark's own words, trimmed, the empty ones dropped.
std::vector<std::string> signatureLines(std::string_view name, std::string_view line, std::string mark)
{
    // The result owns its strings: the views in the loop point into the arguments, and `mark` ends
    // with this call.
    std::vector<std::string> out;
    for (std::string_view text : {name, line, std::string_view(mark)}) {
        const std::string_view trimmed = trimmedWhiteSpace(text, false);
        if (!trimmed.empty()) {
            out.emplace_back(trimmed);
        }
    }
    return out;
}

} // namespace

Artefact emailSignature(const ArtefactMark& mark, Plate plate, std::string_view name, std::string_view line)
{
    const std::string ink = inkColour(plate);
    const std::string ground = groundColour(plate);
    ArtefactSheet sheet(520, 150, ArtefactSheet::Unit::px, "velmora email signature, " + mark.locator);
    paintGround(sheet, ground);
    // From x = 28, a width of 464 ends at 492, the right edge the wordmark is anchored to below.
    const TraceGroup trace = TraceGroup::make(mark, plate, std::nullopt, 28, 24, 464, 0.12);
    sheet.addBox({trace.x, trace.y, trace.width, trace.height});
    sheet.add(trace.markup, trace.ink);
    // The name and the line keep to the width of the trace above them.
    const double room = 492 - 28;
    if (!name.empty()) {
        // A long name shrinks from 19 towards 15 before any of it is cut; the line below goes from
        // 12 to 10.
        sheet.addText(
            fittedText({.text = std::string(name), .at = {28, 72}, .size = 19, .colour = ink, .track = 0.3}, room, 15));
    }
    if (!line.empty()) {
        sheet.addText(
            fittedText({.text = std::string(line), .at = {28, 94}, .size = 12, .colour = ink, .alpha = 0.62}, room, 10));
    }
    const std::string grouped = groupedInFours(mark.locator);
    if (!grouped.empty()) {
        sheet.addText({.text = grouped, .at = {28, 126}, .size = 12, .colour = ink, .track = 1.6, .alpha = 0.7});
    }
    sheet.wordmark(ink, Ink::Anchor::end, 492, 118, 8, 0.6);

    Artefact a;
    // The SVG text and the ink are both taken after the last addition to the sheet, so they hold
    // the same drawing.
    a.svg = sheet.svgText();
    a.key = "email-signature";
    a.title = "Email signature";
    a.kind = Artefact::Kind::screen;
    a.note = "Sized for an email footer. Identity only: a scan card read off somebody's screen is a scan card read at "
             "the wrong size.";
    a.filename = "velmora-" + mark.locator + "-email-signature.svg";
    a.ink = sheet.ink();
    a.size = {520, 150};
    // Two pixels for each sheet unit, so 150 units of height give 300 pixels; signatureHTML then
    // shows the picture at 260 × 75.
    a.pngWidth = 1040;
    a.paper = ground;
    return a;
}

std::string signatureHTML(const Bytes& png, const ArtefactMark& mark, std::string_view name, std::string_view line)
{
    std::string alt;
    for (const std::string& text : signatureLines(name, line, "velmora mark " + groupedInFours(mark.locator))) {
        // Blank fields are already gone, so no stray comma appears: "Ada" with an empty line gives
        // "Ada, velmora mark …".
        alt += (alt.empty() ? "" : ", ") + xmlEscaped(text, true);
    }
    // Shown at half the picture's 1040 × 300 pixels, so it stays sharp on
    // dense screens. An img element ends with ">" alone in HTML.
    const std::string image = Element("img")
                                  .attr("src", "data:image/png;base64," + base64String(png))
                                  .attr("width", "260")
                                  .attr("height", "75")
                                  .attr("alt", alt)
                                  .attr("style", "display:block;border:0;width:260px;height:75px")
                                  .open();
    return Element("a").attr("href", siteAddress).attr("style", "text-decoration:none").holding(image);
}

std::string signatureText(const ArtefactMark& mark, std::string_view name, std::string_view line)
{
    // Never empty, as the last entry holds at least the word "velmora". Line feeds go between
    // entries, with none at the end.
    std::string out;
    for (const std::string& text : signatureLines(name, line, "velmora " + groupedInFours(mark.locator))) {
        if (!out.empty()) {
            out += '\n';
        }
        out += text;
    }
    return out;
}

} // namespace velmora::MarkArtefacts
