#pragma once

#include "VelmoraVault/Support/Bytes.h"

namespace velmora {

// SHA-1, which the chip protocols still use for their key derivations (never
// as a signature digest here). Always 20 bytes.
Bytes sha1(const Bytes& data);

} // namespace velmora
