#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// Canonical signing bytes: the one byte form that every signed statement of the
// system is signed over. A statement is a list whose first item is its domain
// tag, written as compact JSON with strings and nested lists only. Nothing ever
// parses these bytes; verifiers rebuild them from the fields they received.
namespace velmora::Canonical {

// One item of a canonical list: a text, or a list of items.
class Node {
public:
    enum class Kind { string, list };

    Node(std::string text) : m_kind(Kind::string), m_text(std::move(text)) {}
    Node(std::string_view text) : m_kind(Kind::string), m_text(text) {}
    Node(const char* text) : m_kind(Kind::string), m_text(text) {}
    static Node list(std::vector<Node> children)
    {
        Node n;
        n.m_kind = Kind::list;
        n.m_children = std::move(children);
        return n;
    }

    Kind kind() const { return m_kind; }
    bool isList() const { return m_kind == Kind::list; }
    // The text of a string node (empty for a list).
    const std::string& text() const { return m_text; }
    // The children of a list node (empty for a string).
    const std::vector<Node>& children() const { return m_children; }

    friend bool operator==(const Node&, const Node&) = default;

private:
    Node() = default;
    Kind m_kind = Kind::string;
    std::string m_text;
    std::vector<Node> m_children;
};

using List = std::vector<Node>;

// The JSON string literal of the text, quotes included: \b \t \n \f \r \" \\,
// other characters below U+0020 as \u and four lower-case hex digits, all else
// (the slash, U+007F, U+2028, every non-ASCII character) unchanged. No
// normalisation, trimming or case change.
std::string quote(std::string_view text);

// "[" children joined by "," "]" for a list, the quoted text for a string.
std::string render(const Node& node);

// The UTF-8 of the list rendered as one list node; never fails.
Bytes bytes(const List& items);

using velmora::utf16Less;

// Stable ascending sort of records by a text key in UTF-16 code-unit order:
// the order of every sorted list inside a canonical list.
template <typename T, typename KeyOf>
void sortByKey(std::vector<T>& items, KeyOf keyOf)
{
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return utf16Less(keyOf(a), keyOf(b)); });
}

// A list of texts sorted (stably) with utf16Less.
std::vector<std::string> sortedTexts(std::vector<std::string> texts);

} // namespace velmora::Canonical
