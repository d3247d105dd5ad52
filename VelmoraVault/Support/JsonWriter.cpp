/*
 * Renders a nlohmann::json tree as text, appending to one string that the recursion passes down.
 * `appendValue` gives the compact form and `appendPretty` the indented one, which lays out the
 * containers itself and leaves other values to the former. Both send keys and strings through
 * `appendQuoted`, so a text is escaped alike in either form. The public functions start with an
 * empty string and choose the options. The recursion goes one call deeper per nesting level, so
 * stack use grows with the depth of the value.
 */
#include "VelmoraVault/Support/JsonWriter.h"

#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace velmora {
namespace {

void appendQuoted(std::string& out, std::string_view text, JsonWriter::Slashes slashes)
{
    // Repaired before escaping, so the loop can copy the bytes of longer characters one at a time
    // without checking sequences.
    const std::string clean = wellFormedUTF8(text);
    out.reserve(out.size() + clean.size() + 2);
    out += '"';
    for (const char ch : clean) {
        // Where char is signed, the bytes of non-ASCII characters are negative; without the cast
        // the test against 0x20 would take them for control characters.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '/':
            out += slashes == JsonWriter::Slashes::escaped ? "\\/" : "/";
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// `nulls` is passed down, so it holds at every level. It affects object members only: an array
// holding null is written [null] under either setting.
void appendValue(std::string& out, const nlohmann::json& value, JsonWriter::Slashes slashes,
                 JsonWriter::Nulls nulls = JsonWriter::Nulls::dropped)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded: out += "null"; break;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Type::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Type::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Type::number_float: {
        // Below 1e15 a whole double converts to a 64-bit integer exactly: 3.0 becomes 3, and -0.0
        // becomes 0. Fractions such as 0.5, and whole numbers from 1e15 up, are left to the
        // library's own formatting.
        const double d = value.get<double>();
        if (!std::isfinite(d)) {
            out += "null";
        } else if (d == std::floor(d) && std::fabs(d) < 1e15) {
            // Whole numbers without a fraction part, as the platform's writer
            // spells them ("1", not "1.0").
            out += std::to_string(static_cast<std::int64_t>(d));
        } else {
            out += value.dump();
        }
        break;
    }
    case Type::string: appendQuoted(out, value.get_ref<const std::string&>(), slashes); break;
    case Type::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            appendValue(out, item, slashes, nulls);
        }
        out += ']';
        break;
    }
    case Type::object: {
        // nlohmann::json keeps object members in a std::map, so iteration is
        // already ascending byte order.
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Skipped before the comma is decided, so a dropped first member leaves no stray
            // comma: {"a":null,"b":1} gives {"b":1}.
            if (it.value().is_null() && nulls == JsonWriter::Nulls::dropped) continue;
            if (!first) out += ',';
            first = false;
            appendQuoted(out, it.key(), slashes);
            out += ':';
            appendValue(out, it.value(), slashes, nulls);
        }
        out += '}';
        break;
    }
    case Type::binary: {
        // Not produced by the program's records; written as an array of byte
        // values so that nothing is lost.
        out += '[';
        bool first = true;
        for (const auto b : value.get_binary()) {
            if (!first) out += ',';
            first = false;
            out += std::to_string(b);
        }
        out += ']';
        break;
    }
    }
}

// The line break comes before the spaces, so the caller writes its comma or bracket first; depth 2
// gives four spaces.
void appendIndent(std::string& out, int depth)
{
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Containers laid out over lines; every scalar goes through appendValue so
// that both forms spell values identically.
void appendPretty(std::string& out, const nlohmann::json& value, JsonWriter::Slashes slashes,
                  JsonWriter::NonFinite nonFinite, int depth)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::array: {
        if (value.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            appendIndent(out, depth + 1);
            appendPretty(out, item, slashes, nonFinite, depth + 1);
        }
        appendIndent(out, depth);
        out += ']';
        break;
    }
    case Type::object: {
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.value().is_null()) continue;
            // The opening brace waits for the first member that is kept. When every member is
            // null, `first` is still true after the loop and selects the short form, so {"a":null}
            // comes out as {}.
            out += first ? "{" : ",";
            first = false;
            appendIndent(out, depth + 1);
            appendQuoted(out, it.key(), slashes);
            out += ": ";
            appendPretty(out, it.value(), slashes, nonFinite, depth + 1);
        }
        if (first) {
            out += "{}";
        } else {
            appendIndent(out, depth);
            out += '}';
        }
        break;
    }
    case Type::number_float:
        // Tested before `appendValue`, which would write null. The exception leaves `writePretty`
        // before it returns, so the caller gets no partial text.
        if (nonFinite == JsonWriter::NonFinite::fail && !std::isfinite(value.get<double>())) {
            throw JsonWriter::NonFiniteNumber();
        }
        appendValue(out, value, slashes);
        break;
    // Binary values come here along with the scalars, so their list of numbers stays on one line
    // even in the indented form.
    default: appendValue(out, value, slashes); break;
    }
}

} // namespace

JsonWriter::NonFiniteNumber::NonFiniteNumber() : Error("A number that is not finite cannot be written as JSON.") {}

// Starting at depth 0 puts the outermost closing bracket at the beginning of its line; no line
// break follows it.
std::string JsonWriter::writePretty(const nlohmann::json& value, Slashes slashes, NonFinite nonFinite)
{
    std::string out;
    appendPretty(out, value, slashes, nonFinite, 0);
    return out;
}

std::string JsonWriter::write(const nlohmann::json& value, Slashes slashes)
{
    std::string out;
    appendValue(out, value, slashes);
    return out;
}

Bytes JsonWriter::writeBytes(const nlohmann::json& value, Slashes slashes) { return bytesOf(write(value, slashes)); }

// `Nulls::dropped` gives the same text as the form without this argument. With `kept`, {"a":null}
// is written in full where the other gives {}.
std::string JsonWriter::write(const nlohmann::json& value, Slashes slashes, Nulls nulls)
{
    std::string out;
    appendValue(out, value, slashes, nulls);
    return out;
}

Bytes JsonWriter::writeBytes(const nlohmann::json& value, Slashes slashes, Nulls nulls)
{
    return bytesOf(write(value, slashes, nulls));
}

std::string JsonWriter::quoted(std::string_view text, Slashes slashes)
{
    std::string out;
    appendQuoted(out, text, slashes);
    return out;
}

} // namespace velmora
