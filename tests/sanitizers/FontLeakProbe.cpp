// A program of the sanitizer build's own tests of its leak suppressions
// (leaks.supp). Each mode does one thing with fontconfig and pango and ends:
//
//   kept      what the program's text drawing does: fontconfig's default
//             configuration with rules of its own added, and a configuration
//             of its own with a pango font map over it, kept for the life of
//             the process, with lines of several scripts laid out and drawn.
//             Then cairo's faces for a family name: one kept for the life
//             of the process, and lines drawn in a family chosen for a
//             drawing that is then destroyed (cairo keeps the face among
//             its recent fonts).
//             The libraries keep the patterns of the fonts they have read
//             and matched, and fontconfig holds a pattern's elements by
//             offset, which the leak check cannot follow: it passes only
//             when the suppressions name where the libraries keep them.
//   patterns  1,000 patterns made and never destroyed: a leak of the
//             program's own through fontconfig, which no suppression may
//             hide.
//   matches   1,000 fonts matched and never destroyed: the same, for the
//             patterns fontconfig hands back from a match.
//   configurations  10 configurations loaded and never destroyed: the same,
//             for fontconfig's configurations.
//   drawings  1,000 drawings with a family chosen, never destroyed: cairo
//             made a face for the family, whose pattern fontconfig
//             duplicated, and a suppression names that duplication; the
//             drawings are the program's own leak, and are still reported.
//   layouts   1,000 pango layouts never unreffed: GObjects, which GLib hands
//             out from slabs of its own unless told to allocate each through
//             malloc; the program's own leak, reported only when it is.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr char rules[] = "<?xml version=\"1.0\"?><fontconfig><selectfont><rejectfont><pattern>"
                         "<patelt name=\"family\"><string>No Such Family</string></patelt>"
                         "</pattern></rejectfont></selectfont></fontconfig>";

struct KeptFonts {
    FcConfig* config = nullptr;
    PangoFontMap* map = nullptr;
    cairo_font_face_t* face = nullptr;
};

KeptFonts* kept = nullptr;

void drawLines(PangoFontMap* map)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 80);
    cairo_t* context = cairo_create(surface);
    PangoContext* pango = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(pango);
    PangoFontDescription* font = pango_font_description_from_string("Serif 20");
    pango_layout_set_font_description(layout, font);
    for (const char* line : {"Passport", "Паспорт Διαβατήριο", "جواز سفر", "護照 여권"}) {
        pango_layout_set_text(layout, line, -1);
        int width = 0;
        int height = 0;
        pango_layout_get_size(layout, &width, &height);
        pango_cairo_show_layout(context, layout);
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(pango);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

int keepFonts()
{
    FcConfig* current = FcConfigGetCurrent();
    if (current == nullptr || !FcConfigParseAndLoadFromMemory(current, reinterpret_cast<const FcChar8*>(rules), FcFalse)
        || !FcConfigBuildFonts(current))
        return 2;
    kept = new KeptFonts;
    kept->config = FcInitLoadConfig();
    if (kept->config == nullptr
        || !FcConfigParseAndLoadFromMemory(kept->config, reinterpret_cast<const FcChar8*>(rules), FcFalse)
        || !FcConfigBuildFonts(kept->config))
        return 2;
    kept->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (kept->map == nullptr) return 2;
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(kept->map), kept->config);
    drawLines(kept->map);

    kept->face = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    if (cairo_font_face_status(kept->face) != CAIRO_STATUS_SUCCESS) return 2;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 80);
    for (const char* family : {"serif", "monospace"}) {
        cairo_t* context = cairo_create(surface);
        cairo_set_font_face(context, kept->face);
        cairo_set_font_size(context, 20);
        cairo_move_to(context, 10, 30);
        cairo_show_text(context, "Passport");
        cairo_select_font_face(context, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_move_to(context, 10, 60);
        cairo_show_text(context, "Passport");
        cairo_destroy(context);
    }
    cairo_surface_destroy(surface);
    return 0;
}

void losePatterns()
{
    for (int i = 0; i < 1000; ++i) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Serif"));
    }
}

void loseMatches()
{
    for (int i = 0; i < 1000; ++i) {
        FcPattern* asked = FcPatternCreate();
        FcPatternAddString(asked, FC_FAMILY, reinterpret_cast<const FcChar8*>("Serif"));
        FcConfigSubstitute(nullptr, asked, FcMatchPattern);
        FcDefaultSubstitute(asked);
        FcResult result = FcResultNoMatch;
        FcFontMatch(nullptr, asked, &result);
        FcPatternDestroy(asked);
    }
}

void loseConfigurations()
{
    for (int i = 0; i < 10; ++i) FcInitLoadConfig();
}

// A drawing on the surface with a line in the family, handed back (and then
// lost by the caller); kept out of line, so that its frame names the leak.
[[gnu::noinline]] cairo_t* drawingIn(cairo_surface_t* surface, const char* family)
{
    cairo_t* context = cairo_create(surface);
    cairo_select_font_face(context, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_move_to(context, 10, 30);
    cairo_show_text(context, "Passport");
    return context;
}

void loseDrawings()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 80);
    for (int i = 0; i < 1000; ++i) drawingIn(surface, i % 2 ? "serif" : "sans-serif");
    cairo_surface_destroy(surface);
}

// Layouts never unreffed; kept out of line, so that its frame names the leak.
[[gnu::noinline]] void loseLayouts()
{
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    for (int i = 0; i < 1000; ++i) pango_layout_new(context);
    g_object_unref(context);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "kept") return keepFonts();
    if (mode == "patterns") {
        losePatterns();
        return 0;
    }
    if (mode == "matches") {
        loseMatches();
        return 0;
    }
    if (mode == "configurations") {
        loseConfigurations();
        return 0;
    }
    if (mode == "drawings") {
        loseDrawings();
        return 0;
    }
    if (mode == "layouts") {
        loseLayouts();
        return 0;
    }
    std::fprintf(stderr, "usage: %s kept|patterns|matches|configurations|drawings|layouts\n", argv[0]);
    return 2;
}
