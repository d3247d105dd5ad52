/*
 * Checks how camera frames become the images used for locating, keeping and searching. Frames
 * arrive as blue, green, red, alpha with possible row padding; stillCopy() and Reducer put red
 * first and pack the rows, and makeImage() shrinks such a bitmap. The size functions and
 * engineCrop() are pure arithmetic on pixel counts. Only Reducer keeps state between calls, namely
 * its output buffer and size.
 */
#include "VelmoraVault/Scanner/ScanImaging.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::ScanImaging;

namespace {

// A frame of one colour, given as blue, green, red, alpha, with `pad` spare
// bytes at the end of every row.
ScanFrame uniformFrame(int width, int height, std::array<std::uint8_t, 4> bgra, int pad = 0)
{
    const int row = width * 4 + pad;
    // The filler 0xEE survives only in the row padding, so a copy that reads padding as pixels
    // shows values that are not in the given colour.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(row) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::copy(bgra.begin(), bgra.end(), bytes->begin() + y * row + x * 4);
        }
    }
    return ScanFrame{1.0, width, height, row, std::move(bytes)};
}

} // namespace

TEST(ScanImagingTest, SizesOfTheLocateCopyAndOfMadeImages)
{
    struct Case {
        int w, h;
        PixelSize reduced;
    };
    // The longer side is brought down to 720 and the other follows, rounded: 720 × 720 / 1281 =
    // 404.7 gives 405. For 4000 × 40 the short side would be 7, so it is raised to 16.
    const Case cases[] = {
        {1920, 1080, {720, 405}}, {640, 480, {640, 480}}, {4000, 40, {720, 16}},
        {720, 720, {720, 720}},   {1080, 1920, {405, 720}}, {1281, 720, {720, 405}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(reducedSize(c.w, c.h), c.reduced);
    }
    EXPECT_EQ(limitedSize(4032, 3024, 1600), (PixelSize{1600, 1200}));
    EXPECT_EQ(limitedSize(4032, 3024, 3024), (PixelSize{3024, 2268}));
    // Never enlarged; never below one pixel.
    EXPECT_EQ(limitedSize(800, 600, 1600), (PixelSize{800, 600}));
    EXPECT_EQ(limitedSize(5000, 1, 1600), (PixelSize{1600, 1}));
}

TEST(ScanImagingTest, StillCopyExchangesRedAndBlueAndDropsRowPadding)
{
    const ScanFrame frame = uniformFrame(3, 2, {10, 20, 30, 255}, 8);
    const auto still = stillCopy(frame);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->width, 3);
    EXPECT_EQ(still->height, 2);
    ASSERT_EQ(still->bytes->size(), 3u * 2u * 4u);
    for (std::size_t i = 0; i < still->bytes->size(); i += 4) {
        EXPECT_EQ((*still->bytes)[i], 30);
        EXPECT_EQ((*still->bytes)[i + 1], 20);
        EXPECT_EQ((*still->bytes)[i + 2], 10);
        EXPECT_EQ((*still->bytes)[i + 3], 255);
    }

    // Frames that cannot be read give no copy.
    ScanFrame none = frame;
    none.bgra.reset();
    EXPECT_FALSE(stillCopy(none));
    ScanFrame shortRows = frame;
    // Three pixels need 12 bytes a row, more than the 8 claimed here.
    shortRows.rowBytes = 8;
    EXPECT_FALSE(stillCopy(shortRows));
    ScanFrame tooTall = frame;
    // The buffer holds two rows of 20 bytes, so a third row would be read past its end.
    tooTall.height = 3;
    EXPECT_FALSE(stillCopy(tooTall));
}

TEST(ScanImagingTest, ReducerScalesInEngineOrderAndReusesItsBuffer)
{
    Reducer reducer;
    const ScanFrame big = uniformFrame(1920, 1080, {200, 100, 50, 255});
    // The result points into the reducer's own buffer, which the next reduce() call fills again,
    // so the pixels have to be read before that call.
    const auto* first = reducer.reduce(big);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reducer.size(), (PixelSize{720, 405}));
    ASSERT_EQ(first->size(), 720u * 405u * 4u);
    EXPECT_EQ((*first)[0], 50);
    EXPECT_EQ((*first)[1], 100);
    EXPECT_EQ((*first)[2], 200);
    const std::uint8_t* data = first->data();
    EXPECT_EQ(reducer.reduce(big)->data(), data);

    const ScanFrame small = uniformFrame(640, 480, {1, 2, 3, 4});
    const auto* copy = reducer.reduce(small);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reducer.size(), (PixelSize{640, 480}));
    // A frame that is small enough already keeps its size but still has red and blue exchanged;
    // alpha passes through.
    EXPECT_EQ((*copy)[0], 3);
    EXPECT_EQ((*copy)[3], 4);
}

TEST(ScanImagingTest, MadeImagesAverageAreasAndAreOpaque)
{
    // Two columns, black and white: halving the width gives mid grey.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
        0, 0, 0, 7, 255, 255, 255, 7, //
        0, 0, 0, 7, 255, 255, 255, 7});
    const Bitmap source{2, 2, bytes};
    const auto image = makeImage(source, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1);
    EXPECT_EQ(image->height, 1);
    // The mean of 0 and 255 is 127.5, so the tolerance accepts rounding either way.
    EXPECT_NEAR((*image->bytes)[0], 128, 1);
    // The source's alpha of 7 is replaced, not averaged.
    EXPECT_EQ((*image->bytes)[3], 255);

    EXPECT_FALSE(makeImage(Bitmap{2, 2, nullptr}, 10));
    EXPECT_FALSE(makeImage(Bitmap{4, 4, bytes}, 10)); // fewer bytes than pixels
}

TEST(ScanImagingTest, EngineCropWidensTheBoxAndStaysInsideTheStill)
{
    struct Case {
        const char* name;
        std::optional<ScanRect> crop;
        EngineCrop expected;
    };
    // Still 1000 × 500. Box 0.2 × 0.2 of it: 200 × 100 pixels, margin 20.
    const Case cases[] = {
        {"none", std::nullopt, {0, 0, 0, 0}},
        {"inside", ScanRect{0.3, 0.3, 0.2, 0.2}, {280, 130, 240, 140}},
        {"touching the left edge", ScanRect{0.0, 0.3, 0.2, 0.2}, {0, 130, 220, 140}},
        {"past the bottom right", ScanRect{0.9, 0.9, 0.2, 0.2}, {880, 430, 120, 70}},
        {"fractions cut toward zero", ScanRect{0.3, 0.3, 0.1234, 0.1}, {287, 137, 148, 74}},
    };
    // The margin is a tenth of the box's longer side, and cutting to whole pixels comes last. For
    // the fractional case the box is 123.4 × 50 with margin 12.34: x is 300 - 12.34 = 287.66, cut
    // to 287, and the width is 123.4 + 24.68 = 148.08, cut to 148.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineCrop crop = engineCrop(c.crop, 1000, 500);
        EXPECT_EQ(crop, c.expected);
        EXPECT_LE(crop.x + crop.width, 1000u);
        EXPECT_LE(crop.y + crop.height, 500u);
    }
    // A box wholly outside the still leaves no size: the whole still is searched.
    EXPECT_TRUE(engineCrop(ScanRect{1.5, 0.2, 0.1, 0.1}, 1000, 500).whole());
}

} } // namespace
