/*
 * Fits sentences taken from elsewhere into longer messages by changing only their edges:
 * `closedSentence` sees to the end mark, `openClause` takes away a full stop and a leading
 * capital.
 */
#include "VelmoraVault/Support/Sentence.h"

#include "VelmoraVault/Support/Unicode.h"

#include <array>

namespace velmora {

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Closing quotes and brackets that may stand after the sentence's own mark.
std::string_view withoutClosers(std::string_view text) {
    static constexpr std::array<std::string_view, 7> closers{
        "\"", "'", ")", "]", "\u201D", "\u2019", "\u00BB"};
    // Passes repeat until one strips nothing, since closers can nest in any order: Done.") loses
    // the bracket in the first pass and the quote in the second.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view closer : closers) {
            if (endsWith(text, closer)) {
                text.remove_suffix(closer.size());
                stripped = true;
            }
        }
    }
    return text;
}

} // namespace

std::string closedSentence(std::string_view text) {
    std::string_view trimmed = trimmedWhiteSpace(text);
    if (trimmed.empty()) {
        return {};
    }
    // Only the test uses the stripped text; the closers stay in the result.
    std::string_view body = withoutClosers(trimmed);
    for (std::string_view mark : {".", "?", "!", "\u2026"}) {
        if (endsWith(body, mark)) {
            return std::string(trimmed);
        }
    }
    std::string closed(trimmed);
    closed += '.';
    return closed;
}

std::string openClause(std::string_view sentence) {
    std::string clause(trimmedWhiteSpace(sentence));
    // Two dots at the end mean an ellipsis, which stays whole.
    if (!clause.empty() && clause.back() == '.' && !endsWith(clause, "..")) {
        clause.pop_back();
    }
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // A capital second letter marks a word in capitals: "JSON is" stays, while "A file" becomes "a
    // file".
    if (clause.size() >= 2 && isUpper(clause[0]) && !isUpper(clause[1])) {
        clause[0] = static_cast<char>(clause[0] - 'A' + 'a');
    }
    return clause;
}

} // namespace velmora
