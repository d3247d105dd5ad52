#pragma once

#include "VelmoraHome/Artefacts/Artefact.h"
#include "VelmoraHome/Artefacts/ArtefactMark.h"
#include "VelmoraHome/Artefacts/ArtefactSheet.h"

#include "VelmoraVault/Support/Bytes.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The files a person can take away, laid out from the mark's geometry. Every
// operation is pure and synchronous: the same mark, name and line give the
// same files, byte for byte.
namespace velmora::MarkArtefacts {

struct Made {
    std::vector<Artefact> items;         // in catalogue order, only those made
    std::vector<ArtefactRefusal> refused; // in the order the failures happened
};

// The designed pieces: business card front and back, the A4 and US Letter
// letterheads, the e-mail signature, the avatar and the sticker. The name is
// cut to 40 and the line to 60 user-perceived characters, then spaces and
// tabs are trimmed. Never throws: a piece that cannot be made is refused.
Made make(const ArtefactMark& mark, std::string_view name, std::string_view line);

// The five pieces of the mark on its own: three bare traces and two scan
// cards. Never throws.
std::vector<Artefact> pack(const ArtefactMark& mark);

// Business cards, 91.6 × 60 mm. The name and line arrive cut and trimmed.
Artefact cardFront(const ArtefactMark& mark, Plate plate, std::string_view name, std::string_view line);
Artefact cardBack(const ArtefactMark& mark, Plate plate);
// The hairline, grouped mark number and wordmark between two edges.
void cardFooter(ArtefactSheet& sheet, const ArtefactMark& mark, Plate plate, double left, double right);

// The e-mail banner, 520 × 150 px, and its two clipboard forms.
Artefact emailSignature(const ArtefactMark& mark, Plate plate, std::string_view name, std::string_view line);
// The picture inside a link to the site, with an escaped alt text.
std::string signatureHTML(const Bytes& png, const ArtefactMark& mark, std::string_view name, std::string_view line);
// Name, line and "velmora " + the grouped mark number, one per line.
std::string signatureText(const ArtefactMark& mark, std::string_view name, std::string_view line);

Artefact avatar(const ArtefactMark& mark, Plate plate);
Artefact sticker(const ArtefactMark& mark, Plate plate);

struct Paper {
    std::string_view key;
    double width = 0;  // millimetres
    double height = 0; // millimetres
    std::string_view name;
};
inline constexpr std::array<Paper, 2> papers{Paper{"a4", 210, 297, "A4"}, Paper{"letter", 215.9, 279.4, "US Letter"}};

// A letterhead page; always drawn on the night plate.
Artefact letterhead(const ArtefactMark& mark, const Paper& paper, std::string_view name, std::string_view line);

// A standalone SVG document with its display list and size in pixels.
struct Drawing {
    std::string svg;
    std::vector<Ink> ink;
    Artefact::Size size;
};

// The bare trace on its ground at `pixelWidth`. Never fails.
Drawing markAlone(const ArtefactMark& mark, Plate plate, int pixelWidth, double strokeFactor);
// The scan card with its clear border; refused below 500 px.
Drawing scanCardAlone(const ArtefactMark& mark, Plate plate, double pixelWidth);

} // namespace velmora::MarkArtefacts
