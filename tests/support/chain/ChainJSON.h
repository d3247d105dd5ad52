#pragma once

#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "tests/support/chain/ChainBuilder.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::test {

// The builder's chain as the directory sends it: an array of {"roster",
// "signature", "signed_by"}.
nlohmann::json chainJSON(const ChainBuilder& builder);

// Appends a version, signed by the first device a minute after the head,
// that adds a device with the given key (this computer's own, made outside
// the builder). Returns the new entry's id.
Uuid addDeviceKey(ChainBuilder& builder, const Bytes& publicKeyDER, std::string label = "This Mac");

} // namespace velmora::test
