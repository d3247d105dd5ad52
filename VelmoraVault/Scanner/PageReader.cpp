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

ScanImaging::Bitmap pageOnly(const ScanImaging::Bitmap& photo)
{
    if (!photo.valid()) return photo;
    const PageImage page = PageReader::pageOnly(PageImage{photo.width, photo.height, photo.bytes});
    ScanImaging::Bitmap cut{page.width, page.height, page.bgra};
    return cut.valid() ? cut : photo;
}

} // namespace velmora
