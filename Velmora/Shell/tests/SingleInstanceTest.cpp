#include "Velmora/Shell/SingleInstance.h"

#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <utility>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

const char* const kNoAnswer = "Velmora is already open, but it does not answer. Close it, then open Velmora again.";

// A later start, as a second process makes it: on a thread of its own, while
// this thread (the running copy's) goes on handling its events, or, with
// `frozen`, handles none until the later start has ended.
std::pair<SingleInstance::Start, QString> laterStart(const QList<QUrl>& files, bool frozen = false)
{
    auto later = std::async(std::launch::async, [files] {
        SingleInstance instance;
        const SingleInstance::Start start = instance.start(files);
        return std::make_pair(start, instance.refusal());
    });
    if (!frozen) {
        while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    return later.get();
}

// The events of the next `ms` milliseconds.
void handleEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A runtime folder as the system makes it at login.
fs::path runtimeFolderIn(const velmora::test::TempHome& home)
{
    const fs::path run = home.root() / "run";
    fs::create_directories(run);
    ::chmod(run.c_str(), 0700);
    return run;
}

bool waitFor(QSignalSpy& spy)
{
    QElapsedTimer timer;
    timer.start();
    while (spy.isEmpty() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !spy.isEmpty();
}

TEST(SingleInstanceTest, ALaterStartHandsItsFilesToTheRunningCopy)
{
    velmora::test::TempHome home;
    const fs::path lock = SingleInstance::lockPath();
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/letter one.pdf")),
                            QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))};
    EXPECT_FALSE(SingleInstance::handOver(files, lock)) << "nobody runs yet";

    SingleInstance first;
    ASSERT_TRUE(first.listen(lock));
    // The name it listens under is recorded for this user alone.
    EXPECT_EQ(velmora::test::modeOf(SingleInstance::addressPath(lock)), 0600u);
    EXPECT_EQ(velmora::test::modeOf(lock.parent_path()), 0700u);

    QSignalSpy received(&first, &SingleInstance::received);
    auto handing = std::async(std::launch::async, [&] { return SingleInstance::handOver(files, lock); });
    ASSERT_TRUE(waitFor(received));
    EXPECT_TRUE(handing.get());
    EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
}

TEST(SingleInstanceTest, ANameNobodyAnswersUnderHandsNothingOverAndIsReplaced)
{
    velmora::test::TempHome home;
    const fs::path lock = SingleInstance::lockPath();
    fs::create_directories(lock.parent_path());
    ::chmod(lock.parent_path().c_str(), 0700);
    // What a copy that ended left beside the lock, or what damage made of it.
    for (const char* recorded : {"velmora-00112233445566778899aabbccddeeff\n", "velmora-\n", "../instance.lock\n",
                                 "velmora-00112233445566778899AABBCCDDEEFF\n", ""}) {
        SCOPED_TRACE(recorded);
        { std::ofstream(SingleInstance::addressPath(lock).string()) << recorded; }
        EXPECT_FALSE(SingleInstance::handOver({}, lock));
    }

    SingleInstance instance;
    ASSERT_EQ(instance.start({}), SingleInstance::Start::running) << instance.refusal().toStdString();
    QSignalSpy received(&instance, &SingleInstance::received);
    const auto [start, refusal] = laterStart({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
    EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
    ASSERT_TRUE(waitFor(received));
}

TEST(SingleInstanceTest, AnotherUsersFolderOrLinkAtTheSharedTemporaryNameBlocksNoStart)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder or a link to another user";
    velmora::test::TempHome home;
    // The system's temporary folder, where a runtime folder named after the
    // user was once made when the session named none.
    const fs::path shared = home.root() / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    velmora::test::ScopedVariable temporary("TMPDIR", shared.string());
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path taken = shared / ("velmora-" + std::to_string(::geteuid()));
    const fs::path mine = home.root() / "mine";

    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to one of this user's open folders" : "a folder of its own");
        // Another account got to the name first.
        fs::create_directories(mine);
        ASSERT_EQ(::chmod(mine.c_str(), 0755), 0);
        if (link) {
            fs::create_directory_symlink(mine, taken);
            ASSERT_EQ(::lchown(taken.c_str(), 65534, 65534), 0);
        } else {
            fs::create_directories(taken);
            ASSERT_EQ(::chmod(taken.c_str(), 0755), 0);
            ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
        }
        {
            const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/letter.pdf"))};
            SingleInstance first;
            ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
            QSignalSpy received(&first, &SingleInstance::received);
            const auto [start, refusal] = laterStart(files);
            EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
            ASSERT_TRUE(waitFor(received));
            EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
        }
        EXPECT_EQ(velmora::test::modeOf(mine), 0755u) << "nothing reached through the other user's link is changed";
        EXPECT_TRUE(fs::is_empty(mine));
        if (!link) {
            EXPECT_EQ(velmora::test::modeOf(taken), 0755u);
            EXPECT_TRUE(fs::is_empty(taken));
        }
        fs::remove(taken);
        fs::remove_all(mine);
    }
}

TEST(SingleInstanceTest, AStartThatCannotSetUpTheGuardDoesNotRun)
{
    velmora::test::TempHome home;
    // Something else has the name of the folder the lock goes in.
    { std::ofstream((home.dataHome() / "velmora").string()) << "not a folder"; }
    SingleInstance instance;
    EXPECT_EQ(instance.start({}), SingleInstance::Start::refused);
    EXPECT_EQ(instance.refusal().toStdString(),
              "The folder \"velmora\" could not be made: something else has its name. Velmora cannot make sure that "
              "only one copy of it runs, so it does not start.");
}

TEST(SingleInstanceTest, ACopyThatHoldsTheStoresButDoesNotAnswerKeepsALaterStartOut)
{
    velmora::test::TempHome home;
    // A copy holds the lock but listens nowhere.
    fs::create_directories(SingleInstance::lockPath().parent_path());
    const int held = ::open(SingleInstance::lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    SingleInstance later;
    EXPECT_EQ(later.start({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))}), SingleInstance::Start::refused);
    EXPECT_EQ(later.refusal().toStdString(),
              "Velmora is already open, but it does not answer. Close it, then open Velmora again.");
    EXPECT_FALSE(SingleInstance::handOver({}, SingleInstance::lockPath())) << "the later start does not listen";

    // Once that copy has ended, the next start is the one copy, and the lock
    // file is its owner's alone.
    ::close(held);
    ::chmod(SingleInstance::lockPath().c_str(), 0644);
    SingleInstance next;
    EXPECT_EQ(next.start({}), SingleInstance::Start::running) << next.refusal().toStdString();
    EXPECT_EQ(velmora::test::modeOf(SingleInstance::lockPath()), 0600u);
}

TEST(SingleInstanceTest, AnAccountWithoutAHomeFolderDoesNotStart)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can become an account that has no entry";
    uid_t stranger = 54321;
    while (::getpwuid(stranger) != nullptr) ++stranger;
    velmora::test::TempHome home;
    velmora::test::ScopedVariable temporary("TMPDIR", home.root().string());
    velmora::test::ScopedVariable noHome("HOME", std::nullopt);
    velmora::test::ScopedVariable data("XDG_DATA_HOME", std::nullopt);
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EXIT(
        {
            if (::setuid(stranger) != 0) std::_Exit(2);
            SingleInstance instance;
            const bool refused = instance.start({}) == SingleInstance::Start::refused;
            std::fprintf(stderr, "[%s]\n", instance.refusal().toStdString().c_str());
            std::_Exit(refused ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "\\[This account has no home folder, so Velmora has nowhere to keep your files\\.\\]");
}

TEST(SingleInstanceTest, ACopyThatDoesNotAnswerIsNeverToldAsTakingTheFiles)
{
    velmora::test::TempHome home;
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", runtimeFolderIn(home).string());
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    QSignalSpy received(&first, &SingleInstance::received);

    // The running copy is stopped (as a hung copy is): it handles nothing
    // while later starts wait, with files and without.
    for (const QList<QUrl>& files : {QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/lease.pdf"))}, QList<QUrl>{}}) {
        QElapsedTimer waited;
        waited.start();
        const auto [start, refusal] = laterStart(files, true);
        EXPECT_EQ(start, SingleInstance::Start::refused);
        EXPECT_EQ(refusal.toStdString(), kNoAnswer);
        EXPECT_LT(waited.elapsed(), 6000) << "the later start does not wait for good";
    }

    // When it resumes, what it was handed while stopped is not acted on: those
    // starts were told it did not answer (no file opened, no window raised).
    handleEventsFor(500);
    EXPECT_TRUE(received.isEmpty());

    // Once it answers again, a start hands its files over.
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/after.pdf"))};
    const auto [start, refusal] = laterStart(files);
    EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
    ASSERT_TRUE(waitFor(received));
    EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
}

TEST(SingleInstanceTest, TheGuardWorksAtALongDataPath)
{
    velmora::test::TempHome home;
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    // The application's data folder is 200 characters long.
    const std::string base = (home.root() / "d").string();
    const fs::path dataHome = base + std::string(200 - base.size() - std::string("/velmora").size(), 'x');
    velmora::test::ScopedVariable data("XDG_DATA_HOME", dataHome.string());
    ASSERT_EQ(SingleInstance::lockPath().parent_path().string().size(), 200u);

    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    QSignalSpy received(&first, &SingleInstance::received);
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/deed.pdf"))};
    const auto [start, refusal] = laterStart(files);
    EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
    ASSERT_TRUE(waitFor(received));
    EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
}

TEST(SingleInstanceTest, ALaterStartFindsTheRunningCopyWhateverItsRuntimeFolder)
{
    velmora::test::TempHome home;
    const std::optional<std::string> set = runtimeFolderIn(home).string();
    const std::optional<std::string> unset;
    for (const auto& [firstRuntime, laterRuntime] : {std::pair(set, unset), std::pair(unset, set)}) {
        SCOPED_TRACE(firstRuntime ? "first start with a runtime folder" : "later start with a runtime folder");
        std::optional<velmora::test::ScopedVariable> runtime;
        runtime.emplace("XDG_RUNTIME_DIR", firstRuntime);
        SingleInstance first;
        ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
        QSignalSpy received(&first, &SingleInstance::received);
        runtime.reset();
        runtime.emplace("XDG_RUNTIME_DIR", laterRuntime);
        const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/will.pdf"))};
        const auto [start, refusal] = laterStart(files);
        EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
        ASSERT_TRUE(waitFor(received));
        EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
    }
}

TEST(SingleInstanceTest, AReadOnlyLockFileOfTheUsersOwnStartsButAnotherUsersDoesNot)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as another user";
    // The superuser may write any file: the start runs as an ordinary account.
    const uid_t nobody = 65534;
    velmora::test::TempHome home;
    ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
    const fs::path own = home.root() / "nobody";
    fs::create_directories(own / "data" / "velmora");
    for (const fs::path& folder : {own, own / "data", own / "data" / "velmora"}) {
        ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    }
    const fs::path lock = own / "data" / "velmora" / "instance.lock";
    velmora::test::ScopedVariable data("XDG_DATA_HOME", (own / "data").string());
    velmora::test::ScopedVariable config("XDG_CONFIG_HOME", (own / "config").string());
    velmora::test::ScopedVariable cache("XDG_CACHE_HOME", (own / "cache").string());
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);

    struct Case {
        const char* name;
        uid_t owner;
        bool starts;
    };
    for (const Case& c : {Case{"the user's own, read-only", nobody, true}, Case{"another user's", 0, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(lock);
        { std::ofstream(lock.string()) << ""; }
        ASSERT_EQ(::chown(lock.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(lock.c_str(), 0400), 0);
        EXPECT_EXIT(
            {
                if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) std::_Exit(2);
                SingleInstance instance;
                const SingleInstance::Start start = instance.start({});
                std::fprintf(stderr, "[%s]\n", instance.refusal().toStdString().c_str());
                std::_Exit(start == SingleInstance::Start::running ? 0 : 1);
            },
            testing::ExitedWithCode(c.starts ? 0 : 1),
            c.starts ? "\\[\\]" : "\\[The file \"instance.lock\" could not be opened\\. Velmora cannot make sure");
        if (c.starts) {
            EXPECT_EQ(velmora::test::modeOf(lock), 0400u) << "a lock closed to others is left as it is";
        }
    }
}

TEST(SingleInstanceTest, AHomeFolderThatIsNotThereIsSaidSo)
{
    velmora::test::TempHome home;
    const fs::path gone = home.root() / "gone";
    velmora::test::ScopedVariable noHome("HOME", gone.string());
    velmora::test::ScopedVariable data("XDG_DATA_HOME", std::nullopt);
    velmora::test::ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    velmora::test::ScopedVariable cache("XDG_CACHE_HOME", std::nullopt);
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    SingleInstance instance;
    EXPECT_EQ(instance.start({}), SingleInstance::Start::refused);
    EXPECT_EQ(instance.refusal().toStdString(),
              "This account has no home folder, so Velmora has nowhere to keep your files.");
    EXPECT_FALSE(fs::exists(gone)) << "no home folder is made in its place";
}

} // namespace
} // namespace velmora::app
