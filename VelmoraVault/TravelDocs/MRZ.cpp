/*
 * Parses machine-readable zone text into fields and derives the access text and key seed from
 * three of them. The text is first cleaned into lines and checked for foreign characters, then the
 * line count and first line's length choose the layout, and fields are cut by 1-based position,
 * with check digits verified on the way. The second half needs only the document number and two
 * dates, so it works alike on a parsed zone and on typed fields; it computes the check digits
 * afresh instead of keeping those read.
 */
#include "VelmoraVault/TravelDocs/MRZ.h"

#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/TravelDocs/Sha1.h"

#include <vector>

namespace velmora {

namespace {

bool isLineBreak(char32_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Non-ASCII text fails here too, as no byte of a multi-byte UTF-8 character falls in these ranges.
bool isZoneCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '<'; }

// Digits count as themselves and A to Z as 10 to 35; the filler and anything else count 0.
int characterValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'z')
        c = c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z')
        return static_cast<int>(c - 'A') + 10;
    return 0;
}

// Lines of the zone after case raising, splitting, trimming and turning inner
// spaces into fillers; empty pieces between breaks are dropped.
std::vector<std::string> zoneLines(std::string_view text)
{
    std::string raised(text);
    for (char& c : raised)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');

    std::vector<std::string> pieces;
    std::string current;
    std::vector<char32_t> all = scalars(raised);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (isLineBreak(all[i])) {
            // CR followed by LF is taken as one break.
            if (all[i] == 0x0D && i + 1 < all.size() && all[i + 1] == 0x0A)
                ++i;
            if (!current.empty())
                pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the next line.
            current.clear();
        } else {
            appendUTF8(current, all[i]);
        }
    }
    if (!current.empty())
        pieces.push_back(std::move(current));

    std::vector<std::string> lines;
    for (const std::string& piece : pieces) {
        std::string line(trimmedWhiteSpace(piece, false));
        for (char& c : line)
            if (c == ' ')
                c = '<';
        lines.push_back(std::move(line));
    }
    return lines;
}

// The characters at 1-based positions first..last; empty when the field runs
// past the end of its line.
std::string field(const std::string& line, std::size_t first, std::size_t last)
{
    // Guards substr, which throws when its start lies beyond the end.
    if (last > line.size())
        return {};
    return line.substr(first - 1, last - first + 1);
}

// A single position: '<' when it lies past the end of its line.
std::string character(const std::string& line, std::size_t position)
{
    // A check position past the end thus reads as a filler, which verifyCheckDigit refuses because
    // it is not a digit.
    if (position > line.size())
        return "<";
    return line.substr(position - 1, 1);
}

std::string withoutFillers(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '<')
            out.push_back(c);
    return out;
}

std::string fillersToSpaces(std::string text)
{
    for (char& c : text)
        if (c == '<')
            c = ' ';
    return text;
}

void verifyCheckDigit(const std::string& text, const std::string& check, const char* name)
{
    // The check must be exactly one digit; a filler is not accepted as 0. The subtraction is
    // reached only once the character is known to be a digit.
    if (check.size() != 1 || check[0] < '0' || check[0] > '9' || check[0] - '0' != MRZ::checkDigit(text))
        throw MRZ::Failure::checkDigitFailed(name);
}

// The document number with its check, continuing into the optional data when
// the check position holds a filler.
std::string readDocumentNumber(const std::string& numberField, const std::string& check, const std::string& optional)
{
    // Trailing fillers count 0, so dropping them leaves the check digit unchanged.
    std::string number = withoutFillers(numberField);
    std::string checkCharacter = check;
    // The continuation runs up to the first filler and its last character is the check digit. With
    // "123456789", a filler and "010<<<", the number becomes "12345678901" and its check is 0,
    // which matches the weighted sum of 150. At least two characters are needed: one more of the
    // number and the check.
    if (check == "<") {
        std::string piece = optional.substr(0, optional.find('<'));
        if (piece.size() < 2)
            throw MRZ::Failure::checkDigitFailed("document number");
        checkCharacter = piece.substr(piece.size() - 1);
        number += piece.substr(0, piece.size() - 1);
    }
    verifyCheckDigit(number, checkCharacter, "document number");
    return number;
}

void readNames(const std::string& names, MRZ& mrz)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        // A double filler parts surname from given names, a single one parts words.
        // "DOE<<JANE<ANN<<<<" splits into "DOE", "JANE<ANN" and two empty pieces; the padding they
        // leave is trimmed, giving "DOE" and "JANE ANN". Without a double filler everything is
        // surname.
        std::size_t at = names.find("<<", start);
        if (at == std::string::npos) {
            pieces.push_back(names.substr(start));
            break;
        }
        pieces.push_back(names.substr(start, at - start));
        start = at + 2;
    }
    mrz.surname = std::string(trimmedWhiteSpace(fillersToSpaces(pieces.front()), false));
    std::string given;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (i > 1)
            given += ' ';
        given += pieces[i];
    }
    mrz.givenNames = std::string(trimmedWhiteSpace(fillersToSpaces(given), false));
}

std::string sexCode(const std::string& c)
{
    if (c == "M")
        return "1";
    if (c == "F")
        return "2";
    return "0";
}

const char* caseName(MRZ::Failure::Case c)
{
    switch (c) {
    case MRZ::Failure::Case::checkDigitFailed: return "checkDigitFailed";
    case MRZ::Failure::Case::wrongLineLength: return "wrongLineLength";
    case MRZ::Failure::Case::unknownFormat: return "unknownFormat";
    case MRZ::Failure::Case::invalidCharacter: return "invalidCharacter";
    }
    return "";
}

} // namespace

MRZ::Failure::Failure(Case kind, std::string field, std::string text)
    : Error(std::move(text)), m_case(kind), m_field(std::move(field))
{
}

MRZ::Failure MRZ::Failure::checkDigitFailed(std::string field)
{
    // Appended piece by piece: GCC 12 misreads `std::string(...) + "..."` as
    // writing past the string (a false -Warray-bounds).
    std::string text(caseName(Case::checkDigitFailed));
    text += "(field: \"";
    text += field;
    text += "\")";
    return Failure(Case::checkDigitFailed, std::move(field), std::move(text));
}

MRZ::Failure MRZ::Failure::wrongLineLength() { return Failure(Case::wrongLineLength, {}, caseName(Case::wrongLineLength)); }
MRZ::Failure MRZ::Failure::unknownFormat() { return Failure(Case::unknownFormat, {}, caseName(Case::unknownFormat)); }

MRZ::Failure MRZ::Failure::invalidCharacter()
{
    return Failure(Case::invalidCharacter, {}, caseName(Case::invalidCharacter));
}

MRZ MRZ::fromText(std::string_view text)
{
    std::vector<std::string> lines = zoneLines(text);
    // Past this check each byte is one character, so sizes and positions below can be counted in
    // bytes.
    for (const std::string& line : lines)
        for (char c : line)
            if (!isZoneCharacter(c))
                throw Failure::invalidCharacter();

    enum class Format { td1, td2, td3 } format;
    // Only the first line's length is compared; a later line that is too short meets the bounds
    // checks in field and character.
    if (lines.size() == 3 && lines[0].size() == 30)
        format = Format::td1;
    else if (lines.size() == 2 && lines[0].size() == 36)
        format = Format::td2;
    else if (lines.size() == 2 && lines[0].size() == 44)
        format = Format::td3;
    else
        throw Failure::unknownFormat();

    MRZ mrz;
    const std::string& l1 = lines[0];
    const std::string& l2 = lines[1];
    std::string names;
    std::string sex;
    std::string nationality;
    if (format == Format::td1) {
        // Checks run in the order number, birth, expiry, and composite for TD3, so the failure
        // names the first field that does not match. A throw leaves no half-filled result with the
        // caller.
        mrz.documentNumber = readDocumentNumber(field(l1, 6, 14), character(l1, 15), field(l1, 16, 30));
        mrz.dateOfBirth = field(l2, 1, 6);
        verifyCheckDigit(mrz.dateOfBirth, character(l2, 7), "date of birth");
        mrz.dateOfExpiry = field(l2, 9, 14);
        verifyCheckDigit(mrz.dateOfExpiry, character(l2, 15), "date of expiry");
        sex = character(l2, 8);
        nationality = field(l2, 16, 18);
        names = field(lines[2], 1, 30);
    } else {
        // The optional data stops short of the check positions at the end of the line: 43 and 44
        // in TD3, 36 in TD2. Reading further could take a check digit for part of a long document
        // number.
        std::size_t optionalLast = format == Format::td3 ? 42 : 35;
        mrz.documentNumber = readDocumentNumber(field(l2, 1, 9), character(l2, 10), field(l2, 29, optionalLast));
        mrz.dateOfBirth = field(l2, 14, 19);
        verifyCheckDigit(mrz.dateOfBirth, character(l2, 20), "date of birth");
        mrz.dateOfExpiry = field(l2, 22, 27);
        verifyCheckDigit(mrz.dateOfExpiry, character(l2, 28), "date of expiry");
        if (format == Format::td3) {
            // Joins 10, 7 and 22 characters: the number, birth date and expiry date with their
            // check digits, then the optional data and position 43. Nationality (11 to 13) and sex
            // (21) are left out, so this digit does not vouch for them.
            std::string composite = field(l2, 1, 10) + field(l2, 14, 20) + field(l2, 22, 43);
            verifyCheckDigit(composite, character(l2, 44), "composite");
            mrz.optionalData = withoutFillers(field(l2, 29, 42));
        }
        sex = character(l2, 21);
        nationality = field(l2, 11, 13);
        names = field(l1, 6, l1.size());
    }
    mrz.documentCode = withoutFillers(field(l1, 1, 2));
    // A one-letter state such as "D<<" becomes "D", the form IssuingState::countryCodes looks up.
    mrz.issuingState = withoutFillers(field(l1, 3, 5));
    mrz.nationality = withoutFillers(nationality);
    mrz.sex = sexCode(sex);
    readNames(names, mrz);
    return mrz;
}

MRZ MRZ::fromFields(std::string documentNumber, std::string dateOfBirth, std::string dateOfExpiry)
{
    // Nothing is validated here; accessPieces computes check digits for whatever was given.
    MRZ mrz;
    mrz.documentNumber = std::move(documentNumber);
    mrz.dateOfBirth = std::move(dateOfBirth);
    mrz.dateOfExpiry = std::move(dateOfExpiry);
    return mrz;
}

int MRZ::checkDigit(std::string_view text)
{
    static const int weights[3] = {7, 3, 1};
    int sum = 0;
    std::size_t i = 0;
    // Weights 7, 3, 1 repeat by character, not by byte, so a non-ASCII character uses up one
    // weight and adds 0. For "AB2": 70 leaves 0, adding 33 leaves 3, adding 2 gives 5. Reducing at
    // each step keeps the sum small without changing the result.
    for (char32_t c : scalars(text))
        sum = (sum + characterValue(c) * weights[i++ % 3]) % 10;
    return sum;
}

std::array<std::string, 3> MRZ::accessPieces() const
{
    std::string number = documentNumber;
    // Pads short numbers only; a longer one keeps its full length. "12345" becomes "12345<<<<",
    // whose check digit is 9, so the first piece is "12345<<<<9".
    for (std::size_t n = scalarCount(number); n < 9; ++n)
        number += '<';
    std::array<std::string, 3> pieces = {number, dateOfBirth, dateOfExpiry};
    for (std::string& piece : pieces) {
        // Computing the digit before the letters are raised is harmless, because checkDigit counts
        // both cases alike.
        piece += static_cast<char>('0' + checkDigit(piece));
        // A chip derives its key from the printed, upper-case zone: typed
        // lower-case letters must not give another key.
        for (char& c : piece)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    }
    return pieces;
}

std::string MRZ::mrzInformation() const
{
    const auto pieces = accessPieces();
    // Number 12345, birth 900101 and expiry 300101 give "12345<<<<9", "9001011" and "3001019",
    // joined without separators into 24 characters.
    return pieces[0] + pieces[1] + pieces[2];
}

Bytes MRZ::keySeed() const
{
    Bytes digest = sha1(bytesOf(mrzInformation()));
    // SHA-1 yields 20 bytes, so this drops the last four and never pads.
    digest.resize(16);
    return digest;
}

} // namespace velmora
