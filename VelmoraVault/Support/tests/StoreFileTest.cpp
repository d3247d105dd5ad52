#include "VelmoraVault/Support/StoreFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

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
    EXPECT_EQ(StoreFile::unreadablePath(file), folder.path / "store.json.unreadable");

    const auto whole = [](std::string_view bytes) { return bytes == "whole"; };
    // Read whole: nothing kept. Read but damaged: a copy kept, the file left
    // for the write to replace. Too large to read: the file itself moved.
    std::ofstream(file, std::ios::trunc) << "whole";
    StoreFile::keepUnreadable(file, 8, whole);
    EXPECT_FALSE(fs::exists(StoreFile::unreadablePath(file)));
    std::ofstream(file, std::ios::trunc) << "damaged";
    StoreFile::keepUnreadable(file, 8, whole);
    EXPECT_EQ(slurp(StoreFile::unreadablePath(file)), "damaged");
    EXPECT_EQ(slurp(file), "damaged");
    std::ofstream(file, std::ios::trunc) << "far too large";
    StoreFile::keepUnreadable(file, 8, whole);
    EXPECT_EQ(slurp(StoreFile::unreadablePath(file)), "far too large");
    EXPECT_FALSE(fs::exists(file));
    // Nothing there: nothing to keep.
    StoreFile::keepUnreadable(file, 8, whole);
    EXPECT_EQ(slurp(StoreFile::unreadablePath(file)), "far too large");
}

} // namespace
