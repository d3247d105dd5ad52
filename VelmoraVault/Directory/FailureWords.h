#pragma once

// The one home of what the person reads when the way to the directory
// fails, or what came back is not what was asked for: no answer, a lost or
// cut connection, a time-out, an answer that does not read. Every screen
// that shows such a failure takes its sentence from here: what happened,
// then what the person can do about it on this computer. The directory's
// own refusals (its "error" sentence, "the server said 500") are not these:
// they are the directory's words and stay as they are.

#include "VelmoraVault/Directory/Url.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::FailureWords {

inline constexpr std::string_view checkConnection = "Check this computer's connection to the internet, then try again.";
inline constexpr std::string_view tryLater = "Try again later.";
inline constexpr std::string_view unreadableAnswer = "The directory's answer could not be read.";

// What happened to a request the session ended with this URLError code, as
// one sentence that can also stand as a clause inside another.
std::string whatHappened(int urlErrorCode);

// The whole sentence for a failure of the way or of the form of the answer,
// with the directory named by the host of `base` where it did not answer;
// none for any other failure, whose own sentence stands.
std::optional<std::string> transportSentence(const std::exception& error, const std::optional<Url>& base = std::nullopt);

// transportSentence, else the failure's own sentence.
std::string sentence(const std::exception& error, const std::optional<Url>& base = std::nullopt);

// --- An answer that came and could not be checked yet ---------------------
// Once the other mark has answered, nothing that fails afterwards is a
// failure to send: the answer is there, and only its reading or its check
// is still open. These words say so, never "not sent".

inline constexpr std::string_view answerCame = "Their answer came.";

// "It could not be checked yet, so it is not shown." and then `cause`, a
// whole sentence that says what happened and what to do.
std::string notCheckedYet(std::string_view cause);

} // namespace velmora::FailureWords
