#include "tests/support/paper/Paper.h"

#include "tests/support/raster/Raster.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <hb-ft.h>
#include <hb.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velmora::paper {

namespace {

constexpr double kA4Width = 595.28;
constexpr double kA4Height = 841.89;
constexpr double kMargin = 56;

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

struct Pdf {
    Bytes bytes;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    Pdf()
    {
        surface = cairo_pdf_surface_create_for_stream(appendTo, &bytes, kA4Width, kA4Height);
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2025-05-01T12:00:00Z");
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Velmora tests");
        cr = cairo_create(surface);
    }
    Bytes finish()
    {
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        return std::move(bytes);
    }
};

std::vector<float> gaussianBlur(const std::vector<float>& in, int w, int h, double sigma)
{
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> kernel(2 * radius + 1);
    double total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double& k : kernel)
        k /= total;
    std::vector<float> tmp(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += kernel[i + radius] * in[static_cast<std::size_t>(y) * w + std::clamp(x + i, 0, w - 1)];
            tmp[static_cast<std::size_t>(y) * w + x] = static_cast<float>(s);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i)
                s += kernel[i + radius] * tmp[static_cast<std::size_t>(std::clamp(y + i, 0, h - 1)) * w + x];
            out[static_cast<std::size_t>(y) * w + x] = static_cast<float>(s);
        }
    return out;
}

std::vector<float> turned(const std::vector<float>& in, int w, int h, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    std::vector<float> out(in.size(), 255.f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Where this pixel came from before a clockwise turn.
            const double dx = x - cx, dy = y - cy;
            const double sx = c * dx + s * dy + cx, sy = -s * dx + c * dy + cy;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            if (x0 < 0 || y0 < 0 || x0 + 1 >= w || y0 + 1 >= h)
                continue;
            const double fx = sx - x0, fy = sy - y0;
            auto at = [&](int px, int py) { return in[static_cast<std::size_t>(py) * w + px]; };
            out[static_cast<std::size_t>(y) * w + x] =
                static_cast<float>((1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                   fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1)));
        }
    return out;
}

// The page laid on a darker desk and photographed at a slant: the frame
// larger than the page by `wear.desk` of its size on every side, the page's
// corners where the slant, the turn and a small shift put them.
std::vector<float> onDesk(const std::vector<float>& page, int w, int h, int& frameW, int& frameH, const Wear& wear)
{
    frameW = static_cast<int>(std::lround(w * (1 + 2 * wear.desk)));
    frameH = static_cast<int>(std::lround(h * (1 + 2 * wear.desk)));
    // The desk: a dark, softly grained wood of fixed pattern.
    cv::Mat desk(frameH, frameW, CV_32FC1);
    for (int y = 0; y < frameH; ++y)
        for (int x = 0; x < frameW; ++x)
            desk.at<float>(y, x) = static_cast<float>(88 + 14 * std::sin(0.011 * x + 0.6 * std::sin(0.004 * y)) +
                                                      5 * std::sin(0.09 * y + 0.02 * x));
    const std::array<DeskCorner, 4> corners = deskCorners(w, h, wear);
    cv::Point2f from[4], to[4];
    for (int k = 0; k < 4; ++k)
        to[k] = cv::Point2f(static_cast<float>(corners[k].x), static_cast<float>(corners[k].y));
    // The page's outer corners, half a pixel out from its corner pixels'
    // centres.
    from[0] = {-0.5f, -0.5f};
    from[1] = {static_cast<float>(w) - 0.5f, -0.5f};
    from[2] = {static_cast<float>(w) - 0.5f, static_cast<float>(h) - 0.5f};
    from[3] = {-0.5f, static_cast<float>(h) - 0.5f};
    const cv::Mat transform = cv::getPerspectiveTransform(from, to);
    const cv::Mat source(h, w, CV_32FC1, const_cast<float*>(page.data()));
    cv::warpPerspective(source, desk, transform, desk.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return std::vector<float>(desk.begin<float>(), desk.end<float>());
}

} // namespace

namespace {

// Where the lines of a page stand: each line's baseline is the page's type
// size and a half apart from the next, whatever the size of its own type.
double baselineOf(std::size_t line, double fontSize)
{
    return kMargin + fontSize + static_cast<double>(line) * fontSize * 1.6;
}

// Writing whose marks over and under its letters (tone marks, vowels) are
// set by the font's shaping rules: drawn glyph by glyph at their default
// places they collide, a tone mark over an upper vowel or beside a tall
// letter merged into its ink, and the page lacks what any word processor
// prints. Such text is shaped with HarfBuzz; other text is drawn as before.
bool needsShaping(std::string_view text)
{
    // Thai is U+0E00 to U+0E7F: UTF-8 E0 B8 80 to E0 B9 BF.
    for (std::size_t k = 0; k + 1 < text.size(); ++k)
        if (static_cast<unsigned char>(text[k]) == 0xE0 &&
            (static_cast<unsigned char>(text[k + 1]) == 0xB8 || static_cast<unsigned char>(text[k + 1]) == 0xB9))
            return true;
    return false;
}

// The text at the current point in the current face and size, as
// cairo_show_text draws it, the current point left after it; shaped where
// its writing needs it. The PDF keeps each cluster's text, so what is read
// out of it is the text given.
void showText(cairo_t* cr, const std::string& text)
{
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
    if (!needsShaping(text) || cairo_scaled_font_get_type(scaled) != CAIRO_FONT_TYPE_FT) {
        cairo_show_text(cr, text.c_str());
        return;
    }
    FT_Face ft = cairo_ft_scaled_font_lock_face(scaled);
    if (!ft) {
        cairo_show_text(cr, text.c_str());
        return;
    }
    hb_face_t* face = hb_ft_face_create_referenced(ft);
    hb_font_t* font = hb_font_create(face);
    const unsigned int upem = hb_face_get_upem(face);
    hb_font_set_scale(font, static_cast<int>(upem), static_cast<int>(upem));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    cairo_matrix_t matrix;
    cairo_get_font_matrix(cr, &matrix);
    const double unit = matrix.xx / upem;
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    std::vector<cairo_glyph_t> glyphs(count);
    std::vector<cairo_text_cluster_t> clusters;
    double pen = 0;
    for (unsigned int k = 0; k < count; ++k) {
        glyphs[k] = {info[k].codepoint, x + (pen + position[k].x_offset) * unit, y - position[k].y_offset * unit};
        pen += position[k].x_advance;
        if (k == 0 || info[k].cluster != info[k - 1].cluster)
            clusters.push_back({0, 0});
        ++clusters.back().num_glyphs;
    }
    // Each cluster's bytes run to where the next one starts.
    for (std::size_t c = 0, k = 0; c < clusters.size(); k += static_cast<std::size_t>(clusters[c].num_glyphs), ++c) {
        const std::size_t next = k + static_cast<std::size_t>(clusters[c].num_glyphs);
        const unsigned int end = next < count ? info[next].cluster : static_cast<unsigned int>(text.size());
        clusters[c].num_bytes = static_cast<int>(end - info[k].cluster);
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    cairo_ft_scaled_font_unlock_face(scaled);
    cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(), static_cast<int>(glyphs.size()),
                           clusters.data(), static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
    cairo_move_to(cr, x + pen * unit, y);
}

// Dark pen ink.
void penInk(cairo_t* cr)
{
    cairo_set_source_rgb(cr, 0.08, 0.1, 0.35);
}

// Words in a joined hand, letter by letter: the letters' lean, height and
// rise off the line vary by a fixed pattern, so the same words give the same
// pixels.
void drawScrawl(cairo_t* cr, const PlacedWords& words)
{
    cairo_save(cr);
    penInk(cr);
    cairo_select_font_face(cr, words.family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_translate(cr, words.x, words.y);
    cairo_rotate(cr, -words.turnDegrees * M_PI / 180);
    cairo_set_line_width(cr, 0.09 * words.size);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double size = words.size;
    double x = 0;
    // Where the pen left the last letter, when it stays on the paper.
    std::optional<std::pair<double, double>> trail;
    for (std::size_t k = 0; k < words.text.size(); ++k) {
        const char letter[2] = {words.text[k], 0};
        if (letter[0] == ' ') {
            x += 0.45 * size;
            trail.reset();
            continue;
        }
        const double n = static_cast<double>(k);
        const double tall = size * (1 + 0.18 * std::sin(1.9 * n));
        const double rise = 0.14 * size * std::sin(1.3 * n + 0.5);
        cairo_matrix_t face;
        cairo_matrix_init(&face, 0.9 * size, 0, -(0.45 + 0.1 * std::cos(2.3 * n)) * tall, tall, 0, 0);
        cairo_set_font_matrix(cr, &face);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, letter, &extents);
        const double y = -rise;
        if (trail) {
            cairo_move_to(cr, trail->first, trail->second);
            cairo_curve_to(cr, trail->first + 0.2 * size, trail->second + 0.1 * size, x, y + 0.05 * size,
                           x + extents.x_bearing + 0.1 * size, y - 0.35 * size);
            cairo_stroke(cr);
        }
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, letter);
        trail = std::make_pair(x + extents.x_bearing + extents.width - 0.15 * size, y);
        x += 0.95 * extents.x_advance;
    }
    // The swash: from the last letter down and back under the words.
    cairo_move_to(cr, x, -0.1 * size);
    cairo_curve_to(cr, x + 0.5 * size, 0.6 * size, 0.6 * x, 0.95 * size, -0.3 * size, 0.6 * size);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Words at a place and turn.
void drawWords(cairo_t* cr, const PlacedWords& words)
{
    if (words.scrawled) {
        drawScrawl(cr, words);
        return;
    }
    cairo_save(cr);
    cairo_select_font_face(cr, words.family.c_str(), words.handwritten ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, words.size);
    if (words.red)
        cairo_set_source_rgba(cr, 0.78, 0.1, 0.12, 0.9);
    else if (words.handwritten)
        cairo_set_source_rgb(cr, 0.08, 0.1, 0.35);
    else
        cairo_set_source_rgb(cr, words.grey, words.grey, words.grey);
    cairo_translate(cr, words.x, words.y);
    cairo_rotate(cr, -words.turnDegrees * M_PI / 180);
    cairo_move_to(cr, 0, 0);
    showText(cr, words.text);
    cairo_restore(cr);
}

// A cup's ring: a brown band, a little oval, broken for a short arc.
void drawRing(cairo_t* cr, const Ring& ring)
{
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0.5, 0.33, 0.18, 0.55);
    cairo_set_line_width(cr, 4.5);
    cairo_translate(cr, ring.x, ring.y);
    cairo_scale(cr, 1.0, 0.93);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, ring.radius, 0.35, 2 * M_PI - 0.1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The ink and face the page's drawing is set to, changed only when a piece
// asks for another.
struct Pen {
    cairo_t* cr;
    std::string family = {};
    double size = 0;
    double grey = -1;

    void face(const std::string& f, double s)
    {
        if (f != family) {
            family = f;
            cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            size = 0;
        }
        if (s != size) {
            size = s;
            cairo_set_font_size(cr, size);
        }
    }
    void ink(double g)
    {
        if (g != grey) {
            grey = g;
            cairo_set_source_rgb(cr, grey, grey, grey);
        }
    }
};

// Pixels a blurred piece is drawn at before it goes on the page.
constexpr double kBlurPixelsPerPoint = 4;

// A piece out of focus: its letters drawn into a mask, the mask blurred, and
// the page inked through it; the current point then stands after the piece
// as after cairo_show_text.
void showBlurred(cairo_t* cr, const SetLine& piece, double size)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, piece.text.c_str(), &extents);
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    const double pad = 3 * piece.blur + 2;
    const double left = x + extents.x_bearing - pad, top = y + extents.y_bearing - pad;
    const int w = static_cast<int>(std::ceil((extents.width + 2 * pad) * kBlurPixelsPerPoint));
    const int h = static_cast<int>(std::ceil((extents.height + 2 * pad) * kBlurPixelsPerPoint));

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* m = cairo_create(mask);
    cairo_scale(m, kBlurPixelsPerPoint, kBlurPixelsPerPoint);
    cairo_translate(m, -left, -top);
    cairo_select_font_face(m, piece.family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m, size);
    cairo_move_to(m, x, y);
    showText(m, piece.text);
    cairo_destroy(m);
    cairo_surface_flush(mask);

    unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    std::vector<float> alpha(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            alpha[static_cast<std::size_t>(r) * w + c] = data[r * stride + c];
    alpha = gaussianBlur(alpha, w, h, piece.blur * kBlurPixelsPerPoint);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            data[r * stride + c] = static_cast<unsigned char>(
                std::clamp(std::lround(alpha[static_cast<std::size_t>(r) * w + c]), 0L, 255L));
    cairo_surface_mark_dirty(mask);

    cairo_save(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, 1 / kBlurPixelsPerPoint, 1 / kBlurPixelsPerPoint);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
    cairo_move_to(cr, x + extents.x_advance, y + extents.y_advance);
}

// A wavy stroke rising a little from `from` to `to` on a line whose type is
// `size` points, its waves a third of the type high either side of the
// letters' middle, ending in a flourish back across the last wave.
void drawStroke(cairo_t* cr, double from, double to, double baseline, double size, double width)
{
    const double middle = baseline - 0.35 * size;
    const double amplitude = 0.45 * size;
    const double span = std::max(to - from, 1.0);
    const int waves = std::max(2, static_cast<int>(std::lround(span / (1.4 * size))));
    const double step = span / waves;
    const double rise = 0.25 * size;
    cairo_save(cr);
    penInk(cr);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const auto yAt = [&](double x) { return middle - rise * (x - from) / span; };
    cairo_move_to(cr, from, yAt(from));
    for (int k = 0; k < waves; ++k) {
        const double x0 = from + k * step, x1 = x0 + step;
        const double up = (k % 2 == 0 ? -1 : 1) * amplitude;
        cairo_curve_to(cr, x0 + step / 3, yAt(x0) + up, x0 + 2 * step / 3, yAt(x1) + up, x1, yAt(x1));
    }
    cairo_curve_to(cr, to + 0.6 * size, yAt(to) - amplitude, to - step, yAt(to) + 1.2 * amplitude, to - 2 * step,
                   yAt(to - 2 * step) + 0.2 * amplitude);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// A scrawled signature: a rising run of loops ending in a long flourish.
void drawScribble(cairo_t* cr, const Scribble& scribble)
{
    cairo_save(cr);
    penInk(cr);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const int loops = 7;
    const double step = scribble.width / loops;
    cairo_move_to(cr, scribble.x, scribble.y);
    for (int k = 0; k < loops; ++k) {
        const double x0 = scribble.x + k * step;
        const double tall = (k % 3 == 0 ? 22 : 12) + 2 * (k % 2);
        cairo_curve_to(cr, x0 + 1.4 * step, scribble.y - tall, x0 - 0.4 * step, scribble.y - tall, x0 + step,
                       scribble.y - 1 + (k % 2) * 2);
    }
    cairo_curve_to(cr, scribble.x + scribble.width + 10, scribble.y + 6, scribble.x + 0.5 * scribble.width,
                   scribble.y + 9, scribble.x - 6, scribble.y + 4);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// A shaded scene in a frame, as a printed photograph.
void drawPicture(cairo_t* cr, const Picture& picture)
{
    cairo_save(cr);
    cairo_rectangle(cr, picture.x, picture.y, picture.width, picture.height);
    cairo_clip_preserve(cr);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, picture.y, 0, picture.y + picture.height);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.45, 0.6, 0.8);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.85, 0.9, 0.95);
    cairo_set_source(cr, sky);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
    cairo_set_source_rgb(cr, 0.95, 0.8, 0.3);
    cairo_arc(cr, picture.x + 0.75 * picture.width, picture.y + 0.3 * picture.height, 0.12 * picture.height, 0,
              2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.25, 0.45, 0.25);
    cairo_move_to(cr, picture.x, picture.y + picture.height);
    cairo_curve_to(cr, picture.x + 0.3 * picture.width, picture.y + 0.35 * picture.height,
                   picture.x + 0.6 * picture.width, picture.y + 0.9 * picture.height, picture.x + picture.width,
                   picture.y + 0.55 * picture.height);
    cairo_line_to(cr, picture.x + picture.width, picture.y + picture.height);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, picture.x, picture.y, picture.width, picture.height);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The stamp with its centre at (x, y) in red ink.
void drawStamp(cairo_t* cr, const Stamp& stamp, double y)
{
    cairo_save(cr);
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, stamp.size);
    double widest = 0;
    std::vector<cairo_text_extents_t> extents(stamp.rows.size());
    for (std::size_t k = 0; k < stamp.rows.size(); ++k) {
        cairo_text_extents(cr, stamp.rows[k].c_str(), &extents[k]);
        widest = std::max(widest, extents[k].x_advance);
    }
    const double rowStep = 1.25 * stamp.size;
    const double pad = 0.4 * stamp.size;
    const double width = widest + 2 * pad;
    const double height = static_cast<double>(stamp.rows.size()) * rowStep + 2 * pad;
    cairo_translate(cr, stamp.x, y);
    cairo_rotate(cr, stamp.turnDegrees * M_PI / 180);
    cairo_set_source_rgba(cr, 0.78, 0.1, 0.12, 0.9);
    cairo_set_line_width(cr, 0.16 * stamp.size);
    if (stamp.round) {
        cairo_save(cr);
        cairo_scale(cr, width / 2 + pad, height / 2 + pad);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
    } else {
        cairo_rectangle(cr, -width / 2, -height / 2, width, height);
    }
    cairo_stroke(cr);
    for (std::size_t k = 0; k < stamp.rows.size(); ++k) {
        const double baseline =
            -height / 2 + pad + static_cast<double>(k) * rowStep + 0.5 * (rowStep + stamp.size * 0.7);
        cairo_move_to(cr, -extents[k].x_advance / 2, baseline);
        cairo_show_text(cr, stamp.rows[k].c_str());
    }
    cairo_restore(cr);
}

// Where a page's lines stand: each line's left edge, baseline and type size.
struct Layout {
    std::vector<double> left;
    std::vector<double> baseline;
    std::vector<double> size;
    double fontSize = 12;
    bool columned = false;

    // Past the last line, lines go on at the page's spacing.
    double baselineAt(std::size_t line) const
    {
        if (line < baseline.size())
            return baseline[line];
        if (!columned || baseline.empty())
            return baselineOf(line, fontSize);
        return baseline.back() + static_cast<double>(line + 1 - baseline.size()) * fontSize * 1.6;
    }
    double sizeAt(std::size_t line) const { return line < size.size() ? size[line] : fontSize; }
};

// Between the columns of a two-column page.
constexpr double kGutter = 24;

Layout layOut(const PrintedPage& page, double fontSize, Pen& pen)
{
    Layout layout;
    layout.fontSize = fontSize;
    const std::size_t columned = std::min(page.twoColumns, page.lines.size());
    const std::size_t leftLines = (columned + 1) / 2;
    const double columnWidth = (kA4Width - 2 * kMargin - kGutter) / 2;
    // The type of the columns: the page's, or smaller where the widest line
    // would run into the gutter.
    double scale = 1;
    for (std::size_t k = 0; k < columned; ++k) {
        double width = 0;
        const auto measure = [&](const SetLine& piece) {
            pen.face(piece.family, piece.size > 0 ? piece.size : fontSize);
            cairo_text_extents_t extents;
            cairo_text_extents(pen.cr, piece.text.c_str(), &extents);
            width += extents.x_advance;
        };
        measure(page.lines[k]);
        for (const SetLine& piece : page.lines[k].then)
            measure(piece);
        if (width > 0)
            scale = std::min(scale, columnWidth / width);
    }
    const double columnSize = fontSize * scale;
    layout.columned = columned > 0;
    for (std::size_t k = 0; k < page.lines.size(); ++k) {
        if (k < columned) {
            const bool right = k >= leftLines;
            const std::size_t row = right ? k - leftLines : k;
            layout.left.push_back(kMargin + (right ? columnWidth + kGutter : 0));
            layout.baseline.push_back(kMargin + columnSize + static_cast<double>(row) * columnSize * 1.6);
            layout.size.push_back(columnSize);
        } else if (columned > 0) {
            // Under the taller column, a line of the page's spacing apart.
            const double columnsEnd = kMargin + columnSize + static_cast<double>(leftLines - 1) * columnSize * 1.6;
            layout.left.push_back(kMargin);
            layout.baseline.push_back(columnsEnd + static_cast<double>(k + 1 - columned) * fontSize * 1.6);
            layout.size.push_back(fontSize);
        } else {
            layout.left.push_back(kMargin);
            layout.baseline.push_back(baselineOf(k, fontSize));
            layout.size.push_back(fontSize);
        }
    }
    return layout;
}

Bytes setPdf(const std::vector<PrintedPage>& pages, const std::optional<std::string>& title, double fontSize)
{
    Pdf pdf;
    if (title)
        cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_TITLE, title->c_str());
    Pen pen{pdf.cr};
    pen.face(kFontFamily, fontSize);
    for (const PrintedPage& page : pages) {
        pen.grey = -1;
        pen.ink(0);
        const Layout layout = layOut(page, fontSize, pen);
        // Where each line's pieces start, and where the last one ends.
        std::vector<std::vector<double>> starts;
        for (std::size_t k = 0; k < page.lines.size(); ++k) {
            const SetLine& line = page.lines[k];
            const double lineSize = layout.size[k];
            cairo_move_to(pdf.cr, layout.left[k], layout.baseline[k]);
            starts.emplace_back();
            // Each piece starts where the one before it ended.
            const auto set = [&](const SetLine& piece) {
                double x = 0, y = 0;
                cairo_get_current_point(pdf.cr, &x, &y);
                if (piece.at) {
                    x = *piece.at;
                    cairo_move_to(pdf.cr, x, y);
                }
                starts.back().push_back(x);
                const double size = (piece.size > 0 ? piece.size : fontSize) * (lineSize / fontSize);
                pen.face(piece.family, size);
                pen.ink(piece.grey);
                if (piece.blur > 0)
                    showBlurred(pdf.cr, piece, size);
                else
                    showText(pdf.cr, piece.text);
            };
            set(line);
            for (const SetLine& piece : line.then)
                set(piece);
            double x = 0, y = 0;
            cairo_get_current_point(pdf.cr, &x, &y);
            starts.back().push_back(x);
        }
        for (const PenStroke& stroke : page.strokes) {
            const std::vector<double>& at = starts.at(stroke.line);
            const double from = at.at(std::min(stroke.fromPiece, at.size() - 1));
            drawStroke(pdf.cr, from - 4, at.back() + 4, layout.baselineAt(stroke.line), layout.sizeAt(stroke.line),
                       stroke.width);
        }
        for (const Stamp& stamp : page.stamps)
            drawStamp(pdf.cr, stamp,
                      stamp.below ? layout.baselineAt(stamp.line) + *stamp.below
                                  : (layout.baselineAt(stamp.line) + layout.baselineAt(stamp.line + 1)) / 2 -
                                        0.35 * layout.sizeAt(stamp.line));
        for (const PlacedWords& words : page.words)
            drawWords(pdf.cr, words);
        for (const Ring& ring : page.rings)
            drawRing(pdf.cr, ring);
        for (const Scribble& scribble : page.scribbles)
            drawScribble(pdf.cr, scribble);
        for (const Picture& picture : page.pictures)
            drawPicture(pdf.cr, picture);
        cairo_show_page(pdf.cr);
    }
    return pdf.finish();
}

std::vector<PrintedPage> printed(const std::vector<std::vector<SetLine>>& pages)
{
    std::vector<PrintedPage> out;
    for (const auto& lines : pages)
        out.push_back({lines});
    return out;
}

} // namespace

Bytes makePdf(const std::vector<std::vector<std::string>>& pages, const std::optional<std::string>& title,
              double fontSize)
{
    std::vector<PrintedPage> set;
    for (const auto& lines : pages) {
        set.emplace_back();
        for (const std::string& line : lines)
            set.back().lines.push_back({line});
    }
    return setPdf(set, title, fontSize);
}

double lineBaseline(std::size_t line, double fontSize)
{
    return baselineOf(line, fontSize);
}

std::string SetLine::wholeText() const
{
    std::string whole = text;
    for (const SetLine& piece : then)
        whole += piece.wholeText();
    return whole;
}

Bytes makePdfInFamilies(const std::vector<std::vector<SetLine>>& pages, double fontSize)
{
    return setPdf(printed(pages), std::nullopt, fontSize);
}

Bytes makePrintedPdf(const std::vector<PrintedPage>& pages, double fontSize)
{
    return setPdf(pages, std::nullopt, fontSize);
}

Bytes imageOnlyPdf()
{
    Pdf pdf;
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
    unsigned char* pixels = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::fill_n(pixels + y * stride + x * 4, 4, static_cast<unsigned char>(((x / 8 + y / 8) % 2) * 255));
    cairo_surface_mark_dirty(picture);
    cairo_scale(pdf.cr, 4, 4);
    cairo_set_source_surface(pdf.cr, picture, 10, 10);
    cairo_paint(pdf.cr);
    cairo_surface_destroy(picture);
    cairo_show_page(pdf.cr);
    return pdf.finish();
}

namespace {

text::GreyImage drawnPage(const Bytes& pdf, int page, double dpi)
{
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(pdf.data()), static_cast<int>(pdf.size())));
    if (!document)
        throw std::runtime_error("the test PDF does not open");
    std::unique_ptr<poppler::page> p(document->create_page(page));
    if (!p)
        throw std::runtime_error("the test PDF has no such page");
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_paper_color(0xFFFFFFFF);
    const poppler::image image = renderer.render_page(p.get(), dpi, dpi);
    if (!image.is_valid() || image.format() != poppler::image::format_argb32)
        throw std::runtime_error("the test page does not render");
    text::GreyImage grey;
    grey.width = image.width();
    grey.height = image.height();
    grey.pixels.resize(static_cast<std::size_t>(grey.width) * grey.height);
    for (int y = 0; y < grey.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.const_data()) + y * image.bytes_per_row();
        for (int x = 0; x < grey.width; ++x) {
            const std::uint8_t* px = row + x * 4; // blue, green, red, alpha in memory
            grey.pixels[static_cast<std::size_t>(y) * grey.width + x] =
                static_cast<std::uint8_t>((29u * px[0] + 150u * px[1] + 77u * px[2] + 128u) >> 8);
        }
    }
    return grey;
}

// The pages drawn last in this process, each kept with everything it was
// drawn from (the whole PDF, the page and the resolution), so that the
// tests a process runs draw a page they share once, and each gets the
// pixels a fresh drawing gives whichever of them asked first.
struct DrawnPage {
    Bytes pdf;
    int page;
    double dpi;
    text::GreyImage grey;
};

} // namespace

text::GreyImage renderPage(const Bytes& pdf, int page, double dpi)
{
    // A few pages at a time (a document's four, at most 9 MB each at 300
    // dpi): the tests that share a page run one after another.
    constexpr std::size_t kKept = 4;
    static std::mutex guard;
    static std::list<DrawnPage> kept;
    {
        const std::lock_guard<std::mutex> lock(guard);
        for (auto at = kept.begin(); at != kept.end(); ++at)
            if (at->page == page && at->dpi == dpi && at->pdf == pdf) {
                kept.splice(kept.begin(), kept, at);
                return at->grey;
            }
    }
    text::GreyImage grey = drawnPage(pdf, page, dpi);
    const std::lock_guard<std::mutex> lock(guard);
    kept.push_front({pdf, page, dpi, grey});
    if (kept.size() > kKept)
        kept.pop_back();
    return grey;
}

text::GreyImage overprinted(const text::GreyImage& page, const text::GreyImage& more)
{
    if (page.width != more.width || page.height != more.height)
        throw std::invalid_argument("a page is printed on again at its own size");
    text::GreyImage out = page;
    for (std::size_t k = 0; k < out.pixels.size(); ++k)
        out.pixels[k] = std::min(out.pixels[k], more.pixels[k]);
    return out;
}

std::array<DeskCorner, 4> deskCorners(int w, int h, const Wear& wear)
{
    const double frameW = std::lround(w * (1 + 2 * wear.desk)), frameH = std::lround(h * (1 + 2 * wear.desk));
    // The page's corners seen square on, about its centre: top-left,
    // top-right, bottom-right, bottom-left.
    std::array<DeskCorner, 4> corners = {DeskCorner{-w / 2.0, -h / 2.0}, {w / 2.0, -h / 2.0}, {w / 2.0, h / 2.0},
                                         {-w / 2.0, h / 2.0}};
    // The far edge drawn in towards its middle, as a camera tilted by the
    // slant sees it from a distance of about the frame's diagonal.
    const double shrink = 0.7 * std::tan(wear.slantDegrees * M_PI / 180);
    const int far = ((wear.farEdge % 4) + 4) % 4;
    const DeskCorner along{corners[(far + 1) % 4].x - corners[far].x, corners[(far + 1) % 4].y - corners[far].y};
    for (int k : {far, (far + 1) % 4}) {
        const double sign = k == far ? 1 : -1;
        corners[k].x += sign * along.x * shrink / 2;
        corners[k].y += sign * along.y * shrink / 2;
    }
    const double a = wear.turnDegrees * M_PI / 180;
    const double c = std::cos(a), s = std::sin(a);
    // Not quite in the middle of the frame.
    const double cx = frameW / 2.0 + 0.02 * w * std::sin(wear.seed * 1.7);
    const double cy = frameH / 2.0 + 0.02 * h * std::cos(wear.seed * 2.3);
    for (DeskCorner& p : corners)
        p = {cx + c * p.x - s * p.y, cy + s * p.x + c * p.y};
    return corners;
}

text::GreyImage worn(const text::GreyImage& page, const Wear& wear)
{
    int w = page.width, h = page.height;
    std::vector<float> v(page.pixels.begin(), page.pixels.end());
    if (wear.shadow > 0) {
        // Over the left third or so, its edge a soft, slanting band.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double edge = 0.3 * w + 0.12 * (y - h / 2.0);
                const double inside = std::clamp((edge - x) / (0.06 * w) + 0.5, 0.0, 1.0);
                v[static_cast<std::size_t>(y) * w + x] *= static_cast<float>(1 - wear.shadow * inside);
            }
    }
    if (wear.desk > 0) {
        int frameW = w, frameH = h;
        v = onDesk(v, w, h, frameW, frameH, wear);
        w = frameW;
        h = frameH;
    } else if (wear.turnDegrees != 0) {
        v = turned(v, w, h, wear.turnDegrees);
    }
    if (wear.shade > 0) {
        const double span = std::max(1, w + h - 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[static_cast<std::size_t>(y) * w + x] *= static_cast<float>(1.0 - wear.shade * (x + y) / span);
    }
    if (wear.blurSigma > 0)
        v = gaussianBlur(v, w, h, wear.blurSigma);
    if (wear.noise > 0) {
        std::mt19937 random(wear.seed);
        std::normal_distribution<float> noise(0.f, static_cast<float>(wear.noise));
        for (float& p : v)
            p += noise(random);
    }
    text::GreyImage out{w, h, std::vector<std::uint8_t>(v.size())};
    for (std::size_t i = 0; i < v.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v[i]), 0L, 255L));
    if (wear.jpegQuality > 0) {
        std::vector<std::uint8_t> rgba(out.pixels.size() * 4);
        for (std::size_t i = 0; i < out.pixels.size(); ++i) {
            std::fill_n(rgba.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, out.pixels[i]);
            rgba[i * 4 + 3] = 255;
        }
        const std::vector<std::uint8_t> back = raster::jpeg_round_trip(rgba, w, h, wear.jpegQuality);
        for (std::size_t i = 0; i < out.pixels.size(); ++i)
            out.pixels[i] = back[i * 4 + 1];
    }
    for (int i = 0; i < ((wear.quarterTurns % 4) + 4) % 4; ++i)
        out = text::turnedCounterClockwise(out);
    return out;
}

namespace {

std::string pdfString(const std::string& text)
{
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

std::string number(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

} // namespace

Bytes rawPdf(const std::vector<RawPage>& pages, const std::optional<std::string>& title)
{
    // Objects: 1 catalog, 2 pages, 3 font, 4 info, then a page and its
    // contents for each page.
    std::vector<std::string> objects(4);
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const RawPage& page = pages[i];
        const std::size_t pageObject = 5 + 2 * i;
        std::string content;
        for (const PlacedLine& line : page.lines)
            content += "BT /F1 " + number(line.size) + " Tf " + number(line.x) + " " +
                       number(page.height - line.top - line.size) + " Td " + pdfString(line.text) + " Tj ET\n";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page.width) + " " +
                          number(page.height) + "] /Rotate " + std::to_string(page.rotate) +
                          " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(pageObject + 1) +
                          " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "endstream");
        kids += std::to_string(pageObject) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects[3] = title ? "<< /Title " + pdfString(*title) + " >>" : "<< >>";

    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return Bytes(out.begin(), out.end());
}

RawPage linesPage(const std::vector<std::string>& texts, double top, double width, double height)
{
    RawPage page;
    page.width = width;
    page.height = height;
    for (std::size_t i = 0; i < texts.size(); ++i)
        page.lines.push_back({72, top + 14 * static_cast<double>(i), texts[i], 12});
    return page;
}

} // namespace velmora::paper
