/*
 * Compares the text of a signed record with what was read from its printed page and says, row by
 * row, what matches, changed, is missing or was added. `reads` turns the input into normalised
 * lines and gathers the signature block; `compare` holds these against each signed page through
 * `comparePage`, which folds both sides, pairs lines with `align`, pairs words with `wordChanges`
 * and then sorts the unpaired read lines by where they stand. The page with the largest share of
 * aligned lines becomes the result. Distances and word comparisons expect folded text, so folding
 * comes first. Between calls nothing is kept but constants built on first use.
 */
#include "VelmoraVault/Documents/PaperDiff.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace velmora::PaperDiff {

namespace {

using Scalars = std::vector<char32_t>;

std::string textOf(const Scalars& s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s)
        appendUTF8(out, c);
    return out;
}

Scalars scalarsOf(std::string_view text) { return velmora::scalars(text); }

// One bit per Unicode general category, so a caller can test several categories with a single
// mask.
std::uint32_t categoryMask(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)); }

bool isLetterOrNumber(char32_t c) { return (categoryMask(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// A decimal digit of any writing: Thai, Arabic-Indic and Devanagari figures
// are figures as much as 0 to 9 are.
bool isDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)) != 0; }

// What may not touch a word for `wholeWordIndex` to count it as whole: "documents" and
// "document_1" do not hold the word "document", while "document:" does.
bool isAsciiWordScalar(char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == U'_'; }

// Changes ASCII capitals alone and gives one scalar for one, so positions found in the lowered
// text hold in the text as it came. Full lower-casing may change the number of scalars.
char32_t asciiLower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

// Capitals have more entries than small letters: Cyrillic capital U+0412 maps to "B" while its
// small form U+0432 has no entry. So the table has to be applied before lower-casing, as `fold`
// does, or such capitals would never be found. Each entry is one scalar for one scalar, which
// `blockStart` relies on for its positions.
const std::unordered_map<char32_t, char32_t>& lookAlikeTable()
{
    // The comparison's own table: built once, read-only afterwards.
    static const std::unordered_map<char32_t, char32_t> table = {
        // Cyrillic small letters.
        {0x0430, U'a'}, {0x0435, U'e'}, {0x043E, U'o'}, {0x0440, U'p'}, {0x0441, U'c'}, {0x0443, U'y'},
        {0x0445, U'x'}, {0x0456, U'i'}, {0x0458, U'j'}, {0x0455, U's'}, {0x04BB, U'h'}, {0x0501, U'd'},
        // Cyrillic capital letters.
        {0x0410, U'A'}, {0x0412, U'B'}, {0x0415, U'E'}, {0x041A, U'K'}, {0x041C, U'M'}, {0x041D, U'H'},
        {0x041E, U'O'}, {0x0420, U'P'}, {0x0421, U'C'}, {0x0422, U'T'}, {0x0425, U'X'}, {0x0423, U'Y'},
        {0x0406, U'I'}, {0x0408, U'J'}, {0x0405, U'S'},
        // Greek capital letters.
        {0x0391, U'A'}, {0x0392, U'B'}, {0x0395, U'E'}, {0x0396, U'Z'}, {0x0397, U'H'}, {0x0399, U'I'},
        {0x039A, U'K'}, {0x039C, U'M'}, {0x039D, U'N'}, {0x039F, U'O'}, {0x03A1, U'P'}, {0x03A4, U'T'},
        {0x03A7, U'X'}, {0x03A5, U'Y'},
        // Greek small letter.
        {0x03BF, U'o'},
    };
    return table;
}

// Typographic quotes, primes and dashes as their plain forms.
char32_t plainPunctuation(char32_t c)
{
    // Bullets and middle dots become a hyphen as well, so a list sign printed as a bullet and read
    // as a dash is no difference. One scalar in, one out.
    switch (c) {
    case 0x0060:
    case 0x00B4:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032:
        return U'\'';
    case 0x00AB:
    case 0x00BB:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033:
        return U'"';
    case 0x2022:
    case 0x2043:
    case 0x00B7:
    case 0x2212:
    case 0x2219:
    case 0xFE58:
    case 0xFE63:
    case 0xFF0D:
        return U'-';
    default:
        return (c >= 0x2010 && c <= 0x2015) ? U'-' : c;
    }
}

// --- Code reading steps ---

std::vector<Scalars> scalarWords(const Scalars& text)
{
    const Scalars t = trimmed(text);
    std::vector<Scalars> out;
    // A blank text gives one empty word rather than none, so the result has at least one element
    // and `codeInLine` sends a blank line down its single-word branch, where the length check
    // refuses it.
    if (t.empty())
        return {Scalars{}};
    Scalars word;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (isComparisonWhiteSpace(t[i])) {
            if (!word.empty())
                out.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(t[i]);
        }
    }
    // The text was trimmed, so it ends in a word and the last one is never empty here.
    out.push_back(std::move(word));
    return out;
}

// The scalars up to the first white space. A text that opens with white space has no first word,
// so a caller with an untrimmed line trims it first, as `isSignedLine` does.
std::optional<Scalars> firstWord(const Scalars& text)
{
    Scalars word;
    for (char32_t c : text) {
        if (isComparisonWhiteSpace(c))
            break;
        word.push_back(c);
    }
    if (word.empty())
        return std::nullopt;
    return word;
}

// Reads a code from the first four words of the text, each normalised with its other scalars
// dropped. Three of them must come out exactly four long; the fourth may have lost or gained a
// scalar in the reading. "1a2b 3c4d 5e6f 7a8" counts three and gives the fifteen scalars
// "1a2b3c4d5e6f7a8", so a caller may get a code shorter or longer than sixteen.
std::optional<std::string> codeFromGroups(const Scalars& text)
{
    const std::vector<Scalars> all = scalarWords(text);
    std::string code;
    int fours = 0;
    for (std::size_t i = 0; i < all.size() && i < 4; ++i) {
        const std::string n = normalizedCode(textOf(all[i]), false);
        if (scalarCount(n) == 4)
            ++fours;
        code += n;
    }
    if (fours < 3)
        return std::nullopt;
    return code;
}

// Where a whole word equal to `word` (lower-case ASCII) first stands, ASCII
// capitals read as small letters.
std::optional<std::size_t> wholeWordIndex(const Scalars& f, std::u32string_view word)
{
    if (f.size() < word.size())
        return std::nullopt;
    for (std::size_t k = 0; k + word.size() <= f.size(); ++k) {
        bool equal = true;
        for (std::size_t n = 0; n < word.size() && equal; ++n)
            equal = asciiLower(f[k + n]) == word[n];
        if (!equal)
            continue;
        // The neighbours on both sides must not be word scalars; a hit inside a longer word is
        // passed over and the search goes on one scalar further.
        if (k > 0 && isAsciiWordScalar(f[k - 1]))
            continue;
        if (k + word.size() < f.size() && isAsciiWordScalar(f[k + word.size()]))
            continue;
        return k;
    }
    return std::nullopt;
}

std::optional<std::size_t> documentWordIndex(const Scalars& f) { return wholeWordIndex(f, U"document"); }

// Compares case-blind, with the figure 0 read as "o", and allows two edits: "D0cumemt" becomes
// "documemt", one edit from "document". The length check comes first because lengths more than two
// apart already need more than two edits.
bool roughlyEquals(const Scalars& word, std::string_view target)
{
    Scalars w = scalarsOf(lowercased(textOf(word)));
    std::replace(w.begin(), w.end(), U'0', U'o');
    const Scalars t = scalarsOf(target);
    const auto difference = static_cast<std::int64_t>(w.size()) - static_cast<std::int64_t>(t.size());
    return std::llabs(difference) <= 2 && editDistance(w, t) <= 2;
}

bool containsSigned(std::string_view text) { return wholeWordIndex(scalarsOf(lowercased(text)), U"signed").has_value(); }

// `index` counts scalars, not bytes, in the line handed to `blockStart`; `reads` cuts the line
// there.
struct BlockStart {
    std::size_t index;
    std::string code;
};

// Finds where a signature block begins in a line: at the whole word "document" with a code after
// it, wherever it stands, or at a first word close to "document". The index found in the folded
// copy is used on the unfolded line, which works because look-alike folding keeps one scalar for
// one.
std::optional<BlockStart> blockStart(const Scalars& line)
{
    const Scalars f = foldLookAlikes(line);
    if (const auto k = documentWordIndex(f)) {
        // 8 is the length of "document". Once the exact word stands in the line, the lack of a
        // code after it settles the matter: the looser test of the first word is not tried.
        const auto code = codeFromGroups(Scalars(f.begin() + static_cast<std::ptrdiff_t>(*k + 8), f.end()));
        if (!code)
            return std::nullopt;
        return BlockStart{*k, *code};
    }
    const auto first = firstWord(f);
    if (first && roughlyEquals(*first, "document")) {
        const auto code = codeFromGroups(Scalars(f.begin() + static_cast<std::ptrdiff_t>(first->size()), f.end()));
        if (code)
            return BlockStart{0, *code};
    }
    return std::nullopt;
}

// A line of a single word that is, or nearly is, "document": the label of a block whose code was
// read as a line of its own. A line with white space inside is refused, since there `blockStart`
// has already looked for a code after the word.
bool isDocumentLabel(std::string_view line)
{
    const Scalars t = trimmed(scalarsOf(line));
    if (t.empty() || std::any_of(t.begin(), t.end(), isComparisonWhiteSpace))
        return false;
    return documentWordIndex(foldLookAlikes(t)).has_value() || roughlyEquals(t, "document");
}

bool isHex(char32_t c) { return isAsciiDigit(c) || (c >= U'a' && c <= U'f'); }

// A line that is nothing but a code, written either as one word or as four groups. For the single
// word other scalars are kept in the normalised form, so one stray letter such as "g" makes the
// check fail instead of vanishing; in four groups `codeFromGroups` sets the looser rule of three
// good groups.
std::optional<std::string> codeInLine(std::string_view line)
{
    const Scalars own = scalarsOf(line);
    const std::vector<Scalars> all = scalarWords(foldLookAlikes(own));
    if (all.size() == 1) {
        const Scalars c = scalarsOf(normalizedCode(textOf(all[0]), true));
        if (c.size() == kDocumentCodeLength && std::all_of(c.begin(), c.end(), isHex))
            return textOf(c);
        return std::nullopt;
    }
    if (all.size() == 4)
        return codeFromGroups(own);
    return std::nullopt;
}

// A read that already begins a block is never taken for the "signed" line that follows one, so two
// blocks are not joined into one.
bool isSignedLine(const Read& read)
{
    if (read.block)
        return false;
    const auto first = firstWord(trimmed(scalarsOf(read.text)));
    return first && roughlyEquals(*first, "signed");
}

// Cuts at a line feed, a carriage return, the two together as one break, and the line separator
// U+2028, matched by its three UTF-8 bytes. Gives at least one piece, empty for an empty text,
// which `reads` relies on when it asks whether a line stayed whole.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            pieces.push_back(std::move(piece));
            piece.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
            pieces.push_back(std::move(piece));
            piece.clear();
            i += 2;
        } else {
            piece += c;
        }
    }
    pieces.push_back(std::move(piece));
    return pieces;
}

// The words of a normalised line, as its words' confidences count them.
std::size_t wordCount(std::string_view line) { return spaceSeparated(line).size(); }

std::string joinedWithSpace(const std::vector<const Read*>& parts)
{
    std::string out;
    for (const Read* r : parts) {
        if (!out.empty())
            out += ' ';
        out += r->text;
    }
    return out;
}

// The cost of one signed line against one read line.
struct Costed {
    // Points at the caller's line and does not own it, so the lines given to `align` must stay in
    // place while the costs are worked out.
    const Line* line;
    bool spaced;
    Scalars despaced;
};

// Prepares the form without spaces once per line, since `align` weighs each signed line against
// each read line.
Costed costed(const Line& line)
{
    Costed c{&line, isSpacedOut(line.fold), {}};
    for (char32_t s : line.foldScalars)
        if (s != U' ')
            c.despaced.push_back(s);
    return c;
}

// Edit distance as a share of the longer text, from 0 for equal to 1 for nothing in common. The
// divisor is at least 1, so two empty texts give 0 rather than a division by zero.
double ratio(const Scalars& a, const Scalars& b)
{
    const std::size_t longer = std::max(a.size(), b.size());
    const double L = longer < 2 ? 1.0 : static_cast<double>(longer);
    return static_cast<double>(editDistance(a, b)) / L;
}

// Letter-spaced print may be read with or without its gaps. "t o t a l" against "total" is four
// edits in nine, about 0.44, but 0 without spaces; the lower of the two counts. Lines not spaced
// out are compared with their spaces only.
double lineCost(const Costed& a, const Costed& b)
{
    double cost = ratio(a.line->foldScalars, b.line->foldScalars);
    if (a.spaced || b.spaced)
        cost = std::min(cost, ratio(a.despaced, b.despaced));
    return cost;
}

// The price of leaving one line unpaired, on the scale of `ratio`. Leaving out a signed line and a
// read line costs 0.70 together, so two lines are paired while their cost is no more than that;
// above it they become a missing and an extra row. Raising this pairs lines that have less in
// common.
constexpr double kGap = 0.35;
// The table holds sums of doubles, so the walk back in `align` asks whether two sums are this
// close rather than equal.
constexpr double kTolerance = 1e-9;

} // namespace

// --- Types -------------------------------------------------------------------

Line Line::make(std::string text, std::optional<double> conf)
{
    Line line;
    // Folded before `text` is moved into the line below; the other way round it would fold a
    // string already moved from.
    line.fold = PaperDiff::fold(text);
    line.foldScalars = scalarsOf(line.fold);
    line.text = std::move(text);
    line.conf = conf;
    return line;
}

// A line that stands for ink without words: a confidence of exactly 0 and blank text. A blank line
// with no confidence, or with another one, is not ink, and `reads` drops it.
bool ReadLine::isInk() const
{
    return conf && *conf == 0 && trimmedWhiteSpace(text, true).empty();
}

// Writes the text and the confidences alone, each left out when not known. The place, the glyphs
// and the other readings are not written, so a line read back with `fromJSON` has none.
nlohmann::json ReadLine::toJSON() const
{
    nlohmann::json j = {{"text", text}};
    if (conf)
        j["conf"] = *conf;
    if (!wordConf.empty())
        j["word_conf"] = wordConf;
    return j;
}

namespace {

// Gives a reference into `j`, or to one shared null when an optional key is absent, so a missing
// key and an explicit null read the same to the callers. The reference lasts only as long as `j`
// does. A required key that holds null is returned as it is and then refused by the caller's check
// of its type.
const nlohmann::json& member(const nlohmann::json& j, const char* key, bool required)
{
    static const nlohmann::json null;
    if (!j.is_object())
        throw JsonReader::Unreadable("Expected a JSON object.");
    const auto it = j.find(key);
    if (it == j.end()) {
        if (required)
            throw JsonReader::Unreadable(std::string("The key \u201C") + key + "\u201D is missing.");
        return null;
    }
    return *it;
}

std::string requiredText(const nlohmann::json& j, const char* key)
{
    const nlohmann::json& v = member(j, key, true);
    if (!v.is_string())
        throw JsonReader::Unreadable(std::string("The key \u201C") + key + "\u201D is not a text.");
    return v.get<std::string>();
}

std::optional<std::string> optionalText(const nlohmann::json& j, const char* key)
{
    const nlohmann::json& v = member(j, key, false);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw JsonReader::Unreadable(std::string("The key \u201C") + key + "\u201D is not a text.");
    return v.get<std::string>();
}

std::optional<bool> optionalBool(const nlohmann::json& j, const char* key)
{
    const nlohmann::json& v = member(j, key, false);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_boolean())
        throw JsonReader::Unreadable(std::string("The key \u201C") + key + "\u201D is not true or false.");
    return v.get<bool>();
}

std::optional<double> optionalNumber(const nlohmann::json& j, const char* key)
{
    const nlohmann::json& v = member(j, key, false);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_number())
        throw JsonReader::Unreadable(std::string("The key \u201C") + key + "\u201D is not a number.");
    return v.get<double>();
}

// Takes a whole number written as a float too, as some writers put 3 as 3.0; 3.5 is refused. With
// `required` set it returns a value or throws, and never comes back empty.
std::optional<std::int64_t> optionalInteger(const nlohmann::json& j, const char* key, bool required)
{
    const nlohmann::json& v = member(j, key, required);
    if (v.is_null() && !required)
        return std::nullopt;
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 9.2e18 lies just under the largest 64-bit signed integer, about 9.223e18; casting a
        // float beyond that range would be undefined.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    throw JsonReader::Unreadable(std::string("The key \u201C") + key + "\u201D is not a whole number.");
}

bool requiredBool(const nlohmann::json& j, const char* key)
{
    const nlohmann::json& v = member(j, key, true);
    if (!v.is_boolean())
        throw JsonReader::Unreadable(std::string("The key \u201C") + key + "\u201D is not true or false.");
    return v.get<bool>();
}

} // namespace

// One confidence that is not a number refuses the whole line, and a missing or null list leaves
// `wordConf` empty. The number of confidences is not checked against the words here; `reads` does
// that.
ReadLine ReadLine::fromJSON(const nlohmann::json& j)
{
    ReadLine line{requiredText(j, "text"), optionalNumber(j, "conf")};
    const nlohmann::json& words = member(j, "word_conf", false);
    if (!words.is_null()) {
        if (!words.is_array())
            throw JsonReader::Unreadable("The key \u201Cword_conf\u201D is not a list.");
        for (const nlohmann::json& word : words) {
            if (!word.is_number())
                throw JsonReader::Unreadable("The key \u201Cword_conf\u201D holds something other than numbers.");
            line.wordConf.push_back(word.get<double>());
        }
    }
    return line;
}

// A page comes either as one text, which has no confidences, or as a list of lines, each read by
// `ReadLine::fromJSON`. Anything else throws.
Input Input::fromJSON(const nlohmann::json& j)
{
    if (j.is_string())
        return text(j.get<std::string>());
    if (!j.is_array())
        throw JsonReader::Unreadable("The page is neither a text nor a list of lines.");
    std::vector<ReadLine> out;
    out.reserve(j.size());
    for (const nlohmann::json& line : j)
        out.push_back(ReadLine::fromJSON(line));
    return lines(std::move(out));
}

Input Input::fromJSON(std::string_view json) { return fromJSON(JsonReader::parse(json)); }

// --- Reading and alignment -------------------------------------------------

bool isComparisonWhiteSpace(char32_t c)
{
    // One fixed set, so splitting and trimming do not depend on the locale. It takes in the
    // no-break spaces and U+FEFF, but not the zero-width space U+200B, which `fold` drops as a
    // scalar that draws nothing.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::vector<char32_t> trimmed(const std::vector<char32_t>& text)
{
    auto begin = text.begin();
    auto end = text.end();
    while (begin != end && isComparisonWhiteSpace(*begin))
        ++begin;
    while (end != begin && isComparisonWhiteSpace(*(end - 1)))
        --end;
    return Scalars(begin, end);
}

// Gives exactly as many scalars as it takes, each in its own place; `blockStart` uses an index
// from the folded text on the unfolded one.
std::vector<char32_t> foldLookAlikes(const std::vector<char32_t>& text)
{
    const auto& table = lookAlikeTable();
    Scalars out;
    out.reserve(text.size());
    for (char32_t c : text) {
        const auto it = table.find(c);
        out.push_back(it == table.end() ? c : it->second);
    }
    return out;
}

std::string foldLookAlikes(std::string_view text) { return textOf(foldLookAlikes(scalarsOf(text))); }

namespace {

// A figure set above or below the line ("²", "₃") or a fraction ("½"):
// compatibility folding makes it plain figures on the line.
bool isSmallFigure(char32_t c)
{
    const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE);
    const auto numeric = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
    return ((type == U_DT_SUPER || type == U_DT_SUB) && numeric == U_NT_DIGIT) || type == U_DT_FRACTION;
}

// The text in compatibility form, except a small figure that follows a
// figure: folded, "10²" would read 102 and "1½" 11⁄2, other amounts.
// Beside letters ("m²", "CO₂") the plain figure says the same.
std::string compatible(std::string_view text)
{
    std::string out, run;
    bool afterFigure = false;
    for (const char32_t c : scalarsOf(text)) {
        // What was gathered so far is folded by itself and the small figure is put out untouched.
        // `afterFigure` stays true, so a second one in a row is kept as well: "10²³" stays as it
        // is, while in "m²" the sign follows a letter, joins the run and becomes "m2".
        if (afterFigure && isSmallFigure(c)) {
            out += nfkc(run);
            run.clear();
            appendUTF8(out, c);
            continue;
        }
        appendUTF8(run, c);
        afterFigure = isDigit(c) || isSmallFigure(c);
    }
    return out + nfkc(run);
}

} // namespace

std::string fold(std::string_view text)
{
    // Scalars that draw nothing (a zero-width space where a Thai line may
    // break, a soft hyphen, a joiner) are kept in a text the signing reads
    // from a PDF, and no recogniser reads them from print: they say nothing
    // the page can show, so they are no difference.
    Scalars visible;
    // Compatibility folding runs before look-alikes and lower case, so that full-width and other
    // presentation forms have become plain letters by the time the table is asked.
    for (char32_t c : scalarsOf(compatible(DocumentText::normalizeLine(text))))
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            visible.push_back(c);
    // Look-alikes go before lower-casing because the table knows several letters as capitals only:
    // Greek capital rho becomes "P" and then "p", but lowered first it would be the small rho,
    // which has no entry and would stay Greek.
    Scalars s = scalarsOf(lowercased(foldLookAlikes(textOf(visible))));
    for (char32_t& c : s)
        c = plainPunctuation(c);
    return textOf(s);
}

namespace {

// Levenshtein distance with the shorter list (at most 64 scalars) held as
// bit vectors, one text scalar per step (Hyyrö's form of Myers' algorithm):
// the alignment asks for thousands of distances between lines of a page.
std::int64_t bitParallelDistance(const Scalars& pattern, const Scalars& text)
{
    // `pattern` must hold 1 to 64 scalars: bit k of every mask stands for its scalar k, and the
    // shift that makes `last` needs at least one. `editDistance` sees to both. Masks of ASCII
    // scalars sit in an array; the few others are looked up in a list.
    std::array<std::uint64_t, 128> ascii{};
    std::vector<std::pair<char32_t, std::uint64_t>> others;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        const char32_t c = pattern[k];
        if (c < 128) {
            ascii[c] |= bit;
            continue;
        }
        const auto it = std::find_if(others.begin(), others.end(), [c](const auto& e) { return e.first == c; });
        if (it == others.end())
            others.emplace_back(c, bit);
        else
            it->second |= bit;
    }
    const auto maskOf = [&](char32_t c) -> std::uint64_t {
        if (c < 128)
            return ascii[c];
        for (const auto& [scalar, mask] : others)
            if (scalar == c)
                return mask;
        return 0;
    };

    // `vp` and `vn` hold, for each row of the column, whether the distance goes up or down by one
    // from the row above. All ones in `vp` is the first column, 0, 1, 2 and so on, whose bottom
    // value is the pattern's length.
    std::uint64_t vp = ~std::uint64_t{0};
    std::uint64_t vn = 0;
    const std::uint64_t last = std::uint64_t{1} << (pattern.size() - 1);
    auto distance = static_cast<std::int64_t>(pattern.size());
    for (char32_t c : text) {
        const std::uint64_t x = maskOf(c);
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
        std::uint64_t hp = vn | ~(d0 | vp);
        std::uint64_t hn = d0 & vp;
        // Only the bottom row is followed as a number: the bit of the last pattern scalar says
        // whether it rose or fell with this text scalar. For the pattern "ab" and the text "b" it
        // starts at 2, falls once and gives 1.
        if (hp & last)
            ++distance;
        else if (hn & last)
            --distance;
        // The 1 shifted in makes the top row grow by one with each text scalar, as a distance
        // between whole texts needs. With a 0 there the pattern could begin anywhere in the text
        // at no cost.
        hp = (hp << 1) | 1;
        hn = hn << 1;
        vp = hn | ~(d0 | hp);
        vn = hp & d0;
    }
    return distance;
}

} // namespace

// Counts insertions, deletions and substitutions at one each, over scalars rather than bytes, so
// an accented letter held in one scalar is one edit.
std::int64_t editDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b)
{
    if (a.empty())
        return static_cast<std::int64_t>(b.size());
    if (b.empty())
        return static_cast<std::int64_t>(a.size());
    // The distance is the same both ways round, so the shorter list can serve as the pattern; one
    // side of at most 64 scalars is enough for the fast form.
    if (a.size() <= 64 || b.size() <= 64)
        return a.size() <= b.size() ? bitParallelDistance(a, b) : bitParallelDistance(b, a);
    // Two rows of the table.
    std::vector<std::uint32_t> row(b.size() + 1);
    for (std::size_t c = 0; c <= b.size(); ++c)
        row[c] = static_cast<std::uint32_t>(c);
    // One vector serves as both rows: left of `c` it holds the current row, from `c` on still the
    // previous one. `diagonal` keeps the value that the last step overwrote, so it must be taken
    // from `above` after each cell.
    for (std::size_t r = 1; r <= a.size(); ++r) {
        std::uint32_t diagonal = row[0];
        row[0] = static_cast<std::uint32_t>(r);
        const char32_t x = a[r - 1];
        for (std::size_t c = 1; c <= b.size(); ++c) {
            const std::uint32_t above = row[c];
            std::uint32_t best = diagonal + (x == b[c - 1] ? 0 : 1);
            if (above + 1 < best)
                best = above + 1;
            if (row[c - 1] + 1 < best)
                best = row[c - 1] + 1;
            row[c] = best;
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::int64_t editDistance(std::string_view a, std::string_view b) { return editDistance(scalarsOf(a), scalarsOf(b)); }

// Reads a code as a camera may have confused it: i, l and | become 1, o becomes 0, s becomes 5,
// after lower-casing. "1O2S" gives "1025". Scalars that are no hex digit are dropped, which
// removes dashes between groups, or kept with `keepingOthers` so that a caller can see that the
// word was not purely a code.
std::string normalizedCode(std::string_view text, bool keepingOthers)
{
    std::string out;
    for (char32_t c : scalarsOf(lowercased(text))) {
        if (c == U'i' || c == U'l' || c == U'|')
            out += '1';
        else if (c == U'o')
            out += '0';
        else if (c == U's')
            out += '5';
        else if (isHex(c))
            out += static_cast<char>(c);
        else if (keepingOthers)
            appendUTF8(out, c);
    }
    return out;
}

// True once three pieces in a row are single letters or numbers, as in "T o t a l"; two, as in
// "plan B 2", are not enough. Pieces are parted by single spaces, so a double space gives an empty
// piece and starts the count again.
bool isSpacedOut(std::string_view text)
{
    int run = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(' ', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                       : end - start);
        const Scalars s = scalarsOf(piece);
        if (s.size() == 1 && isLetterOrNumber(s[0])) {
            if (++run >= 3)
                return true;
        } else {
            run = 0;
        }
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

std::string removingSpaces(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

// Works in three passes: the input is cut into normalised pieces that carry their confidences; a
// piece that runs into a signature block is cut in two; blocks spread over several lines are
// joined again. The order matters, since joining looks at whole pieces and at the `block` the
// second pass set. Blank lines disappear, lines of ink stay as reads with no text.
std::vector<Read> reads(const Input& input)
{
    // Normalised pieces with their confidences, and their words' when every
    // word of the line has one.
    struct Piece {
        std::string line;
        std::optional<double> conf;
        std::vector<double> wordConf;
        std::optional<Place> place = std::nullopt;
        bool ink = false;
        std::vector<Glyph> glyphs = {};
        std::vector<OtherReading> otherReadings = {};
    };
    std::vector<Piece> pieces;
    if (const auto* text = std::get_if<std::string>(&input.value)) {
        for (std::string& piece : splitLines(*text))
            pieces.push_back({DocumentText::normalizeLine(piece), std::nullopt, {}});
    } else {
        for (const ReadLine& line : std::get<std::vector<ReadLine>>(input.value)) {
            if (line.isInk()) {
                pieces.push_back({{}, line.conf, {}, line.place, true});
                continue;
            }
            // Marks where this line's pieces begin, so that the steps below can reach all of them
            // after the line has been cut.
            const std::size_t first = pieces.size();
            std::size_t words = 0;
            for (std::string& piece : splitLines(line.text)) {
                std::string normal = DocumentText::normalizeLine(piece);
                words += wordCount(normal);
                pieces.push_back({std::move(normal), line.conf, {}, line.place});
            }
            // The glyphs, and the other readings, go with a line that stays
            // whole; each piece of a disputed line cut apart stays disputed.
            if (pieces.size() == first + 1) {
                pieces.back().glyphs = line.glyphs;
                for (const OtherReading& other : line.otherReadings)
                    pieces.back().otherReadings.push_back(
                        other.text.empty() ? OtherReading{} : OtherReading{DocumentText::normalizeLine(other.text),
                                                                           other.glyphs});
            } else if (!line.otherReadings.empty()) {
                for (std::size_t k = first; k < pieces.size(); ++k)
                    pieces[k].otherReadings = {OtherReading{}};
            }
            // The confidences are dealt out only when there is one for each word of the normalised
            // line; with any other count they cannot be matched to words, and the pieces keep the
            // line's own confidence alone.
            if (words != line.wordConf.size())
                continue;
            auto next = line.wordConf.begin();
            // Each piece takes as many confidences as it has words, in order: "Total due" and
            // "500" cut from one line with three confidences take two and one.
            for (std::size_t k = first; k < pieces.size(); ++k) {
                const auto count = static_cast<std::ptrdiff_t>(wordCount(pieces[k].line));
                pieces[k].wordConf.assign(next, next + count);
                next += count;
            }
        }
    }

    // A line that runs into a signature block cut before it.
    std::vector<Read> split;
    for (const Piece& piece : pieces) {
        const std::string& line = piece.line;
        if (piece.ink) {
            split.push_back({{}, std::nullopt, piece.conf, {}, piece.place, true});
            continue;
        }
        if (line.empty())
            continue;
        const Scalars s = scalarsOf(line);
        // "Page 2 Document 1a2b 3c4d 5e6f 7a8b" becomes the read "Page 2" and a block that begins
        // at "Document". The part before is left out when it is blank. The block carries no word
        // confidences or glyphs.
        if (const auto start = blockStart(s)) {
            const Scalars before = trimmed(Scalars(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(start->index)));
            if (!before.empty()) {
                // Its words are the line's first ones, the last perhaps cut.
                std::string text = textOf(before);
                const auto count = static_cast<std::ptrdiff_t>(wordCount(text));
                std::vector<double> words;
                if (!piece.wordConf.empty())
                    words.assign(piece.wordConf.begin(), piece.wordConf.begin() + count);
                Read cut{std::move(text), std::nullopt, piece.conf, std::move(words), piece.place};
                if (!piece.otherReadings.empty())
                    cut.otherReadings = {OtherReading{}};
                split.push_back(std::move(cut));
            }
            split.push_back({textOf(Scalars(s.begin() + static_cast<std::ptrdiff_t>(start->index), s.end())),
                             start->code, piece.conf, {}, piece.place});
        } else {
            split.push_back({line, std::nullopt, piece.conf, piece.wordConf, piece.place, false, piece.glyphs,
                             piece.otherReadings});
        }
    }

    // Blocks the recogniser split over several lines joined again. Lines of
    // ink with no words read stand apart from the joining: one between the
    // parts of a block follows the joined block.
    std::vector<Read> words;
    // Each line of ink is kept with the number of word reads that stood before it, which is the
    // position it is put back at.
    std::vector<std::pair<std::size_t, Read>> inkAfter;
    for (Read& read : split) {
        if (read.ink)
            inkAfter.emplace_back(words.size(), std::move(read));
        else
            words.push_back(std::move(read));
    }
    std::vector<Read> out;
    std::size_t nextInk = 0;
    const auto emit = [&](Read read, std::size_t consumedUpTo) {
        // Ink among the parts follows the joined read.
        out.push_back(std::move(read));
        // A joined read uses up all the words below `consumedUpTo`. With parts 3 and 4 joined, ink
        // noted at 4 stood between them; it is below 5 and so comes out right after the joined
        // read.
        while (nextInk < inkAfter.size() && inkAfter[nextInk].first < consumedUpTo)
            out.push_back(std::move(inkAfter[nextInk++].second));
    };
    // Ink noted at `p` stood directly before word `p`, so it has to be put out before that word
    // is.
    const auto inkBefore = [&](std::size_t p) {
        while (nextInk < inkAfter.size() && inkAfter[nextInk].first <= p)
            out.push_back(std::move(inkAfter[nextInk++].second));
    };
    std::size_t p = 0;
    // Walks the word reads and tries the joins in a fixed order: a block with its "signed" line, a
    // lone label with the code under it, a lone code with its "signed" line, and otherwise the
    // read as it stands. Each branch moves `p` past everything it used, so no read is put out
    // twice.
    while (p < words.size()) {
        inkBefore(p);
        const Read& cur = words[p];
        const Read* next = p + 1 < words.size() ? &words[p + 1] : nullptr;
        if (cur.block) {
            // The line after is joined only when the block does not hold the word "signed"
            // already; otherwise a following line that begins with it is other text and stays a
            // read of its own.
            if (next && isSignedLine(*next) && !containsSigned(cur.text)) {
                emit({cur.text + " " + next->text, cur.block, cur.conf, {}, cur.place}, p + 2);
                p += 2;
            } else {
                emit(cur, p + 1);
                p += 1;
            }
            continue;
        }
        // The label, the code and, when it follows, the "signed" line become one block. Its place
        // is the label's and its confidence that of the last part.
        if (next && !next->block && isDocumentLabel(cur.text)) {
            if (const auto code = codeInLine(next->text)) {
                std::vector<const Read*> parts = {&cur, next};
                if (p + 2 < words.size() && isSignedLine(words[p + 2]))
                    parts.push_back(&words[p + 2]);
                const std::size_t after = p + parts.size();
                emit({joinedWithSpace(parts), code, parts.back()->conf, {}, cur.place}, after);
                p = after;
                continue;
            }
        }
        // Here the label itself was lost: a line that is only a code counts as a block when the
        // "signed" line stands right below it. A code with neither neighbour stays an ordinary
        // line.
        if (next && isSignedLine(*next)) {
            if (const auto code = codeInLine(cur.text)) {
                emit({cur.text + " " + next->text, code, cur.conf, {}, cur.place}, p + 2);
                p += 2;
                continue;
            }
        }
        emit(cur, p + 1);
        p += 1;
    }
    // Ink that stood after the last word read is still waiting and is put out here.
    inkBefore(words.size());
    return out;
}

double lineCost(const Line& signedLine, const Line& readLine)
{
    return lineCost(costed(signedLine), costed(readLine));
}

// Pairs lines in order, so pairs never cross: a line that moved on the page shows as missing in
// one place and extra in another. Each signed and each read line comes out exactly once, with -1
// for the side that has no partner. The cheapest total wins, where a pair costs its `lineCost` and
// an unpaired line costs `kGap`.
std::vector<Pair> align(const std::vector<Line>& signedLines, const std::vector<Line>& readLines)
{
    const std::size_t n = signedLines.size();
    const std::size_t m = readLines.size();
    std::vector<Costed> a, b;
    a.reserve(n);
    b.reserve(m);
    for (const Line& line : signedLines)
        a.push_back(costed(line));
    for (const Line& line : readLines)
        b.push_back(costed(line));

    // Each pair's cost is worked out once and kept, since both the table and the walk back need
    // it.
    std::vector<double> cost(n * m);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < m; ++c)
            cost[r * m + c] = lineCost(a[r], b[c]);

    // The table has one row and one column more than there are lines, for "nothing taken yet".
    // Cell (r, c) is the least cost of the first r signed and first c read lines, so line r - 1
    // belongs to row r.
    const std::size_t width = m + 1;
    std::vector<double> D((n + 1) * width);
    for (std::size_t r = 0; r <= n; ++r)
        D[r * width] = static_cast<double>(r) * kGap;
    for (std::size_t c = 0; c <= m; ++c)
        D[c] = static_cast<double>(c) * kGap;
    for (std::size_t r = 1; r <= n; ++r)
        for (std::size_t c = 1; c <= m; ++c)
            D[r * width + c] = std::min({D[(r - 1) * width + c - 1] + cost[(r - 1) * m + c - 1],
                                         D[(r - 1) * width + c] + kGap, D[r * width + c - 1] + kGap});

    std::vector<Pair> pairs;
    std::size_t r = n, c = m;
    // Walks back from the last cell and asks which step gave its value, trying a pair first, then
    // a missing line, then an extra one. As the list is reversed afterwards, where both orders
    // cost the same an extra line stands before the missing one.
    while (r > 0 || c > 0) {
        const double here = D[r * width + c];
        if (r > 0 && c > 0) {
            const double k = cost[(r - 1) * m + c - 1];
            if (std::fabs(here - (D[(r - 1) * width + c - 1] + k)) < kTolerance) {
                pairs.push_back({static_cast<std::int64_t>(r - 1), static_cast<std::int64_t>(c - 1), k});
                --r;
                --c;
                continue;
            }
        }
        if (r > 0 && std::fabs(here - (D[(r - 1) * width + c] + kGap)) < kTolerance) {
            pairs.push_back({static_cast<std::int64_t>(r - 1), -1, 0});
            --r;
            continue;
        }
        if (c == 0) {
            // Unreachable with a consistent table; never loop.
            pairs.push_back({static_cast<std::int64_t>(r - 1), -1, 0});
            --r;
            continue;
        }
        pairs.push_back({-1, static_cast<std::int64_t>(c - 1), 0});
        --c;
    }
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace velmora::PaperDiff

// --- Word changes ------------------------------------------------------------

namespace velmora::PaperDiff {

namespace {

// A space after a comma that runs a day into a year: "March 3,2024".
Scalars splitCommaYear(const Scalars& s)
{
    // Puts a space after the comma only when a digit stands before it and exactly four digits
    // follow. "3,2024" becomes "3, 2024", so it gives the two words that "3, 2024" does, while the
    // three digits of "2,500" leave that amount whole.
    Scalars out;
    out.reserve(s.size() + 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] != U',' || i == 0 || !isDigit(s[i - 1]))
            continue;
        std::size_t digits = 0;
        while (i + 1 + digits < s.size() && isDigit(s[i + 1 + digits]))
            ++digits;
        if (digits == 4)
            out.push_back(U' ');
    }
    return out;
}

// The word with the signs around it dropped: a comma or point between two
// digits stays. With `keepingFigureSigns`, so does a point or comma that
// opens a figure ("$.50", ".5%") and a colon between two digits ("10:30"):
// without them the figure says another amount or time.
Scalars cleanWord(const Scalars& piece, bool keepingFigureSigns = false)
{
    // Points inside a word go as well: "e.g." becomes "eg". Between digits "1,250.00" stays whole,
    // but "10:30" becomes "1030" unless `keepingFigureSigns` is set. A piece of signs alone may
    // come out empty, which `wordsOf` deals with.
    Scalars out;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char32_t c = piece[i];
        const bool digitBefore = i > 0 && isDigit(piece[i - 1]);
        const bool digitAfter = i + 1 < piece.size() && isDigit(piece[i + 1]);
        if (keepingFigureSigns && (c == U',' || c == U'.') && digitAfter) {
            out.push_back(c);
            continue;
        }
        if (keepingFigureSigns && c == U':' && digitBefore && digitAfter) {
            out.push_back(c);
            continue;
        }
        if (i == 0 && (c == U',' || c == U'.' || c == U':' || c == U';'))
            continue;
        if (c == U':' || c == U';')
            continue;
        if ((c == U',' || c == U'.') && !(digitBefore && digitAfter))
            continue;
        out.push_back(c);
    }
    return out;
}

// A single bracket, bar or exclamation mark counts as a word although it holds no letter, because
// a lone "i" is easily read as one: `ocrLetterFold` makes both "l", and they can pair instead of
// leaving a word missing.
bool isFormSign(const Scalars& word)
{
    return word.size() == 1 && (word[0] == U'[' || word[0] == U']' || word[0] == U'|' || word[0] == U'!');
}

// Percent and currency signs count as figures, so a word that holds one is compared by the strict
// rule of `sameFigures` even when it has no digit.
bool isFigureScalar(char32_t c) { return isDigit(c) || c == U'%' || (categoryMask(c) & U_GC_SC_MASK) != 0; }

// Dots and the like that a word in print too small or too faint to read
// comes out as ("..", ".«", ":."): not nothing, but a word the page holds.
// Two or more signs, one of them a dot.
bool isDotLike(char32_t c)
{
    return c == U'.' || c == U',' || c == U':' || c == U';' || c == 0x00B7 || c == 0x2026;
}

bool isDots(const Scalars& piece)
{
    const auto sign = [](char32_t c) { return (categoryMask(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0; };
    return piece.size() >= 2 && std::any_of(piece.begin(), piece.end(), isDotLike) &&
           std::all_of(piece.begin(), piece.end(), sign);
}

// Goes once from left to right and does not search what it has put in: "vvv" with "vv" made "w"
// gives "wv". `from` must not be empty, as an empty text is found everywhere and the loop would
// not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(from, at);
        if (found == std::string::npos)
            break;
        out.append(text, at, found - at);
        out += to;
        at = found + from.size();
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

void replaceLetterPairs(std::string& text)
{
    replaceAll(text, "rn", "m");
    replaceAll(text, "cl", "d");
    replaceAll(text, "vv", "w");
    replaceAll(text, "ft", "fi");
}

// Letters as recognisers confuse them, folded together.
std::string ocrLetterFold(std::string_view word)
{
    // The result is a key for comparing two words, not a text to show: "modern" and "modem" both
    // give "modem" and so count as the same word.
    std::string text(word);
    replaceLetterPairs(text);
    Scalars s = scalarsOf(text);
    for (char32_t& c : s) {
        switch (c) {
        case U'!':
        case U'1':
        case U'I':
        case U'[':
        case U']':
        case U'i':
        case U'|':
            c = U'l';
            break;
        case U'0':
            c = U'o';
            break;
        case U'5':
            c = U's';
            break;
        case U'8':
            c = U'b';
            break;
        default:
            break;
        }
    }
    text = textOf(s);
    // Folding single letters can make new pairs, so the pairs are folded once more. "c1ock"
    // becomes "clock" and only now "dock", which is what the first pass made of "clock" straight
    // away.
    replaceLetterPairs(text);
    return text;
}

// Figures forgive only 0 for O and 1 for I, i, l or |.
bool sameFigures(const Scalars& a, const Scalars& b)
{
    // A lost or added digit is never forgiven, so 100 and 1000 differ however alike the rest is.
    // Each position is tried both ways round, since either side may hold the letter.
    if (a.size() != b.size())
        return false;
    const auto zero = [](char32_t x, char32_t y) { return x == U'0' && (y == U'O' || y == U'o'); };
    const auto one = [](char32_t x, char32_t y) {
        return x == U'1' && (y == U'I' || y == U'i' || y == U'l' || y == U'|');
    };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !zero(a[i], b[i]) && !zero(b[i], a[i]) && !one(a[i], b[i]) && !one(b[i], a[i]))
            return false;
    return true;
}

} // namespace

nlohmann::json Change::toJSON() const
{
    nlohmann::json j = nlohmann::json::object();
    if (signedWord)
        j["signed"] = *signedWord;
    if (readWord)
        j["read"] = *readWord;
    return j;
}

Change Change::fromJSON(const nlohmann::json& j)
{
    return {optionalText(j, "signed"), optionalText(j, "read")};
}

bool hasFigures(std::string_view text)
{
    const Scalars s = scalarsOf(text);
    return std::any_of(s.begin(), s.end(), isFigureScalar);
}

bool hasLetterOrDigit(std::string_view text)
{
    const Scalars s = scalarsOf(text);
    return std::any_of(s.begin(), s.end(), isLetterOrNumber);
}

// The figures of a text in one run, with percent and currency signs and with the points and commas
// that stand between two digits. "$1,250.00 due" gives "$1,250.00". As the comma before a year is
// split first, "March 3,2024" and "March 3, 2024" both give "32024".
std::string figures(std::string_view text)
{
    const Scalars s = splitCommaYear(scalarsOf(text));
    Scalars kept;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isFigureScalar(s[i])) {
            kept.push_back(s[i]);
        } else if (i > 0 && (s[i] == U'.' || s[i] == U',') && isDigit(s[i - 1]) && i + 1 < s.size() &&
                   isDigit(s[i + 1])) {
            kept.push_back(s[i]);
        }
    }
    return textOf(kept);
}

namespace {

std::vector<std::string> wordsOf(std::string_view text, bool keepingFigureSigns)
{
    // Splits at plain spaces, cleans each piece and keeps it when a letter, a number or one of the
    // special cases is left. A dash or a quote standing alone is no word and vanishes, so it makes
    // no difference between two lines.
    const Scalars s = splitCommaYear(scalarsOf(text));
    std::vector<std::string> out;
    Scalars piece;
    const auto finish = [&] {
        const Scalars word = cleanWord(piece, keepingFigureSigns);
        // A sign standing alone that says how a figure is taken ("+", "≥",
        // "="; Unicode's mathematical symbols) is kept with the figure's
        // own signs: "≥ 105" and "≤ 105" are other terms.
        const auto ofAFigure = [](char32_t c) { return isFigureScalar(c) || (categoryMask(c) & U_GC_SM_MASK) != 0; };
        if (isFormSign(word) || std::any_of(word.begin(), word.end(), isLetterOrNumber) ||
            (keepingFigureSigns && std::any_of(word.begin(), word.end(), ofAFigure)))
            out.push_back(textOf(word));
        else if (isDots(piece))
            out.push_back(textOf(piece));
        piece.clear();
    };
    for (char32_t c : s) {
        if (c == U' ')
            finish();
        else
            piece.push_back(c);
    }
    finish();
    return out;
}

} // namespace

std::vector<std::string> words(std::string_view text) { return wordsOf(text, false); }

std::vector<std::string> figureWords(std::string_view text) { return wordsOf(text, true); }

namespace {

// A sign that ends or parts a clause.
bool isClauseSign(char32_t c)
{
    return c == U'.' || c == U',' || c == U';' || c == U':' || c == U'!' || c == U'?';
}

// The sign at `i` is a figure's own: a point or comma before a digit, a
// colon between two ("2,500", ".5", "10:30").
bool signOfFigure(const Scalars& s, std::size_t i)
{
    const char32_t c = s[i];
    const bool digitBefore = i > 0 && isDigit(s[i - 1]);
    const bool digitAfter = i + 1 < s.size() && isDigit(s[i + 1]);
    return ((c == U'.' || c == U',') && digitAfter) || (c == U':' && digitBefore && digitAfter);
}

} // namespace

// Gives each clause sign with the number of words before it, counted as `words` counts them. "Pay
// now, or leave." gives a comma at 2 and a point at 4. Signs that belong to a figure are left out.
std::vector<std::pair<std::size_t, char32_t>> clauseSigns(std::string_view text)
{
    std::vector<std::pair<std::size_t, char32_t>> out;
    std::size_t before = 0;
    for (std::string_view piece : spaceSeparated(text)) {
        const Scalars s = splitCommaYear(scalarsOf(piece));
        // The piece's own words: none, one, or two where a comma runs a day
        // into a year.
        const std::vector<std::string> own = words(piece);
        // A piece of dots that `words` keeps is one unreadable word: it moves the count on, and
        // its points are not taken for the end of a clause.
        if (own.size() == 1 && isDots(s)) {
            ++before;
            continue;
        }
        std::size_t seen = before;
        bool inWord = false;
        // `seen` goes up at the first letter or number of each word in the piece, so a sign before
        // it carries the count without that word and a sign after it the count with it. In "March
        // 3,2024" the inserted space parts the comma from the year, and it comes out at 2.
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char32_t c = s[i];
            if (c == U' ') {
                inWord = false;
                continue;
            }
            if (isClauseSign(c) && !signOfFigure(s, i)) {
                out.emplace_back(seen, c);
                continue;
            }
            if (!inWord && isLetterOrNumber(c)) {
                inWord = true;
                ++seen;
            }
        }
        // The count goes on from the number `words` gave, not from `seen`: a lone form sign is a
        // word there but has no letter for `seen` to count, and the two would drift apart.
        before += own.size();
    }
    return out;
}

// Counts letters, marks and numbers instead of words, so the positions stay the same when a
// reading breaks words in other places: "to day, we" and "today, we" both have the comma at 5.
std::vector<std::pair<std::size_t, char32_t>> clauseSignsByLetters(std::string_view text)
{
    const Scalars s = scalarsOf(text);
    std::vector<std::pair<std::size_t, char32_t>> out;
    std::size_t letters = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        if ((categoryMask(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            ++letters;
            continue;
        }
        // A point, comma, colon or semicolon before the line's first letter
        // ends or parts none of its clauses: a speck beside the line is
        // read so.
        const bool beforeAnyLetter = letters == 0 && c != U'!' && c != U'?';
        if (isClauseSign(c) && !signOfFigure(s, i) && !beforeAnyLetter)
            out.emplace_back(letters, c);
    }
    return out;
}

namespace {

// Words the same but for the misreads of a letter's or a figure's shape.
bool sameWordOfShape(const Scalars& a, const Scalars& b, std::string_view signedWord, std::string_view readWord)
{
    // Figures in the signed word decide the rule: with them only `sameFigures` may forgive a
    // difference, so a folded letter pair can never make two amounts equal. Without them the words
    // are equal when their `ocrLetterFold` keys are.
    if (a == b)
        return true;
    if (hasFigures(signedWord))
        return sameFigures(a, b);
    return ocrLetterFold(signedWord) == ocrLetterFold(readWord);
}

} // namespace

bool sameWordInShape(std::string_view signedWord, std::string_view readWord)
{
    return signedWord == readWord ||
           sameWordOfShape(scalarsOf(signedWord), scalarsOf(readWord), signedWord, readWord);
}

// Adds to `sameWordInShape` an allowance of one wrong letter in a long word, but never in one with
// figures, where a single digit makes another amount.
bool sameWord(std::string_view signedWord, std::string_view readWord)
{
    if (signedWord == readWord)
        return true;
    const Scalars a = scalarsOf(signedWord);
    const Scalars b = scalarsOf(readWord);
    if (sameWordOfShape(a, b, signedWord, readWord))
        return true;
    if (hasFigures(signedWord))
        return false;
    // Six letters or more, equal in length, with exactly one different: "tenant" and "tenamt" are
    // the same word, while "lease" and "leave", five letters each, stay a change.
    if (a.size() > 5 && a.size() == b.size()) {
        std::size_t differences = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            differences += a[i] != b[i] ? 1 : 0;
        return differences == 1;
    }
    return false;
}

namespace {

// A word edit script, and which read words it spent on unread signed ones.
struct WordScript {
    std::vector<Change> changes;
    std::vector<bool> spent;
};

// The word edit script of the signed words A against the read words B. A
// signed word flagged unread costs nothing to leave out and pairs at no cost
// with a read word flagged unsure; an unsure read word beside an unread
// signed word costs nothing to add. Without flags this is the plain word
// edit distance. Walking back, a pair goes before leaving out a signed word,
// and that before adding a read word.
WordScript wordScript(const std::vector<std::string>& A, const std::vector<std::string>& B,
                      const std::vector<bool>& unread, const std::vector<bool>& unsure,
                      bool (*same)(std::string_view, std::string_view) = sameWord)
{
    const std::size_t n = A.size(), m = B.size(), width = m + 1;
    // Either list of flags may be shorter than its words or empty; a word without a flag counts as
    // read and sure.
    const auto isUnread = [&](std::size_t r) { return r < unread.size() && unread[r]; };
    const auto isUnsure = [&](std::size_t c) { return c < unsure.size() && unsure[c]; };
    // Word equality is asked once per cell and kept for the walk back.
    std::vector<char> pairCost(n * m);
    // An unread signed word pairs at no cost with an unsure read word only. Against a sure one it
    // costs 1 whatever the two words say, so a word that was read clearly is not hidden behind an
    // unread one.
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < m; ++c)
            pairCost[r * m + c] = isUnread(r) ? (isUnsure(c) ? 0 : 1) : (same(A[r], B[c]) ? 0 : 1);
    const auto leaveOut = [&](std::size_t r) -> std::int64_t { return isUnread(r) ? 0 : 1; };
    // Adding read word c between signed words r - 1 and r.
    const auto add = [&](std::size_t r, std::size_t c) -> std::int64_t {
        // `r` may equal the number of signed words when the read word comes after the last one;
        // `isUnread` then answers false rather than reading past the flags.
        return isUnsure(c) && ((r > 0 && isUnread(r - 1)) || isUnread(r)) ? 0 : 1;
    };
    std::vector<std::int64_t> D((n + 1) * width);
    for (std::size_t r = 1; r <= n; ++r)
        D[r * width] = D[(r - 1) * width] + leaveOut(r - 1);
    for (std::size_t c = 1; c <= m; ++c)
        D[c] = D[c - 1] + add(0, c - 1);
    // A replaced word costs 1, the same as one left out, so "pay 500 now" against "pay 600 now" is
    // the single change from 500 to 600 and not one word gone and another added.
    for (std::size_t r = 1; r <= n; ++r)
        for (std::size_t c = 1; c <= m; ++c)
            D[r * width + c] = std::min({D[(r - 1) * width + c - 1] + pairCost[(r - 1) * m + c - 1],
                                         D[(r - 1) * width + c] + leaveOut(r - 1), D[r * width + c - 1] + add(r, c - 1)});

    WordScript script;
    script.spent.assign(m, false);
    std::size_t r = n, c = m;
    // Follows the table back by the same costs it was filled with; both must change together or
    // the steps would no longer fit the cells. A step that costs nothing makes no change, but a
    // read word used up beside an unread signed word is marked in `spent`.
    while (r > 0 || c > 0) {
        if (r > 0 && c > 0) {
            const std::int64_t cost = pairCost[(r - 1) * m + c - 1];
            if (D[r * width + c] == D[(r - 1) * width + c - 1] + cost) {
                if (cost != 0)
                    script.changes.push_back({A[r - 1], B[c - 1]});
                else if (isUnread(r - 1))
                    script.spent[c - 1] = true;
                --r;
                --c;
                continue;
            }
        }
        if (r > 0 && (c == 0 || D[r * width + c] == D[(r - 1) * width + c] + leaveOut(r - 1))) {
            if (leaveOut(r - 1) != 0)
                script.changes.push_back({A[r - 1], std::nullopt});
            --r;
            continue;
        }
        if (add(r, c - 1) != 0)
            script.changes.push_back({std::nullopt, B[c - 1]});
        else
            script.spent[c - 1] = true;
        --c;
    }
    std::reverse(script.changes.begin(), script.changes.end());
    return script;
}

} // namespace

std::vector<Change> wordDiff(std::string_view a, std::string_view b)
{
    return wordScript(words(a), words(b), {}, {}).changes;
}


// Lines in spaced-out print are first compared with their spaces removed, where "T o t a l" and
// "Total" are one and the same word. If a difference remains, the lines are compared again as they
// stand, so that the changes name their own words. Both texts must be folded already.
std::vector<Change> wordChanges(std::string_view signedFold, std::string_view readFold)
{
    if (isSpacedOut(signedFold) || isSpacedOut(readFold)) {
        if (wordDiff(removingSpaces(signedFold), removingSpaces(readFold)).empty())
            return {};
    }
    return wordDiff(signedFold, readFold);
}

// The stricter form of `wordChanges`: words are the same only by shape, so the one wrong letter
// that `sameWord` lets pass in a long word is a change here.
std::vector<Change> wordChangesInShape(std::string_view signedFold, std::string_view readFold)
{
    const auto diff = [](std::string_view a, std::string_view b) {
        return wordScript(words(a), words(b), {}, {}, sameWordInShape).changes;
    };
    if (isSpacedOut(signedFold) || isSpacedOut(readFold)) {
        if (diff(removingSpaces(signedFold), removingSpaces(readFold)).empty())
            return {};
    }
    return diff(signedFold, readFold);
}

} // namespace velmora::PaperDiff

// --- Rows and result ---------------------------------------------------------

namespace velmora::PaperDiff {

namespace {

// Link codes are compared with c read as e and 3 as 8: the pairs a camera
// confuses in a link's small print.
std::string linkFolded(std::string_view code)
{
    // Both codes must go through this folding before they are compared, as `linkCodeMatches` does;
    // the result is a key and not the code as printed.
    std::string out = lowercased(code);
    for (char& ch : out) {
        if (ch == 'c')
            ch = 'e';
        else if (ch == '3')
            ch = '8';
    }
    return out;
}

bool linkCodeMatches(std::string_view linkCode, const std::optional<std::string>& asked)
{
    return asked && linkFolded(linkCode) == linkFolded(*asked);
}

// Empty lines and a line that is a form feed alone are dropped, so neither can come out as a
// missing line nor count in the total. A page of nothing else gives no lines, and `compare` then
// skips it.
std::vector<std::string> linesOfPage(std::string_view page)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= page.size()) {
        std::size_t end = page.find('\n', start);
        if (end == std::string_view::npos)
            end = page.size();
        const std::string_view line = page.substr(start, end - start);
        if (!line.empty() && line != "\f")
            lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// A row on its way to the result. `j` is the read line's index in the body, absent for a missing
// line, and is what places the block; `conf` is filled for extra rows alone, since only those are
// judged by it.
struct WorkRow {
    Row row;
    std::optional<std::int64_t> j;
    std::optional<double> conf;
};

std::size_t nonSpaceCount(std::string_view text)
{
    const Scalars s = scalarsOf(text);
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char32_t c) {
        return !isComparisonWhiteSpace(c);
    }));
}

} // namespace

// The kinds that need a person to look. The others, such as "match", "check", "unreadable",
// "outside" and "block", are shown but not counted in `flagged`, so `comparePage` must settle a
// row's kind before it counts.
bool Row::isFlagged() const { return kind == "changed" || kind == "missing" || kind == "extra"; }

// Absent values are left out rather than written as null. An empty list of changes is still
// written, so `fromJSON` gets back the difference between no list and an empty one.
nlohmann::json Row::toJSON() const
{
    nlohmann::json j = {{"kind", kind}};
    if (signedText)
        j["signed"] = *signedText;
    if (read)
        j["read"] = *read;
    if (reason)
        j["reason"] = *reason;
    if (changes) {
        nlohmann::json list = nlohmann::json::array();
        for (const Change& change : *changes)
            list.push_back(change.toJSON());
        j["changes"] = std::move(list);
    }
    if (code_matches)
        j["code_matches"] = *code_matches;
    return j;
}

Row Row::fromJSON(const nlohmann::json& j)
{
    Row row;
    row.kind = requiredText(j, "kind");
    row.signedText = optionalText(j, "signed");
    row.read = optionalText(j, "read");
    row.reason = optionalText(j, "reason");
    const nlohmann::json& changes = member(j, "changes", false);
    if (!changes.is_null()) {
        if (!changes.is_array())
            throw JsonReader::Unreadable("The key \u201Cchanges\u201D is not a list.");
        row.changes.emplace();
        for (const nlohmann::json& change : changes)
            row.changes->push_back(Change::fromJSON(change));
    }
    row.code_matches = optionalBool(j, "code_matches");
    return row;
}

std::vector<Row> Result::flaggedRows() const
{
    std::vector<Row> out;
    for (const Row& row : rows)
        if (row.isFlagged())
            out.push_back(row);
    return out;
}

// The keys `page`, `block_code` and `code_matches` are written only when known: no `code_matches`
// means that nothing could be compared, which is not the same as false.
nlohmann::json Result::toJSON() const
{
    nlohmann::json list = nlohmann::json::array();
    for (const Row& row : rows)
        list.push_back(row.toJSON());
    nlohmann::json j = {{"pages", pages},     {"rows", std::move(list)}, {"total", total},
                        {"aligned", aligned}, {"matches", matches},      {"flagged", flagged},
                        {"this_document", this_document}};
    if (page)
        j["page"] = *page;
    if (block_code)
        j["block_code"] = *block_code;
    if (code_matches)
        j["code_matches"] = *code_matches;
    return j;
}

// The counts are taken as stored and not worked out again from the rows. Dereferencing the whole
// numbers is possible because with `required` set `optionalInteger` either returns one or throws.
Result Result::fromJSON(const nlohmann::json& j)
{
    Result r;
    r.page = optionalInteger(j, "page", false);
    r.pages = *optionalInteger(j, "pages", true);
    const nlohmann::json& rows = member(j, "rows", true);
    if (!rows.is_array())
        throw JsonReader::Unreadable("The key \u201Crows\u201D is not a list.");
    for (const nlohmann::json& row : rows)
        r.rows.push_back(Row::fromJSON(row));
    r.total = *optionalInteger(j, "total", true);
    r.aligned = *optionalInteger(j, "aligned", true);
    r.matches = *optionalInteger(j, "matches", true);
    r.flagged = *optionalInteger(j, "flagged", true);
    r.block_code = optionalText(j, "block_code");
    r.code_matches = optionalBool(j, "code_matches");
    r.this_document = requiredBool(j, "this_document");
    return r;
}

namespace Words {

std::string lineCount(std::int64_t n, std::int64_t m)
{
    return std::to_string(n) + " of " + std::to_string(m) + " lines match";
}

std::string block(std::optional<bool> match)
{
    return std::string("Signature block: ") + (match.value_or(true) ? "code matches" : "code does not match");
}

std::string check(bool match) { return match ? "Check link: code matches" : "Check link"; }

std::string misread(std::string_view readCode, std::string_view askedCode)
{
    return "The code printed on this page reads " + groupedDocumentCode(readCode) + ", not " +
           groupedDocumentCode(askedCode) + ", the code you asked about. It may be a misread: compare it yourself.";
}

} // namespace Words

// Recognises the lines that tell a reader how to check the page: the instruction, which carries no
// code, or a link with its code. The text is folded first, so case and look-alike letters do not
// matter.
CheckLine checkLine(std::string_view text)
{
    const Scalars f = scalarsOf(fold(text));
    static const Scalars instruction = scalarsOf("check it");
    // The words must end there: "check it:" counts, while "check item 4" goes on with a letter and
    // does not.
    if (f.size() >= instruction.size() && std::equal(instruction.begin(), instruction.end(), f.begin()) &&
        (f.size() == instruction.size() || !isAsciiWordScalar(f[instruction.size()])))
        return {true, std::nullopt};
    static const Scalars prefix = scalarsOf(kDocumentLinkPrefix);
    // What follows the link's prefix is normalised with other scalars dropped, and only the first
    // `kDocumentCodeLength` of it are taken, so text after the code does no harm. With fewer left,
    // the line is no check line at all.
    if (f.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), f.begin())) {
        const Scalars c = scalarsOf(normalizedCode(textOf(Scalars(f.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                                                                   f.end())),
                                                   false));
        if (c.size() >= kDocumentCodeLength)
            return {true, textOf(Scalars(c.begin(), c.begin() + kDocumentCodeLength))};
    }
    return {};
}

// Judges whether a reading looks like strokes or a rule taken for text. Blank text does; a single
// scalar does not; four equal signs in a row, as in "----", do. Equal letters or digits in a row
// are not counted, so "0000" is no mark.
bool looksLikeMarks(std::string_view text)
{
    Scalars s;
    for (char32_t c : scalarsOf(text))
        if (!isComparisonWhiteSpace(c))
            s.push_back(c);
    if (s.empty())
        return true;
    if (s.size() == 1)
        return false;
    int run = 1;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == s[i - 1] && !isLetterOrNumber(s[i])) {
            if (++run >= 4)
                return true;
        } else {
            run = 1;
        }
    }
    // From twelve scalars on, less than four tenths letters or numbers counts as marks: with
    // twelve the limit is 4.8, so four letters are marks and five are not. Shorter texts hold too
    // little to judge by share.
    if (s.size() > 11) {
        const auto letters = std::count_if(s.begin(), s.end(), isLetterOrNumber);
        return static_cast<double>(letters) < 0.4 * static_cast<double>(s.size());
    }
    return false;
}

// Compares one signed page with all the reads. Paired lines become "match" or "changed" and signed
// lines without a partner "missing"; read lines without one begin as "extra" and are then judged
// by where they stand. The block takes no part in the alignment and is put back as a row of its
// own at the end. `page`, `pages` and `this_document` are left for `compare` to fill.
Result comparePage(const std::vector<std::string>& pageLines, const std::vector<Read>& reads,
                   const std::optional<std::string>& askedCode)
{
    const std::optional<std::string> asked = askedCode ? std::optional(lowercased(*askedCode)) : std::nullopt;

    std::vector<Line> signedLines;
    signedLines.reserve(pageLines.size());
    for (const std::string& line : pageLines)
        signedLines.push_back(Line::make(line));

    std::vector<Line> body;
    // The first block found counts. A later one is kept out of the body too and gives no row.
    std::optional<std::size_t> b;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        if (reads[k].block) {
            if (!b)
                b = k;
            continue;
        }
        body.push_back(Line::make(reads[k].text, reads[k].conf));
    }
    // The number of body reads before the block: body read j stands after the
    // block when j >= blockPos.
    const std::int64_t blockPos = b ? static_cast<std::int64_t>(*b) : 0;

    // The links are gathered from the whole body before any row is judged, because a matching link
    // also speaks for the block's code further down.
    std::vector<std::string> linkCodes;
    for (const Line& line : body)
        if (const auto code = checkLine(line.text).code)
            linkCodes.push_back(*code);
    const bool linkMatch = std::any_of(linkCodes.begin(), linkCodes.end(),
                                       [&](const std::string& code) { return linkCodeMatches(code, asked); });

    Result result;
    std::vector<WorkRow> work;
    for (const Pair& pair : align(signedLines, body)) {
        if (pair.i < 0) {
            const Line& read = body[static_cast<std::size_t>(pair.j)];
            work.push_back({Row{"extra", std::nullopt, read.text, "extra", std::nullopt, std::nullopt}, pair.j,
                            read.conf});
        } else if (pair.j < 0) {
            const Line& line = signedLines[static_cast<std::size_t>(pair.i)];
            work.push_back({Row{"missing", line.text, std::nullopt, "missing", std::nullopt, std::nullopt},
                            std::nullopt, std::nullopt});
        } else {
            const Line& line = signedLines[static_cast<std::size_t>(pair.i)];
            const Line& read = body[static_cast<std::size_t>(pair.j)];
            std::vector<Change> changes = wordChanges(line.fold, read.fold);
            // Stricter than pairing, which goes up to 0.70: a pair at 0.6 shows as a row but does
            // not count in `aligned`, the number by which `compare` chooses the page.
            if (pair.cost <= 0.5)
                ++result.aligned;
            if (changes.empty()) {
                ++result.matches;
                work.push_back({Row{"match", line.text, read.text, std::nullopt, std::nullopt, std::nullopt}, pair.j,
                                std::nullopt});
            } else {
                // One change with a figure on either side makes the reason "figures" for the whole
                // row, even when other words changed as well.
                const bool figures = std::any_of(changes.begin(), changes.end(), [](const Change& c) {
                    return hasFigures(c.signedWord.value_or("")) || hasFigures(c.readWord.value_or(""));
                });
                work.push_back({Row{"changed", line.text, read.text, figures ? "figures" : "words", std::move(changes),
                                    std::nullopt},
                                pair.j, std::nullopt});
            }
        }
    }

    // The span of read lines that paired with signed lines.
    std::vector<std::int64_t> paired;
    for (const WorkRow& w : work)
        if (w.row.kind == "match" || w.row.kind == "changed")
            paired.push_back(*w.j);
    // With nothing paired, `low` is the largest and `high` the smallest number there is, so each
    // read line lies outside the span.
    const std::int64_t low = paired.empty() ? std::numeric_limits<std::int64_t>::max()
                                            : *std::min_element(paired.begin(), paired.end());
    const std::int64_t high = paired.empty() ? std::numeric_limits<std::int64_t>::min()
                                             : *std::max_element(paired.begin(), paired.end());

    // Only extra rows are judged again. What matches none of the cases below stays "extra" and is
    // flagged: a readable line that stands among the signed ones.
    for (WorkRow& w : work) {
        if (w.row.kind != "extra")
            continue;
        const std::int64_t j = *w.j;
        const std::string& t = *w.row.read;
        const bool outside = j < low || j > high;
        const bool weak = w.conf && *w.conf < lowConfidence;
        const bool near = b && std::none_of(paired.begin(), paired.end(), [&](std::int64_t p) {
            return j < blockPos ? (j < p && p < blockPos) : (blockPos <= p && p < j);
        });
        const auto reclassify = [&](const char* kind, const char* reason) {
            w.row.kind = kind;
            w.row.reason = reason;
        };

        const CheckLine check = checkLine(t);
        // The instruction or a link with the asked code is expected print, but only around the
        // signed text or by the block; among the signed lines it stays an addition. A link with
        // another code falls through to the tests below like any line.
        if (check.isCheckLine && (outside || near)) {
            if (!check.code) {
                reclassify("check", "check");
                w.row.code_matches.reset();
                continue;
            }
            if (linkCodeMatches(*check.code, asked)) {
                reclassify("check", "check");
                w.row.code_matches = true;
                continue;
            }
        }
        // The order decides. A line without a letter or digit, ink among them, is marks wherever
        // it stands. Weak or very short readings are excused only at the edge or by the block. The
        // test for being outside comes last, so that the closer reasons win.
        if (!hasLetterOrDigit(t))
            reclassify("unreadable", "marks");
        else if (weak && (outside || near))
            reclassify("unreadable", "marks");
        else if (near && nonSpaceCount(t) <= 4)
            reclassify("unreadable", "marks");
        else if (near && looksLikeMarks(t))
            reclassify("exempt", "trace");
        else if (outside)
            reclassify("outside", "outside");
    }

    // The block's row says whether its code is the asked one only when a code was asked. A
    // matching link on the page is enough as well, so a block code read wrongly does not fail
    // while the link agrees.
    if (b) {
        const Read& blockRead = reads[*b];
        Row row{"block", std::nullopt, blockRead.text, "block", std::nullopt, std::nullopt};
        if (asked)
            row.code_matches = (*blockRead.block == *asked) || linkMatch;
        // The block goes before the first row whose read line came after it, or at the end when
        // there is none. Missing rows have no `j` and are passed over, so those just ahead of that
        // row stay above the block.
        const auto at = std::find_if(work.begin(), work.end(),
                                     [&](const WorkRow& w) { return w.j && *w.j >= blockPos; });
        work.insert(at, WorkRow{std::move(row), std::nullopt, std::nullopt});
    }

    // Counted only now, after the extra rows were judged again; before that, each of them would
    // still count as flagged.
    for (WorkRow& w : work) {
        if (w.row.isFlagged())
            ++result.flagged;
        result.rows.push_back(std::move(w.row));
    }
    result.total = static_cast<std::int64_t>(signedLines.size());
    if (b)
        result.block_code = reads[*b].block;
    // The block's code is asked first and links stand in when no block was read. With neither, or
    // without an asked code, the answer stays empty.
    if (asked && !asked->empty()) {
        if (result.block_code)
            result.code_matches = (*result.block_code == *asked) || linkMatch;
        else if (!linkCodes.empty())
            result.code_matches = linkMatch;
    }
    return result;
}

// Gives at least one page, and empty pages are kept, so a page's position in the list plus one is
// its number in the record.
std::vector<std::string> signedPages(std::string_view text)
{
    std::vector<std::string> pages;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(DocumentText::pageSeparator, start);
        if (at == std::string_view::npos) {
            pages.emplace_back(text.substr(start));
            return pages;
        }
        pages.emplace_back(text.substr(start, at - start));
        start = at + DocumentText::pageSeparator.size();
    }
}

std::vector<std::string> signedLines(std::string_view signedText)
{
    std::vector<std::string> out;
    for (const std::string& page : signedPages(signedText))
        for (std::string& line : linesOfPage(page))
            out.push_back(std::move(line));
    return out;
}

// Tries the reads against each page of the record and keeps the best. The page is cut into reads
// once, as that does not depend on the signed side. An empty asked code is treated as none.
Result compare(std::string_view signedText, const Input& input, const std::optional<std::string>& askedCode)
{
    const std::optional<std::string> asked =
        askedCode && !askedCode->empty() ? askedCode : std::optional<std::string>();
    const std::vector<std::string> pages = signedPages(signedText);
    const std::vector<Read> all = reads(input);

    std::optional<Result> best;
    // A page without lines is passed over but keeps its number, and skipping it also keeps `total`
    // above zero for the division below.
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const std::vector<std::string> lines = linesOfPage(pages[k]);
        if (lines.empty())
            continue;
        Result r = comparePage(lines, all, asked);
        r.page = static_cast<std::int64_t>(k + 1);
        // Compares shares and not counts, so a short page can win: 8 of 10 lines aligned beats 9
        // of 20. On equal shares the earlier page stays.
        const auto share = [](const Result& x) { return static_cast<double>(x.aligned) / static_cast<double>(x.total); };
        if (!best || share(r) > share(*best))
            best = std::move(r);
    }
    // The record has no page with text: the result carries the number of pages and nothing else.
    if (!best) {
        Result none;
        none.pages = static_cast<std::int64_t>(pages.size());
        return none;
    }
    best->pages = static_cast<std::int64_t>(pages.size());
    // The best page is returned even when little of it fits; this says whether enough of its lines
    // aligned to take the paper for this record at all.
    best->this_document =
        static_cast<double>(best->aligned) / static_cast<double>(best->total) >= pageThreshold;
    return *best;
}


// The lines are joined and cut again by `reads`, so one that holds a line break counts as several.
// They carry no confidences, so no extra line is excused as a weak reading.
Result compare(std::string_view signedText, const std::vector<std::string>& readLines,
               const std::optional<std::string>& askedCode)
{
    std::string text;
    for (std::size_t k = 0; k < readLines.size(); ++k) {
        if (k > 0)
            text += '\n';
        text += readLines[k];
    }
    return compare(signedText, Input::text(std::move(text)), askedCode);
}

} // namespace velmora::PaperDiff
