#include "VelmoraVault/Platform/TempFolder.h"

#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

TEST(TempFolderTest, IsPrivateAndNeverTheSharedTmp)
{
    velmora::test::TempHome home;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", (home.root() / "missing").c_str(), 1);
    const fs::path fallback = userTempFolder();
    EXPECT_EQ(fallback, home.dataHome() / "velmora" / "tmp");
    fs::create_directories(home.root() / "run");
    ::setenv("XDG_RUNTIME_DIR", (home.root() / "run").c_str(), 1);
    const fs::path runtime = userTempFolder();
    EXPECT_EQ(runtime, home.root() / "run" / "velmora");
    struct stat info {};
    ASSERT_EQ(::stat(runtime.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
}


TEST(TempFolderTest, CacheFolderIsPrivateAndRefusesALink)
{
    velmora::test::TempHome home;
    const fs::path folder = userCacheTempFolder();
    EXPECT_EQ(folder, home.cacheHome() / "velmora" / "tmp");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A folder that already exists open to others is closed again.
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(userCacheTempFolder(), folder);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link in its place, even to a folder of this user's, is refused.
    fs::remove_all(folder);
    fs::create_directories(home.root() / "elsewhere");
    fs::create_directory_symlink(home.root() / "elsewhere", folder);
    EXPECT_THROW(userCacheTempFolder(), fs::filesystem_error);
    fs::remove(folder);
    fs::remove(home.cacheHome() / "velmora");
    fs::create_directory_symlink(home.root() / "elsewhere", home.cacheHome() / "velmora");
    EXPECT_THROW(userCacheTempFolder(), fs::filesystem_error);
}

} } // namespace
