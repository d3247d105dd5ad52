/*
 * Checks the document code, sixteen lower-case hex digits, where it is parsed from a claim key,
 * grouped for display and cut from a digest. The parser refuses upper-case digits, while the
 * digest function lowers them itself, so what it cuts from a full digest has the form the parser
 * takes.
 */
#include "VelmoraVault/Documents/DocumentCode.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

TEST(DocumentCodeTest, ClaimKeys)
{
    struct Case {
        const char* key;
        std::optional<std::string> code;
        const char* why;
    } cases[] = {
        {"document:9aec2ec9588bbb27", "9aec2ec9588bbb27", "prefix and sixteen lower-case digits"},
        {"document:9AEC2EC9588BBB27", std::nullopt, "upper-case digits are refused"},
        {"Document:9aec2ec9588bbb27", std::nullopt, "the prefix is case-sensitive"},
        {"document:9aec2ec9588bbb2", std::nullopt, "fifteen digits"},
        {"document:9aec2ec9588bbb27a", std::nullopt, "seventeen digits"},
        {"document:9aec2ec9588bbb2g", std::nullopt, "a letter beyond f"},
        {"document: 9aec2ec9588bbb2", std::nullopt, "a space is no digit"},
        {"document:", std::nullopt, "nothing after the prefix"},
        {"field:legal_name", std::nullopt, "another claim"},
        {"", std::nullopt, "empty key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(documentCodeFromClaimKey(c.key), c.code);
    }
}

TEST(DocumentCodeTest, GroupsOfFour)
{
    EXPECT_EQ(groupedDocumentCode("9aec2ec9588bbb27"), "9aec 2ec9 588b bb27");
    // The last group may be short, and a space stands only between groups, so four characters get
    // none at the end.
    EXPECT_EQ(groupedDocumentCode("abcde"), "abcd e");
    EXPECT_EQ(groupedDocumentCode("abcd"), "abcd");
    EXPECT_EQ(groupedDocumentCode(""), "");
    // Characters, not bytes: a two-byte letter is one character of a group.
    EXPECT_EQ(groupedDocumentCode("\xC3\xA9" "bcde"), "\xC3\xA9" "bcd e");
}

TEST(DocumentCodeTest, FromDigest)
{
    // Twenty-four digits go in; the first sixteen come out in lower case and FFFF0000 is dropped.
    EXPECT_EQ(documentCodeFromDigest("9AEC2EC9588BBB27FFFF0000"), "9aec2ec9588bbb27");
    // A digest shorter than sixteen digits comes back whole, neither padded nor refused.
    EXPECT_EQ(documentCodeFromDigest("9aec"), "9aec");
}

} } // namespace
} // namespace velmora
