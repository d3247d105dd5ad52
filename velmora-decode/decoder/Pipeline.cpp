/*
 * Takes a packed image down to symbol readings in numbered stages and stops at the first that
 * fails. run_pipeline thresholds the smoothed luma and checks for line structure (0), finds the
 * ticks and rectifies the card through a homography (1), chooses between the two half-turn
 * readings and checks the trace (2), matches the saw (3) and demodulates (4). Stage entries are
 * pushed in that order, and a failure carries those made so far. The functions before it each
 * measure or convert one input and keep no state between calls.
 */
#include "velmora-decode/decoder/Pipeline.h"

#include "velmora-decode/decoder/Orientation.h"
#include "velmora-decode/decoder/Rectify.h"
#include "velmora-decode/decoder/Sync.h"

namespace velmora::decode {

namespace {

Reading to_reading(const Demodulation &d) { return Reading(d.symbols.begin(), d.symbols.end()); }

PipelineFailure failure(StageList stages, const char *message, std::uint8_t stage) {
    return PipelineFailure{std::move(stages), message, stage};
}

std::uint16_t limit_u16(float v) { return std::min<std::uint16_t>(to_unsigned<std::uint16_t>(double(v)), 65535); }

} // namespace

// Blurs in two passes, rows into H and then columns of H into the output, which costs two short
// sums per pixel instead of a full square. Samples beyond an edge repeat the edge pixel. sigma
// must not be zero, since the weights divide by it; run_pipeline skips the call in that case.
GrayImage gaussian_blur(const GrayImage &image, float sigma) {
    // The kernel reaches three sigma to either side: sigma 0.8 gives r = 3 and 7 weights.
    const std::int64_t r = std::int64_t(std::ceil(3.0f * sigma));
    std::vector<float> k;
    float sum = 0.0f;
    for (std::int64_t i = -r; i <= r; ++i) {
        const float w = std::exp(-float(i * i) / (sigma * (2.0f * sigma)));
        k.push_back(w);
    }
    for (float w : k) sum += w;
    // Scaling the weights to a sum of 1 keeps flat areas at their level, so thresholds taken
    // afterwards stay comparable.
    for (float &w : k) w /= sum;
    const std::int64_t w = std::int64_t(image.width), h = std::int64_t(image.height);
    GrayImage H = GrayImage::filled(image.width, image.height, 0.0f);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            float s = 0.0f;
            for (std::int64_t j = 0; j <= 2 * r; ++j)
                s += k[std::size_t(j)] * image.data[std::size_t(y * w + std::clamp<std::int64_t>(x - r + j, 0, w - 1))];
            H.data[std::size_t(y * w + x)] = s;
        }
    GrayImage out = GrayImage::filled(image.width, image.height, 0.0f);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            float s = 0.0f;
            for (std::int64_t j = 0; j <= 2 * r; ++j)
                s += k[std::size_t(j)] * H.data[std::size_t(std::clamp<std::int64_t>(y - r + j, 0, h - 1) * w + x)];
            out.data[std::size_t(y * w + x)] = s;
        }
    return out;
}

GrayImage mean3x3(const GrayImage &image) {
    const std::int64_t w = std::int64_t(image.width), h = std::int64_t(image.height);
    GrayImage out = GrayImage::filled(image.width, image.height, 0.0f);
    for (std::int64_t y = 0; y < h; ++y) {
        const float *rows[3];
        for (int dy = -1; dy <= 1; ++dy)
            rows[dy + 1] = image.data.data() + std::clamp<std::int64_t>(y + dy, 0, h - 1) * w;
        float *dst = out.data.data() + y * w;
        for (std::int64_t x = 0; x < w; ++x) {
            // Edge pixels stand in for missing neighbours, so the sum has nine terms everywhere
            // and the fixed divisor holds at the borders too.
            const std::int64_t xl = x > 0 ? x - 1 : 0, xr = x + 1 < w ? x + 1 : w - 1;
            float s = 0.0f;
            for (const float *row : rows) {
                s += row[xl];
                s += row[x];
                s += row[xr];
            }
            dst[x] = s / 9.0f;
        }
    }
    return out;
}

// Scores from 0 to 1000 how far one line direction dominates the ink. Ink pixels vote for lines by
// angle and offset, as in a Hough transform; the score rises with the share of votes in the
// strongest bin and falls with the strength of the best bin at a clearly different angle.
std::uint16_t line_structure(const std::vector<std::uint8_t> &mask, std::uint64_t width, std::uint64_t height) {
    std::uint64_t ink = 0;
    for (auto b : mask) ink += b == 1;
    // Thins the ink so that the voting cost stays bounded: 20000 ink pixels give step 3 and 6667
    // points. The division rounds down, so just under 12000 points can still pass with step 1.
    const std::uint64_t step = std::max<std::uint64_t>(ink / 6000, 1);
    std::vector<std::pair<float, float>> points;
    std::uint64_t number = 0;
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
            if (mask[y * width + x] != 1) continue;
            if (number % step == 0) points.push_back({float(x), float(y)});
            ++number;
        }
    const float diag = std::sqrt(float(width * width + height * height));
    const std::uint64_t D = std::uint64_t(std::ceil(diag));
    const std::uint64_t bins = D + 2;
    std::vector<std::uint32_t> votes(241 * bins, 0);
    const AngleTable table = angle_table();
    for (const auto &[x, y] : points)
        for (std::size_t i = 0; i < 241; ++i) {
            const float rho = x * table[i].sin - y * table[i].cos;
            // rho runs from -diag to diag, so this shifts it to 0 and up and makes a bin two
            // pixels wide. The clamp below keeps rounding inside the row of bins for this angle.
            const float b = 0.5f * (diag + rho);
            std::uint64_t bin = to_index(double(b));
            if (bin > D + 1) bin = D + 1;
            ++votes[i * bins + bin];
        }
    std::uint32_t peak = 0;
    std::size_t best_angle = 0;
    for (std::size_t i = 0; i < 241; ++i)
        for (std::uint64_t b = 0; b < bins; ++b)
            if (votes[i * bins + b] > peak) {
                peak = votes[i * bins + b];
                best_angle = i;
            }
    // Without points there is no peak, and the score below would divide by zero.
    if (peak == 0) return 0;
    std::uint32_t second = 0;
    for (std::size_t i = 0; i < 241; ++i) {
        const std::size_t gap = i > best_angle ? i - best_angle : best_angle - i;
        // Angles within 9 table steps of the winner are passed over, since the same line also
        // gathers many votes there and would count as its own rival.
        if (gap < 10) continue;
        for (std::uint64_t b = 0; b < bins; ++b) second = std::max(second, votes[i * bins + b]);
    }
    // With 6000 points, a peak of 240 and a second of 60, the first term is 0.4 * 240 / 480 = 0.2
    // and the second 0.6 * 0.75 = 0.45, so the result is about 650. A peak holding 8% of the
    // points already earns the full first term.
    float v = 0.4f * std::min(float(peak) / (0.08f * float(points.size())), 1.0f) +
              0.6f * (1.0f - float(second) / float(peak));
    v = clampf(v, 0.0f, 1.0f);
    return limit_u16(v * 1000.0f);
}

// Maps brightness to ink, from 0 at paper level to 1 at the dark level lo. Without strip_paper one
// paper level, the value 80% up the sorted pixels, serves the whole strip; with it the level is
// estimated per 45-column section, so uneven lighting along the strip is evened out.
GrayImage ink_strip(const GrayImage &raster, std::uint8_t strip_paper) {
    const std::uint64_t w = raster.width, h = raster.height, n = w * h;
    GrayImage out = GrayImage::filled(w, h, 0.0f);
    if (n == 0) return out;
    // Only two order statistics are read: selecting them gives the same
    // values as reading them from the full ascending sort.
    std::vector<float> work = raster.data;
    const float lo = select_ascending(work, to_index(double(n - 1) * 0.02));
    const float hi = select_ascending(work, to_index(double(n - 1) * 0.8));
    if (!strip_paper) {
        // The floor of 1 avoids dividing by zero on a flat strip and keeps faint noise from being
        // stretched to full ink.
        const float scale = std::max(hi - lo, 1.0f);
        for (std::uint64_t i = 0; i < n; ++i) out.data[i] = clampf((hi - raster.data[i]) / scale, 0.0f, 1.0f);
        return out;
    }
    const float mid = lo + (hi - lo) * 0.5f;
    // Rounds up, so a remainder gets its own section: 100 columns make 3, the last one 10 wide.
    const std::uint64_t S = (w + 44) / 45;
    std::vector<float> paper(S);
    for (std::uint64_t s = 0; s < S; ++s) {
        std::vector<float> vals;
        const std::uint64_t x0 = 45 * s, x1 = std::min<std::uint64_t>(45 * s + 45, w);
        for (std::uint64_t y = 0; y < h; ++y)
            for (std::uint64_t x = x0; x < x1; ++x) vals.push_back(raster.get(x, y));
        const float e = select_ascending(vals, to_index(double(vals.size() - 1) * 0.8));
        // A section mostly covered by ink would give a dark paper estimate; the floor at mid holds
        // it at least halfway up the strip's range.
        paper[s] = std::max(e, mid);
    }
    for (std::uint64_t x = 0; x < w; ++x) {
        const float c = float(x) + 0.5f;
        float P;
        if (c <= 22.5f) P = paper[0];
        else if (c >= (float(S - 1) + 0.5f) * 45.0f) P = paper[S - 1];
        else {
            // Paper levels apply at section centres (22.5, 67.5 and so on) and are interpolated
            // between them. Column 44 has c = 44.5 and i = 0, so it takes paper[0] plus 22/45 of
            // the step to paper[1]. Columns outside the first and last centres were given the end
            // values above.
            const std::uint64_t i = to_index(std::floor(c / 45.0f - 0.5f));
            P = paper[i] + (c - 45.0f * (float(i) + 0.5f)) / 45.0f * (paper[std::min(i + 1, S - 1)] - paper[i]);
        }
        const float scale = std::max(P - lo, 1.0f);
        for (std::uint64_t y = 0; y < h; ++y) out.data[y * w + x] = clampf((P - raster.get(x, y)) / scale, 0.0f, 1.0f);
    }
    return out;
}

// Compares the strongest row mean in rows 21 to 26 with the strongest in rows 45 to 50, over
// columns 60 to 3131. A positive result means more ink in the upper band. Strips too small for the
// upper band or the first column give 0, and one under 46 rows high counts its lower band as 0.
float baseline_contrast(const GrayImage &strip) {
    const std::uint64_t w = strip.width, h = strip.height;
    const std::uint64_t E = std::min<std::uint64_t>(w, 3132);
    if (h < 22 || w < 61) return 0.0f;
    const float d = float(std::max<std::int64_t>(std::int64_t(E) - 60, 1));
    auto row_mean = [&](std::uint64_t r) {
        float s = 0.0f;
        for (std::uint64_t x = 60; x < E; ++x) s += strip.get(x, r);
        return s / d;
    };
    float top = 0.0f;
    for (std::uint64_t r = 21; r < std::min<std::uint64_t>(h, 27); ++r) top = fmax_nan(top, row_mean(r));
    float bottom = 0.0f;
    if (h >= 46)
        for (std::uint64_t r = 45; r < std::min<std::uint64_t>(h, 51); ++r) bottom = fmax_nan(bottom, row_mean(r));
    return top - bottom;
}

// Counts runs of inked columns near both ends of the strip, in rows 30 to 47, and passes when the
// right end has at least as many as the left. A strip too narrow to reach the right end passes
// only if the left has none, and one too small to test at all passes.
bool teeth_test(const GrayImage &strip) {
    const std::uint64_t w = strip.width, h = strip.height;
    if (w <= 6 || h <= 30) return true;
    const std::uint64_t band_end = 30 + std::min<std::uint64_t>(h - 30, 18);
    auto on = [&](std::uint64_t x) {
        float s = 0.0f;
        for (std::uint64_t y = 30; y < band_end; ++y) s += strip.get(x, y);
        // A column counts as inked when its ink over the band adds up to more than one full pixel,
        // which several faint pixels can reach together.
        return s > 1.0f;
    };
    auto runs = [&](std::uint64_t from, std::uint64_t to) {
        std::uint64_t count = 0;
        bool prev = false;
        for (std::uint64_t x = from; x < to; ++x) {
            const bool cur = on(x);
            if (cur && !prev) ++count;
            prev = cur;
        }
        return count;
    };
    const std::uint64_t L = runs(6, std::min<std::uint64_t>(w, 54));
    if (w < 3139) return L == 0;
    const std::uint64_t R = runs(3138, std::min<std::uint64_t>(w, 3228));
    return R >= L;
}

// 3072 is the number of columns run_pipeline can count, from 60 up to 3132, and half of them
// already give 1000. Its limit of 220 therefore needs 338 columns with signal.
std::uint16_t trace_confidence(std::uint64_t count) {
    return limit_u16(std::min(float(count) / 3072.0f * 2000.0f, 1000.0f));
}

std::uint16_t saw_confidence(float ncc, bool teeth) {
    std::uint16_t c = std::isnan(ncc) ? 0 : limit_u16(clampf(ncc, 0.0f, 1.0f) * 1000.0f);
    // A failed teeth test costs 300 but cannot go below 0, which would wrap in the unsigned type:
    // 850 becomes 550, and 200 becomes 0.
    if (!teeth) c = c >= 300 ? std::uint16_t(c - 300) : 0;
    return c;
}

bool saw_accepted(float ncc, std::uint16_t sync_threshold_milli) {
    // A NaN ncc compares false and so is not accepted.
    return ncc >= float(sync_threshold_milli) / 1000.0f;
}

PipelineResult run_pipeline(const PackedImage &patch, const DecodeOptions &options) {
    const std::uint64_t w = patch.width, h = patch.height;
    if (w < 16 || h < 16) return failure({}, "raster too small", 0);
    GrayImage G = luma_image(patch);
    if (options.blur_sigma_milli != 0) G = gaussian_blur(G, float(options.blur_sigma_milli) / 1000.0f);
    const GrayImage S = mean3x3(G);
    const float T = otsu_threshold(S);
    const InkMask mask = ink_mask(S, T, options);
    if (mask.ink < 200) return failure({}, "no ink found", 0);

    StageList stages;
    const std::uint16_t c0 = line_structure(mask.bits, w, h);
    stages.push_back({c0, 0});
    if (c0 < 50) return failure(stages, "no dominant line structure", 0);

    const TickQuad ticks = find_ticks(S, T, mask, options);
    if (ticks.status == TICKS_NONE) {
        stages.push_back({0, 1});
        return failure(stages, "corner registration ticks not found", 1);
    }
    stages.push_back({ticks.confidence, 1});
    const std::optional<Homography> hom = solve_homography(RASTER_TICKS, ticks.corners);
    if (!hom) return failure(stages, "degenerate tick quadrilateral", 1);

    // The card is resampled from G rather than from the averaged S, so the 3x3 mean is applied to
    // it once, after rectification.
    const GrayImage R = mean3x3(resample_card(G, *hom));
    const GrayImage R2 = rotated_half_turn(R);
    const GrayImage strips[2] = {ink_strip(R, options.strip_paper), ink_strip(R2, options.strip_paper)};
    std::optional<Baseline> bases[2];
    std::vector<float> signals[2];
    Sync saws[2];
    // Both half-turns are carried through to their saw match before one is chosen, because
    // choose_reading weighs the envelopes, contrasts and matches of the two against each other.
    for (int k = 0; k < 2; ++k) {
        if (options.find_envelopes) bases[k] = find_baseline(strips[k]);
        signals[k] = trace_signal(strips[k], bases[k] ? &bases[k]->rows : nullptr);
        saws[k] = sync_on_saw(signals[k]);
    }
    const bool debug = env_present(DEMOD_DEBUG);
    const float contrast_a = baseline_contrast(strips[0]), contrast_b = baseline_contrast(strips[1]);
    if (debug) {
        auto rough = [](const std::optional<Baseline> &b) {
            return b ? strf("%.2f/%.2f", double(b->top_roughness), double(b->bottom_roughness)) : std::string("none");
        };
        debug_write("orient: envelope roughness (top/bottom, units) a " + rough(bases[0]) + " b " + rough(bases[1]) +
                    "\n");
    }
    const ReadingChoice choice =
        choose_reading(bases[0], bases[1], contrast_a, contrast_b, saws[0].ncc, saws[1].ncc, options.use_contrast);
    if (debug)
        debug_write(strf("orient: baseline contrast a %.3f b %.3f, saw ncc a %.3f b %.3f, teeth a %s b %s -> %s%s\n",
                         double(contrast_a), double(contrast_b), double(saws[0].ncc), double(saws[1].ncc),
                         teeth_test(strips[0]) ? "true" : "false", teeth_test(strips[1]) ? "true" : "false",
                         choice.turned ? "turned" : "as rectified", choice.by_envelope ? " (by the envelope)" : ""));
    // The strip, baseline, signal and saw must come from the same index; mixing them would pair a
    // sync with the other reading's signal.
    const int k = choice.turned ? 1 : 0;
    const GrayImage &strip = strips[k];
    const std::optional<Baseline> &base = bases[k];
    const std::vector<float> &signal = signals[k];
    const Sync &saw = saws[k];

    std::uint64_t count = 0;
    for (std::uint64_t x = 60; x < std::min<std::uint64_t>(signal.size(), 3132); ++x) count += signal[x] > 0.0f;
    const std::uint16_t c2 = trace_confidence(count);
    stages.push_back({c2, 2});
    if (c2 < 220) return failure(stages, "trace signal too sparse", 2);

    // This confidence is just recorded. Whether the stage passes depends on the raw ncc against
    // the threshold below, so a failed teeth test lowers the entry without stopping the run.
    stages.push_back({saw_confidence(saw.ncc, teeth_test(strip)), 3});
    const bool accepted = saw_accepted(saw.ncc, options.sync_threshold_milli);
    Sync sync = saw;
    std::optional<Sync> held;
    const char *saw_message = "calibration saw not found (matched filter below threshold)";
    if (options.payload_rescue) {
        // With an accepted saw the payload sync is held back for a second reading. Without one it
        // takes the saw's place for the primary reading, and if it is missing too the run ends at
        // stage 3.
        std::optional<Sync> rescue = sync_on_payload(signal, saw, accepted);
        if (accepted) held = rescue;
        else if (rescue) sync = *rescue;
        else return failure(stages, saw_message, 3);
    } else if (!accepted) {
        return failure(stages, saw_message, 3);
    }

    PipelineOutput out;
    const Demodulation primary = demodulate(signal, sync, options, nullptr);
    out.primary = to_reading(primary);
    out.confidences.assign(primary.confidences.begin(), primary.confidences.end());
    if (held) out.second = to_reading(demodulate(signal, *held, options, nullptr));
    // When a baseline shaped the signal, the strip is traced again without its rows, which gives
    // readings that do not depend on a misplaced baseline. A rejected saw here adds no reading of
    // its own and is no failure, as the primary already exists.
    if (base) {
        const std::vector<float> flat = trace_signal(strip, nullptr);
        const Sync saw2 = sync_on_saw(flat);
        std::optional<Sync> rescue2;
        const bool accepted2 = saw_accepted(saw2.ncc, options.sync_threshold_milli);
        if (options.payload_rescue) rescue2 = sync_on_payload(flat, saw2, accepted2);
        if (accepted2) out.further.push_back(to_reading(demodulate(flat, saw2, options, nullptr)));
        if (rescue2) out.further.push_back(to_reading(demodulate(flat, *rescue2, options, nullptr)));
    }
    std::uint32_t sum = 0;
    for (std::uint16_t c : primary.confidences) sum += c;
    // The sum is kept in 32 bits because 48 confidences of up to 1000 reach 48000 and larger
    // values would overflow 16. The entry describes the primary reading alone, even if a later one
    // ends up decoding.
    stages.push_back({std::uint16_t(std::min<std::uint32_t>(sum / 48u, 1000u)), 4});
    out.stages = std::move(stages);
    return out;
}

} // namespace velmora::decode
