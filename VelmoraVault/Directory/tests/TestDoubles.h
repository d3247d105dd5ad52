#pragma once

#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Support/Date.h"

#include <vector>

namespace velmora::testing {

// A sleeper that waits no real time: it records each wait and moves the
// clock on by it, unless the stop token has been set.
class RecordingSleeper final : public Sleeper {
public:
    explicit RecordingSleeper(FixedClock& clock) : m_clock(clock) {}
    bool sleep(double seconds, std::stop_token stop) override
    {
        if (stop.stop_requested()) return false;
        waits.push_back(seconds);
        if (seconds > 0) m_clock.advance(seconds);
        return true;
    }
    std::vector<double> waits;

private:
    FixedClock& m_clock;
};

} // namespace velmora::testing
