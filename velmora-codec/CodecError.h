#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace velmora::engine {

// The one failure value of the payload parser, the symbol unpacker and the
// Reed-Solomon decoder. Only the fields of the variant at hand are set.
struct CodecError {
    enum class Kind {
        BadVersion,
        BadType,
        CrcMismatch,
        SymbolCount,
        SymbolRange,
        TooManyErasures,
        ErrataBeyondBudget,
        RootCountMismatch,
        ResidualSyndromes,
    };

    Kind kind = Kind::ErrataBeyondBudget;
    std::uint8_t nibble = 0;          // BadVersion, BadType
    std::uint16_t crc_expected = 0;   // CrcMismatch: computed over bytes 0-8
    std::uint16_t crc_got = 0;        // CrcMismatch: read from bytes 9-10
    std::size_t expected = 0;         // SymbolCount
    std::size_t got = 0;              // SymbolCount
    std::size_t index = 0;            // SymbolRange
    std::uint8_t value = 0;           // SymbolRange
    std::size_t erased = 0;           // TooManyErasures
    std::size_t budget = 0;           // TooManyErasures

    static CodecError bad_version(std::uint8_t nibble);
    static CodecError bad_type(std::uint8_t nibble);
    static CodecError crc_mismatch(std::uint16_t expected, std::uint16_t got);
    static CodecError symbol_count(std::size_t expected, std::size_t got);
    static CodecError symbol_range(std::size_t index, std::uint8_t value);
    static CodecError too_many_erasures(std::size_t erased, std::size_t budget);
    static CodecError errata_beyond_budget();
    static CodecError root_count_mismatch();
    static CodecError residual_syndromes();

    // The fixed English display text with the values filled in.
    std::string display() const;

    friend bool operator==(const CodecError&, const CodecError&) = default;
};

// A value or the codec failure that prevented it.
template <typename T>
class CodecResult {
public:
    CodecResult(T value) : m_state(std::move(value)) {}
    CodecResult(CodecError error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(m_state); }
    const CodecError& error() const { return std::get<CodecError>(m_state); }

private:
    std::variant<T, CodecError> m_state;
};

} // namespace velmora::engine
