#include "VelmoraVault/Documents/PageReader.h"

#include "VelmoraVault/Documents/DocumentCodeReader.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Platform/TextRecogniser/PageFinder.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Support/Writing.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>

namespace velmora {

TextImage PageImage::view() const
{
    if (!bgra || width <= 0 || height <= 0)
        return {};
    if (grey && grey->width == width && grey->height == height &&
        grey->pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {grey->pixels.data(), width, height, static_cast<std::size_t>(width), TextImage::Format::grey8};
    return {bgra->data(), width, height, static_cast<std::size_t>(width) * 4, TextImage::Format::bgra8};
}

namespace PageReader {

namespace {

const std::unordered_map<char32_t, char32_t>& homoglyphTable()
{
    // Built once; a function-local static is initialised safely when several
    // threads ask at once.
    static const std::unordered_map<char32_t, char32_t> table = {
        // Cyrillic small letters.
        {0x0430, U'a'}, {0x0435, U'e'}, {0x043E, U'o'}, {0x0440, U'p'}, {0x0441, U'c'}, {0x0443, U'y'},
        {0x0445, U'x'}, {0x0456, U'i'}, {0x0458, U'j'}, {0x0455, U's'}, {0x04BB, U'h'}, {0x0501, U'd'},
        // Cyrillic capital letters.
        {0x0410, U'A'}, {0x0412, U'B'}, {0x0415, U'E'}, {0x041A, U'K'}, {0x041C, U'M'}, {0x041D, U'H'},
        {0x041E, U'O'}, {0x0420, U'P'}, {0x0421, U'C'}, {0x0422, U'T'}, {0x0425, U'X'}, {0x0406, U'I'},
        {0x0408, U'J'}, {0x0405, U'S'},
        // Greek letters.
        {0x03BF, U'o'}, {0x03B1, U'a'}, {0x0391, U'A'}, {0x0392, U'B'}, {0x0395, U'E'}, {0x0396, U'Z'},
        {0x0397, U'H'}, {0x0399, U'I'}, {0x039A, U'K'}, {0x039C, U'M'}, {0x039D, U'N'}, {0x039F, U'O'},
        {0x03A1, U'P'}, {0x03A4, U'T'}, {0x03A5, U'Y'}, {0x03A7, U'X'},
    };
    return table;
}

bool holdsLatinLetter(std::string_view text)
{
    for (char32_t c : scalars(text)) {
        UErrorCode error = U_ZERO_ERROR;
        if (uscript_getScript(static_cast<UChar32>(c), &error) == USCRIPT_LATIN && U_SUCCESS(error))
            return true;
    }
    return false;
}

} // namespace

std::string fold(std::string_view text)
{
    const auto& table = homoglyphTable();
    std::string out;
    out.reserve(text.size());
    for (char32_t c : scalars(text)) {
        const auto it = table.find(c);
        appendUTF8(out, it == table.end() ? c : it->second);
    }
    return out;
}

std::string foldLatinWords(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        std::string folded = fold(word);
        if (holdsLatinLetter(word) && writingsBesidesLatin(folded).empty())
            out += folded;
        else
            out += word;
        if (end < text.size())
            out += ' ';
        start = end + 1;
    }
    return out;
}

std::vector<OCRLine> recognize(const TextImage& image, ImageOrientation orientation, const TextRecogniser& recogniser,
                               const std::vector<std::string>& writings)
{
    TextRecognitionRequest request;
    request.usesLanguageCorrection = false;
    request.writings = writings;
    request.everyLineOfInk = true;
    std::vector<OCRLine> lines;
    for (RecognisedLine& r : recogniser.recogniseLines(image, orientation, request))
        lines.push_back({std::move(r.text), {r.x, r.y, r.width, r.height}, r.confidence, std::move(r.wordConfidences),
                         r.graphic, static_cast<int>(orientation), 0.0, {}, std::move(r.glyphs),
                         std::move(r.otherReadings)});
    std::stable_sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
        if (a.box.y != b.box.y)
            return a.box.y < b.box.y;
        return a.box.x < b.box.x;
    });
    return lines;
}

namespace {

// Fragments on one text row gathered, rows by their middles from the top,
// each row's fragments by their left edges.
std::vector<std::vector<OCRLine>> gatheredRows(std::vector<OCRLine> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
        return a.box.y + a.box.height / 2 < b.box.y + b.box.height / 2;
    });
    std::vector<std::vector<OCRLine>> rows;
    for (OCRLine& line : lines) {
        if (!rows.empty()) {
            // Only the row's first line decides: a row cannot creep downwards
            // through a chain of slightly lower fragments.
            const OCRLine& first = rows.back().front();
            const double overlap = std::min(first.box.y + first.box.height, line.box.y + line.box.height) -
                                   std::max(first.box.y, line.box.y);
            if (overlap > 0.5 * std::min(first.box.height, line.box.height)) {
                rows.back().push_back(std::move(line));
                continue;
            }
        }
        rows.push_back({std::move(line)});
    }
    for (std::vector<OCRLine>& row : rows)
        std::stable_sort(row.begin(), row.end(), [](const OCRLine& a, const OCRLine& b) { return a.box.x < b.box.x; });
    return rows;
}

} // namespace

std::vector<OCRLine> mergeRows(std::vector<OCRLine> lines)
{
    std::vector<std::vector<OCRLine>> rows = gatheredRows(std::move(lines));
    std::vector<OCRLine> merged;
    merged.reserve(rows.size());
    for (std::vector<OCRLine>& row : rows) {
        if (row.size() == 1) {
            merged.push_back(std::move(row.front()));
            continue;
        }
        OCRLine line;
        line.orientation = row.front().orientation;
        line.levelled = row.front().levelled;
        double left = std::numeric_limits<double>::infinity(), top = left;
        double right = -left, bottom = -left, confidence = 0;
        // The words' confidences, and the glyphs, carry over only when
        // every piece has them.
        bool wordsKnown = true;
        bool glyphsKnown = true;
        for (const OCRLine& piece : row) {
            if (&piece != &row.front())
                line.text += ' ';
            line.text += piece.text;
            wordsKnown = wordsKnown && !piece.wordConfidences.empty();
            glyphsKnown = glyphsKnown && !piece.glyphs.empty();
            line.glyphs.insert(line.glyphs.end(), piece.glyphs.begin(), piece.glyphs.end());
            line.wordConfidences.insert(line.wordConfidences.end(), piece.wordConfidences.begin(),
                                        piece.wordConfidences.end());
            left = std::min(left, piece.box.x);
            top = std::min(top, piece.box.y);
            right = std::max(right, piece.box.x + piece.box.width);
            bottom = std::max(bottom, piece.box.y + piece.box.height);
            confidence += piece.confidence;
        }
        // Each other reading of a piece makes one of the joined line: the
        // line so read with that piece read the other way, its glyphs
        // known where every piece's are.
        for (std::size_t p = 0; p < row.size(); ++p)
            for (const RecognisedReading& other : row[p].otherReadings) {
                // A piece's reading that says nothing of it alone says
                // nothing of the joined line either.
                if (other.text.empty()) {
                    line.otherReadings.push_back({});
                    continue;
                }
                RecognisedReading joined;
                bool known = true;
                for (std::size_t q = 0; q < row.size(); ++q) {
                    if (q > 0)
                        joined.text += ' ';
                    joined.text += q == p ? other.text : row[q].text;
                    const std::vector<RecognisedGlyph>& glyphs = q == p ? other.glyphs : row[q].glyphs;
                    known = known && !glyphs.empty();
                    joined.glyphs.insert(joined.glyphs.end(), glyphs.begin(), glyphs.end());
                }
                if (!known)
                    joined.glyphs.clear();
                line.otherReadings.push_back(std::move(joined));
            }
        line.box = {left, top, right - left, bottom - top};
        line.confidence = confidence / static_cast<double>(row.size());
        if (!wordsKnown)
            line.wordConfidences.clear();
        if (!glyphsKnown)
            line.glyphs.clear();
        merged.push_back(std::move(line));
    }
    return merged;
}

namespace {

double middle(const OCRLine& line) { return line.box.y + line.box.height / 2; }

// The height of the page's print: the middle of its lines' heights (the
// upper of the two middle ones), `none` without any.
double printHeight(std::vector<double> heights, double none)
{
    if (heights.empty())
        return none;
    const auto at = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), at, heights.end());
    return *at;
}

// The marks among the rows of text in reading order: each after the rows
// whose middle (as `middleOf` measures it) stands above its own.
template <typename Line, typename Middle>
std::vector<Line> amongRows(std::vector<Line> rows, std::vector<Line> marks, Middle middleOf)
{
    std::stable_sort(marks.begin(), marks.end(),
                     [&](const Line& a, const Line& b) { return middleOf(a) < middleOf(b); });
    std::vector<Line> out;
    out.reserve(rows.size() + marks.size());
    std::size_t t = 0;
    for (Line& mark : marks) {
        while (t < rows.size() && middleOf(rows[t]) <= middleOf(mark))
            out.push_back(std::move(rows[t++]));
        out.push_back(std::move(mark));
    }
    while (t < rows.size())
        out.push_back(std::move(rows[t++]));
    return out;
}

// The lines of ink that no word was read in, among the merged text lines in
// reading order. Specks far smaller than the print (dust, grain, the dot of
// a lost "i") are no lines; ink as tall as a line of print, or wider than a
// word, is.
std::vector<OCRLine> withInk(std::vector<OCRLine> text, std::vector<OCRLine> ink)
{
    std::vector<double> heights;
    for (const OCRLine& line : text)
        heights.push_back(line.box.height);
    const double print = printHeight(std::move(heights), 0);
    std::erase_if(ink, [&](const OCRLine& line) {
        return print > 0 && line.box.height < 0.5 * print && line.box.width < 2 * print;
    });
    return amongRows(std::move(text), std::move(ink), middle);
}

} // namespace

std::vector<OCRLine> readOriented(const TextImage& image, ImageOrientation orientation,
                                  const TextRecogniser& recogniser, const std::vector<std::string>& writings)
{
    std::vector<OCRLine> text;
    std::vector<OCRLine> ink;
    for (OCRLine& line : recognize(image, orientation, recogniser, writings)) {
        if (line.text.empty()) {
            ink.push_back(std::move(line));
            continue;
        }
        line.text = writings.empty() ? fold(line.text) : foldLatinWords(line.text);
        for (RecognisedReading& other : line.otherReadings)
            other.text = writings.empty() ? fold(other.text) : foldLatinWords(other.text);
        text.push_back(std::move(line));
    }
    // Ink with no words is kept beside the lines, never merged into one:
    // a line that holds both is read and unread at once.
    return withInk(mergeRows(std::move(text)), std::move(ink));
}

bool holdsDocumentCode(const std::vector<OCRLine>& lines)
{
    return std::any_of(lines.begin(), lines.end(),
                       [](const OCRLine& line) { return !DocumentCodeReader::wordCodes(line.text).empty(); });
}

std::vector<double> diffConfidences(const std::vector<double>& confidences)
{
    std::vector<double> out;
    out.reserve(confidences.size());
    for (const double confidence : confidences)
        out.push_back(confidence * 100);
    return out;
}

std::vector<PaperDiff::Glyph> diffGlyphs(const std::vector<RecognisedGlyph>& glyphs)
{
    std::vector<PaperDiff::Glyph> out;
    out.reserve(glyphs.size());
    for (const RecognisedGlyph& glyph : glyphs)
        out.push_back({glyph.text, glyph.alternatives});
    return out;
}

namespace {

std::vector<RecognisedGlyph> recognisedGlyphs(const std::vector<PaperDiff::Glyph>& glyphs)
{
    std::vector<RecognisedGlyph> out;
    for (const PaperDiff::Glyph& glyph : glyphs)
        out.push_back({glyph.text, glyph.alternatives});
    return out;
}

} // namespace

PaperDiff::Input diffInput(const std::vector<OCRLine>& lines)
{
    std::vector<PaperDiff::ReadLine> out;
    out.reserve(lines.size());
    for (const OCRLine& line : lines) {
        std::vector<PaperDiff::OtherReading> others;
        for (const RecognisedReading& other : line.otherReadings)
            others.push_back({other.text, diffGlyphs(other.glyphs)});
        out.push_back({line.text, line.confidence * 100, diffConfidences(line.wordConfidences),
                       PaperDiff::Place{line.box.x, line.box.y, line.box.width, line.box.height, line.graphic,
                                        line.orientation, line.levelled, line.unreadWriting},
                       diffGlyphs(line.glyphs), std::move(others)});
    }
    return PaperDiff::Input::lines(std::move(out));
}

std::optional<PaperDiff::Input> rowsAcrossColumns(const PaperDiff::Input& input, bool joinCells)
{
    const auto* lines = std::get_if<std::vector<PaperDiff::ReadLine>>(&input.value);
    if (!lines)
        return std::nullopt;
    std::vector<OCRLine> text;
    std::vector<PaperDiff::ReadLine> others;
    for (const PaperDiff::ReadLine& line : *lines) {
        if (!line.place)
            return std::nullopt;
        if (line.isInk() || line.place->graphic || !line.place->unreadWriting.empty()) {
            others.push_back(line);
            continue;
        }
        const PaperDiff::Place& p = *line.place;
        OCRLine ocr{line.text, {p.x, p.y, p.width, p.height}, line.conf.value_or(0) / 100, {}, false, p.orientation,
                    p.levelled};
        for (double confidence : line.wordConf)
            ocr.wordConfidences.push_back(confidence / 100);
        ocr.glyphs = recognisedGlyphs(line.glyphs);
        for (const PaperDiff::OtherReading& other : line.otherReadings)
            ocr.otherReadings.push_back({other.text, recognisedGlyphs(other.glyphs)});
        text.push_back(std::move(ocr));
    }
    std::vector<std::vector<OCRLine>> gathered = gatheredRows(std::move(text));
    if (std::all_of(gathered.begin(), gathered.end(), [](const auto& row) { return row.size() == 1; }))
        return std::nullopt;
    // Cells of a row stand side by side, a gap between them. Lines that
    // share a row and overlap across are lines one over another, as a
    // tilted photograph's rows are: no table is read there.
    for (const std::vector<OCRLine>& row : gathered)
        for (std::size_t k = 1; k < row.size(); ++k)
            if (row[k].box.x < row[k - 1].box.x + row[k - 1].box.width)
                return std::nullopt;
    std::vector<OCRLine> rows;
    for (std::vector<OCRLine>& row : gathered) {
        if (joinCells)
            rows.push_back(std::move(mergeRows(std::move(row)).front()));
        else
            rows.insert(rows.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    }
    PaperDiff::Input merged = diffInput(rows);
    std::vector<PaperDiff::ReadLine>& out = std::get<std::vector<PaperDiff::ReadLine>>(merged.value);
    // Each other line after the rows whose middle stands above its own, as
    // the page's reading sets its marks.
    const auto middleOf = [](const PaperDiff::ReadLine& line) {
        return line.place ? line.place->y + line.place->height / 2 : 0.0;
    };
    return PaperDiff::Input::lines(amongRows(std::move(out), std::move(others), middleOf));
}

namespace {

// A box in units of the page's height, so that distances across and down
// compare.
struct Span {
    double left, top, right, bottom;
    double height() const { return bottom - top; }
    double width() const { return right - left; }
};

Span spanOf(double x, double y, double width, double height, double aspect)
{
    return {x * aspect, y, (x + width) * aspect, y + height};
}

// A line of text as it holds ink: its box, and how wide its widest word is
// read to be (its share of the line's scalars; writing that sets no spaces
// reads as one word the width of its line).
struct Holder {
    Span span;
    double widestWord = 0;
};

Holder holderOf(const OCRLine& line, double aspect)
{
    Holder holder{spanOf(line.box.x, line.box.y, line.box.width, line.box.height, aspect)};
    std::size_t total = 0, run = 0, longest = 0;
    for (char32_t c : scalars(line.text)) {
        ++total;
        run = c == U' ' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (total > 0)
        holder.widestWord = holder.span.width() * static_cast<double>(longest) / static_cast<double>(total);
    return holder;
}

// A piece of ink is print of a line when it lies within the line's box (a
// little about it allowed for a tilt) and is no larger than a word of it:
// a stroke through the line, a ring or a stamp across it joins its letters
// into one piece far wider or taller than any word. A photograph's blur
// joins the letters of a word too, so a piece as wide as the line's widest
// word is its print.
bool holds(const Holder& holder, const Span& piece)
{
    const Span& line = holder.span;
    const double margin = 0.3 * line.height();
    return piece.left >= line.left - margin && piece.right <= line.right + margin &&
           piece.top >= line.top - margin && piece.bottom <= line.bottom + margin &&
           piece.width() <= std::max(10 * line.height(), holder.widestWord + 2 * margin);
}

// The pieces of ink no line of text holds, gathered into marks: pieces on
// one row (standing over half the smaller's height side by side) nearer
// each other than half a line of print are one mark, and so are pieces
// all but touching in any direction (a dot over its letter, a mark over
// or under it). Rows of print a little apart, level or tilted, are marks
// of their own, each a place of its own: print no line was read in on a
// tilted photograph is never one mark the size of the page. Each mark is
// one line of ink no word was read in.
std::vector<OCRLine> marksOf(const std::vector<Span>& pieces, double gap, double aspect, int orientation,
                             double levelled)
{
    std::vector<std::size_t> group(pieces.size());
    for (std::size_t k = 0; k < group.size(); ++k)
        group[k] = k;
    const auto root = [&](std::size_t k) {
        while (group[k] != k)
            k = group[k] = group[group[k]];
        return k;
    };
    for (std::size_t a = 0; a < pieces.size(); ++a)
        for (std::size_t b = a + 1; b < pieces.size(); ++b) {
            const Span& p = pieces[a];
            const Span& q = pieces[b];
            const auto near = [&](double by) {
                return p.left - by <= q.right && q.left - by <= p.right && p.top - by <= q.bottom &&
                       q.top - by <= p.bottom;
            };
            const double overlap = std::min(p.bottom, q.bottom) - std::max(p.top, q.top);
            const bool oneRow = overlap > 0.5 * std::min(p.height(), q.height());
            if (near(gap) && (oneRow || near(0.5 * gap)))
                group[root(a)] = root(b);
        }
    std::map<std::size_t, Span> marks;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const auto [at, fresh] = marks.try_emplace(root(k), pieces[k]);
        if (!fresh) {
            Span& m = at->second;
            m = {std::min(m.left, pieces[k].left), std::min(m.top, pieces[k].top),
                 std::max(m.right, pieces[k].right), std::max(m.bottom, pieces[k].bottom)};
        }
    }
    std::vector<OCRLine> out;
    for (const auto& [id, m] : marks) {
        OCRLine line;
        line.box = {m.left / aspect, m.top, m.width() / aspect, m.height()};
        line.graphic = true;
        line.orientation = orientation;
        line.levelled = levelled;
        out.push_back(std::move(line));
    }
    return out;
}

// The lines of text as the page's columns hold them, in reading order: a
// page set in columns is read down each column before the next, never
// across the gutter, where a row of print holds a line of each column and
// neither is part of the other. The page is cut where the widest clear band
// runs between its lines, across (between rows) or down (a gutter), and each
// part cut again, top before bottom and left before right. A band down the
// page is a gutter only when it is wider than a line of print is tall and
// lines stand one above another either side of it, so that a wide gap in a
// single row (a label and its value) is never one.
void byColumns(std::vector<OCRLine> lines, double aspect, double print,
               std::vector<std::vector<OCRLine>>& columns)
{
    if (lines.size() < 4) {
        columns.push_back(std::move(lines));
        return;
    }
    std::vector<Span> spans;
    for (const OCRLine& line : lines)
        spans.push_back(spanOf(line.box.x, line.box.y, line.box.width, line.box.height, aspect));
    std::vector<std::size_t> order(lines.size());

    // The widest clear band across the lines or down them: where it starts
    // in the order of tops (or left edges), and how wide it is.
    struct Cut {
        bool down = false;
        std::size_t at = 0;
        double width = 0;
    } best;
    for (const bool down : {false, true}) {
        const auto start = [&](std::size_t k) { return down ? spans[k].left : spans[k].top; };
        const auto end = [&](std::size_t k) { return down ? spans[k].right : spans[k].bottom; };
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
        // How tall the lines before each place stand together, and the
        // lines from it on: a side of a gutter holds lines one above another.
        const std::size_t n = order.size();
        std::vector<double> tallBefore(n + 1, 0), tallFrom(n + 1, 0);
        for (const bool forward : {true, false}) {
            double top = std::numeric_limits<double>::infinity(), bottom = -top;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t k = forward ? i : n - 1 - i;
                top = std::min(top, spans[order[k]].top);
                bottom = std::max(bottom, spans[order[k]].bottom);
                (forward ? tallBefore[k + 1] : tallFrom[k]) = bottom - top;
            }
        }
        double reach = end(order[0]);
        for (std::size_t k = 1; k < n; ++k) {
            const double band = start(order[k]) - reach;
            const bool gutter = !down || (band > print && tallBefore[k] > 2 * print && tallFrom[k] > 2 * print);
            if (band > 0 && gutter && band > best.width)
                best = {down, k, band};
            reach = std::max(reach, end(order[k]));
        }
    }
    if (best.width <= 0) {
        columns.push_back(std::move(lines));
        return;
    }
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return best.down ? spans[a].left < spans[b].left : spans[a].top < spans[b].top;
    });
    std::vector<OCRLine> first, second;
    for (std::size_t k = 0; k < order.size(); ++k)
        (k < best.at ? first : second).push_back(std::move(lines[order[k]]));
    byColumns(std::move(first), aspect, print, columns);
    byColumns(std::move(second), aspect, print, columns);
}

} // namespace

namespace {

std::vector<OCRLine> linesOf(const TextImage& image, RecognisedPage page);

} // namespace

std::vector<OCRLine> read(const TextImage& image, const TextRecogniser& recogniser)
{
    try {
        return linesOf(image, recogniser.readPage(image));
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<OCRLine> readAgainst(const TextImage& image, std::string_view signedText,
                                 const TextRecogniser& recogniser, const std::vector<OCRLine>& readElsewhere)
{
    try {
        // A line whose reading already says a signed line, as the check will
        // judge it, need not be read again to find that out; the check still
        // judges where it stands and what else the page holds.
        const std::vector<std::string> lines = PaperDiff::signedLines(signedText);
        const auto readsAsSigned = [&lines](std::string_view reading) {
            const std::string read = DocumentText::normalizeLine(foldLatinWords(reading));
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return DocumentAsk::readsAsSigned(line, read); });
        };
        std::vector<ImagePart> parts;
        for (const OCRLine& line : readElsewhere)
            if (!line.text.empty())
                parts.push_back({line.box.x, line.box.y, line.box.width, line.box.height});
        return linesOf(image, recogniser.readPageExpecting(image, signedWritings(signedText), readsAsSigned, parts));
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> signedWritings(std::string_view text)
{
    std::map<std::string, std::size_t> counts;
    for (const char32_t c : scalars(text)) {
        if (!u_isalpha(static_cast<UChar32>(c)))
            continue;
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
        if (U_FAILURE(error) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED)
            continue;
        if (const char* code = uscript_getShortName(script))
            ++counts[code];
    }
    std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    for (auto& [code, count] : ranked)
        out.push_back(std::move(code));
    return out;
}

std::vector<OCRLine> readAt(const TextImage& image, ImageOrientation turn, const TextRecogniser& recogniser)
{
    try {
        return linesOf(image, recogniser.readPageAt(image, turn));
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

std::vector<OCRLine> linesOf(const TextImage& image, RecognisedPage page)
{
    const int orientation = static_cast<int>(page.orientation);
    const bool turned = page.orientation == ImageOrientation::right || page.orientation == ImageOrientation::left ||
                        page.orientation == ImageOrientation::leftMirrored ||
                        page.orientation == ImageOrientation::rightMirrored;
    const double width = turned ? image.height : image.width;
    const double height = turned ? image.width : image.height;
    const double aspect = height > 0 ? width / height : 1;

    std::vector<OCRLine> text;
    std::vector<OCRLine> unread;
    for (RecognisedLine& r : page.lines) {
        OCRLine line{std::move(r.text), {r.x, r.y, r.width, r.height}, r.confidence, std::move(r.wordConfidences),
                     r.graphic, orientation, page.levelledDegrees, std::move(r.unreadWriting), std::move(r.glyphs),
                     std::move(r.otherReadings)};
        if (!line.unreadWriting.empty()) {
            line.text.clear();
            unread.push_back(std::move(line));
        } else if (!line.text.empty() && !line.graphic) {
            line.text = foldLatinWords(line.text);
            for (RecognisedReading& other : line.otherReadings)
                other.text = foldLatinWords(other.text);
            text.push_back(std::move(line));
        }
    }
    std::stable_sort(text.begin(), text.end(), [](const OCRLine& a, const OCRLine& b) {
        return a.box.y != b.box.y ? a.box.y < b.box.y : a.box.x < b.box.x;
    });

    // Every piece of ink a line of text (or a line in writing no model here
    // reads) holds is accounted for by it; the rest are marks of their own.
    std::vector<Holder> holders;
    std::vector<double> heights;
    for (const std::vector<OCRLine>* lines : {&text, &unread})
        for (const OCRLine& line : *lines) {
            holders.push_back(holderOf(line, aspect));
            heights.push_back(line.box.height);
        }
    std::vector<Span> loose;
    for (const InkPiece& piece : page.ink) {
        const Span span = spanOf(piece.x, piece.y, piece.width, piece.height, aspect);
        if (std::none_of(holders.begin(), holders.end(), [&](const Holder& line) { return holds(line, span); }))
            loose.push_back(span);
    }
    const double print = printHeight(std::move(heights), 0.01);
    std::vector<OCRLine> marks = marksOf(loose, 0.5 * print, aspect, orientation, page.levelledDegrees);
    marks.insert(marks.end(), std::make_move_iterator(unread.begin()), std::make_move_iterator(unread.end()));

    // In reading order: the rows of each column, then each mark after the
    // text rows whose middle stands above its own.
    std::vector<std::vector<OCRLine>> columns;
    byColumns(std::move(text), aspect, print, columns);
    std::vector<OCRLine> rows;
    for (std::vector<OCRLine>& column : columns)
        for (OCRLine& row : mergeRows(std::move(column)))
            rows.push_back(std::move(row));
    return amongRows(std::move(rows), std::move(marks), middle);
}

} // namespace

std::optional<PageImage> downscaled(const PageImage& image, int maxSide)
{
    const int longer = std::max(image.width, image.height);
    if (maxSide >= longer)
        return image;
    if (!image.bgra || image.width <= 0 || image.height <= 0 || maxSide <= 0 ||
        image.bgra->size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        return std::nullopt;
    const double scale = static_cast<double>(maxSide) / longer;
    const int w = static_cast<int>(scale * image.width);
    const int h = static_cast<int>(scale * image.height);
    if (w <= 0 || h <= 0)
        return std::nullopt;

    std::shared_ptr<std::vector<std::uint8_t>> out;
    try {
        out = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // Area averaging: each target pixel is the mean of the source area it
    // covers, partial pixels weighted by how much of them it covers.
    const double sx = static_cast<double>(image.width) / w;
    const double sy = static_cast<double>(image.height) / h;
    const std::uint8_t* src = image.bgra->data();
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < h; ++y) {
        const double y0 = y * sy, y1 = std::min<double>((y + 1) * sy, image.height);
        for (int x = 0; x < w; ++x) {
            const double x0 = x * sx, x1 = std::min<double>((x + 1) * sx, image.width);
            double sum[3] = {0, 0, 0};
            double area = 0;
            for (int py = static_cast<int>(y0); py < y1; ++py) {
                const double wy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
                for (int px = static_cast<int>(x0); px < x1; ++px) {
                    const double wx = std::min<double>(px + 1, x1) - std::max<double>(px, x0);
                    const std::uint8_t* p = src + static_cast<std::size_t>(py) * rowBytes + static_cast<std::size_t>(px) * 4;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += wx * wy * p[c];
                    area += wx * wy;
                }
            }
            std::uint8_t* q = out->data() + (static_cast<std::size_t>(y) * w + x) * 4;
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<std::uint8_t>(std::lround(sum[c] / area));
            q[3] = 255;
        }
    }
    return PageImage{w, h, std::move(out)};
}

PageImage pageOnly(const PageImage& photo)
{
    try {
        // The photograph turned grey once, for the search, the cut and the
        // reading alike: a page that fills it keeps that grey.
        auto grey = std::make_shared<const UprightGrey>(uprightGrey(photo.view(), ImageOrientation::up));
        const std::optional<PageCorners> corners = findPage(*grey);
        if (!corners) {
            PageImage kept = photo;
            kept.grey = std::move(grey);
            return kept;
        }
        auto page = std::make_shared<const UprightGrey>(straightenedPage(*grey, *corners));
        // Each grey pixel as an opaque BGRA pixel of that grey (bytes in
        // memory blue, green, red, alpha), written as one word where the
        // machine keeps a word's lowest byte first.
        auto out = std::make_shared<std::vector<std::uint8_t>>(page->pixels.size() * 4);
        std::uint8_t* to = out->data();
        for (const std::uint8_t grey : page->pixels) {
            if constexpr (std::endian::native == std::endian::little) {
                const std::uint32_t pixel = 0xff000000u | 0x010101u * grey;
                std::memcpy(to, &pixel, sizeof pixel);
            } else {
                const std::uint8_t pixel[4] = {grey, grey, grey, 255};
                std::memcpy(to, pixel, sizeof pixel);
            }
            to += 4;
        }
        const int width = page->width, height = page->height;
        return PageImage{width, height, std::move(out),
                         std::make_shared<const PageImage::CutFrom>(
                             PageImage::CutFrom{photo.width, photo.height, photo.bgra, *corners}),
                         std::move(page)};
    } catch (const std::exception&) {
        // A photograph too large to cut out, or not one at all: read as it
        // stands.
        return photo;
    }
}

} // namespace PageReader

} // namespace velmora
