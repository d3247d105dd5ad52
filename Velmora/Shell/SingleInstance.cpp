#include "Velmora/Shell/SingleInstance.h"

#include "VelmoraVault/Platform/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::app {

namespace {

// A hand-over is a few file addresses; anything larger is not one.
constexpr qint64 maxHandOverBytes = 256 * 1024;
constexpr int waitMs = 2000;

// The socket's folder must be this user's alone, or another user could
// listen in its place and be handed the files; a link is refused, as it could
// lead the socket anywhere.
bool socketFolderIsPrivate(const QString& folder)
{
    const std::filesystem::path path = QFile::encodeName(folder).toStdString();
    std::string problem;
    if (!ensurePrivateFolder(path, problem)) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

QString SingleInstance::socketPath()
{
    return QFile::decodeName((velmoraRuntimeFolder() / "instance").c_str());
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

SingleInstance::~SingleInstance() = default;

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

} // namespace velmora::app
