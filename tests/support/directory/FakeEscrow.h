#pragma once

#include "tests/support/directory/FakeDirectory.h"
#include "VelmoraVault/Support/Bytes.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace velmora::testing {

// The directory's processor and escrow endpoints, kept in the fake's shared
// state under "processors" (by locator) and "escrow" (grants by id, each with
// its sealed text, its count of opens, its outcome and its purge record).
// Every signature is checked against the keys a mark's stored record
// authorizes (the head's device and member entries, or the mark key of a
// mark without a device list): install FakeMarks beside it.
//   POST /api/processors                     registration; 401 bad signature
//   GET  /api/processors[?task=t]            {"processors": [...]}, by task
//   GET  /api/marks/{l}/escrow               {"grants": [...]} for role=processor
//                                            or role=subject, read signed as an
//                                            inbox read
//   POST /api/escrow/grants/{id}/grant       the subject's deposit, signed over
//                                            its hash; {"sealed_hash"}
//   POST /api/escrow/grants/{id}/refuse      the subject's signed no, with its note
//   POST /api/escrow/grants/{id}/revoke      the subject takes it back
//                                            (revoked_by "subject")
//   GET  /api/escrow/grants/{id}             {"grant", "outcome" (or null)}
//   GET  /api/escrow/grants/{id}/open        {"sealed", "sealed_hash", "grant"},
//                                            signed open; counts the opens
//   POST /api/escrow/grants/{id}/outcome     signed over the grant's sealed hash
//   POST /api/escrow/tasks/{id}/purged       signed; must name the hash and
//                                            the number of opens
// Refusals carry "error"; 404 for an unknown grant.
void installEscrow(FakeDirectory& directory);

// A grant to seed: both parties sign their statements with these signers
// (DER signatures), and the sealed text is kept as the deposit.
struct EscrowSeed {
    std::string id;
    std::string bindingID;
    std::string subjectLocator;
    std::string relyingLocator;
    std::string processorLocator;
    std::string task;
    std::string basis;
    std::string reason;
    std::vector<std::string> fields;
    std::string askedAt;
    std::string expiresAt;
    std::string grantedAt;
    std::string sealed;
    std::function<Bytes(const Bytes&)> subjectSigner;
    std::function<Bytes(const Bytes&)> relyingSigner;
};

// Stores the grant, "granted", with both signatures and the sealed hash of
// the text; returns the grant record as the directory serves it.
nlohmann::json seedEscrowGrant(FakeDirectory& directory, const EscrowSeed& seed);

// Stores the grant "asked", signed by the relying party only; the subject's
// signer, the sealed text and the grant time are not used.
nlohmann::json seedAskedEscrowGrant(FakeDirectory& directory, const EscrowSeed& seed);

// The stored escrow record of a grant (null when unknown): "grant",
// "sealed", "opens", "outcome", "purge".
nlohmann::json escrowRecord(FakeDirectory& directory, const std::string& id);

} // namespace velmora::testing
