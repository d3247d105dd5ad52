#pragma once

#include "VelmoraVault/Push/NoticePayload.h"
#include "VelmoraVault/Push/NoticeRead.h"
#include "VelmoraVault/Push/NoticeVerifier.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What a notice shows.
struct EnrichedNotice {
    // None leaves the system's default title.
    std::optional<std::string> title;
    std::string body;
    // One of the categories the push service installs (it picks the buttons).
    std::string category;
    std::string threadID;
    bool timeSensitive = false;
    // A picture of the asker's trace.
    std::optional<std::filesystem::path> traceImage;
    std::optional<VerifiedAsker> asker;
    // The asker is not among the person's known marks.
    bool isNew = false;
    std::optional<std::string> documentCode;

    friend bool operator==(const EnrichedNotice&, const EnrichedNotice&) = default;
};

// Decides what an arriving notice says. Only when the person allows the trace
// detail and the notice is an ask or a check task are its details fetched and
// its asker verified; every failure on the way falls back to the plain
// wording, so a notice is always shown. The caller supplies every step; they
// run one after another on the calling thread.
struct NoticeEnricher {
    struct Steps {
        // The signed notice read by event id and kind word; none or a throw
        // means no details.
        std::function<std::optional<NoticeRead>(const std::string& eventID, const std::string& kind)> fetch;
        std::function<std::optional<VerifiedAsker>(const NoticeRead&)> verify;
        std::function<bool(const std::string& locator)> isKnown;
        std::function<std::optional<std::string>(const std::string& locator)> label;
        std::function<std::optional<std::string>(const std::string& code)> documentTitle;
        // Draws the asker's trace into a file; none or a throw means no picture.
        std::function<std::optional<std::filesystem::path>(const VerifiedAsker&, bool isNew)> traceImage;
    };

    // The title of an ask from a mark the person does not know.
    static constexpr std::string_view newAskerTitle = "Someone new is asking";

    // `detail` is the Lock Screen detail word ("trace" or "none").
    static EnrichedNotice enrich(const std::optional<NoticePayload>& payload, std::string_view detail,
                                 const Steps& steps);

    // The plain content of a payload (or of none): body, category, thread and
    // time sensitivity by kind.
    static EnrichedNotice base(const std::optional<NoticePayload>& payload);
};

} // namespace velmora
