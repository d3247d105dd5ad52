/*
 * Turns the directory's JSON answers into typed values. Both decoders first require an object,
 * then check each member they use, and throw AnswerUnreadable for a wrong shape; other members are
 * ignored. Dates stay text until registrationDate is asked, which gives none instead of throwing.
 */
#include "VelmoraHome/Identity/MarkAnswers.h"

#include "VelmoraVault/Support/TimeText.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

nlohmann::json parsed(const Bytes& body)
{
    // The parser keeps its own stack, so deep nesting cannot exhaust ours.
    nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    // Malformed JSON arrives here as a discarded value, which is not an object either.
    if (!json.is_object()) throw AnswerUnreadable();
    return json;
}

// An absent or null member is none; any other non-text member is refused.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw AnswerUnreadable();
    return found->get<std::string>();
}

} // namespace

MarkResponse MarkResponse::decode(const Bytes& body)
{
    const nlohmann::json json = parsed(body);
    const auto mark = json.find("mark");
    if (mark == json.end() || !mark->is_object()) throw AnswerUnreadable();
    const std::optional<std::string> locator = optionalText(*mark, "locator");
    // The locator is the one required member, so absent and null are refused here, though both are
    // fine for the other three.
    if (!locator) throw AnswerUnreadable();
    return MarkResponse{Mark{*locator, optionalText(*mark, "public_key"), optionalText(*mark, "created_at"),
                             optionalText(*mark, "label")}};
}

ListHead ListHead::decode(const Bytes& body)
{
    const nlohmann::json json = parsed(body);
    const auto chain = json.find("chain");
    const auto version = json.find("version");
    if (chain == json.end() || !chain->is_array()) throw AnswerUnreadable();
    // A version written as 1.0 parses as a real number and is refused.
    if (version == json.end() || !(version->is_number_integer() || version->is_number_unsigned()))
        throw AnswerUnreadable();
    // Larger values, from 9223372036854775808 up, would turn negative in the conversion below.
    if (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw AnswerUnreadable();
    return ListHead{chain->size(), version->get<std::int64_t>()};
}

std::optional<Date> registrationDate(std::string_view text)
{
    // Text without a fraction of a second is turned away before parsing.
    if (text.find('.') == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> millis = parseTimeMillis(text);
    if (!millis) return std::nullopt;
    return Date::fromMillis(*millis);
}

} // namespace velmora
