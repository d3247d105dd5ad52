/*
 * Makes the short code from a digest, spaces it for reading and takes it back out of a claim key,
 * each as a text operation without shared state.
 */
#include "VelmoraVault/Documents/DocumentCode.h"

#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Unicode.h"

namespace velmora {

std::string documentCodeFromDigest(std::string_view digest)
{
    const std::vector<char32_t> lower = scalars(lowercased(digest));
    std::string code;
    for (std::size_t i = 0; i < lower.size() && i < kDocumentCodeLength; ++i)
        appendUTF8(code, lower[i]);
    return code;
}

std::string groupedDocumentCode(std::string_view code)
{
    std::string grouped;
    std::size_t inGroup = 0;
    for (char32_t c : scalars(code)) {
        // A space is written only when a fifth character arrives, so "9aec2e" gives "9aec 2e" and
        // "9aec" gets no trailing space.
        if (inGroup == 4) {
            grouped += ' ';
            inGroup = 0;
        }
        appendUTF8(grouped, c);
        ++inGroup;
    }
    return grouped;
}

std::optional<std::string> documentCodeFromClaimKey(std::string_view key)
{
    if (!key.starts_with(kDocumentClaimPrefix))
        return std::nullopt;
    const std::string_view code = key.substr(kDocumentClaimPrefix.size());
    if (code.size() != kDocumentCodeLength || !isLowerHex(code))
        return std::nullopt;
    return std::string(code);
}

} // namespace velmora
