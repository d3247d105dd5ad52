#include "mrtd-core/PaceProtocol.h"

#include <algorithm>

namespace mrtd {

namespace {

constexpr std::uint8_t DH_GM = 1;
constexpr std::uint8_t ECDH_GM = 2;
constexpr std::uint8_t DH_IM = 3;
constexpr std::uint8_t ECDH_IM = 4;
constexpr std::uint8_t ECDH_CAM = 6;

std::uint8_t mapping_byte(const PaceProtocol& p)
{
    const bool ec = p.key_agreement == KeyAgreement::Ecdh;
    switch (p.mapping) {
    case Mapping::Integrated:
        return ec ? ECDH_IM : DH_IM;
    case Mapping::ChipAuthentication:
        return ECDH_CAM;
    case Mapping::Generic:
        break;
    }
    return ec ? ECDH_GM : DH_GM;
}

} // namespace

ProtocolOid protocol_oid(const PaceProtocol& protocol)
{
    ProtocolOid oid{};
    std::copy(ID_PACE.begin(), ID_PACE.end(), oid.begin());
    oid[8] = mapping_byte(protocol);
    oid[9] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(protocol.cipher) + 1);
    return oid;
}

MrtdResult<PaceProtocol> parse_protocol_oid(ByteView content)
{
    if (content.size() != PROTOCOL_OID_BYTES || !std::equal(ID_PACE.begin(), ID_PACE.end(), content.begin())) {
        return MrtdError::unrecognised_protocol();
    }
    const std::uint8_t kind = content[8];
    const std::uint8_t suite = content[9];
    if (suite < 1 || suite > 4) {
        return MrtdError::unrecognised_protocol();
    }
    PaceProtocol p;
    p.cipher = static_cast<CipherSuite>(suite - 1);
    switch (kind) {
    case DH_GM:
        p.key_agreement = KeyAgreement::Dh;
        p.mapping = Mapping::Generic;
        break;
    case ECDH_GM:
        p.key_agreement = KeyAgreement::Ecdh;
        p.mapping = Mapping::Generic;
        break;
    case DH_IM:
        p.key_agreement = KeyAgreement::Dh;
        p.mapping = Mapping::Integrated;
        break;
    case ECDH_IM:
        p.key_agreement = KeyAgreement::Ecdh;
        p.mapping = Mapping::Integrated;
        break;
    case ECDH_CAM:
        // The chip authentication mapping has no triple-DES variant.
        if (p.cipher == CipherSuite::TripleDes) {
            return MrtdError::unrecognised_protocol();
        }
        p.key_agreement = KeyAgreement::Ecdh;
        p.mapping = Mapping::ChipAuthentication;
        break;
    default:
        return MrtdError::unrecognised_protocol();
    }
    return p;
}

} // namespace mrtd
