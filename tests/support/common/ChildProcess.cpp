#include "tests/support/common/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_LEAK_CHECK 1
#endif
#endif
#ifdef VELMORA_LEAK_CHECK
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace velmora::test {

bool ChildEnd::clean() const
{
    return started && ended && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0 && !holdsSanitizerReport(output);
}

std::string ChildEnd::told() const
{
    if (!started) return "did not start";
    std::string how;
    if (!ended) {
        how = "did not end within the time allowed and was killed";
    } else if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        const char* name = ::strsignal(signal);
        how = "was ended by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
    } else {
        how = "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
        if (WEXITSTATUS(waitStatus) == kChildLeaked) how += " (it leaked)";
    }
    return holdsSanitizerReport(output) ? how + " after a sanitizer report" : how;
}

bool holdsSanitizerReport(std::string_view output)
{
    // The first line of each report: ASan's and LSan's "==<pid>==ERROR: ..."
    // and UBSan's "<file>:<line>:<column>: runtime error: ...", or its
    // "ERROR: UndefinedBehaviorSanitizer: SEGV ..." for a fatal signal.
    for (const std::string_view heading :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "ERROR: UndefinedBehaviorSanitizer", ": runtime error: "})
        if (output.find(heading) != std::string_view::npos) return true;
    return false;
}

bool leaksChecked()
{
#ifdef VELMORA_LEAK_CHECK
    return true;
#else
    return false;
#endif
}

namespace {

#ifdef VELMORA_LEAK_CHECK
// A forked child runs only the thread that forked; the fork copied the
// other threads' memory, and with it what they held on their stacks and in
// their thread storage (which sits in the same mapping). The leak check
// cannot stop those threads to read their stacks, so it would count what
// only they pointed to as lost by the child. What they held is the parent's:
// their stacks are read as the running threads' stacks are.

struct Span {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Each mapping that the sanitizer places the stack of a thread in, other
// than this thread's own. A stack's mapping may hold more than the stack
// (its thread's storage, a neighbour merged into it): a few places across
// it are asked about.
std::vector<Span> stacksOfOtherThreads()
{
    std::vector<Span> stacks;
    const int here = 0;
    const auto ownStack = reinterpret_cast<std::uintptr_t>(&here);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        Span span;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &span.begin, &span.end, permissions) != 3) continue;
        if (permissions[0] != 'r' || permissions[1] != 'w' || span.end <= span.begin) continue;
        if (ownStack >= span.begin && ownStack < span.end) continue;
        const std::uintptr_t step = std::max<std::uintptr_t>((span.end - span.begin) / 16, 1);
        bool stack = false;
        for (std::uintptr_t at = span.begin + step / 2; at < span.end && !stack; at += step) {
            char name[8];
            void* region = nullptr;
            std::size_t size = 0;
            const char* kind = __asan_locate_address(reinterpret_cast<void*>(at), name, sizeof name, &region, &size);
            stack = kind && std::strcmp(kind, "stack") == 0;
        }
        if (stack) stacks.push_back(span);
    }
    return stacks;
}

// Copies a stack word by word: the sanitizer still marks the parts of a
// frame no variable owns, which a checked copy would refuse to read.
__attribute__((no_sanitize("address"))) void copyWords(const volatile std::uintptr_t* from, std::size_t words,
                                                       std::uintptr_t* to)
{
    for (std::size_t i = 0; i < words; ++i) to[i] = from[i];
}

// The process that holds what the other threads held, and the copy it
// holds it in.
pid_t heldIn = 0;

void holdWhatOtherThreadsHeld()
{
    if (heldIn == ::getpid()) return;
    heldIn = ::getpid();
    // A thread this child starts may be given the stack of one it did not
    // keep, and write over what it held: the leak check reads a copy made
    // now. Only the pages in memory were ever used.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<Span> used;
    std::size_t total = 0;
    for (const Span& stack : stacksOfOtherThreads()) {
        std::vector<unsigned char> resident((stack.end - stack.begin + page - 1) / page);
        if (::mincore(reinterpret_cast<void*>(stack.begin), stack.end - stack.begin, resident.data()) != 0)
            std::fill(resident.begin(), resident.end(), 1);
        for (std::size_t i = 0; i < resident.size(); ++i) {
            if (!(resident[i] & 1)) continue;
            const std::uintptr_t at = stack.begin + i * page;
            if (!used.empty() && used.back().end == at) used.back().end = at + page;
            else used.push_back({at, at + page});
            total += page;
        }
    }
    if (total == 0) return;
    void* copy = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) {
        for (const Span& span : used)
            __lsan_register_root_region(reinterpret_cast<const void*>(span.begin), span.end - span.begin);
        return;
    }
    auto* to = static_cast<std::uintptr_t*>(copy);
    for (const Span& span : used) {
        const std::size_t words = (span.end - span.begin) / sizeof(std::uintptr_t);
        copyWords(reinterpret_cast<const volatile std::uintptr_t*>(span.begin), words, to);
        to += words;
    }
    __lsan_register_root_region(copy, total);
}
#endif

} // namespace

pid_t forkChild()
{
    const pid_t pid = ::fork();
#ifdef VELMORA_LEAK_CHECK
    if (pid == 0) holdWhatOtherThreadsHeld();
#endif
    return pid;
}

bool checkedForLeaks()
{
#ifdef VELMORA_LEAK_CHECK
    holdWhatOtherThreadsHeld();
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

namespace {

int* volatile lost = nullptr;

} // namespace

void loseMemory()
{
    std::thread([] {
        lost = new int[64]{};
        lost = nullptr;
    }).join();
}

void endChild(int status)
{
    std::fflush(nullptr);
    ::_exit(checkedForLeaks() ? status : kChildLeaked);
}

namespace {

void failWith(const ChildEnd& end, const std::string& who)
{
    ADD_FAILURE() << who << " " << end.told()
                  << (end.output.empty() ? std::string(".") : ". What it wrote:\n" + end.output);
}

} // namespace

void expectCleanEnd(const ChildEnd& end, const std::string& who)
{
    if (!end.clean()) failWith(end, who);
}

bool expectEndedBy(int signal, const ChildEnd& end, const std::string& who)
{
    const bool endedBy = end.started && end.ended && WIFSIGNALED(end.waitStatus) && WTERMSIG(end.waitStatus) == signal
                         && !holdsSanitizerReport(end.output);
    if (!endedBy) failWith(end, who);
    return endedBy;
}

ChildOutput::ChildOutput() : m_fd(::memfd_create("child-output", MFD_CLOEXEC)) {}

ChildOutput::~ChildOutput()
{
    if (m_fd >= 0) ::close(m_fd);
}

std::string ChildOutput::text() const
{
    std::string text;
    char part[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(m_fd, part, sizeof part, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(part, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds most)
{
    const auto deadline = std::chrono::steady_clock::now() + most;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(std::string who, const std::string& program, const std::vector<std::string>& arguments,
                           Options options)
    : m_who(std::move(who)), m_most(options.most)
{
    // One socket carries both ways: this end can be written without a
    // SIGPIPE once the child has gone, and its writing half closed alone.
    int ends[2] = {-1, -1};
    if (options.talk && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.talk) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, m_output.fd(), 1);
    }
    posix_spawn_file_actions_adddup2(&actions, m_output.fd(), 2);

    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.environment) {
        for (std::string& variable : *options.environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    // A child takes the processors of the thread that starts it: this
    // thread is narrowed to them while it does, then given its own back.
    cpu_set_t own;
    CPU_ZERO(&own);
    const bool narrowed = options.cores && ::sched_getaffinity(0, sizeof own, &own) == 0 && [&] {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < *options.cores; ++cpu) {
            if (!CPU_ISSET(cpu, &own)) continue;
            CPU_SET(cpu, &some);
            ++taken;
        }
        return ::sched_setaffinity(0, sizeof some, &some) == 0;
    }();
    pid_t pid = -1;
    const int spawned = m_output.fd() < 0 || (options.cores && !narrowed)
                            ? EBADF
                            : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                                            options.environment ? envp.data() : environ);
    if (narrowed) ::sched_setaffinity(0, sizeof own, &own);
    posix_spawn_file_actions_destroy(&actions);
    if (options.talk) {
        ::close(ends[1]);
        m_talk = ends[0];
    }
    if (spawned == 0) m_pid = pid;
}

ChildProcess::~ChildProcess()
{
    if (!m_finished) expectCleanEnd(finish(), m_who);
    if (m_talk >= 0) ::close(m_talk);
}

bool ChildProcess::writeLine(const std::string& line)
{
    const std::string bytes = line + "\n";
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(m_talk, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> ChildProcess::readLine()
{
    for (;;) {
        char c = 0;
        const ssize_t n = ::recv(m_talk, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (takeLine(c)) return std::exchange(m_partial, std::string());
    }
}

bool ChildProcess::takeLine(char c)
{
    if (c == '\n') return true;
    m_partial.push_back(c);
    return false;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds most)
{
    const auto deadline = std::chrono::steady_clock::now() + most;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{m_talk, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char c = 0;
        const ssize_t n = ::recv(m_talk, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (takeLine(c)) return std::exchange(m_partial, std::string());
    }
}

ChildEnd ChildProcess::finish()
{
    m_finished = true;
    ChildEnd end;
    if (m_pid <= 0) return end;
    end.started = true;
    if (m_talk >= 0) ::shutdown(m_talk, SHUT_WR);
    // Answers nobody read are taken off the socket while it ends, so that
    // no write of its own holds it up.
    std::thread drain;
    if (m_talk >= 0)
        drain = std::thread([fd = m_talk] {
            char part[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, part, sizeof part, 0);
                if (n == 0 || (n < 0 && errno != EINTR)) break;
            }
        });
    const std::optional<int> status = waitForChild(m_pid, m_most);
    if (drain.joinable()) {
        // The child has gone; whatever it left is read to the end.
        ::shutdown(m_talk, SHUT_RD);
        drain.join();
    }
    end.ended = status.has_value();
    end.waitStatus = status.value_or(0);
    end.output = m_output.text();
    if (end.clean() && !end.output.empty()) std::cerr << m_who << " wrote:\n" << end.output << std::flush;
    return end;
}

} // namespace velmora::test
