/*
 * Checks how the issuing state printed in a travel document maps to two-letter country codes. One
 * printed code may stand for several countries, so the lookup gives a set, or nullopt for a code
 * it does not know, and the inclusion check asks whether a given country is in that set. The last
 * test compares the built-in table with the iso-codes file on the machine, so it needs that
 * package installed.
 */
#include "VelmoraVault/TravelDocs/IssuingState.h"

#include "VelmoraVault/Support/JsonReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Codes = std::optional<std::set<std::string>>;

TEST(IssuingStateTest, CountryCodes)
{
    const std::set<std::string> britain = {"GB", "AI", "BM", "FK", "GI", "KY", "MS",
                                           "PN", "SH", "TC", "VG", "IM", "JE", "GG"};
    // Fillers are dropped at either end and case is ignored, so "D<<", "<D<" and "d" all give DE.
    // A leading space is not dropped, which leaves " FRA" unknown.
    const std::vector<std::pair<std::string, Codes>> rows = {
        {"D", std::set<std::string>{"DE"}},   {"d", std::set<std::string>{"DE"}},
        {"D<<", std::set<std::string>{"DE"}}, {"<D<", std::set<std::string>{"DE"}},
        {"DEU", std::set<std::string>{"DE"}}, {"GBR", britain},
        {"RKS", std::set<std::string>{"KS", "XK"}}, {"UNO", std::set<std::string>{"UN"}},
        {"UNA", std::set<std::string>{"UN"}}, {"UNK", std::set<std::string>{"UN"}},
        {"EUE", std::set<std::string>{"EU"}}, {"UTO", std::set<std::string>{"UT"}},
        {"FRA", std::set<std::string>{"FR"}}, {"fra<", std::set<std::string>{"FR"}},
        {"SSD", std::set<std::string>{"SS"}}, {"BES", std::set<std::string>{"BQ"}},
        {"GBD", std::nullopt},                {"XXA", std::nullopt},
        {"XXX", std::nullopt},                {"", std::nullopt},
        {" FRA", std::nullopt},
    };
    for (const auto& [code, expected] : rows) {
        SCOPED_TRACE(code);
        EXPECT_EQ(IssuingState::countryCodes(code), expected);
    }
}

TEST(IssuingStateTest, Includes)
{
    EXPECT_TRUE(IssuingState::includes("GBR", "je"));
    EXPECT_TRUE(IssuingState::includes("D<<", "de"));
    EXPECT_FALSE(IssuingState::includes("FRA", std::nullopt));
    EXPECT_FALSE(IssuingState::includes("ZZZ", "FR"));
    EXPECT_FALSE(IssuingState::includes("FRA", "DE"));
}

// The table in the source is the installed standard, entry for entry.
TEST(IssuingStateTest, CountryTableIsTheInstalledStandard)
{
    std::ifstream in("/usr/share/iso-codes/json/iso_3166-1.json", std::ios::binary);
    ASSERT_TRUE(in) << "iso-codes is not installed";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> installed;
    const nlohmann::json standard = JsonReader::parse(text);
    for (const auto& entry : standard.at("3166-1")) {
        installed[entry.at("alpha_3").get<std::string>()] = entry.at("alpha_2").get<std::string>();
    }
    std::map<std::string, std::string> table;
    for (const auto& [alpha3, alpha2] : IssuingState::countryTable()) {
        table[alpha3] = alpha2;
    }
    // A repeated three-letter code would collapse into one map entry and leave the map smaller
    // than the table, so equal sizes rule out duplicates.
    EXPECT_EQ(table.size(), IssuingState::countryTable().size());
    EXPECT_EQ(table.size(), 249u);
    EXPECT_EQ(table, installed);
    // The maps sort their keys and hide the table's own order, so its two ends are checked on the
    // table itself.
    EXPECT_EQ(std::string(IssuingState::countryTable().front().first), "ABW");
    EXPECT_EQ(std::string(IssuingState::countryTable().back().first), "ZWE");
}

} } // namespace
} // namespace velmora
