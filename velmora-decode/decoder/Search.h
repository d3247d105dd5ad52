// The image search: a plan of decode attempts over regions, scale levels,
// quarter turns and polarities, run on worker threads against a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora-decode/decoder/Pass.h"
#include "velmora-decode/decoder/Proposals.h"
#include "velmora-decode/velmora_engine.h"

namespace velmora::decode {

using SteadyClock = std::chrono::steady_clock;

struct SearchOptions {
    std::chrono::nanoseconds timeout{std::chrono::milliseconds(10000)};
    DecodeOptions decode = SEARCH_DECODE_OPTIONS;
    std::size_t threads = 0;
    std::size_t max_attempts = 0;
    std::optional<Rect> crop;
};

struct AttemptDesc {
    std::string label;
    Rect rect;
    std::uint32_t level_target = 0;
    std::uint32_t scale_milli = 0;
    bool rot90 = false;
    bool inverted = false;
    std::size_t level = 0;
    std::optional<Rect> source;
};

struct SearchSuccess {
    PassDecoded outcome;
    AttemptDesc attempt;
    std::size_t index = 0;
};

struct SearchFailure {
    AttemptDesc attempt;
    PassFailed outcome;
};

struct SearchOutcome {
    std::optional<SearchSuccess> success;
    std::optional<SearchFailure> failure;
    std::chrono::nanoseconds elapsed{0};
    std::size_t attempts_run = 0;
    std::size_t attempts_planned = 0;
    bool timed_out = false;
};

// What the plan runner depends on beyond the image, replaceable in tests:
// the clock, the attempt itself and how a worker thread is started.
struct SearchHooks {
    std::function<SteadyClock::time_point()> now;
    // Runs one attempt; empty means `run_attempt`.
    std::function<PassOutcome(const AttemptDesc &, std::size_t index)> attempt;
    // Says, per worker number, that its thread cannot be started (tests).
    std::function<bool(std::size_t)> refuse_thread;
    // Overrides the proposals (tests); empty means the proposal search.
    std::optional<std::vector<CardProposal>> proposals;
};

std::vector<AttemptDesc> build_plan(const std::vector<ScaleLevel> &levels, const std::optional<Rect> &crop,
                                    const std::vector<CardProposal> &proposals);
std::vector<Rect> joined_rects(const std::vector<CardProposal> &proposals, std::vector<bool> *dark = nullptr);
PassOutcome run_attempt(const std::vector<ScaleLevel> &levels, const GrayImage &gray, const AttemptDesc &attempt,
                        const DecodeOptions &options);
Rect map_crop_back(const AttemptDesc &attempt, std::uint32_t frame_width, std::uint32_t frame_height);
SearchOutcome plan_and_run(const PackedImage &image, const SearchOptions &options, const SearchHooks &hooks = {});
// The options of one search from the caller's timeout (0: 10000 ms) and crop.
SearchOptions search_options(std::uint32_t timeout_ms, const std::optional<Rect> &crop);
// The options of a search bounded by its work: at most `max_attempts` of the
// plan (0: all of it) and no deadline.
SearchOptions attempt_options(std::uint32_t max_attempts, const std::optional<Rect> &crop);
VelmoraSearchResult search_image(const PackedImage &image, SteadyClock::time_point start, std::uint32_t timeout_ms,
                                 const std::optional<Rect> &crop);
VelmoraSearchResult search_image(const PackedImage &image, SteadyClock::time_point start,
                                 const SearchOptions &options);
// Fills a search result from an outcome (the part of search_image after the run).
VelmoraSearchResult search_result(const SearchOutcome &outcome, std::uint32_t frame_width,
                                  std::uint32_t frame_height);

// Elapsed milliseconds as the records report them, saturated.
std::uint32_t elapsed_millis(SteadyClock::time_point start, SteadyClock::time_point end);

} // namespace velmora::decode
