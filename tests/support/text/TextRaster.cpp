/*
 * Draws text lines with FreeType into a grey page and derives turned, tilted, softened and
 * four-channel copies for tests. drawLines measures the lines first, so the page can be allocated
 * once, and then renders the glyphs into it. The other functions take an image by const reference
 * and return a new one, so they can be chained in whatever order a test needs. They share no
 * state, and pixels are indexed row-major as y × width + x throughout.
 */
#include "tests/support/text/TextRaster.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace velmora::text {

GreyImage drawLines(const std::string& fontFile, const std::vector<Line>& lines, int margin, int gap,
                    int minimumHeight)
{
    GreyImage image;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face is opened only once the library has started. On failure the test is marked failed
    // but keeps running, and the caller gets a 0 × 0 image with no pixels.
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontFile.c_str(), 0, &face) != 0) {
        ADD_FAILURE() << "cannot open the font " << fontFile;
        if (library)
            FT_Done_FreeType(library);
        return image;
    }

    // First pass: the extent of every line.
    struct Metrics {
        int width = 0, ascent = 0, descent = 0;
    };
    std::vector<Metrics> metrics;
    for (const Line& line : lines) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(line.pixelHeight));
        Metrics m;
        m.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
        // FreeType metrics are in 1/64 pixel and the descender is negative below the baseline:
        // -448 >> 6 is -7, stored as a depth of 7.
        m.descent = static_cast<int>(-(face->size->metrics.descender >> 6));
        // Characters that fail to load add no width here and are skipped when drawing too, so both
        // passes advance the pen alike.
        for (unsigned char c : line.text)
            if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
                m.width += static_cast<int>(face->glyph->advance.x >> 6);
        metrics.push_back(m);
    }
    // With no lines, the page is a blank square of twice the margin, unless the minimum height
    // makes it taller.
    int width = 2 * margin, height = 2 * margin;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        width = std::max(width, metrics[i].width + 2 * margin);
        height += metrics[i].ascent + metrics[i].descent + (i > 0 ? gap : 0);
    }
    image.width = width;
    image.height = std::max(height, minimumHeight);
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 255);

    int baselineTop = margin;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The size belongs to the shared face, which the measuring pass left at the last line's
        // height, so it is set again for each line.
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(lines[i].pixelHeight));
        // With margin 40, gap 16 and two lines of ascent 24 and descent 8, the baselines fall at
        // 64 and 112 and the page is 160 high.
        const int baseline = baselineTop + metrics[i].ascent;
        int pen = margin;
        for (unsigned char c : lines[i].text) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot g = face->glyph;
            for (unsigned row = 0; row < g->bitmap.rows; ++row) {
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int x = pen + g->bitmap_left + static_cast<int>(col);
                    const int y = baseline - g->bitmap_top + static_cast<int>(row);
                    // A glyph's bitmap can reach outside its advance box, so pixels beyond the
                    // page are dropped.
                    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                        continue;
                    // Rows are stepped by pitch, since a bitmap row may hold more bytes than its
                    // width.
                    const std::uint8_t ink = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col];
                    std::uint8_t& p = image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                                   static_cast<std::size_t>(x)];
                    // Coverage 100 gives grey 155. Taking the darker value keeps a neighbour's ink
                    // where glyph boxes overlap.
                    p = static_cast<std::uint8_t>(std::min<int>(p, 255 - ink));
                }
            }
            pen += static_cast<int>(g->advance.x >> 6);
        }
        baselineTop += metrics[i].ascent + metrics[i].descent + gap;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return image;
}

// Width and height swap. For a 3 × 2 source, the output pixel (1, 0) comes from source (2, 1), the
// bottom-right corner.
GreyImage turnedCounterClockwise(const GreyImage& image)
{
    GreyImage out;
    out.width = image.height;
    out.height = image.width;
    out.pixels.resize(image.pixels.size());
    // The source's top-right corner becomes the top-left one.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] =
                image.pixels[static_cast<std::size_t>(x) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(image.width - 1 - y)];
    return out;
}

GreyImage rotated(const GreyImage& image, double degrees)
{
    GreyImage out{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size(), 255)};
    const double angle = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    // The centre is taken between pixel centres: 1.5 for a width of 4, 2 for a width of 5.
    const double cx = (image.width - 1) / 2.0, cy = (image.height - 1) / 2.0;
    auto at = [&](int x, int y) -> double {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height)
            return 255.0;
        return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)];
    };
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The source point that lands here (the inverse turn).
            const double sx = c * (x - cx) + s * (y - cy) + cx;
            const double sy = -s * (x - cx) + c * (y - cy) + cy;
            // floor, unlike a plain cast, rounds -0.3 down to -1, which keeps the fractions within
            // 0 to 1 and blends the border with white.
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            // The four weights sum to 1, so the blend stays within the range of a byte.
            const double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                             fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::lround(v));
        }
    }
    return out;
}

GreyImage blurred(const GreyImage& image, int radius)
{
    GreyImage out{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            int sum = 0, count = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    // Clamped samples are counted again: at x = 0 with radius 1 the columns read
                    // are 0, 0 and 1, so the divisor is the same at the borders.
                    const int sx = std::clamp(x + dx, 0, image.width - 1);
                    const int sy = std::clamp(y + dy, 0, image.height - 1);
                    sum += image.pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width) +
                                        static_cast<std::size_t>(sx)];
                    ++count;
                }
            }
            // Adding half the count rounds to nearest: a sum of 1004 over 9 samples gives 112, not
            // 111. Results go to a separate image, so later pixels still read unblurred values.
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>((sum + count / 2) / count);
        }
    }
    return out;
}

// Grey goes equally into the three colour bytes, and alpha 255 makes each pixel opaque. Rows are
// packed, width × 4 bytes each.
std::vector<std::uint8_t> toBGRA(const GreyImage& image)
{
    std::vector<std::uint8_t> out;
    out.reserve(image.pixels.size() * 4);
    for (std::uint8_t v : image.pixels)
        out.insert(out.end(), {v, v, v, 255});
    return out;
}

} // namespace velmora::text
