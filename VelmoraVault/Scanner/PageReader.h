#pragma once

#include "VelmoraVault/Documents/OCRLine.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Scanner/ScanImaging.h"

#include <functional>
#include <vector>

namespace velmora {

// Reads the text lines of a page photograph (an opaque image, at most 3024
// pixels on its long side) in reading order. Never fails: an unreadable page
// gives no lines. Called on the scanner's shared page worker.
using PageReading = std::function<std::vector<OCRLine>(const ScanImaging::Bitmap& page)>;

// A reader that sees no text: every page reads as a page without lines.
inline std::vector<OCRLine> pageWithoutLines(const ScanImaging::Bitmap&)
{
    return {};
}

// The scan screen's reader: this computer's text recogniser over the page.
std::vector<OCRLine> recognisedPage(const ScanImaging::Bitmap& page);

// The page alone, as the reader and the verdict's crops take it: a sheet
// photographed on a desk cut out and seen square on, with the photograph it
// was cut out of; the photograph itself when it shows no such sheet. Called
// on the page worker before reading.
PageImage pageOnly(const ScanImaging::Bitmap& photo);

} // namespace velmora
