#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A 16-byte identifier written as 36-character hyphenated text (8-4-4-4-12).
// Entry ids are compared and signed in their lower-case text.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Accepts exactly the hyphenated form, hexadecimal digits of either case.
    static std::optional<Uuid> parse(std::string_view text);
    // A random version-4 identifier.
    static Uuid random();

    std::string lowerText() const;
    std::string upperText() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace velmora
