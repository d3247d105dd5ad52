#include "Velmora/Shell/SingleInstance.h"

#include "tests/support/common/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

} // namespace
} // namespace velmora::app
