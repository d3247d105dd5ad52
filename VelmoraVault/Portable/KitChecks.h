#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The typed-back words are the kit's words: the text lower-cased and cut at
// white space (line breaks included), commas and full stops, empty runs
// dropped, equals the words lower-cased, in order. Every other character,
// a hyphen or an apostrophe too, stays part of its word.
bool wordsMatch(std::string_view typed, const std::vector<std::string>& words);

// Why what is typed so far cannot become the kit's words, for the person:
// more words than the kit has, or the first word, cut and compared as
// wordsMatch does, that is not the kit's word at its place (the last word
// typed while it is still the start of the kit's word counts as right). None
// while the typing can still become the words, and once it is them.
std::optional<std::string> typedWordsProblem(std::string_view typed, const std::vector<std::string>& words);

// The saved kit lies in cloud-synchronised storage. This computer keeps no
// per-file cloud flag, so the path decides.
bool isInCloudDrive(const std::filesystem::path& file);

// The saved kit lies in a device's local storage that its backups take
// along, and not in cloud storage.
bool isOnThisDevice(const std::filesystem::path& file);

} // namespace velmora
