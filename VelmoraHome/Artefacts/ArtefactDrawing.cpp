#include "VelmoraHome/Artefacts/ArtefactDrawing.h"

#include "VelmoraHome/Artefacts/StoredZip.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace velmora::ArtefactDrawing {

namespace {

// Cairo refuses image surfaces wider or taller than this.
constexpr int largestSide = 32767;

constexpr double millimetresPerInch = 25.4;

std::filesystem::path programFolder()
{
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

std::vector<std::filesystem::path> fontFolders()
{
    std::vector<std::filesystem::path> folders;
    const auto beside = programFolder();
    if (!beside.empty()) folders.push_back(beside / "fonts");
#ifdef VELMORA_FONT_DIR
    folders.emplace_back(VELMORA_FONT_DIR);
#endif
    return folders;
}

// The two brand faces, loaded once and kept for the life of the process;
// cairo serialises its own use of each FreeType face.
struct Faces {
    FT_Library library = nullptr;
    cairo_font_face_t* mono = nullptr;
    cairo_font_face_t* serif = nullptr;
    cairo_font_face_t* monoFallback = nullptr;
    cairo_font_face_t* serifFallback = nullptr;
};

cairo_font_face_t* loadFace(FT_Library library, const char* file)
{
    for (const auto& folder : fontFolders()) {
        const auto path = folder / file;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) continue;
        cairo_font_face_t* made = cairo_ft_font_face_create_for_ft_face(face, 0);
        if (cairo_font_face_status(made) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(made);
            FT_Done_Face(face);
            continue;
        }
        return made;
    }
    return nullptr;
}

const Faces& faces()
{
    static const Faces loaded = [] {
        Faces f;
        if (FT_Init_FreeType(&f.library) == 0) {
            f.mono = loadFace(f.library, "spline-sans-mono-latin-400-normal.woff");
            f.serif = loadFace(f.library, "newsreader-latin-400-normal.woff");
        }
        f.monoFallback = cairo_toy_font_face_create("monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        f.serifFallback = cairo_toy_font_face_create("serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        return f;
    }();
    return loaded;
}

cairo_font_face_t* faceFor(Ink::Face face)
{
    const Faces& f = faces();
    if (face == Ink::Face::serif) return f.serif ? f.serif : f.serifFallback;
    return f.mono ? f.mono : f.monoFallback;
}

void setColour(cairo_t* context, const std::string& text, double alpha)
{
    const auto [r, g, b] = colour(text);
    cairo_set_source_rgba(context, r, g, b, std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0);
}

void tracePoints(cairo_t* context, const std::vector<Ink::Point>& points)
{
    cairo_new_path(context);
    cairo_move_to(context, points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(context, points[i].x, points[i].y);
}

void drawText(const Ink::Text& text, cairo_t* context)
{
    if (text.text.empty() || !(text.size > 0) || !std::isfinite(text.size)) return;
    cairo_save(context);
    cairo_set_font_face(context, faceFor(text.face));
    cairo_set_font_size(context, text.size);
    // Unhinted metrics: a line is as wide at preview size as in print.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(context, options);
    cairo_font_options_destroy(options);

    cairo_scaled_font_t* font = cairo_get_scaled_font(context);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    const cairo_status_t status = cairo_scaled_font_text_to_glyphs(
        font, 0, 0, text.text.data(), static_cast<int>(text.text.size()), &glyphs, &count, nullptr, nullptr, nullptr);
    if (status == CAIRO_STATUS_SUCCESS && count > 0) {
        cairo_text_extents_t extents{};
        cairo_scaled_font_glyph_extents(font, glyphs, count, &extents);
        const double track = std::isfinite(text.track) ? text.track : 0;
        // The advances plus the tracking between characters.
        const double width = extents.x_advance + track * (count - 1);
        double x = text.at.x;
        if (text.anchor == Ink::Anchor::middle) x -= width / 2;
        else if (text.anchor == Ink::Anchor::end) x -= width;
        for (int i = 0; i < count; ++i) {
            glyphs[i].x += x + track * i;
            glyphs[i].y += text.at.y;
        }
        setColour(context, text.colour, text.alpha);
        cairo_show_glyphs(context, glyphs, count);
    }
    cairo_glyph_free(glyphs);
    cairo_restore(context);
}

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A pHYs chunk (pixels per metre, both directions) placed after IHDR.
bool addResolution(Bytes& png, std::uint32_t pixelsPerMetre)
{
    constexpr std::size_t afterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < afterHeader || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return false;
    Bytes chunk;
    put32(chunk, 9);
    const char* type = "pHYs";
    chunk.insert(chunk.end(), type, type + 4);
    put32(chunk, pixelsPerMetre);
    put32(chunk, pixelsPerMetre);
    chunk.push_back(1); // the unit is the metre
    put32(chunk, StoredZip::crc32(chunk.data() + 4, chunk.size() - 4));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunk.begin(), chunk.end());
    return true;
}

bool usableSize(const Artefact::Size& size)
{
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

} // namespace

std::array<int, 4> Picture::argb(int x, int y) const
{
    std::uint32_t word = 0;
    std::memcpy(&word, pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, 4);
    const int a = static_cast<int>(word >> 24);
    const auto channel = [&](int shift) {
        const int c = static_cast<int>((word >> shift) & 0xFF);
        return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a);
    };
    return {a, channel(16), channel(8), channel(0)};
}

std::array<double, 3> colour(std::string_view text)
{
    std::uint32_t value = 0;
    bool readable = text.size() > 1 && text.size() <= 9;
    for (std::size_t i = 1; readable && i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) readable = false;
        else value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    if (!readable) value = 0;
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

bool hasBrandFace(Ink::Face face)
{
    const Faces& f = faces();
    return (face == Ink::Face::serif ? f.serif : f.mono) != nullptr;
}

void draw(const Ink& entry, cairo_t* context)
{
    std::visit(
        [context](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Ink::Rect>) {
                setColour(context, e.colour, e.alpha);
                cairo_rectangle(context, e.rect.x, e.rect.y, e.rect.width, e.rect.height);
                cairo_fill(context);
            } else if constexpr (std::is_same_v<T, Ink::Disc>) {
                if (!(e.radius > 0)) return;
                setColour(context, e.colour, 1);
                cairo_new_path(context);
                cairo_arc(context, e.center.x, e.center.y, e.radius, 0, 2 * M_PI);
                cairo_fill(context);
            } else if constexpr (std::is_same_v<T, Ink::Fill>) {
                if (e.points.size() < 2) return;
                tracePoints(context, e.points);
                cairo_close_path(context);
                setColour(context, e.colour, 1);
                cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
                cairo_fill(context);
            } else if constexpr (std::is_same_v<T, Ink::Stroke>) {
                if (e.points.size() < 2 || !(e.width > 0)) return;
                tracePoints(context, e.points);
                setColour(context, e.colour, 1);
                cairo_set_line_width(context, e.width);
                cairo_set_line_cap(context, CAIRO_LINE_CAP_BUTT);
                cairo_set_line_join(context, CAIRO_LINE_JOIN_MITER);
                cairo_set_miter_limit(context, e.miterLimit);
                cairo_stroke(context);
            } else if constexpr (std::is_same_v<T, Ink::Text>) {
                drawText(e, context);
            } else {
                cairo_matrix_t matrix;
                cairo_matrix_init(&matrix, e.transform.a, e.transform.b, e.transform.c, e.transform.d,
                                  e.transform.tx, e.transform.ty);
                // A transform that collapses the plane draws nothing, and
                // would leave the context unusable for what follows.
                cairo_matrix_t check = matrix;
                if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return;
                cairo_save(context);
                if (e.clip) {
                    cairo_new_path(context);
                    cairo_rectangle(context, e.clip->x, e.clip->y, e.clip->width, e.clip->height);
                    cairo_clip(context);
                }
                cairo_transform(context, &matrix);
                for (const Ink& child : e.children) draw(child, context);
                cairo_restore(context);
            }
        },
        entry.value);
}

int pixelHeight(const Artefact::Size& size, int width)
{
    if (!usableSize(size) || width <= 0) return 1;
    const double height = std::round(size.height * (static_cast<double>(width) / size.width));
    if (!(height > 1)) return 1;
    return height > largestSide ? largestSide + 1 : static_cast<int>(height);
}

std::optional<Picture> picture(const Artefact& artefact, int width)
{
    if (!usableSize(artefact.size) || width <= 0 || width > largestSide) return std::nullopt;
    const int height = pixelHeight(artefact.size, width);
    if (height > largestSide) return std::nullopt;
    Picture out;
    out.width = width;
    out.height = height;
    out.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (out.stride <= 0) return std::nullopt;
    out.pixels.assign(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(height), 0);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(out.pixels.data(), CAIRO_FORMAT_ARGB32, width, height, out.stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* context = cairo_create(surface);
    const double k = width / artefact.size.width;
    cairo_scale(context, k, k);
    if (artefact.groundless) {
        cairo_set_source_rgb(context, 1, 1, 1);
        cairo_rectangle(context, 0, 0, artefact.size.width, artefact.size.height);
        cairo_fill(context);
    }
    for (const Ink& entry : artefact.ink) draw(entry, context);
    const bool drawn = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(context);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!drawn) return std::nullopt;
    return out;
}

std::optional<Bytes> pngData(const Artefact& artefact, std::optional<int> width)
{
    const int w = width.value_or(artefact.pngWidth);
    std::optional<Picture> image = picture(artefact, w);
    if (!image) return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image->pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                   image->width, image->height, image->stride);
    Bytes png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendTo, &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
    if (artefact.widthMM) {
        const double metres = *artefact.widthMM / 1000.0;
        if (!(metres > 0) || !std::isfinite(metres)) return std::nullopt;
        const double perMetre = std::round(w / metres);
        if (!(perMetre >= 1) || perMetre > 0x7FFFFFFF) return std::nullopt;
        if (!addResolution(png, static_cast<std::uint32_t>(perMetre))) return std::nullopt;
    }
    return png;
}

std::optional<Bytes> pdfData(const Artefact& artefact)
{
    if (!usableSize(artefact.size)) return std::nullopt;
    const double d = artefact.widthMM ? 72.0 / millimetresPerInch : 1.0;
    Bytes pdf;
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(appendTo, &pdf, artefact.size.width * d, artefact.size.height * d);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, artefact.title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Velmora");
    cairo_t* context = cairo_create(surface);
    cairo_scale(context, d, d);
    for (const Ink& entry : artefact.ink) draw(entry, context);
    cairo_show_page(context);
    const bool drawn = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(context);
    cairo_surface_finish(surface);
    const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!drawn || !finished) return std::nullopt;
    return pdf;
}

} // namespace velmora::ArtefactDrawing
