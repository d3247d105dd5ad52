#include "VelmoraVault/Roster/JoinWords.h"

#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

#include <openssl/rand.h>

#include <cstring>
#include <utility>

namespace velmora::JoinWords {

Row wordsFromBytes(const Bytes& bytes)
{
    Row out;
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes) out.emplace_back(list[b]);
    return out;
}

Row words(std::string_view locator, std::string_view offerID, std::string_view offerSigningKey,
          std::string_view claimerKey, std::string_view nonce)
{
    const Bytes text = Canonical::bytes({Canonical::joinWordsTag, locator, lowercased(offerID), offerSigningKey,
                                         claimerKey, nonce});
    const Bytes digest = velmora::sha256(text);
    return wordsFromBytes(Bytes(digest.begin(), digest.begin() + 6));
}

std::uint64_t uniform(std::uint64_t bound, const Generator& generator)
{
    // Multiply-high: the top 64 bits of value * bound fall in [0, bound); the
    // low half tells which values would make some results more likely, and
    // those are drawn again.
    const std::uint64_t threshold = (0 - bound) % bound;
    while (true) {
        const unsigned __int128 product = static_cast<unsigned __int128>(generator()) * bound;
        if (static_cast<std::uint64_t>(product) >= threshold) return static_cast<std::uint64_t>(product >> 64);
    }
}

std::uint64_t secureRandom64()
{
    unsigned char buffer[8];
    if (RAND_bytes(buffer, sizeof buffer) != 1) throw Error("The system's random source failed.");
    std::uint64_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

std::vector<Row> rows(const Row& row, const Generator& generator)
{
    Row first, second;
    first.reserve(row.size());
    second.reserve(row.size());
    for (const std::string& word : row) {
        std::string_view a;
        do a = list[uniform(256, generator)];
        while (a == word);
        std::string_view b;
        do b = list[uniform(256, generator)];
        while (b == word || b == a);
        first.emplace_back(a);
        second.emplace_back(b);
    }
    std::vector<Row> out{row, std::move(first), std::move(second)};
    for (std::size_t j = 0; j + 1 < out.size(); ++j) {
        const std::size_t r = uniform(out.size() - j, generator);
        std::swap(out[j], out[j + r]);
    }
    return out;
}

std::vector<Row> choices(const Row& row) { return rows(row, &secureRandom64); }

} // namespace velmora::JoinWords
