/*
 * Adds plain rectangles to a sheet, each as markup and as a matching display list entry. Numbers
 * in the markup are rounded to four places, while the display list takes them as they are.
 */
#include "VelmoraHome/Artefacts/SheetPieces.h"

#include "VelmoraHome/Artefacts/Markup.h"

namespace velmora {

void paintGround(ArtefactSheet& sheet, const std::string& ground)
{
    // Belongs ahead of the other pieces: SVG paints in document order, and this opaque rectangle
    // covers the whole page.
    sheet.add(Element("rect")
                  .attr("x", "0")
                  .attr("y", "0")
                  .attr("width", fourPlaces(sheet.width()))
                  .attr("height", fourPlaces(sheet.height()))
                  .attr("fill", ground)
                  .empty(),
              Ink{Ink::Rect{{0, 0, sheet.width(), sheet.height()}, ground, 1}});
}

void addHairline(ArtefactSheet& sheet, const SheetBox& rule, const std::string& ink, double alpha)
{
    // The recorded box and the drawn rectangle come from the same rule, so they cannot drift
    // apart.
    sheet.addBox(rule);
    sheet.add(Element("rect")
                  .attr("x", fourPlaces(rule[0]))
                  .attr("y", fourPlaces(rule[1]))
                  .attr("width", fourPlaces(rule[2]))
                  .attr("height", fourPlaces(rule[3]))
                  .attr("fill", ink)
                  .attr("opacity", compactNumber(alpha))
                  .empty(),
              Ink{Ink::Rect{{rule[0], rule[1], rule[2], rule[3]}, ink, alpha}});
}

} // namespace velmora
