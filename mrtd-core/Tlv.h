#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/MrtdError.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace mrtd {

// One BER-TLV data object as read. Both views borrow the buffer that was
// read, so they live only as long as it does. `whole` is the complete
// encoding exactly as received, because secure messaging MACs data objects
// byte for byte.
struct Tlv {
    std::uint16_t tag = 0; // one byte, or two bytes as B1 * 256 + B2
    ByteView value;
    ByteView whole;
};

struct TlvRead {
    Tlv tlv;
    ByteView rest; // the input after the object
};

// The first data object of `input`. Tags of one or two bytes and definite
// lengths of at most two length bytes; anything else is MalformedTlv.
// Long-form lengths that would fit the short form are accepted: this is a
// reader, not a DER validator.
MrtdResult<TlvRead> read_tlv(ByteView input);

// Every data object of `input`, which they must use up exactly. Empty input
// is an empty list. A failure returns no partial list.
MrtdResult<std::vector<Tlv>> read_tlv_list(ByteView input);

// The first object with `tag`.
std::optional<Tlv> find_tlv(const std::vector<Tlv>& list, std::uint16_t tag);

// Length bytes: below 128 one byte; up to 255 0x81 L; up to 65535 0x82 H L.
// (Longer values, which the engine never writes, follow the same BER rule.)
Bytes encode_length(std::size_t length);

// Tag (two bytes from 256 up), length, value.
Bytes write_tlv(std::uint16_t tag, ByteView value);

} // namespace mrtd
