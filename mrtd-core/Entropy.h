#pragma once

#include <cstdint>
#include <span>

namespace mrtd {

// Where every random value of a PACE run comes from. Passed in by the caller
// so that runs can be replayed in tests.
class EntropySource {
public:
    virtual ~EntropySource() = default;
    // Fills `out` completely with random bytes.
    virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The operating system's source (getentropy), asked for at most 256 bytes a
// call. A failing call ends the process: there is no safe way to go on
// without randomness.
class SystemEntropy final : public EntropySource {
public:
    void fill(std::span<std::uint8_t> out) override;
};

} // namespace mrtd
