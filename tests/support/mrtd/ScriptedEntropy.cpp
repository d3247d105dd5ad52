/*
 * Copies script bytes out in order, checking the length first, so a request that throws consumes
 * nothing.
 */
#include "tests/support/mrtd/ScriptedEntropy.h"

#include <algorithm>

namespace velmora::test {

void ScriptedEntropy::fill(std::span<std::uint8_t> out)
{
    if (out.size() > remaining()) {
        throw std::runtime_error("scripted entropy ran out");
    }
    std::copy_n(m_script.begin() + static_cast<std::ptrdiff_t>(m_next), out.size(), out.begin());
    m_next += out.size();
}

} // namespace velmora::test
