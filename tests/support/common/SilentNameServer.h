#pragma once

// A computer whose name server takes every question and never answers, as
// on a network that has lost its route: a child process with a network of
// its own (loopback only, where a server on port 53 reads nothing) and its
// own view of /etc/resolv.conf naming that server. Nothing leaves the child.

#include <chrono>
#include <functional>
#include <optional>

namespace velmora::testing {

struct SilentNameServerRun {
    // The child's exit status: what `work` returned (0 to 199); -1 when it
    // had not ended after the time allowed and was killed, or when a signal
    // ended it or, in a build that checks for leaks, `work` leaked (each
    // recorded as a failure of the running test).
    int status = 0;
    // From the start of `work` to the child's end, as the parent saw it.
    std::chrono::milliseconds took{0};
};

// Runs `work` in such a child; none when this computer cannot give a process
// its own network and mounts (not run by root).
std::optional<SilentNameServerRun> withSilentNameServer(const std::function<int()>& work,
                                                        std::chrono::seconds most = std::chrono::seconds(90));

} // namespace velmora::testing
