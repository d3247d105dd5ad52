#pragma once

#include "VelmoraVault/Scanner/FrameSource.h"
#include "VelmoraVault/Scanner/ScanGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The pixel work of the scanner, in plain C++: the copies handed to the mark
// engine (red, green, blue, alpha; rows packed), the reduced copy the quick
// locate reads, the images shown and read as a page, and the engine calls.
namespace velmora::ScanImaging {

// 4 bytes per pixel, rows packed (row length 4 × width).
struct Bitmap {
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;

    int rowBytes() const { return width * 4; }
    bool valid() const;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Longest side of the copy the quick locate reads, and the least either side
// may be scaled down to.
inline constexpr int locateSide = 720;
inline constexpr int locateMinSide = 16;

// The size of the locate copy of a frame: the frame's own size when its
// longer side is at most 720, else scaled so that it is 720, each side
// rounded (halves away from zero) and at least 16.
PixelSize reducedSize(int width, int height);

// The size of an image made with a long-side limit: never enlarged, each side
// rounded and at least 1.
PixelSize limitedSize(int width, int height, int longSide);

// A full-size copy of the frame in engine byte order. Nothing when the frame
// has no pixels, its sizes or row length do not fit its buffer, or the copy
// cannot be allocated.
std::optional<Bitmap> stillCopy(const ScanFrame& frame);

// Makes locate copies, reusing its buffer while the frame size stays.
class Reducer {
public:
    // The engine-order copy of the frame at reducedSize, valid until the next
    // call; nothing on a frame that cannot be read.
    const std::vector<std::uint8_t>* reduce(const ScanFrame& frame);
    PixelSize size() const { return m_size; }

private:
    std::vector<std::uint8_t> m_buffer;
    PixelSize m_size;
};

struct Located {
    bool ok = false;        // false: the frame could not be read
    PixelSize copy;         // size of the copy that was located in
    std::optional<ScanRect> box; // pixels of the copy, when a card was found
};

// Reduces the frame and runs the engine's quick locate on it.
Located locate(Reducer& reducer, const ScanFrame& frame);

// An opaque image (fourth byte 255) of at most `longSide` pixels on its long
// side, scaled by area averaging. Nothing on an invalid source or a failed
// allocation.
std::optional<Bitmap> makeImage(const Bitmap& source, int longSide);

// The engine's crop for a normalised crop rectangle on a still of the given
// size: the box widened by a tenth of its larger side on every side and cut
// to the still; (0, 0, 0, 0) without a crop.
struct EngineCrop {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool whole() const { return width == 0 || height == 0; }
    friend bool operator==(const EngineCrop&, const EngineCrop&) = default;
};
EngineCrop engineCrop(const std::optional<ScanRect>& crop, int stillWidth, int stillHeight);

// What the scanner reads of one image search.
struct SearchOutcome {
    int status = 2; // 0 read; anything else nothing read
    std::uint64_t locator = 0;
    int confidenceMilli = 0;
    std::uint32_t millis = 0;
    std::uint32_t cropX = 0;
    std::uint32_t cropY = 0;
    std::uint32_t cropWidth = 0;
    std::uint32_t cropHeight = 0;
    std::uint32_t attemptsRun = 0;
    std::uint32_t attemptsPlanned = 0;
    bool timedOut = false;
    friend bool operator==(const SearchOutcome&, const SearchOutcome&) = default;
};

SearchOutcome search(const Bitmap& still, std::uint32_t budgetMillis, EngineCrop crop);

} // namespace velmora::ScanImaging
