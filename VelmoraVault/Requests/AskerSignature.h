#pragma once

#include "VelmoraVault/Requests/RequestRecords.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::Requests {

// The checks on an ask's own signature. Pure; callable from any thread.

// couldNotCheck naming the first question of a kind this version does not
// know; none when every kind is known.
std::optional<AskerCheck> kindCheck(const Ask& ask);

// The requester locator and the statement the asker's device signed, rebuilt
// from the received record; none without a requester locator or signing time.
std::optional<std::pair<std::string, Bytes>> signedStatement(const Ask& ask);

// The verdict against the devices' public keys (DER), tried in order.
AskerCheck checkSignature(const Ask& ask, const std::vector<Bytes>& keys);

// SHA-256 of the rebuilt statement in lower-case hex, for a signed ask only;
// it does not depend on whether the signature verifies.
std::optional<std::string> askHash(const Ask& ask);

// The claim as a claim request: an unknown mode reads as a predicate, which
// never matters because the kind check runs first.
Canonical::ClaimRequest claimRequest(const Claim& claim);

} // namespace velmora::Requests
