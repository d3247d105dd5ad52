#pragma once

#include "tests/support/directory/FakeDirectory.h"
#include "VelmoraVault/Support/Bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace velmora::testing {

// The directory's push endpoints, kept in the fake's shared state under
// "push" (by locator: "devices" by entry id, "notices" by event id). A mark's
// acting keys come from its chain under "marks" (FakeMarks keeps the same
// record), verified afresh on every request.
//
// Every signed request is checked as the directory would: the signing list is
// rebuilt from the JSON fields sent, with the fake's own origin as audience,
// and the signature must verify with one of the mark's acting keys (device
// registration, push off, notice open) or with the notice key of a device
// registered under the mark (notice-key acts and notice reads). Refusals are
// {"error", "detail": {"code"}}: 400 "bad-request", 403 "bad-signature",
// 404 "not-found", 409 "audience".
struct FakePush {
    static void install(FakeDirectory& fake);

    // Gives a mark its chain (a JSON array of signed versions) unless it has
    // one already.
    static void seedMark(FakeDirectory& fake, const std::string& locator, const nlohmann::json& chain);
    // What reading and opening a notice of the mark answer.
    static void seedNotice(FakeDirectory& fake, const std::string& locator, const std::string& eventID,
                           const nlohmann::json& read, const nlohmann::json& opened);
    // The stored registration of a device (null when there is none): the
    // device object as sent.
    static nlohmann::json device(FakeDirectory& fake, const std::string& locator, const std::string& entryID);

    // The statement a signed notice open must sign here: the directory's
    // signed reads use a read list of their own, and this one names the mark,
    // the event and the time.
    static Bytes openStatement(const std::string& locator, const std::string& eventID, std::int64_t at);
};

} // namespace velmora::testing
