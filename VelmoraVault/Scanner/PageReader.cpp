#include "VelmoraVault/Scanner/PageReader.h"

#include "VelmoraVault/Documents/DocumentCodeReader.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/SignedPage.h"
#include "VelmoraVault/Platform/TextRecogniser/LevelledGrey.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace velmora {

std::vector<OCRLine> recognisedPage(const ScanImaging::Bitmap& page)
{
    // The scanner's stills are packed blue, green, red, alpha: the layout the
    // page reader takes.
    if (!page.valid()) return {};
    return PageReader::read(PageImage{page.width, page.height, page.bytes}.view());
}

namespace {

// A row of print (`y0` to `y1` of `level`, whose ink `ink` marks) read run
// by run: the stamp sets its label, its code and its time apart, in print
// of two sizes, and read as one line the label's small capitals beside the
// large figures are taken for small letters. Each run where a gap of eight
// points parts the row is read alone in English, enlarged to some four
// pixels a point, as the check reads the stamp's line again, so that the
// check can take each run read here as printed without reading it again.
// The runs' readings joined by a space as one line, its words' confidences
// and glyphs theirs (its box left to the caller); none where a run's ink
// was read as no words, where the row holds one run alone (nothing to part)
// or the recogniser fails.
std::optional<OCRLine> runByRun(const UprightGrey& level, const std::vector<bool>& ink, int y0, int y1, double point)
{
    const int width = level.width, height = level.height;
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < width; ++x) {
        bool inked = false;
        for (int y = y0; y < y1 && !inked; ++y) inked = ink[static_cast<std::size_t>(y) * width + x];
        if (!inked) continue;
        if (!runs.empty() && x - runs.back().second < 8 * point) runs.back().second = x + 1;
        else runs.emplace_back(x, x + 1);
    }
    if (runs.size() < 2) return std::nullopt;
    const double scale = std::clamp(4.0 / point, 1.0, 4.0);
    const double pad = 3 * point;
    OCRLine line;
    line.confidence = 1;
    std::vector<double> confidences;
    for (const auto& [x0, x1] : runs) {
        const int cl = std::max(0, static_cast<int>(x0 - pad));
        const int ct = std::max(0, static_cast<int>(y0 - pad));
        const int cw = std::min(width, static_cast<int>(x1 + pad)) - cl;
        const int ch = std::min(height, static_cast<int>(y1 + pad)) - ct;
        const int ow = static_cast<int>(std::lround(cw * scale)), oh = static_cast<int>(std::lround(ch * scale));
        if (cw <= 0 || ch <= 0 || ow <= 0 || oh <= 0) return std::nullopt;
        // Enlarged smoothly, so that letters keep their curves rather than
        // turn to steps.
        std::vector<std::uint8_t> pixels = levelledPixels(level, 0, cl, ct, cw, ch, ow, oh, true);
        // Read as a line: the run is one by construction, and the page's
        // layout need not be looked for in it.
        const std::vector<RecognisedLine> read = TesseractRecogniser::shared().readLineIn(
            TextImage{pixels.data(), ow, oh, static_cast<std::size_t>(ow), TextImage::Format::grey8}, {"Latn"});
        // Ink read as no words: the row holds more than its words say.
        if (read.empty()) return std::nullopt;
        for (const RecognisedLine& part : read) {
            if (!line.text.empty()) line.text += ' ';
            line.text += part.text;
            line.confidence = std::min(line.confidence, part.confidence);
            const std::size_t words = spaceSeparated(part.text).size();
            if (part.wordConfidences.size() == words)
                confidences.insert(confidences.end(), part.wordConfidences.begin(), part.wordConfidences.end());
            else
                confidences.insert(confidences.end(), words, part.confidence);
            line.glyphs.insert(line.glyphs.end(), part.glyphs.begin(), part.glyphs.end());
        }
    }
    line.text = PageReader::fold(line.text);
    line.wordConfidences = std::move(confidences);
    return line;
}

} // namespace

std::vector<OCRLine> recognisedCodeLine(const ScanImaging::Bitmap& page, const ScanRect& card)
{
    if (!page.valid()) return {};
    const double pageWidth = page.width;
    const double pageHeight = page.height;
    const double cardWidth = card.width * pageWidth;
    // A point of the stamp's print in the still's pixels: the card is drawn
    // as wide as the code line's block.
    const double point = cardWidth / SignedPage::cardWidth;
    // The line starts at the card's left edge and the footer may end at its
    // right one: a twentieth of the card either side keeps a box found a
    // little narrow from cutting either. The band reaches a fifth of the
    // card's width below it: the gap the signing leaves over the line, the
    // line, and the footer that may stand under it, with room for a box
    // found a little short, and little of the page's own print.
    const auto within = [](double value, int most) { return std::clamp(static_cast<int>(value), 0, most); };
    const int left = within(std::floor(card.x * pageWidth - cardWidth / 20), page.width);
    const int right = within(std::ceil(card.maxX() * pageWidth + cardWidth / 20), page.width);
    const int top = within(std::floor(card.maxY() * pageHeight), page.height);
    const int bottom = within(std::ceil(card.maxY() * pageHeight + cardWidth / 5), page.height);
    const int width = right - left;
    const int height = bottom - top;
    if (width < 16 || height < 16 || point <= 0) return {};
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        const auto from = page.bytes->begin() + (static_cast<std::ptrdiff_t>(top + row) * page.width + left) * 4;
        std::copy(from, from + static_cast<std::ptrdiff_t>(width) * 4,
                  bytes->begin() + static_cast<std::ptrdiff_t>(row) * width * 4);
    }
    const PageImage band{width, height, std::move(bytes)};
    std::vector<OCRLine> lines;
    try {
        // The rows of print in the band, found on its light evened (a
        // photograph's shade would otherwise join them or hide them), top
        // to bottom; each then read alone as a line, as the signing prints
        // it, rather than the band laid out as a page. Rows are read until
        // one holds a document code: the first is the code's line unless
        // the box cut into the card.
        const UprightGrey grey = uprightGrey(band.view(), ImageOrientation::up);
        const UprightGrey flat = evenedLight(grey, std::max(4, static_cast<int>(std::lround(12 * point))));
        // The band's darkest and lightest greys but a fiftieth of it each
        // way.
        const PrintAndPaper greys = printAndPaperGreys(flat.pixels);
        const int dark = greys.print, light = greys.paper;
        if (light - dark < 40) return {};
        const int inkBelow = (dark + light) / 2;
        std::vector<std::pair<int, int>> inked;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (flat.pixels[static_cast<std::size_t>(y) * width + x] < inkBelow) inked.emplace_back(x, y);
        // A page photographed at a slant slants the line across the band,
        // where it would read as two rows or none: the band is sheared
        // level first, by the slope (within six degrees either way) at
        // which its ink gathers into the fewest, fullest rows.
        const auto shift = [&](double slope, int x) {
            return static_cast<int>(std::lround(slope * (x - width / 2.0)));
        };
        double slope = 0;
        double sharpest = -1;
        for (int step = -12; step <= 12; ++step) {
            const double tried = std::tan(step * 0.5 * 3.14159265358979 / 180);
            std::vector<double> count(static_cast<std::size_t>(height), 0);
            for (const auto& [x, y] : inked) {
                const int at = y - shift(tried, x);
                if (at >= 0 && at < height) ++count[static_cast<std::size_t>(at)];
            }
            double sharpness = 0;
            for (const double c : count) sharpness += c * c;
            // Level wins a tie.
            if (sharpness > sharpest || (sharpness == sharpest && step == 0)) {
                sharpest = sharpness;
                slope = tried;
            }
        }
        UprightGrey level{std::vector<std::uint8_t>(grey.pixels.size(), 255), width, height};
        std::vector<bool> levelInk(grey.pixels.size(), false);
        std::vector<int> held(static_cast<std::size_t>(height), 0);
        for (int x = 0; x < width; ++x) {
            const int by = shift(slope, x);
            for (int y = 0; y < height; ++y) {
                const int from = y + by;
                if (from < 0 || from >= height) continue;
                const std::size_t source = static_cast<std::size_t>(from) * width + x;
                const std::size_t to = static_cast<std::size_t>(y) * width + x;
                level.pixels[to] = grey.pixels[source];
                if (flat.pixels[source] < inkBelow) {
                    ++held[static_cast<std::size_t>(y)];
                    levelInk[to] = true;
                }
            }
        }
        std::vector<std::pair<int, int>> rows;
        for (int y = 0; y < height; ++y) {
            if (held[static_cast<std::size_t>(y)] < std::max(2, width / 100)) continue;
            if (!rows.empty() && y - rows.back().second < 1.5 * point) rows.back().second = y + 1;
            else rows.emplace_back(y, y + 1);
        }
        const auto holdsCode = [&] { return holdsCodeUnderCard(lines, card); };
        for (const auto& [y0, y1] : rows) {
            // Print smaller than the stamp's smallest letters is no line of
            // it.
            if (y1 - y0 < 3 * point) continue;
            const int pad = static_cast<int>(std::lround(2 * point));
            const int rowTop = std::max(0, y0 - pad);
            const int rowBottom = std::min(height, y1 + pad);
            const int rowHeight = rowBottom - rowTop;
            const OCRLine::Box rowBox{left / pageWidth, (top + rowTop) / pageHeight, width / pageWidth,
                                      rowHeight / pageHeight};
            if (std::optional<OCRLine> runs = runByRun(level, levelInk, y0, y1, point)) {
                runs->box = rowBox;
                lines.push_back(std::move(*runs));
                if (holdsCode()) break;
            }
            const TextImage row{level.pixels.data() + static_cast<std::size_t>(rowTop) * width, width, rowHeight,
                                static_cast<std::size_t>(width), TextImage::Format::grey8};
            for (RecognisedLine& r : TesseractRecogniser::shared().readLineIn(row, {"Latn"})) {
                if (r.text.empty()) continue;
                OCRLine line;
                line.text = PageReader::fold(r.text);
                line.box = rowBox;
                line.confidence = r.confidence;
                line.wordConfidences = std::move(r.wordConfidences);
                lines.push_back(std::move(line));
            }
            if (holdsCode()) break;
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
