#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The writing systems of the letters in a text other than Latin, as ISO 15924
// codes in alphabetical order, each once. Marks, digits and punctuation
// shared by every writing count for none. Japanese kana make the text
// "Jpan", which then covers its Han letters too; Han without kana is "Hani".
std::vector<std::string> writingsBesidesLatin(std::string_view text);

// A writing system as a person calls it, for a sentence: "Cyrillic",
// "Greek", "Chinese", "Korean", "Japanese"; any other code gets its Unicode
// name with spaces ("Canadian Aboriginal"), an unknown one stays as it is.
std::string writingName(std::string_view code);

} // namespace velmora
