#pragma once

#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Support/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Equality, hashing and decoding failures shared by the signed-form records.
// Texts compare as Unicode text: canonically equivalent spellings are equal and
// hash alike, while the canonical bytes keep each text's own scalars.
namespace velmora::Canonical {

inline bool sameText(const std::string& a, const std::string& b) { return canonicallyEqual(a, b); }

inline bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

inline bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!canonicallyEqual(a[i], b[i])) return false;
    return true;
}

// Accumulates a hash over fields in declared order.
class Hasher {
public:
    Hasher& add(std::size_t h)
    {
        m_seed ^= h + 0x9e3779b97f4a7c15ull + (m_seed << 6) + (m_seed >> 2);
        return *this;
    }
    Hasher& text(const std::string& s) { return add(canonicalHash(s)); }
    Hasher& text(const std::optional<std::string>& s)
    {
        add(s.has_value());
        return s ? text(*s) : *this;
    }
    Hasher& texts(const std::vector<std::string>& list)
    {
        add(list.size());
        for (const auto& s : list) text(s);
        return *this;
    }
    Hasher& integer(std::int64_t v) { return add(std::hash<std::int64_t>{}(v)); }
    Hasher& flag(bool v) { return add(v ? 1 : 2); }
    std::size_t value() const { return m_seed; }

private:
    std::size_t m_seed = 0;
};

// Why a JSON value could not be read as a record: the record, and the key that
// was missing or held the wrong type.
class DecodingError : public Error {
public:
    using Error::Error;
};

} // namespace velmora::Canonical
