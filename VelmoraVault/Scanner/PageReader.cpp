#include "VelmoraVault/Scanner/PageReader.h"

#include "VelmoraVault/Documents/PageReader.h"

namespace velmora {

std::vector<OCRLine> recognisedPage(const ScanImaging::Bitmap& page)
{
    // The scanner's stills are packed blue, green, red, alpha: the layout the
    // page reader takes.
    if (!page.valid()) return {};
    return PageReader::read(PageImage{page.width, page.height, page.bytes}.view());
}

} // namespace velmora
