#include "VelmoraVault/Scanner/ScanImaging.h"

#include "velmora-decode/velmora_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace velmora {

double scannerUptime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double FrameSource::now() const
{
    return scannerUptime();
}

} // namespace velmora

namespace velmora::ScanImaging {

namespace {

// Sides beyond this are refused before any size arithmetic.
constexpr int maxSide = static_cast<int>(VELMORA_IMAGE_MAX_SIDE);

int roundSide(double value, int least)
{
    return std::max(least, static_cast<int>(std::round(value)));
}

bool frameFits(const ScanFrame& frame)
{
    if (!frame.bgra || frame.width < 1 || frame.height < 1 || frame.width > maxSide || frame.height > maxSide) {
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(frame.rowBytes);
    if (frame.rowBytes < 4 * frame.width) return false;
    const std::size_t needed = row * static_cast<std::size_t>(frame.height - 1) + 4 * static_cast<std::size_t>(frame.width);
    return frame.bgra->size() >= needed;
}

// For each output index, the source indices it covers and how much of each:
// output i stands for the source interval [i·s, (i+1)·s), s = source / output.
// Every index gets the same number of taps (padded with zero weights, kept
// inside the source) so that the inner loops have a fixed length.
struct Taps {
    int count = 1;
    std::vector<int> first;
    std::vector<float> weight; // count per output index
};

Taps tapsFor(int source, int output)
{
    const double s = static_cast<double>(source) / output;
    std::vector<int> starts(static_cast<std::size_t>(output));
    std::vector<std::vector<double>> parts(static_cast<std::size_t>(output));
    int count = 1;
    for (int i = 0; i < output; ++i) {
        const double a = i * s;
        const double b = std::min(static_cast<double>(source), a + s);
        // Rounding must not add a tap of almost no weight: every extra tap
        // costs a pass over the whole image.
        const int j0 = std::min(source - 1, static_cast<int>(std::floor(a + 1e-9)));
        const int j1 = std::max(j0 + 1, std::min(source, static_cast<int>(std::ceil(b - 1e-9))));
        auto& w = parts[static_cast<std::size_t>(i)];
        double total = 0.0;
        for (int j = j0; j < j1; ++j) {
            const double part = std::max(0.0, std::min(b, j + 1.0) - std::max(a, static_cast<double>(j)));
            w.push_back(part);
            total += part;
        }
        for (double& part : w) part = total > 0 ? part / total : 1.0 / static_cast<double>(w.size());
        starts[static_cast<std::size_t>(i)] = j0;
        count = std::max(count, j1 - j0);
    }
    Taps t;
    t.count = count;
    t.first.resize(static_cast<std::size_t>(output));
    t.weight.assign(static_cast<std::size_t>(output) * static_cast<std::size_t>(count), 0.0f);
    for (int i = 0; i < output; ++i) {
        const auto& w = parts[static_cast<std::size_t>(i)];
        // Start early enough that every tap stays inside the source.
        const int first = std::max(0, std::min(starts[static_cast<std::size_t>(i)], source - count));
        const int shift = starts[static_cast<std::size_t>(i)] - first;
        t.first[static_cast<std::size_t>(i)] = first;
        for (std::size_t k = 0; k < w.size(); ++k) {
            t.weight[static_cast<std::size_t>(i) * static_cast<std::size_t>(count) + static_cast<std::size_t>(shift) + k] =
                static_cast<float>(w[k]);
        }
    }
    return t;
}

// Four channels at once, as the compiler's vector type.
typedef float Channels __attribute__((vector_size(16)));
typedef int ChannelInts __attribute__((vector_size(16)));

// One output row from one row of vertically combined values.
template <int K>
void scaleRow(const float* acc, const Taps& across, int dw, std::uint8_t* out, int r, int b, bool opaque)
{
    const int count = K > 0 ? K : across.count;
    const Channels low = {0.0f, 0.0f, 0.0f, 0.0f};
    const Channels high = {255.0f, 255.0f, 255.0f, 255.0f};
    const Channels half = {0.5f, 0.5f, 0.5f, 0.5f};
    for (int x = 0; x < dw; ++x) {
        const std::size_t xi = static_cast<std::size_t>(x);
        const float* a = acc + static_cast<std::size_t>(across.first[xi]) * 4;
        const float* w = across.weight.data() + xi * static_cast<std::size_t>(count);
        Channels c = low;
        for (int k = 0; k < count; ++k) {
            Channels v;
            std::memcpy(&v, a + 4 * k, sizeof v);
            c += w[k] * v;
        }
        c += half;
        c = c < low ? low : c;
        c = c > high ? high : c;
        const ChannelInts n = __builtin_convertvector(c, ChannelInts);
        out[4 * xi + 0] = static_cast<std::uint8_t>(n[r]);
        out[4 * xi + 1] = static_cast<std::uint8_t>(n[1]);
        out[4 * xi + 2] = static_cast<std::uint8_t>(n[b]);
        out[4 * xi + 3] = opaque ? 255 : static_cast<std::uint8_t>(n[3]);
    }
}

// Area-averaged scaling of 4-byte pixels. `swap` exchanges the first and third
// byte of each pixel; `opaque` writes 255 as the fourth.
void scale(const std::uint8_t* src, int sw, int sh, std::size_t srcRow, std::uint8_t* dst, int dw, int dh, bool swap,
           bool opaque)
{
    const Taps across = tapsFor(sw, dw);
    const Taps down = tapsFor(sh, dh);
    const std::size_t rowValues = static_cast<std::size_t>(sw) * 4;
    std::vector<float> acc(rowValues);
    const int r = swap ? 2 : 0;
    const int b = swap ? 0 : 2;
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const std::size_t yi = static_cast<std::size_t>(y);
        for (int k = 0; k < down.count; ++k) {
            const float w = down.weight[yi * static_cast<std::size_t>(down.count) + static_cast<std::size_t>(k)];
            if (w == 0.0f) continue;
            const std::uint8_t* row = src + static_cast<std::size_t>(down.first[yi] + k) * srcRow;
            float* a = acc.data();
            for (std::size_t v = 0; v < rowValues; ++v) a[v] += w * static_cast<float>(row[v]);
        }
        std::uint8_t* out = dst + yi * static_cast<std::size_t>(dw) * 4;
        switch (across.count) {
        case 1: scaleRow<1>(acc.data(), across, dw, out, r, b, opaque); break;
        case 2: scaleRow<2>(acc.data(), across, dw, out, r, b, opaque); break;
        case 3: scaleRow<3>(acc.data(), across, dw, out, r, b, opaque); break;
        case 4: scaleRow<4>(acc.data(), across, dw, out, r, b, opaque); break;
        default: scaleRow<0>(acc.data(), across, dw, out, r, b, opaque); break;
        }
    }
}

// Copies rows of 4-byte pixels, exchanging the first and third byte.
void exchangeCopy(const std::uint8_t* src, int width, int height, std::size_t srcRow, std::uint8_t* dst)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = src + static_cast<std::size_t>(y) * srcRow;
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            out[4 * x + 0] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x + 0];
            out[4 * x + 3] = in[4 * x + 3];
        }
    }
}

} // namespace

bool Bitmap::valid() const
{
    return bytes && width >= 1 && height >= 1 && width <= maxSide && height <= maxSide &&
           bytes->size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

PixelSize reducedSize(int width, int height)
{
    const int larger = std::max(width, height);
    if (larger <= locateSide) return PixelSize{width, height};
    const double s = static_cast<double>(locateSide) / larger;
    return PixelSize{roundSide(s * width, locateMinSide), roundSide(s * height, locateMinSide)};
}

PixelSize limitedSize(int width, int height, int longSide)
{
    const double s = std::min(1.0, static_cast<double>(longSide) / std::max({width, height, 1}));
    return PixelSize{roundSide(s * width, 1), roundSide(s * height, 1)};
}

std::optional<Bitmap> stillCopy(const ScanFrame& frame)
{
    if (!frameFits(frame)) return std::nullopt;
    try {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(frame.width) *
                                                                 static_cast<std::size_t>(frame.height) * 4);
        exchangeCopy(frame.bgra->data(), frame.width, frame.height, static_cast<std::size_t>(frame.rowBytes),
                     bytes->data());
        return Bitmap{frame.width, frame.height, std::move(bytes)};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

const std::vector<std::uint8_t>* Reducer::reduce(const ScanFrame& frame)
{
    if (!frameFits(frame)) return nullptr;
    const PixelSize size = reducedSize(frame.width, frame.height);
    try {
        if (size != m_size) {
            m_buffer.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4, 0);
            m_size = size;
        }
    } catch (const std::bad_alloc&) {
        m_buffer.clear();
        m_size = PixelSize{};
        return nullptr;
    }
    const std::size_t row = static_cast<std::size_t>(frame.rowBytes);
    if (size.width == frame.width && size.height == frame.height) {
        exchangeCopy(frame.bgra->data(), frame.width, frame.height, row, m_buffer.data());
    } else {
        scale(frame.bgra->data(), frame.width, frame.height, row, m_buffer.data(), size.width, size.height, true,
              false);
    }
    return &m_buffer;
}

Located locate(Reducer& reducer, const ScanFrame& frame)
{
    const std::vector<std::uint8_t>* copy = reducer.reduce(frame);
    if (!copy) return Located{};
    const PixelSize size = reducer.size();
    const VelmoraLocateResult r =
        velmora_locate(copy->data(), static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                       static_cast<std::uint32_t>(size.width) * 4);
    Located out{true, size, std::nullopt};
    if (r.found == 1) out.box = ScanRect{double(r.x), double(r.y), double(r.w), double(r.h)};
    return out;
}

std::optional<Bitmap> makeImage(const Bitmap& source, int longSide)
{
    if (!source.valid() || longSide < 1) return std::nullopt;
    const PixelSize size = limitedSize(source.width, source.height, longSide);
    try {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size.width) *
                                                                 static_cast<std::size_t>(size.height) * 4);
        scale(source.bytes->data(), source.width, source.height, static_cast<std::size_t>(source.rowBytes()),
              bytes->data(), size.width, size.height, false, true);
        return Bitmap{size.width, size.height, std::move(bytes)};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

EngineCrop engineCrop(const std::optional<ScanRect>& crop, int stillWidth, int stillHeight)
{
    if (!crop) return EngineCrop{};
    const double w = stillWidth;
    const double h = stillHeight;
    const double m = 0.1 * std::max(crop->width * w, crop->height * h);
    const double x0 = std::max(crop->minX() * w - m, 0.0);
    const double y0 = std::max(crop->minY() * h - m, 0.0);
    const double x1 = std::min(crop->maxX() * w + m, w);
    const double y1 = std::min(crop->maxY() * h + m, h);
    // Cut toward zero; a rectangle turned inside out has no size.
    auto cut = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::trunc(v), 0.0, 4294967295.0)); };
    return EngineCrop{cut(x0), cut(y0), cut(std::max(x1 - x0, 0.0)), cut(std::max(y1 - y0, 0.0))};
}

SearchOutcome search(const Bitmap& still, std::uint32_t budgetMillis, EngineCrop crop)
{
    if (!still.valid()) return SearchOutcome{};
    const VelmoraSearchResult r =
        velmora_search(still.bytes->data(), static_cast<std::uint32_t>(still.width),
                       static_cast<std::uint32_t>(still.height), static_cast<std::uint32_t>(still.rowBytes()),
                       budgetMillis, crop.x, crop.y, crop.width, crop.height);
    return SearchOutcome{r.status,      r.locator, r.confidence_milli, r.millis,         r.crop_x,
                         r.crop_y,      r.crop_w,  r.crop_h,           r.attempts_run,   r.attempts_planned,
                         r.timed_out == 1};
}

} // namespace velmora::ScanImaging
