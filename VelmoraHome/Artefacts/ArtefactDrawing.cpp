#include "VelmoraHome/Artefacts/ArtefactDrawing.h"

#include "VelmoraHome/Artefacts/BrandFonts.h"
#include "VelmoraHome/Artefacts/FontFile.h"
#include "VelmoraHome/Artefacts/Markup.h"
#include "VelmoraHome/Artefacts/StoredZip.h"

#include "VelmoraVault/Support/Unicode.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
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

// The faces text is set in: the system's fonts as fontconfig knows them,
// with the brand files added to a configuration of our own so that nothing
// else on the system sees them. Lines are laid out by the shaper (joining,
// combining marks, direction) in the brand family first and, for what it
// lacks, in the faces fontconfig ranks next for the generic family.
struct Fonts {
    FcConfig* config = nullptr;
    PangoFontMap* map = nullptr;
    bool monoBrand = false;
    bool serifBrand = false;
    // Layouts and the font map are not safe to share between threads.
    std::mutex use;
};

// The paths of the bundled brand files of weight 400 found, unpacked.
std::vector<std::string> bundledFiles()
{
    std::vector<std::string> found;
    for (const BrandFonts::File& file : BrandFonts::files) {
        if (file.weight != 400) continue;
        for (const auto& folder : fontFolders()) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(folder / file.name, error)) continue;
            const std::optional<std::string> path = FontFile::unpackedPath(folder / file.name);
            if (!path) continue;
            found.push_back(*path);
            break;
        }
    }
    return found;
}

// Selection rules for the system's fonts: a font that calls itself by a
// brand family's name (one the person installed, say) is left out, so that
// the brand families come only from the bundled files; those are let in by
// their paths.
std::string brandOnlyFromBundle(const std::vector<std::string>& bundled)
{
    const auto pattern = [](const char* element, const std::string& value) {
        return "<pattern><patelt name=\"" + std::string(element) + "\"><string>" + xmlEscaped(value, true)
               + "</string></patelt></pattern>";
    };
    std::string accepted, rejected;
    for (const std::string& file : bundled) accepted += pattern("file", file);
    std::vector<std::string> families;
    for (const BrandFonts::File& file : BrandFonts::files) {
        if (std::find(families.begin(), families.end(), file.family) != families.end()) continue;
        families.emplace_back(file.family);
        rejected += pattern("family", file.family);
    }
    if (!accepted.empty()) accepted = "<acceptfont>" + accepted + "</acceptfont>";
    return "<?xml version=\"1.0\"?><fontconfig><selectfont>" + accepted + "<rejectfont>" + rejected
           + "</rejectfont></selectfont></fontconfig>";
}

// Whether the configuration answers a request for `family` with one of the
// bundled files.
bool servedFromBundle(FcConfig* config, const char* family, const std::vector<std::string>& bundled)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* file = nullptr;
    bool ours = false;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        const std::string path(reinterpret_cast<const char*>(file));
        ours = std::find(bundled.begin(), bundled.end(), path) != bundled.end();
    }
    FcPatternDestroy(match);
    return ours;
}

Fonts& fonts()
{
    // Kept for the life of the process: cairo may still hold faces of the
    // map in its caches.
    static Fonts* loaded = [] {
        auto* f = new Fonts;
        const std::vector<std::string> bundled = bundledFiles();
        // The system's configuration, the person's own included, without its
        // fonts yet: the rules go in before the fonts are gathered.
        f->config = FcInitLoadConfig();
        if (f->config != nullptr) {
            const std::string rules = brandOnlyFromBundle(bundled);
            FcConfigParseAndLoadFromMemory(f->config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse);
            FcConfigBuildFonts(f->config);
            for (const std::string& path : bundled)
                FcConfigAppFontAddFile(f->config, reinterpret_cast<const FcChar8*>(path.c_str()));
            // What the brand families are now set in, rather than what was
            // meant: whatever else the person's configuration does to them.
            f->monoBrand = servedFromBundle(f->config, "Spline Sans Mono", bundled);
            f->serifBrand = servedFromBundle(f->config, "Newsreader", bundled);
            f->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
            if (f->map != nullptr) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(f->map), f->config);
        }
        return f;
    }();
    return *loaded;
}

// Lines are laid out at this size and scaled to the entry's, so that a line
// has one shape and one width whatever the size or the surface.
constexpr double layoutSize = 256;

struct GObjectUnref {
    void operator()(void* object) const
    {
        if (object != nullptr) g_object_unref(object);
    }
};
using Layout = std::unique_ptr<PangoLayout, GObjectUnref>;

// A line laid out at layoutSize, and its advance width at that size with
// the tracking between its characters.
struct LaidLine {
    Layout layout;
    double width = 0;
};

bool leftOut(const PangoGlyphInfo& glyph)
{
    return glyph.glyph == 0 || (glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0;
}

// The byte ranges of the characters that no face has a glyph for.
std::vector<std::pair<int, int>> missing(PangoLayoutLine* line)
{
    std::vector<std::pair<int, int>> ranges;
    for (GSList* run = line->runs; run != nullptr; run = run->next) {
        const auto* item = static_cast<PangoGlyphItem*>(run->data);
        const PangoGlyphString* glyphs = item->glyphs;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            if (!leftOut(glyphs->glyphs[i])) continue;
            const int start = glyphs->log_clusters[i];
            // The cluster ends where the next one in logical order starts.
            int end = item->item->length;
            for (int j = 0; j < glyphs->num_glyphs; ++j) {
                const int other = glyphs->log_clusters[j];
                if (other > start && other < end) end = other;
            }
            ranges.emplace_back(item->item->offset + start, item->item->offset + end);
        }
    }
    return ranges;
}

// A stretch of a line set in a named family rather than by the fallback list.
struct FamilySpan {
    int start = 0;
    int end = 0;
    std::string family;
};

Layout makeLayout(PangoFontMap* map, const Ink::Text& text, const std::string& characters,
                  const std::vector<FamilySpan>& spans = {})
{
    PangoContext* context = pango_font_map_create_context(map);
    // Unhinted metrics: a line is as wide at preview size as in print.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    // The line runs left to right as the SVG's text element does; a run in a
    // right-to-left script inside it is ordered right to left.
    pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
    Layout layout(pango_layout_new(context));
    g_object_unref(context);
    pango_layout_set_auto_dir(layout.get(), FALSE);
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);

    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description,
                                      text.face == Ink::Face::serif ? "Newsreader,serif" : "Spline Sans Mono,monospace");
    pango_font_description_set_weight(description, PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description, PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(description, layoutSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);

    PangoAttrList* attributes = pango_attr_list_new();
    const double track = std::isfinite(text.track) ? text.track * layoutSize / text.size : 0;
    if (track != 0 && std::abs(track) < 1e6)
        pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(static_cast<int>(std::lround(track * PANGO_SCALE))));
    for (const FamilySpan& span : spans) {
        PangoAttribute* family = pango_attr_family_new(span.family.c_str());
        family->start_index = static_cast<guint>(span.start);
        family->end_index = static_cast<guint>(span.end);
        pango_attr_list_insert(attributes, family);
    }
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
    pango_layout_set_text(layout.get(), characters.data(), static_cast<int>(characters.size()));
    return layout;
}

struct FaceSearch {
    std::vector<gunichar> characters;
    std::string family;
};

gboolean hasAll(PangoFontset*, PangoFont* font, gpointer data)
{
    auto* search = static_cast<FaceSearch*>(data);
    for (gunichar c : search->characters) {
        if (!pango_font_has_char(font, c)) return FALSE;
    }
    PangoFontDescription* description = pango_font_describe(font);
    const char* family = pango_font_description_get_family(description);
    if (family != nullptr) search->family = family;
    pango_font_description_free(description);
    return family != nullptr;
}

// The characters of one cluster (a letter and its marks or vowel signs) go
// to the fallback faces one by one; when they land in different faces the
// shaper cannot put them together and draws the sign on a dotted circle.
// Such a cluster is set in the first face of the list that has all of it.
std::vector<FamilySpan> splitClusters(PangoLayout* layout, const std::string& characters)
{
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (line == nullptr) return {};
    std::vector<const PangoItem*> itemAt(characters.size(), nullptr);
    for (GSList* run = line->runs; run != nullptr; run = run->next) {
        const PangoItem* item = static_cast<PangoGlyphItem*>(run->data)->item;
        for (int i = item->offset; i < item->offset + item->length && i < static_cast<int>(itemAt.size()); ++i)
            itemAt[static_cast<std::size_t>(i)] = item;
    }
    std::vector<FamilySpan> spans;
    for (std::string_view cluster : graphemes(characters)) {
        const auto start = static_cast<std::size_t>(cluster.data() - characters.data());
        const PangoItem* first = itemAt[start];
        bool split = false;
        for (std::size_t i = start; i < start + cluster.size(); ++i)
            split = split || itemAt[i] == nullptr || first == nullptr || itemAt[i]->analysis.font != first->analysis.font;
        if (!split || first == nullptr) continue;
        FaceSearch search;
        for (char32_t c : scalars(cluster)) search.characters.push_back(static_cast<gunichar>(c));
        PangoFontset* faces = pango_font_map_load_fontset(pango_context_get_font_map(pango_layout_get_context(layout)),
                                                          pango_layout_get_context(layout),
                                                          pango_layout_get_font_description(layout),
                                                          first->analysis.language);
        if (faces == nullptr) continue;
        pango_fontset_foreach(faces, hasAll, &search);
        g_object_unref(faces);
        if (!search.family.empty())
            spans.push_back({static_cast<int>(start), static_cast<int>(start + cluster.size()), search.family});
    }
    return spans;
}

// The entry's line, composed (a letter typed with separate accents is the
// same letter), without the characters no face can draw: they are left out
// rather than drawn as boxes. Nothing for an empty line or one that is not
// UTF-8. Call with the fonts in use.
std::optional<LaidLine> layLine(Fonts& f, const Ink::Text& text)
{
    if (f.map == nullptr || text.text.empty() || !(text.size > 0) || !std::isfinite(text.size)) return std::nullopt;
    if (!g_utf8_validate(text.text.data(), static_cast<gssize>(text.text.size()), nullptr)) return std::nullopt;
    std::string characters = nfc(text.text);
    Layout layout = makeLayout(f.map, text, characters);
    std::vector<std::pair<int, int>> gaps = missing(pango_layout_get_line_readonly(layout.get(), 0));
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) {
            if (gap->first >= 0 && gap->second <= static_cast<int>(characters.size()) && gap->first < gap->second)
                characters.erase(static_cast<std::size_t>(gap->first), static_cast<std::size_t>(gap->second - gap->first));
        }
        layout = makeLayout(f.map, text, characters);
    }
    const std::vector<FamilySpan> spans = splitClusters(layout.get(), characters);
    if (!spans.empty()) layout = makeLayout(f.map, text, characters, spans);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
    if (line == nullptr) return std::nullopt;
    double width = 0;
    for (GSList* run = line->runs; run != nullptr; run = run->next) {
        PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(run->data)->glyphs;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            // Whatever is still missing draws nothing and takes no room.
            if (leftOut(glyphs->glyphs[i])) {
                glyphs->glyphs[i].glyph = PANGO_GLYPH_EMPTY;
                glyphs->glyphs[i].geometry.width = 0;
            }
            width += glyphs->glyphs[i].geometry.width;
        }
    }
    return LaidLine{std::move(layout), width / PANGO_SCALE};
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
    Fonts& f = fonts();
    std::lock_guard<std::mutex> hold(f.use);
    const std::optional<LaidLine> laid = layLine(f, text);
    if (!laid) return;
    const double scale = text.size / layoutSize;
    const double width = laid->width * scale;
    double x = text.at.x;
    if (text.anchor == Ink::Anchor::middle) x -= width / 2;
    else if (text.anchor == Ink::Anchor::end) x -= width;
    cairo_save(context);
    setColour(context, text.colour, text.alpha);
    cairo_translate(context, x, text.at.y);
    cairo_scale(context, scale, scale);
    cairo_move_to(context, 0, 0);
    // The glyphs go down with the text they draw, in the order typed, so a
    // PDF's text reads back as typed.
    pango_cairo_show_layout_line(context, pango_layout_get_line_readonly(laid->layout.get(), 0));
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
    const Fonts& f = fonts();
    return face == Ink::Face::serif ? f.serifBrand : f.monoBrand;
}

double lineWidth(const Ink::Text& text)
{
    Fonts& f = fonts();
    std::lock_guard<std::mutex> hold(f.use);
    const std::optional<LaidLine> laid = layLine(f, text);
    return laid ? laid->width * (text.size / layoutSize) : 0;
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
