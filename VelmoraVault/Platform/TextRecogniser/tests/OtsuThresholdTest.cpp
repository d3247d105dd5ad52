#include "VelmoraVault/Platform/TextRecogniser/OtsuThreshold.h"

#include "tests/support/text/GreyPix.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using text::greyPixOf;
using text::PixOwned;

// The orientation and script detection is handed images already set one
// bit a pixel: it tells of them what it would tell of the grey only when
// every bit is set as tesseract's own thresholding sets it. Print dark on
// paper and light on dark, dark a little over half the image (where
// neither side is plainly the paper), and one grey all over; every image
// holds greys on both sides of its split, its width no whole number of
// words.
TEST(ThresholdedAsTesseractDoes, SetsEveryBitAsTesseractDoes)
{
    tesseract::TessBaseAPI api;
    ASSERT_EQ(api.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY), 0);
    api.SetVariable("debug_file", "/dev/null");
    // Print a seventh of the image, its greys and the paper's spread.
    const auto print = [](int x, int y) {
        return (x / 5 + y / 3) % 7 == 0 ? 10 + (x * 7 + y * 3) % 90 : 120 + (x * 5 + y * 11) % 136;
    };
    const struct {
        const char* name;
        std::function<int(int, int)> grey;
    } cases[] = {
        {"dark print on paper", print},
        {"light print on dark", [&](int x, int y) { return 255 - print(x, y); }},
        {"dark a little over half", [](int x, int y) { return x % 10 < 6 ? 30 + (x + 3 * y) % 80 : 140 + (x * 3 + y) % 110; }},
        {"one grey", [](int, int) { return 128; }},
        // The greys are counted a word (four pixels) at a time: the split
        // here hangs on the pixels past a row's last whole word alone.
        {"dark only past the last whole word", [](int x, int y) { return x == 96 ? 15 : 140 + (x * 5 + y * 11) % 110; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixOwned grey = greyPixOf(97, 61, c.grey);
        const PixOwned ours(thresholdedAsTesseractDoes(grey.get()));
        api.SetImage(grey.get());
        const PixOwned theirs(api.GetThresholdedImage());
        api.Clear();
        ASSERT_TRUE(ours && theirs);
        l_int32 same = 0;
        ASSERT_EQ(pixEqual(ours.get(), theirs.get(), &same), 0);
        l_int32 inked = 0;
        pixCountPixels(theirs.get(), &inked, nullptr);
        EXPECT_TRUE(same) << "tesseract inks " << inked << " pixels";
    }
}

} } // namespace VELMORA_UNITY_ID
} // namespace velmora
