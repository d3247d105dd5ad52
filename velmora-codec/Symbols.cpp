/*
 * Converts between an 18-byte Reed-Solomon codeword and 48 three-bit symbols, and runs the whole
 * path from payload to symbols and back. Encoding goes from payload bytes to parity to symbols.
 * Decoding unpacks, repairs and parses, and the first step that fails ends it with that step's
 * error.
 */
#include "velmora-codec/Symbols.h"

namespace velmora::engine {

Symbols bytes_to_symbols(const Codeword& codeword)
{
    Symbols out{};
    std::uint32_t accumulator = 0;
    std::size_t bits = 0;
    std::size_t n = 0;
    for (std::uint8_t byte : codeword) {
        // At most two bits are left over when a byte arrives: 0x11 gives 0 and 4 and leaves 01,
        // which joins 0x01 to give 2, 0, 0.
        accumulator = (accumulator << 8) | byte;
        bits += 8;
        while (bits >= SYMBOL_BITS) {
            bits -= SYMBOL_BITS;
            out[n++] = static_cast<std::uint8_t>((accumulator >> bits) & SYMBOL_MAX);
        }
        accumulator &= (1u << bits) - 1;
    }
    return out;
}

CodecResult<UnpackedCodeword> symbols_to_bytes(const std::vector<ReceivedSymbol>& symbols)
{
    if (symbols.size() != SYMBOL_COUNT) {
        return CodecError::symbol_count(SYMBOL_COUNT, symbols.size());
    }
    UnpackedCodeword out;
    std::array<bool, RS_N> erased{};
    for (std::size_t i = 0; i < SYMBOL_COUNT; ++i) {
        const std::size_t first_bit = SYMBOL_BITS * i;
        if (!symbols[i].has_value()) {
            // Symbol 2 covers bits 6 to 8, so losing it erases bytes 0 and 1.
            for (std::size_t byte = first_bit / 8; byte <= (first_bit + SYMBOL_BITS - 1) / 8; ++byte) {
                erased[byte] = true;
            }
            continue;
        }
        const std::uint8_t value = *symbols[i];
        if (value > SYMBOL_MAX) {
            return CodecError::symbol_range(i, value);
        }
        for (std::size_t b = 0; b < SYMBOL_BITS; ++b) {
            if (value & (1u << (SYMBOL_BITS - 1 - b))) {
                const std::size_t bit = first_bit + b;
                out.codeword[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
            }
        }
    }
    // Present symbols may have set bits in an erased byte, so zeroing waits until all are read.
    // Scanning the flags keeps the positions ascending and unique.
    for (std::size_t p = 0; p < RS_N; ++p) {
        if (erased[p]) {
            out.codeword[p] = 0;
            out.erasures.push_back(p);
        }
    }
    return out;
}

EncodedPayload encode_payload(const MarkPayload& payload)
{
    EncodedPayload out;
    out.symbols = bytes_to_symbols(rs_encode(payload.to_card_bytes()));
    out.layout = CARD_LAYOUT;
    return out;
}

CodecResult<MarkPayload> decode_payload(const std::vector<ReceivedSymbol>& symbols)
{
    auto unpacked = symbols_to_bytes(symbols);
    if (!unpacked) {
        return unpacked.error();
    }
    UnpackedCodeword word = unpacked.value();
    if (word.erasures.size() > RS_PARITY) {
        return CodecError::too_many_erasures(word.erasures.size(), RS_PARITY);
    }
    // rs_decode repairs word.codeword in place, so the copy below must come after it. The payload
    // is the first 11 bytes of the codeword.
    auto corrected = rs_decode(word.codeword, word.erasures);
    if (!corrected) {
        return corrected.error();
    }
    PayloadBytes message{};
    std::copy(word.codeword.begin(), word.codeword.begin() + PAYLOAD_BYTES, message.begin());
    return MarkPayload::parse(message);
}

} // namespace velmora::engine
