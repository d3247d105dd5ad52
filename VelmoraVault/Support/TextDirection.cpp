/*
 * Decodes the text and walks its scalars backwards to the first strongly directional one, passing
 * over digits, blanks and punctuation, which ICU classes as weak or neutral.
 */
#include "VelmoraVault/Support/TextDirection.h"

#include "VelmoraVault/Support/Unicode.h"

#include <unicode/uchar.h>

#include <vector>

namespace velmora {

bool endsRightToLeft(std::string_view text)
{
    const std::vector<char32_t> all = scalars(text);
    for (auto c = all.rbegin(); c != all.rend(); ++c) {
        switch (u_charDirection(static_cast<UChar32>(*c))) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC: return true;
        case U_LEFT_TO_RIGHT: return false;
        default: break;
        }
    }
    return false;
}

} // namespace velmora
