/*
 * Creates the codec's failure values and turns them into display text. Each factory sets the kind
 * and only the fields that kind uses; the rest keep their defaults, so the defaulted comparison
 * finds two failures equal when kind and details match. display switches on the kind and reads
 * back the same fields, so a new kind needs an enumerator, a factory and a case there.
 */
#include "velmora-codec/CodecError.h"

namespace velmora::engine {

namespace {

// Lower-case hex with a 0x prefix, padded with zeros to `width` characters
// including the prefix (0 for no padding).
std::string hex_prefixed(std::uint64_t v, std::size_t width = 0)
{
    static const char digits[] = "0123456789abcdef";
    std::string body;
    // Runs at least once, so zero prints as 0x0 and not as a bare prefix.
    do {
        body.insert(body.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    // Pads but never cuts: with width 6, 0x2a becomes 0x002a.
    while (body.size() + 2 < width) {
        body.insert(body.begin(), '0');
    }
    return "0x" + body;
}

} // namespace

CodecError CodecError::bad_version(std::uint8_t nibble)
{
    CodecError e{.kind = Kind::BadVersion};
    e.nibble = nibble;
    return e;
}

CodecError CodecError::bad_type(std::uint8_t nibble)
{
    CodecError e{.kind = Kind::BadType};
    e.nibble = nibble;
    return e;
}

// Both arguments have the same type, so the compiler won't catch a swap: the computed CRC comes
// first, the one read from the bytes second.
CodecError CodecError::crc_mismatch(std::uint16_t expected, std::uint16_t got)
{
    CodecError e{.kind = Kind::CrcMismatch};
    e.crc_expected = expected;
    e.crc_got = got;
    return e;
}

CodecError CodecError::symbol_count(std::size_t expected, std::size_t got)
{
    CodecError e{.kind = Kind::SymbolCount};
    e.expected = expected;
    e.got = got;
    return e;
}

CodecError CodecError::symbol_range(std::size_t index, std::uint8_t value)
{
    CodecError e{.kind = Kind::SymbolRange};
    e.index = index;
    e.value = value;
    return e;
}

// rs_decode passes the length of its erasure list and RS_PARITY, so eight erasures read "8 erased
// codeword bytes exceeds RS budget of 7".
CodecError CodecError::too_many_erasures(std::size_t erased, std::size_t budget)
{
    CodecError e{.kind = Kind::TooManyErasures};
    e.erased = erased;
    e.budget = budget;
    return e;
}

CodecError CodecError::errata_beyond_budget() { return CodecError{.kind = Kind::ErrataBeyondBudget}; }
// rs_decode returns this both when too few roots are found and when a Forney denominator is zero.
CodecError CodecError::root_count_mismatch() { return CodecError{.kind = Kind::RootCountMismatch}; }
CodecError CodecError::residual_syndromes() { return CodecError{.kind = Kind::ResidualSyndromes}; }

std::string CodecError::display() const
{
    switch (kind) {
    case Kind::BadVersion:
        return "wrong payload version nibble: " + hex_prefixed(nibble);
    case Kind::BadType:
        return "wrong payload type nibble: " + hex_prefixed(nibble);
    case Kind::CrcMismatch:
        return "crc mismatch: expected " + hex_prefixed(crc_expected, 6) + ", got "
            + hex_prefixed(crc_got, 6);
    case Kind::SymbolCount:
        return "wrong symbol count: expected " + std::to_string(expected) + ", got "
            + std::to_string(got);
    case Kind::SymbolRange:
        return "symbol " + std::to_string(index) + " out of 3-bit range: " + hex_prefixed(value);
    case Kind::TooManyErasures:
        return std::to_string(erased) + " erased codeword bytes exceeds RS budget of "
            + std::to_string(budget);
    case Kind::ErrataBeyondBudget:
        return "RS decode: errata beyond 2e + f <= n - k";
    case Kind::RootCountMismatch:
        return "RS decode: locator root count mismatch";
    case Kind::ResidualSyndromes:
        return "RS decode: residual syndromes after correction";
    }
    // Reached only if kind holds a value outside the enumeration; the text is that of the default
    // kind.
    return "RS decode: errata beyond 2e + f <= n - k";
}

} // namespace velmora::engine
