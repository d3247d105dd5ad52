#include "VelmoraHome/Artefacts/ArtefactDrawing.h"

#include "VelmoraHome/Artefacts/BrandFonts.h"
#include "VelmoraHome/Artefacts/StoredZip.h"

#include "VelmoraVault/Support/Unicode.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fcfreetype.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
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

// The faces a line of text may be drawn in, best first: the brand family's
// files (one per subset of letters), then the system's faces for the generic
// family, in the order fontconfig ranks them. A character is drawn in the
// first face that has it, so a name in any script gets real glyphs, never
// the missing-glyph box, and the PDF embeds them.
struct Candidate {
    FcCharSet* charset = nullptr;
    FcPattern* pattern = nullptr; // a system face, made when first needed
    cairo_font_face_t* face = nullptr;
};

struct Chain {
    std::vector<Candidate> candidates;
    bool brand = false;
};

struct Faces {
    FT_Library library = nullptr;
    Chain mono;
    Chain serif;
    // Guards making the system faces, which happens while drawing.
    std::mutex making;
};

void addBrandFace(Chain& chain, FT_Library library, const char* file)
{
    for (const auto& folder : fontFolders()) {
        const auto path = folder / file;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) continue;
        FcCharSet* charset = FcFreeTypeCharSet(face, nullptr);
        cairo_font_face_t* made = cairo_ft_font_face_create_for_ft_face(face, 0);
        if (charset == nullptr || cairo_font_face_status(made) != CAIRO_STATUS_SUCCESS) {
            if (charset != nullptr) FcCharSetDestroy(charset);
            cairo_font_face_destroy(made);
            FT_Done_Face(face);
            continue;
        }
        chain.candidates.push_back({charset, nullptr, made});
        chain.brand = true;
        return;
    }
}

void addSystemFaces(Chain& chain, const char* family)
{
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (wanted == nullptr) return;
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    // Trimmed: a face that adds no character to those before it is left out.
    FcFontSet* sorted = FcFontSort(nullptr, wanted, FcTrue, nullptr, &result);
    if (sorted != nullptr) {
        for (int i = 0; i < sorted->nfont; ++i) {
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) continue;
            FcPattern* prepared = FcFontRenderPrepare(nullptr, wanted, sorted->fonts[i]);
            if (prepared == nullptr) continue;
            chain.candidates.push_back({FcCharSetCopy(charset), prepared, nullptr});
        }
        FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(wanted);
}

Faces& faces()
{
    static Faces loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        if (FT_Init_FreeType(&loaded.library) == 0) {
            for (const BrandFonts::File& file : BrandFonts::files) {
                if (file.weight != 400) continue;
                addBrandFace(file.face == Ink::Face::serif ? loaded.serif : loaded.mono, loaded.library, file.name);
            }
        }
        addSystemFaces(loaded.mono, "monospace");
        addSystemFaces(loaded.serif, "serif");
    });
    return loaded;
}

// Characters no face needs a glyph for: joiners, marks of direction,
// variation selectors, tags.
bool ignorable(char32_t c)
{
    return c == 0xAD || c == 0x34F || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF
           || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool covers(const Candidate& candidate, const std::vector<char32_t>& characters)
{
    return std::all_of(characters.begin(), characters.end(), [&](char32_t c) {
        return ignorable(c) || FcCharSetHasChar(candidate.charset, static_cast<FcChar32>(c));
    });
}

cairo_font_face_t* faceOf(Faces& f, Candidate& candidate)
{
    std::lock_guard<std::mutex> hold(f.making);
    if (candidate.face == nullptr && candidate.pattern != nullptr) {
        cairo_font_face_t* made = cairo_ft_font_face_create_for_pattern(candidate.pattern);
        if (cairo_font_face_status(made) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(made);
            made = nullptr;
        }
        candidate.face = made;
        // The face holds what it needs of the pattern.
        FcPatternDestroy(candidate.pattern);
        candidate.pattern = nullptr;
    }
    return candidate.face;
}

// The face for one user-perceived character, and the text its glyphs come
// from: the character itself, or its composed form when only that is in a
// face (a letter and its accents typed as separate code points).
std::pair<cairo_font_face_t*, std::string> faceFor(Ink::Face kind, std::string_view character)
{
    Faces& f = faces();
    Chain& chain = kind == Ink::Face::serif ? f.serif : f.mono;
    const std::string composed = nfc(character);
    for (const std::string& form : {std::string(character), composed}) {
        const std::vector<char32_t> wanted = scalars(form);
        for (Candidate& candidate : chain.candidates) {
            if (!covers(candidate, wanted)) continue;
            if (cairo_font_face_t* face = faceOf(f, candidate)) return {face, form};
        }
    }
    // No face has it all: the first that has its base character, else the best.
    const std::vector<char32_t> base(1, scalars(composed).empty() ? U' ' : scalars(composed).front());
    for (Candidate& candidate : chain.candidates) {
        if (!covers(candidate, base)) continue;
        if (cairo_font_face_t* face = faceOf(f, candidate)) return {face, composed};
    }
    for (Candidate& candidate : chain.candidates) {
        if (cairo_font_face_t* face = faceOf(f, candidate)) return {face, std::string(character)};
    }
    return {nullptr, std::string(character)};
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

// A stretch of a line drawn in one face: its text, its glyphs and which
// glyphs draw which characters, so a PDF's text reads back as typed.
struct Run {
    cairo_font_face_t* face = nullptr;
    std::string text;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
};

void drawText(const Ink::Text& text, cairo_t* context)
{
    if (text.text.empty() || !(text.size > 0) || !std::isfinite(text.size)) return;
    cairo_save(context);
    cairo_set_font_size(context, text.size);
    // Unhinted metrics: a line is as wide at preview size as in print.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(context, options);
    cairo_font_options_destroy(options);

    const double track = std::isfinite(text.track) ? text.track : 0;
    std::vector<Run> runs;
    double pen = 0;
    bool first = true;
    for (std::string_view character : graphemes(text.text)) {
        const auto [face, form] = faceFor(text.face, character);
        if (face == nullptr) continue;
        cairo_set_font_face(context, face);
        cairo_scaled_font_t* font = cairo_get_scaled_font(context);
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, form.data(), static_cast<int>(form.size()), &glyphs, &count,
                                             nullptr, nullptr, nullptr)
            != CAIRO_STATUS_SUCCESS) {
            continue;
        }
        if (!first) pen += track;
        first = false;
        if (runs.empty() || runs.back().face != face) runs.push_back({face, {}, {}, {}});
        Run& run = runs.back();
        run.text.append(character);
        for (int i = 0; i < count; ++i) {
            cairo_glyph_t g = glyphs[i];
            g.x += pen;
            run.glyphs.push_back(g);
        }
        run.clusters.push_back({static_cast<int>(character.size()), count});
        cairo_text_extents_t extents{};
        cairo_scaled_font_text_extents(font, form.c_str(), &extents);
        pen += extents.x_advance;
        cairo_glyph_free(glyphs);
    }
    // The advances plus the tracking between characters.
    const double width = pen;
    double x = text.at.x;
    if (text.anchor == Ink::Anchor::middle) x -= width / 2;
    else if (text.anchor == Ink::Anchor::end) x -= width;
    setColour(context, text.colour, text.alpha);
    for (Run& run : runs) {
        for (cairo_glyph_t& g : run.glyphs) {
            g.x += x;
            g.y += text.at.y;
        }
        cairo_set_font_face(context, run.face);
        cairo_show_text_glyphs(context, run.text.data(), static_cast<int>(run.text.size()), run.glyphs.data(),
                               static_cast<int>(run.glyphs.size()), run.clusters.data(),
                               static_cast<int>(run.clusters.size()), cairo_text_cluster_flags_t{});
    }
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
    return (face == Ink::Face::serif ? f.serif : f.mono).brand;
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
