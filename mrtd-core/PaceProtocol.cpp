/*
 * Translates between a PACE protocol description and the content bytes of its object identifier. A
 * fixed prefix is followed by one byte for key agreement and mapping, looked up in VARIANTS, and
 * one for the cipher. Writing and parsing share that table and the numeric order of CipherSuite,
 * so changing either affects both directions.
 */
#include "mrtd-core/PaceProtocol.h"

#include <algorithm>

namespace mrtd {

namespace {

// The ninth content byte: key agreement and mapping.
struct Variant {
    std::uint8_t byte;
    KeyAgreement key_agreement;
    Mapping mapping;
};

// Byte 5 has no row, so parsing refuses it.
constexpr Variant VARIANTS[] = {
    {1, KeyAgreement::Dh, Mapping::Generic},
    {2, KeyAgreement::Ecdh, Mapping::Generic},
    {3, KeyAgreement::Dh, Mapping::Integrated},
    {4, KeyAgreement::Ecdh, Mapping::Integrated},
    {6, KeyAgreement::Ecdh, Mapping::ChipAuthentication},
};

} // namespace

ProtocolOid protocol_oid(const PaceProtocol& protocol)
{
    ProtocolOid oid{};
    std::copy(ID_PACE.begin(), ID_PACE.end(), oid.begin());
    // The chip authentication mapping exists only with elliptic curves.
    const KeyAgreement agreement =
        protocol.mapping == Mapping::ChipAuthentication ? KeyAgreement::Ecdh : protocol.key_agreement;
    for (const Variant& v : VARIANTS) {
        if (v.key_agreement == agreement && v.mapping == protocol.mapping) {
            oid[8] = v.byte;
        }
    }
    oid[9] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(protocol.cipher) + 1);
    return oid;
}

MrtdResult<PaceProtocol> parse_protocol_oid(ByteView content)
{
    // The size is tested first because std::equal does not know where content ends.
    if (content.size() != PROTOCOL_OID_BYTES || !std::equal(ID_PACE.begin(), ID_PACE.end(), content.begin())) {
        return MrtdError::unrecognised_protocol();
    }
    const std::uint8_t suite = content[9];
    // Keeps suite - 1 within 0 to 3 before the cast; a byte of 4 becomes cipher value 3, and
    // protocol_oid adds the 1 back.
    if (suite < 1 || suite > 4) {
        return MrtdError::unrecognised_protocol();
    }
    const auto cipher = static_cast<CipherSuite>(suite - 1);
    for (const Variant& v : VARIANTS) {
        if (v.byte != content[8]) {
            continue;
        }
        // The chip authentication mapping has no triple-DES variant.
        if (v.mapping == Mapping::ChipAuthentication && cipher == CipherSuite::TripleDes) {
            // The byte values in the table are distinct, so no later row could match.
            break;
        }
        return PaceProtocol{v.key_agreement, v.mapping, cipher};
    }
    return MrtdError::unrecognised_protocol();
}

} // namespace mrtd
