// Synchronisation: where the calibration saw lies and how tall and heavy a
// full-height tooth looks in this picture.
#pragma once

#include <optional>
#include <vector>

namespace velmora::decode {

struct Sync {
    float ncc;
    float delta;
    float amp_ref;
    float mass_ref;
};

// Three-tap mean of the signal at column x.
float m3(const std::vector<float> &s, std::size_t x);

// Columns [lo, hi) of payload cycle i for the start shift `start`.
struct Window {
    std::size_t lo;
    std::size_t hi;
};
float cycle_start(float delta, int cycle);
Window column_window(float start, std::size_t n);

Sync sync_on_saw(const std::vector<float> &s);
std::optional<Sync> sync_on_payload(const std::vector<float> &s, const Sync &saw, bool use_delta);

} // namespace velmora::decode
