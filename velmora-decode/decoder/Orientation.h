// Orientation and baseline: the envelopes of the ink band, the baseline rows,
// the trace signal and the choice between the two readings of a strip.
#pragma once

#include <optional>
#include <vector>

#include "velmora-decode/decoder/Numeric.h"

namespace velmora::decode {

struct QuadFit {
    double c0 = 0.0, c1 = 0.0, c2 = 0.0;
    float x_mean = 0.0f;
    float x_scale = 1.0f;
    float roughness = 0.0f;
    float at(float x) const;
};

struct Baseline {
    std::vector<float> rows;
    float top_roughness = 0.0f;
    float bottom_roughness = 0.0f;
};

struct FitPoint {
    float x;
    float y;
};

struct ReadingChoice {
    bool turned = false;
    bool by_envelope = false;
};

std::optional<Baseline> find_baseline(const GrayImage &strip);
std::optional<QuadFit> fit_envelope(const std::vector<FitPoint> &points, std::int8_t side);
std::vector<float> trace_signal(const GrayImage &strip, const std::vector<float> *rows);
ReadingChoice choose_reading(const std::optional<Baseline> &A, const std::optional<Baseline> &B, float contrast_a,
                             float contrast_b, float ncc_a, float ncc_b, std::uint8_t use_contrast);

} // namespace velmora::decode
