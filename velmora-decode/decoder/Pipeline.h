// The attempt pipeline: stages 0 to 4 of one decode pass, from a patch of
// pixels to a reading of 48 optional symbols with a stage list.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmora-decode/decoder/Demodulate.h"
#include "velmora-decode/decoder/Numeric.h"
#include "velmora-decode/decoder/Options.h"

namespace velmora::decode {

struct StageEntry {
    std::uint16_t confidence;
    std::uint8_t stage;
    friend bool operator==(const StageEntry &, const StageEntry &) = default;
};
using StageList = std::vector<StageEntry>;
using Reading = std::vector<std::optional<std::uint8_t>>;

struct PipelineOutput {
    Reading primary;
    std::vector<std::uint16_t> confidences;
    StageList stages;
    std::vector<Reading> further;
    std::optional<Reading> second;
};

struct PipelineFailure {
    StageList stages;
    std::string message;
    std::uint8_t stage_reached = 0;
};

using PipelineResult = std::variant<PipelineOutput, PipelineFailure>;

PipelineResult run_pipeline(const PackedImage &patch, const DecodeOptions &options);

GrayImage gaussian_blur(const GrayImage &image, float sigma);
GrayImage mean3x3(const GrayImage &image);
// Confidence of the dominant straight line; `points` receives the number of
// points voted (for tests).
std::uint16_t line_structure(const std::vector<std::uint8_t> &mask, std::uint64_t width, std::uint64_t height);
GrayImage ink_strip(const GrayImage &raster, std::uint8_t strip_paper);
float baseline_contrast(const GrayImage &strip);
bool teeth_test(const GrayImage &strip);

// Stage 2's confidence for a number of measured trace columns, and stage 3's
// for a saw correlation and the teeth test.
std::uint16_t trace_confidence(std::uint64_t count);
std::uint16_t saw_confidence(float ncc, bool teeth);
// Whether a saw correlation reaches the options' threshold.
bool saw_accepted(float ncc, std::uint16_t sync_threshold_milli);

} // namespace velmora::decode
