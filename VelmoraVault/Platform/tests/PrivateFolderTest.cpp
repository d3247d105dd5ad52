#include "VelmoraVault/Platform/PrivateFolder.h"

#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <sys/stat.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& folder)
{
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    return info.st_mode & 0777;
}

// Sets the process umask for its lifetime.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

TEST(PrivateFolderTest, TheApplicationsFoldersAreTheOwnersAloneWhateverTheUmask)
{
    test::TempHome home;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> oldRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", (home.root() / "run").c_str(), 1);
    EXPECT_EQ(velmoraDataFolder(), home.dataHome() / "velmora");
    EXPECT_EQ(velmoraConfigFolder(), home.configHome() / "velmora");
    EXPECT_EQ(velmoraCacheFolder(), home.cacheHome() / "velmora");
    EXPECT_EQ(velmoraRuntimeFolder(), home.root() / "run" / "velmora");
    {
        Umask open(0);
        std::string problem;
        for (const fs::path& folder : {velmoraDataFolder() / "vault" / "items", velmoraConfigFolder(),
                                       velmoraCacheFolder() / "tmp", velmoraRuntimeFolder()}) {
            EXPECT_TRUE(ensurePrivateFolder(folder, problem)) << problem;
        }
    }
    // Every folder made on the way, the cache and runtime homes included.
    for (const fs::path& folder :
         {home.dataHome() / "velmora", home.dataHome() / "velmora" / "vault",
          home.dataHome() / "velmora" / "vault" / "items", home.configHome() / "velmora", home.cacheHome(),
          home.cacheHome() / "velmora", home.cacheHome() / "velmora" / "tmp", home.root() / "run",
          home.root() / "run" / "velmora"}) {
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
    if (oldRuntime) {
        ::setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(PrivateFolderTest, AnOpenFolderOfTheApplicationIsClosedAgainButNothingAboveIt)
{
    test::TempHome home;
    // An earlier run under umask 000 left the data folder and the vault open.
    const fs::path data = home.dataHome() / "velmora";
    fs::create_directories(data / "vault");
    ASSERT_EQ(::chmod(home.dataHome().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((data / "vault").c_str(), 0777), 0);

    std::string problem;
    ASSERT_TRUE(ensurePrivateFolder(data / "vault" / "trash", problem)) << problem;
    EXPECT_EQ(modeOf(data), 0700u) << "the data folder is tightened by any store below it";
    EXPECT_EQ(modeOf(data / "vault"), 0700u);
    EXPECT_EQ(modeOf(data / "vault" / "trash"), 0700u);
    EXPECT_EQ(modeOf(home.dataHome()), 0755u) << "the user's own data home is not the application's";

    // A folder a caller names outside the application's folders: the folders
    // made are private, the one that was there before is left as it was.
    const fs::path chosen = home.root() / "chosen";
    fs::create_directories(chosen);
    ASSERT_EQ(::chmod(chosen.c_str(), 0755), 0);
    {
        Umask open(0);
        ASSERT_TRUE(ensurePrivateFolder(chosen / "made" / "here", problem)) << problem;
    }
    EXPECT_EQ(modeOf(chosen), 0755u);
    EXPECT_EQ(modeOf(chosen / "made"), 0700u);
    EXPECT_EQ(modeOf(chosen / "made" / "here"), 0700u);

    // Something that is not a folder in the way is refused with its name.
    std::ofstream(data / "plain") << "not a folder";
    EXPECT_FALSE(ensurePrivateFolder(data / "plain" / "inside", problem));
    EXPECT_EQ(problem, "Could not make the folder \"inside\": Not a directory.");
    std::error_code code;
    EXPECT_FALSE(ensurePrivateFolder(data / "plain", problem, &code));
    EXPECT_EQ(problem, "Could not make the folder \"plain\": Not a directory.");
    EXPECT_EQ(code, std::errc::not_a_directory);
    EXPECT_THROW(privateFolder(data / "plain"), fs::filesystem_error);
}

} // namespace
