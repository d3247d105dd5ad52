/*
 * Hashes a whole buffer in one pass through the BLAKE3 library; compilation stops if digestBytes
 * and the library's output length differ.
 */
#include "VelmoraVault/Forms/Blake3.h"

#include "blake3.h"

namespace velmora::Blake3 {

static_assert(digestBytes == BLAKE3_OUT_LEN);

Bytes hash(const Bytes& input)
{
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, input.data(), input.size());
    Bytes digest(digestBytes);
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return digest;
}

} // namespace velmora::Blake3
