#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Cipher.h"
#include "mrtd-core/MrtdError.h"

#include <cstdint>
#include <string>
#include <variant>

namespace mrtd {

// The password a PACE run starts from.
struct PacePassword {
    // The three machine-readable-zone fields exactly as the caller gives
    // them, each followed by its check digit. Nothing about them is checked.
    struct Mrz {
        Bytes document_number;
        Bytes date_of_birth;
        Bytes date_of_expiry;
    };
    // The card access number, UTF-8.
    struct Can {
        std::string number;
    };

    std::variant<Mrz, Can> kind;

    // 1 for the zone, 2 for a card access number, as MSE:Set AT names them.
    std::uint8_t reference() const { return std::holds_alternative<Mrz>(kind) ? 1 : 2; }
};

// A zone password holding copies of the three fields.
PacePassword mrz_password(ByteView document_number, ByteView date_of_birth, ByteView date_of_expiry);

// The zone: SHA-1 over the three fields in the order document number, birth,
// expiry (20 bytes). A card access number: its characters as ISO 8859-1 bytes,
// unhashed; any character above U+00FF (or text that is not UTF-8) is
// BadLength "CAN is not ISO 8859-1".
MrtdResult<Bytes> password_bytes(const PacePassword& password);

// K-pi = kdf(password_bytes, 3, suite).
MrtdResult<Bytes> password_key(const PacePassword& password, CipherSuite suite);

} // namespace mrtd
