#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace velmora {

// The project's JSON writer for byte forms that must come out exactly the same
// every time (stored records, sealed deposits, request bodies that are hashed).
// Build the value with nlohmann::json (its objects keep keys in byte order) and
// write it here:
//   - compact: no white space anywhere;
//   - keys of every object in ascending byte order;
//   - an object member whose value is null is left out, so an absent optional
//     never appears as null (a null inside an array is written "null");
//   - strings: \" \\ \b \f \n \r \t, other characters below U+0020 as \u00xx,
//     everything else as its UTF-8 (ill-formed UTF-8 becomes U+FFFD); "/" is
//     written "\/" when the slashes option says so, as the platform's writer
//     does for records the program stores, and as is for the forms whose
//     owners say "/" is not escaped;
//   - integers in decimal; other numbers in the shortest form that reads back
//     to the same double (a non-finite number is written null).
// Dates, byte strings and UUIDs are texts chosen by the caller: see
// isoSecondsString (TimeText.h), base64String (Base64.h).
class JsonWriter {
public:
    enum class Slashes { escaped, plain };

    static std::string write(const nlohmann::json& value, Slashes slashes = Slashes::escaped);
    static Bytes writeBytes(const nlohmann::json& value, Slashes slashes = Slashes::escaped);

    // One JSON string literal, quotes included, by the rules above.
    static std::string quoted(std::string_view text, Slashes slashes = Slashes::escaped);

    // The readable form of diagnostic files that people open in an editor:
    // the same values, keys, strings and numbers as `write`, but one member or
    // element per line, nested levels indented by two spaces, `"key": value`,
    // and an empty object or array as `{}` or `[]`. With `NonFinite::fail` a
    // number that is not finite throws NonFiniteNumber instead of being
    // written as null, for files whose readers cannot take a null there.
    enum class NonFinite { null, fail };
    class NonFiniteNumber : public Error {
    public:
        NonFiniteNumber();
    };
    static std::string writePretty(const nlohmann::json& value, Slashes slashes = Slashes::escaped,
                                   NonFinite nonFinite = NonFinite::null);
    // Request bodies whose protocol sends an absent value as JSON null keep
    // null members (written "null"); every other rule above is unchanged.
    enum class Nulls { dropped, kept };
    static std::string write(const nlohmann::json& value, Slashes slashes, Nulls nulls);
    static Bytes writeBytes(const nlohmann::json& value, Slashes slashes, Nulls nulls);
};

} // namespace velmora
