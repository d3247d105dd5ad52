// The brand faces come from the files the program carries: a font of the
// person's own that calls itself by a brand family's name changes nothing
// on a printed piece. Fonts are set up once a process, so each case draws
// in a fresh run of this test program with its own home folder.
#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraHome/Artefacts/ArtefactSheet.h"
#include "VelmoraHome/Artefacts/FontFile.h"
#include "tests/support/common/FreshRun.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/fonts/Fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Artefact;
using velmora::Bytes;
using velmora::Ink;
namespace Drawing = velmora::ArtefactDrawing;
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
bool writeRenamed(const char* bundled, const char* family, const fs::path& into)
{
    const auto tables = velmora::FontFile::woffTables(readFile(fs::path(VELMORA_FONT_DIR) / bundled));
    if (!tables) return false;
    writeFile(into, velmora::FontFile::openTypeFile(velmora::FontFile::renamed(*tables, family)));
    return true;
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

struct Drawn {
    Bytes pixels;
    std::vector<std::string> offered; // the brand families' files the system offers
};

// The footer drawn by this test in a fresh run with `home` as the home folder.
Drawn drawnWithHome(const fs::path& home, const std::string& test)
{
    const fs::path out = home / "drawn";
    const velmora::test::FreshRun run = velmora::test::runFresh(test, home, {{drawInto, out.string()}});
    EXPECT_TRUE(run.passed) << run.said;
    Drawn drawn{readFile(out), {}};
    std::ifstream listed(out.string() + ".offered");
    for (std::string line; std::getline(listed, line);) drawn.offered.push_back(line);
    return drawn;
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
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    if (const char* out = std::getenv(drawInto)) {
        // The drawing run: the brand faces are the bundled ones here too.
        ASSERT_TRUE(Drawing::hasBrandFace(Ink::Face::mono));
        ASSERT_TRUE(Drawing::hasBrandFace(Ink::Face::serif));
        const auto picture = Drawing::picture(footer(), 600);
        ASSERT_TRUE(picture.has_value());
        writeFile(out, picture->pixels);
        std::ofstream listed(std::string(out) + ".offered");
        for (const std::string& file : velmora::test::offeredFontFiles({"Newsreader", "Spline Sans Mono"}))
            listed << file << "\n";
        return;
    }

    const velmora::test::TempHome temp;
    const fs::path plain = temp.root() / "plain", own = temp.root() / "own";
    for (const fs::path& home : {plain, own}) fs::create_directories(home / ".fonts");
    // The serif brand's name on the mono brand's letters, and the other
    // way round: whichever is taken shows.
    ASSERT_TRUE(writeRenamed("spline-sans-mono-latin-400-normal.woff", "Newsreader", own / ".fonts" / "Newsreader.otf"));
    ASSERT_TRUE(
        writeRenamed("newsreader-latin-400-normal.woff", "Spline Sans Mono", own / ".fonts" / "SplineSansMono.otf"));

    const Drawn without = drawnWithHome(plain, test);
    const Drawn with = drawnWithHome(own, test);
    // The fonts are there for every program of the person's to take.
    EXPECT_FALSE(anyInside(without.offered, plain));
    EXPECT_TRUE(anyInside(with.offered, own));
    ASSERT_FALSE(without.pixels.empty());
    EXPECT_TRUE(with.pixels == without.pixels);
}

} } // namespace
