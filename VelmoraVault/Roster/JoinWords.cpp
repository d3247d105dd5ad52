/*
 * Derives the six words of a join from a digest and hides them among two decoy rows. The
 * derivation is deterministic, so both devices reach the same row from the same texts; only the
 * decoys and the order of rows are random.
 */
#include "VelmoraVault/Roster/JoinWords.h"

#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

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
    // Order and spelling of these parts decide the digest, so both devices must build them alike.
    const Bytes text = Canonical::bytes({Canonical::joinWordsTag, locator, lowercased(offerID), offerSigningKey,
                                         claimerKey, nonce});
    const Bytes digest = velmora::sha256(text);
    // The first six digest bytes give one word each, 48 bits in all.
    return wordsFromBytes(Bytes(digest.begin(), digest.begin() + 6));
}

std::vector<Row> rows(const Row& row, const Generator& generator)
{
    Row first, second;
    first.reserve(row.size());
    second.reserve(row.size());
    for (const std::string& word : row) {
        std::string_view a;
        // Redrawing, rather than stepping to a neighbour, keeps the choice even among the words
        // left.
        do a = list[randomIndex(256, generator)];
        while (a == word);
        std::string_view b;
        do b = list[randomIndex(256, generator)];
        while (b == word || b == a);
        first.emplace_back(a);
        second.emplace_back(b);
    }
    std::vector<Row> out{row, std::move(first), std::move(second)};
    // Swaps a random remaining row into each place, choosing among three rows, then two. The
    // result does not say which is the true one.
    for (std::size_t j = 0; j + 1 < out.size(); ++j) {
        const std::size_t r = randomIndex(out.size() - j, generator);
        std::swap(out[j], out[j + r]);
    }
    return out;
}

std::vector<Row> choices(const Row& row) { return rows(row, &velmora::secureRandom64); }

} // namespace velmora::JoinWords
