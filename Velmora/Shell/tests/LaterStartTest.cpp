// A start on an account whose folders an earlier run, another program or a
// loose umask left open: the start closes them before any store writes.
#include "Velmora/Shell/VelmoraMacApp.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/identity/IdentityWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <sys/stat.h>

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

} } // namespace
} // namespace velmora::app
