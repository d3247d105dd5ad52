#pragma once

#include "tests/support/directory/FakeDirectory.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velmora::testing {

// The directory's mark, roster, device-list, evidence, held-version,
// device-statement and attestation-challenge endpoints, kept in the fake's
// shared state under "marks" (by locator) and "challenges". Everything sent
// is checked as the directory would: registrations and new versions are
// verified as a chain with the roster core, admissions against that chain,
// statements for their signature and attestation fields and for answering a
// challenge issued to their own key, challenge requests and held-version
// reads for their signatures. Refusals carry "error" and "code"; a version
// that does not verify is refused (422) with the chain verifier's code, a
// version number already taken is 409 "version-conflict". While a version is
// held only one with the head's entries is taken: it applies and drops the
// hold. A registration's device key becomes the mark's first device-key row.
// POST api/marks also takes a key alone (200 with the entry, made with the
// body's "label" when new, returned unchanged when the key is known) and a
// public name signed by a key of the mark (200 with the entry; "" removes
// the name, a bad signature is 401); the mark's GET carries "label", and
// "mark_kind" and "kind_words" when the stored record has them.
struct FakeMarks {
    // Installs the handlers; times recorded come from `clock`, which must
    // outlive the fake.
    static void install(FakeDirectory& fake, const Clock& clock);

    // The next version that verifies is held rather than applied, until
    // `effectiveAt`, with this reason.
    static void holdNextPublish(FakeDirectory& fake, const std::string& reason, Date effectiveAt);
    // The same for a hold that names no effective time.
    static void holdNextPublish(FakeDirectory& fake, const std::string& reason);

    // The stored record of a mark (null when there is none).
    static nlohmann::json mark(FakeDirectory& fake, const std::string& locator);
    // The locators of the marks registered with a first version, in order.
    static std::vector<std::string> withChains(FakeDirectory& fake);
    // Edits a stored record in place (to hand a client a damaged answer).
    static void edit(FakeDirectory& fake, const std::string& locator, const std::function<void(nlohmann::json&)>& f);
    // Registers a mark by its key alone, as a bare POST /api/marks would, without
    // going over the wire; gives its locator.
    static std::string registerKey(FakeDirectory& fake, const Bytes& publicKeyDER, Date now);
};

} // namespace velmora::testing
