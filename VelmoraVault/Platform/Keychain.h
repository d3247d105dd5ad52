#pragma once

// The key and secret files live in a private folder of the data folder.
#include "VelmoraVault/Platform/PrivateFolder.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

// The status codes of the keychain, kept as the platform numbers them so that
// callers can report and compare them unchanged.
namespace Keychain {

using Status = std::int32_t;

inline constexpr Status success = 0;
inline constexpr Status userCanceled = -128;
inline constexpr Status param = -50;
inline constexpr Status io = -36;
inline constexpr Status itemNotFound = -25300;
inline constexpr Status duplicateItem = -25299;
inline constexpr Status authFailed = -25293;
inline constexpr Status interactionNotAllowed = -25308;
inline constexpr Status decode = -26275;

// The error domain of failures that carry a keychain status as their code.
inline constexpr const char* statusDomain = "NSOSStatusErrorDomain";

// When an item may be read. Items made on this computer never leave it.
enum class Accessibility { whenUnlockedThisDeviceOnly, whenPasscodeSetThisDeviceOnly, afterFirstUnlockThisDeviceOnly };

std::string rawValue(Accessibility accessibility);
bool accessibilityFromRawValue(const std::string& text, Accessibility& out);

// The folder that holds key and secret files: $XDG_DATA_HOME/velmora/keychain
// (or ~/.local/share/velmora/keychain when XDG_DATA_HOME is unset or empty).
std::filesystem::path defaultFolder();

// Failures a test asks a store to give: the next call of an operation
// answers the given status instead of doing its work, once.
template <class Operation>
class InjectedFailures {
public:
    void failNext(Operation operation, Status status)
    {
        std::lock_guard guard(m_lock);
        m_next[operation] = status;
    }

    std::optional<Status> take(Operation operation)
    {
        std::lock_guard guard(m_lock);
        const auto found = m_next.find(operation);
        if (found == m_next.end()) {
            return std::nullopt;
        }
        const Status status = found->second;
        m_next.erase(found);
        return status;
    }

private:
    std::mutex m_lock;
    std::map<Operation, Status> m_next;
};

} // namespace Keychain

// A failed platform call: its error domain, code and description.
struct PlatformError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;

    static PlatformError status(Keychain::Status status, std::string description);

    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

enum class FileRead { ok, missing, unreadable };
// An item file holds one small JSON record; one beyond this is not an item.
inline constexpr std::size_t largestItemFile = 1024 * 1024;
// The whole item file into `out`: `unreadable` unless it is a regular file
// (not a link) of at most `largestItemFile` bytes.
FileRead readWholeFile(const std::filesystem::path& file, std::string& out);

} // namespace velmora
