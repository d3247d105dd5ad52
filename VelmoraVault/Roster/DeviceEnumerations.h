#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// The platform a device runs on; its raw text crosses the wire.
enum class DevicePlatform { iphone, ipad, mac, watch, browser, processor };

// What unlocks a device's signing key. The numeric codes are the one-byte form
// the identity key stores.
enum class PresencePolicy : std::uint8_t { biometryCurrentSet = 0, userPresence = 1, watchWrist = 2, none = 3 };

// The closed form of a roster entry's kind.
enum class EntryKind { device, member, recovery };

// How an entry came onto a roster.
enum class JoinPath { genesis, migrated, scanned, typed, pairedWatch, recovery, kitMade, rotated };

std::string_view rawValue(DevicePlatform value);
std::string_view rawValue(PresencePolicy value);
std::string_view rawValue(EntryKind value);
std::string_view rawValue(JoinPath value);

// Construction from a raw text: exact and case-sensitive, none otherwise.
template <class E> std::optional<E> fromRawValue(std::string_view text);
template <> std::optional<DevicePlatform> fromRawValue<DevicePlatform>(std::string_view text);
template <> std::optional<PresencePolicy> fromRawValue<PresencePolicy>(std::string_view text);
template <> std::optional<EntryKind> fromRawValue<EntryKind>(std::string_view text);
template <> std::optional<JoinPath> fromRawValue<JoinPath>(std::string_view text);

// Every case in declaration order.
template <class E> std::span<const E> allCases();
template <> std::span<const DevicePlatform> allCases<DevicePlatform>();
template <> std::span<const PresencePolicy> allCases<PresencePolicy>();
template <> std::span<const EntryKind> allCases<EntryKind>();
template <> std::span<const JoinPath> allCases<JoinPath>();

// The name shown to people ("iPhone", "Apple Watch", ...).
std::string_view publicLabel(DevicePlatform platform);
// Only phones, tablets and computers may be added as devices.
bool mayBeDevice(DevicePlatform platform);
// Platforms that hold a key to which sealed items are wrapped.
bool hasWrappingKey(DevicePlatform platform);

// Access-control flag bits for a key made under the policy: bit 30 (private
// key usage) plus biometry of the current set (bit 3), the device passcode
// (bit 4) or user presence (bit 0).
std::uint32_t accessFlags(PresencePolicy policy);

// The keychain accessibility class a key made under the policy gets.
enum class KeyAccessibility { whenUnlockedThisDeviceOnly, whenPasscodeSetThisDeviceOnly };
KeyAccessibility accessibility(PresencePolicy policy);

// The policy for a new signing key on this computer: biometry of the current
// set when the shared presence gate can evaluate biometric authentication, the
// password policy otherwise. Nobody is asked anything.
PresencePolicy presencePolicyForThisDevice();
// The same choice for a known answer to that question.
PresencePolicy presencePolicyForThisDevice(bool biometryAvailable);

// JSON strings holding the raw text; reading an unknown text throws
// DataCorrupted.
void to_json(nlohmann::json& json, DevicePlatform value);
void from_json(const nlohmann::json& json, DevicePlatform& value);
void to_json(nlohmann::json& json, PresencePolicy value);
void from_json(const nlohmann::json& json, PresencePolicy& value);
void to_json(nlohmann::json& json, EntryKind value);
void from_json(const nlohmann::json& json, EntryKind& value);
void to_json(nlohmann::json& json, JoinPath value);
void from_json(const nlohmann::json& json, JoinPath& value);

} // namespace velmora
