#include "VelmoraVault/Portable/DeviceWords.h"

#include <array>
#include <utility>

namespace velmora::DeviceWords {

namespace {

template <typename E, std::size_t N>
using Table = std::array<std::pair<E, std::string_view>, N>;

constexpr Table<Platform, 7> platforms{{{Platform::iphone, "iphone"},
                                        {Platform::ipad, "ipad"},
                                        {Platform::mac, "mac"},
                                        {Platform::watch, "watch"},
                                        {Platform::browser, "browser"},
                                        {Platform::processor, "processor"},
                                        {Platform::kit, "kit"}}};
constexpr Table<Presence, 4> presences{{{Presence::biometryCurrentSet, "biometry_current_set"},
                                        {Presence::userPresence, "user_presence"},
                                        {Presence::watchWrist, "watch_wrist"},
                                        {Presence::none, "none"}}};
constexpr Table<Path, 8> paths{{{Path::genesis, "genesis"},
                                {Path::migrated, "migrated"},
                                {Path::scanned, "scanned"},
                                {Path::typed, "typed"},
                                {Path::pairedWatch, "paired_watch"},
                                {Path::recovery, "recovery"},
                                {Path::kitMade, "kit_made"},
                                {Path::rotated, "rotated"}}};
constexpr Table<Custody, 8> custodies{{{Custody::appleAttested, "apple_attested"},
                                       {Custody::appleAttestedDevelopment, "apple_attested_development"},
                                       {Custody::notAttested, "not_attested"},
                                       {Custody::attestationRefused, "attestation_refused"},
                                       {Custody::software, "software"},
                                       {Custody::processor, "processor"},
                                       {Custody::recoveryKit, "recovery_kit"},
                                       {Custody::notStated, "not_stated"}}};
constexpr Table<Kind, 3> kinds{{{Kind::device, "device"}, {Kind::member, "member"}, {Kind::recovery, "recovery"}}};

template <typename E, std::size_t N>
std::string_view textIn(const Table<E, N>& table, E value)
{
    for (const auto& [e, t] : table)
        if (e == value) return t;
    return {};
}

template <typename E, std::size_t N>
std::optional<E> caseIn(const Table<E, N>& table, std::string_view text)
{
    for (const auto& [e, t] : table)
        if (t == text) return e;
    return std::nullopt;
}

} // namespace

std::string_view text(Platform value) { return textIn(platforms, value); }
std::string_view text(Presence value) { return textIn(presences, value); }
std::string_view text(Path value) { return textIn(paths, value); }
std::string_view text(Custody value) { return textIn(custodies, value); }
std::string_view text(Kind value) { return textIn(kinds, value); }

std::optional<Platform> platformFrom(std::string_view text) { return caseIn(platforms, text); }
std::optional<Presence> presenceFrom(std::string_view text) { return caseIn(presences, text); }
std::optional<Path> pathFrom(std::string_view text) { return caseIn(paths, text); }
std::optional<Custody> custodyFrom(std::string_view text) { return caseIn(custodies, text); }
std::optional<Kind> kindFrom(std::string_view text) { return caseIn(kinds, text); }

} // namespace velmora::DeviceWords
