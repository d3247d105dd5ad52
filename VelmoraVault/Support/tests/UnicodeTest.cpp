/*
 * Checks the text helpers that work on UTF-8 strings: ordering, counting, case mapping,
 * normalization, trimming and splitting. The same string has several lengths, in bytes, UTF-16
 * units, code points and user-perceived characters, and the tests fix which one each function
 * uses. They also fix what happens to ill-formed bytes. Functions that convert or fold replace
 * such bytes with U+FFFD, while those that cut or trim leave them in place. Many inputs are
 * spelled as byte escapes, so that composed and decomposed forms stay distinct.
 */
#include "VelmoraVault/Support/TextDirection.h"
#include "VelmoraVault/Support/Unicode.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(UnicodeTest, Utf16OrderComparesCodeUnits)
{
    // Plain byte comparison would fail the astral cases: in UTF-8, U+1F600 starts with F0 and
    // U+FF5E with EF, the reverse of their UTF-16 order.
    const struct {
        const char* name;
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"empty before a", "", "a", true},
        {"prefix first", "a", "ab", true},
        {"upper case before lower", "B", "a", true},
        {"Z before a", "Z", "a", true},
        {"digits before letters", "9", "A", true},
        {"not less than itself", "abc", "abc", false},
        {"empty not less than empty", "", "", false},
        {"longer not less than prefix", "ab", "a", false},
        // U+1F600 is D83D DE00 in UTF-16; U+FF5E is one unit above the
        // surrogates, though its code point is smaller.
        {"astral before U+FF5E", "\xF0\x9F\x98\x80", "\xEF\xBD\x9E", true},
        {"U+FF5E not before astral", "\xEF\xBD\x9E", "\xF0\x9F\x98\x80", false},
        {"astral pair second unit decides", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16Less(c.a, c.b), c.less);
        // The direct comparison must agree with converting both strings and comparing the results.
        EXPECT_EQ(utf16(c.a) < utf16(c.b), c.less);
    }
}

TEST(UnicodeTest, MonospaceColumns)
{
    // Latin, Greek, Cyrillic and Vietnamese take one column a character,
    // however the accent is written; Han, Hangul, kana, full-width forms and
    // emoji take two.
    EXPECT_EQ(monospaceColumns("\u0141ukasz Dvo\u0159\u00e1k"), 13u);
    EXPECT_EQ(monospaceColumns("Nguy\u1ec5n"), 6u);
    // The same name as above with its accents as two combining marks, which add no columns.
    EXPECT_EQ(monospaceColumns("Nguye\u0302\u0303n"), 6u);
    EXPECT_EQ(monospaceColumns("\u0395\u03bb\u03ad\u03bd\u03b7 \u0416"), 7u);
    EXPECT_EQ(monospaceColumns("\u738b\u5c0f\u660e"), 6u);
    EXPECT_EQ(monospaceColumns("\uae40\u3072\uff21"), 6u);
    // Man, joiner and woman form one character two columns wide; adding up the code points would
    // give at least four.
    EXPECT_EQ(monospaceColumns("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"), 2u);
    EXPECT_EQ(monospaceColumns(""), 0u);
}

TEST(UnicodeTest, EndsRightToLeftGoesByTheLastStrongCharacter)
{
    // Digits, spaces and punctuation have no strong direction, so the search passes over them:
    // "12." after Hebrew still ends right to left. Text without any strong character counts as
    // left to right.
    const struct {
        const char* what;
        const char* text;
        bool rightToLeft;
    } cases[] = {
        {"Hebrew", "\u05d3\u05d5\u05d3 \u05db\u05d4\u05df", true},
        {"Arabic", "\u0645\u062d\u0645\u062f", true},
        {"Latin", "Ada Lovelace", false},
        {"digits and stops after Hebrew", "\u05d3\u05d5\u05d3 12.", true},
        {"Latin after Hebrew", "\u05d3\u05d5\u05d3 Ada", false},
        {"Hebrew after Latin", "Ada \u05d3\u05d5\u05d3", true},
        {"no strong character", "12 - 34", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(endsRightToLeft(c.text), c.rightToLeft);
    }
}

TEST(UnicodeTest, LengthsAndConversions)
{
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"; // man ZWJ woman
    // Each emoji is a surrogate pair and the joiner is one unit: 2 + 1 + 2 = 5.
    EXPECT_EQ(utf16Length(family), 5u);
    EXPECT_EQ(scalarCount(family), 3u);
    EXPECT_EQ(graphemeCount(family), 1u);
    EXPECT_EQ(graphemeCount("e\xCC\x81x"), 2u);
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(utf8(utf16(family)), family);
    // A high surrogate without its partner has no UTF-8 form, so it becomes U+FFFD and the x after
    // it survives.
    EXPECT_EQ(utf8(u"\xD800x"), "\xEF\xBF\xBDx");
    // Ill-formed bytes read as U+FFFD, one per byte.
    EXPECT_EQ(scalars("a\xC3"), (std::vector<char32_t>{U'a', 0xFFFD}));
    // These three bytes would encode the surrogate U+D800, which UTF-8 forbids, so each one is
    // replaced. The next case is an overlong slash, replaced in the same way.
    EXPECT_EQ(wellFormedUTF8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(wellFormedUTF8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UnicodeTest, FullLowerCasingWithFinalSigma)
{
    EXPECT_EQ(lowercased("ABC-def-0F"), "abc-def-0f");
    // Capital sigma at the end of a word becomes final sigma, inside it the
    // ordinary small sigma.
    EXPECT_EQ(lowercased("\xCE\x9F\xCE\xA3\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x83\xCE\xBF\xCF\x82");
    // A sigma standing alone ends no word, since no letter comes before it, so it takes the
    // ordinary small form.
    EXPECT_EQ(lowercased("\xCE\xA3"), "\xCF\x83");
    // Full mapping: capital I with dot above lower-cases to i and a combining dot.
    EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87");
}

TEST(UnicodeTest, FullUpperCasing)
{
    EXPECT_EQ(uppercased("p<uto-0f"), "P<UTO-0F");
    // Full mapping, locale-free: sharp s becomes two letters, and i becomes
    // I whatever the locale (never the dotted capital).
    EXPECT_EQ(uppercased("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(uppercased("\xC3\xA9i"), "\xC3\x89I");
}

TEST(UnicodeTest, CanonicalEquivalence)
{
    EXPECT_TRUE(canonicallyEqual("\xC3\xA9", "e\xCC\x81"));
    // Equal strings must hash equally, or a hash table keyed on canonical equality would miss an
    // entry stored in the other form.
    EXPECT_EQ(canonicalHash("\xC3\xA9"), canonicalHash("e\xCC\x81"));
    EXPECT_FALSE(canonicallyEqual("e", "\xC3\xA9"));
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
}

TEST(UnicodeTest, AsciiLowerCasingLeavesOtherLettersAlone)
{
    EXPECT_EQ(asciiLowercased("HTTPS://Host.EXAMPLE"), "https://host.example");
    // The bytes of É lie above the ASCII range and are left as they are, while the Z after them is
    // lowered.
    EXPECT_EQ(asciiLowercased("\xC3\x89Z"), "\xC3\x89z"); // É stays as it is
}

TEST(UnicodeTest, TrimmedWhiteSpace)
{
    struct Case {
        const char* name;
        std::string text;
        bool lineBreaksToo;
        std::string expected;
    };
    // The flag decides whether line breaks count as white space. Without it, a break at either end
    // stops the trim at once. Some literals are split, as in "\xA0" "a", because a hex escape
    // would otherwise take the following a as another digit.
    const Case cases[] = {
        {"spaces and tabs", " \t a b \t", false, "a b"},
        {"no-break and ideographic spaces", "\xC2\xA0" "a" "\xE3\x80\x80", false, "a"},
        {"line breaks kept when not asked", "\na\r\n", false, "\na\r\n"},
        {"line breaks trimmed when asked", "\n a\r\n", true, "a"},
        {"line separator is a line break", "\xE2\x80\xA8" "a", false, "\xE2\x80\xA8" "a"},
        {"line separator trimmed when asked", "\xE2\x80\xA8" "a", true, "a"},
        {"zero-width space is not white space", "\xE2\x80\x8B" "a", true, "\xE2\x80\x8B" "a"},
        {"ill-formed bytes stop the trim", " \xFF ", true, "\xFF"},
        {"all white space", " \t\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(trimmedWhiteSpace(c.text, c.lineBreaksToo)), c.expected);
    }
}

TEST(UnicodeTest, GraphemeClustersAndPrefixes)
{
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // man ZWJ woman ZWJ girl
    const std::string accented = "e\xCC\x81";                                                              // e + combining acute
    const std::string text = "a" + accented + family + "b";
    // Four pieces: one for each plain letter, one for the accented e made of two code points and
    // one for the family made of five.
    EXPECT_EQ(graphemes(text), (std::vector<std::string_view>{"a", accented, family, "b"}));
    EXPECT_TRUE(graphemes("").empty());

    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemePrefix(text, 2), "a" + accented); // never splits the accent from its letter
    EXPECT_EQ(graphemePrefix(text, 3), "a" + accented + family);
    // A count beyond the end gives the whole text.
    EXPECT_EQ(graphemePrefix(text, 99), text);

    // Ill-formed bytes stay in the text, so the pieces rejoin to the input.
    const std::string broken = "x\xC3y\xFF";
    std::string joined;
    for (std::string_view piece : graphemes(broken)) joined += piece;
    // No U+FFFD may appear here, unlike in scalars and wellFormedUTF8; a replacement would change
    // the bytes and break the rejoining.
    EXPECT_EQ(joined, broken);
    EXPECT_EQ(graphemes(broken).size(), graphemeCount(broken));
}

TEST(UnicodeTest, UpperCasedFirstTouchesOnlyTheFirstCharacter)
{
    // The rest of the text keeps its case, so "iPhone" is untouched. ß gives two capitals, "SS",
    // and not the title-case "Ss".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"your iPhone", "Your iPhone"},
        {"this Mac", "This Mac"},
        {"Your mac", "Your mac"},
        {"", ""},
        {"\xC3\x9F" "ad", "SSad"},             // ß maps to two letters
        {"e\xCC\x81t\xC3\xA9", "E\xCC\x81t\xC3\xA9"}, // e + combining acute stays one character
        {"1 device", "1 device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(upperCasedFirst(c.in), c.out);
    }
}

TEST(Unicode, GraphemePrefixCutsBetweenUserPerceivedCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
        std::string expected;
    };
    // A flag is a pair of regional indicator code points, so asking for two characters gives the
    // flag and the a after it. A lone ill-formed byte counts as one character.
    const Case cases[] = {
        {"ASCII", "abcdef", 3, "abc"},
        {"shorter than the count", "ab", 5, "ab"},
        {"nothing asked", "ab", 0, ""},
        {"a decomposed accent stays with its letter", "e\xCC\x81" "a", 1, "e\xCC\x81"},
        {"a family emoji is one character", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "x", 1,
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"a flag is one character", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" "ab", 2, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" "a"},
        {"ill-formed bytes are kept as they are", "\xFF" "ab", 2, "\xFF" "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemePrefix(c.text, c.count), c.expected);
        // Cutting must not change how the kept text divides. For "ab" with a count of 5, the
        // smaller of 5 and 2 is expected.
        EXPECT_EQ(graphemeCount(graphemePrefix(c.text, c.count)), std::min(c.count, graphemeCount(c.text)));
    }
}

TEST(UnicodeTest, FoldingDiacriticsAndWidth)
{
    EXPECT_EQ(foldedDiacriticsAndWidth("Jos\u00e9 Mar\u00eda"), "Jose Maria");
    EXPECT_EQ(foldedDiacriticsAndWidth("Jose\u0301"), "Jose");
    // Full-width letters fold to their ASCII forms with their case kept.
    EXPECT_EQ(foldedDiacriticsAndWidth("\uFF21\uFF42c"), "Abc");
    EXPECT_EQ(foldedDiacriticsAndWidth("a\u00A0b"), "a b");
    // Letters without a decomposition stay as they are.
    EXPECT_EQ(foldedDiacriticsAndWidth("\u00f8\u0142"), "\u00f8\u0142");
    // The ill-formed byte is replaced, so the result is well-formed UTF-8 even when the input is
    // not.
    EXPECT_EQ(foldedDiacriticsAndWidth("x\xff"), "x\uFFFD");
}

TEST(UnicodeTest, SpaceSeparatedPiecesLeaveOutEmptyOnes)
{
    using Pieces = std::vector<std::string_view>;
    // The plain space is the separator; a tab stays inside its piece. Runs of spaces and spaces at
    // the ends produce no empty pieces.
    EXPECT_EQ(spaceSeparated("  one  two\tthree "), (Pieces{"one", "two\tthree"}));
    EXPECT_EQ(spaceSeparated("\u0E2A\u0E21 x"), (Pieces{"\u0E2A\u0E21", "x"}));
    EXPECT_TRUE(spaceSeparated("").empty());
    // Blank text gives no pieces at all, not one empty piece.
    EXPECT_TRUE(spaceSeparated("   ").empty());
}

} } // namespace
