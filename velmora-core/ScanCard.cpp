/*
 * Lays out the scan card from its symbols and writes it as JSON. One position x moves from left to
 * right and the trace grows with it: an anchor, the sync cycles, one cycle for each symbol, then
 * two more anchors. The final x is the card's width, so corners and check marks can only be placed
 * after the trace is complete. All lengths derive from the amplitude a, and scaling down happens
 * only when the text is written.
 */
#include "velmora-core/ScanCard.h"

#include "velmora-core/EngineStop.h"
#include "velmora-core/PathText.h"
#include "velmora-core/WaveGeometry.h"

#include <algorithm>

namespace velmora::engine {

namespace {

// Draws a closed triangle as its own shape and leaves x alone; the caller adds the 6 * amp.hi it
// occupies.
void append_anchor_outline(CardGeometry& card, std::int64_t x, const AmplitudeSet& amp, std::int64_t full)
{
    Polyline outline;
    append_point(outline, x, 0);
    append_point(outline, x + 3 * amp.hi, full);
    append_point(outline, x + 6 * amp.hi, 0);
    outline.push_back(outline.front());   // closed: repeats the start
    card.anchors.push_back(std::move(outline));
}

// Assumes the trace already stands at (x, 0), so only the peak and the foot are added.
void append_anchor_tooth(Polyline& trace, std::int64_t x, const AmplitudeSet& amp, std::int64_t full)
{
    append_point(trace, x + 3 * amp.hi, full);
    append_point(trace, x + 6 * amp.hi, 0);
}

// Corner and check shapes are written point by point: their points are never
// equal neighbours, and closing them repeats the first point on purpose.
Polyline shape(std::initializer_list<std::pair<std::int64_t, std::int64_t>> points)
{
    Polyline out;
    for (auto [x, y] : points) {
        out.push_back(Point{checked_i32(x, "geometry x overflows i32 sub-unit space"),
                            checked_i32(y, "geometry y overflows i32 sub-unit space")});
    }
    return out;
}

void append_quoted_paths(std::string& out, const std::vector<Polyline>& lines)
{
    out += '[';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        out += '"';
        out += path_text(lines[i], 1, CARD_PATH_SCALE_DEN, 0, 0);
        out += '"';
    }
    out += ']';
}

} // namespace

CardMetrics card_metrics(std::int64_t a)
{
    const AmplitudeSet amp = amplitude_set(a);
    CardMetrics m;
    m.half = (a + 1) / 2;
    m.quarter = (a + 2) / 4;
    m.cycle = (5 * a + 1) / 2;
    // Clearing the low two bits makes full exactly 4 * amp.hi, so an anchor falls 4 units for
    // every 3 across, like the payload teeth. For a = 258 it is 256.
    m.full = a & ~std::int64_t{3};
    m.tick = std::max<std::int64_t>(1, (m.quarter + 2) / 4);
    m.y_top = -a;
    m.y_bottom = 2 * a;
    for (std::int64_t k = 0; k <= CARD_SYMBOL_LEVELS; ++k) {
        m.symbol_amplitude[k] =
            std::clamp(amp.lo + div_round(k * (amp.hi - amp.lo), CARD_SYMBOL_LEVELS), amp.lo, amp.hi);
    }
    return m;
}

CardGeometry card_layout(std::span<const std::uint8_t> symbols, const CardLayout& layout, std::int64_t a)
{
    // payload_cycles serves only this check; the loop below draws one cycle for each symbol it is
    // given.
    if (symbols.size() != layout.payload_cycles) {
        engine_stop("symbol count must equal layout.payload_cycles (" + std::to_string(symbols.size())
                    + " symbols, " + std::to_string(layout.payload_cycles) + " payload_cycles)");
    }
    const AmplitudeSet amp = amplitude_set(a);
    const CardMetrics m = card_metrics(a);

    CardGeometry card;
    Polyline& trace = card.trace;
    append_point(trace, 0, 0);
    std::int64_t x = m.half;
    append_point(trace, x, 0);

    append_anchor_outline(card, x, amp, m.full);
    append_anchor_tooth(trace, x, amp, m.full);
    x += 6 * amp.hi;
    x += m.half;
    append_point(trace, x, 0);

    for (unsigned i = 0; i < layout.sync_cycles; ++i) {
        // For a = 256 the peak lies 448 into the cycle and the fall takes 192, which together make
        // the full 640.
        x += m.cycle - 3 * amp.hi;
        append_point(trace, x, m.full);
        x += 3 * amp.hi;
        append_point(trace, x, 0);
    }

    x += m.half;
    append_point(trace, x, 0);

    for (std::uint8_t s : symbols) {
        // The low two bits choose the height and bit 2 the shape. With a = 256 and t = 64, a clear
        // bit rises over 448 and falls over 192; a set bit rises over 230, falls over 192 and
        // leaves 218 flat.
        const std::int64_t t = m.symbol_amplitude[s & 3];
        const std::int64_t d = 4 * t;
        // Bit 2 clear: a slow rise over the whole cycle; set: a quick tooth.
        const std::int64_t rise = (s & 4) == 0 ? m.cycle - 3 * t : div_round(9 * d, 10);
        append_point(trace, x + rise, d);
        const std::int64_t tooth_end = x + rise + 3 * t;
        append_point(trace, tooth_end, 0);
        x += m.cycle;
        // A slow rise ends exactly at the cycle's end, so only a quick tooth needs the flat
        // stretch back to x.
        if (tooth_end < x) {
            append_point(trace, x, 0);
        }
    }

    x += m.half;
    append_point(trace, x, 0);

    append_anchor_outline(card, x, amp, m.full);
    append_anchor_tooth(trace, x, amp, m.full);
    x += 6 * amp.hi;
    x += m.quarter;
    append_point(trace, x, 0);

    append_anchor_outline(card, x, amp, m.full);
    append_anchor_tooth(trace, x, amp, m.full);
    x += 6 * amp.hi;
    x += m.half;
    append_point(trace, x, 0);

    // For a = 256 with the standard layout, w is 34496: 51 cycles of 640, three anchors of 384,
    // five halves of 128 and one quarter of 64.
    const std::int64_t w = x;
    const std::int64_t l = m.half;
    // Fewer corner marks drop the later cases first, and numbers above CARD_MAX_CORNERS are cut to
    // it.
    const std::size_t corners = std::min<std::size_t>(layout.corner_marks, CARD_MAX_CORNERS);
    for (std::size_t i = 0; i < corners; ++i) {
        switch (i) {
        case 0:
            card.corners.push_back(shape({{0, m.y_top + l}, {0, m.y_top}, {l, m.y_top}}));
            break;
        case 1:
            card.corners.push_back(shape({{w - l, m.y_top}, {w, m.y_top}, {w, m.y_top + l}}));
            break;
        case 2:
            card.corners.push_back(shape({{w, m.y_bottom - l}, {w, m.y_bottom}, {w - l, m.y_bottom}}));
            break;
        default:
            card.corners.push_back(shape({{l, m.y_bottom}, {0, m.y_bottom}, {0, m.y_bottom - l}}));
            break;
        }
    }

    for (std::int64_t i = 0; i < layout.check_marks; ++i) {
        // Marks are 6 ticks wide and start 12 ticks apart, counted back from w - m.half. For a =
        // 256 a tick is 16, so the last of eight starts at 34176 and ends at 34272.
        const std::int64_t xi = w - m.half - 12 * m.tick * (layout.check_marks - i);
        const std::int64_t yb = m.y_bottom;
        card.checks.push_back(shape({{xi, yb - 4 * m.tick},
                                     {xi + 3 * m.tick, yb},
                                     {xi + 6 * m.tick, yb - 4 * m.tick},
                                     {xi, yb - 4 * m.tick}}));
    }

    card.width = checked_i32(w, "scan card width overflows i32");
    card.y_top = checked_i32(m.y_top, "scan card y_top overflows i32");
    card.y_bottom = checked_i32(m.y_bottom, "scan card y_bottom overflows i32");
    return card;
}

std::string card_geometry_json(const CardGeometry& card)
{
    std::string out;
    out.reserve(2048);
    out += "{\"trace_path\":\"";
    // Path text holds only letters, digits, minus signs and spaces, so it needs no JSON escaping.
    out += path_text(card.trace, 1, CARD_PATH_SCALE_DEN, 0, 0);
    out += "\",\"anchor_paths\":";
    append_quoted_paths(out, card.anchors);
    out += ",\"corner_paths\":";
    append_quoted_paths(out, card.corners);
    out += ",\"check_paths\":";
    append_quoted_paths(out, card.checks);

    const std::int64_t min_x = -CARD_VIEW_MARGIN;
    const std::int64_t min_y = div_round(card.y_top, CARD_PATH_SCALE_DEN) - CARD_VIEW_MARGIN;
    const std::int64_t width = div_round(card.width, CARD_PATH_SCALE_DEN) + 2 * CARD_VIEW_MARGIN;
    // min_y already includes the upper margin, so one more is added here, while the width needs
    // both.
    const std::int64_t height = div_round(card.y_bottom, CARD_PATH_SCALE_DEN) - min_y + CARD_VIEW_MARGIN;
    out += ",\"view_box\":[" + std::to_string(min_x) + ',' + std::to_string(min_y) + ','
        + std::to_string(width) + ',' + std::to_string(height) + "]}";
    return out;
}

std::string card_json(Material material)
{
    // The payload built from the mark number supplies both the symbols and the layout, so their
    // cycle counts agree and the check in card_layout holds.
    const EncodedPayload encoded = encode_payload(MarkPayload::make(mark_id(material)));
    const CardGeometry card = card_layout(encoded.symbols, encoded.layout, MASTER_AMPLITUDE);
    return card_geometry_json(card);
}

} // namespace velmora::engine
