/*
 * Sorts the letters of a text into ICU scripts, and turns a script code into words for a sentence.
 * Codes from the first function, "Jpan" included, can go straight to the second, which tries its
 * own table before ICU.
 */
#include "VelmoraVault/Support/Writing.h"

#include "VelmoraVault/Support/Unicode.h"

#include <unicode/uscript.h>

#include <algorithm>
#include <set>

namespace velmora {

std::vector<std::string> writingsBesidesLatin(std::string_view text)
{
    std::set<UScriptCode> found;
    for (char32_t c : scalars(text)) {
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
        if (U_FAILURE(error) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED ||
            script == USCRIPT_LATIN || script == USCRIPT_UNKNOWN)
            continue;
        found.insert(script);
    }
    // Adding the counts runs both erasures; with || a text in both kana would keep "Kana" beside
    // "Jpan".
    const bool kana = found.erase(USCRIPT_HIRAGANA) + found.erase(USCRIPT_KATAKANA) > 0;
    // A second set, since the first is ordered by enum number and the result must be alphabetical.
    std::set<std::string> codes;
    for (UScriptCode script : found)
        if (!(kana && script == USCRIPT_HAN))
            codes.insert(uscript_getShortName(script));
    if (kana)
        codes.insert("Jpan");
    return {codes.begin(), codes.end()};
}

std::string writingName(std::string_view code)
{
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"Hani", "Chinese"}, {"Hans", "Chinese"}, {"Hant", "Chinese"}, {"Hang", "Korean"}, {"Kore", "Korean"},
        {"Jpan", "Japanese"}, {"Hira", "Japanese"}, {"Kana", "Japanese"},
    };
    for (const auto& [short_, name] : kNames)
        if (code == short_)
            return std::string(name);
    UScriptCode scripts[1];
    UErrorCode error = U_ZERO_ERROR;
    const std::string key(code);
    // With one slot, a code ICU resolves to several scripts or to none comes back unchanged.
    if (uscript_getCode(key.c_str(), scripts, 1, &error) != 1 || U_FAILURE(error))
        return key;
    std::string name = uscript_getName(scripts[0]);
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

} // namespace velmora
