#include "VelmoraHome/Artefacts/Reach.h"

#include <cmath>

namespace velmora::Reach {

namespace {

// Reading distance per millimetre of card width: a phone reads a card as far
// as its width divided by this (good and close), and pressed up close down to
// the marginal factor.
constexpr double distanceFactor = 0.5512553191489362;
constexpr double marginalFactor = 0.38163829787234044;

std::string wholeHalfUp(double value) { return std::to_string(static_cast<long long>(std::floor(value + 0.5))); }

} // namespace

std::string_view rawValue(Grade grade)
{
    switch (grade) {
    case Grade::good: return "good";
    case Grade::close: return "close";
    case Grade::marginal: return "marginal";
    case Grade::tooSmall: break;
    }
    return "too-small";
}

std::optional<Grade> gradeFromRaw(std::string_view raw)
{
    for (Grade g : {Grade::good, Grade::close, Grade::marginal, Grade::tooSmall}) {
        if (raw == rawValue(g)) {
            return g;
        }
    }
    return std::nullopt;
}

Reads reads(double w)
{
    const double d = w / distanceFactor;
    if (d >= 250) {
        return {Grade::good, "Reads from a hand's width out to about " + wholeHalfUp(d / 10) + " cm.",
                "Point a phone at it."};
    }
    if (d >= 120) {
        return {Grade::close, "Reads held close, about 12 to " + wholeHalfUp(d / 10) + " cm. Not across a desk.",
                "Hold a phone a hand's width away."};
    }
    if (w / marginalFactor >= 120) {
        return {Grade::marginal,
                "Only reads pressed right up close, and not every time. It wants to be 67 mm across or wider.",
                "Hold a phone right up to it. It may take a few tries."};
    }
    return {Grade::tooSmall,
            "Too small to read. " + std::to_string(floorMM) + " mm is the floor and this is " + wholeHalfUp(w) + " mm.",
            std::nullopt};
}

} // namespace velmora::Reach
