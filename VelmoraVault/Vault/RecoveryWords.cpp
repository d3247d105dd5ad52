/*
 * Splits the embedded text into a word table, draws passphrases from it by index, and brings words
 * or typed text to one spelling. Generated words joined by phrase and the same words typed with
 * stray spaces or capitals and passed through normalize come out equal, which key derivation
 * depends on.
 */
#include "VelmoraVault/Vault/RecoveryWords.h"

#include "VelmoraVault/Support/Unicode.h"

#include <unicode/uchar.h>

namespace velmora::RecoveryWords {

// The list's text as the build embedded it: words separated by single spaces
// and line feeds.
extern const std::string_view embeddedListText;

const std::vector<std::string>& list()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> out;
        out.reserve(7776);
        std::size_t start = 0;
        const std::string_view text = embeddedListText;
        // The index runs one past the end so that a last word with no separator after it is still
        // stored; the size test comes first and keeps text[i] from being read there.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == ' ' || text[i] == '\n') {
                if (i > start) out.emplace_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }();
    return words;
}

std::vector<std::string> generate() { return generate(&secureRandom64); }

std::vector<std::string> generate(const RandomSource& source)
{
    const auto& words = list();
    std::vector<std::string> out;
    out.reserve(count);
    // Draws are independent, so a word can occur twice in one passphrase.
    for (std::size_t i = 0; i < count; ++i) out.push_back(words[randomIndex(words.size(), source)]);
    return out;
}

std::string phrase(const std::vector<std::string>& words)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += lowercased(words[i]);
    }
    return out;
}

std::string normalize(std::string_view text)
{
    const std::string lower = lowercased(text);
    std::string out;
    std::string word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += ' ';
        out += word;
        word.clear();
    };
    for (const char32_t scalar : scalars(lower)) {
        if (u_isUWhiteSpace(static_cast<UChar32>(scalar))) {
            flush();
        } else {
            appendUTF8(word, scalar);
        }
    }
    // Stores the last word when no white space follows it: " Ab\n cd" gives "ab cd".
    flush();
    return out;
}

} // namespace velmora::RecoveryWords
