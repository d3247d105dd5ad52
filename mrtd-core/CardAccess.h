#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/MrtdError.h"
#include "mrtd-core/PaceProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mrtd {

// One PACEInfo of EF.CardAccess that names a PACE protocol this engine
// recognises, whether or not it can run it.
struct PaceInfo {
    ProtocolOid oid{};
    PaceProtocol protocol;
    std::uint8_t version = 0;
    std::optional<std::uint8_t> parameter_id;

    friend bool operator==(const PaceInfo&, const PaceInfo&) = default;
};

// The PACEInfos of EF.CardAccess in file order. Only a broken outer SET (or
// a broken element header inside it) is an error, always MalformedTlv;
// SecurityInfos that are not PACE, or whose inside is malformed, are skipped.
MrtdResult<std::vector<PaceInfo>> read_card_access(ByteView file);

// Why the engine cannot run `info`, or nothing when it can.
std::optional<std::string> unusable_reason(const PaceInfo& info);
bool is_usable(const PaceInfo& info);

// The usable info the engine prefers: elliptic curve over Diffie-Hellman,
// then generic over chip-authentication mapping, then the stronger cipher;
// among equals the later one in the file. Nothing when none is usable.
std::optional<PaceInfo> choose(const std::vector<PaceInfo>& infos);

} // namespace mrtd
