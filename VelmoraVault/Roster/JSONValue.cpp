/*
 * Turns parsed JSON into a self-contained tree of values that can be queried, compared and hashed.
 * Text goes through the shared reader, whose result is copied recursively into a variant with a
 * depth check at each level. Lookups answer with a null pointer or an empty optional when the case
 * does not fit, so callers can probe data of unknown shape without catching exceptions.
 */
#include "VelmoraVault/Roster/JSONValue.h"

#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace velmora {

JSONValue JSONValue::boolean(bool value)
{
    JSONValue v;
    v.m_value = value;
    return v;
}
JSONValue JSONValue::number(double value)
{
    JSONValue v;
    v.m_value = value;
    return v;
}
JSONValue JSONValue::string(std::string value)
{
    JSONValue v;
    v.m_value = std::move(value);
    return v;
}
JSONValue JSONValue::array(Array value)
{
    JSONValue v;
    v.m_value = std::move(value);
    return v;
}
JSONValue JSONValue::object(Object value)
{
    JSONValue v;
    v.m_value = std::move(value);
    return v;
}

namespace {

// Values nest at most as deep as the shared reader allows; a deeper value is
// refused rather than exhausting the stack while it is copied.
constexpr int kMaxDepth = JsonReader::maxDepth;

} // namespace

JSONValue JSONValue::from(const nlohmann::json& json) { return from(json, 0); }

JSONValue JSONValue::from(const nlohmann::json& json, int depth)
{
    // The top value has depth 0 and scalars count as well. With a limit of 2, [[1]] would pass, as
    // the 1 sits at depth 2, and [[[1]]] would throw.
    if (depth > kMaxDepth) throw ParseError("The data is nested too deeply.");
    switch (json.type()) {
    case nlohmann::json::value_t::boolean: return boolean(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    // All three number types end as doubles, so 1 and 1.0 become equal and 9007199254740993
    // becomes 9007199254740992.
    case nlohmann::json::value_t::number_float: return number(json.get<double>());
    case nlohmann::json::value_t::string: return string(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array items;
        items.reserve(json.size());
        for (const auto& item : json) items.push_back(from(item, depth + 1));
        return array(std::move(items));
    }
    case nlohmann::json::value_t::object: {
        Object members;
        for (const auto& [key, value] : json.items()) members.insert_or_assign(key, from(value, depth + 1));
        return object(std::move(members));
    }
    // Besides null, the library's binary and discarded values end here as null.
    default: return JSONValue();
    }
}

JSONValue JSONValue::parse(std::string_view text)
{
    return from(JsonReader::parse(text));
}

JSONValue JSONValue::parse(const Bytes& data)
{
    return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

JSONValue::Case JSONValue::kind() const
{
    // The indices follow the order of the alternatives in m_value; reordering those means changing
    // this switch.
    switch (m_value.index()) {
    case 1: return Case::boolean;
    case 2: return Case::number;
    case 3: return Case::string;
    case 4: return Case::array;
    case 5: return Case::object;
    default: return Case::null;
    }
}

const JSONValue* JSONValue::operator[](std::string_view key) const
{
    const auto* members = objectValue();
    if (!members) return nullptr;
    const auto found = members->find(std::string(key));
    // A missing key gives a null pointer, while a member holding JSON null gives a pointer to a
    // null value. The pointer leads into this object and is good only while that is unchanged.
    return found == members->end() ? nullptr : &found->second;
}

std::optional<bool> JSONValue::boolValue() const
{
    if (const auto* b = std::get_if<bool>(&m_value)) return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const
{
    if (const auto* d = std::get_if<double>(&m_value)) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::safeInteger() const
{
    const auto d = numberValue();
    constexpr double maxSafe = 9007199254740991.0;
    // The range is tested before the cast, which is undefined for a double that does not fit. 3.0
    // gives 3 and 3.5 gives none; 9007199254740992 gives none too, because 9007199254740993 rounds
    // to the same double.
    if (!d || !std::isfinite(*d) || *d != std::round(*d) || std::fabs(*d) > maxSafe) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

bool operator==(const JSONValue& a, const JSONValue& b) { return a.m_value == b.m_value; }

namespace {

std::size_t combine(std::size_t seed, std::size_t value)
{
    // Shifted copies of the seed enter the mix, so the result depends on the order in which values
    // are combined.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

std::size_t JSONValue::hashValue() const
{
    switch (kind()) {
    case Case::null: return combine(0, 0);
    case Case::boolean: return combine(1, std::hash<bool>{}(*boolValue()));
    case Case::number: {
        double d = *numberValue();
        // The bits are hashed below, and the two zeros differ in their sign bit although == calls
        // them equal.
        if (d == 0) d = 0; // -0 hashes as 0
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return combine(2, std::hash<std::uint64_t>{}(bits));
    }
    case Case::string: return combine(3, std::hash<std::string>{}(*stringValue()));
    case Case::array: {
        std::size_t seed = combine(4, arrayValue()->size());
        for (const auto& item : *arrayValue()) seed = combine(seed, item.hashValue());
        return seed;
    }
    case Case::object: {
        // Members are combined by addition so their order does not matter.
        std::size_t members = 0;
        // Key and value are mixed before the sum, which ties each value to its key: {"a":1,"b":2}
        // and {"a":2,"b":1} add up different terms.
        for (const auto& [key, value] : *objectValue())
            members += combine(std::hash<std::string>{}(key), value.hashValue());
        return combine(5, members);
    }
    }
    return 0;
}

} // namespace velmora
