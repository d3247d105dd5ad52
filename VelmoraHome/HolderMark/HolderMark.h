#pragma once

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A copy of the person's own mark as drawn: its locator, the wave trace and,
// when known, the scan card's geometry, kept as JSON so that every program of
// the application group can draw it.
struct HolderMark {
    struct Trace {
        std::string path;
        std::int64_t width = 0;
        friend bool operator==(const Trace&, const Trace&) = default;
    };

    struct Card {
        std::string tracePath;
        std::vector<std::string> anchorPaths;
        std::vector<std::string> cornerPaths;
        std::vector<std::string> checkPaths;
        // Minimum x, minimum y, width and height.
        std::vector<std::int64_t> viewBox;

        // The view box entries as reals; the view box must hold four entries.
        double viewBoxX() const { return static_cast<double>(viewBox.at(0)); }
        double viewBoxY() const { return static_cast<double>(viewBox.at(1)); }
        double viewBoxWidth() const { return static_cast<double>(viewBox.at(2)); }
        double viewBoxHeight() const { return static_cast<double>(viewBox.at(3)); }

        friend bool operator==(const Card&, const Card&) = default;
    };

    // The stored form: {"card", "locator", "trace", "v"}.
    struct Wire {
        struct TraceWire {
            std::string path;
            std::int64_t width = 0;
        };
        struct CardWire {
            std::string trace;
            std::vector<std::string> anchors;
            std::vector<std::string> corners;
            std::vector<std::string> checks;
            std::vector<std::int64_t> viewBox; // "view_box"
        };
        std::int64_t v = 0;
        std::string locator;
        TraceWire trace;
        std::optional<CardWire> card;
    };

    static constexpr std::int64_t version = 1;
    static constexpr std::size_t maxBytes = 262144;

    std::string locator;
    Trace trace;
    std::optional<Card> card;

    // The stored JSON: keys sorted, no white space, "card" null when there is
    // no card. The mark is not checked.
    Bytes encoded() const;
    // Reads stored JSON; none when it is larger than maxBytes, not one object
    // of exactly the four keys, mistyped, or fails fromWire.
    static std::optional<HolderMark> fromData(const Bytes& data);
    // The checks of reading: version 1, a locator of 16 of 0-9 and a-f, a
    // positive trace width, a view box of four integers with positive width
    // and height, and every path valid.
    static std::optional<HolderMark> fromWire(const Wire& wire);
    Wire wire() const;

    // The text in groups of four characters from the start, joined by single
    // spaces (the last group may be shorter).
    static std::string grouped(std::string_view text);
    // The first eight characters of the locator, grouped.
    std::string shortLocator() const;

    friend bool operator==(const HolderMark&, const HolderMark&) = default;
};

// The holder's mark in the app-group defaults.
class HolderMarkStore {
public:
    static constexpr const char* key = "velmora.home.holder-mark.v1";

    // On the app-group suite.
    HolderMarkStore();
    explicit HolderMarkStore(std::shared_ptr<Defaults> defaults) : defaults(std::move(defaults)) {}

    std::shared_ptr<Defaults> defaults;

    // None when nothing readable is stored; unreadable bytes are left in place.
    std::optional<HolderMark> load() const;
    // False when there are no defaults or the same bytes are already stored
    // (nothing is written then); a mark that would not read back is stored all
    // the same.
    bool save(const HolderMark& mark) const;
    // False when nothing was stored.
    bool clear() const;
};

} // namespace velmora
