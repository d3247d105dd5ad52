/*
 * Checks two lookups on text, each driven by a table of cases: which writings besides Latin a
 * string uses, and what a writing's code is called in plain words.
 */
#include "VelmoraVault/Support/Writing.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(WritingTest, WritingsBesidesLatinOfText)
{
    // Expected codes stand in alphabetical order, not in order of appearance: the fourth text
    // opens with Han and then Cyrillic, yet Cyrl comes first.
    const struct {
        const char* text;
        std::vector<std::string> writings;
    } cases[] = {
        {"Total due $120.50 \u2014 Zo\u00EB, Dvo\u0159\u00E1k", {}},
        {"\u041A\u043B\u044E\u0447\u0438: 45 000", {"Cyrl"}},
        // Combining marks and Greek punctuation belong to no writing of their own.
        {"\u03BC\u03AE\u03BD\u03B1; \u0391\u0308", {"Grek"}},
        {"\u6771\u4EAC \u041C\u043E\u0441\u043A\u0432\u0430 \u05EA\u05DC", {"Cyrl", "Hani", "Hebr"}},
        // Kana make Han letters Japanese.
        {"\u6771\u4EAC\u3067\u3059", {"Jpan"}},
        {"\uC11C\uC6B8 \u0645\u062D\u0645\u062F", {"Arab", "Hang"}},
        {"\u0E01\u0E23\u0E38\u0E07\u0E40\u0E17\u0E1E", {"Thai"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writingsBesidesLatin(c.text), c.writings) << c.text;
}

TEST(WritingTest, WritingNamesAsAPersonSaysThem)
{
    // The last pair covers a code with no name, which comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Cyrl", "Cyrillic"}, {"Grek", "Greek"}, {"Hani", "Chinese"}, {"Hang", "Korean"},
        {"Jpan", "Japanese"}, {"Thai", "Thai"},  {"Cans", "Canadian Aboriginal"}, {"Zzzq", "Zzzq"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(writingName(code), name) << code;
}

} } // namespace
