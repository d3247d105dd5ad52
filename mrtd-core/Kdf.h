#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Cipher.h"

#include <cstdint>

namespace mrtd {

// The fixed counters of the three keys PACE derives.
inline constexpr std::uint32_t KDF_COUNTER_ENC = 1;
inline constexpr std::uint32_t KDF_COUNTER_MAC = 2;
inline constexpr std::uint32_t KDF_COUNTER_PASSWORD = 3;

// The first key_length(suite) bytes of SHA-1 (triple DES, AES-128) or
// SHA-256 (AES-192, AES-256) over the secret followed by the counter as four
// big-endian bytes. Triple-DES keys keep their parity bits as derived: the
// ciphers ignore them.
Bytes kdf(ByteView secret, std::uint32_t counter, CipherSuite suite);

struct SessionKeys {
    Bytes enc; // KSenc, counter 1
    Bytes mac; // KSmac, counter 2
};

SessionKeys session_keys(ByteView shared_secret, CipherSuite suite);

} // namespace mrtd
