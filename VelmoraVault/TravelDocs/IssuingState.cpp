/*
 * Resolves an issuing-state code to a set of two-letter country codes and tests a given country
 * against that set. The code is normalised, then looked up in a small hand-written table and,
 * failing that, in a map built once from countryTable; includes rests on the same lookup.
 */
#include "VelmoraVault/TravelDocs/IssuingState.h"

#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <map>

namespace velmora {

namespace {

const std::map<std::string, std::set<std::string>>& multiCountryTable()
{
    static const std::map<std::string, std::set<std::string>> table = {
        {"D", {"DE"}},
        {"GBR", {"GB", "AI", "BM", "FK", "GI", "KY", "MS", "PN", "SH", "TC", "VG", "IM", "JE", "GG"}},
        {"RKS", {"KS", "XK"}},
        {"UNO", {"UN"}},
        {"UNA", {"UN"}},
        {"UNK", {"UN"}},
        {"EUE", {"EU"}},
        {"UTO", {"UT"}},
    };
    return table;
}

const std::map<std::string, std::string>& alpha3Table()
{
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> out;
        for (const auto& [alpha3, alpha2] : IssuingState::countryTable()) {
            out.emplace(alpha3, alpha2);
        }
        return out;
    }();
    return table;
}

} // namespace

std::optional<std::set<std::string>> IssuingState::countryCodes(std::string_view code)
{
    std::string key = uppercased(code);
    // A filled code such as "D<<" thus matches the row "D".
    std::erase(key, '<');
    const auto& multiCountry = multiCountryTable();
    // This table must come first: GBR is in both, and the other would give only GB.
    if (const auto row = multiCountry.find(key); row != multiCountry.end()) {
        return row->second;
    }
    const auto& countries = alpha3Table();
    if (const auto row = countries.find(key); row != countries.end()) {
        return std::set<std::string>{row->second};
    }
    return std::nullopt;
}

bool IssuingState::includes(std::string_view code, const std::optional<std::string>& country)
{
    if (!country) {
        return false;
    }
    const auto codes = countryCodes(code);
    // An unknown code gives false, just as a missing country does.
    return codes && codes->contains(uppercased(*country));
}

} // namespace velmora
