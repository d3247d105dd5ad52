#include "VelmoraVault/Platform/TextRecogniser/FixedPitchBlock.h"

#include "VelmoraVault/Platform/TextRecogniser/OtsuThreshold.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <optional>

namespace velmora::fixedpitch {

namespace {

// Debian's fonts-ocr-b: the face machine-readable zones are printed in.
constexpr const char* kFace = "/usr/share/fonts/opentype/ocr-b/OCRB.otf";
// Every cell is compared with the glyphs at this many pixels to the em.
constexpr int kEm = 24;
// How far, in those pixels, a glyph may stand from where the cell's grid puts
// it: the pitch and baseline are estimates, and a glyph sits a little off
// centre in its cell.
constexpr int kShift = 3;
// Each cell costs a comparison with every glyph: a block bigger than this
// many cells is no code zone, and its further lines are left unread rather
// than keeping the caller waiting.
constexpr std::size_t kMostCells = 600;
// An image with more pieces of ink than this is noise or a texture, not a
// page with a zone on it: it is not searched at length.
constexpr std::size_t kMostPieces = 50000;
// Rows lower than this hold nothing legible, only specks.
constexpr int kLeastRowHeight = 8;
// Rotations smaller than this are left alone; the skew search covers about
// seven degrees either way.
constexpr float kLeastSkew = 0.1f;
// A cell whose best glyph matches worse than this, or hardly better than the
// runner-up, is in doubt: the engine's reading of the line may settle it.
constexpr double kSureMatch = 0.6;
constexpr double kSureMargin = 0.04;
// A line's pieces stand at most this many cells apart, edge to edge: one
// empty cell where a character has faded, never the two or more between a
// zone and ink beside it.
constexpr double kLineGapCells = 1.6;
// A cell that reads as a letter where its line's layout allows only digits
// (or the reverse) and is no look-alike of the allowed character it is read
// as, better than that character by more than this, does not fit the layout.
constexpr double kForcedMargin = kSureMargin;
// The engine reads a line best at about this height in pixels.
constexpr double kEngineLineHeight = 36.0;

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;
struct BoxaFree {
    void operator()(Boxa* b) const { boxaDestroy(&b); }
};

// The glyphs of the face at kEm pixels, each set in a cell of one advance
// with the baseline at a fixed row, as zero-mean ink for normalised
// correlation.
struct Glyphs {
    int width = 0;
    int height = 0;
    int baseline = 0;
    double advance = 0;
    // Height of the digits, the tallest of letters and digits, in the same
    // pixels.
    double tallest = 0;
    std::string characters;
    std::vector<std::vector<float>> shapes;
    std::vector<float> norms;
};

Glyphs loadGlyphs()
{
    Glyphs g;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return g;
    if (FT_New_Face(library, kFace, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kEm) != 0 ||
        FT_Load_Char(face, '0', FT_LOAD_NO_HINTING) != 0) {
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
        return g;
    }
    g.advance = face->glyph->advance.x / 64.0;
    g.width = static_cast<int>(std::ceil(g.advance));
    g.baseline = static_cast<int>(std::lround(0.85 * kEm));
    g.height = g.baseline + static_cast<int>(std::lround(0.15 * kEm));
    const int offset = static_cast<int>(std::lround((g.width - g.advance) / 2));
    for (int c = 0x21; c < 0x7F; ++c) {
        if (FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) == 0 ||
            FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        std::vector<float> shape(static_cast<std::size_t>(g.width) * g.height, 0.f);
        for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
            for (unsigned col = 0; col < slot->bitmap.width; ++col) {
                const int x = offset + slot->bitmap_left + static_cast<int>(col);
                const int y = g.baseline - slot->bitmap_top + static_cast<int>(row);
                if (x < 0 || y < 0 || x >= g.width || y >= g.height)
                    continue;
                shape[static_cast<std::size_t>(y) * g.width + x] =
                    slot->bitmap.buffer[row * static_cast<unsigned>(slot->bitmap.pitch) + col] / 255.f;
            }
        }
        double mean = 0;
        for (float v : shape)
            mean += v;
        mean /= static_cast<double>(shape.size());
        double norm = 0;
        for (float& v : shape) {
            v = static_cast<float>(v - mean);
            norm += static_cast<double>(v) * v;
        }
        if (norm <= 0)
            continue;
        if (c == '0')
            g.tallest = slot->bitmap.rows;
        g.characters.push_back(static_cast<char>(c));
        g.shapes.push_back(std::move(shape));
        g.norms.push_back(static_cast<float>(std::sqrt(norm)));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return g;
}

const Glyphs& glyphs()
{
    static const Glyphs loaded = loadGlyphs();
    return loaded;
}

// A grey image of our own, 0 ink to 255 paper.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

PixPtr toPix(const Grey& image)
{
    PixPtr pix(pixCreate(image.width, image.height, 8));
    if (!pix)
        return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < image.height; ++y) {
        l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < image.width; ++x)
            SET_DATA_BYTE(row, x, image.at(x, y));
    }
    return pix;
}

Grey fromPix(Pix* pix)
{
    Grey out{static_cast<int>(pixGetWidth(pix)), static_cast<int>(pixGetHeight(pix)), {}};
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < out.height; ++y) {
        const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = static_cast<std::uint8_t>(GET_DATA_BYTE(row, x));
    }
    return out;
}

// The image divided by its paper: the paper's brightness is what is left
// when a closing wider than any stroke has removed the ink, so light that
// falls off across the page leaves the paper evenly white and the ink dark.
Grey flattened(const Grey& image)
{
    PixPtr pix = toPix(image);
    PixPtr paper(pix ? pixCloseGray(pix.get(), 31, 31) : nullptr);
    if (!paper)
        return image;
    const Grey light = fromPix(paper.get());
    Grey out = image;
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(std::min(255, 255 * image.pixels[i] / std::max(1, +light.pixels[i])));
    return out;
}

// Otsu's threshold over the whole (flattened) image.
int otsu(const Grey& image)
{
    std::array<double, 256> histogram{};
    for (std::uint8_t v : image.pixels)
        histogram[v] += 1;
    const OtsuSplit split = otsuSplit(histogram);
    return split.threshold < 0 ? 128 : split.threshold;
}

PixPtr inkOf(const Grey& image)
{
    const int threshold = otsu(image);
    PixPtr pix(pixCreate(image.width, image.height, 1));
    if (!pix)
        return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < image.height; ++y) {
        l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) <= threshold)
                SET_DATA_BIT(row, x);
    }
    return pix;
}

struct Piece {
    int left, top, right, bottom; // right and bottom exclusive
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

std::vector<Piece> piecesOf(Pix* ink)
{
    std::vector<Piece> pieces;
    std::unique_ptr<Boxa, BoxaFree> boxes(pixConnCompBB(ink, 8));
    if (!boxes)
        return pieces;
    const int count = boxaGetCount(boxes.get());
    for (int i = 0; i < count; ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) != 0)
            continue;
        if (h < 4 && w < 4)
            continue;
        pieces.push_back({x, y, x + w, y + h});
    }
    return pieces;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(fraction * (values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// y = a + b x through the points, least squares; the mean when they do not
// spread.
struct Fit {
    double a = 0;
    double b = 0;
    double operator()(double x) const { return a + b * x; }
};
Fit fitted(const std::vector<std::pair<double, double>>& points)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = static_cast<double>(points.size());
    if (n == 0)
        return {};
    const double d = n * sxx - sx * sx;
    if (n < 2 || std::fabs(d) < 1e-9)
        return {sy / n, 0};
    const double b = (n * sxy - sx * sy) / d;
    return {(sy - b * sx) / n, b};
}

// Where the cells of one row stand: cell k is centred at `origin` + k ×
// `pitch`, its glyph on the baseline.
struct Grid {
    double origin = 0;
    double pitch = 0;
    Fit baseline;
};

// The pitch and phase of a row's cells from the centres of its pieces that
// hold one character each: the pitch at which those centres line up best,
// searched near the pitch the face has for the row's height (so never at a
// half or double of it), then fitted through them.
std::optional<Grid> gridOf(const std::vector<Piece>& row, const Glyphs& g)
{
    std::vector<double> heights;
    for (const Piece& p : row)
        heights.push_back(p.height());
    const double tall = percentile(heights, 0.9);
    const double expected = tall * g.advance / g.tallest;
    if (expected < 2)
        return std::nullopt;
    std::vector<double> centres;
    for (const Piece& p : row)
        if (p.width() <= 1.15 * expected && p.height() >= 0.5 * tall)
            centres.push_back(p.centreX());
    if (centres.size() < 3)
        return std::nullopt;
    double bestPitch = 0, bestStrength = -1, bestPhase = 0;
    for (double pitch = 0.8 * expected; pitch <= 1.3 * expected; pitch *= 1.0025) {
        std::complex<double> sum;
        for (double c : centres)
            sum += std::polar(1.0, 2 * std::numbers::pi * c / pitch);
        if (std::abs(sum) > bestStrength) {
            bestStrength = std::abs(sum);
            bestPitch = pitch;
            bestPhase = std::arg(sum) / (2 * std::numbers::pi) * pitch;
        }
    }
    Grid grid{bestPhase, bestPitch, {}};
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::pair<double, double>> points;
        for (double c : centres)
            points.emplace_back(std::round((c - grid.origin) / grid.pitch), c);
        const Fit fit = fitted(points);
        if (fit.b < 0.7 * bestPitch || fit.b > 1.3 * bestPitch)
            break;
        grid.origin = fit.a;
        grid.pitch = fit.b;
    }
    // The baseline under the full-height characters (the filler stands
    // higher), followed along the row in case it is not quite level.
    std::vector<std::pair<double, double>> bottoms;
    for (const Piece& p : row)
        if (p.height() >= 0.85 * tall && p.width() <= 1.15 * expected)
            bottoms.emplace_back(p.centreX(), p.bottom);
    if (bottoms.empty())
        return std::nullopt;
    grid.baseline = fitted(bottoms);
    return grid;
}

// The lines of one band of rows, each a run of pieces from left to right: a
// piece continues the line whose last piece ends no further before it than
// about one empty cell and shares at least half the height of the lower of
// the two. A band is not one line: two documents photographed side by side,
// one a little lower, put lines of different heights into one band, and
// their overlap can bridge two lines of one zone into it as well. Each line
// then has its own cells and baseline, and no line reads ink of another.
std::vector<std::vector<Piece>> linesOf(std::vector<Piece> row, const Glyphs& g)
{
    std::sort(row.begin(), row.end(), [](const Piece& a, const Piece& b) { return a.left < b.left; });
    struct Line {
        std::vector<Piece> pieces;
        int tallest = 0;
    };
    int highest = 0;
    for (const Piece& p : row)
        highest = std::max(highest, p.height());
    // Lines that no later piece can reach any more are left alone, so a band
    // of specks costs no more than a band of text.
    const double reach = kLineGapCells * highest * g.advance / g.tallest;
    std::vector<Line> lines;
    std::vector<std::size_t> open;
    for (const Piece& p : row) {
        std::erase_if(open, [&](std::size_t i) { return p.left - lines[i].pieces.back().right > reach; });
        std::optional<std::size_t> home;
        int homeGap = 0;
        for (std::size_t i : open) {
            const Piece& last = lines[i].pieces.back();
            const double pitch = std::max(lines[i].tallest, p.height()) * g.advance / g.tallest;
            const int gap = p.left - last.right;
            if (gap > kLineGapCells * pitch)
                continue;
            const int shared = std::min(last.bottom, p.bottom) - std::max(last.top, p.top);
            if (2 * shared < std::min(last.height(), p.height()))
                continue;
            if (!home || gap < homeGap) {
                home = i;
                homeGap = gap;
            }
        }
        if (!home) {
            home = lines.size();
            lines.push_back({});
            open.push_back(*home);
        }
        lines[*home].pieces.push_back(p);
        lines[*home].tallest = std::max(lines[*home].tallest, p.height());
    }
    std::vector<std::vector<Piece>> out;
    out.reserve(lines.size());
    for (Line& line : lines)
        out.push_back(std::move(line.pieces));
    return out;
}

// The grey values of cell k resampled to the glyphs' scale with kShift
// pixels of margin all round, ink high.
std::vector<float> cellWindow(const Grey& image, const Grid& grid, int k, const Glyphs& g)
{
    const int w = g.width + 2 * kShift, h = g.height + 2 * kShift;
    std::vector<float> out(static_cast<std::size_t>(w) * h, 0.f);
    const double scale = grid.pitch / g.advance; // image pixels per glyph pixel
    const double centre = grid.origin + k * grid.pitch;
    const double left = centre - (g.width / 2.0 + kShift) * scale;
    const double top = grid.baseline(centre) - (g.baseline + kShift) * scale;
    const int samples = std::clamp(static_cast<int>(std::ceil(scale - 0.2)), 1, 4);
    auto ink = [&](double x, double y) -> double {
        // Bilinear over pixel centres; outside the image is paper.
        x -= 0.5;
        y -= 0.5;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        auto v = [&](int xx, int yy) -> double {
            if (xx < 0 || yy < 0 || xx >= image.width || yy >= image.height)
                return 0.0;
            return 255.0 - image.at(xx, yy);
        };
        return (1 - fy) * ((1 - fx) * v(x0, y0) + fx * v(x0 + 1, y0)) +
               fy * ((1 - fx) * v(x0, y0 + 1) + fx * v(x0 + 1, y0 + 1));
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    sum += ink(left + (x + (sx + 0.5) / samples) * scale, top + (y + (sy + 0.5) / samples) * scale);
            out[static_cast<std::size_t>(y) * w + x] = static_cast<float>(sum / (samples * samples));
        }
    }
    return out;
}

// The best normalised correlation of each candidate glyph with the cell, over
// every shift within kShift; -1 for the other glyphs.
std::vector<double> matches(const std::vector<float>& window, const Glyphs& g, const std::vector<std::size_t>& candidates)
{
    const int w = g.width + 2 * kShift;
    const std::size_t n = static_cast<std::size_t>(g.width) * g.height;
    std::vector<double> best(g.characters.size(), -1.0);
    std::vector<float> region(n);
    for (int dy = 0; dy <= 2 * kShift; ++dy) {
        for (int dx = 0; dx <= 2 * kShift; ++dx) {
            double sum = 0, squares = 0;
            for (int y = 0; y < g.height; ++y) {
                const float* source = window.data() + static_cast<std::size_t>(y + dy) * w + dx;
                float* target = region.data() + static_cast<std::size_t>(y) * g.width;
                for (int x = 0; x < g.width; ++x) {
                    target[x] = source[x];
                    sum += source[x];
                    squares += static_cast<double>(source[x]) * source[x];
                }
            }
            const double spread = squares - sum * sum / static_cast<double>(n);
            if (spread <= 1e-6)
                continue;
            const double root = std::sqrt(spread);
            for (std::size_t c : candidates) {
                const float* shape = g.shapes[c].data();
                float dot = 0;
                for (std::size_t i = 0; i < n; ++i)
                    dot += shape[i] * region[i];
                best[c] = std::max(best[c], dot / (g.norms[c] * root));
            }
        }
    }
    return best;
}

bool allowed(char c, char position)
{
    const bool letter = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    if (position == 'A')
        return letter || !std::isalnum(static_cast<unsigned char>(c));
    if (position == 'N')
        return digit || !std::isalnum(static_cast<unsigned char>(c));
    return true;
}

// Whether reading a cell whose best glyph is `seen` as `read`, the best its
// position allows, forces it: `seen` is of a kind the position does not
// allow, it wins by more than a doubt, and the request names no look-alike
// that lets it be read so.
bool forced(char seen, char read, double lead, const TextRecognitionRequest& request)
{
    if (seen == read || request.lookAlikes.empty() || lead <= kForcedMargin)
        return false;
    const std::string pair{seen, read};
    return std::find(request.lookAlikes.begin(), request.lookAlikes.end(), pair) == request.lookAlikes.end();
}

// The engine's reading of one stretch of a row, for a second opinion.
std::string engineReading(tesseract::TessBaseAPI& api, const Grey& image, int left, int top, int right, int bottom)
{
    left = std::max(0, left);
    top = std::max(0, top);
    right = std::min(image.width, right);
    bottom = std::min(image.height, bottom);
    if (right - left < 4 || bottom - top < 4)
        return {};
    Grey strip{right - left, bottom - top, {}};
    strip.pixels.reserve(static_cast<std::size_t>(strip.width) * strip.height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            strip.pixels.push_back(image.at(x, y));
    PixPtr pix = toPix(strip);
    const float scale = static_cast<float>(kEngineLineHeight / strip.height);
    PixPtr scaled(pix ? pixScale(pix.get(), scale, scale) : nullptr);
    PixPtr framed(scaled ? pixAddBorder(scaled.get(), 12, 255) : nullptr);
    if (!framed)
        return {};
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    api.SetImage(framed.get());
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    std::string out;
    if (text)
        for (const char* c = text.get(); *c; ++c)
            if (*c != ' ' && *c != '\n')
                out.push_back(*c);
    return out;
}

} // namespace

std::vector<RecognisedLine> readBlock(tesseract::TessBaseAPI& api, const UprightGrey& upright,
                                      const TextRecognitionRequest& request)
{
    const Glyphs& g = glyphs();
    if (g.characters.empty() || g.tallest <= 0)
        throw TextRecogniser::Failure("Text recognition could not start: the OCR-B typeface is not installed.");
    std::vector<std::size_t> candidates; // glyphs that may be read
    for (std::size_t c = 0; c < g.characters.size(); ++c)
        if (request.characterSet.empty() || request.characterSet.find(g.characters[c]) != std::string::npos)
            candidates.push_back(c);

    std::vector<RecognisedLine> lines;
    Grey image = flattened(Grey{upright.width, upright.height, upright.pixels});
    PixPtr ink = inkOf(image);
    if (!ink)
        return lines;

    // A page held a little crooked is levelled first: its lines are then
    // found as rows and every character stands upright in its cell.
    l_float32 angle = 0, confidence = 0;
    if (pixFindSkew(ink.get(), &angle, &confidence) == 0 && confidence > 0 && std::fabs(angle) >= kLeastSkew) {
        PixPtr pix = toPix(image);
        PixPtr level(pix ? pixRotate(pix.get(), static_cast<l_float32>(angle * std::numbers::pi / 180.0),
                                     L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0)
                         : nullptr);
        if (level) {
            image = fromPix(level.get());
            PixPtr levelInk = inkOf(image);
            if (levelInk)
                ink = std::move(levelInk);
        }
    }

    // The characters: the ink's pieces of about the common height. Much
    // taller ones are pictures, rules or the page's edge.
    std::vector<Piece> pieces = piecesOf(ink.get());
    if (pieces.size() > kMostPieces)
        return lines;
    {
        std::vector<double> heights;
        for (const Piece& p : pieces)
            heights.push_back(p.height());
        const double common = percentile(heights, 0.5);
        std::erase_if(pieces, [&](const Piece& p) { return p.height() > 2.5 * common; });
    }

    // Rows: the spans of height that at least two pieces share.
    std::vector<int> cover(static_cast<std::size_t>(image.height) + 1, 0);
    for (const Piece& p : pieces)
        for (int y = p.top; y < p.bottom; ++y)
            ++cover[static_cast<std::size_t>(y)];
    struct Band {
        int top, bottom;
    };
    std::vector<Band> bands;
    for (int y = 0; y < image.height;) {
        if (cover[static_cast<std::size_t>(y)] < 2) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < image.height && cover[static_cast<std::size_t>(y)] >= 2)
            ++y;
        if (y - top >= kLeastRowHeight && y - top >= request.minimumTextHeight * image.height)
            bands.push_back({top, y});
    }

    const double w = image.width, h = image.height;
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.centreY() < b.centreY(); });
    std::size_t cellsRead = 0;
    for (const Band& band : bands) {
        const auto from = std::lower_bound(pieces.begin(), pieces.end(), band.top,
                                           [](const Piece& p, int y) { return p.centreY() < y; });
        std::vector<Piece> row;
        for (auto p = from; p != pieces.end() && p->centreY() < band.bottom; ++p)
            row.push_back(*p);
        for (const std::vector<Piece>& line : linesOf(std::move(row), g)) {
            const std::optional<Grid> grid = gridOf(line, g);
            if (!grid)
                continue;

            // The cells each piece covers; a line breaks into stretches where two
            // or more cells stand empty (a zone's line has ink in every cell).
            std::vector<std::pair<int, int>> covered;
            for (const Piece& p : line) {
                const double margin = 0.35 * grid->pitch;
                const int first = static_cast<int>(std::lround((p.left + margin - grid->origin) / grid->pitch));
                const int last = static_cast<int>(std::lround((p.right - margin - grid->origin) / grid->pitch));
                covered.emplace_back(first, std::max(first, last));
            }
            std::sort(covered.begin(), covered.end());
            std::vector<std::pair<int, int>> stretches;
            for (const auto& [first, last] : covered) {
                if (!stretches.empty() && first <= stretches.back().second + 2)
                    stretches.back().second = std::max(stretches.back().second, last);
                else
                    stretches.emplace_back(first, last);
            }

            for (const auto& [first, last] : stretches) {
                const std::size_t count = static_cast<std::size_t>(last - first + 1);
                // With layouts, only a stretch of exactly a layout's width is
                // read: a zone line is never cut out of a longer run of ink,
                // whose cells beside it would belong to something else.
                std::vector<std::string> layouts;
                if (request.lineLayouts.empty()) {
                    layouts.push_back(std::string(count, 'X'));
                } else {
                    for (const std::string& layout : request.lineLayouts)
                        if (layout.size() == count)
                            layouts.push_back(layout);
                }
                if (layouts.empty())
                    continue;
                cellsRead += count;
                if (cellsRead > kMostCells)
                    return lines;

                std::vector<std::vector<double>> scores;
                for (int k = first; k <= last; ++k)
                    scores.push_back(matches(cellWindow(image, *grid, k, g), g, candidates));

                // The layout that fits best, and in it each cell's best glyph and
                // runner-up. A layout whose reading would turn a cell that
                // clearly shows one kind of character into the other kind,
                // other than a look-alike the request names, does not fit.
                struct Reading {
                    double total = -1e9;
                    std::vector<std::size_t> best, second;
                } chosen;
                for (const std::string& layout : layouts) {
                    Reading r{0, {}, {}};
                    for (std::size_t i = 0; i < layout.size(); ++i) {
                        const std::vector<double>& s = scores[i];
                        std::size_t best = SIZE_MAX, second = SIZE_MAX, seen = SIZE_MAX;
                        for (std::size_t c : candidates) {
                            if (seen == SIZE_MAX || s[c] > s[seen])
                                seen = c;
                            if (!allowed(g.characters[c], layout[i]))
                                continue;
                            if (best == SIZE_MAX || s[c] > s[best]) {
                                second = best;
                                best = c;
                            } else if (second == SIZE_MAX || s[c] > s[second]) {
                                second = c;
                            }
                        }
                        if (best == SIZE_MAX ||
                            forced(g.characters[seen], g.characters[best], s[seen] - s[best], request))
                            break;
                        r.best.push_back(best);
                        r.second.push_back(second);
                        r.total += s[best];
                    }
                    if (r.best.size() == layout.size() && r.total > chosen.total)
                        chosen = std::move(r);
                }
                if (chosen.best.empty())
                    continue;

                const int to = first + static_cast<int>(chosen.best.size()); // exclusive
                std::string text;
                std::vector<std::size_t> doubtful;
                double sum = 0;
                for (std::size_t i = 0; i < chosen.best.size(); ++i) {
                    const std::vector<double>& s = scores[i];
                    const std::size_t b = chosen.best[i], r = chosen.second[i];
                    text.push_back(g.characters[b]);
                    sum += s[b];
                    if (s[b] < kSureMatch || (r != SIZE_MAX && s[b] - s[r] < kSureMargin))
                        doubtful.push_back(i);
                }

                const double left = grid->origin + (first - 0.5) * grid->pitch;
                const double right = grid->origin + (to - 0.5) * grid->pitch;
                const double em = grid->pitch / g.advance * kEm;
                const double middle = (left + right) / 2;
                const double top = grid->baseline(middle) - 0.95 * em, bottom = grid->baseline(middle) + 0.25 * em;
                // Where the glyphs leave a cell in doubt, the engine's reading of
                // the line decides between the two best, when it reads as many
                // characters as there are cells.
                if (!doubtful.empty()) {
                    const std::string engine =
                        engineReading(api, image, static_cast<int>(left), static_cast<int>(top),
                                      static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)));
                    if (engine.size() == text.size()) {
                        for (std::size_t i : doubtful) {
                            const std::size_t r = chosen.second[i];
                            if (r != SIZE_MAX && engine[i] == g.characters[r])
                                text[i] = engine[i];
                        }
                    }
                }
                const double confidence = std::clamp(sum / static_cast<double>(text.size()), 0.0, 1.0);
                lines.push_back({text, confidence, std::max(0.0, left) / w, std::max(0.0, top) / h,
                                 (std::min(w, right) - std::max(0.0, left)) / w,
                                 (std::min(h, bottom) - std::max(0.0, top)) / h});
            }
        }
    }
    return lines;
}

} // namespace velmora::fixedpitch
