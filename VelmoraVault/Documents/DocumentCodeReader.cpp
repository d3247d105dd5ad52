/*
 * Turns recognised text lines into a ranked list of possible document codes. Each line is tried as
 * a link, then for the document word, and under the mark also as a bare code; all three ways end
 * in codesInTail. That function cuts the text into groups, turns each character into the
 * hexadecimal digits it may stand for, repairs groups that are too long and spells out the codes.
 * Order carries meaning throughout: likelier readings come first, and the limits cut off the tail.
 */
#include "VelmoraVault/Documents/DocumentCodeReader.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Documents/PaperDiff.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace velmora::DocumentCodeReader {

namespace {

// Limits three things: each step of expansions, the codes from repaired groups, and the final list
// over all lines.
constexpr std::size_t kMostCodes = 8;
constexpr std::size_t kMostCombinations = 64;
constexpr std::string_view kWord = "document";

// The one scalar of a character, or none for a cluster of several.
std::optional<char32_t> single(std::string_view character)
{
    const std::vector<char32_t> s = scalars(character);
    if (s.size() != 1)
        return std::nullopt;
    return s.front();
}

char32_t firstScalar(std::string_view character)
{
    const std::vector<char32_t> s = scalars(character);
    return s.empty() ? 0 : s.front();
}

// A cluster is judged by its first scalar, so a letter with a combining accent still counts as a
// letter.
bool isWordCharacter(std::string_view character)
{
    const char32_t c = firstScalar(character);
    return c == U'_' || (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isWhiteSpaceCharacter(std::string_view character)
{
    return u_isUWhiteSpace(static_cast<UChar32>(firstScalar(character)));
}

// A character as the document word is compared: look-alikes of o and e
// count as those letters.
std::string foldedForWord(std::string_view character)
{
    if (character == "0" || character == "O" || character == "o" || character == "Q")
        return "o";
    if (character == "3" || character == "E")
        return "e";
    return lowercased(character);
}

std::string joined(const std::vector<std::string_view>& characters, std::size_t from)
{
    std::string out;
    for (std::size_t i = from; i < characters.size(); ++i)
        out += characters[i];
    return out;
}

bool isSeparator(std::string_view character)
{
    return character == "-" || character == "\u00B7" || isWhiteSpaceCharacter(character);
}

// Earlier entries keep their place and a repeat is skipped, so a code holds the best rank at which
// it was first found.
void appendNew(std::vector<std::string>& into, const std::vector<std::string>& codes, std::size_t limit)
{
    for (const std::string& code : codes) {
        if (into.size() >= limit)
            return;
        if (std::find(into.begin(), into.end(), code) == into.end())
            into.push_back(code);
    }
}

std::string_view trimmedSpacesAndTabs(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

} // namespace

std::vector<char> hexAlternatives(char32_t c)
{
    // Lower-case digits are taken as read. Only other characters get guesses, so "b" stays b while
    // "B" may be b or 8.
    if (isLowerHexDigit(c))
        return {static_cast<char>(c)};
    switch (c) {
    case U'A': case U'C': case U'E': case U'F': return {static_cast<char>(c - U'A' + U'a')};
    case U'B': return {'b', '8'};
    case U'D': return {'d', '0'};
    case U'O': case U'o': return {'0'};
    case U'I': case U'l': case U'i': case U'|': case U'!': return {'1'};
    case U'S': case U's': return {'5'};
    case U'Z': case U'z': return {'2'};
    case U'g': case U'q': return {'9'};
    case U'G': return {'6'};
    case 0x00A3: return {'f'};
    case 0x00AE: return {'0'};
    default: return {};
    }
}

// The cap favours the first reading of early positions. If the first four positions are all "B",
// three of them give 8 codes; the fourth step then fills its 8 places from bbb, bb8, b8b and b88,
// and no code starting with 8 remains.
std::vector<std::string> expansions(const std::vector<Position>& positions)
{
    if (positions.size() != kDocumentCodeLength)
        return {};
    // Starts from one empty code, because with an empty list the loop would have nothing to
    // extend.
    std::vector<std::string> codes{""};
    for (const Position& position : positions) {
        std::vector<std::string> next;
        for (const std::string& code : codes)
            for (char alternative : position)
                if (next.size() < kMostCodes)
                    next.push_back(code + alternative);
        codes = std::move(next);
    }
    return codes;
}

std::vector<std::vector<Position>> removingEachOne(const std::vector<Position>& group)
{
    std::vector<std::vector<Position>> choices;
    for (std::size_t i = 0; i < group.size(); ++i) {
        std::vector<Position> without = group;
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
        choices.push_back(std::move(without));
    }
    return choices;
}

// Five positions give seven choices: without the first, without the last, then each one left out
// in turn. The first two come up again, which costs combinations but no places in the result, as
// appendNew drops repeated codes.
std::vector<std::vector<Position>> repairGroup(const std::vector<Position>& group)
{
    if (group.size() == 4)
        return {group};
    if (group.size() == 5) {
        std::vector<std::vector<Position>> choices = {std::vector<Position>(group.begin() + 1, group.end()),
                                                      std::vector<Position>(group.begin(), group.end() - 1)};
        for (std::vector<Position>& c : removingEachOne(group))
            choices.push_back(std::move(c));
        return choices;
    }
    if (group.size() != 6)
        return {};
    // A character read three times in a row is most likely one character
    // that the recogniser saw twice too many.
    for (std::size_t v = 0; v < 4; ++v) {
        // Compares the preferred readings only, which needs every position to have at least one
        // alternative; codesInTail leaves out characters that have none. With v at most 3, v + 2
        // stays inside the six positions.
        const char a = group[v].front();
        if (group[v + 1].front() != a || group[v + 2].front() != a)
            continue;
        // For "3aaa41" the run starts at v = 1. Taking out two gives "3a41", tried first; taking
        // out one gives "3aa41", which is then shortened by each position in turn.
        std::vector<Position> one = group;
        one.erase(one.begin() + static_cast<std::ptrdiff_t>(v) + 1, one.begin() + static_cast<std::ptrdiff_t>(v) + 3);
        std::vector<Position> two = group;
        two.erase(two.begin() + static_cast<std::ptrdiff_t>(v) + 2);
        std::vector<std::vector<Position>> choices = {one};
        for (std::vector<Position>& c : removingEachOne(two))
            choices.push_back(std::move(c));
        return choices;
    }
    return {};
}

std::vector<std::string> codesInTail(std::string_view text)
{
    std::vector<std::vector<Position>> groups;
    std::size_t total = 0;
    std::vector<std::string_view> token;
    const std::vector<std::string_view> characters = graphemes(text);
    std::size_t i = 0;
    // Reading stops once sixteen positions are reached, so text after a complete code, such as a
    // page number, does no harm.
    while (i < characters.size() && total < kDocumentCodeLength) {
        if (isSeparator(characters[i])) {
            ++i;
            continue;
        }
        token.clear();
        while (i < characters.size() && !isSeparator(characters[i]))
            token.push_back(characters[i++]);
        std::vector<Position> positions;
        std::size_t unreadable = 0;
        for (std::string_view character : token) {
            // A cluster of several scalars has no single value to look up and counts as
            // unreadable.
            const std::optional<char32_t> c = single(character);
            std::vector<char> alternatives = c ? hexAlternatives(*c) : std::vector<char>{};
            if (alternatives.empty())
                ++unreadable;
            else
                positions.push_back(std::move(alternatives));
        }
        // One unreadable character is dropped from a token of three or more: "9a#ec" still gives
        // the four positions 9aec. A token that fails here ends the reading, but the groups before
        // it are kept.
        if (positions.empty() || unreadable > 1 || (unreadable == 1 && token.size() < 3))
            break;
        total += positions.size();
        groups.push_back(std::move(positions));
    }

    // With exactly sixteen positions the grouping does not matter, so a code printed as one run is
    // accepted as well as four groups of four.
    if (total == kDocumentCodeLength) {
        std::vector<Position> all;
        for (const auto& g : groups)
            all.insert(all.end(), g.begin(), g.end());
        return expansions(all);
    }
    // Any other total can be mended only when the four groups are recognisable. In "9aec 2ec99
    // 588b bb27" the total is 17 and only the second group is shortened.
    if (groups.size() != 4)
        return {};
    std::vector<std::vector<std::vector<Position>>> choices;
    for (const auto& g : groups) {
        // A shorter group lacks a digit that cannot be made up, so the whole text gives no code.
        // The same happens below for a group of six without a threefold run.
        if (g.size() < 4 || g.size() > 6)
            return {};
        choices.push_back(repairGroup(g));
        if (choices.back().empty())
            return {};
    }
    std::vector<std::string> codes;
    std::size_t combinations = 0;
    for (const auto& a : choices[0])
        for (const auto& b : choices[1])
            for (const auto& c : choices[2])
                for (const auto& d : choices[3]) {
                    // The last group varies fastest, so later choices of the first groups may
                    // never be reached. With four groups of five different digits, the last group
                    // gives 5 codes and the third group's second choice supplies the other 3.
                    if (combinations++ == kMostCombinations || codes.size() >= kMostCodes)
                        return codes;
                    std::vector<Position> all = a;
                    all.insert(all.end(), b.begin(), b.end());
                    all.insert(all.end(), c.begin(), c.end());
                    all.insert(all.end(), d.begin(), d.end());
                    appendNew(codes, expansions(all), kMostCodes);
                }
    return codes;
}

std::optional<std::string> tailAfterDocumentWord(std::string_view text)
{
    const std::vector<std::string_view> characters = graphemes(text);
    if (characters.size() < kWord.size())
        return std::nullopt;
    std::vector<std::string> folded;
    folded.reserve(characters.size());
    for (std::string_view c : characters)
        folded.push_back(foldedForWord(c));

    for (std::size_t start = 0; start + kWord.size() <= characters.size(); ++start) {
        bool same = true;
        for (std::size_t k = 0; k < kWord.size() && same; ++k)
            same = folded[start + k] == std::string_view(&kWord[k], 1);
        if (!same)
            continue;
        const std::size_t end = start + kWord.size();
        // The neighbours must not be letters, digits or underscores. In "documents 9aec" the s
        // rules out a whole word, but the first-word search below accepts it at one edit.
        if (start > 0 && isWordCharacter(characters[start - 1]))
            continue;
        if (end < characters.size() && isWordCharacter(characters[end]))
            continue;
        // The rest is joined from the characters as read, not the folded ones, since folding would
        // turn the digits 0 and 3 into o and e.
        return joined(characters, end);
    }

    std::size_t first = 0;
    while (first < characters.size() && isWhiteSpaceCharacter(characters[first]))
        ++first;
    std::size_t end = first;
    std::string word;
    while (end < characters.size() && !isWhiteSpaceCharacter(characters[end]))
        word += folded[end++];
    const std::size_t length = end - first;
    // The word has eight letters, so a word within two edits of it has six to ten. "D0CUMFNT"
    // folds to "documfnt", one edit away, and passes.
    if (length < 6 || length > 10)
        return std::nullopt;
    if (PaperDiff::editDistance(scalars(word), scalars(kWord)) > 2)
        return std::nullopt;
    return joined(characters, end);
}

std::vector<std::string> wordCodes(std::string_view text)
{
    const std::optional<std::string> tail = tailAfterDocumentWord(text);
    return tail ? codesInTail(*tail) : std::vector<std::string>{};
}

std::vector<std::string> linkCodes(std::string_view text)
{
    const std::string folded = PageReader::fold(text);
    const std::string_view trimmed = trimmedSpacesAndTabs(folded);
    if (!lowercased(trimmed).starts_with(kDocumentLinkPrefix))
        return {};
    // The prefix is plain ASCII, so its byte length is also its number of scalars. The rest is cut
    // from the text before lower-casing, because hexAlternatives reads "B" and "b" differently.
    const std::vector<char32_t> all = scalars(trimmed);
    std::string rest;
    for (std::size_t i = kDocumentLinkPrefix.size(); i < all.size(); ++i)
        appendUTF8(rest, all[i]);
    return codesInTail(rest);
}

// Each line gets a sort key, lowest first. Boxes are normalised, so distances are small and the
// added 10, 50 and 100 keep the classes apart: word under the mark, bare code under the mark, link
// anywhere, word elsewhere. Without a mark, word lines come first from top to bottom, then links.
std::vector<std::string> codes(const std::vector<OCRLine>& lines, const std::optional<OCRLine::Box>& markBox)
{
    struct Candidate {
        double key;
        std::vector<std::string> codes;
    };
    std::vector<Candidate> candidates;
    for (const OCRLine& line : lines) {
        std::vector<std::string> found = linkCodes(line.text);
        if (!found.empty()) {
            candidates.push_back({markBox ? 50.0 : line.box.y + 50.0, std::move(found)});
            continue;
        }
        // Also reached by a line that has the link prefix but no readable code after it.
        found = wordCodes(line.text);
        // Without a mark, bare codes are not tried, as nothing then tells a code from other text
        // made of similar characters.
        if (!markBox) {
            if (!found.empty())
                candidates.push_back({line.box.y, std::move(found)});
            continue;
        }
        const OCRLine::Box& m = *markBox;
        // Measured from the mark's bottom edge to the line's top, so it is negative for a line
        // that starts beside the mark.
        const double gap = line.box.y - (m.y + m.height);
        const double window = std::max(0.08, 12.0 * m.height);
        // The line must start below the mark's top edge, within the window, and overlap the mark
        // sideways. For a mark at y 0.5 with height 0.02 the window is 0.24, so a line at 0.6 has
        // gap 0.08 and fits. The fixed 0.08 serves marks so flat that twelve heights would be
        // less.
        const bool underMark = gap > -m.height && gap < window && line.box.x < m.x + m.width &&
                               line.box.x + line.box.width > m.x;
        if (underMark && !found.empty()) {
            candidates.push_back({std::fabs(gap), std::move(found)});
        } else if (underMark) {
            // Under the mark a bare code, without the word, is worth reading.
            found = codesInTail(line.text);
            if (!found.empty())
                candidates.push_back({std::fabs(gap) + 10.0, std::move(found)});
        } else if (!found.empty()) {
            candidates.push_back({std::fabs(gap) + 100.0, std::move(found)});
        }
    }
    // Stable, because with a mark all links share the key 50 and must stay in page order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    std::vector<std::string> result;
    for (const Candidate& c : candidates)
        appendNew(result, c.codes, kMostCodes);
    return result;
}

} // namespace velmora::DocumentCodeReader
