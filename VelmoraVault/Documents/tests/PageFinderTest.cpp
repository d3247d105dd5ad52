// A sheet photographed on a desk is found by its four corners and seen
// square on before it is read; a scan, or a photograph the page fills, is
// read as it stands.
#include "VelmoraVault/Documents/PageReader.h"
#include "VelmoraVault/Platform/TextRecogniser/PageFinder.h"

#include "tests/support/paper/Paper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

// A page of print rendered flat, small enough to be quick.
const text::GreyImage& flatPage()
{
    static const text::GreyImage page = paper::renderPage(
        paper::makePdf({{"Lease of the flat at 12 Harbour Road", "The tenant pays a deposit of 2,500 euros",
                         "It is returned within a month of the end of the lease", "Witnessed by Maria Lopez"}}),
        0, 100);
    return page;
}

TextImage viewOf(const text::GreyImage& image)
{
    return {image.pixels.data(), image.width, image.height, static_cast<std::size_t>(image.width),
            TextImage::Format::grey8};
}

// A page that carries its grey reads as its stored pixels read: the grey
// is theirs, pixel for pixel.
void expectGreyOfItsPixels(const PageImage& page)
{
    ASSERT_TRUE(page.grey);
    const UprightGrey stored = uprightGrey(PageImage{page.width, page.height, page.bgra}.view(), ImageOrientation::up);
    EXPECT_EQ(page.grey->pixels, stored.pixels);
    EXPECT_EQ(page.view().format, TextImage::Format::grey8);
}

struct Shot {
    const char* name;
    paper::Wear wear;
};

class DeskPhoto : public ::testing::TestWithParam<Shot> {};

TEST_P(DeskPhoto, CornersAreFoundWhereTheSheetLies)
{
    const paper::Wear& wear = GetParam().wear;
    const text::GreyImage photo = paper::worn(flatPage(), wear);
    const std::optional<PageCorners> found = findPage(viewOf(photo));
    ASSERT_TRUE(found);
    const std::array<paper::DeskCorner, 4> truth = paper::deskCorners(flatPage().width, flatPage().height, wear);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(found->corners[k].x, truth[k].x, 3.0);
        EXPECT_NEAR(found->corners[k].y, truth[k].y, 3.0);
    }

    // Cut out and seen square on, the sheet is the page's own size and
    // shows no desk along any of its edges: paper, however shadowed, is far
    // lighter than the desk.
    const PageImage page = PageReader::pageOnly(
        {photo.width, photo.height, std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(photo))});
    expectGreyOfItsPixels(page);
    EXPECT_NEAR(page.width, flatPage().width, 0.015 * flatPage().width);
    EXPECT_NEAR(page.height, flatPage().height, 0.015 * flatPage().height);
    const auto grey = [&](int x, int y) { return (*page.bgra)[(static_cast<std::size_t>(y) * page.width + x) * 4]; };
    const auto edgeMean = [&](bool column, int at) {
        double sum = 0;
        const int n = column ? page.height : page.width;
        for (int i = 0; i < n; ++i)
            sum += column ? grey(at, i) : grey(i, at);
        return sum / n;
    };
    EXPECT_GT(edgeMean(true, 0), 140);
    EXPECT_GT(edgeMean(true, page.width - 1), 140);
    EXPECT_GT(edgeMean(false, 0), 140);
    EXPECT_GT(edgeMean(false, page.height - 1), 140);

    // The cut-out page keeps the photograph and the corners it was cut
    // along, and a piece drawn again from them is the page itself: square
    // on, and turned a quarter where its steps are turned. The two are drawn
    // each in one resampling of the same photograph, so they differ by no
    // more than rounding, away from the page's edge.
    ASSERT_TRUE(page.cutFrom);
    EXPECT_EQ(page.cutFrom->width, photo.width);
    EXPECT_EQ(page.cutFrom->height, photo.height);
    const TextImage taken{page.cutFrom->bgra->data(), page.cutFrom->width, page.cutFrom->height,
                          static_cast<std::size_t>(page.cutFrom->width) * 4, TextImage::Format::bgra8};
    const int w = page.width, h = page.height;
    const UprightGrey square = redrawnFromPhotograph(taken, page.cutFrom->corners, {{0, 0}, {1, 0}, {0, 1}}, w, h);
    const UprightGrey turned =
        redrawnFromPhotograph(taken, page.cutFrom->corners, {{w - 1.0, 0}, {0, 1}, {-1, 0}}, h, w);
    double squareOff = 0, turnedOff = 0;
    int counted = 0;
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x) {
            const int at = grey(x, y);
            squareOff += std::abs(square.pixels[static_cast<std::size_t>(y) * w + x] - at);
            // The turned piece's pixel (y, w - 1 - x) is the page's (x, y).
            turnedOff += std::abs(turned.pixels[static_cast<std::size_t>(w - 1 - x) * h + y] - at);
            ++counted;
        }
    EXPECT_LT(squareOff / counted, 1.0);
    EXPECT_LT(turnedOff / counted, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    PageFinder, DeskPhoto,
    ::testing::Values(Shot{"SquareOn", {.desk = 0.1}},
                      Shot{"SlantedTowardsTheTop", {.turnDegrees = 2, .desk = 0.1, .slantDegrees = 10, .shadow = 0.3,
                                                    .blurSigma = 1, .noise = 5, .jpegQuality = 70}},
                      Shot{"SlantedTowardsTheRight",
                           {.turnDegrees = -4, .desk = 0.08, .slantDegrees = 8, .farEdge = 1, .shade = 0.2}},
                      Shot{"SlantedTowardsTheBottom",
                           {.turnDegrees = 3, .desk = 0.15, .slantDegrees = 6, .farEdge = 2}},
                      Shot{"SlantedTowardsTheLeft",
                           {.turnDegrees = -1, .desk = 0.1, .slantDegrees = 10, .farEdge = 3, .shadow = 0.35}}),
    [](const ::testing::TestParamInfo<Shot>& info) { return std::string(info.param.name); });

// Nothing to cut away where the page fills the picture: the scan and a
// photograph taken close are read as they stand.
TEST(PageFinder, LeavesAPageThatFillsThePicture)
{
    EXPECT_FALSE(findPage(viewOf(flatPage())));
    const text::GreyImage close =
        paper::worn(flatPage(), {.turnDegrees = 1.3, .shade = 0.12, .blurSigma = 1, .noise = 5, .jpegQuality = 70});
    EXPECT_FALSE(findPage(viewOf(close)));
    const PageImage photo{close.width, close.height,
                          std::make_shared<const std::vector<std::uint8_t>>(text::toBGRA(close))};
    const PageImage kept = PageReader::pageOnly(photo);
    EXPECT_EQ(kept.bgra, photo.bgra);
    expectGreyOfItsPixels(kept);
}

// A sheet on a desk nearly as light as itself: found while the desk is
// enough darker to tell the two apart, left as it stands once it is not,
// and a single dark mark at the frame's edge is no desk the sheet lies on.
TEST(PageFinder, TellsASheetFromALightDeskWhileItCan)
{
    const text::GreyImage& sheet = flatPage();
    const auto onDesk = [&](std::uint8_t desk, bool marked) {
        const int margin = sheet.width / 8;
        text::GreyImage frame{sheet.width + 2 * margin, sheet.height + 2 * margin, {}};
        frame.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height, desk);
        for (int y = 0; y < sheet.height; ++y)
            std::copy_n(sheet.pixels.begin() + static_cast<std::ptrdiff_t>(y) * sheet.width, sheet.width,
                        frame.pixels.begin() + static_cast<std::ptrdiff_t>(y + margin) * frame.width + margin);
        if (marked)
            frame.pixels[static_cast<std::size_t>(frame.height / 2) * frame.width] = 0;
        return frame;
    };
    struct Case {
        std::uint8_t desk;
        bool marked;
        bool found;
    };
    for (const Case c : {Case{205, false, true}, Case{212, false, true}, Case{218, false, false},
                         Case{218, true, false}, Case{235, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "desk " << int(c.desk) << (c.marked ? ", marked" : ""));
        const text::GreyImage frame = onDesk(c.desk, c.marked);
        const std::optional<PageCorners> found = findPage(viewOf(frame));
        ASSERT_EQ(found.has_value(), c.found);
        if (!found)
            continue;
        const int margin = sheet.width / 8;
        const PageCorners::Point truth[4] = {{margin - 0.5, margin - 0.5},
                                            {margin + sheet.width - 0.5, margin - 0.5},
                                            {margin + sheet.width - 0.5, margin + sheet.height - 0.5},
                                            {margin - 0.5, margin + sheet.height - 0.5}};
        for (std::size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(found->corners[k].x, truth[k].x, 3.0);
            EXPECT_NEAR(found->corners[k].y, truth[k].y, 3.0);
        }
    }
}

// A shadow's edge across a thin line of print: once the light is evened,
// the paper reads white on both sides of the edge and the line stays dark
// along its whole length, so that the edge makes no stroke of its own.
TEST(PageFinder, EvenedLightDropsAShadowsEdgeAndKeepsTheInk)
{
    constexpr int width = 240, height = 60, edge = 100, reach = 12;
    UprightGrey photo{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height), width, height};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Paper under the shadow gets 140 of the light, the rest 235;
            // ink sends back a sixth of what falls on it.
            const int light = x < edge ? 140 : 235;
            const bool ink = y >= 28 && y < 32;
            photo.pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(ink ? light / 6 : light);
        }
    const UprightGrey evened = evenedLight(photo, reach);
    ASSERT_EQ(evened.width, width);
    ASSERT_EQ(evened.height, height);
    for (int x = 0; x < width; ++x) {
        SCOPED_TRACE(x);
        for (int y : {0, 20, 26, 34, 59})
            EXPECT_GE(evened.pixels[static_cast<std::size_t>(y) * width + x], 250);
        for (int y = 28; y < 32; ++y)
            EXPECT_LE(evened.pixels[static_cast<std::size_t>(y) * width + x], 60);
    }
    EXPECT_THROW(evenedLight(UprightGrey{std::vector<std::uint8_t>(10), 4, 4}, reach), TextRecogniser::Failure);
}

} } // namespace
} // namespace velmora
