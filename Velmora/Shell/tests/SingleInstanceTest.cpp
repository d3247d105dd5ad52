#include "Velmora/Shell/SingleInstance.h"

#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/tests/ScreenCheck.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/Links.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/TempHome.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>
#include <utility>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

namespace fs = std::filesystem;

const char* const kNoAnswer = "Velmora is already open, but it does not answer. Close it, then open Velmora again.";

// What became of a later start, and what it told the person.
using Outcome = std::pair<SingleInstance::Start, QString>;

// Later starts, as second processes make them, each on a thread of its own,
// while this thread (the running copy's) goes on handling its events, or,
// with `frozen`, handles none until they have ended. `pause` spaces each
// start's attempts. A start that has not ended after a minute (each ends
// within seconds, or within a minute of hearing that the copy is starting)
// is given up on: its thread is left to itself, and it fails the test.
std::vector<Outcome> laterStarts(const std::vector<QList<QUrl>>& files, bool frozen = false,
                                 Sleeper& pause = ThreadSleeper::shared())
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::optional<Outcome>> outcomes;
        std::size_t ended = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->outcomes.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::thread([shared, i, handed = files[i], &pause] {
            SingleInstance instance(pause);
            const SingleInstance::Start start = instance.start(handed);
            const std::lock_guard<std::mutex> hold(shared->mutex);
            shared->outcomes[i] = Outcome{start, instance.refusal()};
            ++shared->ended;
            shared->changed.notify_all();
        }).detach();
    }
    QElapsedTimer waited;
    waited.start();
    std::unique_lock<std::mutex> hold(shared->mutex);
    while (shared->ended < files.size() && waited.elapsed() < 90000) {
        if (frozen) {
            shared->changed.wait_for(hold, std::chrono::milliseconds(100));
        } else {
            hold.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            hold.lock();
        }
    }
    std::vector<Outcome> outcomes;
    for (const std::optional<Outcome>& outcome : shared->outcomes) {
        if (!outcome) ADD_FAILURE() << "a later start had not ended after " << waited.elapsed() << " ms";
        outcomes.push_back(outcome.value_or(Outcome{SingleInstance::Start::refused, QStringLiteral("(still waiting)")}));
    }
    return outcomes;
}

// What `later` gives, handling this thread's events until it has it.
std::vector<Outcome> handlingEventsUntil(std::future<std::vector<Outcome>>& later)
{
    while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return later.get();
}

Outcome laterStart(const QList<QUrl>& files, bool frozen = false)
{
    return laterStarts({files}, frozen).front();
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

// Whether a later start with `files` hands them over to `running`, which
// takes them as they were sent.
::testing::AssertionResult handsOverTo(SingleInstance& running, const QList<QUrl>& files)
{
    QSignalSpy received(&running, &SingleInstance::received);
    const auto [start, refusal] = laterStart(files);
    if (start != SingleInstance::Start::handedOver)
        return ::testing::AssertionFailure() << "the later start was not handed over: " << refusal.toStdString();
    if (!waitFor(received)) return ::testing::AssertionFailure() << "the running copy took nothing";
    if (received.first().first().value<QList<QUrl>>() != files)
        return ::testing::AssertionFailure() << "the running copy took other files";
    return ::testing::AssertionSuccess();
}

// The account of another person on this computer.
constexpr uid_t kNobody = 65534;

// A name in the abstract namespace, as the running copy chooses one.
std::string randomName()
{
    std::random_device random;
    std::string name = "velmora-";
    for (int i = 0; i < 32; ++i) name += "0123456789abcdef"[random() % 16];
    return name;
}

socklen_t abstractAddress(const std::string& name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Whether `fd` has something to read within `ms` milliseconds.
bool readable(int fd, int ms)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, ms) > 0;
}

// A process of another account, running `act` with the write end of a pipe
// to report on. It is killed, if still there, when this goes; an alarm ends
// it in any case, so that no test waits on it for good.
class OtherAccount {
public:
    explicit OtherAccount(const std::function<void(int report)>& act)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ends[0]);
            ::alarm(15);
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::_Exit(2);
            act(ends[1]);
            std::_Exit(0);
        }
        ::close(ends[1]);
        m_report = ends[0];
        ::fcntl(m_report, F_SETFL, O_NONBLOCK);
    }
    // A process that ended by itself must have ended clean; the kill here
    // and the alarm are this helper's own ends.
    ~OtherAccount()
    {
        if (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
            const bool endedHere = WIFSIGNALED(status) && (WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGALRM);
            if (!endedHere)
                velmora::test::expectCleanEnd({.started = true, .ended = true, .waitStatus = status, .output = {}},
                                              "The other account's process");
        }
        if (m_report >= 0) ::close(m_report);
    }
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    bool started() const { return m_pid > 0 && m_report >= 0; }
    // What it has reported so far, after waiting up to `ms` milliseconds for
    // the first of it.
    std::string report(int ms = 0)
    {
        if (ms > 0) readable(m_report, ms);
        char part[256];
        for (ssize_t got; (got = ::read(m_report, part, sizeof part)) > 0;) m_reported.append(part, static_cast<std::size_t>(got));
        return m_reported;
    }

private:
    pid_t m_pid = -1;
    int m_report = -1;
    std::string m_reported;
};

TEST(SingleInstanceTest, ALaterStartHandsItsFilesToTheRunningCopy)
{
    velmora::test::TempHome home;
    const fs::path lock = SingleInstance::lockPath();
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/letter one.pdf")),
                            QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))};
    EXPECT_FALSE(SingleInstance::handOver(files, lock)) << "nobody runs yet";

    SingleInstance first;
    first.ready();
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
    instance.ready();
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
            first.ready();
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

// The guard's two files follow the rule of the stores' files: a link the
// person made to a file of theirs is used through and stays a link, at a
// start and after the copy has ended; any other link refuses the start with
// the reason, and is left as it is.
TEST(SingleInstanceTest, TheGuardsFilesAreLinksOnlyWhenThePersonsOwn)
{
    const std::string noGuard = " Velmora cannot make sure that only one copy of it runs, so it does not start.";
    for (const char* fileName : {"instance.address", "instance.lock"}) {
        for (const velmora::test::LinkCase& c : velmora::test::linkCases()) {
            SCOPED_TRACE(std::string(fileName) + ": " + c.name);
            velmora::test::TempHome home;
            const fs::path lock = SingleInstance::lockPath();
            const fs::path at = lock.parent_path() / fileName;
            const fs::path leadsTo = home.root() / "dotfiles" / fileName;
            fs::create_directories(lock.parent_path());
            ::chmod(lock.parent_path().c_str(), 0700);
            velmora::test::plantLink(c, at, leadsTo, "");
            const fs::file_type leadsToType = fs::symlink_status(leadsTo).type();
            {
                SingleInstance first;
                const SingleInstance::Start started = first.start({});
                if (!c.followed) {
                    EXPECT_EQ(started, SingleInstance::Start::refused);
                    EXPECT_EQ(first.refusal().toStdString(), c.refusal(fileName) + noGuard);
                } else {
                    ASSERT_EQ(started, SingleInstance::Start::running) << first.refusal().toStdString();
                    first.ready();
                    EXPECT_TRUE(handsOverTo(first, {QUrl::fromLocalFile(QStringLiteral("/tmp/linked.pdf"))}));
                    EXPECT_TRUE(fs::is_symlink(at));
                }
            }
            EXPECT_TRUE(fs::is_symlink(at)) << "the link stays once the copy has ended";
            EXPECT_EQ(fs::read_symlink(at), leadsTo);
            EXPECT_EQ(fs::symlink_status(leadsTo).type(), leadsToType);
            if (c.followed && std::string(fileName) == "instance.address") {
                std::string name;
                { std::ifstream(leadsTo.string()) >> name; }
                EXPECT_EQ(name.rfind("velmora-", 0), 0u) << "the name was recorded through the link: " << name;
            }
            if (!c.followed && leadsToType == fs::file_type::regular) {
                EXPECT_EQ(velmora::test::contentsOf(leadsTo), "") << "nothing is written through the link";
            }
        }
    }
}

// On a full disk the refusal says why. A start that finds the name of a copy
// that ended recorded beside the lock listens under it again when nobody
// holds it, and writes nothing: it runs on a full disk too.
TEST(SingleInstanceTest, AFullDiskIsSaidAndARecordThatHoldsTheNameIsNotWrittenAgain)
{
    velmora::test::TempHome home;
    const fs::path address = SingleInstance::addressPath(SingleInstance::lockPath());
    {
        const AtomicFile::InjectedFailure full(AtomicFile::Step::create, ENOSPC);
        SingleInstance instance;
        EXPECT_EQ(instance.start({}), SingleInstance::Start::refused);
        EXPECT_EQ(instance.refusal().toStdString(),
                  "The file \"instance.address\" could not be written. The disk is full. Velmora cannot make sure "
                  "that only one copy of it runs, so it does not start.");
    }
    std::string recorded;
    {
        SingleInstance first;
        ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
        first.ready();
        recorded = velmora::test::contentsOf(address);
    }
    ASSERT_FALSE(recorded.empty());
    {
        const AtomicFile::InjectedFailure full(AtomicFile::Step::create, ENOSPC);
        SingleInstance again;
        ASSERT_EQ(again.start({}), SingleInstance::Start::running) << again.refusal().toStdString();
        again.ready();
        EXPECT_EQ(velmora::test::contentsOf(address), recorded);
        EXPECT_TRUE(handsOverTo(again, {QUrl::fromLocalFile(QStringLiteral("/tmp/full.pdf"))}));
    }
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
        ::testing::ExitedWithCode(0),
        "\\[This account has no home folder, so Velmora has nowhere to keep your files\\.\\]");
}

// A sleeper that does `act` at its first pause, and waits no real time.
class FirstPause final : public Sleeper {
public:
    explicit FirstPause(std::function<void()> act) : m_act(std::move(act)) {}
    bool sleep(double, std::stop_token) override
    {
        ++pauses;
        if (pauses == 1) m_act();
        return true;
    }
    int pauses = 0;

private:
    std::function<void()> m_act;
};

// A running copy in a process of its own, as the program is one: it holds
// the lock and listens under the name it recorded beside it, and never
// answers. A stopped copy (as a hung one is, once it is set up) takes no
// connection; a silent one takes the first start's files and says when it
// has them; one that stops while starting tells the first start that it is
// starting, as a copy building its window does, and then stops for good.
class StoppedCopy {
public:
    enum class Kind { stopped, silent, stopsWhileStarting };

    explicit StoppedCopy(const fs::path& lock, Kind kind = Kind::stopped)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        const std::string name = randomName();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ends[0]);
            // Longer than a start waited on it before it was bounded.
            ::alarm(kind == Kind::stopsWhileStarting ? 90 : 15);
            const int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address;
            const socklen_t size = abstractAddress(name, address);
            const std::string record = name + "\n";
            const int recorded = ::open(SingleInstance::addressPath(lock).c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (held < 0 || ::flock(held, LOCK_EX) != 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), size) != 0
                || ::listen(listener, 16) != 0 || recorded < 0
                || ::write(recorded, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
                std::_Exit(3);
            ::close(recorded);
            [[maybe_unused]] auto ready = ::write(ends[1], "r", 1);
            if (kind == Kind::silent) {
                // Everything up to the empty line that ends a hand-over.
                const int start = ::accept(listener, nullptr, nullptr);
                std::string got;
                char part[256];
                for (ssize_t n; got.find("\n\n") == std::string::npos && (n = ::read(start, part, sizeof part)) > 0;)
                    got.append(part, static_cast<std::size_t>(n));
                [[maybe_unused]] auto told = ::write(ends[1], "h", 1);
            }
            if (kind == Kind::stopsWhileStarting) {
                const int start = ::accept(listener, nullptr, nullptr);
                [[maybe_unused]] auto said = ::send(start, "starting\n", 9, MSG_NOSIGNAL);
                [[maybe_unused]] auto told = ::write(ends[1], "h", 1);
                ::raise(SIGSTOP);
            }
            for (;;) ::pause();
        }
        ::close(ends[1]);
        char ready = 0;
        const bool up = m_pid > 0 && readable(ends[0], 5000) && ::read(ends[0], &ready, 1) == 1;
        if (kind != Kind::stopped) {
            m_report = ends[0];
            m_ready = up;
            return;
        }
        if (up && ::kill(m_pid, SIGSTOP) == 0) {
            int status = 0;
            m_ready = ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
        }
        ::close(ends[0]);
    }
    ~StoppedCopy()
    {
        kill();
        if (m_report >= 0) ::close(m_report);
    }
    StoppedCopy(const StoppedCopy&) = delete;
    StoppedCopy& operator=(const StoppedCopy&) = delete;

    // Set up: it holds the lock and listens (and a stopped one is stopped).
    bool ready() const { return m_ready; }
    // Whether a silent copy has been handed a start's files, waiting up to
    // `ms` milliseconds for them.
    bool handedFiles(int ms)
    {
        char handed = 0;
        return m_report >= 0 && readable(m_report, ms) && ::read(m_report, &handed, 1) == 1 && handed == 'h';
    }
    // Ends it for good, as kill -9 does; it has gone (and its lock with it)
    // when this returns.
    void kill()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
    int m_report = -1;
};

// A copy that stops answering and is then killed while a later start waits
// on it: that start finds the lock free and is the one copy, with its files,
// rather than tell the person that a copy that has gone does not answer.
TEST(SingleInstanceTest, AStartWaitingOnACopyThatDiesRunsInItsPlace)
{
    velmora::test::TempHome home;
    const fs::path lock = SingleInstance::lockPath();
    fs::create_directories(lock.parent_path());
    ::chmod(lock.parent_path().c_str(), 0700);
    StoppedCopy copy(lock);
    ASSERT_TRUE(copy.ready());

    // The copy dies at the first pause, after a hand-over it did not answer.
    FirstPause pause([&copy] { copy.kill(); });
    SingleInstance later(pause);
    EXPECT_EQ(later.start({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))}, lock), SingleInstance::Start::running)
        << later.refusal().toStdString();
    EXPECT_EQ(pause.pauses, 1);

    // It holds the lock and takes what the next start hands over.
    later.ready();
    EXPECT_TRUE(handsOverTo(later, {QUrl::fromLocalFile(QStringLiteral("/tmp/next.pdf"))}));
}

// A start waits on a copy that takes its files and does not answer; that
// copy is killed, and by the time the start looks again its own wait is
// spent and a new copy holds the lock. The new copy answers only once it
// has set itself up, and gets a full wait of its own: the files go to it,
// rather than the person be told that Velmora does not answer.
TEST(SingleInstanceTest, ACopyThatTakesTheLockFromOneThatWasKilledGetsAFullWait)
{
    velmora::test::TempHome home;
    const fs::path lock = SingleInstance::lockPath();
    fs::create_directories(lock.parent_path());
    ::chmod(lock.parent_path().c_str(), 0700);
    StoppedCopy silent(lock, StoppedCopy::Kind::silent);
    ASSERT_TRUE(silent.ready());

    // The later start's first pause comes once the silent copy has gone; it
    // lasts until a new copy holds the lock, and longer than the later
    // start's whole wait (two seconds).
    std::promise<void> paused;
    std::promise<void> resumed;
    std::shared_future<void> resumption = resumed.get_future().share();
    FirstPause pause([&paused, resumption] {
        paused.set_value();
        resumption.wait_for(std::chrono::seconds(20));
    });
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/lease.pdf"))};
    auto later = std::async(std::launch::async, [&pause, &files, &lock] {
        SingleInstance instance(pause);
        const SingleInstance::Start start = instance.start(files, lock);
        return std::make_pair(start, instance.refusal());
    });
    bool resumedOnce = false;
    const auto resume = [&resumed, &resumedOnce] {
        if (!std::exchange(resumedOnce, true)) resumed.set_value();
    };
    const auto resumeOnFailure = qScopeGuard(resume);
    ASSERT_TRUE(silent.handedFiles(5000));
    silent.kill();
    ASSERT_EQ(paused.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    SingleInstance next;
    ASSERT_EQ(next.start({}, lock), SingleInstance::Start::running) << next.refusal().toStdString();
    QSignalSpy received(&next, &SingleInstance::received);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    next.ready();
    resume();
    while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto [start, refusal] = later.get();
    EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
    ASSERT_TRUE(waitFor(received));
    EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
    EXPECT_EQ(pause.pauses, 1);
}

TEST(SingleInstanceTest, ACopyThatDoesNotAnswerIsNeverToldAsTakingTheFiles)
{
    velmora::test::TempHome home;
    velmora::test::ScopedVariable runtime("XDG_RUNTIME_DIR", runtimeFolderIn(home).string());
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    first.ready();
    QSignalSpy received(&first, &SingleInstance::received);

    // The running copy is stopped (as a hung copy is): it handles nothing
    // while later starts wait, with files and without.
    // A refusal is only given once the later start has stopped waiting, so
    // that it returns one at all shows it does not wait for good; how long it
    // took depends on how busy the machine is and is not checked.
    for (const QList<QUrl>& files : {QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/lease.pdf"))}, QList<QUrl>{}}) {
        const auto [start, refusal] = laterStart(files, true);
        EXPECT_EQ(start, SingleInstance::Start::refused);
        EXPECT_EQ(refusal.toStdString(), kNoAnswer);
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

// Files under a folder with a long name, as a person selects a folder's
// documents and opens them all with Velmora.
std::vector<QUrl> manyFiles(int count)
{
    std::vector<QUrl> files;
    const QString folder = QStringLiteral("/home/person/Documents/Scanned at the office in December/Contracts and "
                                          "letters signed by both sides/");
    for (int i = 0; i < count; ++i)
        files.push_back(QUrl::fromLocalFile(folder + QStringLiteral("document %1 signed copy.pdf").arg(i, 5, 10, QLatin1Char('0'))));
    return files;
}

QList<QUrl> listOf(const std::vector<QUrl>& files)
{
    return QList<QUrl>(files.begin(), files.end());
}

// A start handing over more files than the running copy takes at once is told
// so, and tells the person what to do; it ends rather than try again. As many
// files as it does take (half as many here) are handed over whole.
TEST(SingleInstanceTest, AHandOverOfTooManyFilesIsRefusedAsSuchAndTheStartEnds)
{
    velmora::test::TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    first.ready();
    QSignalSpy received(&first, &SingleInstance::received);

    const QList<QUrl> tooMany = listOf(manyFiles(3000));
    ASSERT_GT(tooMany.size() * tooMany.first().toEncoded().size(), 256 * 1024);
    const auto [start, refusal] = laterStart(tooMany);
    EXPECT_EQ(start, SingleInstance::Start::refused);
    EXPECT_EQ(refusal.toStdString(),
              "Velmora is already open, but it cannot take this many files at once. Open fewer files at a time.");
    handleEventsFor(200);
    EXPECT_TRUE(received.isEmpty()) << "none of them is opened";

    EXPECT_TRUE(handsOverTo(first, listOf(manyFiles(1500))));
}

// A copy that holds the lock but is still building its window (seconds, on a
// busy machine) handles no event yet: a later start waits for it, however
// much longer than the two seconds a copy that says nothing gets, and its
// files go to it once the window is up.
TEST(SingleInstanceTest, ACopyStillBuildingItsWindowIsWaitedFor)
{
    velmora::test::TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    QSignalSpy received(&first, &SingleInstance::received);
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/lease.pdf"))};
    auto later = std::async(std::launch::async, [&files] { return laterStarts({files}, true); });
    // Its window takes three seconds, during which this thread handles nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    first.ready();
    const std::vector<Outcome> outcomes = handlingEventsUntil(later);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().first, SingleInstance::Start::handedOver) << outcomes.front().second.toStdString();
    ASSERT_TRUE(waitFor(received));
    EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
}

// The files of each start, one file each.
std::vector<QList<QUrl>> oneFileEach(int starts)
{
    std::vector<QList<QUrl>> files;
    for (int i = 0; i < starts; ++i) files.push_back({QUrl::fromLocalFile(QStringLiteral("/tmp/file %1.pdf").arg(i))});
    return files;
}

// Whether `received` took each start's files once, whichever came first.
::testing::AssertionResult tookEach(QSignalSpy& received, const std::vector<QList<QUrl>>& files)
{
    QElapsedTimer waited;
    waited.start();
    while (received.size() < static_cast<qsizetype>(files.size()) && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::multiset<QString> took;
    std::multiset<QString> handed;
    for (const QList<QVariant>& signal : received)
        for (const QUrl& file : signal.first().value<QList<QUrl>>()) took.insert(file.toString());
    for (const QList<QUrl>& start : files)
        for (const QUrl& file : start) handed.insert(file.toString());
    if (took != handed)
        return ::testing::AssertionFailure() << "took " << took.size() << " files of " << handed.size();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult allHandedOver(const std::vector<Outcome>& outcomes)
{
    int refused = 0;
    QString said;
    for (const Outcome& outcome : outcomes) {
        if (outcome.first == SingleInstance::Start::handedOver) continue;
        ++refused;
        said = outcome.second;
    }
    if (refused == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << refused << " of " << outcomes.size()
                                         << " starts were not handed over: " << said.toStdString();
}

// Twenty-five starts at once (a person opening files one by one from a list
// while Velmora starts): every one is waited for while the copy builds its
// window, more than the copy's queue of connections holds included, and
// each one's files are taken once.
TEST(SingleInstanceTest, TwentyFiveStartsAtOnceAllReachACopyThatIsStarting)
{
    velmora::test::TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    QSignalSpy received(&first, &SingleInstance::received);
    const std::vector<QList<QUrl>> files = oneFileEach(25);
    auto later = std::async(std::launch::async, [&files] { return laterStarts(files, true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    first.ready();
    EXPECT_TRUE(allHandedOver(handlingEventsUntil(later)));
    EXPECT_TRUE(tookEach(received, files));
}

// Connections to the running copy that another process of the person's
// opens and holds, saying nothing and reading nothing: as many as it can make
// in `count` tries, each given up on when the copy's queue is full.
std::vector<int> heldConnections(const fs::path& lock, int count)
{
    std::string name;
    { std::ifstream(SingleInstance::addressPath(lock).string()) >> name; }
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address;
        const socklen_t size = abstractAddress(name, address);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0) held.push_back(socket);
        else ::close(socket);
    }
    return held;
}

// Seventy starts at once (a person selecting seventy files and opening each
// with Velmora as it starts), while another process of the person's holds a
// hundred connections to the copy: every start is waited for and hands its
// files over once the window is up. No count of starts, nor of connections
// anyone holds, keeps a genuine start out.
TEST(SingleInstanceTest, SeventyStartsAtOnceReachACopyThatIsStartingWhateverConnectionsAreHeld)
{
    velmora::test::TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    QSignalSpy received(&first, &SingleInstance::received);
    const std::vector<int> held = heldConnections(SingleInstance::lockPath(), 100);
    const auto closeHeld = qScopeGuard([&held] {
        for (const int socket : held) ::close(socket);
    });
    EXPECT_FALSE(held.empty());
    const std::vector<QList<QUrl>> files = oneFileEach(70);
    auto later = std::async(std::launch::async, [&files] { return laterStarts(files, true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    first.ready();
    EXPECT_TRUE(allHandedOver(handlingEventsUntil(later)));
    EXPECT_TRUE(tookEach(received, files));
}

// How long a later start took to be refused, and what it was told.
struct Refusal {
    qint64 ms = 0;
    SingleInstance::Start start = SingleInstance::Start::running;
    std::string said;
};

Refusal timedLaterStart(const fs::path& lock)
{
    QElapsedTimer clock;
    clock.start();
    SingleInstance later;
    const SingleInstance::Start start = later.start({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))}, lock);
    return Refusal{clock.elapsed(), start, later.refusal().toStdString()};
}

// A copy that said it was starting and then stopped answering (frozen, or
// stopped) is refused within seconds, as one that never answered is; the
// bound checked holds on a loaded machine, and is far below the minute a
// start once waited after hearing "starting".
TEST(SingleInstanceTest, ACopyThatStopsAfterSayingItIsStartingIsRefusedWithinSeconds)
{
    velmora::test::TempHome home;
    const fs::path lock = SingleInstance::lockPath();
    fs::create_directories(lock.parent_path());
    ::chmod(lock.parent_path().c_str(), 0700);
    StoppedCopy copy(lock, StoppedCopy::Kind::stopsWhileStarting);
    ASSERT_TRUE(copy.ready());
    auto later = std::async(std::launch::async, [&lock] { return timedLaterStart(lock); });
    EXPECT_TRUE(copy.handedFiles(10000)) << "the copy never told the start that it was starting";
    const Refusal refusal = later.get();
    EXPECT_EQ(refusal.start, SingleInstance::Start::refused);
    EXPECT_EQ(refusal.said, kNoAnswer);
    EXPECT_LT(refusal.ms, 15000);
}

// A copy that keeps saying it is starting and never puts its window up: a
// later start ends within its whole wait (twenty seconds), refused, rather
// than wait on it for a minute.
TEST(SingleInstanceTest, TheWholeWaitOfALaterStartHasOneBound)
{
    velmora::test::TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    const Refusal refusal = timedLaterStart(SingleInstance::lockPath());
    EXPECT_EQ(refusal.start, SingleInstance::Start::refused);
    EXPECT_EQ(refusal.said, kNoAnswer);
    EXPECT_GE(refusal.ms, 20000) << "a copy that is starting is waited for in full";
    EXPECT_LT(refusal.ms, 30000);
}

// The small window a later start shows while it waits, when it is up.
QDialog* startingWord()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("startingWord") && top->isVisible()) return qobject_cast<QDialog*>(top);
    return nullptr;
}

// A later start that waits on a copy still building its window tells the
// person so, after a moment, until it ends; it goes once the files are
// handed over. Closing it (Escape) ends the wait, handing nothing over.
TEST(SingleInstanceTest, ALaterStartThatWaitsSaysThatVelmoraIsStarting)
{
    velmora::test::TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    QSignalSpy received(&first, &SingleInstance::received);
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/lease.pdf"))};

    // What each look at the screen saw while the later start waited.
    struct Seen {
        bool word = false;
        QString text;
        bool closed = false;
    };
    const auto waitWatching = [&files](Seen& seen, const std::function<void(QDialog&)>& then) {
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&seen, &then] {
            QDialog* word = startingWord();
            if (word == nullptr || seen.word) return;
            seen.word = true;
            if (const auto* text = word->findChild<KitText*>(QStringLiteral("startingWordText")))
                seen.text = text->shownText();
            then(*word);
        });
        look.start(20);
        SingleInstance later;
        const SingleInstance::Start start = later.startTelling(files, SingleInstance::lockPath());
        seen.closed = startingWord() == nullptr;
        return std::make_pair(start, later.refusal());
    };

    {
        SCOPED_TRACE("closed by the person");
        Seen seen;
        const auto [start, refusal] = waitWatching(seen, [](QDialog& word) {
            EXPECT_TRUE(gallery::grabBoth(word, QStringLiteral("starting-word")));
            QTest::keyClick(&word, Qt::Key_Escape);
        });
        EXPECT_TRUE(seen.word);
        EXPECT_EQ(start, SingleInstance::Start::stopped) << refusal.toStdString();
        EXPECT_TRUE(seen.closed);
    }
    {
        SCOPED_TRACE("the copy puts its window up");
        Seen seen;
        const auto [start, refusal] = waitWatching(seen, [&first](QDialog&) { first.ready(); });
        EXPECT_TRUE(seen.word);
        EXPECT_EQ(seen.text, QString::fromUtf8("Velmora is starting\u2026"));
        EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
        EXPECT_TRUE(seen.closed);
    }
    ASSERT_TRUE(waitFor(received));
    EXPECT_EQ(received.size(), 1) << "the start the person closed handed nothing over";
    EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
}

// A pause that says when any start first paused, and then pauses.
class FirstOfManyPauses final : public Sleeper {
public:
    bool sleep(double seconds, std::stop_token stop) override
    {
        if (m_pauses.fetch_add(1) == 0) m_first.set_value();
        return ThreadSleeper::shared().sleep(seconds, stop);
    }
    bool firstWithin(std::chrono::seconds most) { return m_paused.wait_for(most) == std::future_status::ready; }

private:
    std::atomic<int> m_pauses{0};
    std::promise<void> m_first;
    std::future<void> m_paused = m_first.get_future();
};

// Twenty-five starts wait on a copy that is stopped: its queue holds sixteen
// of them, and the rest find it busy. It is killed while they wait, and the
// next copy takes the lock and builds its window for longer than a start
// waits on a copy that says nothing. Every start gets a full wait from that
// copy, whether its connection was cut or never made, and hands it its files.
TEST(SingleInstanceTest, EveryStartWaitingOnACopyThatIsKilledWaitsForTheNextInFull)
{
    velmora::test::TempHome home;
    const fs::path lock = SingleInstance::lockPath();
    fs::create_directories(lock.parent_path());
    ::chmod(lock.parent_path().c_str(), 0700);
    StoppedCopy stopped(lock);
    ASSERT_TRUE(stopped.ready());

    FirstOfManyPauses pause;
    const std::vector<QList<QUrl>> files = oneFileEach(25);
    auto later = std::async(std::launch::async, [&files, &pause] { return laterStarts(files, true, pause); });
    const bool paused = pause.firstWithin(std::chrono::seconds(20));
    stopped.kill();
    SingleInstance next;
    const SingleInstance::Start started = next.start({}, lock);
    QSignalSpy received(&next, &SingleInstance::received);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    next.ready();
    const std::vector<Outcome> outcomes = handlingEventsUntil(later);
    ASSERT_TRUE(paused) << "no start found the stopped copy busy";
    ASSERT_EQ(started, SingleInstance::Start::running) << next.refusal().toStdString();
    // A start that found the lock free between the kill and the next copy
    // ran in the dead copy's place (and ended with its thread here); every
    // other one handed its files to the next copy. None was refused.
    std::vector<QList<QUrl>> handedFiles;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_NE(outcomes[i].first, SingleInstance::Start::refused) << outcomes[i].second.toStdString();
        if (outcomes[i].first != SingleInstance::Start::handedOver) continue;
        handedFiles.push_back(files[i]);
    }
    EXPECT_TRUE(tookEach(received, handedFiles));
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
    first.ready();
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
        first.ready();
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
            ::testing::ExitedWithCode(c.starts ? 0 : 1),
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

// A name recorded beside the lock may be listened under by another account
// (it took the name of a copy that ended, which anyone may see): a later
// start hands it nothing, though it answers as a copy would, and then hands
// over to this user's copy once that one listens.
TEST(SingleInstanceTest, AnotherAccountUnderTheRecordedNameIsHandedNothingAndBlocksNothing)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as another account";
    velmora::test::TempHome home;
    const fs::path lock = SingleInstance::lockPath();
    fs::create_directories(lock.parent_path());
    ::chmod(lock.parent_path().c_str(), 0700);
    // This user's copy holds the lock, and does not listen yet.
    const int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string taken = randomName();
    { std::ofstream(SingleInstance::addressPath(lock).string()) << taken << "\n"; }

    // The other account listens under that name, takes every connection,
    // reports what it is sent, and says it took the files.
    OtherAccount other([&taken](int report) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t size = abstractAddress(taken, address);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(listener, 16) != 0)
            std::_Exit(3);
        [[maybe_unused]] auto ready = ::write(report, "listening;", 10);
        for (;;) {
            if (!readable(listener, 20000)) std::_Exit(0);
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            char data[4096];
            ssize_t got = 0;
            if (readable(connection, 1000)) got = ::read(connection, data, sizeof data);
            if (got > 0) {
                [[maybe_unused]] auto sent = ::send(connection, "ok\n", 3, MSG_NOSIGNAL);
                [[maybe_unused]] auto told = ::write(report, "sent files;", 11);
            }
            ::close(connection);
        }
    });
    ASSERT_TRUE(other.started());
    ASSERT_EQ(other.report(5000), "listening;");

    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/deed.pdf"))};
    {
        SCOPED_TRACE("this user's copy never listens");
        const auto [start, refusal] = laterStart(files);
        EXPECT_EQ(start, SingleInstance::Start::refused);
        EXPECT_EQ(refusal.toStdString(), kNoAnswer);
    }
    {
        SCOPED_TRACE("this user's copy listens a little later");
        SingleInstance first;
        first.ready();
        QSignalSpy received(&first, &SingleInstance::received);
        // The copy starts listening while the later start pauses after
        // finding nobody there, however long either thread takes to get
        // there.
        std::promise<void> pausing;
        std::promise<void> listened;
        std::shared_future<void> hasListened = listened.get_future().share();
        auto later = std::async(std::launch::async, [files, &pausing, hasListened] {
            FirstPause pause([&pausing, hasListened] {
                pausing.set_value();
                hasListened.wait();
            });
            SingleInstance instance(pause);
            const SingleInstance::Start start = instance.start(files);
            return std::make_pair(start, instance.refusal());
        });
        pausing.get_future().wait();
        const bool listening = first.listen(lock);
        listened.set_value();
        ASSERT_TRUE(listening);
        QElapsedTimer waited;
        waited.start();
        while (later.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const auto [start, refusal] = later.get();
        EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
        ASSERT_TRUE(waitFor(received));
        EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
    }
    EXPECT_EQ(other.report(), "listening;") << "the other account was sent nothing";
    ::close(held);
}

// The other account's process runs code of this program's: a failure
// status at its end fails the test that started it.
TEST(SingleInstanceTest, AnotherAccountsProcessThatFailsFailsItsTest)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as another account";
    EXPECT_NONFATAL_FAILURE(
        {
            OtherAccount other([](int) { std::_Exit(4); });
            EXPECT_TRUE(other.started());
            // Its report closes as it ends, with nothing in it.
            EXPECT_EQ(other.report(5000), "");
        },
        "The other account's process exited with status 4");
}

// The running copy takes nothing from a process of another account that
// finds its name, and tells it nothing.
TEST(SingleInstanceTest, TheRunningCopyTakesNothingFromAnotherAccount)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can act as another account";
    velmora::test::TempHome home;
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Start::running) << first.refusal().toStdString();
    first.ready();
    QSignalSpy received(&first, &SingleInstance::received);
    std::string name;
    { std::ifstream(SingleInstance::addressPath(SingleInstance::lockPath()).string()) >> name; }
    ASSERT_FALSE(name.empty());

    OtherAccount other([&name](int report) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t size = abstractAddress(name, address);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
            [[maybe_unused]] auto told = ::write(report, "no connection", 13);
            return;
        }
        const std::string message = "file:///tmp/planted.pdf\n\n";
        [[maybe_unused]] auto sent = ::send(socket, message.data(), message.size(), MSG_NOSIGNAL);
        char answer[16];
        const ssize_t got = readable(socket, 3000) ? ::read(socket, answer, sizeof answer) : -2;
        const char* said = got > 0 ? "answered" : got == -2 ? "no answer in time" : "closed";
        [[maybe_unused]] auto told = ::write(report, said, std::strlen(said));
    });
    ASSERT_TRUE(other.started());
    QElapsedTimer waited;
    waited.start();
    std::string report;
    while ((report = other.report()).empty() && waited.elapsed() < 6000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(report, "closed");
    handleEventsFor(200);
    EXPECT_TRUE(received.isEmpty());

    // A start of this user's is still handed over to it.
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/mine.pdf"))};
    const auto [start, refusal] = laterStart(files);
    EXPECT_EQ(start, SingleInstance::Start::handedOver) << refusal.toStdString();
    ASSERT_TRUE(waitFor(received));
    EXPECT_EQ(received.first().first().value<QList<QUrl>>(), files);
}

// Which windows were raised, in order.
class RaiseLog : public QObject {
public:
    explicit RaiseLog(std::initializer_list<QWidget*> windows)
    {
        for (QWidget* window : windows) window->installEventFilter(this);
    }
    QStringList raised;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ZOrderChange) raised.append(watched->objectName());
        return false;
    }
};

// Waits until `window` is the active window, for a second at most.
bool becomesActive(QWidget* window)
{
    QElapsedTimer timer;
    timer.start();
    while (QApplication::activeWindow() != window && timer.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return QApplication::activeWindow() == window;
}

// A later start brings the running copy's window forward. What is open over
// the window (a sheet, a question over the sheet) comes forward with it and
// stays over it, and the person lands in the topmost of them: the window
// under a sheet never comes up over it nor takes the keyboard from it.
TEST(SingleInstanceTest, TheWindowBroughtForwardKeepsWhatIsOpenOverItOnTop)
{
    QWidget window;
    window.setObjectName(QStringLiteral("home"));
    window.resize(500, 400);
    QWidget elsewhere;
    elsewhere.setObjectName(QStringLiteral("elsewhere"));
    window.show();
    elsewhere.show();
    RaiseLog log{&window, &elsewhere};

    // Nothing open over it: the window itself comes forward.
    elsewhere.activateWindow();
    ASSERT_TRUE(becomesActive(&elsewhere));
    SingleInstance::bringForward(window);
    EXPECT_TRUE(becomesActive(&window));
    EXPECT_EQ(log.raised, QStringList{QStringLiteral("home")});

    QDialog sheet(&window);
    sheet.setObjectName(QStringLiteral("sheet"));
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    QMessageBox question(QMessageBox::Question, QStringLiteral("Velmora"), QStringLiteral("Remove it?"),
                         QMessageBox::Yes | QMessageBox::No, &sheet);
    question.setObjectName(QStringLiteral("question"));
    question.setWindowModality(Qt::WindowModal);
    question.open();
    ASSERT_TRUE(becomesActive(&question));
    sheet.installEventFilter(&log);
    question.installEventFilter(&log);

    elsewhere.activateWindow();
    ASSERT_TRUE(becomesActive(&elsewhere));
    log.raised.clear();
    SingleInstance::bringForward(window);
    EXPECT_TRUE(becomesActive(&question)) << "active: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    EXPECT_EQ(log.raised, (QStringList{QStringLiteral("home"), QStringLiteral("sheet"), QStringLiteral("question")}));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(question.isVisible());
}

} } // namespace
} // namespace velmora::app
