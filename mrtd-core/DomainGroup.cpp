/*
 * Maps a standardized parameter id to the group to run, either the numbers of a Diffie-Hellman
 * group or just the name of a curve. standard_group makes the choice and curve_size gives the
 * width that goes with a curve name. The Diffie-Hellman numbers are decoded from text again on
 * each call.
 */
#include "mrtd-core/DomainGroup.h"

#include "mrtd-core/Hex.h"

namespace mrtd {

namespace {

// RFC 5114 section 2.1, in the grouping it is published in.
constexpr const char* MODP_1024_160_P =
    "B10B8F96 A080E01D DE92DE5E AE5D54EC 52C99FBC FB06A3C6 9A6A9DCA 52D23B61\n"
    "6073E286 75A23D18 9838EF1E 2EE652C0 13ECB4AE A9061123 24975C3C D49B83BF\n"
    "ACCBDD7D 90C4BD70 98488E9C 219A7372 4EFFD6FA E5644738 FAA31A4F F55BCCC0\n"
    "A151AF5F 0DC8B4BD 45BF37DF 365C1A65 E68CFDA7 6D4DA708 DF1FB2BC 2E4A4371\n";
constexpr const char* MODP_1024_160_G =
    "A4D1CBD5 C3FD3412 6765A442 EFB99905 F8104DD2 58AC507F D6406CFF 14266D31\n"
    "266FEA1E 5C41564B 777E690F 5504F213 160217B4 B01B886A 5E91547F 9E2749F4\n"
    "D7FBD7D3 B9A92EE1 909D0D22 63F80A76 A6A24C08 7A091F53 1DBF0A01 69B6A28A\n"
    "D662A4D1 8E73AFA3 2D779D59 18D08BC8 858F4DCE F97C2A24 855E6EEB 22B3B2E5\n";
constexpr const char* MODP_1024_160_Q = "F518AA87 81A8DF27 8ABA4E7D 64B7CB9D 49462353\n";

} // namespace

std::size_t curve_size(Curve curve)
{
    // With no default label, a compiler can point out a new curve that has no size yet; it would
    // otherwise count as 32 bytes.
    switch (curve) {
    case Curve::NistP384:
    case Curve::BrainpoolP384r1:
        return 48;
    case Curve::NistP256:
    case Curve::BrainpoolP256r1:
        break;
    }
    return 32;
}

// The decoded values are dereferenced unchecked, so an edited constant must stay in a form
// hex_decode accepts, spaces and newlines included.
Modp modp_1024_160()
{
    // The constants are fixed text, so they always decode.
    return Modp{
        .p = *hex_decode(MODP_1024_160_P),
        .g = *hex_decode(MODP_1024_160_G),
        .q = *hex_decode(MODP_1024_160_Q),
    };
}

MrtdResult<DomainGroup> standard_group(std::uint8_t id)
{
    using Result = MrtdResult<DomainGroup>;
    // unusable_reason relies on this switch, so a case added here also makes offers with that id
    // eligible in choose.
    switch (id) {
    case PARAM_MODP_1024_160:
        return Result(std::in_place, modp_1024_160());
    case PARAM_NIST_P256:
        return Result(std::in_place, Curve::NistP256);
    case PARAM_BRAINPOOL_P256R1:
        return Result(std::in_place, Curve::BrainpoolP256r1);
    case PARAM_NIST_P384:
        return Result(std::in_place, Curve::NistP384);
    case PARAM_BRAINPOOL_P384R1:
        return Result(std::in_place, Curve::BrainpoolP384r1);
    default:
        return MrtdError::unsupported_parameters(id);
    }
}

} // namespace mrtd
