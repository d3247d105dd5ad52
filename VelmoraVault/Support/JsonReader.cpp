/*
 * Parses JSON text under a fixed limit on nesting and reduces the ways a parse can fail to two
 * outcomes. All the entry points go through `read`, which runs the library's event parser into
 * DepthLimitedBuilder; that class forwards the events to the library's tree builder and can stop
 * the parse from within. `parse` turns the outcome into a value or an Unreadable, while
 * `parseOrDiscarded` hands back whatever `read` left in the value.
 */
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

using json = nlohmann::json;

enum class Outcome { ok, notJson, tooDeep };

// The library's own tree builder, with a count of open arrays and objects:
// one level too many stops the parse before the tree grows deeper.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(json& root) : m_builder(root, false) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text)
    {
        return m_builder.number_float(value, text);
    }
    bool string(json::string_t& value) { return m_builder.string(value); }
    bool binary(json::binary_t& value) { return m_builder.binary(value); }
    bool key(json::string_t& value) { return m_builder.key(value); }

    // `enter` comes first, so the level that breaks the limit never reaches the tree builder;
    // returning false makes the parser stop.
    bool start_object(std::size_t count) { return enter() && m_builder.start_object(count); }
    bool end_object()
    {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t count) { return enter() && m_builder.start_array(count); }
    bool end_array()
    {
        --m_depth;
        return m_builder.end_array();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        m_outcome = Outcome::notJson;
        return false;
    }

    Outcome outcome() const { return m_outcome; }

private:
    // Counts the containers open now, not those seen so far, since `end_object` and `end_array`
    // count down again. With the limit of 512, the 512th nested array is accepted and the 513th is
    // refused.
    bool enter()
    {
        if (++m_depth > JsonReader::maxDepth) {
            m_outcome = Outcome::tooDeep;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> m_builder;
    int m_depth = 0;
    Outcome m_outcome = Outcome::ok;
};

Outcome read(std::string_view text, json& out) noexcept
{
    try {
        DepthLimitedBuilder builder(out);
        const bool complete = json::sax_parse(text.begin(), text.end(), &builder);
        if (complete && builder.outcome() == Outcome::ok) return Outcome::ok;
        // The builder writes straight into `out`, so a failed parse can leave half a tree there.
        // `parseOrDiscarded` ignores the outcome and relies on this replacement.
        out = json(json::value_t::discarded);
        return builder.outcome() == Outcome::ok ? Outcome::notJson : builder.outcome();
    } catch (...) {
        // Out of memory while building, or a size the library will not hold.
        out = json(json::value_t::discarded);
        return Outcome::notJson;
    }
}

std::string_view readerText(const Bytes& data)
{
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

} // namespace

json JsonReader::parse(std::string_view text)
{
    json value;
    switch (read(text, value)) {
    case Outcome::ok: return value;
    case Outcome::tooDeep: throw Unreadable("The data is nested too deeply.");
    case Outcome::notJson: break;
    }
    throw Unreadable("The data is not valid JSON.");
}

json JsonReader::parse(const Bytes& data) { return parse(readerText(data)); }

json JsonReader::parseOrDiscarded(std::string_view text) noexcept
{
    json value;
    read(text, value);
    return value;
}

json JsonReader::parseOrDiscarded(const Bytes& data) noexcept { return parseOrDiscarded(readerText(data)); }

} // namespace velmora
