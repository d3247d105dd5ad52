/*
 * Blocks the calling thread until a steady-clock deadline passes or the stop token fires.
 */
#include "VelmoraVault/Directory/Sleeper.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace velmora {

bool ThreadSleeper::sleep(double seconds, std::stop_token stop)
{
    if (stop.stop_requested()) return false;
    // Written as a negation so that NaN, which fails every comparison, also returns at once.
    if (!(seconds > 0)) return true;
    // A week bounds any single wait so the deadline stays representable.
    const double bounded = std::isfinite(seconds) ? std::min(seconds, 7 * 86400.0) : 7 * 86400.0;
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounded));
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up cannot end the wait early.
    wake.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

ThreadSleeper& ThreadSleeper::shared()
{
    static ThreadSleeper sleeper;
    return sleeper;
}

} // namespace velmora
