/*
 * Splits BER/DER bytes into elements and turns OBJECT IDENTIFIER and INTEGER contents into plainer
 * forms. Positions come first from readSpan, which throws on missing bytes or an unsupported
 * length form; only then does elementAt copy the tag text, value and encoding, so it relies on a
 * span already checked against the buffer. The elements method repeats this along a buffer, and
 * find calls elements on each nested value, taking a failure there as no match in that level.
 */
#include "VelmoraVault/TravelDocs/DER.h"

#include <cstdint>

namespace velmora {

namespace {

const char* caseName(DER::Failure::Case c)
{
    switch (c) {
    case DER::Failure::Case::notFound: return "notFound";
    case DER::Failure::Case::malformed: return "malformed";
    case DER::Failure::Case::truncated: return "truncated";
    case DER::Failure::Case::unsupportedLength: return "unsupportedLength";
    }
    return "";
}

// Reads one element starting at `pos` of the span [data, data + size) without
// copying: the positions of its tag, content and end.
struct Span {
    std::size_t tagEnd = 0;
    std::size_t contentStart = 0;
    std::size_t end = 0;
    bool constructed = false;
};

Span readSpan(const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    auto take = [&]() -> std::uint8_t {
        // Empty input ends here on the first call, before the data pointer is read.
        if (pos >= size)
            throw DER::Failure::truncated();
        return data[pos++];
    };
    Span s;
    std::uint8_t first = take();
    s.constructed = (first & 0x20) != 0;
    // Low five bits all set mean the tag goes on: each further byte with its high bit set is
    // followed by another. 5F 1F therefore ends after two bytes, giving the tag "5F1F".
    if ((first & 0x1F) == 0x1F) {
        std::uint8_t next = take();
        while (next & 0x80)
            next = take();
    }
    s.tagEnd = pos;
    std::uint8_t l = take();
    std::uint64_t length = 0;
    if (l < 0x80) {
        length = l;
    } else if (l >= 0x81 && l <= 0x84) {
        // The low bits of the first length byte count the bytes that follow, high byte first: 82
        // 01 00 gives 256. At most four are taken, so the 64-bit value cannot overflow. 80
        // (indefinite length) and 85 upwards are refused.
        for (int i = 0; i < l - 0x80; ++i)
            length = (length << 8) | take();
    } else {
        throw DER::Failure::unsupportedLength();
    }
    s.contentStart = pos;
    // Compared with the bytes left rather than by adding to pos, so a huge length cannot wrap
    // round; pos never exceeds size.
    if (length > size - pos)
        throw DER::Failure::truncated();
    s.end = pos + static_cast<std::size_t>(length);
    return s;
}

const char kHex[] = "0123456789ABCDEF";

} // namespace

DER::Failure::Failure(Case kind, std::string detail, std::string text)
    : Error(std::move(text)), m_case(kind), m_detail(std::move(detail))
{
}

DER::Failure DER::Failure::notFound(std::string tag)
{
    // The text is built before tag is moved from; the other order would lose the tag.
    std::string text = std::string(caseName(Case::notFound)) + "(tag: \"" + tag + "\")";
    return Failure(Case::notFound, std::move(tag), std::move(text));
}

DER::Failure DER::Failure::malformed(std::string description)
{
    std::string text = std::string(caseName(Case::malformed)) + "(\"" + description + "\")";
    return Failure(Case::malformed, std::move(description), std::move(text));
}

DER::Failure DER::Failure::truncated() { return Failure(Case::truncated, {}, caseName(Case::truncated)); }

DER::Failure DER::Failure::unsupportedLength()
{
    return Failure(Case::unsupportedLength, {}, caseName(Case::unsupportedLength));
}

namespace {

DER::Element elementAt(const std::uint8_t* data, const Span& s)
{
    DER::Element e;
    e.tag.reserve(s.tagEnd * 2);
    for (std::size_t i = 0; i < s.tagEnd; ++i) {
        e.tag.push_back(kHex[data[i] >> 4]);
        e.tag.push_back(kHex[data[i] & 0x0F]);
    }
    e.isConstructed = s.constructed;
    e.value.assign(data + s.contentStart, data + s.end);
    e.encoded.assign(data, data + s.end);
    return e;
}

} // namespace

std::pair<DER::Element, Bytes> DER::read(const Bytes& bytes)
{
    Span s = readSpan(bytes.data(), bytes.size());
    Bytes rest(bytes.begin() + static_cast<std::ptrdiff_t>(s.end), bytes.end());
    return {elementAt(bytes.data(), s), std::move(rest)};
}

std::vector<DER::Element> DER::elements(const Bytes& bytes)
{
    // Walks the input in place rather than through read's copied rests, so a
    // long run of small elements stays linear.
    std::vector<Element> out;
    std::size_t pos = 0;
    while (pos < bytes.size() && bytes[pos] != 0x00) {
        Span s = readSpan(bytes.data() + pos, bytes.size() - pos);
        out.push_back(elementAt(bytes.data() + pos, s));
        // An element takes at least a tag and a length byte, so each round advances. The span's
        // positions count from the element's own start, hence the addition.
        pos += s.end;
    }
    return out;
}

std::optional<DER::Element> DER::find(const std::string& tag, const Bytes& bytes, int depth)
{
    if (depth > 31)
        return std::nullopt;
    std::vector<Element> level;
    try {
        // The level is read whole before any tag is compared, so a broken last element hides even
        // a match standing before it.
        level = elements(bytes);
    } catch (const Failure&) {
        return std::nullopt;
    }
    for (const Element& e : level) {
        if (e.tag == tag)
            return e;
        if (e.isConstructed) {
            if (auto inner = find(tag, e.value, depth + 1))
                return inner;
        }
    }
    return std::nullopt;
}

std::string DER::oidText(const Bytes& content)
{
    std::vector<std::uint64_t> subidentifiers;
    std::uint64_t current = 0;
    for (std::uint8_t b : content) {
        // Subidentifiers past 64 bits wrap; no identifier in use comes near.
        current = (current << 7) | (b & 0x7F);
        // A clear high bit ends a subidentifier: 86 48 gives 6 * 128 + 72 = 840.
        if (!(b & 0x80)) {
            subidentifiers.push_back(current);
            current = 0;
        }
    }
    if (subidentifiers.empty())
        return {};
    std::string text;
    // The first subidentifier packs two arcs as 40 * first + second. 2A is 42 and gives "1.2";
    // under arc 2 the second may pass 39, so 1079 gives "2.999".
    std::uint64_t z = subidentifiers.front();
    if (z < 40)
        text = "0." + std::to_string(z);
    else if (z < 80)
        text = "1." + std::to_string(z - 40);
    else
        text = "2." + std::to_string(z - 80);
    for (std::size_t i = 1; i < subidentifiers.size(); ++i)
        text += "." + std::to_string(subidentifiers[i]);
    return text;
}

Bytes DER::unsignedBytes(const Bytes& content)
{
    std::size_t start = 0;
    // 00 00 05 becomes 05 and a lone 00 stays; empty content comes back empty.
    while (content.size() - start >= 2 && content[start] == 0x00)
        ++start;
    return Bytes(content.begin() + static_cast<std::ptrdiff_t>(start), content.end());
}

} // namespace velmora
