#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// Larger sides than this are no camera frame or page scan.
constexpr int kMaximumSide = 32767;

} // namespace

std::vector<RecognisedLine> TextRecogniser::recogniseLines(const TextImage&, ImageOrientation,
                                                           const TextRecognitionRequest&) const
{
    throw Failure("This text recogniser cannot tell where the lines stand.");
}

std::set<std::string> TextRecogniser::readableWritings() const { return {}; }

std::vector<RecognisedLine> TextRecogniser::readLineIn(const TextImage&, const std::vector<std::string>&) const
{
    throw Failure("This text recogniser cannot read a line again in another model.");
}

std::vector<RecognisedLine> TextRecogniser::readLineUncutIn(const TextImage&, const std::vector<std::string>&) const
{
    throw Failure("This text recogniser cannot read a line again in another model.");
}

RecognisedPage TextRecogniser::readPage(const TextImage& image) const
{
    return TextRecogniser::readPageAt(image, ImageOrientation::up);
}

RecognisedPage TextRecogniser::readPageExpecting(const TextImage& image, const std::vector<std::string>&,
                                                 const std::function<bool(std::string_view)>&,
                                                 const std::vector<ImagePart>&) const
{
    return readPage(image);
}

RecognisedPage TextRecogniser::readPageAt(const TextImage& image, ImageOrientation turn) const
{
    TextRecognitionRequest request;
    request.everyLineOfInk = true;
    RecognisedPage page;
    page.orientation = turn;
    page.lines = recogniseLines(image, turn, request);
    for (const RecognisedLine& line : page.lines) {
        // A line's words are its pieces of ink, each as wide as its share
        // of the line's letters; ink no word was read in is one piece.
        const std::vector<std::string_view> words = spaceSeparated(line.text);
        std::size_t letters = 0;
        for (std::string_view word : words)
            letters += word.size() + 1;
        if (words.empty() || letters == 0) {
            page.ink.push_back({line.x, line.y, line.width, line.height});
            continue;
        }
        double x = line.x;
        for (std::string_view word : words) {
            const double share = line.width * static_cast<double>(word.size() + 1) / static_cast<double>(letters);
            page.ink.push_back({x, line.y, share * static_cast<double>(word.size()) / static_cast<double>(word.size() + 1),
                                line.height});
            x += share;
        }
    }
    return page;
}

std::vector<std::string> TextRecogniser::textsOf(std::vector<RecognisedLine> lines)
{
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (RecognisedLine& line : lines)
        texts.push_back(std::move(line.text));
    return texts;
}

UprightGrey uprightGrey(const TextImage& image, ImageOrientation orientation)
{
    const std::size_t bytesPerPixel = image.format == TextImage::Format::bgra8 ? 4 : 1;
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.width > kMaximumSide ||
        image.height > kMaximumSide || image.bytesPerRow < static_cast<std::size_t>(image.width) * bytesPerPixel)
        throw TextRecogniser::Failure("The image could not be read: its size does not match its pixels.");

    const int w = image.width;
    const int h = image.height;
    const bool turned = orientation == ImageOrientation::leftMirrored || orientation == ImageOrientation::right ||
                        orientation == ImageOrientation::rightMirrored || orientation == ImageOrientation::left;
    UprightGrey out;
    out.width = turned ? h : w;
    out.height = turned ? w : h;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));

    // Where the upright image's first pixel comes from, and how far the
    // source moves (in columns and rows) for a step along an upright row
    // and for a step down to the next upright row: a whole page is turned
    // in one pass, with no per-pixel choice of orientation.
    int startX = 0, startY = 0;
    int alongX = 1, alongY = 0, downX = 0, downY = 1;
    switch (orientation) {
    case ImageOrientation::up: break;
    case ImageOrientation::upMirrored: startX = w - 1; alongX = -1; break;
    case ImageOrientation::down: startX = w - 1; startY = h - 1; alongX = -1; downY = -1; break;
    case ImageOrientation::downMirrored: startY = h - 1; downY = -1; break;
    case ImageOrientation::leftMirrored: alongX = 0; alongY = 1; downX = 1; downY = 0; break;
    case ImageOrientation::right: startY = h - 1; alongX = 0; alongY = -1; downX = 1; downY = 0; break;
    case ImageOrientation::rightMirrored:
        startX = w - 1; startY = h - 1; alongX = 0; alongY = -1; downX = -1; downY = 0;
        break;
    case ImageOrientation::left: startX = w - 1; alongX = 0; alongY = 1; downX = -1; downY = 0; break;
    }
    const auto row = static_cast<std::ptrdiff_t>(image.bytesPerRow);
    const auto pixel = static_cast<std::ptrdiff_t>(bytesPerPixel);
    const std::ptrdiff_t along = alongX * pixel + alongY * row;
    const std::ptrdiff_t down = downX * pixel + downY * row;
    const std::uint8_t* first = image.pixels + startY * row + startX * pixel;
    std::uint8_t* to = out.pixels.data();
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* p = first + y * down;
        if (bytesPerPixel == 1 && along == 1)
            // A grey image the right way up, as a page carries its grey:
            // each row as it stands.
            to = std::copy_n(p, out.width, to);
        else if (bytesPerPixel == 1)
            for (int x = 0; x < out.width; ++x, p += along)
                *to++ = p[0];
        else {
            int x = 0;
#if defined(__SSE2__)
            // A colour image the right way up, as a page is scanned: four
            // pixels at a time, the same sums as one at a time.
            if (along == 4) {
                const __m128i lowBytes = _mm_set1_epi32(0x00ff00ff);
                const __m128i blueRed = _mm_set1_epi32(29 | (77 << 16));
                const __m128i green = _mm_set1_epi32(150);
                const __m128i half = _mm_set1_epi32(128);
                for (; x + 4 <= out.width; x += 4, p += 16) {
                    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    // Blue and red, green and alpha, each in a 16-bit lane;
                    // each pair times its weights and summed, per pixel.
                    const __m128i sums = _mm_add_epi32(
                        _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(four, lowBytes), blueRed),
                                      _mm_madd_epi16(_mm_srli_epi16(four, 8), green)),
                        half);
                    // Each sum is below 2^16: its grey is its second byte.
                    const __m128i greys = _mm_srli_epi32(sums, 8);
                    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(greys, greys), greys);
                    const int word = _mm_cvtsi128_si32(packed);
                    std::memcpy(to, &word, sizeof word);
                    to += 4;
                }
            }
#endif
            // BT.601 luma in 8-bit fixed point.
            for (; x < out.width; ++x, p += along)
                *to++ = static_cast<std::uint8_t>((29u * p[0] + 150u * p[1] + 77u * p[2] + 128u) >> 8);
        }
    }
    return out;
}

} // namespace velmora
