#pragma once

// How often a sent request's result is read: at once, then slowing by 1.6
// from 3 seconds up to a minute while nothing happens, every 20 seconds while
// an answer stands, and never again once the request is over.

#include <optional>
#include <string_view>

namespace velmora::Requests::Outgoing {

struct FollowSchedule {
    static constexpr double startingInterval = 3.0;
    static constexpr double growth = 1.6;
    static constexpr double longestInterval = 60.0;
    static constexpr double whileAnswered = 20.0;

    // "declined", "expired" and "revoked" end the following.
    static bool isFinal(std::string_view status)
    {
        return status == "declined" || status == "expired" || status == "revoked";
    }

    // The wait after a read, given the wait before it (the starting interval
    // before the first) and the status now shown, if any; none when the
    // loop ends.
    static std::optional<double> nextWait(double previous, std::optional<std::string_view> status)
    {
        if (status && isFinal(*status)) return std::nullopt;
        if (status && *status == "answered") return whileAnswered;
        const double grown = previous * growth;
        return grown < longestInterval ? grown : longestInterval;
    }
};

} // namespace velmora::Requests::Outgoing
