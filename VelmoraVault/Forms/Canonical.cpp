#include "VelmoraVault/Forms/Canonical.h"

#include "VelmoraVault/Support/JsonWriter.h"

namespace velmora::Canonical {
namespace {

void appendRendered(std::string& out, const Node& node)
{
    if (!node.isList()) {
        // The JSON writer's quoting, with "/" left as it is. Texts from outside
        // may carry ill-formed UTF-8; they are signed as the platform would see
        // them, with each bad byte as U+FFFD.
        out += JsonWriter::quoted(node.text(), JsonWriter::Slashes::plain);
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
    return JsonWriter::quoted(text, JsonWriter::Slashes::plain);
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
