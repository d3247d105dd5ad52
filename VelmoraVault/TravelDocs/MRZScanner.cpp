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
    for (std::size_t i = 0; i < out.size() && i < lineTemplate.size(); ++i) {
        char& c = out[i];
        if (lineTemplate[i] == 'A') {
            switch (c) {
            case '0': c = 'O'; break;
            case '1': c = 'I'; break;
            case '2': c = 'Z'; break;
            case '5': c = 'S'; break;
            case '8': c = 'B'; break;
            default: break;
            }
        } else if (lineTemplate[i] == 'N') {
            switch (c) {
            case 'O': case 'D': case 'Q': c = '0'; break;
            case 'I': case 'L': c = '1'; break;
            case 'Z': c = '2'; break;
            case 'S': c = '5'; break;
            case 'B': c = '8'; break;
            case 'G': c = '6'; break;
            default: break;
            }
        }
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
            if (auto zone = parsed(joined(fixed, 0, needed)))
                return zone;
            if (auto zone = parsed(joined(group, start, needed)))
                return zone;
        }
        tried = true;
    }
    if (tried)
        throw Failure(Failure::Case::checkDigitsFailed);
    return std::nullopt;
}

} // namespace velmora::MRZScanner
