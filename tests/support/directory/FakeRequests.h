#pragma once

#include "tests/support/directory/FakeDirectory.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::testing {

// The directory's asks between marks, kept in the fake's shared state under
// "asks" (a list) and "bindings" (by locator). A mark's keys are those of
// its verified device list, or its own key when it has none ("marks", as
// FakeMarks keeps them).
//   POST /api/requests                  a signed ask; stored "pending" for its
//                                       subject (401 when the signature fails);
//                                       the reply holds "request" {"id",
//                                       "expires_at"} and "link"; an ask with a
//                                       "notice" must describe the ask and carry
//                                       a "notice_signature" of the same mark
//                                       (400, 401), and gets "asker_event_id"
//   GET  /api/marks/{l}/inbox           {"requests": [...]}, the pending asks
//                                       to l; signed query "at", "sig"
//   GET  /api/marks/{l}/bindings        {"bindings": [...]}; signed-read
//                                       headers
//   GET  /api/marks/{l}/requests        {"requests": [...]}, every ask l sent,
//                                       with its stored status; signed query
//                                       "at", "sig"
//   POST /api/requests/{id}/answer      a signed decline, or a signed
//                                       attestation (v1 or v2) that makes a
//                                       binding
//   POST /api/bindings/{id}/revoke      a signed withdrawal
//   GET  /api/requests/{id}/result      the asker's view: "pending" (or
//                                       "expired" by the clock), "declined",
//                                       "answered" with the attestation as
//                                       posted (values null and
//                                       "values_withheld" true unless the read
//                                       carries the asker's signed-read
//                                       headers), "revoked" with
//                                       "values_purged_at"; always the
//                                       "request.created" receipt
//   POST /api/marks/{l}/reports         as before, now signature-checked
//   POST /api/marks/{l}/ask-blocks      as before, now signature-checked
// Signed reads are refused (401) unless "at" is within 300 seconds of the
// clock and the signature verifies under one of the mark's keys.
void installRequests(FakeDirectory& directory, const Clock& clock);

// Steps that the next unsigned result reads of a request take in turn before
// the request's own state answers again: a text is answered as that status,
// a number as that HTTP status with a body that is not JSON.
void scriptResultStatuses(FakeDirectory& directory, const std::string& id, const nlohmann::json& steps);

// The stored ask (null when there is none).
nlohmann::json fakeAsk(FakeDirectory& directory, const std::string& id);
// Stores an ask as given, addressed by its "subject_locator".
void putFakeAsk(FakeDirectory& directory, const nlohmann::json& ask);

} // namespace velmora::testing
