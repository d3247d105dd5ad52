/*
 * Turns a mark's key into a wave in two steps. style_from_key unpacks two bytes per segment into
 * small fields, and wave_geometry walks the segments from left to right, moving one running x
 * forward and adding points as it goes. Each segment starts and ends on the baseline, so
 * neighbours join without a link between them. The arithmetic is on integers only, with divisions
 * rounded to the nearest unit.
 */
#include "velmora-core/WaveGeometry.h"

#include <algorithm>

namespace velmora::engine {

Style style_from_key(const StyleKey& key)
{
    Style style;
    bool previous_was_rest = false;
    for (std::size_t s = 0; s < STYLE_SEGMENTS; ++s) {
        // The first byte holds kind, level and shape in 2, 3 and 3 bits: 0x9f is kind 2, level 3,
        // shape 7. The second holds gap, count and decay in 4, 2 and 2 bits.
        const std::uint8_t b = key[2 * s];
        const std::uint8_t c = key[2 * s + 1];
        Segment seg;
        seg.kind = b >> 6;
        seg.level = (b >> 3) & 7;
        seg.shape = b & 7;
        seg.gap = c >> 4;
        seg.decay = c & 3;
        switch (seg.kind) {
        case KIND_SAWTOOTH_BURST:
            seg.count = static_cast<std::uint8_t>(1 + ((c >> 2) & 3));
            break;
        case KIND_EVEN_BURST:
            seg.count = static_cast<std::uint8_t>(2 + ((c >> 2) & 3));
            break;
        default:
            seg.count = 1;
            break;
        }
        // No two rests in a row: the second becomes a single tooth.
        if (seg.kind == KIND_FLAT_REST && previous_was_rest) {
            seg.kind = KIND_SINGLE_TOOTH;
            seg.count = 1;
        }
        // Uses the changed kind, so four rests in a row become rest, tooth, rest, tooth.
        previous_was_rest = seg.kind == KIND_FLAT_REST;
        style.segments[s] = seg;
    }
    return style;
}

Polyline wave_geometry(const Style& style, std::int64_t a)
{
    const AmplitudeSet amp = amplitude_set(a);
    Polyline line;
    append_point(line, 0, 0);
    std::int64_t x = 0;
    for (const Segment& seg : style.segments) {
        // Flat run of 0.7 A to 2.7 A.
        x += ((4 * seg.gap + 21) * a + 15) / 30;
        append_point(line, x, 0);
        switch (seg.kind) {
        case KIND_SINGLE_TOOTH: {
            const std::int64_t t = level_amplitude(amp, seg.level);
            append_point(line, x + 3 * t, 4 * t);
            x += 6 * t;
            append_point(line, x, 0);
            break;
        }
        case KIND_SAWTOOTH_BURST: {
            const std::int64_t a0 = level_amplitude(amp, seg.level);
            // The last tooth ends up 15 percent smaller per decay step, whatever the count. With
            // one tooth g is 0, and the test on j keeps it from being a divisor.
            const std::int64_t g = 300 * (seg.count - 1);
            for (std::int64_t j = 0; j < seg.count; ++j) {
                std::int64_t t = a0;
                if (j != 0 && seg.decay != 0 && seg.count >= 2) {
                    t = std::clamp(div_round(a0 * (g - 45 * seg.decay * j), g), amp.lo, amp.hi);
                }
                const std::int64_t e = 4 * t;
                // The fall takes 3t and shape sets the whole width: for t = 29 and shape 0 that is
                // 220, so the rise is 133.
                const std::int64_t rise =
                    std::max(div_round(9 * e, 10), div_round((1330 + 130 * seg.shape) * e, 700) - 3 * t);
                x += rise;
                append_point(line, x, e);
                x += 3 * t;
                append_point(line, x, 0);
            }
            break;
        }
        case KIND_EVEN_BURST:
            for (std::int64_t j = 0; j < seg.count; ++j) {
                append_point(line, x + 3 * amp.mid, 4 * amp.mid);
                x += 6 * amp.mid;
                append_point(line, x, 0);
                if (j + 1 < seg.count) {
                    // Tooth starts are 7.6 mid apart: for mid = 45, 342 - 270 leaves 72 flat.
                    x += div_round(76 * amp.mid, 10) - 6 * amp.mid;
                    append_point(line, x, 0);
                }
            }
            break;
        default: {
            const std::int64_t t = level_amplitude(amp, seg.level);
            x += div_round(32 * t, 5);
            append_point(line, x, 0);
            break;
        }
        }
    }
    x += (9 * a + 5) / 10;
    append_point(line, x, 0);
    return line;
}

} // namespace velmora::engine
