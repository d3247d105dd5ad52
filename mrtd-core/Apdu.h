#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Cipher.h"
#include "mrtd-core/MrtdError.h"
#include "mrtd-core/Tlv.h"

#include <cstddef>
#include <span>

namespace mrtd {

// Short command units only: at most 255 data bytes, one Lc byte, one Le byte.
inline constexpr std::size_t MAX_COMMAND_DATA_BYTES = 255;
inline constexpr std::uint16_t SW_SUCCESS = 0x9000;

// CLA INS P1 P2, then Lc and the data when there is data, then Le when one is
// expected (0x00 standing for 256).
MrtdResult<Bytes> command_apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteView data,
                               bool has_le, std::uint8_t le);

// A response unit: its data (a view into the response) and its status word.
struct Response {
    ByteView data;
    std::uint16_t status_word = 0;
};

MrtdResult<Response> split_response(ByteView response);

// A chained GENERAL AUTHENTICATE carrying one inner data object inside 0x7C
// (the middle steps of PACE). Diffie-Hellman values lose their leading zero
// bytes; curve points go unchanged.
MrtdResult<Bytes> general_authenticate(bool elliptic_curve, std::uint16_t inner_tag, ByteView value);

// The last GENERAL AUTHENTICATE of the chain, carrying the terminal's token.
Bytes general_authenticate_last(std::span<const std::uint8_t, MAC_BYTES> token);

// The inner data objects of a GENERAL AUTHENTICATE answer, after its status
// word and its 0x7C wrapper have been checked (bytes after the wrapper are
// ignored). Views into `response`.
MrtdResult<std::vector<Tlv>> authentication_objects(ByteView response);

// The value of the first inner object `inner_tag` of a GENERAL AUTHENTICATE
// answer, copied out, after the status word and the 0x7C wrapper have been
// checked.
MrtdResult<Bytes> authentication_data(ByteView response, std::uint16_t inner_tag);

} // namespace mrtd
