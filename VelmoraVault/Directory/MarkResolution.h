#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Support/Bytes.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Who a scanned or typed locator belongs to, asked so that the directory
// never learns which mark it was: only the locator's first four characters
// leave the machine, the answer pages are read here, and the key the
// directory lists must derive the locator.
struct MarkResolution {
    enum class Kind { registered, unavailable, unregistered, keyDoesNotMatch };

    Kind kind = Kind::unregistered;
    // registered: as the directory wrote them.
    std::optional<std::string> label;
    std::optional<std::string> createdAt;
    std::optional<std::string> sampleWords;
    // unavailable: a complete sentence for the screen.
    std::string reason;

    static MarkResolution registered(std::optional<std::string> label, std::optional<std::string> createdAt,
                                     std::optional<std::string> sampleWords);
    static MarkResolution unavailable(std::string reason);
    static MarkResolution unregistered();
    static MarkResolution keyDoesNotMatch();

    // The words shown for a sample mark that brings none of its own.
    static constexpr std::string_view sampleWordsText = "Sample. A made-up signer for demonstration.";
    // `unavailable` "the directory could not be reached", built once.
    static const MarkResolution& unreachable();

    // False for unavailable, true otherwise.
    bool isAnswer() const { return kind != Kind::unavailable; }

    friend bool operator==(const MarkResolution&, const MarkResolution&) = default;

    // One answer page. Unnamed keys are ignored, null is absent for an
    // optional key, and a key of the wrong type fails the whole page.
    struct Page {
        struct Mark {
            std::string locator;
            std::string publicKey;
            std::optional<std::string> label;
            std::optional<std::string> createdAt;
            std::optional<std::string> markKind;
            std::optional<std::string> kindWords;
        };
        std::vector<Mark> marks;
        std::optional<bool> truncated;
        std::optional<std::string> next;

        static std::optional<Page> decode(const Bytes& body);
    };

    // The outcome of one page: an answer, or the cursor to read on after.
    struct Step;

    // From a public key's DER bytes to its locator text.
    using DeriveLocator = std::function<std::string(const Bytes&)>;

    // Reads up to `maxPages` pages (32 in the program) of
    // "api/resolve/<prefix>" under `base`. Throws only the session's own
    // errors; everything the directory can cause is a value.
    static MarkResolution resolve(const std::string& locator, const Url& base, HTTPSession& session, int maxPages,
                                  const DeriveLocator& deriveLocator, std::stop_token stop = {});
    static Step step(const std::string& locator, int status, const Bytes& body, const DeriveLocator& deriveLocator);
    // `step` for a single-page reading.
    static MarkResolution from(const std::string& locator, int status, const Bytes& body,
                               const DeriveLocator& deriveLocator);
    static MarkResolution check(const Page::Mark& mark, const std::string& locator, const DeriveLocator& deriveLocator);

    static std::optional<std::string> shownLabel(const std::optional<std::string>& label,
                                                 const std::optional<std::string>& sampleWords);
};

// The outcome of one page: an answer, or the cursor to read on after.
struct MarkResolution::Step {
    bool readOn = false;
    MarkResolution answer;
    std::string after;

    static Step answering(MarkResolution resolution) { return Step{false, std::move(resolution), {}}; }
    static Step readingOnAfter(std::string cursor) { return Step{true, {}, std::move(cursor)}; }
    friend bool operator==(const Step&, const Step&) = default;
};

} // namespace velmora
