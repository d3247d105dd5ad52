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

PageImage pageOnly(const ScanImaging::Bitmap& photo)
{
    const PageImage taken{photo.width, photo.height, photo.bytes};
    if (!photo.valid()) return taken;
    PageImage page = PageReader::pageOnly(taken);
    return ScanImaging::Bitmap{page.width, page.height, page.bgra}.valid() ? page : taken;
}

} // namespace velmora
