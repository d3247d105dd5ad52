#include "VelmoraVault/Platform/TempFolder.h"

#include "VelmoraVault/Platform/PrivateFolder.h"

#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/Links.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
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

// The name of what `make` made (a file or folder it holds), left as a run
// killed with kill -9 leaves it: `make` runs in a child and hands the name to
// `killed` while it still holds what it made, and the child is killed there.
// The kill is its only end: a crash, a sanitizer report or, in a build that
// checks for leaks, memory `make` lost before it fails the test, and gives
// nothing.
using Killed = std::function<void(const std::string& name)>;
std::optional<std::string> madeByAKilledRun(const std::string& who, const std::function<void(const Killed&)>& make)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const velmora::test::ChildOutput output;
    std::fflush(nullptr);
    const pid_t child = velmora::test::forkChild();
    if (child == 0) {
        ::dup2(output.fd(), 2);
        try {
            make([&ends](const std::string& name) {
                // The kill skips the leak check run at exit; what `make`
                // still holds is on this stack, and not lost.
                if (!velmora::test::checkedForLeaks()) std::_Exit(velmora::test::kChildLeaked);
                [[maybe_unused]] auto told = ::write(ends[1], name.data(), name.size());
                ::kill(::getpid(), SIGKILL);
            });
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
        }
        std::_Exit(1);
    }
    ::close(ends[1]);
    int status = 0;
    const bool ended = child > 0 && ::waitpid(child, &status, 0) == child;
    char name[256] = {};
    const ssize_t got = ::read(ends[0], name, sizeof name - 1);
    ::close(ends[0]);
    if (!velmora::test::expectEndedBy(
            SIGKILL, {.started = child > 0, .ended = ended, .waitStatus = status, .output = output.text()}, who)
        || got <= 0)
        return std::nullopt;
    return std::string(name, static_cast<std::size_t>(got));
}

// The kill skips the leak check run at exit: what the run lost before it is
// looked for first, and fails its test.
TEST(TempFolderTest, AKilledRunThatLeaksFailsItsTest)
{
    if (!velmora::test::leaksChecked()) GTEST_SKIP() << "this build does not check for leaks";
    std::optional<std::string> name = "unset";
    EXPECT_NONFATAL_FAILURE(name = madeByAKilledRun("The leaking child", [](const Killed& killed) {
        velmora::test::loseMemory();
        killed("velmora-words-lost.txt");
    }),
                            "The leaking child exited with status 252 (it leaked) after a sanitizer report");
    EXPECT_EQ(name, std::nullopt);
}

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
    EXPECT_EQ(sweepTempFolders(), 0u);
    EXPECT_FALSE(fs::exists(home.dataHome() / "velmora" / "tmp")) << "the sweep makes no folder";

    // A child makes its list and is killed before it can remove it.
    const std::optional<std::string> name = madeByAKilledRun("The child that made a list", [](const Killed& killed) {
        const HeldTempFile list(HeldTempKind::wordList, "<<<<<<<<<<\n");
        killed(list.path().filename().string());
    });
    ASSERT_TRUE(name);
    const fs::path folder = userTempFolder();
    const fs::path leftover = folder / *name;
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

    EXPECT_EQ(sweepTempFolders(), 2u);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(write));
    EXPECT_TRUE(fs::exists(live->path()));
    for (const fs::path& file : others) EXPECT_TRUE(fs::exists(file)) << file;

    const fs::path used = live->path();
    live.reset();
    EXPECT_FALSE(fs::exists(used)) << "a list goes once it has been used";
}

// A folder of a runtime folder as the system makes it: the user's own,
// closed to others.
fs::path ownFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

// A file at `file` with what a killed run would have left: nobody holds it.
fs::path leftAt(const fs::path& file)
{
    ownFolder(file.parent_path());
    std::ofstream(file) << "<<<<<<<<<<\n";
    return file;
}

// A start's sweep looks in every folder the runtime rule picks in one
// session or another, not only the one it picks now: a list a killed run
// left in the data folder goes at a start whose session names a runtime
// folder, and one left in the session's runtime folder goes at a start that
// names none (after su, from a cron job).
TEST(TempFolderTest, TheSweepReachesTheListsOfRunsOfEverySession)
{
    velmora::test::TempHome home;
    const fs::path loginRoot = ownFolder(home.root() / "login");
    const LoginRuntimeRoot login(loginRoot);
    const fs::path session = ownFolder(loginRoot / std::to_string(::geteuid()));
    const fs::path dataTemporary = home.dataHome() / "velmora" / "tmp";

    const struct {
        const char* what;
        std::optional<std::string> leftIn; // the killed run's XDG_RUNTIME_DIR
        std::optional<std::string> sweptIn; // the next start's
        fs::path left;
    } cases[] = {
        {"left without a runtime folder, swept with one", std::nullopt, session.string(),
         dataTemporary / "velmora-words-a1B2c3"},
        {"left with a runtime folder, swept without one", session.string(), std::nullopt,
         session / "velmora" / "velmora-words-a1B2c3"},
        {"an atomic write's, left with a runtime folder", session.string(), std::nullopt,
         session / "velmora" / ".velmora-update.sh.tmp-00112233445566ff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", c.leftIn);
            ASSERT_EQ(userTempFolder(), c.left.parent_path());
        }
        leftAt(c.left);
        const velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", c.sweptIn);
        EXPECT_EQ(sweepTempFolders(), 1u);
        EXPECT_FALSE(fs::exists(c.left));
    }
}

// What is not the person's own is never touched, whatever its name: a list,
// an atomic write's temporary file or a held folder of another account's
// (only the superuser could have put them in the person's folders), nor a
// file of another account's in a held folder of the person's.
TEST(TempFolderTest, TheSweepLeavesWhatAnotherAccountOwns)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another account";
    constexpr uid_t nobody = 65534;
    velmora::test::TempHome home;
    const velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path temporary = home.dataHome() / "velmora" / "tmp";
    const fs::path cache = home.cacheHome() / "velmora" / "tmp";
    const std::vector<fs::path> files{leftAt(temporary / "velmora-words-a1B2c3"),
                                      leftAt(temporary / ".velmora-update.sh.tmp-00112233445566ff"),
                                      leftAt(cache / ".velmora-record.json.tmp-00112233445566ff")};
    const fs::path theirs = cache / "velmora-mark-files-0B1C2D3E-4F50-4162-8374-95A6B7C8D9E0";
    const fs::path theirFile = leftAt(theirs / "velmora-card.svg");
    const fs::path ours = cache / "velmora-mark-files-1B1C2D3E-4F50-4162-8374-95A6B7C8D9E0";
    const fs::path ourFile = leftAt(ours / "velmora-card.svg");
    const fs::path theirFileInOurs = leftAt(ours / "velmora-avatar.png");
    for (const fs::path& file : files) ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
    for (const fs::path& file : {theirs, theirFile, theirFileInOurs}) ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);

    sweepTempFolders();
    for (const fs::path& file : files) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(theirFile));
    EXPECT_TRUE(fs::exists(theirFileInOurs));
    EXPECT_FALSE(fs::exists(ourFile)) << "the person's own file in the person's own folder";
}

// A held folder is made only when asked for, in the person's folder for
// files to be handed on, for them alone, and stays while it is held. A run
// killed while it held one leaves it, with its files, and the sweep removes
// it; a folder of another name stays.
TEST(TempFolderTest, AHeldFolderStaysWhileHeldAndAKilledRunsGoesAtTheSweep)
{
    velmora::test::TempHome home;
    const velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string unique = "0B1C2D3E-4F50-4162-8374-95A6B7C8D9E0";
    HeldTempFolder live(HeldFolderKind::markFiles, unique);
    const fs::path cache = home.cacheHome() / "velmora" / "tmp";
    EXPECT_EQ(live.path(), cache / ("velmora-mark-files-" + unique));
    EXPECT_FALSE(fs::exists(live.path()));
    EXPECT_FALSE(live.remove());
    live.make();
    EXPECT_EQ(velmora::test::modeOf(live.path()), 0700u);
    std::ofstream(live.path() / "velmora-card.svg") << "<svg/>";

    const std::optional<std::string> name = madeByAKilledRun("The child that made a folder", [](const Killed& killed) {
        HeldTempFolder folder(HeldFolderKind::markFiles, "1B1C2D3E-4F50-4162-8374-95A6B7C8D9E0");
        folder.make();
        std::ofstream(folder.path() / "velmora-card.svg") << "<svg/>";
        killed(folder.path().filename().string());
    });
    ASSERT_TRUE(name);
    const fs::path leftover = cache / *name;
    ASSERT_TRUE(fs::exists(leftover / "velmora-card.svg"));
    const fs::path other = cache / "velmora-mark-files-notes";
    ownFolder(other);

    EXPECT_EQ(sweepTempFolders(), 1u);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(live.path() / "velmora-card.svg"));
    EXPECT_TRUE(fs::exists(other));

    EXPECT_TRUE(live.remove());
    EXPECT_FALSE(fs::exists(live.path()));
    EXPECT_FALSE(live.remove());
    live.make();
    EXPECT_TRUE(fs::is_directory(live.path())) << "made again when asked for again";
}

} } // namespace
