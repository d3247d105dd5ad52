// Runs in a process whose display scale is 2 (QT_SCALE_FACTOR=2).
#include "Velmora/Style/TextBlocks.h"

#include <QImage>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

TEST(HairlineScaledTest, HalfAPointOnADisplayOfScaleTwo)
{
    Hairline line(PaletteMember::ink);
    line.resize(40, 1);
    line.show();
    ASSERT_DOUBLE_EQ(line.devicePixelRatioF(), 2.0);
    EXPECT_DOUBLE_EQ(line.lineHeight(), 0.5);

    // One logical pixel is two device rows; only the first is drawn.
    const QImage image = line.grab().toImage();
    ASSERT_EQ(image.height(), 2);
    EXPECT_EQ(image.pixelColor(40, 0).rgb() & 0xffffff, 0x141414u);
    EXPECT_NE(image.pixelColor(40, 1).rgb() & 0xffffff, 0x141414u);
}

} } // namespace
