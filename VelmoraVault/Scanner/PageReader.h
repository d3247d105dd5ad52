#pragma once

#include "VelmoraVault/Documents/OCRLine.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Scanner/ScanGeometry.h"
#include "VelmoraVault/Scanner/ScanImaging.h"

#include <functional>
#include <vector>

namespace velmora {

// Reads the text lines of a page photograph (an opaque image, at most 3024
// pixels on its long side) in reading order. Never fails: an unreadable page
// gives no lines. Called on the scanner's shared page worker.
using PageReading = std::function<std::vector<OCRLine>(const ScanImaging::Bitmap& page)>;

// Reads the line a signed page prints under its scan card, given the card's
// box as fractions of the page (an opaque image, as for PageReading); its
// lines' boxes fractions of the whole page. Never fails. Called on the
// scanner's shared page worker.
using CodeLineReading = std::function<std::vector<OCRLine>(const ScanImaging::Bitmap& page, const ScanRect& card)>;

// A reader that sees no text: every page reads as a page without lines.
inline std::vector<OCRLine> pageWithoutLines(const ScanImaging::Bitmap&)
{
    return {};
}

// The scan screen's reader: this computer's text recogniser over the page.
std::vector<OCRLine> recognisedPage(const ScanImaging::Bitmap& page);

// The line a signed page prints directly under its scan card, as wide as
// the card (the document's code and signing time, the footer beside or
// under it): in the band of the page under the card's box (fractions of
// the page), a little wider than the card and a fifth of its width deep,
// each row of print read alone upright in English, top to bottom until
// one holds a document code: run by run where wide gaps part it (the
// stamp's label, code and time, each read in its own size, one line of
// them for the row), and as one line where that reading holds no code.
// The lines' boxes are their rows' on the whole page, in fractions of
// it. None without pixels, when no band of the page lies under the card
// or holds no print, or when the recogniser cannot read it. Called on the
// page worker; a small part of a whole page's reading.
std::vector<OCRLine> recognisedCodeLine(const ScanImaging::Bitmap& page, const ScanRect& card);

// Whether the lines read under the card (recognisedCodeLine) hold a
// document code: then the page itself is left unread for the check, which
// reads it against the record it judges it with. Otherwise the page is
// read whole, as any page is, for a code printed elsewhere on it.
bool holdsCodeUnderCard(const std::vector<OCRLine>& lines, const ScanRect& card);

// The page alone, as the reader and the verdict's crops take it: a sheet
// photographed on a desk cut out and seen square on, with the photograph it
// was cut out of; the photograph itself when it shows no such sheet. Called
// on the page worker before reading.
PageImage pageOnly(const ScanImaging::Bitmap& photo);

} // namespace velmora
