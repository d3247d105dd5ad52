#pragma once

#include "tests/support/directory/FakeDirectory.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// The directory's signed-document endpoints, kept in the fake's shared state
// under "documents" (by code) and "documentKeys" (by locator):
//   POST /api/documents                 {"record", "signed_at", "signature"}: the
//        publish statement must verify with one of the mark's device keys and
//        the record's own statement with the key of its entry; a signed_at
//        more than five minutes from the clock is 400 {"detail": {"code":
//        "not-fresh"}}; {"status": "published"}
//   GET  /api/documents/{code}          {"code", "statements"}; 404 when unknown
//   POST /api/documents/{code}/unpublish {"locator", "statement_sha256", "at",
//        "signature"}: the withdraw statement names the fake's own origin as
//        its audience; 404 for an unknown code or statement; {"status": "withdrawn"}
// Refusals carry "error" and "code".
struct FakeDocuments {
    // Installs the handlers; freshness is judged by `clock`, which must
    // outlive the fake.
    static void install(FakeDirectory& fake, const Clock& clock);

    // Lists `record` (a signed-document JSON text) under `code` as published
    // by `locator`, unchecked, as a directory that checks nothing would: what
    // this computer makes of such a listing is for it to find out.
    static void list(FakeDirectory& fake, const std::string& code, const std::string& locator,
                     const std::string& record, const std::string& signedAt);

    // The device keys of a mark's roster, as (entry id, DER public key).
    static void setDeviceKeys(FakeDirectory& fake, const std::string& locator,
                              const std::vector<std::pair<std::string, Bytes>>& keys);
};

} // namespace velmora::testing
