#pragma once

#include "VelmoraVault/Asks/Asking.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Support/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string_view>

// The document question put to the mark that should have signed a page:
// "did you sign the document with this code?", with the signer's legal name
// offered as an optional second claim; the ask notice that goes with it and
// the request body that carries both. Signing is the caller's.
namespace velmora::DocumentAsk {

// The ask. A blank requester name becomes anonymousRequester; no limit is
// applied here (the draft's own rules judge it when validated).
Asking::Draft draft(std::string_view requesterLocator, std::string_view subjectLocator, std::string_view code,
                    std::string_view requesterName, std::int64_t ttlHours);

// The notice for the ask signed at `signedAt` (a strict UTC time text, kept
// as it is); it expires ttlHours later, in whole seconds. Throws
// Canonical::StrictError when the time cannot be read.
AskNoticeFields notice(const Asking::Draft& draft, std::string_view signedAt);

// The draft's request body with the notice and its signature added.
nlohmann::json noticeBody(const Asking::Draft& draft, std::string_view signedAt, const Bytes& requestSignature,
                          const AskNoticeFields& notice, const Bytes& noticeSignature);

} // namespace velmora::DocumentAsk
