/*
 * Supplies the small helpers of the keychain layer: a size-limited read of an item file, errors
 * that carry a keychain status, the text form of each accessibility with its parser, and the
 * default folder.
 */
#include "VelmoraVault/Platform/Keychain.h"

#include "VelmoraVault/Support/StoreFile.h"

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
    switch (StoreFile::read(file, largestItemFile, out)) {
    case StoreFile::State::read: return FileRead::ok;
    case StoreFile::State::missing: return FileRead::missing;
    case StoreFile::State::unreadable: break;
    }
    return FileRead::unreadable;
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

// Tries each listed enumerator through rawValue, so both directions share one set of names; a new
// enumerator must join this list too, or its text will not parse. The match is exact, and out is
// left as it was when the result is false.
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
