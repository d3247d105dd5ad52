#pragma once

#include "VelmoraVault/Support/Error.h"

#include <stop_token>

namespace velmora {

// Thrown when a wait or a request is ended by its stop token.
class Cancelled : public Error {
public:
    Cancelled() : Error("The operation was cancelled.") {}
};

// The one way library code waits, so that tests can pace and cancel without
// real time passing.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Waits `seconds` (nothing when zero or less). Returns false when the stop
    // token ended the wait early, true when the full time passed.
    virtual bool sleep(double seconds, std::stop_token stop) = 0;
};

// Waits on a condition variable that the stop token wakes at once.
class ThreadSleeper final : public Sleeper {
public:
    bool sleep(double seconds, std::stop_token stop) override;
    static ThreadSleeper& shared();
};

} // namespace velmora
