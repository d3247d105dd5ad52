/*
 * Exercises how the application's data, settings, cache and runtime folders are named, made and
 * closed to other accounts, against a temporary home on the real file system. The tests steer the
 * code through process-wide state, namely environment variables, the umask and the effective user,
 * so that state is put back when a test ends, or changed in a child process where it cannot be.
 * Results are judged from outside, by the modes stat reports and by whether a folder stayed empty.
 * Cases that need another owner's files run in full only for the superuser and are skipped or
 * shortened otherwise.
 */
#include "VelmoraVault/Platform/PrivateFolder.h"

#include "VelmoraVault/Platform/OwnFolders.h"
#include "VelmoraVault/Platform/TempFolder.h"

#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// The mask drops the sticky bit, so 01777 would come back as 0777; the link test compares against
// 01777 and therefore uses test::modeOf instead. stat follows links, so for a link this is the
// mode of what it leads to. If stat fails, the expectation is recorded and the zeroed struct gives
// mode 0.
mode_t modeOf(const fs::path& folder)
{
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    return info.st_mode & 0777;
}

// Sets the process umask for its lifetime.
struct Umask {
    // umask can only be read by setting it, so the one call both installs the new mask and yields
    // the old one to restore. The mask belongs to the whole process, so these objects must be
    // nested, not overlapped.
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

TEST(PrivateFolderTest, TheApplicationsFoldersAreTheOwnersAloneWhateverTheUmask)
{
    test::TempHome home;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The text is copied because the pointer from getenv may not survive the setenv below. The
    // optional keeps an unset variable apart from an empty one, so that the end of the test
    // restores the right one.
    const std::optional<std::string> oldRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    // The system makes the runtime folder at login, for its owner alone.
    fs::create_directories(home.root() / "run");
    // create_directories makes folders under the current umask, so the mode is set explicitly.
    ASSERT_EQ(::chmod((home.root() / "run").c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", (home.root() / "run").c_str(), 1);
    EXPECT_EQ(velmoraDataFolder(), home.dataHome() / "velmora");
    EXPECT_EQ(velmoraConfigFolder(), home.configHome() / "velmora");
    EXPECT_EQ(velmoraCacheFolder(), home.cacheHome() / "velmora");
    EXPECT_EQ(velmoraRuntimeFolder(), home.root() / "run" / "velmora");
    {
        // With no umask, a folder asked for as 0777 stays 0777, so the 0700 found later cannot be
        // owed to the environment. The inner block ends the loose mask before the modes are read.
        Umask open(0);
        std::string problem;
        for (const fs::path& folder : {velmoraDataFolder() / "vault" / "items", velmoraConfigFolder(),
                                       velmoraCacheFolder() / "tmp", velmoraRuntimeFolder()}) {
            EXPECT_TRUE(ensurePrivateFolder(folder, problem)) << problem;
        }
    }
    // Every folder made on the way, the cache home included.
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

// What a library makes with the modes it asks for (a settings file 0666, a
// cache folder 0777) is the owner's alone once the start has made new files
// private, though the start inherited no umask at all.
TEST(PrivateFolderTest, AfterStartWhatAnyLibraryMakesIsTheOwnersAlone)
{
    test::TempHome home;
    // Its destructor also puts back the mask in force before the test, so whatever
    // makeNewFilesPrivate() does to the umask does not reach later tests.
    const Umask loose(0);
    makeNewFilesPrivate();
    const fs::path file = home.configHome() / "QtProject.conf";
    fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const fs::path folder = home.cacheHome() / "gstreamer-1.0";
    // mkdir fails on a folder that exists, so this relies on the cache home not having been made
    // yet. Plain open and mkdir are used here because they stand for a library that knows nothing
    // of ensurePrivateFolder.
    ASSERT_EQ(::mkdir(home.cacheHome().c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // The execute bits were not asked for and are not added: 0666 without the group's and others'
    // bits is 0600, while 0777 becomes 0700 for the two folders.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(home.cacheHome()), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(PrivateFolderTest, AnOpenFolderOfTheApplicationIsClosedAgainButNothingAboveIt)
{
    test::TempHome home;
    // An earlier run under umask 000 left the data folder and the vault open.
    const fs::path data = home.dataHome() / "velmora";
    fs::create_directories(data / "vault");
    // Each mode is set by chmod, since the umask of whoever runs the tests would otherwise decide
    // it. The data home gets 0755 so that a wrongful tightening to 0700 would show.
    ASSERT_EQ(::chmod(home.dataHome().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((data / "vault").c_str(), 0777), 0);

    std::string problem;
    // Only the missing "trash" is asked for; the two open folders above it must be closed on the
    // way down, although they already exist.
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
    // The message names the component that is in the way, "plain", and not the last one asked for,
    // "inside".
    EXPECT_FALSE(ensurePrivateFolder(data / "plain" / "inside", problem));
    EXPECT_EQ(problem, "The folder \"plain\" could not be made: something else has its name.");
    std::error_code code;
    // The error code is an optional third argument; the sentence is the same with or without it.
    EXPECT_FALSE(ensurePrivateFolder(data / "plain", problem, &code));
    EXPECT_EQ(problem, "The folder \"plain\" could not be made: something else has its name.");
    EXPECT_EQ(code, std::errc::not_a_directory);
    // Unlike ensurePrivateFolder, which returns false and fills in a sentence, privateFolder
    // reports the same obstacle by throwing.
    EXPECT_THROW(privateFolder(data / "plain"), fs::filesystem_error);
}

TEST(PrivateFolderTest, ALinkAnotherUserPlantedIsRefusedAndWhatItLeadsToKeepsItsMode)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a link that another user owns";
    test::TempHome home;
    // A shared folder anyone may write in, as the system's temporary folder.
    const fs::path shared = home.root() / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);

    struct Case {
        const char* name;
        fs::path link;   // where the other user plants the link
        fs::path target; // asked for through it
        mode_t leadsToMode;
    };
    const fs::path data = home.dataHome() / "velmora";
    fs::create_directories(data);
    // In the first two cases the link is itself the folder asked for. In the third it lies in the
    // middle of the path: "vault" is the link and "items" below it is asked for, so checking only
    // the last component would miss it.
    const Case cases[] = {
        {"a folder named in a shared folder, to an open folder", shared / "velmora", shared / "velmora", 0755},
        {"a folder named in a shared folder, to a sticky shared folder", shared / "velmora", shared / "velmora", 01777},
        {"a store's folder in the data folder", data / "vault", data / "vault" / "items", 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder the link leads to is this user's own, which is what made
        // the old judgement by the folder reached close it.
        const fs::path leadsTo = home.root() / "theirs";
        fs::create_directories(leadsTo);
        ASSERT_EQ(::chmod(leadsTo.c_str(), c.leadsToMode), 0);
        fs::create_directory_symlink(leadsTo, c.link);
        // lchown gives away the link itself; chown would follow it and give away the folder it
        // leads to, which has to remain this user's for the case to mean anything.
        ASSERT_EQ(::lchown(c.link.c_str(), 65534, 65534), 0);

        std::string problem;
        std::error_code code;
        EXPECT_FALSE(ensurePrivateFolder(c.target, problem, &code));
        // The link's own name is expected, so the third case reports "vault" although "items" was
        // asked for.
        EXPECT_EQ(problem, "The folder \"" + c.link.filename().string() + "\" is a link that another user made.");
        EXPECT_EQ(code, std::errc::operation_not_permitted);
        EXPECT_EQ(test::modeOf(leadsTo), c.leadsToMode) << "nothing reached through the link is changed";
        EXPECT_TRUE(fs::is_empty(leadsTo)) << "nothing is made through the link";

        // The first two cases plant their link at the same path, and making a link over an
        // existing one throws. Removing the link leaves its target, which goes separately so that
        // the next case starts with an empty folder and its own mode.
        fs::remove(c.link);
        fs::remove_all(leadsTo);
    }
}

TEST(PrivateFolderTest, WithoutARuntimeFolderTheRuntimeFilesStayInTheDataFolder)
{
    test::TempHome home;
    // An unset variable, a relative path and an absolute path to nothing must all lead to the same
    // fallback.
    for (const std::optional<std::string>& runtime :
         {std::optional<std::string>(), std::optional<std::string>("relative/run"),
          std::optional<std::string>((home.root() / "missing").string())}) {
        SCOPED_TRACE(runtime.value_or("unset"));
        test::ScopedVariable variable("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(velmoraRuntimeFolder(), home.dataHome() / "velmora" / "tmp");
    }
}

TEST(PrivateFolderTest, ARuntimeFolderThatIsNotThisUsersOwnIsTreatedAsAbsent)
{
    test::TempHome home;
    const fs::path run = home.root() / "run";
    const fs::path fallback = home.dataHome() / "velmora" / "tmp";
    const uid_t self = ::geteuid(), other = 65534;
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"another account's, as after su", other, 0700},
        {"this user's, but others may make names in it", self, 0777},
        {"a sticky shared folder, as the system's temporary folder", self, 01777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != self && self != 0) continue; // only the superuser can give a folder away
        fs::create_directories(run);
        ASSERT_EQ(::chmod(run.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(run.c_str(), c.owner, c.owner), 0);
        // Another account got to the name first, with a link to an open
        // folder of this user's.
        const fs::path leadsTo = home.root() / "open";
        // Only the superuser can hand the link to another account. Without that, the run folder is
        // left empty and the check below is that it stays so.
        const bool planted = self == 0;
        if (planted) {
            fs::create_directories(leadsTo);
            ASSERT_EQ(::chmod(leadsTo.c_str(), 0755), 0);
            fs::create_directory_symlink(leadsTo, run / "velmora");
            ASSERT_EQ(::lchown((run / "velmora").c_str(), other, other), 0);
        }
        test::ScopedVariable runtime("XDG_RUNTIME_DIR", run.string());

        // The folder is named first and must already be the fallback; the calls after it then have
        // to work with the fallback, which is found at 0700.
        EXPECT_EQ(velmoraRuntimeFolder(), fallback);
        EXPECT_FALSE(applicationFoldersFailure());
        EXPECT_EQ(userTempFolder(), fallback);
        EXPECT_EQ(modeOf(fallback), 0700u);
        EXPECT_EQ(closeApplicationFolders(), 0u);
        if (planted) {
            EXPECT_EQ(modeOf(leadsTo), 0755u) << "nothing reached through the link is changed";
            EXPECT_TRUE(fs::is_empty(leadsTo));
        } else {
            EXPECT_TRUE(fs::is_empty(run)) << "nothing is made in it";
        }
        // remove_all does not follow links, so the planted one goes without touching its target.
        // The next case needs a fresh run folder with its own owner and mode.
        fs::remove_all(run);
        fs::remove_all(leadsTo);
    }
}

TEST(PrivateFolderTest, AHomeFolderThatIsNotThereIsNoHomeFolder)
{
    test::TempHome home;
    const fs::path file = home.root() / "file";
    { std::ofstream(file.string()) << "not a folder"; }
    test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    struct Case {
        const char* name;
        fs::path home;
        const char* data; // XDG_DATA_HOME, or nothing
    };
    // In the third case the data folder has a place of its own, yet the settings folder still
    // depends on the missing home, so the failure must be reported all the same.
    const Case cases[] = {
        {"a home that is gone", home.root() / "gone", nullptr},
        {"a home that is a file", file, nullptr},
        {"only the settings would be made in it", home.root() / "gone", "/elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedVariable variable("HOME", c.home.string());
        test::ScopedVariable data("XDG_DATA_HOME", c.data ? std::optional<std::string>(c.data) : std::nullopt);
        test::ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
        const std::optional<PrivateFolderFailure> failure = applicationFoldersFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), PrivateFolderFailure::Kind::noHome);
        EXPECT_EQ(failure->sentence(), "This account has no home folder, so Velmora has nowhere to keep your files.");
    }
    // With every folder named elsewhere, the home folder is not needed.
    test::ScopedVariable variable("HOME", (home.root() / "gone").string());
    EXPECT_FALSE(applicationFoldersFailure());
}

TEST(PrivateFolderTest, WithoutHomeTheHomeFolderComesFromTheAccount)
{
    test::TempHome home;
    std::vector<char> buffer(1 << 16);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 also when there is no such account and then leaves the result null,
    // hence the second check. The entry's strings live in the buffer; accountHome takes a copy.
    ASSERT_EQ(::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    ASSERT_NE(found, nullptr) << "this test's own account has an entry";
    const fs::path accountHome = found->pw_dir;

    test::ScopedVariable data("XDG_DATA_HOME", std::nullopt);
    test::ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    // Set but empty, where the other two are unset: both must count as not given, so the cache
    // folder too is expected under the account's home.
    test::ScopedVariable cache("XDG_CACHE_HOME", "");
    test::ScopedVariable temporary("TMPDIR", home.root().string());
    // HOME unset, empty or relative is no usable home, and each must fall back to the account's
    // entry.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>("relative")}) {
        SCOPED_TRACE(value.value_or("unset"));
        test::ScopedVariable variable("HOME", value);
        EXPECT_EQ(velmoraDataFolder(), accountHome / ".local/share/velmora");
        EXPECT_EQ(velmoraConfigFolder(), accountHome / ".config/velmora");
        EXPECT_EQ(velmoraCacheFolder(), accountHome / ".cache/velmora");
    }
}

TEST(PrivateFolderTest, AnAccountWithoutAHomeFolderHasNoFoldersAtAll)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can become an account that has no entry";
    // An identity that the account database does not know.
    uid_t stranger = 54321;
    while (::getpwuid(stranger) != nullptr) ++stranger;
    test::TempHome home;
    test::ScopedVariable temporary("TMPDIR", home.root().string());
    test::ScopedVariable variable("HOME", std::nullopt);
    test::ScopedVariable data("XDG_DATA_HOME", std::nullopt);
    // The statement runs in a child process, because a superuser who calls setuid cannot return.
    // Exit status 2 means the identity could not be changed, 1 that a folder was named after all,
    // and 0 that the expected exception came; its text is matched on the child's standard error.
    EXPECT_EXIT(
        {
            if (::setuid(stranger) != 0) std::_Exit(2);
            int status = 1;
            try {
                const fs::path folder = velmoraDataFolder();
                std::fprintf(stderr, "named %s\n", folder.c_str());
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "%s\n", failure.what());
                status = 0;
            }
            test::endChild(status);
        },
        testing::ExitedWithCode(0), "This account has no home folder, so Velmora has nowhere to keep your files\\.");
}

} // namespace

} } // namespace
