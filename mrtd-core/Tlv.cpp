/*
 * Reads and writes BER-TLV data objects. read_tlv takes one object off the front of a buffer and
 * returns it with the remaining input; read_tlv_list repeats this until nothing is left, and
 * find_tlv searches the resulting list. Reading yields views into the caller's buffer, while
 * writing builds new bytes.
 */
#include "mrtd-core/Tlv.h"

namespace mrtd {

MrtdResult<TlvRead> read_tlv(ByteView input)
{
    if (input.empty()) {
        return MrtdError::malformed_tlv("empty");
    }
    std::size_t pos = 0;
    std::uint16_t tag = input[0];
    ++pos;
    // Five low bits all set mean that the tag goes on in the next byte: 7F 49 gives 0x7F49. In
    // that byte the top bit would announce yet another one.
    if ((input[0] & 0x1F) == 0x1F) {
        if (input.size() < 2) {
            return MrtdError::malformed_tlv("truncated two-byte tag");
        }
        if ((input[1] & 0x80) != 0) {
            return MrtdError::malformed_tlv("tags longer than two bytes are not used here");
        }
        tag = static_cast<std::uint16_t>(input[0] << 8 | input[1]);
        ++pos;
    }
    if (pos >= input.size()) {
        return MrtdError::malformed_tlv("truncated length");
    }
    const std::uint8_t first = input[pos++];
    std::size_t length = 0;
    if (first < 0x80) {
        length = first;
    } else if (first == 0x80) {
        return MrtdError::malformed_tlv("indefinite length");
    } else if (first == 0x81) {
        if (input.size() - pos < 1) {
            return MrtdError::malformed_tlv("truncated length");
        }
        length = input[pos++];
    } else if (first == 0x82) {
        if (input.size() - pos < 2) {
            return MrtdError::malformed_tlv("truncated length");
        }
        length = static_cast<std::size_t>(input[pos]) << 8 | input[pos + 1];
        pos += 2;
    } else {
        return MrtdError::malformed_tlv("length over 65535");
    }
    // Comparing with what is left, rather than adding to pos, cannot overflow; pos is at most the
    // input size here.
    if (input.size() - pos < length) {
        return MrtdError::malformed_tlv("value runs past the end of the buffer");
    }
    const std::size_t end = pos + length;
    return TlvRead{
        .tlv = Tlv{.tag = tag, .value = input.subspan(pos, length), .whole = input.first(end)},
        .rest = input.subspan(end),
    };
}

MrtdResult<std::vector<Tlv>> read_tlv_list(ByteView input)
{
    std::vector<Tlv> list;
    while (!input.empty()) {
        // Each object takes at least a tag and a length byte, so the input shrinks and the loop
        // ends.
        auto read = read_tlv(input);
        if (!read) {
            return read.error();
        }
        list.push_back(read.value().tlv);
        input = read.value().rest;
    }
    return list;
}

std::optional<Tlv> find_tlv(const std::vector<Tlv>& list, std::uint16_t tag)
{
    for (const Tlv& t : list) {
        if (t.tag == tag) {
            return t;
        }
    }
    return std::nullopt;
}

Bytes encode_length(std::size_t length)
{
    if (length < 0x80) {
        return {static_cast<std::uint8_t>(length)};
    }
    Bytes digits;
    // Collects the length's bytes, highest first, then puts their count in front: 300 is 0x012C
    // and becomes 82 01 2C.
    for (std::size_t v = length; v != 0; v >>= 8) {
        digits.insert(digits.begin(), static_cast<std::uint8_t>(v & 0xFF));
    }
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
    return digits;
}

Bytes write_tlv(std::uint16_t tag, ByteView value)
{
    Bytes out;
    // Room for two tag bytes and four length bytes.
    out.reserve(value.size() + 6);
    if (tag >= 0x100) {
        out.push_back(static_cast<std::uint8_t>(tag >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(tag & 0xFF));
    const Bytes length = encode_length(value.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

} // namespace mrtd
