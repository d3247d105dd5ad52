#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::Reach {

// How far a phone reads a printed scan card, from best to worst.
enum class Grade { good, close, marginal, tooSmall };

std::string_view rawValue(Grade grade);
// No value for any text but the four raw values.
std::optional<Grade> gradeFromRaw(std::string_view raw);

struct Reads {
    Grade grade = Grade::tooSmall;
    // One sentence for lists and the read-me.
    std::string plain;
    // The short instruction printed beside the card; absent for tooSmall.
    std::optional<std::string> onArtefact;
    bool operator==(const Reads&) const = default;
};

// How reliably a machine decodes a card.
struct Decodes {
    Grade grade = Grade::good;
    std::string plain;
    bool operator==(const Decodes&) const = default;
};

// Below this width in millimetres a scan card reads at no distance.
inline constexpr int floorMM = 26;

// The reading of a card printed `widthMM` wide, clear border included.
Reads reads(double widthMM);

} // namespace velmora::Reach
