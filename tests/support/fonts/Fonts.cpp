#include "tests/support/fonts/Fonts.h"

#include "VelmoraHome/Artefacts/FontFile.h"

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <iterator>

namespace velmora::test {

bool writeRenamedFont(const std::filesystem::path& woff, std::string_view family, const std::filesystem::path& into)
{
    std::ifstream in(woff, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<FontFile::FontTables> tables = FontFile::woffTables(file);
    if (!tables) return false;
    const Bytes font = FontFile::openTypeFile(FontFile::renamed(*tables, family));
    std::ofstream out(into, std::ios::binary);
    out.write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
    return static_cast<bool>(out);
}

std::vector<std::string> offeredFontFiles(const std::vector<std::string>& families)
{
    std::vector<std::string> files;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return files;
    for (const std::string& family : families) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
        if (FcFontSet* set = FcFontList(config, pattern, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* name = nullptr;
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
