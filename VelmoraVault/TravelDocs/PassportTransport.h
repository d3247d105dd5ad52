#pragma once

#include "VelmoraVault/Support/Bytes.h"

namespace velmora {

// The one way every chip protocol reaches the chip: one command APDU in, the
// chip's whole response APDU out, status word SW1 SW2 last. A transport that
// cannot deliver throws its own failure, which every caller passes on
// unchanged. Exactly one command is outstanding at a time.
class PassportTransport {
public:
    virtual ~PassportTransport() = default;
    virtual Bytes send(const Bytes& command) = 0;
};

} // namespace velmora
