/*
 * Reads and writes the vault's JSON, with each rejected document or value reported as an
 * exception. Input passes a nesting scan before the parser builds a tree, and callers then pull
 * typed values out of that tree by key. The typed readers build on one another: member settles
 * presence, the value readers settle type and form, and a shared helper throws the error naming
 * the key. On the way out, the whole tree is checked for non-finite numbers before the writer
 * starts.
 */
#include "VelmoraVault/Vault/VaultJson.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/TimeText.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <vector>

namespace velmora::vaultjson {

namespace {

using nlohmann::json;

// Counts bracket nesting outside strings, so a hostile file cannot make the
// parser or the value's destructor recurse without end.
bool nestsTooDeep(const Bytes& data)
{
    int depth = 0;
    const std::uint8_t* const begin = data.data();
    const std::uint8_t* const end = begin + data.size();
    for (const std::uint8_t* at = begin; at < end; ++at) {
        const std::uint8_t c = *at;
        if (c == '"') {
            // Skip the string in one search: its closing quote is the first
            // one after an even run of backslashes. Sealed payloads are
            // mostly one long base64 string.
            for (;;) {
                // The search starts after the current quote, whether that is the opening one or an
                // escaped one just passed. At the last byte the length is zero and nothing is
                // found.
                const void* quote = std::memchr(at + 1, '"', static_cast<std::size_t>(end - at - 1));
                // The string never closes, so no bracket after it can count; the parser is left to
                // reject the text.
                if (quote == nullptr) {
                    return false;
                }
                at = static_cast<const std::uint8_t*>(quote);
                std::size_t backslashes = 0;
                while (at - backslashes - 1 >= begin && *(at - backslashes - 1) == '\\') {
                    ++backslashes;
                }
                // Backslashes pair up, so an even run leaves the quote unescaped. One backslash
                // before the quote means the string goes on; two are an escaped backslash, and the
                // quote closes it.
                if (backslashes % 2 == 0) {
                    break;
                }
            }
        } else if (c == '[' || c == '{') {
            // Depth 64 passes and the bracket that would open level 65 is refused.
            if (++depth > kMaxDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            // Bracket kinds are not matched here, and a stray closer can take depth below zero;
            // such text is not JSON, so the parser rejects it.
            --depth;
        }
    }
    return false;
}

// Walks the tree with its own stack instead of recursion, so a deeply nested value costs heap
// rather than call stack. The stored pointers hold because the tree is not changed meanwhile.
bool holdsNonFinite(const json& value)
{
    std::vector<const json*> pending{&value};
    while (!pending.empty()) {
        const json* next = pending.back();
        pending.pop_back();
        if (next->is_number_float() && !std::isfinite(next->get<double>())) {
            return true;
        }
        if (next->is_structured()) {
            for (const json& child : *next) {
                pending.push_back(&child);
            }
        }
    }
    return false;
}

// Serves both for absence and for a wrong type, hence the double wording. Being noreturn, it lets
// the readers below end without a return statement.
[[noreturn]] void missing(std::string_view key, std::string_view expected)
{
    throw DecodingError("The key \"" + std::string(key) + "\" is missing or is not " + std::string(expected) + ".");
}

// The caller must make sure that at + count lies within text. On failure, out may hold the digits
// read so far and should not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, unsigned& out)
{
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// Century years are leap only when divisible by 400: 1900 is not, 2000 is.
bool isLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, because it indexes the table directly.
unsigned daysIn(unsigned year, unsigned month)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

} // namespace

json parse(const Bytes& data)
{
    // Has to come before json::parse, since the point is to refuse deep nesting before a tree
    // exists.
    if (nestsTooDeep(data)) {
        throw DecodingError("The document nests too deeply.");
    }
    const char* text = reinterpret_cast<const char*>(data.data());
    // The last argument turns exceptions off, so bad text, empty input included, comes back as a
    // discarded value and is reported as a DecodingError.
    json value = json::parse(text, text + data.size(), nullptr, false);
    if (value.is_discarded()) {
        throw DecodingError("The document is not JSON.");
    }
    return value;
}

Bytes encode(const json& value)
{
    if (holdsNonFinite(value)) {
        throw EncodingError("A number that is not finite cannot be written as JSON.");
    }
    return JsonWriter::writeBytes(value, JsonWriter::Slashes::escaped);
}

std::string dateText(Date date) { return isoSecondsString(date); }
std::string bytesText(const Bytes& bytes) { return base64String(bytes); }

// A null counts as absent, and a value that is not an object has no members, so neither case
// throws.
bool hasMember(const json& object, std::string_view key)
{
    if (!object.is_object()) {
        return false;
    }
    const auto found = object.find(key);
    return found != object.end() && !found->is_null();
}

// The reference points into object, which must outlive it.
const json& member(const json& object, std::string_view key)
{
    if (!hasMember(object, key)) {
        missing(key, "there");
    }
    return *object.find(key);
}

const json& objectMember(const json& object, std::string_view key)
{
    const json& value = member(object, key);
    if (!value.is_object()) {
        missing(key, "an object");
    }
    return value;
}

std::string stringMember(const json& object, std::string_view key)
{
    const json& value = member(object, key);
    if (!value.is_string()) {
        missing(key, "a string");
    }
    return value.get<std::string>();
}

bool boolMember(const json& object, std::string_view key)
{
    const json& value = member(object, key);
    if (!value.is_boolean()) {
        missing(key, "true or false");
    }
    return value.get<bool>();
}

// Integers are accepted as well, so 3 reads as 3.0; whole numbers beyond 2^53 may be rounded.
double numberMember(const json& object, std::string_view key)
{
    const json& value = member(object, key);
    if (!value.is_number()) {
        missing(key, "a number");
    }
    return value.get<double>();
}

std::int64_t integerMember(const json& object, std::string_view key)
{
    const json& value = member(object, key);
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(INT64_MAX)) {
            return static_cast<std::int64_t>(unsignedValue);
        }
    }
    missing(key, "a whole number");
}

// what is used only to name the value in the error. A value of another type and a string that does
// not parse end in the same message.
Date dateValue(const json& value, std::string_view what)
{
    if (value.is_string()) {
        if (auto date = parseDate(value.get_ref<const std::string&>())) {
            return *date;
        }
    }
    missing(what, "a whole-second date");
}

Bytes bytesValue(const json& value, std::string_view what)
{
    if (value.is_string()) {
        if (auto bytes = base64Decode(value.get_ref<const std::string&>())) {
            return *bytes;
        }
    }
    missing(what, "base64");
}

Date dateMember(const json& object, std::string_view key) { return dateValue(member(object, key), key); }
Bytes bytesMember(const json& object, std::string_view key) { return bytesValue(member(object, key), key); }

// A value that is not a string fails inside stringMember with "a string"; a string that does not
// parse fails here with "a UUID".
Uuid uuidMember(const json& object, std::string_view key)
{
    if (auto uuid = Uuid::parse(stringMember(object, key))) {
        return *uuid;
    }
    missing(key, "a UUID");
}

std::optional<Date> parseDate(std::string_view text)
{
    // The length is tested first, which makes the fixed positions below valid to read.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    unsigned year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day)
        || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    // The month is checked before daysIn is called, and short-circuiting keeps an invalid month
    // out of its table. A leap second written as 60 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59
        || second > 59) {
        return std::nullopt;
    }
    // days is signed and 64 bits wide, so the sum stays signed for dates before 1970:
    // 1969-12-31T23:59:59Z is -1 * 86400 + 86399 = -1.
    const std::int64_t days = daysFromCivil(year, month, day);
    return Date{static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second)};
}

} // namespace velmora::vaultjson
