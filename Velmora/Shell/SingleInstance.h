#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace velmora {
class Sleeper;
}

namespace velmora::app {

// One running copy per user. The first start takes a lock beside the stores
// it writes and listens on a local socket; a later start hands its files to
// it and ends, as the desktop does when a PDF is opened with an application
// that already runs. Two copies never write the same stores: a start that
// can neither take the lock nor hand over stops.
//
// The socket has a random name in the abstract namespace, which no path
// length limits and no folder's rights decide; the running copy records it
// beside the lock, so that every start finds it whatever its environment.
// The guard's two files follow the rule of the stores' files (StoreFile): a
// link of the person's own is used through and stays, any other refuses the
// start and is left as it is.
// Both ends check that the other is a process of this user's before anything
// is handed over, so another account that sees or takes a name gets nothing.
//
// A copy takes hand-overs from its event loop only once its window is up,
// which takes seconds on a busy machine. Until then a thread of its own tells
// each later start that it is starting, keeping nothing: the start asks again
// a moment later, so that every start of the moment is answered, however
// many, and it waits while the copy keeps saying so. A stopped or hung copy
// says nothing, and is refused within seconds; a later start ends within one
// whole wait, whatever the copies before it do, and past a moment it tells
// the person that Velmora is starting.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What became of a start.
    enum class Start {
        running,    // this is the one copy: it holds the lock and listens
        handedOver, // a running copy took the files; this start ends
        refused,    // neither could be done; refusal() says why
        stopped,    // the person closed the word of a start that waited
    };

    // "instance.lock" in the application's data folder, beside the stores.
    static std::filesystem::path lockPath();
    // "instance.address" beside the lock: the socket's name, the user's alone.
    // It stays when the copy ends; the next start listens under that name
    // again when nobody holds it, and so has nothing to write.
    static std::filesystem::path addressPath(const std::filesystem::path& lock);

    // Hands the files to the copy whose address is recorded beside `lock`.
    // True only when that copy, a process of this user's, acknowledged them
    // within `waitMs` milliseconds.
    static bool handOver(const QList<QUrl>& files, const std::filesystem::path& lock = lockPath(),
                         int waitMs = 2000);

    // `pause` spaces a later start's attempts while it waits on the copy
    // that holds the lock.
    explicit SingleInstance(QObject* parent = nullptr);
    SingleInstance(Sleeper& pause, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Listens under the name recorded beside `lock` when nobody holds it,
    // else under a new name that it records there.
    bool listen(const std::filesystem::path& lock = lockPath());

    // Makes this start the one copy, or hands `files` to the copy that holds
    // the lock. The lock is held for as long as this object lives. Every
    // start ends: one that cannot hand over within its wait is refused.
    Start start(const QList<QUrl>& files);
    Start start(const QList<QUrl>& files, const std::filesystem::path& lock);
    // As start, ended early (`stopped`) once `stop` is asked for.
    Start start(const QList<QUrl>& files, const std::filesystem::path& lock, const std::stop_token& stop);

    // As start, run on a thread of its own while this thread handles its
    // events: once the start has waited a moment, a small window tells the
    // person that Velmora is starting, until the start ends. Closing that
    // window (Escape included) ends the wait: `stopped`, nothing handed over.
    Start startTelling(const QList<QUrl>& files);
    Start startTelling(const QList<QUrl>& files, const std::filesystem::path& lock);

    // This copy is set up (its window is up): hand-overs are taken from the
    // event loop from now on, those of starts that were told it was starting
    // first.
    void ready();

    // The sentence for the person when a start was refused.
    const QString& refusal() const { return m_refusal; }

    // Brings `window` forward for a later start, with every sheet open over
    // it still over it.
    static void bringForward(QWidget& window);

signals:
    // Files a later start handed over (none when it named none).
    void received(const QList<QUrl>& files);

private:
    // What became of an attempt to hand files to the copy that holds the lock.
    enum class Reached {
        taken,   // it acknowledged them
        tooMany, // it will not take so many at once
        nobody,  // nobody of this user's takes connections under the recorded name
        busy,    // a copy listens there but takes no more connections now
        silent,  // it did not answer within the wait
        gone,    // it closed the connection unanswered: it has ended
        starting, // it is building its window and takes nothing yet
    };
    // Waits on `clock` until `deadline` at most, or until `stop`.
    static Reached reach(const QList<QUrl>& files, const std::filesystem::path& lock, const QElapsedTimer& clock,
                         qint64 deadline, const std::stop_token& stop);
    Start refuse(const std::string& why);
    // Takes the lock and listens: `running`; `refused` when neither the lock
    // nor the name can be had; nothing while another copy holds the lock.
    std::optional<Start> takeLock(const std::filesystem::path& lock);
    // As listen, with the reason for the person in `why` when it fails.
    bool listen(const std::filesystem::path& lock, std::string& why);
    void take(QLocalSocket* socket);
    // Takes connections on `listening` (which this object now owns): from the
    // event loop once ready, until then on the doorman thread.
    bool serve(int listening);
    void doorman();
    void stopDoorman();

    Sleeper& m_pause;
    QLocalServer* m_server;
    int m_lock = -1;
    QString m_refusal;
    bool m_ready = false;
    // While not ready: the listening socket, the doorman's thread and what
    // wakes it to end.
    int m_listening = -1;
    int m_wake = -1;
    std::thread m_doorman;
};

} // namespace velmora::app
