// The brand faces come from the files the program carries: a font of the
// person's own that calls itself by a brand family's name changes nothing
// on a printed piece. Fonts are set up once a process, so each case draws
// in a fresh run of this test program with its own home folder.
#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraHome/Artefacts/ArtefactSheet.h"
#include "VelmoraHome/Artefacts/FontFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

using velmora::Artefact;
using velmora::Bytes;
using velmora::Ink;
namespace Drawing = velmora::ArtefactDrawing;
namespace FontFile = velmora::FontFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* drawInto = "VELMORA_TEST_DRAW_INTO";

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A bundled brand file under another family's name, as a font the person
// installed for themselves would be.
void impostor(const char* bundled, const char* family, const fs::path& into)
{
    const auto tables = FontFile::woffTables(readFile(fs::path(VELMORA_FONT_DIR) / bundled));
    ASSERT_TRUE(tables.has_value()) << bundled;
    writeFile(into, FontFile::openTypeFile(FontFile::renamed(*tables, family)));
}

// The wordmark and a line in the mono face, as a card's footer has them.
Artefact footer()
{
    velmora::ArtefactSheet sheet(60, 20, velmora::ArtefactSheet::Unit::mm, "footer");
    sheet.wordmark("#000000", Ink::Anchor::start, 4, 3, 4, 1);
    sheet.addText({.text = "7f3a 09c2 Ada", .at = {4, 17}, .size = 3, .colour = "#000000"});
    Artefact a;
    a.size = {60, 20};
    a.widthMM = 60;
    a.pngWidth = 600;
    a.ink = sheet.ink();
    return a;
}

// The files of a brand family the system's own font set-up offers this
// process.
std::vector<std::string> offered(const char* family)
{
    std::vector<std::string> files;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return files;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                files.emplace_back(reinterpret_cast<const char*>(file));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return files;
}

struct Drawn {
    Bytes pixels;
    std::vector<std::string> offered; // the brand families' files the system offers
};

// This test run again with `home` as the home folder, drawing the footer.
Drawn drawnWithHome(const fs::path& home, const std::string& test)
{
    const fs::path out = home / "drawn";
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable(*v);
        const std::string name = variable.substr(0, variable.find('='));
        if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name.rfind("FONTCONFIG_", 0) == 0 || name == drawInto)
            continue;
        variables.push_back(variable);
    }
    variables.push_back("HOME=" + home.string());
    variables.push_back("XDG_DATA_HOME=" + (home / "data").string());
    variables.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    variables.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    variables.push_back(std::string(drawInto) + "=" + out.string());
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {program.data(), filter.data(), nullptr};
    // What the run says goes to a file beside its drawing.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (home / "run.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    Drawn run;
    const int started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        ADD_FAILURE() << "the drawing run did not start";
        return run;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ifstream said(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << std::string(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
    run.pixels = readFile(out);
    std::ifstream listed(out.string() + ".offered");
    for (std::string line; std::getline(listed, line);) run.offered.push_back(line);
    return run;
}

bool anyInside(const std::vector<std::string>& files, const fs::path& folder)
{
    for (const std::string& file : files) {
        if (file.rfind(folder.string() + "/", 0) == 0) return true;
    }
    return false;
}

} // namespace

TEST(BrandFacesTest, FontsOfThePersonsOwnWithBrandNamesChangeNoPixel)
{
    const std::string test = "BrandFacesTest.FontsOfThePersonsOwnWithBrandNamesChangeNoPixel";
    if (const char* out = std::getenv(drawInto)) {
        // The drawing run: the brand faces are the bundled ones here too.
        ASSERT_TRUE(Drawing::hasBrandFace(Ink::Face::mono));
        ASSERT_TRUE(Drawing::hasBrandFace(Ink::Face::serif));
        const auto picture = Drawing::picture(footer(), 600);
        ASSERT_TRUE(picture.has_value());
        writeFile(out, picture->pixels);
        std::ofstream listed(std::string(out) + ".offered");
        for (const char* family : {"Newsreader", "Spline Sans Mono"}) {
            for (const std::string& file : offered(family)) listed << file << "\n";
        }
        return;
    }

    char folder[] = "/tmp/velmora-brand-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const fs::path root(folder);
    const fs::path plain = root / "plain", own = root / "own";
    for (const fs::path& home : {plain, own}) fs::create_directories(home / ".fonts");
    // The serif brand's name on the mono brand's letters, and the other
    // way round: whichever is taken shows.
    impostor("spline-sans-mono-latin-400-normal.woff", "Newsreader", own / ".fonts" / "Newsreader-Regular.otf");
    impostor("newsreader-latin-400-normal.woff", "Spline Sans Mono", own / ".fonts" / "SplineSansMono-Regular.otf");

    const Drawn without = drawnWithHome(plain, test);
    const Drawn with = drawnWithHome(own, test);
    // The fonts are there for every program of the person's to take.
    EXPECT_FALSE(anyInside(without.offered, plain));
    EXPECT_TRUE(anyInside(with.offered, own));
    ASSERT_FALSE(without.pixels.empty());
    EXPECT_TRUE(with.pixels == without.pixels);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
