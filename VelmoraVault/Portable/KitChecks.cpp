/*
 * Checks a recovery kit's words as they are typed back, and judges from a saved kit's path alone
 * where it lies. Both word checks cut the text with the same helper and lower-case the kit's
 * words, so they cannot disagree on where a word ends.
 */
#include "VelmoraVault/Portable/KitChecks.h"

#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Vault/RecoveryKey.h"

#include <unicode/uchar.h>

namespace velmora {

namespace {

bool separates(char32_t scalar)
{
    return scalar == U',' || scalar == U'.' || u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

std::vector<std::string> wordsOf(std::string_view text)
{
    // For "Apple, pear" the comma stores "apple" and the space after it finds the word empty, so
    // nothing is stored twice.
    std::vector<std::string> out;
    std::string word;
    for (const char32_t scalar : scalars(lowercased(text))) {
        if (separates(scalar)) {
            if (!word.empty()) out.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is cleared before the next word
            // is built.
            word.clear();
        } else {
            appendUTF8(word, scalar);
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

bool wordsMatch(std::string_view typed, const std::vector<std::string>& words)
{
    const std::vector<std::string> got = wordsOf(typed);
    if (got.size() != words.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != lowercased(words[i])) return false;
    return true;
}

std::optional<std::string> typedWordsProblem(std::string_view typed, const std::vector<std::string>& words)
{
    const std::vector<std::string> got = wordsOf(typed);
    // Checked first, so that words[i] below stays in range.
    if (got.size() > words.size()) {
        const std::string kitCount = words.size() == 7 ? "seven" : std::to_string(words.size());
        return "That is " + std::to_string(got.size()) + " words. The kit has " + kitCount + ".";
    }
    // A last word with no separator after it may still grow: for the kit word "apple", "app"
    // passes but "app " is reported as word 1.
    const auto typedScalars = scalars(typed);
    const bool stillTyping = !typedScalars.empty() && !separates(typedScalars.back());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string expected = lowercased(words[i]);
        const bool last = stillTyping && i + 1 == got.size();
        const bool right = last ? startsWith(expected, got[i]) : got[i] == expected;
        if (!right) return "Word " + std::to_string(i + 1) + " is not the one you wrote down.";
    }
    // Too few words is no problem here, so only wordsMatch tells that the typing is complete.
    return std::nullopt;
}

bool isInCloudDrive(const std::filesystem::path& file)
{
    return RecoveryKey::isInCloudFolder(file)
           || file.lexically_normal().string().find("/Mobile Documents/") != std::string::npos;
}

bool isOnThisDevice(const std::filesystem::path& file)
{
    // Must come first: "/private/var/mobile/Library/Mobile Documents/kit" would also pass the
    // prefix test below.
    if (isInCloudDrive(file)) return false;
    const std::string path = file.lexically_normal().string();
    return path.find("/File Provider Storage/") != std::string::npos || startsWith(path, "/private/var/mobile/")
           || startsWith(path, "/var/mobile/");
}

} // namespace velmora
