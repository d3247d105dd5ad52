#pragma once

#include "VelmoraVault/Support/Error.h"

namespace velmora {

// A stored roster value could not be read back (for example "not a kind: X").
class DataCorrupted : public Error {
public:
    using Error::Error;
};

} // namespace velmora
