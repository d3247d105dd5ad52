#pragma once

// A sleeper whose every wait lasts until the test opens the gate, or the
// loop that waits is stopped: a test decides when "the next poll" comes.

#include "VelmoraVault/Directory/Sleeper.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::testing {

class GateSleeper final : public Sleeper {
public:
    std::atomic<bool> open{false};
    bool sleep(double, std::stop_token stop) override
    {
        while (!open && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !stop.stop_requested();
    }
};

} // namespace velmora::testing
