/*
 * Derives two values from the same material with BLAKE3: a plain hash for the mark number and a
 * keyed derivation for the style.
 */
#include "velmora-core/MarkIdentity.h"

#include "blake3.h"

#include <cstring>

namespace velmora::engine {

std::uint64_t mark_id(Material material)
{
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, material.data(), material.size());
    std::uint8_t digest[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, digest, sizeof digest);
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < MARK_ID_BYTES; ++i) {
        // The first digest byte ends up as the most significant.
        id = (id << 8) | digest[i];
    }
    return id;
}

StyleKey style_key(Material material)
{
    blake3_hasher hasher;
    // The context keeps this output separate from the plain hash; strlen leaves out its
    // terminator.
    blake3_hasher_init_derive_key_raw(&hasher, STYLE_KEY_CONTEXT, std::strlen(STYLE_KEY_CONTEXT));
    blake3_hasher_update(&hasher, material.data(), material.size());
    StyleKey key{};
    blake3_hasher_finalize(&hasher, key.data(), key.size());
    return key;
}

} // namespace velmora::engine
