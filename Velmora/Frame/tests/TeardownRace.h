#pragma once

// A driver for work that outlives its screen: make an owner, start its work,
// wait a delay that follows the moment that work ends, destroy the owner, then
// let every piece of work end and deliver whatever it handed back. A hand-back
// that reaches a freed owner shows there; under AddressSanitizer at once.

#include "Velmora/Frame/WorkPool.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_RACE_REPORTS_ROUND 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_RACE_REPORTS_ROUND 1
#endif
#ifdef VELMORA_RACE_REPORTS_ROUND
#include <sanitizer/common_interface_defs.h>
#endif

namespace velmora::app::test {

// How many rounds a driver runs: `ordinary` in the ordinary run, a few
// seconds' worth, or what VELMORA_RACE_ROUNDS asks for (the sanitizer run).
inline int raceRounds(int ordinary)
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("VELMORA_RACE_ROUNDS", &ok);
    return ok && asked > 0 ? asked : ordinary;
}

// Lets the work of every pool thread end and delivers what it posted,
// including owners put off with deleteLater, until nothing is left to run.
inline void settleWork()
{
    for (int pass = 0; pass < 4; ++pass) {
        workPool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What one round made: `destroy` ends it, at once or, when `later`, as a
// closed sheet goes (deleteLater, gone at the next turn of the event loop).
struct RaceRound {
    std::function<void(bool later)> destroy;
};

// The round of an owner that goes by itself: deleted at once, or later.
inline RaceRound ending(QObject* owner)
{
    return {[owner](bool later) {
        if (later) owner->deleteLater();
        else delete owner;
    }};
}

namespace raceDetail {

// The round being run, for a sanitizer report: it ends the program, and says
// nothing of which round, how long after its start the owner went, nor
// whether the work had ended by then.
struct Progress {
    std::atomic<int> round{-1};
    std::atomic<int> rounds{0};
    std::atomic<long long> delay{0};
    std::atomic<bool> later{false};
};

inline Progress& progress()
{
    static Progress shared;
    return shared;
}

inline void reportRound()
{
    const Progress& p = progress();
    if (p.round.load() < 0) return;
    std::fprintf(stderr, "Teardown race: round %d of %d, owner destroyed %s %lld ns after its work started\n",
                 p.round.load() + 1, p.rounds.load(), p.later.load() ? "(deleteLater)" : "(delete)", p.delay.load());
}

inline void watchForSanitizerReports()
{
#ifdef VELMORA_RACE_REPORTS_ROUND
    static const bool set = [] {
        __sanitizer_set_death_callback(&reportRound);
        return true;
    }();
    (void)set;
#endif
}

} // namespace raceDetail

// Runs `rounds` rounds of `start` (which makes an owner and starts its work).
//
// The window in which a hand-back can reach a freed owner is the moment the
// work posts its result, a microsecond or less, and where that moment falls
// varies from run to run and machine to machine. So three rounds in four
// follow it: a round whose work had ended when its owner went has the next
// owner go sooner, one whose work had not has it go later, and the step
// shrinks each time the moment is crossed; the owners then go as the result
// is handed back, however long the work takes here. The pool's threads being
// idle says the work has ended: its result is posted before the thread that
// ran it is free. The fourth round sweeps from nothing to twice as long as
// the work took once, so owners also go well before and well after it ends.
// A deleteLater is delivered at once, as the next turn of the event loop
// would, so both kinds of teardown meet the hand-back.
//
// Only where the owners go depends on the clock; what the driver checks, that
// nothing reaches a freed owner, holds for every round.
inline void driveTeardowns(int rounds, const std::function<RaceRound()>& start)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::nanoseconds;
    raceDetail::watchForSanitizerReports();
    raceDetail::Progress& progress = raceDetail::progress();
    progress.rounds = rounds;

    // One round left alone measures how long the work takes here.
    QElapsedTimer took;
    took.start();
    RaceRound first = start();
    workPool()->waitForDone();
    const nanoseconds once(took.nsecsElapsed());
    const nanoseconds span = std::max<nanoseconds>(once * 2, std::chrono::microseconds(200));
    first.destroy(false);
    settleWork();

    const nanoseconds finest(100);
    nanoseconds followed = once;
    nanoseconds step = std::max(span / 16, finest);
    int sameWay = 0;
    bool lastEnded = false;
    const int steps = std::max(1, std::min(rounds / 8, 64));
    for (int i = 0; i < rounds; ++i) {
        const bool follows = i % 4 != 3;
        const bool later = (i / 4) % 2 == 1;
        const nanoseconds delay = follows ? followed : span * ((i / 4) % steps) / steps;
        progress.round = i;
        progress.delay = delay.count();
        progress.later = later;

        const Clock::time_point began = Clock::now();
        RaceRound round = start();
        const Clock::time_point until = began + delay;
        while (Clock::now() < until) {
        }
        const bool ended = workPool()->activeThreadCount() == 0;
        round.destroy(later);
        if (later) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settleWork();

        if (follows) {
            if (i > 0 && ended != lastEnded) {
                step = std::max(step / 2, finest);
                sameWay = 0;
            } else if (++sameWay >= 3) {
                step = std::min(step * 2, span);
                sameWay = 0;
            }
            lastEnded = ended;
            followed = ended ? std::max(followed - step, nanoseconds(0)) : std::min(followed + step, span * 2);
        }
        if (::testing::Test::HasFatalFailure()) break;
    }
    progress.round = -1;
}

} // namespace velmora::app::test
