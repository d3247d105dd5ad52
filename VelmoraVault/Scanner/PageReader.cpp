#include "VelmoraVault/Scanner/PageReader.h"

#include "VelmoraVault/Documents/DocumentCodeReader.h"
#include "VelmoraVault/Documents/PageReader.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::vector<OCRLine> recognisedPage(const ScanImaging::Bitmap& page)
{
    // The scanner's stills are packed blue, green, red, alpha: the layout the
    // page reader takes.
    if (!page.valid()) return {};
    return PageReader::read(PageImage{page.width, page.height, page.bytes}.view());
}

std::vector<OCRLine> recognisedCodeLine(const ScanImaging::Bitmap& page, const ScanRect& card)
{
    if (!page.valid()) return {};
    const double pageWidth = page.width;
    const double pageHeight = page.height;
    const double cardWidth = card.width * pageWidth;
    // The line starts at the card's left edge and the footer may end at its
    // right one: a twentieth of the card either side keeps a box found a
    // little narrow from cutting either.
    const auto within = [](double value, int most) { return std::clamp(static_cast<int>(value), 0, most); };
    const int left = within(std::floor(card.x * pageWidth - cardWidth / 20), page.width);
    const int right = within(std::ceil(card.maxX() * pageWidth + cardWidth / 20), page.width);
    const int top = within(std::floor(card.maxY() * pageHeight), page.height);
    const int bottom = within(std::ceil(card.maxY() * pageHeight + cardWidth / 3), page.height);
    const int width = right - left;
    const int height = bottom - top;
    if (width < 16 || height < 16) return {};
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        const auto from = page.bytes->begin() + (static_cast<std::ptrdiff_t>(top + row) * page.width + left) * 4;
        std::copy(from, from + static_cast<std::ptrdiff_t>(width) * 4,
                  bytes->begin() + static_cast<std::ptrdiff_t>(row) * width * 4);
    }
    const PageImage strip{width, height, std::move(bytes)};
    // Read as a page's lines are, its light evened first: a photograph's
    // uneven light otherwise costs the code its figures.
    TextRecognitionRequest request;
    request.everyLineOfInk = true;
    std::vector<OCRLine> lines;
    try {
        for (RecognisedLine& r : TesseractRecogniser::shared().recogniseLines(strip.view(), ImageOrientation::up, request)) {
            if (r.text.empty()) continue;
            OCRLine line;
            line.text = PageReader::fold(r.text);
            line.box = {(left + r.x * width) / pageWidth, (top + r.y * height) / pageHeight,
                        r.width * width / pageWidth, r.height * height / pageHeight};
            line.confidence = r.confidence;
            line.wordConfidences = std::move(r.wordConfidences);
            lines.push_back(std::move(line));
        }
    } catch (const std::exception&) {
        return {};
    }
    return lines;
}

bool holdsCodeUnderCard(const std::vector<OCRLine>& lines, const ScanRect& card)
{
    return !DocumentCodeReader::codes(lines, OCRLine::Box{card.x, card.y, card.width, card.height}).empty();
}

PageImage pageOnly(const ScanImaging::Bitmap& photo)
{
    const PageImage taken{photo.width, photo.height, photo.bytes};
    if (!photo.valid()) return taken;
    PageImage page = PageReader::pageOnly(taken);
    return ScanImaging::Bitmap{page.width, page.height, page.bgra}.valid() ? page : taken;
}

} // namespace velmora
