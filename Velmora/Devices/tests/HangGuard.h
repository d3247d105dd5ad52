#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::app::test {

// Qt Bluetooth asks the system's Bluetooth service over the system bus and
// waits on the main thread for its answers. A bus that takes calls but never
// answers would stall a test for the bus's own time-outs, again and again;
// this guard ends the test process with a plain message instead. The budget
// is far beyond what a test takes when the bus answers or is absent.
class HangGuard {
public:
    explicit HangGuard(std::string what, std::chrono::seconds budget = std::chrono::seconds(10))
        : m_watch([this, what = std::move(what), budget] {
              std::unique_lock lock(m_lock);
              if (m_done.wait_for(lock, budget, [this] { return m_finished; })) return;
              std::fprintf(stderr,
                           "%s did not finish within %lld s: Qt Bluetooth is waiting on a system bus or "
                           "Bluetooth service that does not answer. Ending the test instead of waiting.\n",
                           what.c_str(), static_cast<long long>(budget.count()));
              std::fflush(stderr);
              std::_Exit(3);
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_watch.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch; // last: starts once the rest is ready
};

} // namespace velmora::app::test
