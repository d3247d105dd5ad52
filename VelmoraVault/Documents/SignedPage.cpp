/*
 * Stamps a signed PDF: a card of vector shapes, a line with the document code and signing time,
 * and a footer go into a blank band of the last page, or onto an added page when none fits. Both
 * plan and render go through open, which draws the last page at one pixel to the point and
 * measures it, then through layout, which turns the measurements into positions. Equal inputs
 * therefore give plan the Stamp that render draws. Stamp typefaces are shared by the whole process
 * behind a lock. The remaining functions supply the card record, a preview of the last page and a
 * suggested title.
 */
#include "VelmoraVault/Documents/SignedPage.h"

#include "VelmoraVault/HolderMark/ScanCardRecord.h"
#include "VelmoraVault/HolderMark/Polyline.h"
#include "VelmoraVault/Links/DeepLink.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/TempFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "velmora-decode/velmora_engine.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <poppler.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace velmora::SignedPage {

namespace {

struct Colour {
    // Each component runs from 0 to 1, as cairo takes them, hence the division by 255 in the
    // constants.
    double r, g, b;
};
// The card and the code; the labels around them.
constexpr Colour inkColour{17 / 255.0, 20 / 255.0, 17 / 255.0};
constexpr Colour labelColour{90 / 255.0, 98 / 255.0, 92 / 255.0};

// Owners of the C libraries' objects.
struct GObjectUnref {
    void operator()(void* object) const
    {
        if (object) g_object_unref(object);
    }
};
using Document = std::unique_ptr<PopplerDocument, GObjectUnref>;
using Page = std::unique_ptr<PopplerPage, GObjectUnref>;
// One overload per cairo type lets a single deleter serve all three owners. Each call drops one
// reference, so an object that cairo still uses elsewhere lives on.
struct CairoDestroy {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
};
using Context = std::unique_ptr<cairo_t, CairoDestroy>;
using Surface = std::unique_ptr<cairo_surface_t, CairoDestroy>;
using ScaledFont = std::unique_ptr<cairo_scaled_font_t, CairoDestroy>;

// Gives null for bytes that are empty, too long for an int, or not a PDF that opens without a
// password. The error detail is dropped, so callers learn only that it failed.
Document openDocument(const Bytes& pdf)
{
    if (pdf.empty() || pdf.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    // The bytes are borrowed, not copied: `pdf` must stay alive and unchanged for as long as the
    // returned document is used.
    GBytes* bytes = g_bytes_new_static(pdf.data(), pdf.size());
    GError* error = nullptr;
    Document document(poppler_document_new_from_bytes(bytes, nullptr, &error));
    g_bytes_unref(bytes);
    if (error) g_error_free(error);
    return document;
}

// The pages the document holds, counted as the PDF reader counts them: up to
// the first page that cannot be had. A page tree that claims more pages than
// it holds (one that loops back on itself, a kid that is no page) gives its
// pages first and then nothing, so the pages it only claims are left out
// here as they are from the signed text.
int heldPages(PopplerDocument* document)
{
    const int claimed = poppler_document_get_n_pages(document);
    int held = 0;
    while (held < claimed) {
        const Page page(poppler_document_get_page(document, held));
        // The first gap ends the count. If pages 0 and 1 can be had and page 2 cannot, the result
        // is 2, whatever the document claims after that.
        if (!page) break;
        ++held;
    }
    return held;
}

// Width and height as the page shows: swapped for a page turned a quarter.
std::pair<double, double> pageSize(PopplerPage* page)
{
    double width = 0;
    double height = 0;
    poppler_page_get_size(page, &width, &height);
    return {width, height};
}

// The page drawn on white, `scale` pixels to the point, into a bitmap of
// `width` × `height` pixels; false when no such bitmap can be made. Each
// pixel is handed to `take` as (x, y, red, green, blue).
template <class Take>
bool paintPage(PopplerPage* page, int width, int height, double scale, Take&& take)
{
    // Beyond cairo's largest image side no bitmap can be made.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    {
        // The context lives only in this block, so drawing has ended before the surface is flushed
        // and its pixels are read.
        Context cr(cairo_create(surface.get()));
        // A new RGB24 surface starts out black. Without the white ground an empty page would count
        // as ink all over.
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        cairo_scale(cr.get(), scale, scale);
        poppler_page_render_for_printing(page, cr.get());
    }
    // Cairo may hold back drawing, and the pixel memory is only sure to be current after a flush.
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the stride in bytes, which cairo may make longer than four bytes
        // times the width. Each pixel is a native 32-bit word with red in bits 16 to 23, green in
        // 8 to 15 and blue in 0 to 7.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x)
            take(x, y, (row[x] >> 16) & 0xffu, (row[x] >> 8) & 0xffu, row[x] & 0xffu);
    }
    return true;
}

// Draws the page at scale 1, so a pixel column or row number is also a distance in points from the
// left or top edge. The layout relies on that when it uses bands and margins as page positions.
std::optional<GreyPage> rasterise(PopplerPage* page, double width, double height)
{
    const double w = std::round(width);
    const double h = std::round(height);
    // The negated comparisons also refuse a size that is not a number, and the upper bound is
    // checked before the conversion to int, where a value out of range would be undefined.
    if (!(w > 0) || !(h > 0) || w > 32767 || h > 32767) return std::nullopt;
    GreyPage grey;
    grey.width = static_cast<int>(w);
    grey.height = static_cast<int>(h);
    grey.pixels.resize(static_cast<std::size_t>(grey.width) * grey.height);
    // The weights add up to 1000 and the 500 rounds to nearest. White gives (255000 + 500) / 1000
    // = 255, and pure red gives (76245 + 500) / 1000 = 76.
    const bool painted = paintPage(page, grey.width, grey.height, 1.0, [&](int x, int y, unsigned r, unsigned g, unsigned b) {
        grey.pixels[static_cast<std::size_t>(y) * grey.width + x] =
            static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
    });
    if (!painted) return std::nullopt;
    return grey;
}

// One pixel darker than the threshold is enough to make the row count as ink. A value equal to
// inkBelow is still blank.
bool rowHasInk(const GreyPage& page, int y)
{
    const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * page.width;
    return std::any_of(row, row + page.width, [](std::uint8_t v) { return v < inkBelow; });
}

// --- The stamp's typeface ---------------------------------------------------

struct LoadedFaces {
    // Held by stampFace while it looks up or adds a face, since the map and the FreeType library
    // are shared between threads.
    std::mutex lock;
    FT_Library library = nullptr;
    // A null value records a file that gave no usable face, so it is not tried again in this
    // process.
    std::map<std::filesystem::path, cairo_font_face_t*> byFile;
    cairo_font_face_t* fallback = nullptr;
};

LoadedFaces& loadedFaces()
{
    // Kept for the life of the process: cairo may still hold a face in its
    // caches after a document is finished.
    static LoadedFaces* faces = [] {
        auto* f = new LoadedFaces;
        // A null library is the mark of a failed start. stampFace then answers every request with
        // the fallback face.
        if (FT_Init_FreeType(&f->library) != 0) f->library = nullptr;
        f->fallback = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        return f;
    }();
    return *faces;
}

// The returned face is borrowed from the shared table, and callers must not destroy it. No file,
// no FreeType or an unusable file all lead to the fallback, so a stamp can still be drawn.
cairo_font_face_t* stampFace(const StampFont& font)
{
    LoadedFaces& faces = loadedFaces();
    std::lock_guard guard(faces.lock);
    if (!font.file || !faces.library) return faces.fallback;
    const auto found = faces.byFile.find(*font.file);
    if (found != faces.byFile.end()) return found->second ? found->second : faces.fallback;
    cairo_font_face_t* made = nullptr;
    FT_Face face = nullptr;
    std::error_code error;
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing.
    if (std::filesystem::is_regular_file(*font.file, error) &&
        FT_New_Face(faces.library, font.file->c_str(), 0, &face) == 0) {
        // Cairo does not take ownership of the FreeType face, which has to outlive the cairo face
        // made from it. On success neither is released; on failure both are, the cairo face first.
        made = cairo_ft_font_face_create_for_ft_face(face, 0);
        if (cairo_font_face_status(made) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(made);
            FT_Done_Face(face);
            made = nullptr;
        }
    }
    faces.byFile.emplace(*font.file, made);
    return made ? made : faces.fallback;
}

// Builds the font at `size` user units with an identity transform. It therefore suits a context
// that is not scaled, as in render, where one unit is one point. Failure shows in the font's
// status, which makeLine checks.
ScaledFont scaledFont(cairo_font_face_t* face, double size)
{
    cairo_matrix_t fontMatrix;
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics, so that a line measures the same on every surface.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    ScaledFont font(cairo_scaled_font_create(face, &fontMatrix, &identity, options));
    cairo_font_options_destroy(options);
    return font;
}

// One run of a stamp line: its text, size, colour and the extra space after
// each glyph.
struct Run {
    std::string text;
    double size;
    Colour colour;
    double kerning;
};

struct PlacedRun {
    Run run;
    ScaledFont font;
    // drawLine shifts a copy of these, so the stored positions stay relative to the run.
    std::vector<cairo_glyph_t> glyphs; // at the run's own origin
    double width = 0;
};

struct Line {
    std::vector<PlacedRun> runs;
    double width = 0;
    // The largest ascent and descent among the runs, so that runs of different sizes stand on one
    // baseline.
    double ascent = 0;
    double descent = 0;
    double height() const { return ascent + descent; }
};

// Measures the runs and places their glyphs without drawing, so that layout knows the widths
// before any page is chosen. A run whose font fails is left out and adds nothing to the width or
// the height.
Line makeLine(cairo_font_face_t* face, std::vector<Run> runs)
{
    Line line;
    for (Run& run : runs) {
        // run.size is read after the run was moved from. That holds because moving a double leaves
        // its value in place; a string member read here would not be reliable.
        PlacedRun placed{std::move(run), scaledFont(face, run.size), {}, 0};
        if (cairo_scaled_font_status(placed.font.get()) != CAIRO_STATUS_SUCCESS) continue;
        cairo_font_extents_t fe{};
        cairo_scaled_font_extents(placed.font.get(), &fe);
        line.ascent = std::max(line.ascent, fe.ascent);
        line.descent = std::max(line.descent, fe.descent);
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(placed.font.get(), 0, 0, placed.run.text.data(),
                                             static_cast<int>(placed.run.text.size()), &glyphs, &count, nullptr,
                                             nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            count > 0) {
            cairo_text_extents_t te{};
            cairo_scaled_font_glyph_extents(placed.font.get(), glyphs, count, &te);
            for (int i = 0; i < count; ++i) {
                cairo_glyph_t g = glyphs[i];
                // Glyph i moves right by i times the spacing. With three glyphs and a spacing of 1
                // the shifts are 0, 1 and 2, and the run becomes 3 wider than its plain advance.
                g.x += placed.run.kerning * i;
                placed.glyphs.push_back(g);
            }
            // The spacing follows every glyph, the last one too.
            placed.width = te.x_advance + placed.run.kerning * count;
        }
        cairo_glyph_free(glyphs);
        line.width += placed.width;
        line.runs.push_back(std::move(placed));
    }
    return line;
}

// `top` is the upper edge of the line, not its baseline. Runs follow one another by their measured
// widths, the trailing spacing included, so what is drawn matches what layout reckoned with.
void drawLine(cairo_t* cr, const Line& line, double x, double top)
{
    const double baseline = top + line.ascent;
    double at = x;
    for (const PlacedRun& run : line.runs) {
        std::vector<cairo_glyph_t> glyphs = run.glyphs;
        for (cairo_glyph_t& g : glyphs) {
            g.x += at;
            g.y += baseline;
        }
        cairo_save(cr);
        cairo_set_scaled_font(cr, run.font.get());
        cairo_set_source_rgb(cr, run.run.colour.r, run.run.colour.g, run.run.colour.b);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_restore(cr);
        at += run.width;
    }
}

// The spacing grows with the type size: 0.18 of 6.5 is 1.17, 0.08 of 11 is 0.88 and 0.14 of 6.5 is
// 0.91. Changing a size alone would change the look of the spacing and the line's width.
Line stampLine(cairo_font_face_t* face, const SignedDocument& document)
{
    const auto [label, code, time] = stampLineRuns(document);
    return makeLine(face, {{label, 6.5, labelColour, 1.17}, {code, 11, inkColour, 0.88}, {time, 6.5, labelColour, 0.91}});
}

Line footerLine(cairo_font_face_t* face) { return makeLine(face, {{footerText(), 7, labelColour, 1.12}}); }

// The four numbers are used as least x, least y, width and height. With any other count the card's
// coordinates are taken as fractions of the card's width, and the card as square.
bool hasViewBox(const ScanCardRecord& card) { return card.viewBox.size() == 4; }

// Draws the card with its upper left corner at (x, y). Anchor and check paths are closed and
// filled; corner paths and the trace path are stroked as open lines.
void drawCard(cairo_t* cr, const ScanCardRecord& card, double x, double y)
{
    double scale = cardWidth;
    double minX = 0;
    double minY = 0;
    double strokeWidth = 0.055 * cardWidth;
    if (hasViewBox(card)) {
        // The same divisor as in cardHeight, so the drawn card fills the height that layout set
        // aside. The floor of 1 keeps a zero width from dividing by zero.
        scale = cardWidth / std::max<double>(static_cast<double>(card.viewBox[2]), 1);
        minX = static_cast<double>(card.viewBox[0]);
        minY = static_cast<double>(card.viewBox[1]);
        // For a view box 100 wide and 120 high the scale is cardWidth / 100, so the stroke is
        // 0.055 × 120 = 6.6 box units, or 0.066 of the card's width. The floor of 0.4 keeps lines
        // visible on a small scale.
        strokeWidth = std::max(0.055 * static_cast<double>(card.viewBox[3]) * scale, 0.4);
    }
    cairo_save(cr);
    cairo_set_source_rgb(cr, inkColour.r, inkColour.g, inkColour.b);
    cairo_set_line_width(cr, strokeWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const auto trace = [&](const std::string& path) {
        const std::vector<Polyline::Point> points = Polyline::points(path);
        // A path of fewer than two points makes no line. The false result keeps the caller from
        // filling or stroking, so such a path is skipped.
        if (points.size() < 2) return false;
        cairo_new_path(cr);
        cairo_move_to(cr, x + scale * (points[0].x - minX), y + scale * (points[0].y - minY));
        for (std::size_t i = 1; i < points.size(); ++i)
            cairo_line_to(cr, x + scale * (points[i].x - minX), y + scale * (points[i].y - minY));
        return true;
    };
    for (const auto* group : {&card.anchorPaths, &card.checkPaths})
        for (const std::string& path : *group)
            if (trace(path)) {
                cairo_close_path(cr);
                cairo_fill(cr);
            }
    for (const std::string& path : card.cornerPaths)
        if (trace(path)) cairo_stroke(cr);
    if (trace(card.tracePath)) cairo_stroke(cr);
    cairo_restore(cr);
}

// Everything the layout needs to know of the last page.
struct Measured {
    double width = 0;
    double height = 0;
    double margin = 72;
    // Blank row ranges from top to bottom, each with its end left out; layout depends on this
    // order.
    std::vector<std::pair<int, int>> bands;
    std::optional<int> inkBottom;
};

// When the page cannot be drawn to a bitmap, the helpers get null and answer with a margin of 72,
// no bands and no ink. With no bands, layout then chooses an added page.
Measured measure(PopplerPage* page)
{
    Measured m;
    std::tie(m.width, m.height) = pageSize(page);
    const std::optional<GreyPage> grey = rasterise(page, m.width, m.height);
    const GreyPage* bitmap = grey ? &*grey : nullptr;
    m.margin = leftMargin(bitmap);
    m.bands = blankBands(bitmap);
    m.inkBottom = inkBottom(bitmap);
    return m;
}

// Works out every position in points from the top left corner, without drawing. It tries the blank
// bands of the last page first and falls back to a page of the stamp's own.
Stamp layout(const Measured& last, const ScanCardRecord& card, const Line& first, const Line& footer)
{
    Stamp stamp;
    stamp.cardHeight = cardHeight(card);
    // The footer shares the stamp line's row only if both fit within the card's width with
    // footerGap between them. Otherwise it goes underneath and costs extra height.
    const bool fitsBeside = first.width + footerGap + footer.width <= cardWidth;
    const auto stampHeight = [&](bool atBottom) {
        double h = stamp.cardHeight + cardGap + first.height();
        // Only the lowest band has to make room for a footer underneath, since a stamp in a higher
        // band has ink below it and is drawn without one.
        if (atBottom && !fitsBeside) h += footer.height() + footerDrop;
        return h;
    };
    std::optional<double> placement;
    // The card must fit between the text's left margin and the smallest right margin. A page too
    // narrow for that goes straight to the added page, whatever its bands.
    if (last.width - smallestMargin - last.margin >= cardWidth) {
        // Runs from the lowest band upwards and stops at the first that fits, so the stamp lands
        // as far down the page as it can.
        for (std::size_t k = last.bands.size(); k-- > 0;) {
            const auto [start, end] = last.bands[k];
            // Beyond the stamp itself a band needs cardGap above the card and bandFoot below the
            // text, so the stamp never touches the ink on either side.
            if (stampHeight(k + 1 == last.bands.size()) + cardGap + bandFoot <= end - start) {
                placement = start + cardGap;
                break;
            }
        }
    }
    stamp.pageWidth = last.width;
    stamp.pageHeight = last.height;
    const double widest = std::max(last.width - cardWidth - smallestMargin, smallestMargin);
    if (placement) {
        stamp.x = std::min(widest, last.margin);
        stamp.cardTop = *placement;
        // The footer only when the stamp lies below all of the page's ink.
        stamp.footer = !last.inkBottom || *last.inkBottom <= stamp.cardTop;
    } else {
        stamp.addedPage = true;
        // The added page is the last page's size, widened and lengthened
        // where the stamp would not fit on it with the smallest margin all
        // round (a page narrower or shorter than the card).
        stamp.pageWidth = std::max(last.width, smallestMargin + cardWidth + smallestMargin);
        const double addedWidest = std::max(stamp.pageWidth - cardWidth - smallestMargin, smallestMargin);
        stamp.x = std::min(addedWidest, std::max(last.margin, smallestMargin));
        stamp.cardTop = addedPageCardTop;
        stamp.footer = true;
    }
    stamp.lineTop = stamp.cardTop + stamp.cardHeight + cardGap;
    stamp.footerBeside = fitsBeside;
    if (fitsBeside) {
        // Set flush with the card's right edge. The fitsBeside test has already made sure that at
        // least footerGap is left after the stamp line.
        stamp.footerX = stamp.x + cardWidth - footer.width;
        stamp.footerTop = stamp.lineTop;
    } else {
        stamp.footerX = stamp.x;
        stamp.footerTop = stamp.lineTop + first.height() + footerDrop;
    }
    if (stamp.addedPage) {
        // The text may be wider than the card, for example with a wide fallback font. The added
        // page therefore grows to the rightmost and lowest edge of what is drawn, plus the
        // smallest margin.
        const double right = std::max({stamp.x + cardWidth, stamp.x + first.width, stamp.footerX + footer.width});
        const double bottom = stamp.footerTop + (fitsBeside ? std::max(first.height(), footer.height()) : footer.height());
        stamp.pageWidth = std::max(stamp.pageWidth, right + smallestMargin);
        stamp.pageHeight = std::max(last.height, bottom + smallestMargin);
    }
    return stamp;
}

void drawStamp(cairo_t* cr, const Stamp& stamp, const ScanCardRecord& card, const Line& first, const Line& footer)
{
    drawCard(cr, card, stamp.x, stamp.cardTop);
    drawLine(cr, first, stamp.x, stamp.lineTop);
    if (stamp.footer) drawLine(cr, footer, stamp.footerX, stamp.footerTop);
}

// Cairo hands over the PDF in pieces, in order; each is appended to the Bytes behind `closure`,
// which must outlive the surface.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The opened document and its last page with its measurements.
struct Opened {
    // Reads from the caller's PDF bytes without owning them, so an Opened must not outlive the
    // bytes given to open.
    Document document;
    int count = 0;
    Page last;
    Measured measured;
};

// Does the checks that plan and render share, and throws Failure for a PDF that does not open,
// holds no page, or has a last page without a positive size. What it returns can be used without
// testing for null.
Opened open(const Bytes& pdf)
{
    Opened o;
    o.document = openDocument(pdf);
    if (!o.document) throw Failure();
    o.count = heldPages(o.document.get());
    if (o.count <= 0) throw Failure();
    o.last.reset(poppler_document_get_page(o.document.get(), o.count - 1));
    if (!o.last) throw Failure();
    o.measured = measure(o.last.get());
    if (!(o.measured.width > 0) || !(o.measured.height > 0)) throw Failure();
    return o;
}

} // namespace

// The column of the leftmost ink, if it lies from 36 to 108; otherwise 72. Ink at column 50 gives
// 50, while ink at 20, or a blank page 612 wide, gives 72.
double leftMargin(const GreyPage* page)
{
    if (!page) return 72;
    int smallest = page->width;
    // Each row is searched only up to the smallest column found so far, since ink further right
    // cannot change the result.
    for (int y = 0; y < page->height; ++y)
        for (int x = 0; x < smallest; ++x)
            if (page->at(x, y) < inkBelow) {
                smallest = x;
                break;
            }
    return smallest >= 36 && smallest <= 108 ? smallest : 72;
}

// On a page 10 rows high with ink in rows 3 and 4 the bands are (0, 3) and (5, 10). A page without
// ink is one band over its full height.
std::vector<std::pair<int, int>> blankBands(const GreyPage* page)
{
    std::vector<std::pair<int, int>> bands;
    if (!page) return bands;
    int start = -1;
    for (int y = 0; y < page->height; ++y) {
        if (!rowHasInk(*page, y)) {
            if (start < 0) start = y;
        } else if (start >= 0) {
            bands.emplace_back(start, y);
            start = -1;
        }
    }
    // A band that reaches the foot of the page has no ink row after it to close it, so it is
    // closed here.
    if (start >= 0) bands.emplace_back(start, page->height);
    return bands;
}

// The row just below the lowest ink, so it compares directly with a card's top: ink last seen in
// row 699 gives 700, and a card starting at 700 is clear of it. None for a blank page.
std::optional<int> inkBottom(const GreyPage* page)
{
    if (!page) return std::nullopt;
    for (int y = page->height; y-- > 0;)
        if (rowHasInk(*page, y)) return y + 1;
    return std::nullopt;
}

double cardHeight(const ScanCardRecord& card)
{
    if (!hasViewBox(card)) return cardWidth;
    return cardWidth * static_cast<double>(card.viewBox[3]) / std::max<double>(static_cast<double>(card.viewBox[2]), 1);
}

// The leading spaces belong to the runs and are the gaps between them, both in the drawn line and
// in stampLineText, which joins the same three strings.
std::array<std::string, 3> stampLineRuns(const SignedDocument& document)
{
    return {"DOCUMENT", "   " + groupedDocumentCode(document.code),
            "    SIGNED " + uppercased(pacificTimeText(document.signed_at))};
}

std::string stampLineText(const SignedDocument& document)
{
    const auto [label, code, time] = stampLineRuns(document);
    return label + code + time;
}

std::string footerText() { return "SCAN THE SIGNATURE AT " + uppercased(DeepLink::host); }

// Gives the placement without making a PDF. It throws Failure for the same unusable inputs as
// open.
Stamp plan(const Bytes& pdf, const SignedDocument& document, const ScanCardRecord& card, const StampFont& font)
{
    const Opened opened = open(pdf);
    cairo_font_face_t* face = stampFace(font);
    return layout(opened.measured, card, stampLine(face, document), footerLine(face));
}

// Draws every page again onto a new PDF surface and adds the stamp. The result is a new file, not
// an edit of the old one, and any failure throws instead of giving part of a document.
Bytes render(const Bytes& pdf, const SignedDocument& document, const ScanCardRecord& card, const StampFont& font)
{
    const Opened opened = open(pdf);
    cairo_font_face_t* face = stampFace(font);
    const Line first = stampLine(face, document);
    const Line footer = footerLine(face);
    const Stamp stamp = layout(opened.measured, card, first, footer);

    // Declared before the surface on purpose: the surface writes into it, even while being
    // destroyed after an exception, so it must be destroyed last.
    Bytes out;
    Surface surface(cairo_pdf_surface_create_for_stream(appendTo, &out, opened.measured.width, opened.measured.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw Failure();
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, document.title.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Velmora");
    Context cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw Failure();

    for (int i = 0; i < opened.count; ++i) {
        // The last page is already open, so it is used again. The extra reference is needed
        // because `page` drops one at the end of each round while `opened.last` still owns its
        // own.
        Page page(i + 1 == opened.count ? static_cast<PopplerPage*>(g_object_ref(opened.last.get()))
                                        : poppler_document_get_page(opened.document.get(), i));
        // A copy without one of the pages would pass for the document signed.
        if (!page) throw Failure();
        const auto [width, height] = pageSize(page.get());
        if (!(width > 0) || !(height > 0)) throw Failure();
        // The size has to be set before anything is drawn on the page, since pages of one document
        // may differ.
        cairo_pdf_surface_set_size(surface.get(), width, height);
        // Saving and restoring undoes whatever transform or clip the page's drawing left behind.
        // Without it the stamp could land in the wrong place.
        cairo_save(cr.get());
        poppler_page_render_for_printing(page.get(), cr.get());
        cairo_restore(cr.get());
        if (i + 1 == opened.count && !stamp.addedPage) drawStamp(cr.get(), stamp, card, first, footer);
        cairo_show_page(cr.get());
    }
    if (stamp.addedPage) {
        cairo_pdf_surface_set_size(surface.get(), stamp.pageWidth, stamp.pageHeight);
        drawStamp(cr.get(), stamp, card, first, footer);
        cairo_show_page(cr.get());
    }
    // The context is released first, then finishing the surface writes the end of the PDF to
    // `out`. The status is checked only after that, because an error in those last writes shows up
    // nowhere else.
    cr.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw Failure();
    return out;
}

// The name comes from the code alone, so writing the same document again uses the same path.
std::filesystem::path write(const Bytes& stamped, const SignedDocument& document)
{
    const std::filesystem::path file = userCacheTempFolder() / (document.code + ".signed.pdf");
    AtomicFile::write(file, stamped);
    return file;
}

// Any failure to load the key, like any failure in scanCard, comes back as none, so callers have
// one case to handle.
std::optional<ScanCardRecord> ownScanCard()
{
    try {
        return scanCard(IdentityKey::load().publicKeyDER());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ScanCardRecord> scanCard(const Bytes& der)
{
    try {
        const auto size = static_cast<std::uint32_t>(der.size());
        // The first call passes no buffer and only asks for the length. The second gets a buffer
        // of that length, and its result is used only when its status is 0.
        const VelmoraRenderResult query = velmora_scan_card(der.data(), size, nullptr, 0);
        if (query.length == 0) return std::nullopt;
        std::string json(query.length, '\0');
        const VelmoraRenderResult made =
            velmora_scan_card(der.data(), size, reinterpret_cast<std::uint8_t*>(json.data()), query.length);
        if (made.status != 0) return std::nullopt;
        return ScanCardRecord::fromWire(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Draws the last page that can be had, `width` pixels wide and as high as its shape asks. None
// comes back for an unreadable PDF, a width that is not positive, or a side beyond 32767 pixels.
std::optional<PagePicture> lastPagePreview(const Bytes& pdf, int width)
{
    const Document document = openDocument(pdf);
    if (!document) return std::nullopt;
    const int count = heldPages(document.get());
    if (count <= 0) return std::nullopt;
    const Page page(poppler_document_get_page(document.get(), count - 1));
    if (!page) return std::nullopt;
    const auto [w, h] = pageSize(page.get());
    if (!(w > 0) || !(h > 0) || width <= 0) return std::nullopt;
    // A page of 612 by 792 points at a width of 306 gives 792 × 306 / 612 = 396 pixels. The page
    // size was checked above, so the division is never by zero.
    const double height = std::round(h * width / w);
    if (!(height > 0) || height > 32767 || width > 32767) return std::nullopt;
    PagePicture picture;
    picture.width = width;
    picture.height = static_cast<int>(height);
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    const bool painted =
        paintPage(page.get(), picture.width, picture.height, width / w, [&](int x, int y, unsigned r, unsigned g, unsigned b) {
            // Three bytes to the pixel and no padding between rows, so pixel (x, y) starts at (y ×
            // width + x) × 3.
            std::uint8_t* at = picture.rgb.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
            at[0] = static_cast<std::uint8_t>(r);
            at[1] = static_cast<std::uint8_t>(g);
            at[2] = static_cast<std::uint8_t>(b);
        });
    if (!painted) return std::nullopt;
    return picture;
}

// Tells a title a person would write from a file name or a generated identifier. The order
// matters: inner white space accepts the title at once, so "untitled notes" passes although
// "untitled" alone is refused.
bool isUsableTitle(std::string_view title)
{
    const std::string_view trimmed = trimmedWhiteSpace(title);
    if (trimmed.empty()) return false;
    const std::vector<char32_t> all = scalars(trimmed);
    if (std::any_of(all.begin(), all.end(), [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }))
        return true;
    const std::string lower = lowercased(trimmed);
    if (lower.starts_with("tmp") || lower.starts_with("untitled")) return false;
    // Looks only at what follows the last dot. "report.pdf" is refused because "pdf" has at most
    // five characters, all letters or digits; a longer ending goes on to the next test.
    if (const auto dot = lower.rfind('.'); dot != std::string::npos) {
        const std::string_view extension = std::string_view(lower).substr(dot + 1);
        const std::size_t length = graphemeCount(extension);
        const std::vector<char32_t> ext = scalars(extension);
        if (length <= 5 && std::all_of(ext.begin(), ext.end(), [](char32_t c) {
                return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
            }))
            return false;
    }
    const std::vector<char32_t> lowered = scalars(lower);
    // Short words such as "facade" consist of hex digits too, so the test for identifiers starts
    // at eight characters.
    if (lowered.size() < 8) return true;
    const auto hex = std::count_if(lowered.begin(), lowered.end(),
                                   isLowerHexDigit);
    // Refused when at least nine tenths are hex digits: "deadbeef" has 8 of 8, and 8 is not below
    // 7.2.
    return static_cast<double>(hex) < 0.9 * static_cast<double>(lowered.size());
}

// Prefers a usable metadata title, returned as it stands with its outer white space. Failing that,
// it takes the first line that is not empty from the earliest page that has one; with no such line
// there is no title.
std::optional<std::string> suggestedTitle(const std::optional<std::string>& metadataTitle,
                                          const std::vector<std::string>& pages)
{
    if (metadataTitle && isUsableTitle(*metadataTitle)) return metadataTitle;
    for (const std::string& page : pages) {
        const std::vector<std::string> lines = DocumentText::pageLines(page);
        const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); });
        if (first == lines.end()) continue;
        if (graphemeCount(*first) <= 60) return *first;
        const std::vector<std::string_view> clusters = graphemes(*first);
        std::string cut;
        std::optional<std::size_t> lastSpaceBytes;
        // Takes 60 whole grapheme clusters, so no accented letter or emoji is split. There are
        // more than 60 here, since shorter lines have already been returned.
        for (std::size_t k = 0; k < 60; ++k) {
            // The length is noted before the space is added, so the cut drops the space too.
            // Spaces at 20, 45 and 58 leave 58 clusters; a lone space at 20 is ignored, as it
            // would leave too little, and all 60 stay.
            if (clusters[k] == " " && k >= 30) lastSpaceBytes = cut.size();
            cut += clusters[k];
        }
        if (lastSpaceBytes) cut.resize(*lastSpaceBytes);
        return cut;
    }
    return std::nullopt;
}

} // namespace velmora::SignedPage
