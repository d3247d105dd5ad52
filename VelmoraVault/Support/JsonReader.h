#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace velmora {

// The one reader for JSON that comes from outside the process: directory
// answers, another device's words, files on disk. Whatever the bytes, it ends
// in a value or in `JsonReader::Unreadable`, never in the parser's own
// exceptions: text that is not JSON, a number beyond a double ("1e309") and
// nesting deeper than `maxDepth` are all refused. A value it returns nests at
// most `maxDepth` deep, so copying, comparing or writing it cannot exhaust
// the stack.
class JsonReader {
public:
    static constexpr int maxDepth = 512;

    struct Unreadable : Error {
        using Error::Error;
    };

    // Throws Unreadable.
    static nlohmann::json parse(std::string_view text);
    static nlohmann::json parse(const Bytes& data);

    // The value, or a discarded value (`is_discarded()`, neither object nor
    // anything else) for bytes `parse` refuses.
    static nlohmann::json parseOrDiscarded(std::string_view text) noexcept;
    static nlohmann::json parseOrDiscarded(const Bytes& data) noexcept;
};

} // namespace velmora
