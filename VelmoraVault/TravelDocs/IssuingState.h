#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Bridges the three-letter issuing-state codes of travel documents and the
// two-letter country codes of certificates: the states whose document signers
// may appear under more than one country code, then every officially
// assigned ISO 3166-1 entry.
struct IssuingState {
    // The country codes of an issuing-state code (upper-cased, every '<'
    // removed), or nothing for a code neither table holds.
    static std::optional<std::set<std::string>> countryCodes(std::string_view code);

    // Whether the country code, upper-cased, is one of the state's.
    static bool includes(std::string_view code, const std::optional<std::string>& country);

    // Every officially assigned ISO 3166-1 entry as (alpha-3, alpha-2), in
    // alpha-3 order.
    static const std::vector<std::pair<const char*, const char*>>& countryTable();
};

} // namespace velmora
