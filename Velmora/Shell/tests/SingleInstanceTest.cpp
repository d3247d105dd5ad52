#include "Velmora/Shell/SingleInstance.h"

#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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

namespace velmora::app {
namespace {

QString socketIn(const velmora::test::TempHome& home)
{
    return QString::fromStdString((home.root() / "run" / "velmora" / "instance").string());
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
    const QString path = socketIn(home);
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/letter one.pdf")),
                            QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))};
    EXPECT_FALSE(SingleInstance::handOver(files, path)) << "nobody runs yet";

    SingleInstance first;
    ASSERT_TRUE(first.listen(path));
    struct stat info {};
    ASSERT_EQ(::stat(QFileInfo(path).path().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the socket's folder is the user's alone";

    QSignalSpy received(&first, &SingleInstance::received);
    EXPECT_TRUE(SingleInstance::handOver(files, path));
    ASSERT_TRUE(waitFor(received));
    EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);

    SingleInstance second;
    EXPECT_FALSE(second.listen(path)) << "a second copy does not take over a live socket";
}

TEST(SingleInstanceTest, ASocketNobodyAnswersIsReplaced)
{
    velmora::test::TempHome home;
    const QString path = socketIn(home);
    // A copy that died left its socket behind.
    QDir().mkpath(QFileInfo(path).path());
    ::chmod(QFileInfo(path).path().toLocal8Bit().constData(), 0700);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(SingleInstance::handOver({}, path));

    SingleInstance instance;
    ASSERT_TRUE(instance.listen(path));
    QSignalSpy received(&instance, &SingleInstance::received);
    EXPECT_TRUE(SingleInstance::handOver({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))}, path));
    ASSERT_TRUE(waitFor(received));
}

namespace fs = std::filesystem;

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
            SingleInstance second;
            EXPECT_EQ(second.start(files), SingleInstance::Start::handedOver) << second.refusal().toStdString();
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
    const fs::path run = home.root() / "run";
    fs::create_directories(run);
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", run.string());
    // The runtime folder is a link: the socket could end up anywhere.
    fs::create_directories(home.root() / "elsewhere");
    fs::create_directory_symlink(home.root() / "elsewhere", run / "velmora");
    SingleInstance instance;
    EXPECT_EQ(instance.start({}), SingleInstance::Start::refused);
    EXPECT_EQ(instance.refusal().toStdString(),
              "The folder \"velmora\" is a link to somewhere else. Velmora cannot make sure that only one copy of it "
              "runs, so it does not start.");
    EXPECT_FALSE(fs::exists(home.root() / "elsewhere" / "instance"));
}

TEST(SingleInstanceTest, ACopyThatHoldsTheStoresButDoesNotAnswerKeepsALaterStartOut)
{
    velmora::test::TempHome home;
    const fs::path run = home.root() / "run";
    fs::create_directories(run);
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", run.string());
    // A copy holds the lock but its socket is gone (a cleaner removed it).
    fs::create_directories(SingleInstance::lockPath().parent_path());
    const int held = ::open(SingleInstance::lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    SingleInstance later;
    EXPECT_EQ(later.start({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))}), SingleInstance::Start::refused);
    EXPECT_EQ(later.refusal().toStdString(),
              "Velmora is already open, but it does not answer. Close it, then open Velmora again.");
    EXPECT_FALSE(SingleInstance::handOver({}, SingleInstance::socketPath())) << "the later start does not listen";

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

} // namespace
} // namespace velmora::app
