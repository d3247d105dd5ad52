#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/support/raster/Raster.h"
#include "velmora-decode/decoder/Search.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::decode;

namespace {

PackedImage blank(std::uint32_t w, std::uint32_t h, std::uint8_t v = 200) {
    PackedImage p;
    p.width = w;
    p.height = h;
    p.bytes.assign(std::size_t(w) * h * 4, v);
    return p;
}

PassOutcome fail_at(std::uint8_t stage, const char *text = "x") { return PassFailed{{{700, 0}}, text, stage}; }

PassOutcome success(std::uint64_t id) {
    return PassDecoded{{{900, 0}, {800, 1}, {1000, 6}}, velmora::engine::MarkPayload::make(id), 2};
}

// A clock that moves one millisecond every time it is read.
struct TickingClock {
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
    SteadyClock::time_point operator()() const {
        return SteadyClock::time_point(std::chrono::milliseconds(ms->fetch_add(1)));
    }
};

} // namespace

TEST(SearchPlan, FullHdFrameWithoutProposalsPlans752Attempts) {
    const GrayImage gray = GrayImage::filled(1920, 1080, 200.0f);
    const std::vector<ScaleLevel> levels = scale_levels(gray);
    const std::vector<AttemptDesc> plan = build_plan(levels, std::nullopt, {});
    EXPECT_EQ(plan.size(), 752u);
    // Level sweeps only: upright first, each attempt plain then inverted.
    EXPECT_EQ(plan[0].label, "full");
    EXPECT_EQ(plan[0].level_target, 1400u);
    EXPECT_FALSE(plan[0].rot90);
    EXPECT_FALSE(plan[0].inverted);
    EXPECT_TRUE(plan[1].inverted);
    EXPECT_EQ(plan[8].label, "crop");
    // Upright: 4 levels × 2 "full" + 2 × 4 × 48 windows; then the turned sweep.
    EXPECT_FALSE(plan[391].rot90);
    EXPECT_TRUE(plan[392].rot90);
    EXPECT_EQ(plan[392].label, "full");
    EXPECT_EQ(plan[392].rect, (Rect{0, 0, 788, 1400}));
    for (const AttemptDesc &a : plan) EXPECT_FALSE(a.source);
}

TEST(SearchPlan, EveryFramePlansAtLeastFour) {
    for (std::uint32_t side : {1u, 15u, 100u, 219u}) {
        SCOPED_TRACE(side);
        const GrayImage gray = GrayImage::filled(side, side, 0.0f);
        EXPECT_GE(build_plan(scale_levels(gray), std::nullopt, {}).size(), 4u);
    }
}

TEST(SearchPlan, RegionAttemptsComeFirstInTheirOrder) {
    const GrayImage gray = GrayImage::filled(3000, 2000, 200.0f);
    const std::vector<ScaleLevel> levels = scale_levels(gray);  // 2000, 2800, 1400, 3000, 1000, 700
    std::vector<CardProposal> props = {
        {Rect{100, 100, 1000, 100}, 900, 800, false},
        {Rect{1150, 110, 900, 90}, 800, 800, false},  // collinear with the first: joined
        {Rect{100, 1000, 60, 600}, 700, 800, true},
    };
    const Rect crop{50, 50, 2500, 300};
    const std::vector<AttemptDesc> plan = build_plan(levels, crop, props);
    // The region levels: the three largest targets, largest first.
    EXPECT_EQ(plan[0].label, "user-crop");
    EXPECT_EQ(plan[0].level_target, 3000u);
    EXPECT_EQ(plan[2].level_target, 2800u);
    EXPECT_EQ(plan[4].level_target, 2000u);
    // The crop overlaps the first proposal, whose ink is light: inverted first.
    EXPECT_TRUE(plan[0].inverted);
    EXPECT_FALSE(plan[1].inverted);
    EXPECT_FALSE(plan[0].rot90);
    EXPECT_TRUE(plan[6].rot90);
    // Scaled rectangle on the 2000 level (factor 2/3).
    EXPECT_EQ(plan[4].rect, (Rect{33, 33, 1667, 200}));
    EXPECT_EQ(plan[4].source, crop);
    std::size_t i = 12;
    EXPECT_EQ(plan[i].label, "proposal");
    EXPECT_EQ(plan[i].source, props[0].rect);
    EXPECT_EQ(plan[i + 12].source, props[2].rect);
    EXPECT_TRUE(plan[i + 12].rot90);   // tall proposal: turned first
    EXPECT_FALSE(plan[i + 12].inverted);  // dark ink: not inverted first
    EXPECT_EQ(plan[i + 18].label, "joined");
    EXPECT_EQ(plan[i + 18].source, (Rect{100, 100, 1950, 100}));
    EXPECT_EQ(plan[i + 24].label, "proposal");
    EXPECT_TRUE(plan[i + 24].rot90);  // second pass: the other turn
    // Then the sweeps, starting from the first proposal's turn.
    EXPECT_EQ(plan[i + 24 + 18].label, "full");
    EXPECT_FALSE(plan[i + 24 + 18].rot90);
    EXPECT_TRUE(plan[i + 24 + 18].inverted);  // d0 false: inverted first

    std::vector<bool> dark;
    EXPECT_EQ(joined_rects(props, &dark), (std::vector<Rect>{{100, 100, 1950, 100}}));
    // Too far apart along the long axis: not joined.
    props[1].rect.x = 5000;
    EXPECT_TRUE(joined_rects(props).empty());
}

TEST(SearchPlan, CropsMapBackToFramePixels) {
    AttemptDesc a;
    a.label = "full";
    a.level_target = 1000;
    a.rot90 = true;
    a.rect = Rect{0, 0, 563, 1000};
    EXPECT_EQ(map_crop_back(a, 1920, 1080), (Rect{0, 0, 1920, 1080}));
    // A turned window: back to the upright frame.
    a.label = "crop";
    a.rect = Rect{100, 200, 300, 400};
    // Upright in the level: (200, 563 − 400, 400, 300), then times 1.92.
    EXPECT_EQ(map_crop_back(a, 1920, 1080), (Rect{384, 313, 768, 576}));
    // A turned proposal keeps its region.
    a.label = "proposal";
    a.source = Rect{10, 20, 30, 40};
    a.rect = Rect{5, 10, 16, 21};
    EXPECT_EQ(map_crop_back(a, 1920, 1080), (Rect{10, 19, 31, 40}));
}

TEST(SearchPlan, LowestIndexSuccessWinsAndEqualFailuresKeepTheFirst) {
    // Attempt 3 waits until attempt 7 has succeeded, then succeeds itself.
    std::mutex m;
    std::condition_variable cv;
    bool seven_done = false;
    SearchOptions o;
    o.threads = 4;
    SearchHooks h;
    h.proposals = std::vector<CardProposal>{};
    h.attempt = [&](const AttemptDesc &, std::size_t i) -> PassOutcome {
        if (i == 7) {
            std::lock_guard<std::mutex> l(m);
            seven_done = true;
            cv.notify_all();
            return success(77);
        }
        if (i == 3) {
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return seven_done; });
            return success(33);
        }
        return fail_at(2);
    };
    SearchOutcome out = plan_and_run(blank(640, 480), o, h);
    ASSERT_TRUE(out.success);
    EXPECT_EQ(out.success->index, 3u);
    EXPECT_EQ(out.success->outcome.payload.mark_id, 33u);
    const VelmoraSearchResult r = search_result(out, 640, 480);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.locator, 33u);
    EXPECT_EQ(r.erasures, 2);
    EXPECT_EQ(r.confidence_milli, 800);
    EXPECT_EQ(r.stage_confidence_milli[1], 800);
    EXPECT_EQ(r.stage_confidence_milli[3], -1);

    // One worker: failures of equal stage keep the first; a higher stage wins.
    o.threads = 1;
    h.attempt = [&](const AttemptDesc &, std::size_t i) -> PassOutcome {
        if (i == 4) return fail_at(3, "later, higher");
        if (i == 6) return fail_at(3, "equal, later");
        return fail_at(1);
    };
    out = plan_and_run(blank(640, 480), o, h);
    ASSERT_FALSE(out.success);
    ASSERT_TRUE(out.failure);
    EXPECT_EQ(out.failure->outcome.message, "later, higher");
    EXPECT_EQ(out.attempts_run, out.attempts_planned);
    EXPECT_FALSE(out.timed_out);
}

TEST(SearchPlan, TheFirstAttemptRunsAlone) {
    // The first attempt waits a while for company; none may come, whether it
    // reads (then nothing else runs) or fails (then the rest is shared).
    for (bool reads : {true, false}) {
        SCOPED_TRACE(reads);
        SearchOptions o;
        o.threads = 4;
        SearchHooks h;
        h.proposals = std::vector<CardProposal>{};
        std::mutex m;
        std::condition_variable cv;
        bool first_running = false, beside_first = false;
        h.attempt = [&](const AttemptDesc &, std::size_t i) -> PassOutcome {
            std::unique_lock<std::mutex> l(m);
            if (i == 0) {
                first_running = true;
                cv.wait_for(l, std::chrono::milliseconds(200), [&] { return beside_first; });
                first_running = false;
                return reads ? success(1) : fail_at(0);
            }
            if (first_running) {
                beside_first = true;
                cv.notify_all();
            }
            return fail_at(0);
        };
        const SearchOutcome out = plan_and_run(blank(640, 480), o, h);
        EXPECT_FALSE(beside_first);
        EXPECT_EQ(bool(out.success), reads);
        EXPECT_EQ(out.attempts_run, reads ? 1u : out.attempts_planned);
    }
}

TEST(SearchPlan, DeadlineSemantics) {
    SearchOptions o;
    o.threads = 1;
    o.timeout = std::chrono::milliseconds(1000000);
    SearchHooks h;
    h.proposals = std::vector<CardProposal>{};
    TickingClock clock;
    h.now = clock;
    std::size_t planned = 0;
    // Every attempt ends after the deadline, the last one included: all ran,
    // and the search still reports that it timed out.
    h.attempt = [&](const AttemptDesc &, std::size_t i) -> PassOutcome {
        if (i + 1 == planned) clock.ms->fetch_add(2000000);
        return fail_at(0);
    };
    planned = build_plan(scale_levels(GrayImage::filled(640, 480, 0.0f)), std::nullopt, {}).size();
    SearchOutcome out = plan_and_run(blank(640, 480), o, h);
    EXPECT_EQ(out.attempts_run, planned);
    EXPECT_TRUE(out.timed_out);
    EXPECT_EQ(search_result(out, 640, 480).timed_out, 1);

    // A success found before the deadline passes is no time-out.
    TickingClock clock2;
    h.now = clock2;
    h.attempt = [&](const AttemptDesc &, std::size_t i) -> PassOutcome {
        if (i == 2) {
            clock2.ms->fetch_add(2000000);
            return success(5);
        }
        return fail_at(0);
    };
    o.threads = 3;
    out = plan_and_run(blank(640, 480), o, h);
    EXPECT_TRUE(out.success);
    EXPECT_FALSE(out.timed_out);

    // The deadline stops the plan early.
    TickingClock clock3;
    h.now = clock3;
    o.threads = 1;
    h.attempt = [&](const AttemptDesc &, std::size_t i) -> PassOutcome {
        if (i == 9) clock3.ms->fetch_add(2000000);
        return fail_at(0);
    };
    out = plan_and_run(blank(640, 480), o, h);
    EXPECT_EQ(out.attempts_run, 10u);
    EXPECT_TRUE(out.timed_out);
}

TEST(SearchPlan, WorkersThatCannotStartLeaveTheWorkToTheCaller) {
    SearchOptions o;
    o.threads = 3;
    SearchHooks h;
    h.proposals = std::vector<CardProposal>{};
    std::atomic<int> ran{0};
    h.attempt = [&](const AttemptDesc &, std::size_t) -> PassOutcome {
        ran.fetch_add(1);
        return fail_at(0);
    };
    for (bool all : {true, false}) {
        SCOPED_TRACE(all);
        ran = 0;
        h.refuse_thread = [&](std::size_t t) { return all || t == 1; };
        SearchOutcome out = plan_and_run(blank(320, 240), o, h);
        EXPECT_EQ(out.attempts_run, out.attempts_planned);
        EXPECT_EQ(std::size_t(ran.load()), out.attempts_planned);
    }
}

TEST(SearchPlan, MaxAttemptsCutsThePlanButNotItsCount) {
    SearchOptions o;
    o.threads = 2;
    o.max_attempts = 5;
    SearchHooks h;
    h.proposals = std::vector<CardProposal>{};
    h.attempt = [](const AttemptDesc &, std::size_t) -> PassOutcome { return fail_at(0); };
    SearchOutcome out = plan_and_run(blank(640, 480), o, h);
    EXPECT_EQ(out.attempts_run, 5u);
    EXPECT_GT(out.attempts_planned, 5u);
}

// A search bounded by its work reads what its attempts read however slowly
// they run (a busy machine); one bounded by the clock gives up.
TEST(SearchPlan, ASearchBoundedByItsAttemptsIgnoresTheClock) {
    for (std::size_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        SearchHooks h;
        h.proposals = std::vector<CardProposal>{};
        TickingClock clock;
        h.now = clock;
        // Each attempt takes ten minutes; the ninth reads the card.
        h.attempt = [&](const AttemptDesc &, std::size_t i) -> PassOutcome {
            clock.ms->fetch_add(600000);
            return i == 8 ? success(42) : fail_at(2);
        };
        SearchOptions bounded = attempt_options(12, std::nullopt);
        bounded.threads = threads;
        const SearchOutcome read = plan_and_run(blank(640, 480), bounded, h);
        ASSERT_TRUE(read.success);
        EXPECT_EQ(read.success->index, 8u);
        EXPECT_EQ(read.success->outcome.payload.mark_id, 42u);
        EXPECT_FALSE(read.timed_out);

        // Past its bound it stops, read or not, and says it did not time out.
        SearchOptions short_of_it = attempt_options(8, std::nullopt);
        short_of_it.threads = threads;
        const SearchOutcome unread = plan_and_run(blank(640, 480), short_of_it, h);
        EXPECT_FALSE(unread.success);
        EXPECT_EQ(unread.attempts_run, 8u);
        EXPECT_FALSE(unread.timed_out);

        SearchOptions timed = search_options(1200, std::nullopt);
        timed.threads = threads;
        EXPECT_FALSE(plan_and_run(blank(640, 480), timed, h).success);
    }
}

TEST(SearchPlan, OptionsOfEverySearch) {
    const SearchOptions none = search_options(0, std::nullopt);
    EXPECT_EQ(none.timeout, std::chrono::milliseconds(10000));
    EXPECT_EQ(none.threads, 0u);
    EXPECT_EQ(none.max_attempts, 0u);
    EXPECT_FALSE(none.crop);
    EXPECT_EQ(none.decode.strict_quad, 1);
    EXPECT_EQ(none.decode.adaptive_levels, 1);
    const SearchOptions some = search_options(4000, Rect{1, 2, 3, 4});
    EXPECT_EQ(some.timeout, std::chrono::milliseconds(4000));
    EXPECT_EQ(some.crop, (Rect{1, 2, 3, 4}));
}

TEST(SearchPlan, TinyFramesFailAsPatchTooSmall) {
    const std::vector<std::uint8_t> px(10 * 12 * 4, 255);
    const VelmoraSearchResult r = velmora_search_uncropped(px.data(), 10, 12, 40, velmora::raster::NO_DEADLINE_MS);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stage_reached, 0);
    EXPECT_EQ(r.confidence_milli, 0);
    for (int c : r.stage_confidence_milli) EXPECT_EQ(c, -1);
    EXPECT_EQ(r.attempts_run, r.attempts_planned);
    EXPECT_GE(r.attempts_planned, 4u);
    EXPECT_EQ(r.timed_out, 0);
}

} } // namespace
