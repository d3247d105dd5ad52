#pragma once

#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The JSON form of everything the vault stores: records, sealed payloads,
// wrapped keys, items and the index. Writing goes through the project writer
// (sorted keys, "\/", no nulls); reading is strict about types and bounded in
// size and depth, because every stored file is read as hostile input.
namespace velmora::vaultjson {

// A stored document that does not read as the record it should be. The
// sentence says which key or value was wrong.
class DecodingError : public Error {
public:
    using Error::Error;
};

// A value that has no JSON form (a number that is not finite).
class EncodingError : public Error {
public:
    using Error::Error;
};

// No stored JSON document nests deeper than this; anything deeper is refused
// before it is parsed.
inline constexpr int kMaxDepth = 64;

// Parses one JSON document; throws DecodingError for text that is not JSON or
// nests deeper than kMaxDepth.
nlohmann::json parse(const Bytes& data);

// The store's encoder: compact, keys sorted at every level, instants as
// whole-second UTC text, bytes as padded standard base64, UUIDs upper case,
// absent optionals left out, "/" written "\/". Throws EncodingError, writing
// nothing, when the value holds a number that is not finite.
Bytes encode(const nlohmann::json& value);

// Value forms.
std::string dateText(Date date);
std::string bytesText(const Bytes& bytes);

// Required members of an object; each throws DecodingError naming the key when
// it is missing, null or of the wrong type.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);
const nlohmann::json& objectMember(const nlohmann::json& object, std::string_view key);
std::string stringMember(const nlohmann::json& object, std::string_view key);
bool boolMember(const nlohmann::json& object, std::string_view key);
double numberMember(const nlohmann::json& object, std::string_view key);
// A JSON integer within 64 bits (no fraction, no exponent form).
std::int64_t integerMember(const nlohmann::json& object, std::string_view key);
Date dateMember(const nlohmann::json& object, std::string_view key);
Bytes bytesMember(const nlohmann::json& object, std::string_view key);
Uuid uuidMember(const nlohmann::json& object, std::string_view key);
// Whether an optional member is there (present and not null).
bool hasMember(const nlohmann::json& object, std::string_view key);

// Value readers with the same rules.
Date dateValue(const nlohmann::json& value, std::string_view what);
Bytes bytesValue(const nlohmann::json& value, std::string_view what);

// Strict whole-second UTC text YYYY-MM-DDTHH:MM:SSZ, years 0001 to 9999, so
// that a date of birth before 1970 reads back as it was written.
std::optional<Date> parseDate(std::string_view text);

} // namespace velmora::vaultjson
