/*
 * Reads typed values out of parsed directory answers without throwing on a missing or mistyped
 * member. The text, integer, boolean and time readers all go through member(), so a non-object and
 * an absent key both end as none; each then checks the JSON type before it converts.
 */
#include "VelmoraVault/Directory/AnswerFields.h"

#include "VelmoraVault/Directory/MarkEndpoints.h"

#include <limits>

namespace velmora::AnswerFields {

using json = nlohmann::json;

// The pointer refers into `object`, so it holds only while that object lives unchanged; a member
// holding JSON null is still found.
const json* member(const json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, const char* key)
{
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> integer(const json& object, const char* key)
{
    const json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // nlohmann's is_number_integer() is also true for unsigned values, so this branch must come
    // first: 9223372036854775808 gives none here instead of wrapping to a negative number.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(n);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    return std::nullopt;
}

std::optional<bool> boolean(const json& object, const char* key)
{
    const json* value = member(object, key);
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<Date> time(const json& object, const char* key)
{
    const json* value = member(object, key);
    return value ? strictTime(*value) : std::nullopt;
}

// An empty array passes, since no element fails the test.
bool isArrayOfObjects(const json& value)
{
    if (!value.is_array()) {
        return false;
    }
    for (const json& element : value) {
        if (!element.is_object()) {
            return false;
        }
    }
    return true;
}

} // namespace velmora::AnswerFields
