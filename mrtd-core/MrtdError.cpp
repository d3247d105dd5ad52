/*
 * Turns an error value into its English message. The kind selects the phrase, and detail or number
 * is read just for the kinds that carry it. Tags and status words are printed in hexadecimal,
 * parameter set ids in decimal.
 */
#include "mrtd-core/MrtdError.h"

namespace mrtd {

namespace {

// Upper-case hexadecimal, zero-padded to at least `digits` digits.
std::string upper_hex(std::uint16_t v, std::size_t digits)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Digits come out lowest first and are put in front. The body runs before the test so that 0
    // still gives a digit; 0x82 with four digits becomes "82", then "0082".
    do {
        out.insert(out.begin(), hex[v & 0xF]);
        v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    while (out.size() < digits) {
        out.insert(out.begin(), '0');
    }
    return out;
}

} // namespace

std::string MrtdError::text() const
{
    // With no default case, a compiler that warns about unhandled enumerators can point out a new
    // kind that has no message.
    switch (kind) {
    case Kind::MalformedTlv:
        return "malformed TLV: " + std::string(detail);
    case Kind::MissingDataObject:
        // Two digits is a minimum, so tag 0x7F49 prints all four.
        return "response is missing data object 0x" + upper_hex(number, 2);
    case Kind::CardStatus:
        return "card returned status 0x" + upper_hex(number, 4);
    case Kind::TokenMismatch:
        return "the chip's authentication token did not verify: the password is probably wrong";
    case Kind::EchoedPublicKey:
        return "the chip returned our own ephemeral public key";
    case Kind::BadPublicKey:
        return "bad public key: " + std::string(detail);
    case Kind::UnsupportedParameters:
        return "domain parameter set " + std::to_string(number) + " is not implemented";
    case Kind::UnrecognisedProtocol:
        return "unrecognised PACE protocol OID";
    case Kind::UnsupportedMapping:
        return std::string(detail) + " mapping is not implemented";
    case Kind::BadLength:
        return "bad length: " + std::string(detail);
    case Kind::BadMac:
        return "the response MAC did not verify";
    case Kind::MalformedResponse:
        return "malformed secure-messaging response";
    case Kind::OutOfOrder:
        return "protocol driven out of order: " + std::string(detail);
    }
    return "malformed secure-messaging response";
}

} // namespace mrtd
