#pragma once

// A driver for work that outlives its screen: make an owner, start its work,
// wait a delay swept across the moment that work ends, destroy the owner, then
// let every piece of work end and deliver whatever it handed back. A hand-back
// that reaches a freed owner shows there; under AddressSanitizer at once.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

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
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What one round made: `destroy` ends it, at once or, when `later`, as a
// closed sheet goes (deleteLater, gone at the next turn of the event loop).
struct RaceRound {
    std::function<void(bool later)> destroy;
};

// Runs `rounds` rounds of `start` (which makes an owner and starts its work).
// The delays run from nothing to twice as long as the work took once, so the
// owner goes before, as and after it ends.
inline void driveTeardowns(int rounds, const std::function<RaceRound()>& start)
{
    using Clock = std::chrono::steady_clock;
    // One round left alone measures how long the work takes here.
    QElapsedTimer took;
    took.start();
    RaceRound first = start();
    QThreadPool::globalInstance()->waitForDone();
    const auto span = std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds(took.nsecsElapsed()) * 2,
                                                         std::chrono::microseconds(200));
    first.destroy(false);
    settleWork();

    const int steps = std::max(1, std::min(rounds / 2, 64));
    for (int i = 0; i < rounds; ++i) {
        RaceRound round = start();
        const auto until = Clock::now() + span * ((i / 2) % steps) / steps;
        while (Clock::now() < until) {
        }
        round.destroy(i % 2 == 1);
        settleWork();
        if (::testing::Test::HasFatalFailure()) return;
    }
}

} // namespace velmora::app::test
