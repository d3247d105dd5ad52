#include "VelmoraVault/Platform/TextRecogniser/InkMask.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora {

namespace {

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixHolder = std::unique_ptr<Pix, PixDeleter>;

// A row of a grey Pix as its bytes in order: Leptonica keeps four to a
// word, the first in its most significant byte.
void bytesOfRow(const l_uint32* line, l_int32 words, std::uint8_t* bytes)
{
    for (l_int32 k = 0; k < words; ++k) {
        const l_uint32 four = line[k];
        bytes[4 * k] = static_cast<std::uint8_t>(four >> 24);
        bytes[4 * k + 1] = static_cast<std::uint8_t>(four >> 16);
        bytes[4 * k + 2] = static_cast<std::uint8_t>(four >> 8);
        bytes[4 * k + 3] = static_cast<std::uint8_t>(four);
    }
}

static_assert(std::endian::native == std::endian::little,
              "a grey row's words and a mask row's bytes are read eight pixels at a time as a little-endian machine "
              "lays them out");

// The paper's grey is taken a tile of this many pixels at a time.
constexpr l_int32 tileWidth = 10, tileHeight = 15;

// A byte of mask bits, its first pixel in the top bit, spread to the bytes
// of a 64-bit word laid over eight pixels of a grey row as Leptonica keeps
// them: 0xff where the bit is set. Two words of four pixels, each first in
// its most significant byte, put pixel p in byte p ^ 3 of the little-endian
// 64-bit word.
constexpr std::array<std::uint64_t, 256> spreadBits()
{
    std::array<std::uint64_t, 256> spread{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned p = 0; p < 8; ++p)
            if (bits & (0x80u >> p))
                spread[bits] |= std::uint64_t{0xff} << (8 * (p ^ 3));
    return spread;
}

// Leptonica's threshold of an 8-bit grey into print, one bit a pixel set
// where the grey is darker than `below`, the same to the bit, padding
// included. Leptonica takes a pixel's byte out of its word and compares it
// alone; here eight pixels are compared at once, each byte's top bit
// telling, and their bits gathered into the mask's byte by a multiply.
Pix* printOf(Pix* grey, l_int32 below)
{
    // The comparison below holds in each byte without a carry into the next
    // only for a threshold no higher than 128.
    if (below < 1 || below > 128)
        return nullptr;
    const l_int32 w = pixGetWidth(grey), h = pixGetHeight(grey);
    PixHolder print(pixCreate(w, h, 1));
    if (!print)
        return nullptr;
    pixCopyResolution(print.get(), grey);
    pixCopyInputFormat(print.get(), grey);
    const l_uint32* greyData = pixGetData(grey);
    const l_int32 greyWpl = pixGetWpl(grey);
    l_uint32* printData = pixGetData(print.get());
    const l_int32 printWpl = pixGetWpl(print.get());
    const auto groups = static_cast<std::size_t>((w + 7) / 8);
    const std::size_t wholeGroups = std::min(groups, static_cast<std::size_t>(greyWpl) / 2);
    constexpr std::uint64_t ones = 0x0101010101010101u, lowSeven = 0x7f * ones, tops = 0x80 * ones;
    const std::uint64_t toTop = static_cast<std::uint64_t>(128 - below) * ones;
    // The bits of the last byte that stand on pixels of the row.
    const auto lastBits = static_cast<std::uint8_t>(0xff00u >> (w % 8 == 0 ? 8 : w % 8));
    // Pixel p of the eight lies in byte p ^ 3 of the little-endian word
    // (four to a Leptonica word, the first most significant); its bit in
    // the mask's byte is 7 - p. A grey is under the threshold where neither
    // its own top bit nor that of its low seven bits raised by 128 - below
    // is set. The multiply gathers byte l's top bit into bit l of the top
    // byte; swapping the halves of that byte takes bit l to 7 - (l ^ 3).
    const auto printed = [&](std::uint64_t eight) {
        const std::uint64_t under = ~(((eight & lowSeven) + toTop) | eight) & tops;
        const auto gathered = static_cast<std::uint8_t>(((under >> 7) * 0x0102040810204080u) >> 56);
        return static_cast<std::uint8_t>(gathered << 4 | gathered >> 4);
    };
    for (l_int32 y = 0; y < h; ++y) {
        const l_uint32* greyLine = greyData + static_cast<std::ptrdiff_t>(y) * greyWpl;
        auto* printBytes = reinterpret_cast<std::uint8_t*>(printData + static_cast<std::ptrdiff_t>(y) * printWpl);
        for (std::size_t g = 0; g < wholeGroups; ++g) {
            std::uint64_t eight;
            std::memcpy(&eight, greyLine + 2 * g, sizeof eight);
            printBytes[g ^ 3] = printed(eight);
        }
        for (std::size_t g = wholeGroups; g < groups; ++g)
            printBytes[g ^ 3] = printed(greyLine[2 * g]);
        printBytes[(groups - 1) ^ 3] &= lastBits;
    }
    return print.release();
}

// Leptonica's dilation of the print by a brick 7 pixels across and then
// by one 7 pixels down: every pixel set that has print within three of it
// across and down, the image's outside taken as no print. Leptonica ORs
// seven shifted copies of the image into it each way, a pass over the
// image each; here each word takes its shifted neighbours across in one
// pass and the seven rows about it in another. The print's padding past
// the row's end must be clear, as `printOf` leaves it; so is the result's.
Pix* nearPrintOf(Pix* print)
{
    const l_int32 w = pixGetWidth(print), h = pixGetHeight(print), wpl = pixGetWpl(print);
    PixHolder near(pixCreate(w, h, 1));
    if (!near)
        return nullptr;
    pixCopyResolution(near.get(), print);
    pixCopyInputFormat(near.get(), print);
    const l_uint32* printData = pixGetData(print);
    const auto words = static_cast<std::size_t>(wpl);
    // A word's first pixel is its top bit: shifted down, pixels move right.
    const l_uint32 lastWord = w % 32 == 0 ? ~0u : ~(~0u >> (w % 32));
    std::vector<l_uint32> across(static_cast<std::size_t>(h) * words);
    for (l_int32 y = 0; y < h; ++y) {
        const l_uint32* line = printData + static_cast<std::ptrdiff_t>(y) * wpl;
        l_uint32* out = across.data() + static_cast<std::size_t>(y) * words;
        for (std::size_t i = 0; i < words; ++i) {
            const std::uint64_t before = i > 0 ? line[i - 1] : 0u, after = i + 1 < words ? line[i + 1] : 0u;
            const std::uint64_t fromLeft = before << 32 | line[i], fromRight = std::uint64_t{line[i]} << 32 | after;
            out[i] = line[i] | static_cast<l_uint32>((fromLeft >> 1) | (fromLeft >> 2) | (fromLeft >> 3)) |
                     static_cast<l_uint32>(((fromRight << 1) | (fromRight << 2) | (fromRight << 3)) >> 32);
        }
        out[words - 1] &= lastWord;
    }
    l_uint32* nearData = pixGetData(near.get());
    for (l_int32 y = 0; y < h; ++y) {
        l_uint32* out = nearData + static_cast<std::ptrdiff_t>(y) * wpl;
        for (l_int32 from = std::max(0, y - 3); from <= std::min(h - 1, y + 3); ++from) {
            const l_uint32* line = across.data() + static_cast<std::size_t>(from) * words;
            for (std::size_t i = 0; i < words; ++i)
                out[i] |= line[i];
        }
    }
    return near.release();
}

} // namespace

Pix* paperMap(Pix* grey)
{
    if (!grey || pixGetDepth(grey) != 8 || pixGetColormap(grey))
        return nullptr;
    // What is darker than this is print, and so is every pixel within three
    // of it across or down: none of them counts towards the paper's grey.
    constexpr l_int32 printBelow = 100;
    // A tile with fewer pixels of paper than this is a hole, filled from the
    // tiles about it.
    constexpr l_int32 fewestPaper = 50;
    PixHolder print(printOf(grey, printBelow));
    if (!print)
        return nullptr;
    PixHolder nearPrint(nearPrintOf(print.get()));
    print.reset();
    if (!nearPrint)
        return nullptr;
    const l_int32 w = pixGetWidth(grey), h = pixGetHeight(grey);
    PixHolder map(pixCreate((w + tileWidth - 1) / tileWidth, (h + tileHeight - 1) / tileHeight, 8));
    if (!map)
        return nullptr;

    // Only whole tiles are summed; those cut short at the right and bottom
    // are holes. A band of whole tiles is summed a row at a time, eight
    // pixels of it in a word: the print's pixels cleared out of the grey's
    // bytes, the kept bytes added into per-column sums (in 16-bit lanes, the
    // even and the odd bytes apart), the print's pixels counted per column
    // (in byte lanes). A band's tiles then take their columns' sums. Each
    // pixel so costs a few operations shared eight ways rather than a bit's
    // and a byte's lookup of its own.
    const l_int32 tilesAcross = w / tileWidth, tilesDown = h / tileHeight;
    const l_int32 summedWidth = tilesAcross * tileWidth;
    const auto groups = static_cast<std::size_t>((summedWidth + 7) / 8);
    static constexpr std::array<std::uint64_t, 256> spread = spreadBits();
    constexpr std::uint64_t lowBytes = 0x00ff00ff00ff00ffu, ones = 0x0101010101010101u;
    // A column's place in `sums`: the even bytes' four lanes of its group,
    // then the odd bytes'.
    constexpr std::array<std::size_t, 8> sumAt = [] {
        std::array<std::size_t, 8> at{};
        for (std::size_t p = 0; p < 8; ++p)
            at[p] = ((p ^ 3) & 1) * 4 + ((p ^ 3) >> 1);
        return at;
    }();
    std::vector<std::uint16_t> sums(8 * groups);
    std::vector<std::uint8_t> printed(8 * groups);
    const auto add = [](auto* lanes, std::uint64_t more) {
        std::uint64_t eight;
        std::memcpy(&eight, lanes, sizeof eight);
        eight += more;
        std::memcpy(lanes, &eight, sizeof eight);
    };
    const l_uint32* greyData = pixGetData(grey);
    const l_int32 greyWpl = pixGetWpl(grey);
    const l_uint32* printData = pixGetData(nearPrint.get());
    const l_int32 printWpl = pixGetWpl(nearPrint.get());
    l_uint32* mapData = pixGetData(map.get());
    const l_int32 mapWpl = pixGetWpl(map.get());
    // The groups that have both their grey words in the row; a last group
    // may have only its first.
    const std::size_t wholeGroups = std::min(groups, static_cast<std::size_t>(greyWpl) / 2);
    for (l_int32 band = 0; band < tilesDown; ++band) {
        std::fill(sums.begin(), sums.end(), std::uint16_t{0});
        std::fill(printed.begin(), printed.end(), std::uint8_t{0});
        for (l_int32 y = band * tileHeight; y < (band + 1) * tileHeight; ++y) {
            const l_uint32* greyLine = greyData + static_cast<std::ptrdiff_t>(y) * greyWpl;
            const auto* printBytes =
                reinterpret_cast<const std::uint8_t*>(printData + static_cast<std::ptrdiff_t>(y) * printWpl);
            const auto sumGroup = [&](std::size_t g, std::uint64_t eight) {
                const std::uint64_t near = spread[printBytes[g ^ 3]];
                const std::uint64_t kept = eight & ~near;
                add(&sums[8 * g], kept & lowBytes);
                add(&sums[8 * g + 4], (kept >> 8) & lowBytes);
                add(&printed[8 * g], near & ones);
            };
            for (std::size_t g = 0; g < wholeGroups; ++g) {
                std::uint64_t eight;
                std::memcpy(&eight, greyLine + 2 * g, sizeof eight);
                sumGroup(g, eight);
            }
            for (std::size_t g = wholeGroups; g < groups; ++g)
                sumGroup(g, greyLine[2 * g]);
        }
        l_uint32* mapLine = mapData + static_cast<std::ptrdiff_t>(band) * mapWpl;
        for (l_int32 tile = 0; tile < tilesAcross; ++tile) {
            l_int32 sum = 0, count = tileWidth * tileHeight;
            for (l_int32 x = tile * tileWidth; x < (tile + 1) * tileWidth; ++x) {
                const auto group = static_cast<std::size_t>(x) / 8, p = static_cast<std::size_t>(x) % 8;
                sum += sums[8 * group + sumAt[p]];
                count -= printed[8 * group + (p ^ 3)];
            }
            if (count >= fewestPaper)
                SET_DATA_BYTE(mapLine, tile, sum / count);
        }
    }
    if (pixFillMapHoles(map.get(), tilesAcross, tilesDown, L_FILL_BLACK))
        return nullptr;
    pixCopyResolution(map.get(), grey);
    return map.release();
}

Pix* inkMask(Pix* grey)
{
    if (!grey || pixGetDepth(grey) != 8 || pixGetColormap(grey))
        return nullptr;
    constexpr l_int32 paper = 230;
    constexpr l_int32 ink = paper - 12;
    PixHolder map(paperMap(grey));
    PixHolder gain(map && pixGetWidth(map.get()) >= 5 && pixGetHeight(map.get()) >= 5
                       ? pixGetInvBackgroundMap(map.get(), paper, 2, 1)
                       : nullptr);
    const l_int32 w = pixGetWidth(grey), h = pixGetHeight(grey);
    if (!gain || w < 3 || h < 3) {
        PixHolder even(pixBackgroundNorm(grey, nullptr, nullptr, tileWidth, tileHeight, 100, 50, paper, 2, 1));
        if (!even)
            return nullptr;
        PixHolder smooth(pixBlockconvGray(even.get(), nullptr, 1, 1));
        if (!smooth)
            return nullptr;
        return pixThresholdToBinary(smooth.get(), ink);
    }
    PixHolder mask(pixCreate(w, h, 1));
    if (!mask)
        return nullptr;
    const l_int32 tilesAcross = pixGetWidth(gain.get()), tilesDown = pixGetHeight(gain.get());
    const l_uint32* greyData = pixGetData(grey);
    const l_int32 greyWpl = pixGetWpl(grey);
    const l_uint32* gainData = pixGetData(gain.get());
    const l_int32 gainWpl = pixGetWpl(gain.get());
    const auto width = static_cast<std::size_t>(w);

    // Row y evened as Leptonica evens it: each pixel times its tile's gain,
    // over 256, at most white. Pixels past the map's last tile stay 0, as
    // Leptonica leaves them. Leptonica leaves the first row and column out
    // of the 3 by 3 sums about each pixel (row 0 takes row 1 alone, row 1
    // rows 1 and 2, the last row itself and the one before; and so
    // across): held here as 0, they leave every sum the same as one over
    // the whole window, the row and column past the last counted 0 too.
    // Sums are taken four at a time, in the four 16-bit lanes of a 64-bit
    // word (a sum of nine greys fits in 12 bits): the rows are padded to
    // whole words.
    const std::size_t padded = (width + 2 + 3) / 4 * 4;
    std::vector<std::uint8_t> bytes(std::max(padded, static_cast<std::size_t>(greyWpl) * 4));
    std::vector<std::uint32_t> gains(padded);
    // The evened pixels are held one along, so that the column before the
    // first is 0; a row's sums across are the pixel x's at x.
    std::vector<std::uint16_t> evened(padded + 4);
    const auto lanes = [](const std::uint16_t* at) {
        std::uint64_t four;
        std::memcpy(&four, at, sizeof four);
        return four;
    };
    const auto summedRow = [&](l_int32 y, std::vector<std::uint16_t>& sums) {
        if (y <= 0 || y >= h || y / tileHeight >= tilesDown) {
            std::fill(sums.begin(), sums.end(), std::uint16_t{0});
            return;
        }
        if (y % tileHeight == 0 || y == 1) {
            std::fill(gains.begin(), gains.end(), 0u);
            const l_uint32* tiles = gainData + static_cast<std::ptrdiff_t>(y / tileHeight) * gainWpl;
            for (l_int32 tile = 0; tile < tilesAcross; ++tile)
                std::fill(gains.begin() + tile * tileWidth, gains.begin() + std::min(w, (tile + 1) * tileWidth),
                          GET_DATA_TWO_BYTES(tiles, tile));
            gains[0] = 0;
        }
        bytesOfRow(greyData + static_cast<std::ptrdiff_t>(y) * greyWpl, greyWpl, bytes.data());
        for (std::size_t x = 0; x < padded; ++x)
            evened[x + 1] = static_cast<std::uint16_t>(std::min<std::uint32_t>(bytes[x] * gains[x] >> 8, 255));
        for (std::size_t x = 0; x < padded; x += 4) {
            const std::uint64_t three = lanes(&evened[x]) + lanes(&evened[x + 1]) + lanes(&evened[x + 2]);
            std::memcpy(&sums[x], &three, sizeof three);
        }
    };
    // The smoothed grey Leptonica rounds a sum of nine to, and the least sum
    // it rounds to no ink (it rises with the sum).
    const l_float32 norm = 1.0 / (3.0f * 3);
    std::array<std::uint8_t, 9 * 255 + 1> smoothed{};
    for (std::size_t sum = 0; sum < smoothed.size(); ++sum)
        smoothed[sum] = static_cast<std::uint8_t>(norm * static_cast<l_int32>(sum) + 0.5);
    const auto paperFrom = static_cast<std::uint16_t>(
        std::find_if(smoothed.begin(), smoothed.end(), [](std::uint8_t value) { return value >= ink; }) -
        smoothed.begin());
    // An edge pixel, summed over fewer, is scaled up after that rounding by
    // the share of a full window it missed, in single precision.
    const auto share = [](l_int32 at, l_int32 size) {
        return at == 0 ? 3.0f : at == 1 || at == size - 1 ? 1.5f : 1.0f;
    };
    const auto edgeIsInk = [&](std::uint16_t sum, l_float32 down, l_float32 across) {
        const l_int32 value = smoothed[sum];
        return static_cast<l_uint8>(std::min<l_float32>(static_cast<l_float32>(value) * down * across, 255)) < ink;
    };

    // The sums across of rows y - 1, y and y + 1, each kept while the rows
    // below it need it (row -1 is 0, as row 0 is).
    std::array<std::vector<std::uint16_t>, 3> rows;
    for (auto& row : rows)
        row.assign(padded, 0);
    summedRow(1, rows[1]);
    std::vector<std::uint16_t> sums(padded);
    // A lane holding a sum of paper has its top bit set once this is added.
    const std::uint64_t laneTops = 0x8000800080008000u;
    const std::uint64_t toTop = 0x0001000100010001u * (0x8000u - paperFrom);
    l_uint32* maskData = pixGetData(mask.get());
    const l_int32 maskWpl = pixGetWpl(mask.get());
    for (l_int32 y = 0; y < h; ++y) {
        const std::uint16_t* above = rows[static_cast<std::size_t>(y + 2) % 3].data();
        const std::uint16_t* here = rows[static_cast<std::size_t>(y) % 3].data();
        const std::uint16_t* below = rows[static_cast<std::size_t>(y + 1) % 3].data();
        for (std::size_t x = 0; x < padded; x += 4) {
            const std::uint64_t three = lanes(above + x) + lanes(here + x) + lanes(below + x);
            std::memcpy(&sums[x], &three, sizeof three);
        }
        l_uint32* line = maskData + static_cast<std::ptrdiff_t>(y) * maskWpl;
        const l_float32 down = share(y, h);
        if (down != 1.0f) {
            for (l_int32 x = 0; x < w; ++x)
                if (edgeIsInk(sums[static_cast<std::size_t>(x)], down, share(x, w)))
                    SET_DATA_BIT(line, x);
        } else {
            for (l_int32 x : {0, 1, w - 1})
                if (edgeIsInk(sums[static_cast<std::size_t>(x)], 1.0f, share(x, w)))
                    SET_DATA_BIT(line, x);
            // Four sums of paper at a time are passed over.
            for (std::size_t x = 0; x + 1 < width; x += 4)
                if (((lanes(&sums[x]) + toTop) & laneTops) != laneTops)
                    for (std::size_t k = std::max<std::size_t>(x, 2); k < x + 4 && k + 1 < width; ++k)
                        if (sums[k] < paperFrom)
                            line[k >> 5] |= 0x80000000u >> (k & 31);
        }
        // The rows move up one; the row after the next is summed.
        summedRow(y + 2, rows[static_cast<std::size_t>(y + 2) % 3]);
    }
    return mask.release();
}

} // namespace velmora
