/*
 * Turns a holder mark into compact JSON and back, and keeps one such mark in the app group's
 * shared defaults. Reading runs in two stages: the JSON is first decoded into a plain wire
 * structure by type alone, then the values are checked and the mark is built. Loading from the
 * store takes the same path as outside data, so a stored value that breaks a rule counts as no
 * mark. Saving compares encoded text, which depends on equal marks always encoding to equal bytes.
 */
#include "VelmoraHome/HolderMark/HolderMark.h"

#include "VelmoraVault/HolderMark/Polyline.h"
#include "VelmoraVault/Notices/AppGroup.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

using json = nlohmann::json;

std::optional<std::int64_t> integer(const json& value)
{
    // The unsigned test must come first, because nlohmann also calls unsigned numbers integers,
    // and reading one above the signed maximum as int64 would wrap to a negative value. Fractions
    // are refused, even 2.0.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// Returns a pointer into the object, so the object must outlive it. A missing key gives nullptr,
// while a key holding JSON null gives a pointer to that null; the card below depends on the
// difference.
const json* member(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, const char* key)
{
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// One element of the wrong type fails the whole list instead of being skipped. An empty array is
// fine and gives an empty list.
std::optional<std::vector<std::string>> texts(const json& object, const char* key)
{
    const json* value = member(object, key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::vector<std::int64_t>> integers(const json& object, const char* key)
{
    const json* value = member(object, key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::int64_t> out;
    for (const auto& element : *value) {
        const auto n = integer(element);
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

// Checks presence and types only; ranges, lengths and path syntax are left to fromWire. Extra keys
// inside trace or card are ignored.
std::optional<HolderMark::Wire> decodeWire(const json& object)
{
    HolderMark::Wire wire;
    const json* v = member(object, "v");
    const auto version = v ? integer(*v) : std::nullopt;
    const auto locator = text(object, "locator");
    const json* trace = member(object, "trace");
    if (!version || !locator || !trace || !trace->is_object()) return std::nullopt;
    wire.v = *version;
    wire.locator = *locator;
    const auto path = text(*trace, "path");
    const json* width = member(*trace, "width");
    const auto widthValue = width ? integer(*width) : std::nullopt;
    if (!path || !widthValue) return std::nullopt;
    wire.trace = {*path, *widthValue};
    const json* card = member(object, "card");
    // A null card means a mark without one. A card that is present but malformed fails the whole
    // mark, so damage is never mistaken for absence.
    if (card && !card->is_null()) {
        if (!card->is_object()) return std::nullopt;
        auto cardTrace = text(*card, "trace");
        auto anchors = texts(*card, "anchors");
        auto corners = texts(*card, "corners");
        auto checks = texts(*card, "checks");
        auto viewBox = integers(*card, "view_box");
        if (!cardTrace || !anchors || !corners || !checks || !viewBox) return std::nullopt;
        wire.card = HolderMark::Wire::CardWire{std::move(*cardTrace), std::move(*anchors), std::move(*corners),
                                               std::move(*checks), std::move(*viewBox)};
    }
    return wire;
}

bool allValid(const std::vector<std::string>& paths)
{
    // An empty list passes, so a card may have no anchors, corners or checks.
    return std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return Polyline::isValid(p); });
}

} // namespace

Bytes HolderMark::encoded() const
{
    // Keys are sorted and no spaces are written, so equal marks give equal bytes. Ill-formed UTF-8
    // is replaced in the dump, where the default handling would throw.
    const Wire w = wire();
    json object = json::object();
    object["v"] = w.v;
    object["locator"] = w.locator;
    object["trace"] = {{"path", w.trace.path}, {"width", w.trace.width}};
    if (w.card) {
        object["card"] = {{"trace", w.card->trace},
                          {"anchors", w.card->anchors},
                          {"corners", w.card->corners},
                          {"checks", w.card->checks},
                          {"view_box", w.card->viewBox}};
    } else {
        // Written as null instead of being left out, because fromData insists on all four keys.
        object["card"] = nullptr;
    }
    // nlohmann keeps object keys in byte order, which is the sorted order.
    return bytesOf(object.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<HolderMark> HolderMark::fromData(const Bytes& data)
{
    // The size limit comes before parsing, so oversized input costs no parsing work.
    if (data.size() > maxBytes) return std::nullopt;
    // With exceptions switched off, a syntax error yields a discarded value, which is not an
    // object and so fails the next test.
    const json parsed = json::parse(data.begin(), data.end(), nullptr, false);
    // Exactly four members, together with the presence of each named key, rules out any additional
    // key at the top level.
    if (!parsed.is_object() || parsed.size() != 4) return std::nullopt;
    for (const char* key : {"v", "locator", "trace", "card"}) {
        if (!parsed.contains(key)) return std::nullopt;
    }
    const auto wire = decodeWire(parsed);
    if (!wire) return std::nullopt;
    return fromWire(*wire);
}

std::optional<HolderMark> HolderMark::fromWire(const Wire& wire)
{
    if (wire.v != version) return std::nullopt;
    // Sixteen lowercase hex digits: 0123456789abcdef passes, and the same text in capitals does
    // not.
    if (wire.locator.size() != 16 || !std::all_of(wire.locator.begin(), wire.locator.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return std::nullopt;
    if (wire.trace.width <= 0 || !Polyline::isValid(wire.trace.path)) return std::nullopt;
    HolderMark mark{wire.locator, {wire.trace.path, wire.trace.width}, std::nullopt};
    if (wire.card) {
        const auto& c = *wire.card;
        // The length test must stand first, since it guards the indexing after it. Only width and
        // height have to be positive; the origin may be negative.
        if (c.viewBox.size() != 4 || c.viewBox[2] <= 0 || c.viewBox[3] <= 0) return std::nullopt;
        if (!Polyline::isValid(c.trace) || !allValid(c.anchors) || !allValid(c.corners) || !allValid(c.checks))
            return std::nullopt;
        mark.card = Card{c.trace, c.anchors, c.corners, c.checks, c.viewBox};
    }
    return mark;
}

HolderMark::Wire HolderMark::wire() const
{
    Wire w;
    // Writes the version constant of the code, which is the single value fromWire accepts.
    w.v = version;
    w.locator = locator;
    w.trace = {trace.path, trace.width};
    if (card) w.card = Wire::CardWire{card->tracePath, card->anchorPaths, card->cornerPaths, card->checkPaths, card->viewBox};
    return w;
}

std::string HolderMark::grouped(std::string_view text)
{
    // Repairs ill-formed bytes first, so that splitting into characters works on valid text.
    std::string rest = wellFormedUTF8(text);
    std::string out;
    while (!rest.empty()) {
        // Copied into its own string because rest is shortened below, which would upset a view
        // into it.
        const std::string group(graphemePrefix(rest, 4));
        // Without this stop an empty prefix would erase nothing and the loop would never end.
        if (group.empty()) break;
        if (!out.empty()) out += ' ';
        out += group;
        rest.erase(0, group.size());
    }
    return out;
}

// Two groups of four: 0123456789abcdef shows as 0123 4567.
std::string HolderMark::shortLocator() const { return grouped(graphemePrefix(locator, 8)); }

// --- Store ----------------------------------------------------------------------

HolderMarkStore::HolderMarkStore() : defaults(openAppGroup()) {}

// No store, no stored value and a value that fails the checks all give the same empty result.
std::optional<HolderMark> HolderMarkStore::load() const
{
    if (!defaults) return std::nullopt;
    const auto stored = defaults->string(key);
    if (!stored) return std::nullopt;
    return HolderMark::fromData(bytesOf(*stored));
}

bool HolderMarkStore::save(const HolderMark& mark) const
{
    if (!defaults) return false;
    const std::string text = textOf(mark.encoded());
    // Unchanged text is not written again, and the result is then false. False therefore means
    // that nothing was written, not necessarily that something failed.
    if (defaults->string(key) == text) return false;
    return defaults->set(key, text);
}

bool HolderMarkStore::clear() const
{
    // Returns false when there is nothing to remove, so true reports an actual change.
    if (!defaults || !defaults->object(key)) return false;
    return defaults->remove(key);
}

} // namespace velmora
