#include "VelmoraVault/Platform/TextRecogniser/FixedPitchBlock.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

namespace velmora::fixedpitch {

namespace {

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct BoxFree {
    void operator()(Box* b) const { boxDestroy(&b); }
};
struct BoxaFree {
    void operator()(Boxa* b) const { boxaDestroy(&b); }
};

// Line images are scaled so that a line stands this many pixels tall: capital
// letters then come out near the size the English model was trained on.
constexpr double kLineHeight = 36.0;
// White paper around every piece handed to the engine.
constexpr int kPaper = 12;
// Rows lower than this hold nothing legible, only specks to be blown up.
constexpr int kLeastRowHeight = 8;
// Each cell costs the engine a recognition of its own: a block bigger than
// this many cells is no code zone, and its further lines are left unread
// rather than keeping the caller waiting.
constexpr std::size_t kMostCells = 600;
// Rotations smaller than this are left alone; larger ones than the skew search
// covers (about seven degrees) are not levelled here.
constexpr float kLeastSkew = 0.1f;

PixPtr greyPix(const UprightGrey& image)
{
    PixPtr pix(pixCreate(image.width, image.height, 8));
    if (!pix)
        return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < image.height; ++y) {
        l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * wpl;
        const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x)
            SET_DATA_BYTE(row, x, source[x]);
    }
    return pix;
}

// Ink and paper by Otsu's threshold over large tiles, so that a page lit
// unevenly from one side still separates cleanly.
PixPtr binarised(Pix* grey)
{
    const int w = pixGetWidth(grey), h = pixGetHeight(grey);
    const int tile = std::max(64, std::max(w, h) / 2);
    Pix* out = nullptr;
    if (pixOtsuAdaptiveThreshold(grey, tile, tile, 0, 0, 0.1f, nullptr, &out) != 0)
        return nullptr;
    return PixPtr(out);
}

struct Cell {
    int left = 0;
    int right = 0; // exclusive
};

// The character cells of one line: the ink's connected pieces, those that
// overlap side by side joined (a character broken by the threshold), specks
// dropped, and pieces as wide as two characters or more (neighbours run
// together by blur) cut at the line's pitch.
std::vector<Cell> cellsOf(Pix* line)
{
    const int height = pixGetHeight(line);
    std::unique_ptr<Boxa, BoxaFree> boxes(pixConnCompBB(line, 8));
    std::vector<Cell> pieces;
    if (!boxes)
        return pieces;
    const int count = boxaGetCount(boxes.get());
    const int speck = std::max(2, height / 8);
    for (int i = 0; i < count; ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) != 0)
            continue;
        if (w <= speck && h <= speck)
            continue;
        pieces.push_back({x, x + w});
    }
    std::sort(pieces.begin(), pieces.end(), [](const Cell& a, const Cell& b) { return a.left < b.left; });
    std::vector<Cell> cells;
    for (const Cell& p : pieces) {
        if (!cells.empty() && p.left < cells.back().right)
            cells.back().right = std::max(cells.back().right, p.right);
        else
            cells.push_back(p);
    }
    if (cells.size() < 3)
        return cells;

    std::vector<int> steps, widths;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        widths.push_back(cells[i].right - cells[i].left);
        if (i > 0)
            steps.push_back((cells[i].left + cells[i].right - cells[i - 1].left - cells[i - 1].right) / 2);
    }
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    const double pitch = steps[steps.size() / 2];
    const double width = widths[widths.size() / 2];
    if (pitch <= 0)
        return cells;
    std::vector<Cell> split;
    for (const Cell& c : cells) {
        const double w = c.right - c.left;
        const int n = w > 1.5 * pitch ? static_cast<int>(std::lround((w + pitch - width) / pitch)) : 1;
        if (n <= 1) {
            split.push_back(c);
            continue;
        }
        for (int k = 0; k < n; ++k)
            split.push_back({c.left + static_cast<int>(std::lround(w * k / n)),
                             c.left + static_cast<int>(std::lround(w * (k + 1) / n))});
    }
    return split;
}

// The part of the line between two columns, grey, scaled to the working line
// height and set on paper.
PixPtr piece(Pix* line, int left, int right)
{
    const int height = pixGetHeight(line);
    std::unique_ptr<Box, BoxFree> box(boxCreate(left, 0, right - left, height));
    PixPtr clip(pixClipRectangle(line, box.get(), nullptr));
    if (!clip)
        return nullptr;
    PixPtr grey(pixConvert1To8(nullptr, clip.get(), 255, 0));
    if (!grey)
        return nullptr;
    const float scale = static_cast<float>(kLineHeight / height);
    PixPtr scaled(pixScale(grey.get(), scale, scale));
    if (!scaled)
        return nullptr;
    return PixPtr(pixAddBorder(scaled.get(), kPaper, 255));
}

std::string read(tesseract::TessBaseAPI& api, Pix* pix, tesseract::PageSegMode mode, int* confidence = nullptr)
{
    api.SetPageSegMode(mode);
    api.SetImage(pix);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    std::string out;
    if (text) {
        for (const char* c = text.get(); *c; ++c)
            if (*c != ' ' && *c != '\n')
                out.push_back(*c);
    }
    if (confidence)
        *confidence = api.MeanTextConf();
    return out;
}

} // namespace

std::vector<RecognisedLine> readBlock(tesseract::TessBaseAPI& api, const UprightGrey& image, double minimumTextHeight)
{
    std::vector<RecognisedLine> lines;
    PixPtr grey = greyPix(image);
    PixPtr ink = grey ? binarised(grey.get()) : nullptr;
    if (!ink)
        return lines;

    // A page held a little crooked is levelled first: the lines are then found
    // as rows and every character stands upright in its cell.
    l_float32 angle = 0, confidence = 0;
    if (pixFindSkew(ink.get(), &angle, &confidence) == 0 && confidence > 0 && std::fabs(angle) >= kLeastSkew) {
        PixPtr level(pixRotate(grey.get(), static_cast<l_float32>(angle * std::numbers::pi / 180.0), L_ROTATE_AREA_MAP,
                               L_BRING_IN_WHITE, 0, 0));
        PixPtr levelInk = level ? binarised(level.get()) : nullptr;
        if (levelInk)
            ink = std::move(levelInk);
    }

    // The lines of the block, as the engine's layout finds them.
    struct Row {
        int left, top, right, bottom;
    };
    std::vector<Row> rows;
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    api.SetImage(ink.get());
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (it) {
        do {
            Row r{};
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &r.left, &r.top, &r.right, &r.bottom))
                rows.push_back(r);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();

    const double w = pixGetWidth(ink.get());
    const double h = pixGetHeight(ink.get());
    std::size_t cellsRead = 0;
    for (const Row& r : rows) {
        if (r.bottom - r.top < minimumTextHeight * h || r.bottom - r.top < kLeastRowHeight || r.right <= r.left)
            continue;
        std::unique_ptr<Box, BoxFree> box(boxCreate(r.left, r.top, r.right - r.left, r.bottom - r.top));
        PixPtr line(pixClipRectangle(ink.get(), box.get(), nullptr));
        if (!line)
            continue;
        const std::vector<Cell> cells = cellsOf(line.get());
        if (cells.empty())
            continue;
        cellsRead += cells.size();
        if (cellsRead > kMostCells)
            break;

        // Each character alone first. Read in a run, one repeated narrow
        // symbol such as '<' melts into letters ("<<" becomes "K"); alone it
        // is read for what it is.
        std::vector<std::string> alone;
        for (const Cell& c : cells) {
            PixPtr p = piece(line.get(), c.left, c.right);
            alone.push_back(p ? read(api, p.get(), tesseract::PSM_SINGLE_CHAR) : std::string());
        }
        // Then every run of characters between such symbols together, as the
        // engine reads best; a run that does not come back one character per
        // cell keeps the characters read alone.
        std::string text;
        int confidenceSum = 0, runs = 0;
        std::size_t i = 0;
        while (i < cells.size()) {
            if (alone[i] == "<") {
                text += '<';
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < cells.size() && alone[end] != "<")
                ++end;
            // The run with `before` and `after` of its neighbouring fillers,
            // read together: its own characters when every cell came back as
            // one character and the fillers as fillers.
            int runConfidence = 0;
            const auto readRun = [&](std::size_t before, std::size_t after) -> std::optional<std::string> {
                const std::size_t from = i - before, to = end + after;
                const int left = from > 0 ? cells[from].left - (cells[from].left - cells[from - 1].right) / 2 : 0;
                const int right = to < cells.size() ? cells[to - 1].right + (cells[to].left - cells[to - 1].right) / 2
                                                    : pixGetWidth(line.get());
                PixPtr p = piece(line.get(), left, right);
                if (!p)
                    return std::nullopt;
                const std::string together = read(api, p.get(), tesseract::PSM_SINGLE_LINE, &runConfidence);
                if (together.size() != to - from || together.find_first_not_of('<') != before ||
                    together.find_last_not_of('<') + 1 != together.size() - after)
                    return std::nullopt;
                return together.substr(before, end - i);
            };
            // A lone character is read poorly without neighbours: the fillers
            // beside it keep it company.
            std::optional<std::string> run = readRun(0, 0);
            if (!run)
                run = readRun(i > 0 ? 1 : 0, end < cells.size() ? 1 : 0);
            if (run) {
                text += *run;
            } else {
                for (std::size_t k = i; k < end; ++k)
                    text += alone[k].size() == 1 ? alone[k] : std::string("?");
            }
            confidenceSum += runConfidence;
            ++runs;
            i = end;
        }
        const double lineConfidence = runs > 0 ? std::clamp(confidenceSum / (100.0 * runs), 0.0, 1.0) : 1.0;
        lines.push_back({text, lineConfidence, r.left / w, r.top / h, (r.right - r.left) / w, (r.bottom - r.top) / h});
    }
    return lines;
}

} // namespace velmora::fixedpitch
