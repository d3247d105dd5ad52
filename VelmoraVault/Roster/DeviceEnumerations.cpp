/*
 * Translates the roster's enumerations to and from their raw texts and derives key settings from
 * them. Each enumeration has one constant table, and the raw values, the parsing, the list of
 * cases and the JSON functions all go through it, so writing and reading cannot drift apart. A new
 * enumerator must be added to its table as well, or it is written as an empty text that cannot be
 * read back. The remaining functions are fixed rules by platform or policy and keep no state.
 */
#include "VelmoraVault/Roster/DeviceEnumerations.h"

#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Roster/DataCorrupted.h"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// Pairs a case with its text by position, so both arrays must have the same order and exactly N
// entries. Too few initialisers still compile: the rest become zero values and empty texts, and an
// empty text would then parse as a case.
template <class E, std::size_t N> struct Table {
    std::array<E, N> cases;
    std::array<std::string_view, N> raw;

    std::string_view rawOf(E value) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (cases[i] == value) return raw[i];
        // A value outside the table gives an empty text rather than an error.
        return {};
    }
    std::optional<E> from(std::string_view text) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (raw[i] == text) return cases[i];
        return std::nullopt;
    }
};

constexpr Table<DevicePlatform, 6> platforms{
    {DevicePlatform::iphone, DevicePlatform::ipad, DevicePlatform::mac, DevicePlatform::watch,
     DevicePlatform::browser, DevicePlatform::processor},
    {"iphone", "ipad", "mac", "watch", "browser", "processor"}};

constexpr Table<PresencePolicy, 4> policies{
    {PresencePolicy::biometryCurrentSet, PresencePolicy::userPresence, PresencePolicy::watchWrist,
     PresencePolicy::none},
    {"biometry_current_set", "user_presence", "watch_wrist", "none"}};

constexpr Table<EntryKind, 3> entryKinds{{EntryKind::device, EntryKind::member, EntryKind::recovery},
                                         {"device", "member", "recovery"}};

// Texts such as "paired_watch" and "kit_made" differ from the enumerator names, so renaming an
// enumerator must leave its text here alone.
constexpr Table<JoinPath, 8> joinPaths{
    {JoinPath::genesis, JoinPath::migrated, JoinPath::scanned, JoinPath::typed, JoinPath::pairedWatch,
     JoinPath::recovery, JoinPath::kitMade, JoinPath::rotated},
    {"genesis", "migrated", "scanned", "typed", "paired_watch", "recovery", "kit_made", "rotated"}};

// Assigns `value` only once the text has been found, so a failed read leaves the caller's variable
// as it was. Checking for a string first makes a wrong JSON type surface as `DataCorrupted` and
// not as the JSON library's own exception.
template <class E, std::size_t N> void read(const nlohmann::json& json, E& value, const Table<E, N>& table)
{
    if (!json.is_string()) throw DataCorrupted("expected a string");
    const auto& text = json.get_ref<const std::string&>();
    const auto found = table.from(text);
    if (!found) throw DataCorrupted("unknown raw value: " + text);
    value = *found;
}

} // namespace

std::string_view rawValue(DevicePlatform value) { return platforms.rawOf(value); }
std::string_view rawValue(PresencePolicy value) { return policies.rawOf(value); }
std::string_view rawValue(EntryKind value) { return entryKinds.rawOf(value); }
std::string_view rawValue(JoinPath value) { return joinPaths.rawOf(value); }

template <> std::optional<DevicePlatform> fromRawValue<DevicePlatform>(std::string_view text)
{
    return platforms.from(text);
}
template <> std::optional<PresencePolicy> fromRawValue<PresencePolicy>(std::string_view text)
{
    return policies.from(text);
}
template <> std::optional<EntryKind> fromRawValue<EntryKind>(std::string_view text) { return entryKinds.from(text); }
template <> std::optional<JoinPath> fromRawValue<JoinPath>(std::string_view text) { return joinPaths.from(text); }

// The spans point into the constant tables, which live as long as the program, so callers may keep
// them.
template <> std::span<const DevicePlatform> allCases<DevicePlatform>() { return platforms.cases; }
template <> std::span<const PresencePolicy> allCases<PresencePolicy>() { return policies.cases; }
template <> std::span<const EntryKind> allCases<EntryKind>() { return entryKinds.cases; }
template <> std::span<const JoinPath> allCases<JoinPath>() { return joinPaths.cases; }

std::string_view publicLabel(DevicePlatform platform)
{
    // There is no default branch, so a compiler can warn when a new platform lacks a label. Labels
    // are for display only: "iPhone" does not parse back, because the raw text is "iphone".
    switch (platform) {
    case DevicePlatform::iphone: return "iPhone";
    case DevicePlatform::ipad: return "iPad";
    case DevicePlatform::mac: return "Mac";
    case DevicePlatform::watch: return "Apple Watch";
    case DevicePlatform::browser: return "Browser";
    case DevicePlatform::processor: return "Processor";
    }
    return {};
}

bool mayBeDevice(DevicePlatform platform)
{
    // This names what is allowed, so a new platform is refused until it is added here.
    return platform == DevicePlatform::iphone || platform == DevicePlatform::ipad || platform == DevicePlatform::mac;
}

bool hasWrappingKey(DevicePlatform platform)
{
    // This names what is excluded, so a new platform counts as having a wrapping key unless it is
    // listed. A watch has one although `mayBeDevice` refuses it.
    return platform != DevicePlatform::browser && platform != DevicePlatform::processor;
}

std::uint32_t accessFlags(PresencePolicy policy)
{
    // Present in every result. The biometry policy, for example, gives bit 30 plus bit 3, which is
    // 0x40000008, and the passcode policy gives 0x40000010.
    constexpr std::uint32_t privateKeyUsage = 1u << 30;
    switch (policy) {
    case PresencePolicy::biometryCurrentSet: return privateKeyUsage | (1u << 3);
    // The passcode flag, not the platform's user-presence flag: that one
    // belongs to the watch.
    case PresencePolicy::userPresence: return privateKeyUsage | (1u << 4);
    case PresencePolicy::watchWrist: return privateKeyUsage | (1u << 0);
    case PresencePolicy::none: return privateKeyUsage;
    }
    // Reached only by a value outside the enumeration, which is treated like `none`.
    return privateKeyUsage;
}

KeyAccessibility accessibility(PresencePolicy policy)
{
    return policy == PresencePolicy::watchWrist ? KeyAccessibility::whenPasscodeSetThisDeviceOnly
                                                : KeyAccessibility::whenUnlockedThisDeviceOnly;
}

PresencePolicy presencePolicyForThisDevice()
{
    // Only asks whether biometry is available; the choice itself is in the overload below, which
    // can be called with a known answer.
    return presencePolicyForThisDevice(PresenceGate::shared()->biometryAvailable());
}

PresencePolicy presencePolicyForThisDevice(bool biometryAvailable)
{
    return biometryAvailable ? PresencePolicy::biometryCurrentSet : PresencePolicy::userPresence;
}

// The JSON library finds these pairs by argument-dependent lookup, so they must stay in the
// enumerations' namespace. Without them it would store enumerators as plain numbers.
void to_json(nlohmann::json& json, DevicePlatform value) { json = std::string(rawValue(value)); }
void from_json(const nlohmann::json& json, DevicePlatform& value) { read(json, value, platforms); }
void to_json(nlohmann::json& json, PresencePolicy value) { json = std::string(rawValue(value)); }
void from_json(const nlohmann::json& json, PresencePolicy& value) { read(json, value, policies); }
void to_json(nlohmann::json& json, EntryKind value) { json = std::string(rawValue(value)); }
void from_json(const nlohmann::json& json, EntryKind& value) { read(json, value, entryKinds); }
void to_json(nlohmann::json& json, JoinPath value) { json = std::string(rawValue(value)); }
void from_json(const nlohmann::json& json, JoinPath& value) { read(json, value, joinPaths); }

} // namespace velmora
