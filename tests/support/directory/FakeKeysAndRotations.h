#pragma once

#include "tests/support/directory/FakeDirectory.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::testing {

// The fake directory's device keys, items grants, key rotations, ask blocks
// and reports, kept in its shared state under "keyRows", "itemsGrants",
// "rotations", "askBlocks" and "reports", each a map by locator.
//   GET  /api/marks/{l}/device-keys            {"keys": rows, each with its grant}
//   POST /api/marks/{l}/items-grants           keeps the grant; {"status": "ok"}
//   POST /api/marks/{l}/rotations              {"rotation": ticket}; kept as pending
//   GET  /api/marks/{l}/rotations              {"rotations": pending}; 401 without by/at/sig
//   POST /api/marks/{l}/rotations/{id}/cosign  {"version": n}; 404 for an unknown id
//   POST /api/marks/{l}/ask-blocks             {"status": "ok"}
//   POST /api/marks/{l}/reports                empty 204 answer
void installKeysAndRotations(FakeDirectory& directory);

// Publishes one device-key row (the directory's wire object) for a mark.
void publishKeyRow(FakeDirectory& directory, const std::string& locator, const nlohmann::json& row);

// The effective time the fake gives new rotations.
inline constexpr const char* kFakeRotationEffectiveAt = "2030-01-02T03:04:05.000Z";

} // namespace velmora::testing
