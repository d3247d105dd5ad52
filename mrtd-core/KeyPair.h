#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/DomainGroup.h"
#include "mrtd-core/Entropy.h"
#include "mrtd-core/MrtdError.h"

#include <optional>

namespace mrtd {

struct KeyPair {
    Bytes private_key; // MODP: q's byte length; curve: curve_size bytes
    Bytes public_key;  // MODP: p's width; curve: uncompressed point
};

// A fresh key pair on the group's own generator, or on `generator` (the
// mapped one) when given. Private keys come from `entropy` by rejection
// sampling: 1 to q - 1 for a MODP group, 1 to n - 1 for a curve.
MrtdResult<KeyPair> generate_key_pair(const DomainGroup& group, EntropySource& entropy,
                                      std::optional<ByteView> generator);

} // namespace mrtd
