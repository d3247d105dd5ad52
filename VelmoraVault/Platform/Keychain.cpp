#include "VelmoraVault/Platform/Keychain.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

std::filesystem::path xdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && *value == '/') {
        return std::filesystem::path(value) / "velmora";
    }
    const char* home = std::getenv("HOME");
    std::filesystem::path base = (home != nullptr && *home != '\0') ? std::filesystem::path(home)
                                                                     : std::filesystem::temp_directory_path();
    return base / fallback / "velmora";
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

bool ensurePrivateFolder(const std::filesystem::path& folder, std::string& problem)
{
    const std::string name = "\"" + (folder.filename().empty() ? folder.string() : folder.filename().string()) + "\"";
    const auto failed = [&](int code) {
        problem = "Could not make the folder " + name + ": " + std::strerror(code) + ".";
        return false;
    };
    // Every folder made here is made for the owner alone, whatever the umask;
    // folders that were already there on the way are left as they are.
    std::filesystem::path built;
    for (const auto& part : folder.lexically_normal()) {
        built /= part;
        if (part.empty() || part == "/" || part == "." || part == "..") {
            continue;
        }
        if (::mkdir(built.c_str(), 0700) == 0) {
            if (::chmod(built.c_str(), 0700) != 0) {
                return failed(errno);
            }
        } else if (errno != EEXIST) {
            return failed(errno);
        }
    }
    // The folder itself holds keys: it must be a folder of this user's (a
    // link is judged by the folder it leads to), and nobody else's to read,
    // list or change.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return failed(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return failed(ENOTDIR);
    }
    if (info.st_uid != ::geteuid()) {
        problem = "The folder " + name + " is not this user's own.";
        return false;
    }
    if ((info.st_mode & 0077) != 0) {
        if (::chmod(folder.c_str(), 0700) != 0 || ::stat(folder.c_str(), &info) != 0 || (info.st_mode & 0077) != 0) {
            problem = "The folder " + name + " is open to other users.";
            return false;
        }
    }
    return true;
}

FileRead readWholeFile(const std::filesystem::path& file, std::string& out)
{
    out.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? FileRead::missing : FileRead::unreadable;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return FileRead::unreadable;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return FileRead::ok;
}

PlatformError PlatformError::status(Keychain::Status status, std::string description)
{
    return PlatformError{Keychain::statusDomain, status, std::move(description)};
}

namespace Keychain {

std::string rawValue(Accessibility accessibility)
{
    switch (accessibility) {
    case Accessibility::whenUnlockedThisDeviceOnly: return "whenUnlockedThisDeviceOnly";
    case Accessibility::whenPasscodeSetThisDeviceOnly: return "whenPasscodeSetThisDeviceOnly";
    case Accessibility::afterFirstUnlockThisDeviceOnly: return "afterFirstUnlockThisDeviceOnly";
    }
    return "";
}

bool accessibilityFromRawValue(const std::string& text, Accessibility& out)
{
    for (Accessibility a : {Accessibility::whenUnlockedThisDeviceOnly, Accessibility::whenPasscodeSetThisDeviceOnly,
                            Accessibility::afterFirstUnlockThisDeviceOnly}) {
        if (rawValue(a) == text) {
            out = a;
            return true;
        }
    }
    return false;
}

std::filesystem::path defaultFolder()
{
    return velmoraDataFolder() / "keychain";
}

} // namespace Keychain

} // namespace velmora
