// Attempt patches: the scale levels with their window grids and lazily built
// images, area resampling, quarter turn, crop, and the patch builder.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "velmora-decode/decoder/Numeric.h"

namespace velmora::decode {

struct Rect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
};

// A one-time cell: the first caller builds the image, later callers wait
// for it and then share it.
class ImageCell {
public:
    template <class F>
    const GrayImage &get(F build) const {
        std::call_once(flag_, [&] {
            image_ = build();
            ready_.store(true);
        });
        return image_;
    }
    bool built() const { return ready_.load(); }

private:
    mutable std::once_flag flag_;
    mutable GrayImage image_;
    mutable std::atomic<bool> ready_{false};
};

struct ScaleLevel {
    std::vector<Rect> windows;
    std::vector<Rect> windows_turned;
    std::uint64_t width = 0, height = 0;
    std::unique_ptr<ImageCell> scaled_cell = std::make_unique<ImageCell>();
    std::unique_ptr<ImageCell> turned_cell = std::make_unique<ImageCell>();
    float scale = 1.0f;
    std::uint32_t target = 0;

    const GrayImage &scaled(const GrayImage &gray) const;
    const GrayImage &turned(const GrayImage &gray) const;
};

std::vector<std::uint32_t> level_targets(std::uint64_t long_side);
std::vector<ScaleLevel> scale_levels(const GrayImage &gray);
std::vector<Rect> window_grid(std::uint64_t w, std::uint64_t h);
GrayImage resample_area(const GrayImage &image, float factor);
GrayImage rotate_cw(const GrayImage &image);
GrayImage crop_image(const GrayImage &image, const Rect &rect);
std::optional<PackedImage> build_patch(const std::vector<ScaleLevel> &levels, const GrayImage &gray,
                                       std::size_t level, const Rect &rect, const std::optional<Rect> &source,
                                       bool rot90, bool inverted);

} // namespace velmora::decode
