#include "VelmoraVault/Platform/TempFolder.h"

#include "VelmoraVault/Platform/Keychain.h"

#include <cstdlib>
#include <system_error>

namespace velmora {

std::filesystem::path userTempFolder()
{
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime != nullptr && *runtime == '/' && std::filesystem::is_directory(runtime, error)) {
        folder = std::filesystem::path(runtime) / "velmora";
    } else {
        folder = velmoraDataFolder() / "tmp";
    }
    std::string problem;
    if (!ensurePrivateFolder(folder, problem))
        throw std::filesystem::filesystem_error(problem, folder, std::make_error_code(std::errc::permission_denied));
    return folder;
}

} // namespace velmora
