/*
 * Works out which zoom factors stand for the reach policy's two lenses, and saves and reloads a
 * JSON note of a camera's state. The zoom and lens position functions are plain calculations on
 * their arguments. Note::write passes the text from encode to AtomicFile, and decode takes such
 * text back through small typed helpers that turn a missing key or a wrong type into NoteFailure.
 * encode and decode share their key names only by spelling, so a key changed in one must change in
 * the other.
 */
#include "VelmoraVault/Scanner/ScanCamera.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace velmora::ScanCamera {

// The switch has no default, so a compiler can warn when a new Device has no word here; the last
// return only serves a value outside the enumerators.
std::string_view rawValue(Device device)
{
    switch (device) {
    case Device::triple: return "triple";
    case Device::dualWide: return "dualWide";
    case Device::wide: return "wide";
    }
    return "wide";
}

// Inverts rawValue by trying each entry of allDevices, so a device left out of that array is never
// found. The match is exact, including case.
std::optional<Device> deviceFromRawValue(std::string_view raw)
{
    for (const Device device : allDevices) {
        if (rawValue(device) == raw) return device;
    }
    return std::nullopt;
}

std::string_view rawValue(Constituent constituent)
{
    switch (constituent) {
    case Constituent::ultraWide: return "ultraWide";
    case Constituent::wide: return "wide";
    case Constituent::telephoto: return "telephoto";
    case Constituent::other: return "other";
    }
    return "other";
}

// An unknown word gives nullopt, not Constituent::other, which has a word of its own. The loop
// keeps its own list, so a new enumerator must be added here as well as in rawValue.
std::optional<Constituent> constituentFromRawValue(std::string_view raw)
{
    for (const Constituent c : {Constituent::ultraWide, Constituent::wide, Constituent::telephoto, Constituent::other}) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

Zoom Zoom::from(const std::vector<Constituent>& constituents, const std::vector<double>& switchOvers,
                const std::vector<double>& offered)
{
    // With constituents ultraWide, wide, telephoto and switch-overs 2 and 6, the wide camera is at
    // index 1, so `wide` becomes switchOvers[0], which is 2. When the list of switch-overs is too
    // short for the index, the default of 1 stays.
    Zoom zoom;
    for (std::size_t i = 0; i < constituents.size(); ++i) {
        if (constituents[i] != Constituent::wide) continue;
        // The device switches into constituent i at switch-over factor i − 1.
        if (i >= 1 && i <= switchOvers.size()) zoom.wide = switchOvers[i - 1];
        break;
    }
    // Runs after `wide` is settled, since the ratios are taken against it. With `wide` at 2 and 1,
    // 2, 4 offered, the ratios are 0.5, 1 and 2, so `tele` becomes 4; when none fits, it stays
    // empty.
    for (const double f : offered) {
        const double ratio = f / zoom.wide;
        if (ratio >= 1.8 && ratio <= 2.2) {
            zoom.tele = f;
            break;
        }
    }
    return zoom;
}

// Asking for the tele lens when no tele factor was found gives the wide factor, so callers always
// get a number.
double Zoom::factor(ScanReach::Lens lens) const
{
    return lens == ScanReach::Lens::tele && tele ? *tele : wide;
}

double Zoom::relative(double zoomFactor) const { return wide > 0 ? zoomFactor / wide : zoomFactor; }

std::optional<double> reachLensPosition(std::optional<double> lensPosition,
                                        std::optional<Constituent> activeConstituent)
{
    if (!activeConstituent || *activeConstituent == Constituent::wide) return lensPosition;
    return std::nullopt;
}

NoteFailure::NoteFailure() : Error("The camera note could not be read.") {}

// zoomRelative is worked out here rather than passed in: a zoom factor of 4 with a wide factor of
// 2 gives 2. It reads the parameters, not the members, so it does not depend on the order in which
// members are initialised.
Note::Note(std::string deviceType_, std::vector<std::string> constituents_,
           std::optional<std::string> activeConstituent_, std::string switchingBehavior_,
           std::vector<double> switchOvers_, double wideFactor_, std::optional<double> teleFactor_,
           double zoomFactor_, std::int64_t minimumFocusDistanceMm_,
           std::optional<std::int64_t> activeMinimumFocusDistanceMm_, std::optional<double> lensPosition_,
           std::optional<double> reachLensPosition_)
    : deviceType(std::move(deviceType_)),
      constituents(std::move(constituents_)),
      activeConstituent(std::move(activeConstituent_)),
      switchingBehavior(std::move(switchingBehavior_)),
      switchOvers(std::move(switchOvers_)),
      wideFactor(wideFactor_),
      teleFactor(teleFactor_),
      zoomFactor(zoomFactor_),
      zoomRelative(wideFactor_ > 0 ? zoomFactor_ / wideFactor_ : zoomFactor_),
      minimumFocusDistanceMm(minimumFocusDistanceMm_),
      activeMinimumFocusDistanceMm(activeMinimumFocusDistanceMm_),
      lensPosition(lensPosition_),
      reachLensPosition(reachLensPosition_)
{
}

namespace {

// An empty optional leaves its key out instead of writing null; optionalValue reads both forms as
// absent.
template <class T>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    if (value) object[key] = *value;
}

// A note is a few hundred bytes; anything far larger is not one.
constexpr std::size_t maxNoteBytes = 64 * 1024;
// The note nests one level (its lists); deeper values are dropped while
// parsing and then fail the type checks.
constexpr int maxNoteDepth = 2;

// A key that is present but null passes here and is then refused by the caller's type check. The
// reference points into `object`, which must outlive it.
const nlohmann::json& required(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end()) throw NoteFailure();
    return *found;
}

const nlohmann::json* optionalValue(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

double number(const nlohmann::json& value)
{
    if (!value.is_number()) throw NoteFailure();
    return value.get<double>();
}

// The JSON library holds parsed non-negative integers as unsigned, so the first branch takes
// negative ones and the second checks that the value fits: 9223372036854775808 is refused. A
// number with a fraction part, such as 120.0, is refused too.
std::int64_t integer(const nlohmann::json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    throw NoteFailure();
}

std::string text(const nlohmann::json& value)
{
    if (!value.is_string()) throw NoteFailure();
    return value.get<std::string>();
}

} // namespace

std::string Note::encode() const
{
    nlohmann::json object = nlohmann::json::object();
    object["device_type"] = deviceType;
    object["constituents"] = constituents;
    putOptional(object, "active_constituent", activeConstituent);
    object["switching_behavior"] = switchingBehavior;
    object["switch_overs"] = switchOvers;
    object["wide_factor"] = wideFactor;
    putOptional(object, "tele_factor", teleFactor);
    object["zoom_factor"] = zoomFactor;
    object["zoom_relative"] = zoomRelative;
    object["minimum_focus_distance_mm"] = minimumFocusDistanceMm;
    putOptional(object, "active_minimum_focus_distance_mm", activeMinimumFocusDistanceMm);
    putOptional(object, "lens_position", lensPosition);
    putOptional(object, "reach_lens_position", reachLensPosition);
    return JsonWriter::writePretty(object, JsonWriter::Slashes::escaped, JsonWriter::NonFinite::fail);
}

Note Note::decode(std::string_view json)
{
    if (json.size() > maxNoteBytes) throw NoteFailure();
    const auto shallow = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        return depth <= maxNoteDepth;
    };
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // is not an object and so fails the next check. The root sits at depth 0, its lists at 1 and
    // their items at 2, the deepest level kept.
    const nlohmann::json object = nlohmann::json::parse(json.begin(), json.end(), shallow, false);
    if (!object.is_object()) throw NoteFailure();

    Note note;
    // Device and constituent words are kept as plain text and not matched against the enums, so a
    // note with an unfamiliar word still loads. Unknown keys are ignored.
    note.deviceType = text(required(object, "device_type"));
    const auto& constituents = required(object, "constituents");
    if (!constituents.is_array()) throw NoteFailure();
    for (const auto& item : constituents) note.constituents.push_back(text(item));
    if (const auto* value = optionalValue(object, "active_constituent")) note.activeConstituent = text(*value);
    note.switchingBehavior = text(required(object, "switching_behavior"));
    const auto& switchOvers = required(object, "switch_overs");
    if (!switchOvers.is_array()) throw NoteFailure();
    for (const auto& item : switchOvers) note.switchOvers.push_back(number(item));
    note.wideFactor = number(required(object, "wide_factor"));
    if (const auto* value = optionalValue(object, "tele_factor")) note.teleFactor = number(*value);
    note.zoomFactor = number(required(object, "zoom_factor"));
    // Taken from the file rather than worked out again, so the note holds the ratio as it was
    // written.
    note.zoomRelative = number(required(object, "zoom_relative"));
    note.minimumFocusDistanceMm = integer(required(object, "minimum_focus_distance_mm"));
    if (const auto* value = optionalValue(object, "active_minimum_focus_distance_mm")) {
        note.activeMinimumFocusDistanceMm = integer(*value);
    }
    if (const auto* value = optionalValue(object, "lens_position")) note.lensPosition = number(*value);
    if (const auto* value = optionalValue(object, "reach_lens_position")) note.reachLensPosition = number(*value);
    return note;
}

void Note::write(const std::filesystem::path& folder) const
{
    // Encoded first: a note that cannot be encoded leaves any earlier file as it was.
    AtomicFile::write(folder / std::string(fileName), encode());
}

} // namespace velmora::ScanCamera
