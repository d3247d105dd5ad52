#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Cipher.h"
#include "mrtd-core/MrtdError.h"

#include <cstddef>

namespace mrtd {

// The pseudo-random function R(s, t) of the integrated mapping: n blocks of
// l bits (128 for triple DES and AES-128, 256 for AES-192 and AES-256).
// t must be one key length, s exactly l bits.
MrtdResult<Bytes> im_prf(CipherSuite suite, ByteView s, ByteView t, std::size_t blocks);

// x = R(s, t) mod p with enough blocks for 64 bits more than p has, written
// at exactly p's byte length.
MrtdResult<Bytes> im_nonce(CipherSuite suite, ByteView s, ByteView t, ByteView p);

} // namespace mrtd
