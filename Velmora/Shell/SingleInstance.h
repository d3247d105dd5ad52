#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;

namespace velmora::app {

// One running copy per user. The first start listens on a local socket; a
// later start hands its files to it and ends, as the desktop does when a PDF
// is opened with an application that already runs.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // "instance" in the application's runtime folder
    // ($XDG_RUNTIME_DIR/velmora), made for its owner alone.
    static QString socketPath();

    // Hands the files to a running copy; false when none listens (or the
    // socket's folder is not this user's alone).
    static bool handOver(const QList<QUrl>& files, const QString& path = socketPath());

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Listens, replacing a socket that no running copy answers.
    bool listen(const QString& path = socketPath());

signals:
    // Files a later start handed over.
    void received(const QList<QUrl>& files);

private:
    QLocalServer* m_server;
};

} // namespace velmora::app
