#include "VelmoraVault/TravelDocs/MRZScanner.h"

#include "VelmoraVault/Platform/TextRecogniser/TesseractRecogniser.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>

namespace velmora::MRZScanner {

namespace {

const char* caseName(Failure::Case c)
{
    return c == Failure::Case::noZoneFound ? "noZoneFound" : "checkDigitsFailed";
}

bool inAlphabet(const std::string& line)
{
    for (char c : line)
        if (alphabet().find(c) == std::string::npos)
            return false;
    return true;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += '\n';
        text += lines[from + i];
    }
    return text;
}

std::optional<MRZ> parsed(const std::string& text)
{
    try {
        return MRZ::fromText(text);
    } catch (const MRZ::Failure&) {
        return std::nullopt;
    }
}

// The recognition confusions the corrections put right, by what the position
// holds: where a letter stands ('A'), a digit drawn like a letter is that
// letter; where a digit stands ('N'), the reverse. OCR-B draws these pairs
// alike and recognisers confuse them; no other character is ever turned
// into another.
struct Correction {
    char position;
    char read;
    char becomes;
};
constexpr Correction kCorrections[] = {
    {'A', '0', 'O'}, {'A', '1', 'I'}, {'A', '2', 'Z'}, {'A', '5', 'S'}, {'A', '8', 'B'},
    {'N', 'O', '0'}, {'N', 'D', '0'}, {'N', 'Q', '0'}, {'N', 'I', '1'}, {'N', 'L', '1'},
    {'N', 'Z', '2'}, {'N', 'S', '5'}, {'N', 'B', '8'}, {'N', 'G', '6'},
};

bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Six digits that name a day of the calendar, YYMMDD. The century is not
// written, so 29 February stands in every year divisible by four.
bool isCalendarDate(const std::string& text)
{
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    auto number = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    const int year = number(0), month = number(2), day = number(4);
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    return day <= (month == 2 && year % 4 != 0 ? 28 : kDays[month - 1]);
}

// A date of the zone: a calendar date, or one whose unknown parts are
// written as fillers. Documents are issued so: to people whose day or month
// (or year) of birth is not known, and without a date of expiry, which is
// then fillers throughout; the zone's parser reads both. The parts that are
// known must still be a year, a month and a day.
bool isZoneDate(const std::string& text)
{
    if (isCalendarDate(text))
        return true;
    if (text.size() != 6 || text.find("<<") == std::string::npos)
        return false;
    std::string known = text;
    const char* stand[3] = {"00", "01", "01"};
    for (std::size_t part = 0; part < 3; ++part) {
        const std::string piece = text.substr(part * 2, 2);
        if (piece == "<<")
            known.replace(part * 2, 2, stand[part]);
        else if (!isDigit(piece[0]) || !isDigit(piece[1]))
            return false;
    }
    return isCalendarDate(known);
}

// Whether every field of a candidate zone holds what its position can hold,
// checked before any check digit is computed: a check digit passes by chance
// one time in ten, shows nothing about a date that is no day, and the names
// and the document code have none. Letters or fillers where the line's
// template wants letters, digits or fillers where it wants digits, dates
// that are calendar dates (or leave unknown parts as fillers), a sex the
// zone can state (F, M, X or a filler) and a document code a zone of this
// width is issued under: passports and large visas (44), cards (30), and
// cards and visas (36).
bool holdsItsKinds(const std::vector<std::string>& lines, std::size_t width)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string layout = lineTemplate(width, i);
        for (std::size_t k = 0; k < lines[i].size() && k < layout.size(); ++k) {
            const char c = lines[i][k];
            if (c == '<')
                continue;
            if ((layout[k] == 'A' && !isLetter(c)) || (layout[k] == 'N' && !isDigit(c)))
                return false;
        }
    }
    const std::string& dates = lines[1];
    const std::size_t birth = width == 30 ? 0 : 13, sex = width == 30 ? 7 : 20, expiry = width == 30 ? 8 : 21;
    if (!isZoneDate(dates.substr(birth, 6)) || !isZoneDate(dates.substr(expiry, 6)))
        return false;
    if (std::string("FMX<").find(dates[sex]) == std::string::npos)
        return false;
    const std::string codes = width == 44 ? "PV" : width == 30 ? "ACI" : "ACIV";
    return codes.find(lines[0][0]) != std::string::npos;
}

} // namespace

Failure::Failure(Case kind) : Error(caseName(kind)), m_case(kind) {}

const std::string& alphabet()
{
    static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<";
    return letters;
}

TextRecognitionRequest request()
{
    TextRecognitionRequest r;
    r.usesLanguageCorrection = false;
    r.minimumTextHeight = 0.015;
    r.customWords = {"<<<<<<<<<<"};
    // Read unconstrained, the recogniser's general model takes runs of
    // fillers for letters ("<<" comes back as "K"): the zone is read as what
    // it is, a block of fixed-pitch lines in its own alphabet.
    r.characterSet = alphabet();
    r.fixedPitchBlock = true;
    // What each position of each kind of zone line may hold, so that a
    // letter is never read where only digits stand, nor the reverse: the
    // line templates of the corrections, except that a card's document
    // number check digit, which the corrections leave alone, is read as a
    // digit (or a filler) too.
    for (const auto& [width, count] : {std::pair<std::size_t, std::size_t>{44, 2}, {36, 2}, {30, 3}}) {
        for (std::size_t i = 0; i < count; ++i) {
            std::string layout = lineTemplate(width, i);
            if (width == 30 && i == 0)
                layout[14] = 'N';
            r.lineLayouts.push_back(std::move(layout));
        }
    }
    // Only the look-alikes the corrections put right may be read as the
    // kind a position wants; a line whose cells clearly show anything else
    // there is not read as a zone line at all.
    for (const Correction& correction : kCorrections)
        r.lookAlikes.push_back({correction.read, correction.becomes});
    return r;
}

std::optional<MRZ> read(const TextImage& image, ImageOrientation orientation)
{
    return read(image, orientation, TesseractRecogniser::shared());
}

std::optional<MRZ> read(const TextImage& image, ImageOrientation orientation, const TextRecogniser& recogniser)
{
    bool tried = false;
    for (const std::vector<std::string>& block : blocksOf(recogniser.recogniseLines(image, orientation, request()))) {
        try {
            if (auto zone = findZone(candidateLines(block)))
                return zone;
        } catch (const Failure&) {
            tried = true;
        }
    }
    if (tried)
        throw Failure(Failure::Case::checkDigitsFailed);
    return std::nullopt;
}

std::vector<std::vector<std::string>> blocksOf(std::vector<RecognisedLine> lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const RecognisedLine& a, const RecognisedLine& b) { return a.y < b.y; });
    struct Block {
        std::vector<std::string> texts;
        RecognisedLine last;
    };
    std::vector<Block> blocks;
    for (RecognisedLine& line : lines) {
        Block* home = nullptr;
        for (Block& block : blocks) {
            const RecognisedLine& above = block.last;
            // One column: the two share most of the narrower one's width.
            const double shared = std::min(above.x + above.width, line.x + line.width) - std::max(above.x, line.x);
            const bool column = shared >= 0.5 * std::min(above.width, line.width);
            // Line spacing: the gap is no taller than a line.
            const double gap = line.y - (above.y + above.height);
            const bool near = gap <= std::max(above.height, line.height);
            if (column && near)
                home = &block;
        }
        if (!home) {
            blocks.push_back({});
            home = &blocks.back();
        }
        home->texts.push_back(std::move(line.text));
        home->last = std::move(line);
    }
    std::vector<std::vector<std::string>> out;
    out.reserve(blocks.size());
    for (Block& block : blocks)
        out.push_back(std::move(block.texts));
    return out;
}

std::vector<std::string> splitJoinedLines(const std::string& recognised)
{
    std::string text;
    for (char c : recognised)
        if (c != ' ')
            text.push_back(c);
    std::vector<std::string> pieces = {text};
    // Widths count characters: a filler recognised as '«' is still one.
    const std::vector<char32_t> characters = scalars(text);
    const std::size_t length = characters.size();
    if (length < 45)
        return pieces;
    for (std::size_t width : {44u, 36u, 30u}) {
        if (length % width != 0)
            continue;
        for (std::size_t at = 0; at < length; at += width) {
            std::string chunk;
            for (std::size_t i = at; i < at + width; ++i)
                appendUTF8(chunk, characters[i]);
            pieces.push_back(std::move(chunk));
        }
    }
    return pieces;
}

std::string normaliseLine(const std::string& line)
{
    std::string out;
    for (char32_t c : scalars(uppercased(line))) {
        if (c == 0x00AB || c == 0x2039 || c == 0x276E || c == 0x2014 || c == 0x2013 || c == '-' || c == '_')
            out.push_back('<');
        else
            appendUTF8(out, c);
    }
    return out;
}

std::vector<std::string> candidateLines(const std::vector<std::string>& recognised)
{
    std::vector<std::string> candidates;
    for (const std::string& string : recognised) {
        for (const std::string& piece : splitJoinedLines(string)) {
            std::string line = normaliseLine(piece);
            if ((line.size() == 30 || line.size() == 36 || line.size() == 44) && inAlphabet(line))
                candidates.push_back(std::move(line));
        }
    }
    return candidates;
}

std::string lineTemplate(std::size_t width, std::size_t index)
{
    switch (width) {
    case 44:
        if (index == 0)
            return std::string(44, 'A');
        if (index == 1)
            return "XXXXXXXXXNAAANNNNNNNANNNNNNNXXXXXXXXXXXXXXNN";
        break;
    case 36:
        if (index == 0)
            return std::string(36, 'A');
        if (index == 1)
            return "XXXXXXXXXNAAANNNNNNNANNNNNNNXXXXXXXN";
        break;
    case 30:
        if (index == 0)
            return "AAAAA" + std::string(25, 'X');
        if (index == 1)
            return "NNNNNNNANNNNNNNAAAXXXXXXXXXXXN";
        if (index == 2)
            return std::string(30, 'A');
        break;
    }
    return {};
}

std::string fixUpLine(const std::string& line, const std::string& lineTemplate)
{
    std::string out = line;
    for (std::size_t i = 0; i < out.size() && i < lineTemplate.size(); ++i)
        for (const Correction& correction : kCorrections)
            if (correction.position == lineTemplate[i] && correction.read == out[i]) {
                out[i] = correction.becomes;
                break;
            }
    return out;
}

std::optional<MRZ> findZone(const std::vector<std::string>& candidates)
{
    bool tried = false;
    for (std::size_t width : {44u, 36u, 30u}) {
        const std::size_t needed = width == 30 ? 3 : 2;
        std::vector<std::string> group;
        for (const std::string& line : candidates)
            if (line.size() == width)
                group.push_back(line);
        if (group.size() < needed)
            continue;
        for (std::size_t start = 0; start + needed <= group.size(); ++start) {
            std::vector<std::string> fixed;
            for (std::size_t i = 0; i < needed; ++i)
                fixed.push_back(fixUpLine(group[start + i], lineTemplate(width, i)));
            // A window that holds a character of the wrong kind once its
            // look-alikes are put right is refused rather than forced into a
            // zone. The uncorrected reading is not tried: wherever it differs
            // from the corrected one, it holds a character of the wrong kind.
            if (!holdsItsKinds(fixed, width))
                continue;
            if (auto zone = parsed(joined(fixed, 0, needed)))
                return zone;
        }
        tried = true;
    }
    if (tried)
        throw Failure(Failure::Case::checkDigitsFailed);
    return std::nullopt;
}

} // namespace velmora::MRZScanner
