#include "VelmoraVault/Roster/JSONValue.h"

#include <cmath>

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

JSONValue JSONValue::from(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::boolean: return boolean(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return number(json.get<double>());
    case nlohmann::json::value_t::string: return string(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array items;
        items.reserve(json.size());
        for (const auto& item : json) items.push_back(from(item));
        return array(std::move(items));
    }
    case nlohmann::json::value_t::object: {
        Object members;
        for (const auto& [key, value] : json.items()) members.insert_or_assign(key, from(value));
        return object(std::move(members));
    }
    default: return JSONValue();
    }
}

JSONValue JSONValue::parse(std::string_view text)
{
    try {
        return from(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception&) {
        throw ParseError("The data is not valid JSON.");
    }
}

JSONValue JSONValue::parse(const Bytes& data)
{
    return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

JSONValue::Case JSONValue::kind() const
{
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
    if (!d || !std::isfinite(*d) || *d != std::round(*d) || std::fabs(*d) > maxSafe) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

bool operator==(const JSONValue& a, const JSONValue& b) { return a.m_value == b.m_value; }

} // namespace velmora
