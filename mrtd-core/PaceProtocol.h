#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Cipher.h"
#include "mrtd-core/MrtdError.h"

#include <array>
#include <cstddef>

namespace mrtd {

enum class KeyAgreement : std::uint8_t {
    Dh,
    Ecdh,
};

enum class Mapping : std::uint8_t {
    Generic = 0,
    Integrated = 1,
    ChipAuthentication = 2,
};

// One PACE variant: what its protocol identifier names.
struct PaceProtocol {
    KeyAgreement key_agreement = KeyAgreement::Ecdh;
    Mapping mapping = Mapping::Generic;
    CipherSuite cipher = CipherSuite::Aes128;

    friend bool operator==(const PaceProtocol&, const PaceProtocol&) = default;
};

// Content bytes of a PACE protocol identifier: the eight bytes of id-PACE
// (0.4.0.127.0.7.2.2.4), one byte for key agreement and mapping, one for the
// cipher suite. Written and read without DER tag and length.
inline constexpr std::size_t PROTOCOL_OID_BYTES = 10;
using ProtocolOid = std::array<std::uint8_t, PROTOCOL_OID_BYTES>;
inline constexpr std::array<std::uint8_t, 8> ID_PACE = {0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x04};

// The inverse of parse_protocol_oid for every protocol it can produce.
ProtocolOid protocol_oid(const PaceProtocol& protocol);

// Ten bytes under id-PACE: key agreement and mapping 1 to 4 with any suite,
// 6 (chip authentication mapping, elliptic curve only) with the AES suites
// only. Anything else is UnrecognisedProtocol.
MrtdResult<PaceProtocol> parse_protocol_oid(ByteView content);

} // namespace mrtd
