#include "VelmoraVault/Platform/TempFolder.h"

#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"

#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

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

std::filesystem::path userCacheTempFolder()
{
    std::filesystem::path cache;
    const char* named = std::getenv("XDG_CACHE_HOME");
    if (named != nullptr && *named == '/') {
        cache = named;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home != '/')
            throw std::filesystem::filesystem_error("There is no home folder for temporary files.",
                                                    std::make_error_code(std::errc::no_such_file_or_directory));
        cache = std::filesystem::path(home) / ".cache";
    }
    const std::filesystem::path own = cache / "velmora";
    const std::filesystem::path folder = own / "tmp";
    std::string problem;
    if (!ensurePrivateFolder(folder, problem))
        throw std::filesystem::filesystem_error(problem, folder, std::make_error_code(std::errc::permission_denied));
    // ensurePrivateFolder judges a link by where it leads; here a link is
    // refused outright, as it could send the files somewhere others can see.
    for (const auto& level : {own, folder}) {
        struct stat info {};
        if (::lstat(level.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != ::geteuid())
            throw std::filesystem::filesystem_error("The folder \"" + level.filename().string() +
                                                        "\" is a link or not this user's own.",
                                                    level, std::make_error_code(std::errc::permission_denied));
    }
    // Records and signed copies are written here atomically; a write killed
    // before it finished leaves its temporary copy, which goes when the
    // folder is next reached.
    AtomicFile::sweep(folder);
    return folder;
}

} // namespace velmora
