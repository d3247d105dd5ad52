#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::update {

// At every start: removes from `tempFolder` what a crash left half-written (a
// partial download, temporary files of killed writes). Then, after a swap
// that never finished: cleans up once (the recorded unpacking folders and the
// downloaded archive), writes the heal line to the log and returns the notice
// for the person. Nothing when the last swap in the log finished or was
// already healed, or when there is no log.
std::optional<std::string> heal(const std::filesystem::path& log, const std::filesystem::path& tempFolder,
                                const std::filesystem::path& mountsRecord, std::string_view runningVersion,
                                std::string_view downloadHost);

} // namespace velmora::update
