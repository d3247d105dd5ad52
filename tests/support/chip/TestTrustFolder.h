// A trust folder for tests: a CSCA master list of test authorities signed by
// a test publisher, the publisher's root, and the record that describes them.
#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "tests/support/chip/TestPKI.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

namespace velmora::chip {

struct TestTrustFolder {
    TestAuthority root = TestAuthority::root({"UT", {"Test Publisher Root"}});
    TestAuthority listSigner = root.issue({"UT", {"Test List Signer"}});

    // A list of the entries signed at the UTCTime text.
    Bytes list(const std::vector<Bytes>& entries, const std::string& signedAt = "250305120000Z") const;

    // The record of a list and this root, as the loader reads it.
    nlohmann::json record(const Bytes& list, std::int64_t entries) const;

    // Writes "PROVENANCE.json", "list.ml" and "root.der" into the folder.
    void write(const std::filesystem::path& folder, const Bytes& list, const nlohmann::json& record) const;
};

} // namespace velmora::chip
