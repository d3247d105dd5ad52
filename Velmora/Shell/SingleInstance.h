#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <filesystem>

class QLocalServer;

namespace velmora::app {

// One running copy per user. The first start takes a lock beside the stores
// it writes and listens on a local socket; a later start hands its files to
// it and ends, as the desktop does when a PDF is opened with an application
// that already runs. Two copies never write the same stores: a start that
// can neither take the lock nor hand over stops.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What became of a start.
    enum class Start {
        running,    // this is the one copy: it holds the lock and listens
        handedOver, // a running copy took the files; this start ends
        refused,    // neither could be done; refusal() says why
    };

    // "instance" in the application's runtime folder, made for its owner
    // alone.
    static QString socketPath();
    // "instance.lock" in the application's data folder, beside the stores.
    static std::filesystem::path lockPath();

    // Hands the files to a running copy; false when none listens (or the
    // socket's folder is not this user's alone).
    static bool handOver(const QList<QUrl>& files, const QString& path = socketPath());

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Listens, replacing a socket that no running copy answers.
    bool listen(const QString& path = socketPath());

    // Makes this start the one copy, or hands `files` to the copy that holds
    // the lock. The lock is held for as long as this object lives.
    Start start(const QList<QUrl>& files);
    Start start(const QList<QUrl>& files, const QString& socket, const std::filesystem::path& lock);

    // The sentence for the person when a start was refused.
    const QString& refusal() const { return m_refusal; }

signals:
    // Files a later start handed over.
    void received(const QList<QUrl>& files);

private:
    Start refuse(const std::string& why);

    QLocalServer* m_server;
    int m_lock = -1;
    QString m_refusal;
};

} // namespace velmora::app
