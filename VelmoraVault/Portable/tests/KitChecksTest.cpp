/*
 * Checks the helpers behind a recovery kit: whether typed words equal the written ones, when to
 * tell the typist about a mistake, and what kind of place a save path points to. wordsMatch judges
 * a finished entry, while typedWordsProblem runs on text still being typed and must agree with it
 * on how words are cut and cased.
 */
#include "VelmoraVault/Portable/KitChecks.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

const std::vector<std::string> kSeven = {"apple", "banana", "cherry", "delta", "echo", "fig", "grape"};

} // namespace

TEST(KitChecks, TypedWordsMatchOnlyTheWordsInOrder)
{
    // Whitespace, including the no-break space, commas and full stops separate words, and runs of
    // them count once. Other marks stay inside the word, so "apple;banana" is one word. Case is
    // ignored on both sides, beyond ASCII too. Typing only separators gives zero words, which
    // equals an empty list but not a list of one.
    struct Case {
        const char* typed;
        std::vector<std::string> words;
        bool match;
    } cases[] = {
        {"apple, BANANA.cherry", {"apple", "banana", "cherry"}, true},
        {"  apple  banana\n", {"apple", "banana"}, true},
        {"apple banana", {"apple", "banana", "cherry"}, false},
        {"apple banana cherry extra", {"apple", "banana", "cherry"}, false},
        {"banana apple", {"apple", "banana"}, false},
        {"Apple", {"APPLE"}, true},
        {"apple\tbanana\r\ncherry", {"apple", "banana", "cherry"}, true},
        {"apple\u00a0banana", {"apple", "banana"}, true},
        {" ,.\n ", {}, true},
        {" ,.\n ", {"apple"}, false},
        {"apple;banana", {"apple;banana"}, true},
        {"apple;banana", {"apple", "banana"}, false},
        {"apple/banana", {"apple", "banana"}, false},
        {"apple-banana", {"apple", "banana"}, false},
        {"don't", {"don't"}, true},
        {"ÉCOLE", {"école"}, true},
        {"apple\nbanana\ncherry\ndelta\necho\nfig\ngrape", kSeven, true},
        {"Apple, Banana, Cherry, Delta, Echo, Fig, Grape.", kSeven, true},
        {"banana apple cherry delta echo fig grape", kSeven, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(wordsMatch(c.typed, c.words), c.match);
    }
}

TEST(KitChecks, TypedWordsSayWhatIsWrongOnlyOnceItCannotBeRight)
{
    const std::string seven = "apple banana cherry delta echo fig grape";
    // The last word is judged as a prefix until a separator ends it: "apple ban" may still become
    // "banana", but "apple ban " cannot. The first wrong word is the one reported, counted from 1.
    // Extra words after seven right ones are reported as a total, not as a wrong word 8.
    struct Case {
        std::string typed;
        std::optional<std::string> problem;
    } cases[] = {
        {"", std::nullopt},
        {"apple ban", std::nullopt},                                  // still typing the second word
        {"Apple, BANANA. ch", std::nullopt},                          // cut and cased as the match is
        {seven, std::nullopt},                                        // the words themselves
        {seven + "\n", std::nullopt},
        {"apple bananas", "Word 2 is not the one you wrote down."},  // longer than the word
        {"apple ban ", "Word 2 is not the one you wrote down."},     // ended short of it
        {"banana apple", "Word 1 is not the one you wrote down."},   // another order
        {"apple banana cherry delta echo fig grap", std::nullopt},
        {"apple banana cherry delta echo fig grapes", "Word 7 is not the one you wrote down."},
        {seven + " " + seven, "That is 14 words. The kit has seven."},
        {seven + " x", "That is 8 words. The kit has seven."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(typedWordsProblem(c.typed, kSeven), c.problem);
        // A problem and a match never come together.
        if (wordsMatch(c.typed, kSeven)) {
            // The reverse does not hold: unfinished text such as "apple ban" has neither a problem
            // nor a match.
            EXPECT_EQ(typedWordsProblem(c.typed, kSeven), std::nullopt);
        }
    }
}

TEST(KitChecks, WhereTheKitWasSaved)
{
    // Cloud and device are never both true: a path with marks of both, "/Mobile Documents/File
    // Provider Storage/kit", counts as cloud. Both may be false, as for a USB drive or a plain
    // Documents folder.
    struct Case {
        const char* path;
        bool cloud;
        bool device;
    } cases[] = {
        {"/home/anna/Library/Mobile Documents/com~apple~CloudDocs/Velmora recovery kit.velmorakit", true, false},
        {"/home/anna/Documents/Velmora recovery kit.velmorakit", false, false},
        {"/home/anna/Library/Mobile Documents/other/kit", true, false},
        {"/media/usb/com~apple~CloudDocs/kit", true, false},
        {"/home/anna/./Library/Mobile Documents/kit", true, false},
        // Plain substring tests, case-sensitive.
        {"/home/anna/mobile documents/kit", false, false},
        {"/private/var/mobile/Containers/kit", false, true},
        {"/var/mobile/kit", false, true},
        {"/home/anna/File Provider Storage/kit", false, true},
        {"/Mobile Documents/File Provider Storage/kit", true, false},
        {"/media/usb/Velmora recovery kit.velmorakit", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isInCloudDrive(c.path), c.cloud);
        EXPECT_EQ(isOnThisDevice(c.path), c.device);
    }
}

} } // namespace
