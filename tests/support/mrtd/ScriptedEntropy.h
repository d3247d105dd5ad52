#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Entropy.h"

#include <cstddef>
#include <stdexcept>

namespace velmora::test {

// An entropy source that plays back fixed bytes in order, so that key
// generation can be replayed against published values. Running out is a test
// mistake and throws rather than inventing bytes.
class ScriptedEntropy final : public mrtd::EntropySource {
public:
    explicit ScriptedEntropy(mrtd::Bytes script) : m_script(std::move(script)) {}

    void fill(std::span<std::uint8_t> out) override;

    // Bytes not yet handed out.
    std::size_t remaining() const { return m_script.size() - m_next; }

private:
    mrtd::Bytes m_script;
    std::size_t m_next = 0;
};

} // namespace velmora::test
