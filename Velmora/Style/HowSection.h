#pragma once

#include <QString>
#include <array>
#include <optional>

namespace velmora::app {

// The sections of the help sheet, in the sheet's order; each one's raw value
// is its name.
enum class HowSection { mark, register_, present, scan, asked, tiers, escrow, withdraw, keep, devices, limits };

namespace How {
inline constexpr std::array<HowSection, 11> allSections{
    HowSection::mark,   HowSection::register_, HowSection::present, HowSection::scan,
    HowSection::asked,  HowSection::tiers,     HowSection::escrow,  HowSection::withdraw,
    HowSection::keep,   HowSection::devices,   HowSection::limits,
};

QString rawValue(HowSection section);
// Exactly one of the eleven raw values (case-sensitive); none otherwise.
std::optional<HowSection> fromRaw(const QString& raw);
} // namespace How

} // namespace velmora::app
