#pragma once

#include "VelmoraVault/Roster/Roster.h"

#include <cstdint>

namespace velmora {

// The version and head hash of a roster this device has seen; version 0 means
// nothing is pinned yet.
struct RosterPin {
    std::int64_t version = 0;
    Bytes hash;

    static RosterPin of(const Roster& roster) { return RosterPin{roster.version, roster.hash()}; }

    friend bool operator==(const RosterPin&, const RosterPin&) = default;
};

} // namespace velmora
