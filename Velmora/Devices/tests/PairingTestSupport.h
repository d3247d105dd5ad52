#pragma once

// What the pairing screens' tests share: a sleeper that records each wait
// with what had been asked before it, and optionally moves a clock on.

#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Support/Date.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::app::test {

class PacedSleeper final : public Sleeper {
public:
    // `asked` tells how many calls the follow had made when a wait began;
    // `clock`, when given, moves on by each wait.
    explicit PacedSleeper(std::function<int()> asked = {}, FixedClock* clock = nullptr)
        : m_asked(std::move(asked)), m_clock(clock)
    {
    }

    struct Wait {
        double seconds;
        int askedBefore;
        bool operator==(const Wait&) const = default;
    };

    bool sleep(double seconds, std::stop_token stop) override
    {
        if (stop.stop_requested()) return false;
        {
            std::lock_guard guard(m_lock);
            m_waits.push_back({seconds, m_asked ? m_asked() : 0});
        }
        // A short real pause lets the other side act between two asks.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (m_clock && seconds > 0) {
            std::lock_guard guard(m_lock);
            m_clock->advance(seconds);
        }
        return !stop.stop_requested();
    }

    std::vector<Wait> waits() const
    {
        std::lock_guard guard(m_lock);
        return m_waits;
    }

private:
    std::function<int()> m_asked;
    FixedClock* m_clock;
    mutable std::mutex m_lock;
    std::vector<Wait> m_waits;
};

} // namespace velmora::app::test
