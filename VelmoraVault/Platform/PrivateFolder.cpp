#include "VelmoraVault/Platform/PrivateFolder.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

std::filesystem::path home()
{
    const char* home = std::getenv("HOME");
    return (home != nullptr && *home != '\0') ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

std::filesystem::path xdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && *value == '/') {
        return std::filesystem::path(value) / "velmora";
    }
    return home() / fallback / "velmora";
}

// Whether `folder` is `root` or lies below it, compared by name.
bool within(const std::filesystem::path& folder, const std::filesystem::path& root)
{
    auto f = folder.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty()) continue;
        if (f == folder.end() || *f != *r) return false;
    }
    return true;
}

} // namespace

std::filesystem::path velmoraDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path velmoraConfigFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path velmoraCacheFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path velmoraRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        return std::filesystem::path(runtime) / "velmora";
    }
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return temporary / ("velmora-" + std::to_string(::geteuid()));
}

bool ensurePrivateFolder(const std::filesystem::path& folder, std::string& problem, std::error_code* code)
{
    const auto fail = [code](int error) {
        if (code != nullptr) *code = std::error_code(error, std::generic_category());
        return false;
    };
    const std::filesystem::path normal = folder.lexically_normal();
    const auto nameOf = [](const std::filesystem::path& path) {
        return "\"" + (path.filename().empty() ? path.string() : path.filename().string()) + "\"";
    };
    const auto failed = [&](const std::filesystem::path& at, int error) {
        problem = "Could not make the folder " + nameOf(at) + ": " + std::strerror(error) + ".";
        return fail(error);
    };
    // Every folder made here is made for the owner alone, whatever the umask.
    std::filesystem::path built;
    for (const auto& part : normal) {
        built /= part;
        if (part.empty() || part == "/" || part == "." || part == "..") {
            continue;
        }
        if (::mkdir(built.c_str(), 0700) == 0) {
            if (::chmod(built.c_str(), 0700) != 0) {
                return failed(built, errno);
            }
        } else if (errno != EEXIST) {
            return failed(built, errno);
        }
    }

    // The folders to hold to their owner: from the application folder the
    // target lies in down to the target, or the target alone when it lies in
    // none of them (a folder a caller named).
    std::filesystem::path top = normal;
    const std::array<std::filesystem::path, 4> roots{velmoraDataFolder(), velmoraConfigFolder(), velmoraCacheFolder(),
                                                     velmoraRuntimeFolder()};
    for (const auto& root : roots) {
        const std::filesystem::path candidate = root.lexically_normal();
        if (within(normal, candidate)) {
            top = candidate;
            break;
        }
    }
    std::filesystem::path level = top;
    const auto relative = normal.lexically_relative(top);
    auto next = relative.begin();
    for (;;) {
        // A folder of this user's (a link is judged by the folder it leads
        // to), and nobody else's to list, or to rename or replace in.
        struct stat info {};
        if (::stat(level.c_str(), &info) != 0) {
            return failed(level, errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            return failed(level, ENOTDIR);
        }
        if (info.st_uid != ::geteuid()) {
            problem = "The folder " + nameOf(level) + " is not this user's own.";
            return fail(EPERM);
        }
        if ((info.st_mode & 0077) != 0) {
            if (::chmod(level.c_str(), 0700) != 0 || ::stat(level.c_str(), &info) != 0 || (info.st_mode & 0077) != 0) {
                problem = "The folder " + nameOf(level) + " is open to other users.";
                return fail(EACCES);
            }
        }
        while (next != relative.end() && (next->empty() || *next == ".")) ++next;
        if (next == relative.end()) break;
        level /= *next;
        ++next;
    }
    return true;
}

std::filesystem::path privateFolder(const std::filesystem::path& folder)
{
    std::string problem;
    std::error_code code;
    if (!ensurePrivateFolder(folder, problem, &code)) {
        throw std::filesystem::filesystem_error(problem, folder, code);
    }
    return folder;
}

} // namespace velmora
