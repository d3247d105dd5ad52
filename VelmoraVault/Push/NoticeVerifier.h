#pragma once

#include "VelmoraVault/Push/NoticeRead.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Who is asking, as checked on this device rather than taken from the
// directory's word.
struct VerifiedAsker {
    std::string locator;
    // DER SubjectPublicKeyInfo of the key that signed the ask notice.
    Bytes signerKey;
    // The asking mark's root key: the verified device list's, or the signer
    // key itself when no list came with the notice.
    Bytes rootKey;
    std::optional<Date> expiresAt;

    friend bool operator==(const VerifiedAsker&, const VerifiedAsker&) = default;
};

namespace NoticeVerifier {

// Checks that the ask notice of a read was signed by a key of the asking mark
// (an acting device of its verified list, or, without a list, the key whose
// locator is the asker's), is addressed to `subject`, was not signed more than
// 120 seconds after `now` and has not lapsed. Pure; every failure is none.
// An "asker_chain" object whose "chain" is a non-empty list is verified like a
// list given directly.
std::optional<VerifiedAsker> verify(const NoticeRead& read, std::string_view subject, Date now,
                                    const RosterChain::DeriveLocator& locatorOf);

// A strict UTC stamp, "YYYY-MM-DDTHH:MM:SSZ" or with exactly three fraction
// digits; none for any other text or an impossible date.
std::optional<Date> parseStamp(std::string_view text);

} // namespace NoticeVerifier

} // namespace velmora
