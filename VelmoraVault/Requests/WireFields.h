/*
 * Looks up keys in JSON that is already parsed and hands back a typed value or throws, so that
 * record readers need no type checks of their own. requiredText and requiredArray build on
 * required, while the optional readers accept an absent key but still throw on a wrong type.
 * requireObject belongs before the others: find on a value that is not an object gives end(), so a
 * list would otherwise pass for an object without the key.
 */
#pragma once

// Field readers shared by the directory's request records, incoming and
// outgoing: a required key that is missing, null or of the wrong type throws
// Canonical::DecodingError naming the record and the key.

#include "VelmoraVault/Forms/RecordValues.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::Requests {

using json = nlohmann::json;
using Canonical::DecodingError;

namespace WireFields {

// The reference points into the object passed in, so that object must outlive it; a temporary
// would leave it dangling. requiredArray hands on the same kind of reference.
inline const json& required(const json& object, const char* record, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) throw DecodingError(std::string(record) + ": " + key + " is missing");
    return *found;
}

inline std::string requiredText(const json& object, const char* record, const char* key)
{
    const json& value = required(object, record, key);
    if (!value.is_string()) throw DecodingError(std::string(record) + ": " + key + " is not a text");
    return value.get<std::string>();
}

// Absent and null read alike.
inline std::optional<std::string> optionalText(const json& object, const char* record, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw DecodingError(std::string(record) + ": " + key + " is not a text");
    return found->get<std::string>();
}

inline std::optional<std::int64_t> optionalInteger(const json& object, const char* record, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (found->is_number_unsigned() && found->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(found->get<std::uint64_t>());
    // Reached by texts and also by 3.0, which the parser holds as floating point even though its
    // value is whole.
    throw DecodingError(std::string(record) + ": " + key + " is not a whole number");
}

inline void requireObject(const json& value, const char* record)
{
    if (!value.is_object()) throw DecodingError(std::string(record) + " is not an object");
}

// An empty list passes; only the type is checked, not the elements.
inline const json& requiredArray(const json& object, const char* record, const char* key)
{
    const json& value = required(object, record, key);
    if (!value.is_array()) throw DecodingError(std::string(record) + ": " + key + " is not a list");
    return value;
}

} // namespace WireFields

} // namespace velmora::Requests
