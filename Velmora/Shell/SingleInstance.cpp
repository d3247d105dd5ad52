#include "Velmora/Shell/SingleInstance.h"

#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/Sentence.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::app {

namespace {

// A hand-over is a few file addresses; anything larger is not one.
constexpr qint64 maxHandOverBytes = 256 * 1024;
constexpr int waitMs = 2000;
// How long a later start keeps trying to reach the copy that holds the lock,
// which may be between taking it and listening.
constexpr int answerMs = 2000;

const char* const kNoGuard = "Velmora cannot make sure that only one copy of it runs, so it does not start.";
const char* const kNoAnswer = "Velmora is already open, but it does not answer. Close it, then open Velmora again.";

// The socket's folder must be this user's alone, or another user could
// listen in its place and be handed the files; a link is refused, as it could
// lead the socket anywhere.
bool socketFolderIsPrivate(const QString& folder, std::string* why = nullptr)
{
    const std::filesystem::path path = QFile::encodeName(folder).toStdString();
    std::string problem;
    if (!ensurePrivateFolder(path, problem)) {
        if (why != nullptr) *why = problem;
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0) {
        return true;
    }
    if (why != nullptr) {
        const bool link = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        using Kind = PrivateFolderFailure::Kind;
        *why = PrivateFolderFailure(link ? Kind::link : Kind::cannotMake, path).sentence();
    }
    return false;
}

// The lock file, opened without following a link and kept to its owner; -1
// with the reason when it cannot be had.
int openLock(const std::filesystem::path& lock, std::string& why)
{
    if (const auto failure = makePrivateFolder(lock.parent_path())) {
        why = failure->sentence();
        return -1;
    }
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)) {
        if (fd >= 0) ::close(fd);
        why = "The file \"" + lock.filename().string() + "\" could not be opened.";
        return -1;
    }
    return fd;
}

} // namespace

QString SingleInstance::socketPath()
{
    return QFile::decodeName((velmoraRuntimeFolder() / "instance").c_str());
}

std::filesystem::path SingleInstance::lockPath()
{
    return velmoraDataFolder() / "instance.lock";
}

bool SingleInstance::handOver(const QList<QUrl>& files, const QString& path)
{
    if (!socketFolderIsPrivate(QFileInfo(path).path())) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(waitMs)) return false;
    QByteArray message;
    for (const QUrl& file : files) message += file.toEncoded() + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(waitMs) && socket.bytesToWrite() > 0) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(waitMs);
    return true;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            auto* buffer = new QByteArray;
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                *buffer += socket->read(maxHandOverBytes + 1 - buffer->size());
                if (buffer->size() > maxHandOverBytes) socket->abort();
            });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
                *buffer += socket->readAll().left(std::max<qint64>(0, maxHandOverBytes - buffer->size()));
                QList<QUrl> files;
                if (buffer->size() <= maxHandOverBytes)
                    for (const QByteArray& line : buffer->split('\n'))
                        if (!line.isEmpty()) files.append(QUrl::fromEncoded(line));
                delete buffer;
                socket->deleteLater();
                emit received(files);
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    if (m_lock >= 0) ::close(m_lock);
}

bool SingleInstance::listen(const QString& path)
{
    if (!socketFolderIsPrivate(QFileInfo(path).path())) return false;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A running copy answers; a socket left by a copy that ended without
    // closing it does not, and is replaced.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) return false;
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

SingleInstance::Start SingleInstance::start(const QList<QUrl>& files)
{
    // Without a home folder there is nowhere to keep anything: stop before
    // anything is made elsewhere.
    if (const auto failure = applicationFoldersFailure()) {
        m_refusal = QString::fromStdString(failure->sentence());
        return Start::refused;
    }
    return start(files, socketPath(), lockPath());
}

SingleInstance::Start SingleInstance::start(const QList<QUrl>& files, const QString& socket,
                                            const std::filesystem::path& lock)
{
    m_refusal.clear();
    std::string why;
    if (!socketFolderIsPrivate(QFileInfo(socket).path(), &why)) return refuse(why);
    const int fd = openLock(lock, why);
    if (fd < 0) return refuse(why);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The lock outlives a copy only as long as its process: whatever
        // socket is left is a dead copy's.
        m_lock = fd;
        if (!listen(socket)) {
            ::close(m_lock);
            m_lock = -1;
            return refuse("The socket \"" + QFile::encodeName(QFileInfo(socket).fileName()).toStdString()
                          + "\" could not be opened.");
        }
        return Start::running;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) return refuse("The file \"" + lock.filename().string() + "\" could not be locked.");
    // Another copy holds the lock; it listens as soon as it has it.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (handOver(files, socket)) return Start::handedOver;
        if (waited.elapsed() >= answerMs) break;
        QThread::msleep(50);
    }
    m_refusal = QString::fromUtf8(kNoAnswer);
    return Start::refused;
}

SingleInstance::Start SingleInstance::refuse(const std::string& why)
{
    m_refusal = QString::fromStdString(closedSentence(why) + " " + kNoGuard);
    return Start::refused;
}

} // namespace velmora::app
