/*
 * Maps the device enumerations to their wire texts and screen words, and back. Four of the five
 * borrow the wire texts of the roster's enumerations by casting the number of a case, while
 * custody uses a table of its own and the kit platform is settled before any cast. The JSON
 * writers go through text, and the readers share one template that is handed the matching parser.
 * Labels are read back by comparing them with name, so both directions use the same words.
 */
#include "VelmoraVault/Portable/DeviceWords.h"

#include "VelmoraVault/Roster/DataCorrupted.h"
#include "VelmoraVault/Roster/DeviceEnumerations.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace velmora::DeviceWords {

namespace {

// The roster's enumerations hold the wire texts these share; the cases are
// declared in the same order, which the casts below rely on.
static_assert(int(Platform::processor) == int(DevicePlatform::processor));
// Each check compares only the last shared case, so a case inserted before it on one side stops
// the build. Two earlier cases swapped on one side would pass, so their order must be kept by
// hand.
static_assert(int(Presence::none) == int(PresencePolicy::none));
static_assert(int(Path::rotated) == int(JoinPath::rotated));
static_assert(int(Kind::recovery) == int(EntryKind::recovery));

// The recovery kit is a platform only of the device screens.
constexpr std::string_view kitText = "kit";

// These lists are written out by hand and must follow the enumerations. A size larger than the
// number of entries still compiles and fills the rest with the first case, here iphone.
// platformFromLabel searches this list too, so a platform left out could not be read from a label.
constexpr std::array<Platform, 7> platforms{Platform::iphone, Platform::ipad,      Platform::mac,
                                            Platform::watch,  Platform::browser,   Platform::processor,
                                            Platform::kit};
constexpr std::array<Presence, 4> presences{Presence::biometryCurrentSet, Presence::userPresence,
                                            Presence::watchWrist, Presence::none};
constexpr std::array<Path, 8> paths{Path::genesis,  Path::migrated,    Path::scanned, Path::typed,
                                    Path::pairedWatch, Path::recovery, Path::kitMade, Path::rotated};

// Custody is told by the custody check alone, so its texts live here.
constexpr std::array<std::pair<Custody, std::string_view>, 8> custodies{{
    {Custody::appleAttested, "apple_attested"},
    {Custody::appleAttestedDevelopment, "apple_attested_development"},
    {Custody::notAttested, "not_attested"},
    {Custody::attestationRefused, "attestation_refused"},
    {Custody::software, "software"},
    {Custody::processor, "processor"},
    {Custody::recoveryKit, "recovery_kit"},
    {Custody::notStated, "not_stated"},
}};
// The same cases as in the table above, held again because allCustodies needs them side by side
// without their texts. A new custody goes into both.
constexpr std::array<Custody, 8> custodyCases{Custody::appleAttested, Custody::appleAttestedDevelopment,
                                              Custody::notAttested,   Custody::attestationRefused,
                                              Custody::software,      Custody::processor,
                                              Custody::recoveryKit,   Custody::notStated};

// Carries the number across unchecked: DevicePlatform::processor, number 5, becomes
// Platform::processor, number 5. An empty value stays empty.
template <class To, class From> std::optional<To> cast(std::optional<From> value)
{
    if (!value) return std::nullopt;
    return static_cast<To>(*value);
}

// The target is assigned only at the very end, so when this throws the caller's value is left as
// it was.
template <class E> void readText(const nlohmann::json& json, E& value, std::optional<E> (*from)(std::string_view))
{
    if (!json.is_string()) throw DataCorrupted("expected a string");
    const auto& raw = json.get_ref<const std::string&>();
    const std::optional<E> found = from(raw);
    if (!found) throw DataCorrupted("unknown raw value: " + raw);
    value = *found;
}

} // namespace

std::string_view text(Platform value)
{
    // The kit has to be tested first, because its number belongs to no shared platform text and
    // the cast relies on one.
    return value == Platform::kit ? kitText : rawValue(static_cast<DevicePlatform>(value));
}
std::string_view text(Presence value) { return rawValue(static_cast<PresencePolicy>(value)); }
std::string_view text(Path value) { return rawValue(static_cast<JoinPath>(value)); }
std::string_view text(Kind value) { return rawValue(static_cast<EntryKind>(value)); }
std::string_view text(Custody value)
{
    for (const auto& [c, t] : custodies)
        if (c == value) return t;
    // The table holds all eight cases, so only a number outside the enumeration gets here. The
    // result is then empty text, not an exception.
    return {};
}

std::optional<Platform> platformFrom(std::string_view text)
{
    // Tested before the roster's parser for the same reason as in text: the kit's word is kept
    // only here.
    if (text == kitText) return Platform::kit;
    return cast<Platform>(fromRawValue<DevicePlatform>(text));
}
std::optional<Presence> presenceFrom(std::string_view text) { return cast<Presence>(fromRawValue<PresencePolicy>(text)); }
std::optional<Path> pathFrom(std::string_view text) { return cast<Path>(fromRawValue<JoinPath>(text)); }
std::optional<Kind> kindFrom(std::string_view text) { return cast<Kind>(fromRawValue<EntryKind>(text)); }
std::optional<Custody> custodyFrom(std::string_view text)
{
    for (const auto& [c, t] : custodies)
        if (t == text) return c;
    return std::nullopt;
}

// The spans point at constants that live as long as the program, so callers may keep them.
std::span<const Platform> allPlatforms() { return platforms; }
std::span<const Presence> allPresences() { return presences; }
std::span<const Path> allPaths() { return paths; }
std::span<const Custody> allCustodies() { return custodyCases; }

std::string_view name(Platform platform)
{
    return platform == Platform::kit ? "Recovery kit" : publicLabel(static_cast<DevicePlatform>(platform));
}

// There is no default branch, so a compiler that warns about unhandled cases can point out a new
// platform. The empty result is left for numbers outside the enumeration.
std::string_view aName(Platform platform)
{
    switch (platform) {
    case Platform::iphone: return "an iPhone";
    case Platform::ipad: return "an iPad";
    case Platform::mac: return "a Mac";
    case Platform::watch: return "an Apple Watch";
    case Platform::browser: return "a web browser";
    case Platform::processor: return "a processor";
    case Platform::kit: return "a recovery kit";
    }
    return {};
}

// Returns a string and not a view, because the default branch builds its text on the spot. Watch
// and browser get shorter words than name gives them.
std::string thisName(Platform platform)
{
    switch (platform) {
    case Platform::watch: return "this watch";
    case Platform::browser: return "this browser";
    default: return "this " + std::string(name(platform));
    }
}

std::optional<Platform> platformFromLabel(std::string_view label)
{
    std::string_view rest = label;
    const std::size_t n = rest.size();
    // The length test guards both index reads. "Mac 2" loses two characters and matches "Mac",
    // while "Mac 1" and "Mac 10" keep their endings and so name no platform.
    if (n >= 2 && rest[n - 2] == ' ' && rest[n - 1] >= '2' && rest[n - 1] <= '9') rest.remove_suffix(2);
    for (const Platform platform : platforms)
        if (name(platform) == rest) return platform;
    return std::nullopt;
}

// The JSON library finds these functions through the namespace of the enumerations, so they must
// stay in it. Without them it would store the cases as plain numbers, and the wire texts would be
// lost without a build error.
void to_json(nlohmann::json& json, Platform value) { json = std::string(text(value)); }
void from_json(const nlohmann::json& json, Platform& value) { readText(json, value, &platformFrom); }
void to_json(nlohmann::json& json, Presence value) { json = std::string(text(value)); }
void from_json(const nlohmann::json& json, Presence& value) { readText(json, value, &presenceFrom); }
void to_json(nlohmann::json& json, Path value) { json = std::string(text(value)); }
void from_json(const nlohmann::json& json, Path& value) { readText(json, value, &pathFrom); }
void to_json(nlohmann::json& json, Custody value) { json = std::string(text(value)); }
void from_json(const nlohmann::json& json, Custody& value) { readText(json, value, &custodyFrom); }
void to_json(nlohmann::json& json, Kind value) { json = std::string(text(value)); }
void from_json(const nlohmann::json& json, Kind& value) { readText(json, value, &kindFrom); }

} // namespace velmora::DeviceWords
