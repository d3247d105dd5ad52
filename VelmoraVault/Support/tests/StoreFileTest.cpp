#include "VelmoraVault/Support/StoreFile.h"

#include "tests/support/common/Links.h"
#include "tests/support/common/StoreFiles.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

struct Folder {
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "velmora-store-file-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> keptContents(const fs::path& file)
{
    std::vector<std::string> contents;
    for (const auto& kept : StoreFile::keptUnreadable(file)) contents.push_back(slurp(kept));
    return contents;
}

TEST(StoreFileTest, ReadsWithinItsBoundAndKeepsOnlyWhatDidNotRead)
{
    Folder folder;
    const fs::path file = folder.path / "store.json";
    std::string out = "left over";
    EXPECT_EQ(StoreFile::read(file, 8, out), StoreFile::State::missing);
    EXPECT_EQ(out, "");
    std::ofstream(file) << "12345678";
    EXPECT_EQ(StoreFile::read(file, 8, out), StoreFile::State::read);
    EXPECT_EQ(out, "12345678");
    EXPECT_EQ(StoreFile::read(file, 7, out), StoreFile::State::unreadable) << "one byte over the bound";
    EXPECT_EQ(out, "");
    EXPECT_EQ(StoreFile::read(folder.path, 8, out), StoreFile::State::unreadable) << "a folder";

    const auto whole = [](std::string_view bytes) { return bytes == "whole"; };
    // Read whole: nothing kept. Read but damaged: a copy kept, the file left
    // for the write to replace. Too large to read: the file itself moved.
    std::ofstream(file, std::ios::trunc) << "whole";
    StoreFile::keepUnreadable(file, 8, whole);
    EXPECT_TRUE(StoreFile::keptUnreadable(file).empty());
    std::ofstream(file, std::ios::trunc) << "damaged";
    StoreFile::keepUnreadable(file, 8, whole);
    EXPECT_EQ(keptContents(file), std::vector<std::string>{"damaged"});
    EXPECT_EQ(slurp(file), "damaged");
    std::ofstream(file, std::ios::trunc) << "far too large";
    StoreFile::keepUnreadable(file, 8, whole);
    EXPECT_FALSE(fs::exists(file));
    // Nothing there: nothing to keep.
    StoreFile::keepUnreadable(file, 8, whole);
    // Each damaged file is kept beside the others, in the order they came.
    std::ofstream(file, std::ios::trunc) << "damaged again";
    StoreFile::keepUnreadable(file, 16, whole);
    EXPECT_EQ(keptContents(file), (std::vector<std::string>{"damaged", "far too large", "damaged again"}));
}

TEST(StoreFileTest, KeepsABoundedNumberOfDamagedFilesDroppingTheOldest)
{
    Folder folder;
    const fs::path file = folder.path / "store.json";
    // The single kept file of earlier builds counts as the oldest.
    std::ofstream(folder.path / "store.json.unreadable") << "from before";
    const auto never = [](std::string_view) { return false; };
    std::vector<std::string> expected{"from before"};
    for (std::size_t i = 0; i < StoreFile::keptUnreadableFiles + 2; ++i) {
        const std::string damaged = "damaged " + std::to_string(i);
        std::ofstream(file, std::ios::trunc) << damaged;
        StoreFile::keepUnreadable(file, 64, never);
        expected.push_back(damaged);
    }
    expected.erase(expected.begin(), expected.end() - StoreFile::keptUnreadableFiles);
    EXPECT_EQ(keptContents(file), expected);
    // The kept files of another store in the folder are not its own.
    std::ofstream(folder.path / "other.json") << "x";
    StoreFile::keepUnreadable(folder.path / "other.json", 64, never);
    EXPECT_EQ(keptContents(file), expected);
    EXPECT_EQ(StoreFile::keptUnreadable(folder.path / "other.json").size(), 1u);
}

TEST(StoreFileTest, ReadsOnlyARegularFileAndNeverWaitsOnAFifo)
{
    Folder folder;
    const fs::path target = folder.path / "target";
    std::ofstream(target) << "secret";
    const fs::path fifo = folder.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string out;
    // A fifo with no writer would block an ordinary open for good.
    EXPECT_EQ(StoreFile::read(fifo, 64, out), StoreFile::State::unreadable);
    EXPECT_EQ(out, "");
    Bytes bytes;
    EXPECT_EQ(StoreFile::read(target, 64, bytes), StoreFile::State::read);
    EXPECT_EQ(bytes, bytesOf("secret"));
    EXPECT_EQ(StoreFile::read(fs::path("/dev/zero"), 64, bytes), StoreFile::State::unreadable);

    // It is not moved aside: only a damaged regular file is the store's own.
    StoreFile::keepUnreadable(fifo, 64, [](std::string_view) { return false; });
    EXPECT_TRUE(StoreFile::keptUnreadable(fifo).empty());
}

// A link of the person's own to their own file is read, written and kept
// aside through, and stays a link; every other link is refused with a
// sentence, and neither it nor what it leads to is changed or moved.
TEST(StoreFileTest, ALinkIsFollowedOnlyWhenItIsThePersonsOwnToTheirOwnFile)
{
    for (const test::LinkCase& c : test::linkCases()) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const fs::path file = folder.path / "store" / "entries.json";
        const fs::path leadsTo = folder.path / "elsewhere" / "mine.json";
        test::plantLink(c, file, leadsTo, "damaged");

        std::string out;
        EXPECT_TRUE(test::returnsWithin(std::chrono::seconds(5), [&] { StoreFile::read(file, 64, out); }));
        EXPECT_EQ(StoreFile::read(file, 64, out),
                  c.followed ? StoreFile::State::read : StoreFile::State::unreadable);
        EXPECT_EQ(out, c.followed ? "damaged" : "");

        StoreFile::keepUnreadable(file, 64, [](std::string_view) { return false; });
        EXPECT_EQ(test::keptAside(file), c.followed ? std::vector<std::string>{"damaged"} : std::vector<std::string>{});
        try {
            StoreFile::write(file, std::string_view("{\"new\":1}"));
            EXPECT_TRUE(c.followed) << "written through";
        } catch (const StoreFile::LinkRefused& refused) {
            EXPECT_FALSE(c.followed);
            EXPECT_EQ(refused.sentence(), c.refusal("entries.json"));
        }
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(fs::read_symlink(file), leadsTo);
        using Kind = test::LinkCase::Kind;
        if (c.kind == Kind::ownToNothing) {
            EXPECT_FALSE(fs::exists(leadsTo)) << "nothing is made through it";
        } else if (fs::is_regular_file(leadsTo)) {
            EXPECT_EQ(test::contentsOf(leadsTo), c.followed ? "{\"new\":1}" : "damaged");
        }
        EXPECT_TRUE(test::temporaryFiles(folder.path).empty());
    }
    // A file the person chose is read through any link, as they meant.
    Folder folder;
    const fs::path file = folder.path / "chosen.pdf";
    test::plantLink(test::linkCases().front(), file, folder.path / "elsewhere" / "document.pdf", "pdf");
    std::string out;
    EXPECT_EQ(StoreFile::read(file, 64, out, StoreFile::Links::followed), StoreFile::State::read);
}

} // namespace

} } // namespace
