#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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

// The emphasis of one line of device text, in rising order; never stored.
enum class Tone { ink, quiet, amber, alarm };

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

// Every case in declaration order.
std::span<const Platform> allPlatforms();
std::span<const Presence> allPresences();
std::span<const Path> allPaths();
std::span<const Custody> allCustodies();

// The platform named on its own ("iPhone", "Apple Watch", "Recovery kit"):
// also the word a public label carries.
std::string_view name(Platform platform);
// The platform with its article, where a change adds one ("an iPhone",
// "a web browser").
std::string_view aName(Platform platform);
// "this " and the platform's word, for this computer ("this Mac",
// "this watch", "this Recovery kit").
std::string thisName(Platform platform);

// The platform a public label names: one trailing blank and digit 2 to 9 is
// dropped ("Mac 2"), and what remains must be a platform's name exactly.
std::optional<Platform> platformFromLabel(std::string_view label);

// JSON strings holding the wire text; reading any other value throws
// DataCorrupted.
void to_json(nlohmann::json& json, Platform value);
void from_json(const nlohmann::json& json, Platform& value);
void to_json(nlohmann::json& json, Presence value);
void from_json(const nlohmann::json& json, Presence& value);
void to_json(nlohmann::json& json, Path value);
void from_json(const nlohmann::json& json, Path& value);
void to_json(nlohmann::json& json, Custody value);
void from_json(const nlohmann::json& json, Custody& value);
void to_json(nlohmann::json& json, Kind value);
void from_json(const nlohmann::json& json, Kind& value);

} // namespace velmora::DeviceWords
