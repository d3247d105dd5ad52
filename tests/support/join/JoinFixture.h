#pragma once

#include "VelmoraVault/Roster/Joining.h"
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/chain/TestKey.h"

#include <string>
#include <utility>

namespace velmora::test {

// Two devices of one join: a mark whose genesis holds a "Mac" device (the
// admitting device) and an "iPhone" device, and a joining device with its own
// signing key. Signs what each side signs, with real keys.
struct JoinFixture {
    Date now{1'700'003'600};
    ChainBuilder builder{Date{1'700'000'000},
                         {{RosterEntry::Kind::device, "Mac"}, {RosterEntry::Kind::device, "iPhone"}}};
    TestKey joiningKey = TestKey::generate();
    Uuid joiningEntryID = Uuid::random();
    std::string audience = "https://directory.example";

    const TestKey& admitterKey() const { return builder.firstDevice(); }
    RosterEntry own() const { return builder.head().entries.front(); }
    RosterState state() const { return builder.verify(builder.wire()); }
    static RosterChain::DeriveLocator derive() { return ChainBuilder::locatorFunction(); }

    JoinerSession session(DevicePlatform platform = DevicePlatform::mac) const;
    Bytes signOffer(const JoinOfferFields& offer) const;
    Bytes signClaim(const JoinClaimFields& claim) const;

    // Appends the version that adds `entry`, signed by the admitting device at
    // `at`, and the admission for it, also signed by the admitting device.
    std::pair<SignedRoster, SignedAdmission> admit(const RosterEntry& entry, const JoinClaimFields& claim, Date at);
};

} // namespace velmora::test
