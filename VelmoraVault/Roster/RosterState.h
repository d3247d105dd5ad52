#pragma once

#include "VelmoraVault/Roster/Roster.h"

#include <cstdint>
#include <vector>

namespace velmora {

// The settled state of a verified chain.
struct RosterState {
    Roster head;
    std::int64_t version = 0;
    // SHA-256 of the head's signing text.
    Bytes headHash;
    std::vector<RosterEntry> acting;
    std::vector<RosterEntry> amenders;
    std::vector<RosterEntry> members;
    std::vector<RosterEntry> inert;
    // Every version, genesis first.
    std::vector<SignedRoster> chain;

    friend bool operator==(const RosterState&, const RosterState&) = default;
};

} // namespace velmora
