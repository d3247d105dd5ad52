#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The text as a finished sentence, for joining a reason taken from elsewhere
// into a longer message: unchanged when it already ends in a full stop, a
// question mark, an exclamation mark or an ellipsis (a closing quote or
// bracket after that mark counts as the end too), otherwise with "." added.
// Trailing white space is dropped first; empty text stays empty.
std::string closedSentence(std::string_view text);

// A finished sentence as a clause to stand inside another sentence (such as
// between brackets): without its final full stop, and with its first letter
// in lower case unless the first word is written in capitals. Trailing white
// space is dropped first; empty text stays empty.
std::string openClause(std::string_view sentence);

} // namespace velmora
