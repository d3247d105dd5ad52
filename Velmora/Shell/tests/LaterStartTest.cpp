// A start on an account whose folders an earlier run, another program or a
// loose umask left open: the start closes them before any store writes.
#include "Velmora/Shell/VelmoraMacApp.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/identity/IdentityWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

namespace fs = std::filesystem;

TEST(LaterStartTest, TheStartClosesEveryFolderLeftOpenAndFollowsNoLink)
{
    test::IdentityWorld world;
    const fs::path data = world.home.dataHome() / "velmora";
    const fs::path cache = world.home.cacheHome() / "velmora";
    const fs::path config = world.home.configHome() / "velmora";
    const std::vector<fs::path> open{data,
                                     data / "scan-log",
                                     data / "scan-log" / "20250301-120000-000",
                                     data / "keychain",
                                     data / "group",
                                     data / "vault",
                                     data / "vault" / "items",
                                     data / "vault" / "attachments",
                                     data / "vault" / "trash",
                                     config,
                                     cache,
                                     cache / "tmp"};
    for (const fs::path& folder : open) {
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
    // A link in the data folder to a folder that is not the program's.
    const fs::path elsewhere = world.home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 01777), 0);
    fs::create_directory_symlink(elsewhere, data / "linked");

    {
        VelmoraMacApp velmora;
        for (const fs::path& folder : open) EXPECT_EQ(test::modeOf(folder), 0700u) << folder;
    }
    EXPECT_EQ(test::modeOf(elsewhere), 01777u);
}

// A zone read killed with kill -9 leaves its word list in this user's
// temporary folder (in the data folder when the session names no runtime
// folder): the next start removes it. A list that a live read still holds
// (one of another copy that runs on other data) stays, and so does every
// file of another kind.
TEST(LaterStartTest, TheStartRemovesTheWordListsOfKilledReadsOnly)
{
    test::IdentityWorld world;
    const test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path temporary = world.home.dataHome() / "velmora" / "tmp";
    fs::create_directories(temporary);
    ASSERT_EQ(::chmod(temporary.c_str(), 0700), 0);
    const auto plant = [&](const std::string& name) {
        std::ofstream(temporary / name) << "<<<<<<<<<<\n";
        return temporary / name;
    };
    const fs::path leftover = plant("velmora-words-a1B2c3");
    const fs::path live = plant("velmora-words-Z9y8X7");
    // A live read holds its list locked until it removes it.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::vector<fs::path> others{plant("velmora-words-a1B2c3.txt"), plant("velmora-words-"),
                                       plant("velmora-update.log"), plant("notes.txt")};

    {
        VelmoraMacApp velmora;
        EXPECT_FALSE(fs::exists(leftover));
        EXPECT_TRUE(fs::exists(live));
        for (const fs::path& other : others) EXPECT_TRUE(fs::exists(other)) << other;
    }
    ::close(held);
}

// A run killed while the print-or-share screen was open leaves the mark's
// files, with the typed name and line in them, in their folder: the next
// start removes it. A folder that a live screen holds (one of another copy
// that runs on other data) stays, and so does a folder of another name.
TEST(LaterStartTest, TheStartRemovesTheMarkFilesOfKilledRunsOnly)
{
    test::IdentityWorld world;
    const fs::path temporary = world.home.cacheHome() / "velmora" / "tmp";
    const auto plant = [&](const std::string& name) {
        fs::create_directories(temporary / name);
        ::chmod(temporary.parent_path().c_str(), 0700);
        ::chmod(temporary.c_str(), 0700);
        ::chmod((temporary / name).c_str(), 0700);
        std::ofstream(temporary / name / "velmora-business-card-front.svg") << "<svg>Ada Lovelace</svg>";
        return temporary / name;
    };
    const fs::path leftover = plant("velmora-mark-files-0B1C2D3E-4F50-4162-8374-95A6B7C8D9E0");
    const fs::path live = plant("velmora-mark-files-1B1C2D3E-4F50-4162-8374-95A6B7C8D9E0");
    // A live screen holds its folder locked until it removes it.
    const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const fs::path other = plant("velmora-mark-files-kept");

    {
        VelmoraMacApp velmora;
        EXPECT_FALSE(fs::exists(leftover));
        EXPECT_TRUE(fs::exists(live / "velmora-business-card-front.svg"));
        EXPECT_TRUE(fs::exists(other / "velmora-business-card-front.svg"));
    }
    ::close(held);
}

} } // namespace
} // namespace velmora::app
