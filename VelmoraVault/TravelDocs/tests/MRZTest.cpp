/*
 * Exercises MRZ from both ends: fromText reading printed zones, and fromFields building the access
 * text and key seed from a typed number and two dates. The parsing tests start from two TD3 lines
 * and overwrite single characters by zero-based index, so an edit to those lines must keep their
 * columns. failureOf turns a thrown failure into a value that the tables can compare. The field
 * tests supply no check digits, since fromFields works them out before mrzInformation and keySeed
 * use them.
 */
#include "VelmoraVault/TravelDocs/MRZ.h"

#include "VelmoraVault/Support/Hex.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

const std::string kLine1 = "P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<";
// The number is at index 0 to 8 with its check digit at 9, birth at 13 to 18 with 19, sex at 20,
// expiry at 21 to 26 with 27, optional data at 28 to 41 with 42, and the composite at 43. Weights
// 7, 3, 1 repeat: 850214 gives 56+15+0+14+3+4 = 92, hence the 2 at index 19.
const std::string kLine2 = "X123456785UTO8502142F3109214A1B2C3<<<<<<<<74";
const std::string kTD3 = kLine1 + "\n" + kLine2;

MRZ specimen()
{
    MRZ m;
    m.documentNumber = "X12345678";
    m.dateOfBirth = "850214";
    m.dateOfExpiry = "310921";
    m.documentCode = "P";
    m.issuingState = "UTO";
    m.surname = "SPECIMEN";
    m.givenNames = "TEST CASE";
    m.nationality = "UTO";
    m.sex = "2";
    m.optionalData = "A1B2C3";
    return m;
}

// If the text parses, the test is marked failed and a failure that no case here expects is
// returned, so the caller's comparison fails as well.
MRZ::Failure failureOf(const std::string& text)
{
    try {
        MRZ::fromText(text);
    } catch (const MRZ::Failure& f) {
        return f;
    }
    ADD_FAILURE() << "parsed: " << text;
    return MRZ::Failure::wrongLineLength();
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TEST(MRZTest, TD3SpecimenInEveryWriting)
{
    struct Case {
        const char* why;
        std::string text;
    } cases[] = {
        {"as printed", kTD3},
        {"lower case", lower(kTD3)},
        {"trailing spaces", kLine1 + " \n" + kLine2 + " "},
        {"CR LF", kLine1 + "\r\n" + kLine2},
        {"an empty line between is dropped", kLine1 + "\n\n" + kLine2 + "\n"},
        {"line separator U+2028", kLine1 + "\u2028" + kLine2},
        {"no-break space at the ends", "\u00a0" + kLine1 + "\t\n" + kLine2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MRZ::fromText(c.text), specimen());
    }
}

TEST(MRZTest, TD3CheckDigitsAndFormats)
{
    // The composite also covers the three field digits changed below, so it is upset by each of
    // them. The expected names therefore show that a field is reported ahead of the composite.
    std::string wrongComposite = kLine2;
    wrongComposite[43] = '5';
    std::string wrongBirth = kLine2;
    wrongBirth[19] = '3';
    std::string wrongExpiry = kLine2;
    wrongExpiry[27] = '0';
    std::string wrongNumber = kLine2;
    wrongNumber[9] = '4';

    // Characters are judged before the layout: the row starting with é has three lines, yet
    // expects invalidCharacter. A line of spaces counts as a line, unlike the empty line dropped
    // above.
    struct Case {
        const char* why;
        std::string text;
        MRZ::Failure expected;
    } cases[] = {
        {"composite", kLine1 + "\n" + wrongComposite, MRZ::Failure::checkDigitFailed("composite")},
        {"birth", kLine1 + "\n" + wrongBirth, MRZ::Failure::checkDigitFailed("date of birth")},
        {"expiry", kLine1 + "\n" + wrongExpiry, MRZ::Failure::checkDigitFailed("date of expiry")},
        {"number", kLine1 + "\n" + wrongNumber, MRZ::Failure::checkDigitFailed("document number")},
        {"short second line", kLine1 + "\n" + kLine2.substr(0, 40), MRZ::Failure::checkDigitFailed("composite")},
        {"first line of 43", kLine1.substr(0, 43) + "\n" + kLine2, MRZ::Failure::unknownFormat()},
        {"empty", "", MRZ::Failure::unknownFormat()},
        {"four lines", kTD3 + "\n" + kLine1 + "\n" + kLine2, MRZ::Failure::unknownFormat()},
        {"a blank line of spaces is a line", kLine1 + "\n   \n" + kLine2, MRZ::Failure::unknownFormat()},
        {"tab inside", kLine1.substr(0, 10) + "\t" + kLine1.substr(11) + "\n" + kLine2, MRZ::Failure::invalidCharacter()},
        {"é before the format", "é\n" + kTD3, MRZ::Failure::invalidCharacter()},
        {"«", kLine1.substr(0, 43) + "«\n" + kLine2, MRZ::Failure::invalidCharacter()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(failureOf(c.text), c.expected);
    }
    EXPECT_STREQ(MRZ::Failure::checkDigitFailed("composite").what(), "checkDigitFailed(field: \"composite\")");
}

TEST(MRZTest, TD1LongDocumentNumber)
{
    // A filler at index 14, where the check digit belongs, means the number goes on in the
    // optional data. Of the piece 7349 the last digit is the check digit, so 734 is joined to
    // D23145890.
    const std::string l1 = "I<UTOD23145890<7349<<<<<<<<<<<";
    const std::string l2 = "3407127M9507122UTO<<<<<<<<<<<2";
    const std::string l3 = "SPECIMEN<<TEST<<<<<<<<<<<<<<<<";
    MRZ m = MRZ::fromText(l1 + "\n" + l2 + "\n" + l3);
    EXPECT_EQ(m.documentNumber, "D23145890734");
    EXPECT_EQ(m.sex, "1");
    EXPECT_EQ(m.nationality, "UTO");
    EXPECT_EQ(m.surname, "SPECIMEN");
    EXPECT_EQ(m.givenNames, "TEST");
    EXPECT_EQ(m.documentCode, "I");
    EXPECT_EQ(m.issuingState, "UTO");
    EXPECT_EQ(m.optionalData, "");
    EXPECT_EQ(m.dateOfBirth, "340712");

    // A one-character piece cannot hold a check digit.
    EXPECT_EQ(failureOf("I<UTOD23145890<7<<<<<<<<<<<<<<\n" + l2 + "\n" + l3),
              MRZ::Failure::checkDigitFailed("document number"));
    // An unexamined composite in TD1.
    std::string badComposite = l2;
    badComposite[29] = '9';
    EXPECT_NO_THROW(MRZ::fromText(l1 + "\n" + badComposite + "\n" + l3));
}

TEST(MRZTest, TD2ParsesWithoutItsComposite)
{
    const std::string l1 = "I<UTOSPECIMEN<<TEST<<<<<<<<<<<<<<<<<";
    const std::string l2 = "X123456785UTO8502142F3109214<<<<<<<0"; // composite not examined
    MRZ m = MRZ::fromText(l1 + "\n" + l2);
    EXPECT_EQ(m.documentNumber, "X12345678");
    EXPECT_EQ(m.sex, "2");
    EXPECT_EQ(m.optionalData, "");
    EXPECT_EQ(m.givenNames, "TEST");
}

TEST(MRZTest, SexCodes)
{
    for (auto [c, code] : {std::pair{'M', "1"}, {'F', "2"}, {'X', "0"}, {'<', "0"}}) {
        std::string l2 = kLine2;
        // No check digit covers index 20, not even the composite, so the line stays valid whatever
        // the letter.
        l2[20] = c;
        EXPECT_EQ(MRZ::fromText(kLine1 + "\n" + l2).sex, code) << c;
    }
}

TEST(MRZTest, CheckDigits)
{
    EXPECT_EQ(MRZ::checkDigit("<<<"), 0);
    // A filler counts 0 but uses up a weight: AB<12 sums to 70+33+0+7+6 = 116, AB12 to 70+33+1+14
    // = 118.
    EXPECT_EQ(MRZ::checkDigit("AB<12"), 6);
    EXPECT_EQ(MRZ::checkDigit("AB12"), 8);
    EXPECT_EQ(MRZ::checkDigit("ab<12"), 6);
    EXPECT_EQ(MRZ::checkDigit(""), 0);
    EXPECT_EQ(MRZ::checkDigit("L898902C<"), 3);
    EXPECT_EQ(MRZ::checkDigit("690806"), 1);
    EXPECT_EQ(MRZ::checkDigit("940623"), 6);
}

TEST(MRZTest, AccessTextAndKeySeedOfTheWorkedExample)
{
    MRZ m = MRZ::fromFields("L898902C", "690806", "940623");
    // The eight-character number is filled to nine before its digit: L898902C<3, then 6908061 and
    // 9406236.
    EXPECT_EQ(m.mrzInformation(), "L898902C<369080619406236");
    EXPECT_EQ(hexString(m.keySeed()), "239ab9cb282daf66231dc5a4df6bfbae");
    EXPECT_EQ(m.surname, "");
}

TEST(MRZTest, TypedLowerCaseOpensTheSameChip)
{
    // The chip's key comes from the printed, upper-case zone.
    MRZ typed = MRZ::fromFields("l898902c", "690806", "940623");
    EXPECT_EQ(typed.mrzInformation(), "L898902C<369080619406236");
    EXPECT_EQ(typed.keySeed(), MRZ::fromFields("L898902C", "690806", "940623").keySeed());
}

TEST(MRZTest, LongNumbersAreUsedWhole)
{
    MRZ m = MRZ::fromFields("D23145890734", "340712", "950712");
    EXPECT_EQ(m.mrzInformation(), "D23145890734934071279507122");
    EXPECT_EQ(m.keySeed().size(), 16u);
    // Nine fillers with their digit make 10, and each empty date still adds a digit, so 12.
    EXPECT_EQ(MRZ::fromFields("", "", "").mrzInformation().size(), 12u);
}

} } // namespace
} // namespace velmora
