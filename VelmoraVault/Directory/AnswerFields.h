#pragma once

// Tolerant member lookups for directory answers: a member of the wrong JSON
// type counts as absent.

#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::AnswerFields {

// The member, or none when `object` is not an object or lacks it.
const nlohmann::json* member(const nlohmann::json& object, const char* key);
std::optional<std::string> text(const nlohmann::json& object, const char* key);
// An integer that fits a signed 64-bit value; none for fractions and text.
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);
std::optional<bool> boolean(const nlohmann::json& object, const char* key);
// A strict UTC time text (with or without milliseconds, ending in "Z").
std::optional<Date> time(const nlohmann::json& object, const char* key);
// True when the value is an array whose every element is an object.
bool isArrayOfObjects(const nlohmann::json& value);

} // namespace velmora::AnswerFields
