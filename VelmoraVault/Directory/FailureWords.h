#pragma once

// The one home of what the person reads when the way to the directory
// fails, or what came back is not what was asked for: no answer, a lost or
// cut connection, a time-out, an answer that does not read. Every screen
// that shows such a failure takes its sentence from here: what happened,
// then what the person can do about it on this computer. A refusal by the
// directory keeps the directory's own sentence where it sent one; its status
// code and internal words never reach the person from here.

#include "VelmoraVault/Directory/Url.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::FailureWords {

inline constexpr std::string_view checkConnection = "Check this computer's connection to the internet, then try again.";
inline constexpr std::string_view checkTheConnection = "Check this computer's connection to the internet.";
inline constexpr std::string_view tryLater = "Try again later.";
inline constexpr std::string_view unreadableAnswer = "The directory's answer could not be read.";
// A file or folder of this computer that could not be made, read or written.
inline constexpr std::string_view fileTrouble =
    "A file on this computer could not be read or written. Check that its disk has room, then try again.";
// The keys kept here could not be used: they are files of this computer,
// and the store's status number tells the person nothing they can act on.
inline constexpr std::string_view keysTrouble =
    "The keys kept on this Mac could not be read or written. Check that its disk has room, then try again.";

// What the device-list verifier's rule `code` (such as "bad-signature") means
// for the person, as a clause about the list ("one of its versions is not
// validly signed"); the rules about how entries are written share one.
std::string_view rosterRuleWords(std::string_view code);

// What happened to a request the session ended with this URLError code, as
// one sentence that can also stand as a clause inside another.
std::string whatHappened(int urlErrorCode);

// The whole sentence for a failure of the way or of the form of the answer,
// with the directory named by the host of `base` where it did not answer;
// none for any other failure, whose own sentence stands.
std::optional<std::string> transportSentence(const std::exception& error, const std::optional<Url>& base = std::nullopt);

// For a failure of the way to the directory named `directory`, what happened
// as a clause that a screen puts after its own words ("this device is
// offline", "<directory> didn't answer"), followed by what to do about it
// as a sentence of its own; none for any other failure.
std::optional<std::string> wayClause(const std::exception& error, const std::string& directory);

// The sentence for an answer with this status that is not a success (the
// directory's "error" sentence, if any, as `error`): below 400 it was not an
// answer at all and reads as one that could not be read; at 429 and from 500
// on, the directory's sentence (or a plain one) and to try again later;
// otherwise the directory's sentence, or that it turned the request down.
std::string refusalSentence(int status, std::string_view error);

// transportSentence, the refusal's sentence for a refusal of the directory
// client, the rule's words for a device list that does not verify,
// `fileTrouble` for a failure of the file system, else the failure's own
// sentence.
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
