#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The small values a push registration carries. Each enumeration's raw word is
// its wire and JSON form; an unknown word makes none, and decoding one from
// JSON throws Canonical::DecodingError.
namespace velmora {

enum class APNsEnvironment { sandbox, production };
enum class PushTokenKind { alert, activityStart, activityUpdate };
enum class NoticeKind { ask, escrowTask, escrowOutcome, deviceAdded, deviceRemoved, changeWaiting, kitChange, deviceActed };
enum class LockScreenDetail { none, trace };

std::string_view rawValue(APNsEnvironment value);
std::string_view rawValue(PushTokenKind value);
std::string_view rawValue(NoticeKind value);
std::string_view rawValue(LockScreenDetail value);

template <typename E>
std::optional<E> pushValue(std::string_view raw);
template <>
std::optional<APNsEnvironment> pushValue<APNsEnvironment>(std::string_view raw);
template <>
std::optional<PushTokenKind> pushValue<PushTokenKind>(std::string_view raw);
template <>
std::optional<NoticeKind> pushValue<NoticeKind>(std::string_view raw);
template <>
std::optional<LockScreenDetail> pushValue<LockScreenDetail>(std::string_view raw);

// The eight notice kinds in declaration order: what a registration that
// subscribes to everything sends.
const std::vector<NoticeKind>& allNoticeKinds();

void to_json(nlohmann::json& j, APNsEnvironment value);
void from_json(const nlohmann::json& j, APNsEnvironment& value);
void to_json(nlohmann::json& j, PushTokenKind value);
void from_json(const nlohmann::json& j, PushTokenKind& value);
void to_json(nlohmann::json& j, NoticeKind value);
void from_json(const nlohmann::json& j, NoticeKind& value);
void to_json(nlohmann::json& j, LockScreenDetail value);
void from_json(const nlohmann::json& j, LockScreenDetail& value);

namespace APNs {

// The push environment of an application bundle: the first of its
// "Contents/Resources/embedded.mobileprovision" and
// "Contents/embedded.provisionprofile" that can be read decides; production
// when neither can.
APNsEnvironment detect(const std::filesystem::path& bundle);

// The environment a provisioning profile names: sandbox only when its
// entitlements say "development" under "aps-environment" (or, when that key is
// missing, "com.apple.developer.aps-environment"); production for anything
// else, an unreadable profile included.
APNsEnvironment fromProfile(const Bytes& profile);

} // namespace APNs

// What a device subscribes to and how much a Lock Screen notice may show.
struct PushSettings {
    std::set<NoticeKind> kinds;
    LockScreenDetail detail = LockScreenDetail::trace;
    bool liveActivity = false;

    // Always adds changeWaiting and kitChange: a waiting change to the
    // person's devices and a recovery-kit change cannot be left out.
    static PushSettings make(std::set<NoticeKind> kinds, LockScreenDetail detail, bool liveActivity);

    // {"kinds", "detail", "liveActivity"}; decoding keeps the stored kinds
    // exactly and throws Canonical::DecodingError on a missing or mistyped key.
    nlohmann::json toJSON() const;
    static PushSettings fromJSON(const nlohmann::json& j);

    friend bool operator==(const PushSettings&, const PushSettings&) = default;
};

// The ISO 8601 UTC stamp of the push statements, whole seconds:
// 2026-01-02T03:04:05Z.
std::string iso8601UTC(Date date);

} // namespace velmora
