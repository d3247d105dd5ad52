/*
 * Builds the command APDUs of a GENERAL AUTHENTICATE exchange with a chip and unpacks the chip's
 * answers. Outgoing values are wrapped in an inner TLV, then in the 7C template, then in a short
 * command. Answers go the other way: the status word is split off and checked, the template opened
 * and the wanted object picked out. Failures come back as result values, passed up unchanged from
 * the step that met them.
 */
#include "mrtd-core/Apdu.h"

#include "mrtd-core/Tlv.h"

#include <algorithm>

namespace mrtd {

namespace {

constexpr std::uint8_t INS_GENERAL_AUTHENTICATE = 0x86;
constexpr std::uint8_t CLA_CHAINED = 0x10;
constexpr std::uint16_t TAG_DYNAMIC_AUTHENTICATION_DATA = 0x7C;
constexpr std::uint16_t TAG_TERMINAL_TOKEN = 0x85;

} // namespace

// Lays out header, length, data and expected length, leaving out the length byte when there is no
// data. Class 00, instruction 86, data 01 02 and le 00 give 00 86 00 00 02 01 02 00.
MrtdResult<Bytes> command_apdu(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteView data,
                               bool has_le, std::uint8_t le)
{
    // The length goes out as a single byte, so a longer field would be cut to its low eight bits.
    if (data.size() > MAX_COMMAND_DATA_BYTES) {
        return MrtdError::bad_length("command data field over 255 bytes");
    }
    Bytes out{cla, ins, p1, p2};
    if (!data.empty()) {
        out.push_back(static_cast<std::uint8_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    if (has_le) {
        out.push_back(le);
    }
    return out;
}

// The last two bytes are the status, high byte first: 90 00 gives 0x9000. A response of just those
// two has empty data, which is no error here.
MrtdResult<Response> split_response(ByteView response)
{
    if (response.size() < 2) {
        return MrtdError::malformed_response();
    }
    const std::size_t n = response.size();
    return Response{
        .data = response.first(n - 2),
        .status_word = static_cast<std::uint16_t>(response[n - 2] << 8 | response[n - 1]),
    };
}

MrtdResult<Bytes> general_authenticate(bool elliptic_curve, std::uint16_t inner_tag, ByteView value)
{
    // Leading zeros are dropped only outside elliptic curves; an elliptic curve value goes out
    // byte for byte.
    if (!elliptic_curve) {
        value = without_leading_zeros(value);
    }
    const Bytes data = write_tlv(TAG_DYNAMIC_AUTHENTICATION_DATA, write_tlv(inner_tag, value));
    // Class 10 tells the chip that more commands of the chain follow; general_authenticate_last
    // ends it with class 00.
    return command_apdu(CLA_CHAINED, INS_GENERAL_AUTHENTICATE, 0x00, 0x00, data, true, 0x00);
}

Bytes general_authenticate_last(std::span<const std::uint8_t, MAC_BYTES> token)
{
    const Bytes data = write_tlv(TAG_DYNAMIC_AUTHENTICATION_DATA, write_tlv(TAG_TERMINAL_TOKEN, token));
    // Twelve data bytes always fit a short command.
    return command_apdu(0x00, INS_GENERAL_AUTHENTICATE, 0x00, 0x00, data, true, 0x00).value();
}

MrtdResult<std::vector<Tlv>> authentication_objects(ByteView response)
{
    const auto split = split_response(response);
    if (!split) {
        return split.error();
    }
    // The status is checked before the data is parsed, so a refusal without data is reported with
    // the card's status and not as a TLV error.
    if (split.value().status_word != SW_SUCCESS) {
        return MrtdError::card_status(split.value().status_word);
    }
    const auto outer = read_tlv(split.value().data);
    if (!outer) {
        return outer.error();
    }
    if (outer.value().tlv.tag != TAG_DYNAMIC_AUTHENTICATION_DATA) {
        return MrtdError::missing_data_object(TAG_DYNAMIC_AUTHENTICATION_DATA);
    }
    return read_tlv_list(outer.value().tlv.value);
}

MrtdResult<Bytes> authentication_data(ByteView response, std::uint16_t inner_tag)
{
    const auto inner = authentication_objects(response);
    if (!inner) {
        return inner.error();
    }
    const auto found = find_tlv(inner.value(), inner_tag);
    if (!found) {
        return MrtdError::missing_data_object(inner_tag);
    }
    // The value is copied out, so the result stays valid after the response buffer is gone.
    return Bytes(found->value.begin(), found->value.end());
}

} // namespace mrtd
