#pragma once

// One moment the device screens' tests draw at, and devices added some time
// before it.

#include "tests/support/portable/DeviceFixtures.h"

namespace velmora::app::test {

// 2026-03-05T15:00:00Z, a Thursday.
inline constexpr Date kNow{1772722800};
inline constexpr double kDay = 86400;

// A device that has checked in, added `addedAgo` seconds before kNow.
inline DeviceSummary deviceAdded(const char* label, DeviceWords::Platform platform, double addedAgo,
                                 bool thisOne = false, DeviceWords::Kind kind = DeviceWords::Kind::device)
{
    return velmora::test::summaryOf(label, platform, kNow.adding(-addedAgo), thisOne, kind);
}

} // namespace velmora::app::test
