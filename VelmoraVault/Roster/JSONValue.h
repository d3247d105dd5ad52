#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// A generic JSON value in which directory answers are read. Numbers are
// doubles, so integers above 2^53 are not exact.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    enum class Case { boolean, number, string, array, object, null };

    JSONValue() = default; // null
    static JSONValue boolean(bool value);
    static JSONValue number(double value);
    static JSONValue string(std::string value);
    static JSONValue array(Array value);
    static JSONValue object(Object value);

    // Parses a JSON document (any value at the top level). Throws
    // JSONValue::ParseError for a document that is not JSON.
    static JSONValue parse(const Bytes& data);
    static JSONValue parse(std::string_view text);
    // From a value as the generic parser produces it. Values nested more
    // than 512 deep throw ParseError.
    static JSONValue from(const nlohmann::json& json);

    // A document that is not JSON: the shared reader's refusal.
    using ParseError = JsonReader::Unreadable;

    Case kind() const;
    bool isNull() const { return kind() == Case::null; }

    // The member for an object that has the key; none otherwise.
    const JSONValue* operator[](std::string_view key) const;
    // The text of a string, the list of an array, the members of an object,
    // the value of a boolean or number; none for other cases.
    const std::string* stringValue() const { return std::get_if<std::string>(&m_value); }
    const Array* arrayValue() const { return std::get_if<Array>(&m_value); }
    const Object* objectValue() const { return std::get_if<Object>(&m_value); }
    std::optional<bool> boolValue() const;
    std::optional<double> numberValue() const;
    // A finite whole number of magnitude at most 2^53 - 1; none otherwise.
    std::optional<std::int64_t> safeInteger() const;

    // Same case and equal payloads: numbers as doubles (0 equals -0, NaN
    // equals nothing), objects as maps.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

    // Consistent with ==: a discriminator (null 0, bool 1, number 2, string 3,
    // array 4, object 5) then the payload; -0 hashes as 0, an array by count
    // and elements, an object independently of member order.
    std::size_t hashValue() const;

private:
    static JSONValue from(const nlohmann::json& json, int depth);
    std::variant<std::monostate, bool, double, std::string, Array, Object> m_value;
};

} // namespace velmora

template <> struct std::hash<velmora::JSONValue> {
    std::size_t operator()(const velmora::JSONValue& value) const noexcept { return value.hashValue(); }
};
