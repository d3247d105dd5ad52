#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::NoticeWords {

// The fixed texts of notices and the rules that pick them.

inline constexpr std::string_view waiting = "Open Velmora to see what is waiting.";
inline constexpr std::string_view newAsker = "Someone new is asking you something.";

// The body of each notice kind word; made once.
const std::map<std::string, std::string, std::less<>>& bodies();

// The body for a kind word (exact match); `waiting` for any other word.
std::string body(std::string_view kind);

// "Did you sign “<title>”?" with the title trimmed, or "Did you sign a
// document?" when there is no title or it is blank.
std::string documentAskTitle(const std::optional<std::string>& title);

// "<label> is asking" with the label trimmed, or "Someone is asking" when there
// is no label or it is blank.
std::string askerTitle(const std::optional<std::string>& label);

} // namespace velmora::NoticeWords
