/*
 * Turns one picture into an ordered list of decode attempts and runs them until one reads, the
 * plan ends or the time is up. plan_and_run prepares the luma image, scale levels and proposals,
 * build_plan orders the attempts, and workers claim them by index from one shared atomic counter.
 * Because indexes are handed out in order and a claimed attempt runs to its end, the success kept
 * is the earliest one in the plan, whatever the thread timing. search_result then flattens the
 * outcome, using map_crop_back to return from level coordinates to frame pixels.
 */
#include "velmora-decode/decoder/Search.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace velmora::decode {

namespace {

// Maps a frame rectangle onto a level of lw by lh pixels; both must be at least 1, as lw - 1 is
// unsigned. The origin is clamped first so that lw - x leaves room for a size of at least 1: at x
// = 95 in a level 100 wide, a scaled width of 20 becomes 5.
Rect scale_rect(const Rect &r, float f, std::uint64_t lw, std::uint64_t lh) {
    auto rn = [](double v) { return std::uint64_t(to_index(rnd(v))); };
    const std::uint64_t x = std::min<std::uint64_t>(rn(double(r.x) * double(f)), lw - 1);
    const std::uint64_t y = std::min<std::uint64_t>(rn(double(r.y) * double(f)), lh - 1);
    const std::uint64_t w = std::min<std::uint64_t>(std::max<std::uint64_t>(rn(double(r.w) * double(f)), 1), lw - x);
    const std::uint64_t h = std::min<std::uint64_t>(std::max<std::uint64_t>(rn(double(r.h) * double(f)), 1), lh - y);
    return Rect{std::uint32_t(x), std::uint32_t(y), std::uint32_t(w), std::uint32_t(h)};
}

// iw and ih are signed: a negative value is the distance between the rectangles, so x ranges 0 to
// 10 and 15 to 20 give iw = -5 and an area of 0.
std::uint64_t overlap_area(const Rect &a, const Rect &b, std::int64_t &iw, std::int64_t &ih) {
    iw = std::min<std::int64_t>(std::int64_t(a.x) + a.w, std::int64_t(b.x) + b.w) - std::max<std::int64_t>(a.x, b.x);
    ih = std::min<std::int64_t>(std::int64_t(a.y) + a.h, std::int64_t(b.y) + b.h) - std::max<std::int64_t>(a.y, b.y);
    return iw > 0 && ih > 0 ? std::uint64_t(iw) * std::uint64_t(ih) : 0;
}

} // namespace

// Finds pairs of proposals that look like two pieces of one strip and returns the rectangle
// enclosing each pair. Both must have the same ink polarity and be at least four times as long as
// thick in the same direction. Entries appended to dark match the result by index if the caller
// passes an empty vector.
std::vector<Rect> joined_rects(const std::vector<CardProposal> &props, std::vector<bool> *dark) {
    std::vector<Rect> out;
    for (std::size_t i = 0; i < props.size(); ++i)
        for (std::size_t j = i + 1; j < props.size(); ++j) {
            const CardProposal &A = props[i], &B = props[j];
            if (A.dark_ink != B.dark_ink) continue;
            const bool wideA = A.rect.w >= 4ull * A.rect.h, wideB = B.rect.w >= 4ull * B.rect.h;
            const bool tallA = A.rect.h >= 4ull * A.rect.w, tallB = B.rect.h >= 4ull * B.rect.w;
            bool wide;
            if (wideA && wideB) wide = true;
            else if (tallA && tallB) wide = false;
            else continue;
            auto ext = [&](const Rect &r, bool long_axis) {
                const bool xaxis = wide ? long_axis : !long_axis;
                return xaxis ? std::pair<std::int64_t, std::int64_t>{r.x, std::int64_t(r.x) + r.w}
                             : std::pair<std::int64_t, std::int64_t>{r.y, std::int64_t(r.y) + r.h};
            };
            const auto ca = ext(A.rect, false), cb = ext(B.rect, false);
            const std::int64_t cross_overlap = std::min(ca.second, cb.second) - std::max(ca.first, cb.first);
            const std::int64_t smaller_cross = std::min(ca.second - ca.first, cb.second - cb.first);
            // At least half of the thinner strip must be shared across: strips 20 and 30 high need
            // 10 common rows. A negative overlap always fails here.
            if (smaller_cross > 2 * cross_overlap) continue;
            const auto la = ext(A.rect, true), lb = ext(B.rect, true);
            const std::int64_t gap = std::max<std::int64_t>({lb.first - la.second, la.first - lb.second, 0});
            const std::int64_t span = std::max(la.second, lb.second) - std::min(la.first, lb.first);
            // The gap may be at most a quarter of the joined length. Two strips 300 long and 200
            // apart span 800 and pass; at 201 apart, 801 is below 804 and the pair is dropped.
            if (span < 4 * gap) continue;
            const std::uint32_t x0 = std::min(A.rect.x, B.rect.x), y0 = std::min(A.rect.y, B.rect.y);
            const std::uint32_t x1 = std::uint32_t(std::max<std::uint64_t>(std::uint64_t(A.rect.x) + A.rect.w,
                                                                            std::uint64_t(B.rect.x) + B.rect.w));
            const std::uint32_t y1 = std::uint32_t(std::max<std::uint64_t>(std::uint64_t(A.rect.y) + A.rect.h,
                                                                            std::uint64_t(B.rect.y) + B.rect.h));
            const Rect r{x0, y0, x1 - x0, y1 - y0};
            // Different pairs can enclose the same rectangle; the first one stays, with its
            // polarity.
            if (std::find(out.begin(), out.end(), r) != out.end()) continue;
            out.push_back(r);
            if (dark) dark->push_back(A.dark_ink);
        }
    return out;
}

// Lists the attempts in the order they are tried: the crop in both turns, proposals in the turn
// their shape suggests, up to three joined rectangles, proposals in the other turn, then full
// frames and windows. Position is priority, since workers claim from the front and max_attempts
// cuts the tail.
std::vector<AttemptDesc> build_plan(const std::vector<ScaleLevel> &levels, const std::optional<Rect> &crop,
                                    const std::vector<CardProposal> &proposals) {
    std::vector<std::size_t> S(levels.size());
    for (std::size_t i = 0; i < S.size(); ++i) S[i] = i;
    // S holds indexes because a.level must still point into the unsorted levels. Regions use up to
    // three levels with the largest targets; full frames and windows below go through all levels.
    std::stable_sort(S.begin(), S.end(), [&](std::size_t a, std::size_t b) { return levels[a].target > levels[b].target; });
    if (S.size() > 3) S.resize(3);
    std::vector<AttemptDesc> plan;
    // Adds two attempts per chosen level, the expected polarity first, so three levels give 6.
    // Setting source marks the rectangle as unturned, which map_crop_back relies on.
    auto region = [&](const char *label, const Rect &r, bool rot90, bool dark) {
        for (std::size_t k : S) {
            const ScaleLevel &l = levels[k];
            AttemptDesc a;
            a.label = label;
            a.rect = scale_rect(r, l.scale, l.width, l.height);
            a.level_target = l.target;
            a.scale_milli = std::uint32_t(to_unsigned<std::uint32_t>(rnd(double(l.scale) * 1000.0)));
            a.rot90 = rot90;
            a.level = k;
            a.source = r;
            a.inverted = !dark;
            plan.push_back(a);
            a.inverted = dark;
            plan.push_back(a);
        }
    };
    if (crop) {
        // The crop takes the polarity of the first proposal whose overlap is at least half of the
        // smaller area, or dark ink without one. This only decides which polarity comes first, as
        // region adds both.
        bool dark = true;
        for (const CardProposal &p : proposals) {
            std::int64_t iw, ih;
            const std::uint64_t inter = overlap_area(p.rect, *crop, iw, ih);
            const std::uint64_t smaller = std::min(std::uint64_t(p.rect.w) * p.rect.h, std::uint64_t(crop->w) * crop->h);
            if (iw >= 1 && ih >= 1 && 2 * inter >= smaller) {
                dark = p.dark_ink;
                break;
            }
        }
        region("user-crop", *crop, crop->h > crop->w, dark);
        region("user-crop", *crop, crop->h <= crop->w, dark);
    }
    for (const CardProposal &p : proposals) region("proposal", p.rect, p.rect.h > p.rect.w, p.dark_ink);
    std::vector<bool> jdark;
    const std::vector<Rect> joined = joined_rects(proposals, &jdark);
    for (std::size_t i = 0; i < joined.size() && i < 3; ++i) region("joined", joined[i], joined[i].h > joined[i].w, jdark[i]);
    for (const CardProposal &p : proposals) region("proposal", p.rect, p.rect.h <= p.rect.w, p.dark_ink);

    // The first proposal decides which turn and polarity lead for full frames and windows; without
    // proposals, unturned dark ink leads.
    const bool r0 = proposals.empty() ? false : proposals[0].rect.h > proposals[0].rect.w;
    const bool d0 = proposals.empty() ? true : proposals[0].dark_ink;
    for (bool rot : {r0, !r0}) {
        // Leaves source empty, unlike region: with rot set, r is already in the turned level's
        // coordinates, and the empty source tells map_crop_back to undo that turn.
        auto push = [&](const char *label, std::size_t k, const Rect &r) {
            const ScaleLevel &l = levels[k];
            AttemptDesc a;
            a.label = label;
            a.rect = r;
            a.level_target = l.target;
            a.scale_milli = std::uint32_t(to_unsigned<std::uint32_t>(rnd(double(l.scale) * 1000.0)));
            a.rot90 = rot;
            a.level = k;
            a.inverted = !d0;
            plan.push_back(a);
            a.inverted = d0;
            plan.push_back(a);
        };
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const ScaleLevel &l = levels[k];
            push("full", k,
                 rot ? Rect{0, 0, std::uint32_t(l.height), std::uint32_t(l.width)}
                     : Rect{0, 0, std::uint32_t(l.width), std::uint32_t(l.height)});
        }
        for (std::size_t k = 0; k < levels.size(); ++k)
            for (const Rect &wdw : rot ? levels[k].windows_turned : levels[k].windows) push("crop", k, wdw);
    }
    return plan;
}

// A patch that cannot be built counts as a failed pass, so the search goes on to the next attempt.
PassOutcome run_attempt(const std::vector<ScaleLevel> &levels, const GrayImage &gray, const AttemptDesc &a,
                        const DecodeOptions &options) {
    std::optional<PackedImage> patch = build_patch(levels, gray, a.level, a.rect, a.source, a.rot90, a.inverted);
    if (!patch) return PassFailed{{}, "patch too small", 0};
    return decode_pass(*patch, options);
}

// Brings an attempt's rectangle back to frame pixels. In a 1280 by 720 frame with target 640, s is
// 0.5; a turned window at x 10, y 20, size 100 by 200 becomes x 20, y 360 - 110 = 250, size 200 by
// 100, then x 40, y 500, size 400 by 200.
Rect map_crop_back(const AttemptDesc &a, std::uint32_t W, std::uint32_t H) {
    const float s = float(a.level_target) / float(std::max<std::uint32_t>({W, H, 1}));
    std::int64_t x = a.rect.x, y = a.rect.y, w = a.rect.w, h = a.rect.h;
    if (a.rot90 && !a.source) {
        // The turned level is as wide as the upright one is high, so the space right of the window
        // becomes its upright y.
        const std::int64_t turned_h = std::int64_t(rnd(double(float(H) * s)));
        const std::int64_t nx = y, ny = std::max<std::int64_t>(turned_h - (x + w), 0), nw = h, nh = w;
        x = nx;
        y = ny;
        w = nw;
        h = nh;
    }
    // The floor on s keeps the division finite when the level target is 0.
    const float g = 1.0f / std::max(s, 1.0f / 8388608.0f);
    auto rn = [&](std::int64_t v) { return std::int64_t(rnd(double(float(v) * g))); };
    const std::int64_t xx = std::min<std::int64_t>(rn(x), std::int64_t(W) - 1);
    const std::int64_t yy = std::min<std::int64_t>(rn(y), std::int64_t(H) - 1);
    const std::int64_t ww = std::min<std::int64_t>(std::max<std::int64_t>(rn(w), 1), std::int64_t(W) - xx);
    const std::int64_t hh = std::min<std::int64_t>(std::max<std::int64_t>(rn(h), 1), std::int64_t(H) - yy);
    return Rect{std::uint32_t(std::max<std::int64_t>(xx, 0)), std::uint32_t(std::max<std::int64_t>(yy, 0)),
                std::uint32_t(std::max<std::int64_t>(ww, 0)), std::uint32_t(std::max<std::int64_t>(hh, 0))};
}

SearchOutcome plan_and_run(const PackedImage &image, const SearchOptions &options, const SearchHooks &hooks) {
    auto now = [&] { return hooks.now ? hooks.now() : SteadyClock::now(); };
    // Taken before the levels and proposals are made, so that preparation uses up part of the
    // timeout.
    const SteadyClock::time_point start = now();
    const SteadyClock::time_point deadline = start + options.timeout;
    const GrayImage gray = luma_image(image);
    const std::vector<ScaleLevel> levels = scale_levels(gray);
    const std::vector<CardProposal> proposals = hooks.proposals ? *hooks.proposals : proposals_for_search(levels, gray);
    std::vector<AttemptDesc> plan = build_plan(levels, options.crop, proposals);
    SearchOutcome outcome;
    // Recorded before the cut below, so it gives the full plan's length even when max_attempts
    // shortens the run.
    outcome.attempts_planned = plan.size();
    if (options.max_attempts != 0 && options.max_attempts < plan.size()) plan.resize(options.max_attempts);

    std::atomic<std::size_t> next_index{0}, attempts_run{0};
    std::atomic<bool> stop{false}, timed_out{false};
    std::mutex success_mutex, failure_mutex;
    std::optional<SearchSuccess> best_success;
    std::optional<SearchFailure> best_failure;

    // Runs attempts in plan order until `until`, the deadline or a success.
    auto worker = [&](std::size_t until) {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            if (now() >= deadline) {
                timed_out.store(true, std::memory_order_relaxed);
                return;
            }
            std::size_t i = next_index.load();
            // Claims an index only while it is below until. A plain fetch_add would overshoot:
            // after a failed first attempt, the run with until = 1 would leave the counter at 2
            // and attempt 1 would be skipped. A failed exchange reloads i, so the limit is tested
            // again.
            do {
                if (i >= until) return;
            } while (!next_index.compare_exchange_weak(i, i + 1));
            const AttemptDesc &a = plan[i];
            PassOutcome o = hooks.attempt ? hooks.attempt(a, i) : run_attempt(levels, gray, a, options.decode);
            attempts_run.fetch_add(1);
            // The records keep the attempt's source region: mapping a turned
            // region attempt back must not undo a turn it never had.
            const AttemptDesc &copy = a;
            if (auto *d = std::get_if<PassDecoded>(&o)) {
                std::lock_guard<std::mutex> lock(success_mutex);
                // An attempt claimed earlier may finish later: if attempt 5 reads first and
                // attempt 3 a moment after, 3 replaces it.
                if (!best_success || i < best_success->index) best_success = SearchSuccess{*d, copy, i};
                stop.store(true, std::memory_order_relaxed);
            } else {
                auto &f = std::get<PassFailed>(o);
                std::lock_guard<std::mutex> lock(failure_mutex);
                // Keeps the failure that got furthest; among equals the one recorded first stays.
                if (!best_failure || f.stage_reached > best_failure->outcome.stage_reached)
                    best_failure = SearchFailure{copy, std::move(f)};
            }
        }
    };

    // The first attempt, the plan's best guess, runs alone on the calling
    // thread: on a clear card it reads, and attempts run beside it would only
    // slow it down (they share its cores, caches and memory) for results the
    // search never uses. Only when it fails is the rest of the plan shared.
    worker(std::min<std::size_t>(1, plan.size()));

    std::size_t count = options.threads;
    if (count == 0) {
        const unsigned hc = std::thread::hardware_concurrency();
        count = hc != 0 ? hc : 4;
    }
    std::vector<std::thread> threads;
    std::size_t started = 0;
    const bool rest = !stop.load() && !timed_out.load() && next_index.load() < plan.size();
    for (std::size_t t = 0; rest && t < count; ++t) {
        bool ok = false;
        if (!(hooks.refuse_thread && hooks.refuse_thread(t))) {
            // std::thread throws std::system_error when it cannot start. Letting that escape would
            // destroy joinable threads, which ends the program.
            try {
                threads.emplace_back(worker, plan.size());
                ok = true;
            } catch (const std::system_error &) {
                ok = false;
            }
        }
        if (ok) ++started;
    }
    // A worker that could not be started must not leave the plan unrun: the
    // calling thread takes its share.
    if (rest && started < count) worker(plan.size());
    // Once the threads are joined, the shared records can be read and moved below without their
    // mutexes.
    for (std::thread &t : threads) t.join();

    outcome.success = std::move(best_success);
    outcome.failure = std::move(best_failure);
    outcome.elapsed = now() - start;
    outcome.attempts_run = attempts_run.load();
    outcome.timed_out = !outcome.success && timed_out.load();
    return outcome;
}

// Parts of a millisecond are dropped: 1500700000 ns gives 1500. An end before the start gives 0.
std::uint32_t elapsed_millis(SteadyClock::time_point start, SteadyClock::time_point end) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    if (ns <= 0) return 0;
    const std::uint64_t secs = std::uint64_t(ns) / 1000000000ull, rest = std::uint64_t(ns) % 1000000000ull;
    const std::uint64_t ms = secs * 1000ull + rest / 1000000ull;
    return ms > 4294967295ull ? 4294967295u : std::uint32_t(ms);
}

// Starts from a result that says nothing was read and overwrites what the outcome knows. If no
// attempt ran, the -1 defaults and a zero crop remain; a failure still reports its stages and
// region.
VelmoraSearchResult search_result(const SearchOutcome &outcome, std::uint32_t W, std::uint32_t H) {
    VelmoraSearchResult r{};
    r.status = VELMORA_STATUS_NOT_READ;
    r.stage_reached = -1;
    for (auto &c : r.stage_confidence_milli) c = -1;
    r.attempts_run = std::uint32_t(outcome.attempts_run);
    r.attempts_planned = std::uint32_t(outcome.attempts_planned);
    r.timed_out = outcome.timed_out ? 1 : 0;
    const StageList *stages = nullptr;
    const AttemptDesc *attempt = nullptr;
    if (outcome.success) {
        r.status = VELMORA_STATUS_READ;
        r.stage_reached = 6;
        r.locator = outcome.success->outcome.payload.mark_id;
        r.erasures = outcome.success->outcome.erasures;
        stages = &outcome.success->outcome.stages;
        attempt = &outcome.success->attempt;
    } else if (outcome.failure) {
        r.stage_reached = outcome.failure->outcome.stage_reached;
        stages = &outcome.failure->outcome.stages;
        attempt = &outcome.failure->attempt;
    }
    if (stages) {
        int smallest = -1;
        for (const StageEntry &e : *stages) {
            if (e.stage < VELMORA_STAGE_COUNT) r.stage_confidence_milli[e.stage] = e.confidence;
            // The overall confidence is that of the weakest stage: 900, 640 and 1000 give 640. The
            // -1 means no entry seen yet.
            if (smallest < 0 || e.confidence < smallest) smallest = e.confidence;
        }
        r.confidence_milli = smallest < 0 ? 0 : smallest;
        const Rect c = map_crop_back(*attempt, W, H);
        r.crop_x = c.x;
        r.crop_y = c.y;
        r.crop_w = c.w;
        r.crop_h = c.h;
        r.rot90 = attempt->rot90 ? 1 : 0;
        r.inverted = attempt->inverted ? 1 : 0;
    }
    return r;
}

SearchOptions search_options(std::uint32_t timeout_ms, const std::optional<Rect> &crop) {
    SearchOptions options;
    options.timeout = std::chrono::milliseconds(timeout_ms == 0 ? 10000 : timeout_ms);
    options.crop = crop;
    return options;
}

SearchOptions attempt_options(std::uint32_t max_attempts, const std::optional<Rect> &crop) {
    SearchOptions options;
    // Far past any search's work: the plan's length bounds it, not the clock.
    options.timeout = std::chrono::hours(24 * 365);
    options.max_attempts = max_attempts;
    options.crop = crop;
    return options;
}

VelmoraSearchResult search_image(const PackedImage &image, SteadyClock::time_point start, std::uint32_t timeout_ms,
                                 const std::optional<Rect> &crop) {
    return search_image(image, start, search_options(timeout_ms, crop));
}

VelmoraSearchResult search_image(const PackedImage &image, SteadyClock::time_point start,
                                 const SearchOptions &options) {
    const SearchOutcome outcome = plan_and_run(image, options);
    VelmoraSearchResult r = search_result(outcome, image.width, image.height);
    // Measured from the caller's start, so it includes work done before this call, while the
    // deadline counts from plan_and_run's own start.
    r.millis = elapsed_millis(start, SteadyClock::now());
    return r;
}

} // namespace velmora::decode
