#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// A small, forgiving reader of BER/DER tag-length-value structures: it checks
// only what it needs to walk the bytes, so definite-length BER reads as well.
// Tags are upper-case hexadecimal text of their identifier octets ("30",
// "5F1F"). Every operation is a pure function of its input.
struct DER {
    struct Element {
        std::string tag;
        Bytes value;
        // The whole element as it stood in the input.
        Bytes encoded;
        bool isConstructed = false;

        friend bool operator==(const Element&, const Element&) = default;
    };

    // Carries no sentence: the layer above words it. Its text is the case
    // name with its values.
    class Failure : public Error {
    public:
        enum class Case { notFound, malformed, truncated, unsupportedLength };

        static Failure notFound(std::string tag);
        static Failure malformed(std::string description);
        static Failure truncated();
        static Failure unsupportedLength();

        Case kind() const noexcept { return m_case; }
        // The wanted tag (notFound) or the description (malformed).
        const std::string& detail() const noexcept { return m_detail; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_detail == b.m_detail;
        }

    private:
        Failure(Case kind, std::string detail, std::string text);
        Case m_case;
        std::string m_detail;
    };

    // The first element at the front of the bytes and a copy of what follows
    // it. Throws truncated or unsupportedLength.
    static std::pair<Element, Bytes> read(const Bytes& bytes);

    // Element after element from the front, stopping at the end or at a 00
    // byte where an element would begin. Any read failure fails the whole call.
    static std::vector<Element> elements(const Bytes& bytes);

    // The first element with the tag in a depth-first, pre-order search of the
    // bytes and of the contents of constructed elements, 32 levels deep at most
    // (depths 0 to 31). An unreadable level hides all of its elements.
    static std::optional<Element> find(const std::string& tag, const Bytes& bytes, int depth = 0);

    // Dotted decimal text of OBJECT IDENTIFIER content octets; an unfinished
    // last subidentifier is dropped.
    static std::string oidText(const Bytes& content);

    // INTEGER content octets without leading 00 octets, keeping at least one.
    static Bytes unsignedBytes(const Bytes& content);
};

} // namespace velmora
