#include "VelmoraVault/Forms/Canonical.h"

#include <cstdio>

namespace velmora::Canonical {
namespace {

void appendQuoted(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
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

void appendRendered(std::string& out, const Node& node)
{
    if (!node.isList()) {
        // Texts from outside may carry ill-formed UTF-8; they are signed as the
        // platform would see them, with each bad byte as U+FFFD.
        appendQuoted(out, wellFormedUTF8(node.text()));
        return;
    }
    out += '[';
    bool first = true;
    for (const Node& child : node.children()) {
        if (!first) out += ',';
        first = false;
        appendRendered(out, child);
    }
    out += ']';
}

} // namespace

std::string quote(std::string_view text)
{
    std::string out;
    appendQuoted(out, wellFormedUTF8(text));
    return out;
}

std::string render(const Node& node)
{
    std::string out;
    appendRendered(out, node);
    return out;
}

Bytes bytes(const List& items) { return bytesOf(render(Node::list(items))); }

std::vector<std::string> sortedTexts(std::vector<std::string> texts)
{
    sortByKey(texts, [](const std::string& s) -> const std::string& { return s; });
    return texts;
}

} // namespace velmora::Canonical
