#pragma once

#include "tests/support/directory/FakeDirectory.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace velmora::testing {

// The directory's join-offer endpoints, kept in the fake's shared state under
// "join_offers" (by lower-case offer id) and "join_rosters" (by locator).
//
// An offer goes "open" -> "claimed" -> "revealed" -> "accepted" ->
// "admitted", or ends "declined" or "expired". Reads and acts of the joining
// device need "Velmora-Offer-Status" to hash to the offer's status secret
// hash; the claimer read needs "Velmora-Claim" to be the stored claim
// signature. Refusals carry "error" and "code" ("offer-gone",
// "wrong_state", "forbidden", "bad_request").
struct FakeJoinOffers {
    // Installs the join handlers. Offers expire `lifetime` seconds after they
    // are posted, by `clock` (which must outlive the fake).
    static void install(FakeDirectory& fake, const Clock& clock, double lifetime = 600);

    // A minimal roster store for the join's last step: GET
    // "/api/marks/<locator>/roster" answers {"chain", "admissions"}, POST
    // appends the posted version and its admissions and marks the offer an
    // admission names as admitted.
    static void installRosters(FakeDirectory& fake);
    static void seedChain(FakeDirectory& fake, const std::string& locator, const nlohmann::json& chain);

    // The stored record of an offer (null when there is none).
    static nlohmann::json offer(FakeDirectory& fake, const std::string& offerID);
    // Ends an offer at once.
    static void expire(FakeDirectory& fake, const std::string& offerID);
};

} // namespace velmora::testing
