/*
 * Gives the program's own group its folder, checked for privacy at each call, and turns any other
 * group away.
 */
#include "VelmoraVault/Platform/AppGroup.h"

#include "VelmoraVault/Platform/PrivateFolder.h"

#include <string>

namespace velmora {

std::optional<std::filesystem::path> appGroupContainer(std::string_view groupIdentifier)
{
    if (groupIdentifier != appGroupIdentifier) return std::nullopt;
    const std::filesystem::path folder = velmoraDataFolder() / "group";
    std::string problem;
    // The reason in problem is dropped: callers get the same empty result as for a foreign group.
    if (!ensurePrivateFolder(folder, problem)) return std::nullopt;
    return folder;
}

} // namespace velmora
