#include "Velmora/Shell/SingleInstance.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"

#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/RandomIndex.h"
#include "VelmoraVault/Support/Sentence.h"
#include "VelmoraVault/Support/StoreFile.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::app {

namespace {

// A hand-over is file addresses, a line each: a few thousand at most.
// Anything larger is answered as too many, never read on without end.
constexpr qint64 maxHandOverBytes = 256 * 1024;
// How long a later start waits on the copy that holds the lock while that
// copy gives no sign of life: a copy stopped or hung (before its window is
// up or after) is refused within this. A copy that says it is starting has
// given one, and so has a copy that went, for the next that takes the lock.
constexpr qint64 answerMs = 2000;
// The whole wait of a later start, whatever the copies before it do (one
// building its window, one after another ending, one saying it is starting
// and then stopping): a start ends within this, handed over or refused.
constexpr qint64 mostWaitMs = 20000;
// How long a later start waits before it tells the person that Velmora is
// starting, so that a wait of more than a moment never passes in silence.
constexpr int wordAfterMs = 1000;
// How long a later start pauses between its attempts.
constexpr qint64 pauseMs = 50;
// How long it pauses before it asks a copy that is starting again.
constexpr qint64 startingPauseMs = 100;
// How long the running copy gives a start to say what it hands over.
constexpr int readMs = 5000;
// The running copy's answers, a line each: it is starting (more follows), it
// has taken the files, or it will not take so many.
constexpr std::string_view kStarting = "starting\n";
constexpr std::string_view kTaken = "ok\n";
constexpr std::string_view kTooMany = "too many\n";
constexpr std::string_view kNamePrefix = "velmora-";
constexpr std::size_t kNameBytes = 16;

const char* const kStartingWord = "Velmora is starting\u2026";
const char* const kNoGuard = "Velmora cannot make sure that only one copy of it runs, so it does not start.";
const char* const kNoAnswer = "Velmora is already open, but it does not answer. Close it, then open Velmora again.";
const char* const kTooManyFiles =
    "Velmora is already open, but it cannot take this many files at once. Open fewer files at a time.";

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A name nobody can guess: another account that takes it first would keep
// the guard from listening, or be handed the files.
std::string newName()
{
    Bytes random;
    while (random.size() < kNameBytes) {
        const std::uint64_t word = secureRandom64();
        for (int i = 0; i < 8; ++i) random.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    return std::string(kNamePrefix) + hexString(random);
}

bool isName(std::string_view text)
{
    if (text.size() != kNamePrefix.size() + 2 * kNameBytes || text.substr(0, kNamePrefix.size()) != kNamePrefix)
        return false;
    for (const char c : text.substr(kNamePrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The name in the abstract namespace: it is no file, so no path's length or
// folder limits it, and it goes with the last process that holds it.
socklen_t addressOf(const std::string& name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Whether the process at the other end of `fd` is one of this user's, as the
// system vouches for it.
bool peerIsThisUser(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

// The name the running copy recorded beside the lock; false when none reads
// as one.
bool recordedName(const std::filesystem::path& lock, std::string& name)
{
    if (StoreFile::read(SingleInstance::addressPath(lock), 128, name) != StoreFile::State::read) return false;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return isName(name);
}

// Waits until `fd` is ready for `events` or `deadline` has passed, or a stop
// is asked for; what it is ready for, or 0 at the deadline or the stop.
short waitUntilReady(int fd, short events, const QElapsedTimer& clock, qint64 deadline, const std::stop_token& stop)
{
    for (;;) {
        const qint64 left = deadline - clock.elapsed();
        if (left <= 0 || stop.stop_requested()) return 0;
        pollfd ready{fd, events, 0};
        const int found = ::poll(&ready, 1, static_cast<int>(std::min<qint64>(left, 100)));
        if (found > 0) return ready.revents;
        if (found < 0 && errno != EINTR) return 0;
    }
}

void sendAnswer(int fd, std::string_view answer)
{
    [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The lock file (see openLockFile), in a folder of the user's own; -1 with
// the reason when it cannot be had.
int openLock(const std::filesystem::path& lock, std::string& why)
{
    if (const auto failure = makePrivateFolder(lock.parent_path())) {
        why = failure->sentence();
        return -1;
    }
    return openLockFile(lock, &why);
}

} // namespace

std::filesystem::path SingleInstance::lockPath()
{
    return velmoraDataFolder() / "instance.lock";
}

std::filesystem::path SingleInstance::addressPath(const std::filesystem::path& lock)
{
    return lock.parent_path() / "instance.address";
}

bool SingleInstance::handOver(const QList<QUrl>& files, const std::filesystem::path& lock, int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    return reach(files, lock, clock, waitMs, {}) == Reached::taken;
}

SingleInstance::Reached SingleInstance::reach(const QList<QUrl>& files, const std::filesystem::path& lock,
                                              const QElapsedTimer& clock, qint64 deadline, const std::stop_token& stop)
{
    std::string name;
    if (!recordedName(lock, name)) return Reached::nobody;
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return Reached::nobody;
    sockaddr_un address;
    const socklen_t size = addressOf(name, address);
    // A copy that takes no connections (stopped, hung) refuses at once when
    // its queue is full rather than keeping this start waiting: it is there,
    // and this start tries again within its wait.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0)
        return errno == EAGAIN ? Reached::busy : Reached::nobody;
    // Whoever listens under a name it took first is handed nothing.
    if (!peerIsThisUser(socket.get())) return Reached::nobody;

    // One file address a line, and an empty line at the end. The answer is
    // read while the files are sent: a starting copy says so before it reads
    // any, and a copy that will not take so many says so before all are sent.
    QByteArray message;
    for (const QUrl& file : files) message += file.toEncoded() + '\n';
    message += '\n';
    qsizetype sent = 0;
    bool sending = true;
    std::string answer;
    for (;;) {
        // Every whole line of the answer.
        for (std::size_t end; (end = answer.find('\n')) != std::string::npos;) {
            const std::string_view line = std::string_view(answer).substr(0, end + 1);
            if (line == kTaken) return sent == message.size() ? Reached::taken : Reached::silent;
            if (line == kTooMany) return Reached::tooMany;
            // It holds the lock and is building its window: it takes nothing
            // yet, and is asked again.
            return line == kStarting ? Reached::starting : Reached::silent;
        }
        if (answer.size() > 64) return Reached::silent;
        const short ready = waitUntilReady(socket.get(), sending ? POLLIN | POLLOUT : POLLIN, clock, deadline, stop);
        if (ready == 0) return Reached::silent;
        if ((ready & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char part[64];
            const ssize_t got = ::recv(socket.get(), part, sizeof part, 0);
            if (got > 0) {
                answer.append(part, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Closed unanswered: the copy has ended, or been killed,
                // while this start waited on it.
                return Reached::gone;
            }
        }
        if (sending && (ready & POLLOUT) != 0) {
            const ssize_t wrote = ::send(socket.get(), message.constData() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (wrote > 0) {
                sent += wrote;
                sending = sent < message.size();
            } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
                // It stopped reading: what it said before it closed is still
                // to be read.
                sending = false;
            }
        }
    }
}

SingleInstance::SingleInstance(QObject* parent) : SingleInstance(ThreadSleeper::shared(), parent) {}

SingleInstance::SingleInstance(Sleeper& pause, QObject* parent)
    : QObject(parent), m_pause(pause), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) take(socket);
    });
}

SingleInstance::~SingleInstance()
{
    // The name recorded beside the lock stays: nobody holds it once this
    // process has gone, and the next start listens under it again.
    stopDoorman();
    m_server->close();
    if (m_lock >= 0) ::close(m_lock);
}

void SingleInstance::doorman()
{
    for (;;) {
        pollfd ready[2]{{m_wake, POLLIN, 0}, {m_listening, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ready[0].revents != 0) return;
        if ((ready[1].revents & POLLIN) == 0) continue;
        const int start = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (start < 0) {
            // Out of descriptors or memory for a moment: the rest queue, and
            // are taken after a short pause rather than this thread spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd wake{m_wake, POLLIN, 0};
                if (::poll(&wake, 1, static_cast<int>(pauseMs)) > 0) return;
            }
            continue;
        }
        // Only a process of this user's is told anything. Nothing is kept:
        // a start told that this copy is starting asks again, so that every
        // start of the moment is answered however many come, and nobody
        // holding connections takes a place from a start.
        if (peerIsThisUser(start)) sendAnswer(start, kStarting);
        ::close(start);
    }
}

void SingleInstance::stopDoorman()
{
    if (m_doorman.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t woke = ::write(m_wake, &one, sizeof one);
        m_doorman.join();
    }
    if (m_wake >= 0) ::close(std::exchange(m_wake, -1));
    if (m_listening >= 0) ::close(std::exchange(m_listening, -1));
}

bool SingleInstance::serve(int listening)
{
    stopDoorman();
    if (m_ready) {
        if (m_server->listen(listening)) return true;
        ::close(listening);
        return false;
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        ::close(listening);
        return false;
    }
    m_listening = listening;
    m_doorman = std::thread([this] { doorman(); });
    return true;
}

void SingleInstance::ready()
{
    if (m_ready) return;
    m_ready = true;
    if (!m_doorman.joinable()) return;
    // The doorman has ended before its socket is taken over; what queued
    // meanwhile is taken from the event loop.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woke = ::write(m_wake, &one, sizeof one);
    m_doorman.join();
    ::close(std::exchange(m_wake, -1));
    const int listening = std::exchange(m_listening, -1);
    if (!m_server->listen(listening)) ::close(listening);
}

void SingleInstance::take(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Only a process of this user's hands anything over.
    if (!peerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A start that does not say what it hands over in time is let go.
    QTimer::singleShot(readMs, socket, [socket] { socket->abort(); });
    auto buffer = std::make_shared<QByteArray>();
    const auto readSome = [this, socket, buffer] {
        if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0) return;
        *buffer += socket->read(maxHandOverBytes + 1 - buffer->size());
        if (buffer->size() > maxHandOverBytes) {
            // Said before the connection ends, so that the start tells the
            // person rather than take this copy for gone and try again.
            sendAnswer(static_cast<int>(socket->socketDescriptor()), kTooMany);
            socket->abort();
            return;
        }
        if (*buffer != "\n" && !buffer->endsWith("\n\n")) return;
        QList<QUrl> files;
        for (const QByteArray& line : buffer->split('\n'))
            if (!line.isEmpty()) files.append(QUrl::fromEncoded(line));
        buffer->clear();
        // Taken only while that start still waits for the answer: one that
        // gave up (this copy was stopped) has told the person it did not
        // answer, so its files are not opened now and no window comes up.
        const int fd = static_cast<int>(socket->socketDescriptor());
        const bool answered = fd >= 0
            && ::send(fd, kTaken.data(), kTaken.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                == static_cast<ssize_t>(kTaken.size());
        socket->abort();
        if (answered) emit received(files);
    };
    connect(socket, &QLocalSocket::readyRead, this, readSome);
    if (socket->bytesAvailable() > 0) readSome();
}

bool SingleInstance::listen(const std::filesystem::path& lock)
{
    std::string why;
    return listen(lock, why);
}

bool SingleInstance::listen(const std::filesystem::path& lock, std::string& why)
{
    why.clear();
    if (const auto failure = makePrivateFolder(lock.parent_path())) {
        why = failure->sentence();
        return false;
    }
    stopDoorman();
    // A start waiting with its word up sets up the guard on a thread of its
    // own: the server, which lives here, listens only later.
    if (m_server->isListening()) m_server->close();
    const std::filesystem::path record = addressPath(lock);
    // The name a copy that ended recorded is listened under again when nobody
    // holds it, and its record then needs no write: a start runs on a full
    // disk too. Anyone may have seen that name while that copy ran, so one
    // that is held now gives way to a new name.
    std::string recorded;
    const bool hasRecord = recordedName(lock, recorded);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string name = attempt == 0 && hasRecord ? recorded : newName();
        Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (socket.get() < 0) return false;
        sockaddr_un address;
        const socklen_t size = addressOf(name, address);
        if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0) {
            if (errno == EADDRINUSE) continue; // taken already: another name
            return false;
        }
        if (::listen(socket.get(), 64) != 0) return false;
        if (!(hasRecord && name == recorded)) {
            // Written as the stores write theirs: through a link of the
            // person's own, never over any other.
            try {
                StoreFile::write(record, name + "\n");
            } catch (const StoreFile::LinkRefused& refused) {
                why = refused.sentence();
            } catch (const AtomicFile::Failure& failure) {
                why = withReason("The file \"" + record.filename().string() + "\" could not be written.", failure.code());
            }
            if (!why.empty()) return false;
        }
        return serve(socket.release());
    }
    return false;
}

SingleInstance::Start SingleInstance::start(const QList<QUrl>& files)
{
    // Without a home folder there is nowhere to keep anything: stop before
    // anything is made elsewhere.
    if (const auto failure = applicationFoldersFailure()) {
        m_refusal = QString::fromStdString(failure->sentence());
        return Start::refused;
    }
    return start(files, lockPath());
}

SingleInstance::Start SingleInstance::start(const QList<QUrl>& files, const std::filesystem::path& lock)
{
    return start(files, lock, {});
}

SingleInstance::Start SingleInstance::start(const QList<QUrl>& files, const std::filesystem::path& lock,
                                            const std::stop_token& stop)
{
    m_refusal.clear();
    // While another copy holds the lock this start waits for whichever comes
    // first: that copy takes the files, or it has gone (closed, crashed or
    // killed meanwhile) and the lock is free, so that this start is the one
    // copy. It gives up on a copy that shows no sign of life for a short
    // while, and on any copy once its whole wait is spent.
    QElapsedTimer clock;
    clock.start();
    // When the copy that holds the lock last showed a sign of life.
    qint64 heard = 0;
    // Whether the copy waited on now was seen: listening, or holding the
    // connection without an answer; and whether it has gone since.
    bool seen = false;
    bool went = false;
    for (;;) {
        if (stop.stop_requested()) return Start::stopped;
        if (const std::optional<Start> taken = takeLock(lock)) return *taken;
        // The copy this start waited on has gone, and another holds the lock
        // (maybe another start of this moment): it gets as long from here as
        // the one before got, within the whole wait.
        if (std::exchange(went, false)) heard = clock.elapsed();
        const qint64 deadline = std::min(heard + answerMs, mostWaitMs);
        if (clock.elapsed() >= deadline) break;
        const Reached reached = reach(files, lock, clock, deadline, stop);
        if (reached == Reached::taken) return Start::handedOver;
        if (reached == Reached::tooMany) {
            m_refusal = QString::fromUtf8(kTooManyFiles);
            return Start::refused;
        }
        qint64 pause = pauseMs;
        if (reached == Reached::starting) {
            heard = clock.elapsed();
            seen = true;
            pause = startingPauseMs;
        } else {
            // A copy closing this start's connection unanswered has gone; so
            // has one seen before where nobody listens now.
            went = reached == Reached::gone || (reached == Reached::nobody && seen);
            seen = !went && (seen || reached == Reached::busy || reached == Reached::silent);
        }
        m_pause.sleep(static_cast<double>(std::clamp<qint64>(deadline - clock.elapsed(), 0, pause)) / 1000, stop);
    }
    if (stop.stop_requested()) return Start::stopped;
    m_refusal = QString::fromUtf8(kNoAnswer);
    return Start::refused;
}

SingleInstance::Start SingleInstance::startTelling(const QList<QUrl>& files)
{
    if (const auto failure = applicationFoldersFailure()) {
        m_refusal = QString::fromStdString(failure->sentence());
        return Start::refused;
    }
    return startTelling(files, lockPath());
}

SingleInstance::Start SingleInstance::startTelling(const QList<QUrl>& files, const std::filesystem::path& lock)
{
    // The word, made only when it is shown: a start that ends at once (as
    // nearly all do) draws nothing.
    std::stop_source stop;
    std::unique_ptr<QDialog> word;
    QTimer tell;
    tell.setSingleShot(true);
    QObject::connect(&tell, &QTimer::timeout, [&word, &stop] {
        Palette::settleApplication();
        Typeface::registerBrandFonts();
        word = std::make_unique<QDialog>();
        word->setObjectName(QStringLiteral("startingWord"));
        word->setWindowTitle(QStringLiteral("Velmora"));
        auto* layout = new QVBoxLayout(word.get());
        layout->setContentsMargins(32, 28, 32, 28);
        auto* text = new Heading(QString::fromUtf8(kStartingWord), 20, PaletteMember::ink);
        text->setObjectName(QStringLiteral("startingWordText"));
        layout->addWidget(text);
        word->setFixedSize(word->sizeHint());
        // Closed (Escape, or the window's close button): the person no
        // longer waits, and neither does this start.
        QObject::connect(word.get(), &QDialog::finished, [&stop] { stop.request_stop(); });
        word->show();
    });
    tell.start(wordAfterMs);

    QEventLoop loop;
    QPromise<Start> promise;
    QFuture<Start> waited = promise.future();
    promise.start();
    Start result = Start::refused;
    afterWork(&loop, waited, [&loop, &result](Start start) {
        result = start;
        loop.quit();
    });
    std::thread waiting([this, &files, &lock, &promise, token = stop.get_token()] {
        promise.addResult(start(files, lock, token));
        promise.finish();
    });
    loop.exec();
    waiting.join();
    tell.stop();
    word.reset();
    return result;
}

std::optional<SingleInstance::Start> SingleInstance::takeLock(const std::filesystem::path& lock)
{
    std::string why;
    const int fd = openLock(lock, why);
    if (fd < 0) return refuse(why);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::nullopt;
        return refuse("The file \"" + lock.filename().string() + "\" could not be locked.");
    }
    // The lock outlives a copy only as long as its process: whatever name is
    // recorded beside it is a dead copy's.
    m_lock = fd;
    if (!listen(lock, why)) {
        ::close(m_lock);
        m_lock = -1;
        return refuse(why);
    }
    return Start::running;
}

SingleInstance::Start SingleInstance::refuse(const std::string& why)
{
    const std::string reason = closedSentence(why);
    m_refusal = QString::fromStdString(reason.empty() ? std::string(kNoGuard) : reason + " " + kNoGuard);
    return Start::refused;
}

void SingleInstance::bringForward(QWidget& window)
{
    window.raise();
    // Every window opened over it (a sheet, a question over the sheet) is
    // raised after the one it was opened from, so none ends up behind.
    QList<QWidget*> raised{&window};
    for (qsizetype i = 0; i < raised.size(); ++i) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QWidget* opener = top->parentWidget();
            if (top->isVisible() && opener != nullptr && opener->window() == raised[i] && !raised.contains(top)) {
                top->raise();
                raised.append(top);
            }
        }
    }
    QWidget* modal = QApplication::activeModalWidget();
    (modal != nullptr ? modal : &window)->activateWindow();
}

} // namespace velmora::app
