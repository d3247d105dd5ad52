#pragma once

#include "tests/support/directory/FakeDirectory.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::testing {

// The directory's relay of sealed blobs and its device-key publishing, kept
// in the fake's shared state: device keys under "keyRows" (the rows that
// installKeysAndRotations serves), blobs under "blobs", a map by locator and
// then by lower-case blob id.
//   POST /api/marks/{l}/device-keys   {"key": {...}, "signature"} kept as a row
//   GET  /api/marks/{l}/blobs         {"blobs": [...]}, signed read
//   GET  /api/marks/{l}/blobs/{id}    {"blob": {...}}, signed read; 404 unknown
//   POST /api/marks/{l}/blobs/{id}    a record or a deletion under a signed
//                                     statement; 409 for a version not above
//                                     the one held
// A signed read carries "at" and "sig"; it is refused (401) unless the
// signature over the read statement verifies under the signing key of a
// device key published for the mark. A blob's statement must verify under
// its "signed_by" key over the hash the fake computes of the record text
// (401 otherwise); whether that key is on the mark's list is for the reader
// to judge.
void installRelay(FakeDirectory& directory);

// The stored blob (null when there is none), and an edit of it in place (to
// hand a client a damaged or re-attributed answer).
nlohmann::json relayBlob(FakeDirectory& directory, const std::string& locator, const std::string& id);
void editRelayBlob(FakeDirectory& directory, const std::string& locator, const std::string& id,
                   const std::function<void(nlohmann::json&)>& edit);

} // namespace velmora::testing
