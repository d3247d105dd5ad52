#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Bytes.h"

#include <stop_token>
#include <string>
#include <string_view>

namespace velmora {

class HTTPSession;

// This computer's entry on the mark's verified device list: the lower-case id
// of the first acting entry whose key is `publicKeyDER`, so that statements it
// signs can name the device that signed them. One unsigned GET of
// api/marks/<locator>/roster with a 3-second time-out, no retry, no cache.
// Never throws: no answer, a slow one, any status but 200, a chain that does
// not verify for the locator, or a key on no acting entry all give "".
std::string ownRosterEntryID(const Url& base, std::string_view locator, const Bytes& publicKeyDER,
                             HTTPSession& session, std::stop_token stop = {});
std::string ownRosterEntryID(const Url& base, std::string_view locator, const Bytes& publicKeyDER);

} // namespace velmora
