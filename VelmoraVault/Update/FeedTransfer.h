#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::update {

// The updater's own transfers, on a libcurl handle of its own rather than
// the directory's session: no cookies, no redirects, no stored credentials.
// Safe to call from any thread; each call blocks until it ends.
struct FeedTransfer {
    struct Answer {
        std::optional<Bytes> body;
        // Why there is no body: a short English description.
        std::string error;
    };
    // The body of a GET, whatever its status; a body above `most` bytes is
    // an error, so a hostile feed cannot fill memory.
    static Answer get(const std::string& url, long timeoutSeconds, std::size_t most);
    // Writes the body of a GET to `file` (created 0600, replaced when
    // present). An HTTP status of 400 or above is an error. Empty on success.
    static std::string download(const std::string& url, const std::filesystem::path& file);
};

} // namespace velmora::update
