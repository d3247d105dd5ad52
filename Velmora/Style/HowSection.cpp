/*
 * Maps help sections to raw strings and back, the reverse way searching the forward one so that
 * the two cannot disagree.
 */
#include "Velmora/Style/HowSection.h"

namespace velmora::app::How {

QString rawValue(HowSection section)
{
    switch (section) {
    case HowSection::mark: return QStringLiteral("mark");
    // The enumerator's underscore avoids the C++ keyword; the raw value goes without it.
    case HowSection::register_: return QStringLiteral("register");
    case HowSection::present: return QStringLiteral("present");
    case HowSection::scan: return QStringLiteral("scan");
    case HowSection::asked: return QStringLiteral("asked");
    case HowSection::tiers: return QStringLiteral("tiers");
    case HowSection::escrow: return QStringLiteral("escrow");
    case HowSection::withdraw: return QStringLiteral("withdraw");
    case HowSection::keep: return QStringLiteral("keep");
    case HowSection::devices: return QStringLiteral("devices");
    case HowSection::limits: return QStringLiteral("limits");
    }
    return QString();
}

std::optional<HowSection> fromRaw(const QString& raw)
{
    // A section left out of allSections would never be found here, even with a raw value above.
    for (HowSection section : allSections) {
        if (rawValue(section) == raw) {
            return section;
        }
    }
    return std::nullopt;
}

} // namespace velmora::app::How
