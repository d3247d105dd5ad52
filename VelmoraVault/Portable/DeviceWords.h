#pragma once

#include <optional>
#include <string_view>

namespace velmora::DeviceWords {

// The words the device list, device statements and the directory use for a
// device; each case reads from and writes to its wire text.
enum class Platform { iphone, ipad, mac, watch, browser, processor, kit };
enum class Presence { biometryCurrentSet, userPresence, watchWrist, none };
enum class Path { genesis, migrated, scanned, typed, pairedWatch, recovery, kitMade, rotated };
enum class Custody {
    appleAttested,
    appleAttestedDevelopment,
    notAttested,
    attestationRefused,
    software,
    processor,
    recoveryKit,
    notStated,
};
enum class Kind { device, member, recovery };

std::string_view text(Platform value);
std::string_view text(Presence value);
std::string_view text(Path value);
std::string_view text(Custody value);
std::string_view text(Kind value);

// Exact, case-sensitive; a text that names no case gives none.
std::optional<Platform> platformFrom(std::string_view text);
std::optional<Presence> presenceFrom(std::string_view text);
std::optional<Path> pathFrom(std::string_view text);
std::optional<Custody> custodyFrom(std::string_view text);
std::optional<Kind> kindFrom(std::string_view text);

} // namespace velmora::DeviceWords
