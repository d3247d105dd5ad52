#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The shared container of the maker's application group: one folder that
// every program of the group run by the same user reads and writes. On this
// platform it is $XDG_DATA_HOME/velmora/group, made for its owner alone (mode
// 0700).
namespace velmora {

// The one group this program belongs to.
inline constexpr std::string_view appGroupIdentifier = "group.com.corvane.velmora.wallet";

// The container of the group, made when missing; none for a group this
// program does not belong to, and when the folder cannot be made or is open
// to other users.
std::optional<std::filesystem::path> appGroupContainer(std::string_view groupIdentifier);

} // namespace velmora
