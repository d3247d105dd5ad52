// The four image entry points of the engine's C interface: argument checks,
// the packed copy of the caller's pixels, and the records they return.
#include <chrono>
#include <cstring>
#include <functional>

#include "velmora-decode/decoder/Pass.h"
#include "velmora-decode/decoder/Proposals.h"
#include "velmora-decode/decoder/Search.h"
#include "velmora-decode/velmora_engine.h"

namespace {

using velmora::decode::PackedImage;
using velmora::decode::Rect;
using velmora::decode::SearchOptions;
using velmora::decode::SteadyClock;

// A row may be longer than width * 4 bytes but not shorter, since packed_copy reads that many from
// each. This must run before the copy, so that bad sizes reach neither the allocation nor the
// reads. The product is taken in 64 bits so that it cannot wrap.
bool image_refused(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t row_bytes) {
    return pixels == nullptr || width == 0 || height == 0 || width > VELMORA_IMAGE_MAX_SIDE ||
           height > VELMORA_IMAGE_MAX_SIDE || std::uint64_t(width) * 4u > row_bytes;
}

// Drops the padding at the end of each row: with width 3 and row_bytes 16 it copies 12 bytes and
// steps 16 in the source. Padding after the last row is not read, so the caller need not supply
// it. The arguments must have passed image_refused.
PackedImage packed_copy(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t row_bytes) {
    PackedImage img;
    img.width = width;
    img.height = height;
    const std::size_t row = std::size_t(width) * 4u;
    img.bytes.resize(row * height);
    for (uint32_t y = 0; y < height; ++y) std::memcpy(img.bytes.data() + row * y, pixels + std::size_t(row_bytes) * y, row);
    return img;
}

// What every entry point returns when the engine fails inside (in practice,
// cannot get the memory a frame needs): no C++ exception may unwind into a C
// caller, and the drawing entry points answer the same way.
VelmoraDecodeResult decode_refusal(SteadyClock::time_point start) {
    VelmoraDecodeResult r{};
    r.status = VELMORA_STATUS_REFUSED;
    // -1 stands for no stage, because 0 is a valid index into the confidence array.
    r.stage_reached = -1;
    for (auto &c : r.stage_confidence_milli) c = -1;
    r.millis = velmora::decode::elapsed_millis(start, SteadyClock::now());
    return r;
}

// found is -1 here, so a caller can tell a refusal from a run that found nothing, which gives 0.
VelmoraLocateResult locate_refusal(SteadyClock::time_point start) {
    VelmoraLocateResult r{};
    r.found = -1;
    r.millis = velmora::decode::elapsed_millis(start, SteadyClock::now());
    return r;
}

// Carries the same marker values as decode_refusal in the record of the searches, and serves for
// bad arguments as well as for a failure inside.
VelmoraSearchResult search_refusal(SteadyClock::time_point start) {
    VelmoraSearchResult r{};
    r.status = VELMORA_STATUS_REFUSED;
    r.stage_reached = -1;
    for (auto &c : r.stage_confidence_milli) c = -1;
    r.millis = velmora::decode::elapsed_millis(start, SteadyClock::now());
    return r;
}

} // namespace

// Runs one decode_pass over the whole image with fixed options and flattens its outcome, decoded
// or failed, into the C record.
extern "C" VelmoraDecodeResult velmora_decode(const uint8_t *pixels, uint32_t width, uint32_t height,
                                              uint32_t row_bytes) {
    const SteadyClock::time_point start = SteadyClock::now();
    VelmoraDecodeResult r{};
    for (auto &c : r.stage_confidence_milli) c = -1;
    r.stage_reached = -1;
    // millis stays 0 on this path, because the clock is read again only after the pass or in
    // decode_refusal.
    if (image_refused(pixels, width, height, row_bytes)) {
        r.status = VELMORA_STATUS_REFUSED;
        return r;
    }
    try {
        const PackedImage img = packed_copy(pixels, width, height, row_bytes);
        const velmora::decode::PassOutcome o = velmora::decode::decode_pass(img, velmora::decode::SINGLE_PASS_DECODE_OPTIONS);
        // Points into o, which outlives the loop below, so the list is not copied. Both branches
        // must set it.
        const velmora::decode::StageList *stages;
        if (auto *d = std::get_if<velmora::decode::PassDecoded>(&o)) {
            r.status = VELMORA_STATUS_READ;
            r.stage_reached = 6;
            r.locator = d->payload.mark_id;
            r.erasures = d->erasures;
            stages = &d->stages;
        } else {
            const auto &f = std::get<velmora::decode::PassFailed>(o);
            r.status = VELMORA_STATUS_NOT_READ;
            r.stage_reached = f.stage_reached;
            stages = &f.stages;
        }
        // The overall confidence is that of the weakest stage: 900, 640 and 810 give 640. -1 means
        // none seen yet, and an empty list ends as 0.
        int smallest = -1;
        for (const auto &e : *stages) {
            // A stage number past the end of the array is not stored but still counts towards the
            // smallest.
            if (e.stage < VELMORA_STAGE_COUNT) r.stage_confidence_milli[e.stage] = e.confidence;
            if (smallest < 0 || e.confidence < smallest) smallest = e.confidence;
        }
        r.confidence_milli = smallest < 0 ? 0 : smallest;
        r.millis = velmora::decode::elapsed_millis(start, SteadyClock::now());
        return r;
    } catch (...) {
        return decode_refusal(start);
    }
}

namespace {

// A search over a checked image and crop, with the options the crop makes.
VelmoraSearchResult checked_search(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t row_bytes,
                                   uint32_t crop_x, uint32_t crop_y, uint32_t crop_w, uint32_t crop_h,
                                   const std::function<SearchOptions(const std::optional<Rect> &)> &options) {
    // Read before the checks and the copy, so the time reported for a refusal includes them.
    const SteadyClock::time_point start = SteadyClock::now();
    std::optional<Rect> crop;
    // If either side is 0 there is no crop, and crop_x and crop_y are ignored.
    if (crop_w != 0 && crop_h != 0) {
        // The sums are taken in 64 bits: crop_x = 0xFFFFFFFF with crop_w = 2 would wrap to 1 in 32
        // bits and pass as inside the image.
        const std::uint64_t x_end = std::uint64_t(crop_x) + crop_w, y_end = std::uint64_t(crop_y) + crop_h;
        if (x_end > 0xFFFFFFFFull || y_end > 0xFFFFFFFFull || x_end > width || y_end > height)
            return search_refusal(start);
        crop = Rect{crop_x, crop_y, crop_w, crop_h};
    }
    if (image_refused(pixels, width, height, row_bytes)) return search_refusal(start);
    try {
        // The whole image is copied, and the crop reaches the search only through the options.
        // They are made inside the try block, so an exception from that call also ends as a
        // refusal.
        const PackedImage img = packed_copy(pixels, width, height, row_bytes);
        return velmora::decode::search_image(img, start, options(crop));
    } catch (...) {
        return search_refusal(start);
    }
}

} // namespace

// Limits the search by time. The lambda holds references to the arguments, which works because
// checked_search calls it before returning.
extern "C" VelmoraSearchResult velmora_search(const uint8_t *pixels, uint32_t width, uint32_t height,
                                              uint32_t row_bytes, uint32_t timeout_ms, uint32_t crop_x,
                                              uint32_t crop_y, uint32_t crop_w, uint32_t crop_h) {
    return checked_search(pixels, width, height, row_bytes, crop_x, crop_y, crop_w, crop_h,
                          [&](const std::optional<Rect> &crop) { return velmora::decode::search_options(timeout_ms, crop); });
}

// Differs from velmora_search only in its limit, a number of attempts instead of milliseconds.
extern "C" VelmoraSearchResult velmora_search_attempts(const uint8_t *pixels, uint32_t width, uint32_t height,
                                                       uint32_t row_bytes, uint32_t max_attempts, uint32_t crop_x,
                                                       uint32_t crop_y, uint32_t crop_w, uint32_t crop_h) {
    return checked_search(pixels, width, height, row_bytes, crop_x, crop_y, crop_w, crop_h,
                          [&](const std::optional<Rect> &crop) { return velmora::decode::attempt_options(max_attempts, crop); });
}

// Takes no crop, so it does the image check itself and hands the timeout straight to search_image.
extern "C" VelmoraSearchResult velmora_search_uncropped(const uint8_t *pixels, uint32_t width, uint32_t height,
                                                        uint32_t row_bytes, uint32_t timeout_ms) {
    const SteadyClock::time_point start = SteadyClock::now();
    if (image_refused(pixels, width, height, row_bytes)) return search_refusal(start);
    try {
        const PackedImage img = packed_copy(pixels, width, height, row_bytes);
        return velmora::decode::search_image(img, start, timeout_ms, std::nullopt);
    } catch (...) {
        return search_refusal(start);
    }
}

// Runs the proposal step alone on a luma image and does not decode, so it reports a place but no
// mark number.
extern "C" VelmoraLocateResult velmora_locate(const uint8_t *pixels, uint32_t width, uint32_t height,
                                              uint32_t row_bytes) {
    const SteadyClock::time_point start = SteadyClock::now();
    VelmoraLocateResult r{};
    if (image_refused(pixels, width, height, row_bytes)) return locate_refusal(start);
    try {
        const PackedImage img = packed_copy(pixels, width, height, row_bytes);
        const auto list = velmora::decode::proposals_for_locate(velmora::decode::luma_image(img));
        r.found = list.empty() ? 0 : 1;
        // Only the first proposal is returned, while the proposals field gives the length of the
        // list. With an empty list the rectangle and score stay 0.
        if (!list.empty()) {
            r.x = list[0].rect.x;
            r.y = list[0].rect.y;
            r.w = list[0].rect.w;
            r.h = list[0].rect.h;
            r.score_milli = list[0].score_milli;
        }
        r.proposals = std::uint32_t(list.size());
        r.millis = velmora::decode::elapsed_millis(start, SteadyClock::now());
        return r;
    } catch (...) {
        return locate_refusal(start);
    }
}
