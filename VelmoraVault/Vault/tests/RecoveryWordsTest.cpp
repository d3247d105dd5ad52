#include "VelmoraVault/Vault/RecoveryWords.h"

#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

TEST(RecoveryWordsTest, TheListIsThePublishedOne)
{
    const auto& list = RecoveryWords::list();
    ASSERT_EQ(list.size(), 7776u);
    EXPECT_EQ(list.front(), "abacus");
    EXPECT_EQ(list.back(), "zoom");
    std::string joined;
    for (const auto& word : list) joined += word + "\n";
    EXPECT_EQ(hexString(sha256(joined)), RecoveryWords::listDigest);
    // The same object every time: built once.
    EXPECT_EQ(&RecoveryWords::list(), &list);
}

TEST(RecoveryWordsTest, DrawsAreSevenListWords)
{
    const auto& list = RecoveryWords::list();
    const auto words = RecoveryWords::generate();
    ASSERT_EQ(words.size(), RecoveryWords::count);
    for (const auto& word : words) EXPECT_NE(std::find(list.begin(), list.end(), word), list.end()) << word;
    // Seven list words always pass the kit's minimum length of ten.
    EXPECT_GE(graphemeCount(RecoveryWords::phrase(words)), 10u);

    // A fixed source gives a fixed passphrase, each value its own index, and
    // a word may come twice.
    std::deque<std::uint64_t> values{1, ~std::uint64_t{0}, 1, 0, 1, 1, 1, 1};
    const auto fixed = RecoveryWords::generate([&values] {
        const auto v = values.front();
        values.pop_front();
        return v;
    });
    EXPECT_EQ(fixed, (std::vector<std::string>{"abacus", "zoom", "abacus", "abacus", "abacus", "abacus", "abacus"}));
    EXPECT_TRUE(values.empty()) << "0 is drawn again";
}

TEST(RecoveryWordsTest, PhraseAndTypedForms)
{
    EXPECT_EQ(RecoveryWords::phrase({"Abacus", "ZOOM"}), "abacus zoom");
    EXPECT_EQ(RecoveryWords::phrase({}), "");
    // Words are not otherwise touched.
    EXPECT_EQ(RecoveryWords::phrase({" Über", "x"}), " über x");

    EXPECT_EQ(RecoveryWords::normalize("  Abacus\tZOOM  zone\n"), "abacus zoom zone");
    // Every Unicode white space splits: no-break space, line separator.
    EXPECT_EQ(RecoveryWords::normalize("one\u00a0two\u2028three"), "one two three");
    EXPECT_EQ(RecoveryWords::normalize(" \n\t "), "");
}

} // namespace

} } // namespace
