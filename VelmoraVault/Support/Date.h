#pragma once

#include <chrono>
#include <compare>
#include <cstdint>

namespace velmora {

// A point in time as seconds since 1970-01-01T00:00:00Z, kept as a double so
// that boundaries such as 120.001 s are representable exactly as the peers
// that sign with these times see them.
struct Date {
    double secondsSince1970 = 0;

    static constexpr Date fromMillis(std::int64_t ms) { return Date{static_cast<double>(ms) / 1000.0}; }
    constexpr Date adding(double seconds) const { return Date{secondsSince1970 + seconds}; }
    constexpr double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

// The one injectable source of the current time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override
    {
        using namespace std::chrono;
        return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
    }
    static const SystemClock& shared()
    {
        static const SystemClock clock;
        return clock;
    }
};

// A clock for tests: it says what it was told.
class FixedClock final : public Clock {
public:
    explicit FixedClock(Date at = {}) : m_at(at) {}
    Date now() const override { return m_at; }
    void set(Date at) { m_at = at; }
    void advance(double seconds) { m_at = m_at.adding(seconds); }

private:
    Date m_at;
};

} // namespace velmora
