// Demodulation: the 48 payload teeth of a trace signal read as 3-bit symbols
// with confidences, or erasures.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "velmora-decode/decoder/Options.h"
#include "velmora-decode/decoder/Sync.h"

namespace velmora::decode {

inline constexpr int PAYLOAD_CYCLES = 48;

struct Demodulation {
    std::array<std::optional<std::uint8_t>, PAYLOAD_CYCLES> symbols{};
    std::array<std::uint16_t, PAYLOAD_CYCLES> confidences{};
    std::array<float, 4> centres{};
};

struct CycleTrace {
    float peak = 0, position = 0, drift = 0, mass = 0, mass_expected = 0, coverage = 0, coverage_expected = 0;
    float amp_conf = 0, bit_conf = 0, conf = 0;
    std::uint8_t decided_level = 0, bit = 0, measured = 0, coverage_ok = 0, mass_ok = 0, erased = 0;
};

struct LevelFit {
    std::array<float, 4> centres;
    float cost;
};
LevelFit fit_levels(const std::vector<float> &values, float gain, float offset);

// One pass of the drift estimate's median filter over per-cycle samples.
std::array<float, PAYLOAD_CYCLES> median_drift(const std::array<std::optional<float>, PAYLOAD_CYCLES> &samples);

Demodulation demodulate(const std::vector<float> &s, const Sync &sync, const DecodeOptions &options,
                        std::vector<CycleTrace> *trace);

} // namespace velmora::decode
