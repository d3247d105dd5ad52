/*
 * Asks fontconfig which font files it lists for each family, in the order the families are given.
 */
#include "tests/support/fonts/Fonts.h"

#include <fontconfig/fontconfig.h>


namespace velmora::test {

std::vector<std::string> offeredFontFiles(const std::vector<std::string>& families)
{
    std::vector<std::string> files;
    // A configuration of its own is loaded, and freed at the end, rather than the library's
    // current one.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return files;
    for (const std::string& family : families) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
        if (FcFontSet* set = FcFontList(config, pattern, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* name = nullptr;
                // The string belongs to the pattern inside `set`, so it is copied before the set
                // is destroyed.
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &name) == FcResultMatch)
                    files.emplace_back(reinterpret_cast<const char*>(name));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return files;
}

} // namespace velmora::test
