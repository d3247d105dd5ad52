#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <chrono>
#include <cstdint>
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
        // The HTTP status that came with the body; 0 without one.
        long status = 0;
        // Why there is no body: a clause in the app's own words, without a
        // capital or a full stop.
        std::string error;
    };
    // The body of a GET, whatever its status; a body above `most` bytes is
    // an error, so a hostile feed cannot fill memory.
    static Answer get(const std::string& url, long timeoutSeconds, std::size_t most);
    // How much a download may bring and how long it may take.
    struct Limits {
        // The most bytes the body may hold, counted as they arrive whether
        // or not the server announced a length.
        std::uint64_t mostBytes;
        // The whole transfer, connecting included.
        std::chrono::milliseconds deadline;
        // A release: at most 4 GiB, in the time that takes at a slow but
        // steady 1 MiB a second, plus five minutes.
        static Limits release();
    };
    // Writes the body of a GET to `file` (0600, replacing what is there) in
    // one rename once it is whole: until then it is `file` + ".download",
    // locked for as long as the download runs. An HTTP status of 400 or
    // above, a body beyond the limit and a transfer past the deadline are
    // errors, and on any error nothing is left at either name. Empty on
    // success, otherwise a clause in the app's own words (never libcurl's),
    // without a capital or a full stop.
    static std::string download(const std::string& url, const std::filesystem::path& file,
                                const Limits& limits = Limits::release());
};

} // namespace velmora::update
