#include "tests/support/common/SilentNameServer.h"

#include "tests/support/common/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

// Exit statuses of the child's own set-up; `work` keeps below them, and
// below velmora::test::kChildLeaked, the child's end when `work` lost memory.
constexpr int kNoNamespaces = 250;
constexpr int kSetUpFailed = 251;

bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// A server that is there, so that questions are not refused, and that
// never reads or answers them.
bool silentServer()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Kept open for the child's life.
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool resolverNamesIt()
{
    char path[] = "/tmp/velmora-resolv-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return false;
    // One try of twenty seconds: long beside any bound a caller sets.
    const char text[] = "nameserver 127.0.0.1\noptions timeout:20 attempts:1\n";
    const bool written = ::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
    ::close(fd);
    const bool mounted = written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path);
    return mounted;
}

} // namespace

std::optional<SilentNameServerRun> withSilentNameServer(const std::function<int()>& work, std::chrono::seconds most)
{
    using Clock = std::chrono::steady_clock;
    std::fflush(nullptr);
    const Clock::time_point began = Clock::now();
    const pid_t child = velmora::test::forkChild();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) ::_exit(kNoNamespaces);
        // The bind mount below stays in this child's view.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kSetUpFailed);
        if (!loopbackUp() || !silentServer() || !resolverNamesIt()) ::_exit(kSetUpFailed);
        const int status = work();
        velmora::test::endChild(status < 0 || status > 199 ? 199 : status);
    }
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() - began > most) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return SilentNameServerRun{-1, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    // A child that a signal ended crashed in `work`, or a sanitizer ended it:
    // a failure of the test, never a computer without namespaces. So is one
    // whose `work` lost memory, as the report above says.
    if (WIFSIGNALED(status) || WEXITSTATUS(status) == velmora::test::kChildLeaked) {
        velmora::test::expectCleanEnd({.started = true, .ended = true, .waitStatus = status, .output = {}},
                                      "The child with the silent name server");
        return SilentNameServerRun{-1, took};
    }
    if (WEXITSTATUS(status) == kNoNamespaces || WEXITSTATUS(status) == kSetUpFailed) return std::nullopt;
    return SilentNameServerRun{WEXITSTATUS(status), took};
}

} // namespace velmora::testing
