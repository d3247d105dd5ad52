/*
 * Maps the push enums to their words and back, finds the APNs environment in an app bundle's
 * provisioning profile, and converts push settings to and from JSON. One table per enum serves
 * rawValue, pushValue and the JSON converters, so both directions agree. Bad input is met in two
 * ways: JSON decoding throws a DecodingError, while profile detection falls back to production at
 * each step that finds nothing usable.
 */
#include "VelmoraVault/Push/PushTypes.h"

#include "VelmoraVault/Forms/RecordValues.h"
#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <array>
#include <memory>
#include <utility>

namespace velmora {

namespace {

// Compares whole words, case included: "sandbox" is found, "Sandbox" gives none.
template <typename E, std::size_t N>
std::optional<E> lookUp(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view raw)
{
    for (const auto& [value, word] : table)
        if (word == raw) return value;
    return std::nullopt;
}

// A value without a row gives an empty word and no error, so a new enumerator needs a row in its
// table. The views point at string literals and stay valid for the whole run.
template <typename E, std::size_t N>
std::string_view wordOf(const std::array<std::pair<E, std::string_view>, N>& table, E value)
{
    for (const auto& [v, word] : table)
        if (v == value) return word;
    return {};
}

// These words go into signed statements through PushSteps, so changing one changes the bytes that
// are signed.
constexpr std::array<std::pair<APNsEnvironment, std::string_view>, 2> kEnvironments = {{
    {APNsEnvironment::sandbox, "sandbox"},
    {APNsEnvironment::production, "production"},
}};
constexpr std::array<std::pair<PushTokenKind, std::string_view>, 3> kTokenKinds = {{
    {PushTokenKind::alert, "alert"},
    {PushTokenKind::activityStart, "activity_start"},
    {PushTokenKind::activityUpdate, "activity_update"},
}};
// The row order is also the order of allNoticeKinds and so of the kinds in a registration. The
// size must match the rows: with 9 and only eight rows, the last entry would be a zero value with
// an empty word.
constexpr std::array<std::pair<NoticeKind, std::string_view>, 8> kNoticeKinds = {{
    {NoticeKind::ask, "ask"},
    {NoticeKind::escrowTask, "escrow_task"},
    {NoticeKind::escrowOutcome, "escrow_outcome"},
    {NoticeKind::deviceAdded, "device_added"},
    {NoticeKind::deviceRemoved, "device_removed"},
    {NoticeKind::changeWaiting, "change_waiting"},
    {NoticeKind::kitChange, "kit_change"},
    {NoticeKind::deviceActed, "device_acted"},
}};
constexpr std::array<std::pair<LockScreenDetail, std::string_view>, 2> kDetails = {{
    {LockScreenDetail::none, "none"},
    {LockScreenDetail::trace, "trace"},
}};

// A value that is not a string and a word not in the table end in the same error; `what` only
// names the field in its text.
template <typename E>
E decoded(const nlohmann::json& j, const char* what)
{
    if (j.is_string()) {
        if (auto value = pushValue<E>(j.get_ref<const std::string&>())) return *value;
    }
    throw Canonical::DecodingError(std::string(what) + ": not one of its words");
}

// Lets unique_ptr own a plist tree. It is not called for a null pointer, so a failed parse needs
// no special care.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// The first readable file of the candidates decides; a file that exists but
// cannot be read passes the turn to the next.
constexpr std::size_t kMaxProfileBytes = 4 * 1024 * 1024;

std::optional<Bytes> readProfile(const std::filesystem::path& file)
{
    Bytes bytes;
    if (StoreFile::read(file, kMaxProfileBytes, bytes) != StoreFile::State::read) return std::nullopt;
    return bytes;
}

} // namespace

std::string_view rawValue(APNsEnvironment value) { return wordOf(kEnvironments, value); }
std::string_view rawValue(PushTokenKind value) { return wordOf(kTokenKinds, value); }
std::string_view rawValue(NoticeKind value) { return wordOf(kNoticeKinds, value); }
std::string_view rawValue(LockScreenDetail value) { return wordOf(kDetails, value); }

// Each specialisation ties one enum to its table, which lets decoded pick the table from the type
// alone.
template <>
std::optional<APNsEnvironment> pushValue<APNsEnvironment>(std::string_view raw)
{
    return lookUp(kEnvironments, raw);
}
template <>
std::optional<PushTokenKind> pushValue<PushTokenKind>(std::string_view raw)
{
    return lookUp(kTokenKinds, raw);
}
template <>
std::optional<NoticeKind> pushValue<NoticeKind>(std::string_view raw)
{
    return lookUp(kNoticeKinds, raw);
}
template <>
std::optional<LockScreenDetail> pushValue<LockScreenDetail>(std::string_view raw)
{
    return lookUp(kDetails, raw);
}

const std::vector<NoticeKind>& allNoticeKinds()
{
    // Built on the first call and shared afterwards; the language makes this first initialisation
    // safe across threads.
    static const std::vector<NoticeKind> all = [] {
        std::vector<NoticeKind> kinds;
        for (const auto& entry : kNoticeKinds) kinds.push_back(entry.first);
        return kinds;
    }();
    return all;
}

// nlohmann::json finds these pairs by argument type, which is what lets toJSON push a kind
// directly and fromJSON call get<NoticeKind>(). When decoded throws, the target keeps its old
// value.
void to_json(nlohmann::json& j, APNsEnvironment value) { j = std::string(rawValue(value)); }
void from_json(const nlohmann::json& j, APNsEnvironment& value) { value = decoded<APNsEnvironment>(j, "environment"); }
void to_json(nlohmann::json& j, PushTokenKind value) { j = std::string(rawValue(value)); }
void from_json(const nlohmann::json& j, PushTokenKind& value) { value = decoded<PushTokenKind>(j, "token kind"); }
void to_json(nlohmann::json& j, NoticeKind value) { j = std::string(rawValue(value)); }
void from_json(const nlohmann::json& j, NoticeKind& value) { value = decoded<NoticeKind>(j, "notice kind"); }
void to_json(nlohmann::json& j, LockScreenDetail value) { j = std::string(rawValue(value)); }
void from_json(const nlohmann::json& j, LockScreenDetail& value) { value = decoded<LockScreenDetail>(j, "detail"); }

// --- APNs environment -----------------------------------------------------------

APNsEnvironment APNs::detect(const std::filesystem::path& bundle)
{
    const std::filesystem::path candidates[] = {bundle / "Contents" / "Resources" / "embedded.mobileprovision",
                                                bundle / "Contents" / "embedded.provisionprofile"};
    for (const auto& candidate : candidates) {
        // A file that was read settles the matter even if it names no environment: fromProfile
        // then answers production and the second candidate is not opened.
        if (const auto bytes = readProfile(candidate)) return fromProfile(*bytes);
    }
    return APNsEnvironment::production;
}

// Only the exact word "development" gives sandbox. Any other word, a missing key or a broken
// property list gives production.
APNsEnvironment APNs::fromProfile(const Bytes& profile)
{
    // The signed envelope around the property list is neither read nor
    // checked: only the XML between "<?xml" and "</plist>" matters.
    const std::string text = wellFormedUTF8(std::string_view(reinterpret_cast<const char*>(profile.data()), profile.size()));
    const std::size_t start = text.find("<?xml");
    if (start == std::string::npos) return APNsEnvironment::production;
    const std::string_view closing = "</plist>";
    // Searching from `start` skips a closing tag that happens to stand in the bytes before the
    // XML.
    const std::size_t end = text.find(closing, start);
    if (end == std::string::npos) return APNsEnvironment::production;
    // The closing tag is included: with `start` at 60 and `end` at 900, the length is 900 + 8 - 60
    // = 848.
    const std::string xml = text.substr(start, end + closing.size() - start);
    // plist_from_xml takes a 32-bit length, so this keeps the cast below from cutting the size
    // short.
    if (xml.size() > UINT32_MAX) return APNsEnvironment::production;

    plist_t parsed = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &parsed);
    // Takes ownership before the first return that follows the parse. The nodes fetched below
    // belong to this tree and must not be freed on their own.
    const std::unique_ptr<void, PlistFree> root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT) return APNsEnvironment::production;
    plist_t entitlements = plist_dict_get_item(parsed, "Entitlements");
    if (!entitlements || plist_get_node_type(entitlements) != PLIST_DICT) return APNsEnvironment::production;
    plist_t value = plist_dict_get_item(entitlements, "aps-environment");
    // The longer key is tried only when the first is absent. A first key that is present but not a
    // string leads to production.
    if (!value) value = plist_dict_get_item(entitlements, "com.apple.developer.aps-environment");
    if (!value || plist_get_node_type(value) != PLIST_STRING) return APNsEnvironment::production;
    std::uint64_t length = 0;
    // The pointer belongs to the node, so the word must be compared while `root` is alive.
    const char* word = plist_get_string_ptr(value, &length);
    return word && std::string_view(word, length) == "development" ? APNsEnvironment::sandbox
                                                                   : APNsEnvironment::production;
}

// --- Settings -------------------------------------------------------------------

PushSettings PushSettings::make(std::set<NoticeKind> kinds, LockScreenDetail detail, bool liveActivity)
{
    // These two kinds cannot be left out: a set of just ask becomes ask, changeWaiting and
    // kitChange. Inserting one already there changes nothing.
    kinds.insert(NoticeKind::changeWaiting);
    kinds.insert(NoticeKind::kitChange);
    return PushSettings{std::move(kinds), detail, liveActivity};
}

nlohmann::json PushSettings::toJSON() const
{
    nlohmann::json kindList = nlohmann::json::array();
    for (NoticeKind kind : kinds) kindList.push_back(kind);
    return {{"kinds", kindList}, {"detail", detail}, {"liveActivity", liveActivity}};
}

// Takes the kinds as listed and does not add the two that make inserts: ["ask"] gives ask alone,
// and an empty list is accepted. Repeated kinds merge in the set.
PushSettings PushSettings::fromJSON(const nlohmann::json& j)
{
    if (!j.is_object()) throw Canonical::DecodingError("push settings: not an object");
    const auto kinds = j.find("kinds");
    const auto detail = j.find("detail");
    const auto live = j.find("liveActivity");
    if (kinds == j.end() || !kinds->is_array()) throw Canonical::DecodingError("push settings: kinds");
    // Only presence is tested, since get<LockScreenDetail>() below throws by itself for a wrong
    // type or word.
    if (detail == j.end()) throw Canonical::DecodingError("push settings: detail");
    if (live == j.end() || !live->is_boolean()) throw Canonical::DecodingError("push settings: liveActivity");
    PushSettings settings;
    // One unknown kind throws and so rejects the whole settings object; nothing half-filled
    // reaches the caller.
    for (const auto& kind : *kinds) settings.kinds.insert(kind.get<NoticeKind>());
    settings.detail = detail->get<LockScreenDetail>();
    settings.liveActivity = live->get<bool>();
    return settings;
}

// PushSteps puts this text into the statements it signs, so a change of format changes the signed
// bytes too.
std::string iso8601UTC(Date date) { return isoSecondsString(date); }

} // namespace velmora
