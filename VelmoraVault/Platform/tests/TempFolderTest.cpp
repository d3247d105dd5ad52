#include "VelmoraVault/Platform/TempFolder.h"

#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/Links.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A held file is the user's alone and holds its bytes for as long as it
// lives. A run killed while it held one (kill -9) leaves it behind, and the
// sweep removes it; the sweep leaves a file that a live process holds, and
// every file of another name, and removes a killed atomic write's temporary
// file.
TEST(TempFolderTest, TheSweepRemovesOnlyWhatKilledRunsLeft)
{
    velmora::test::TempHome home;
    const velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(sweepUserTempFolder(), 0u);
    EXPECT_FALSE(fs::exists(home.dataHome() / "velmora" / "tmp")) << "the sweep makes no folder";

    // A child makes its list and is killed before it can remove it. The kill
    // is its only end: a crash or a sanitizer report before it fails the test.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const velmora::test::ChildOutput output;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(output.fd(), 2);
        const HeldTempFile list(HeldTempKind::wordList, "<<<<<<<<<<\n");
        const std::string name = list.path().filename().string();
        [[maybe_unused]] auto told = ::write(ends[1], name.data(), name.size());
        ::kill(::getpid(), SIGKILL);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!velmora::test::expectEndedBy(
            SIGKILL, {.started = true, .ended = true, .waitStatus = status, .output = output.text()},
            "The child that made a list"))
        return;
    char name[64] = {};
    ASSERT_GT(::read(ends[0], name, sizeof name - 1), 0);
    ::close(ends[0]);
    const fs::path folder = userTempFolder();
    const fs::path leftover = folder / name;
    ASSERT_TRUE(fs::exists(leftover));

    std::optional<HeldTempFile> live(std::in_place, HeldTempKind::wordList, "live\n");
    EXPECT_EQ(live->path().parent_path(), folder);
    EXPECT_EQ(live->path().filename().string().rfind("velmora-words-", 0), 0u);
    EXPECT_EQ(velmora::test::modeOf(live->path()), 0600u);
    EXPECT_EQ(velmora::test::contentsOf(live->path()), "live\n");
    const fs::path write = folder / ".velmora-update.sh.tmp-00112233445566ff";
    std::vector<fs::path> others{folder / "velmora-words-a1B2c3.txt", folder / "velmora-words-a1B2c",
                                 folder / "velmora-update.log", folder / "notes.txt"};
    for (const fs::path& file : others) std::ofstream(file) << "kept";
    std::ofstream(write) << "torn";

    EXPECT_EQ(sweepUserTempFolder(), 2u);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(write));
    EXPECT_TRUE(fs::exists(live->path()));
    for (const fs::path& file : others) EXPECT_TRUE(fs::exists(file)) << file;

    const fs::path used = live->path();
    live.reset();
    EXPECT_FALSE(fs::exists(used)) << "a list goes once it has been used";
}

} } // namespace
