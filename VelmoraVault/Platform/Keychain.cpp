#include "VelmoraVault/Platform/Keychain.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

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
