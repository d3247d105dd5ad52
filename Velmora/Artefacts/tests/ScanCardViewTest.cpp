#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/VelmoraMark.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "tests/support/raster/Raster.h"
#include "velmora-decode/velmora_engine.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

namespace {
ScanCard cardWithBox(std::vector<qint64> box)
{
    ScanCard card;
    card.tracePath = QStringLiteral("M0 0 L10 5 L20 0");
    card.anchorPaths = {QStringLiteral("M0 0 L4 0 L2 4")};
    card.viewBox = std::move(box);
    return card;
}
} // namespace

TEST(ScanCardViewTest, ProportionAndScale)
{
    struct Case {
        const char* name;
        std::vector<qint64> box;
        double proportion;
    };
    const Case cases[] = {
        {"height 0 counts as 1", {0, 0, 40, 0}, 40},
        {"height 1", {0, 0, 40, 1}, 40},
        {"height 2", {0, 0, 40, 2}, 20},
        {"usual", {-32, -96, 8688, 256}, 8688.0 / 256},
        {"three entries", {0, 0, 40}, 1},
        {"none", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ScanCardView::proportion(cardWithBox(c.box)), c.proportion);
    }
    // A box twice as wide as high in a square: the width decides.
    const ScanCard wide = cardWithBox({0, 0, 200, 100});
    EXPECT_DOUBLE_EQ(ScanCardView::scale(wide, QSizeF(400, 400)), 2.0);
    EXPECT_EQ(ScanCardView::fittedArea(wide, QRectF(0, 0, 400, 400)), QRectF(0, 100, 400, 200));
    // Without four entries the paths are scaled by the smaller side.
    EXPECT_DOUBLE_EQ(ScanCardView::scale(cardWithBox({}), QSizeF(300, 200)), 200.0);
}

TEST(ScanCardViewTest, CardPathPlacementAndEmptyCases)
{
    const ScanCard wide = cardWithBox({0, 0, 200, 100});
    // In a square area the card fills the width and is centred vertically.
    const QPainterPath path = cardPath(QStringLiteral("M0 0 L200 100"), wide, QSizeF(400, 400), false);
    ASSERT_EQ(path.elementCount(), 2);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 100));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(400, 300));

    const ScanCard offset = cardWithBox({-10, -20, 20, 40});
    const QPainterPath moved = cardPath(QStringLiteral("M-10 -20 L10 20"), offset, QSizeF(20, 40), false);
    EXPECT_EQ(QPointF(moved.elementAt(0)), QPointF(0, 0));
    EXPECT_EQ(QPointF(moved.elementAt(1)), QPointF(20, 40));

    EXPECT_TRUE(cardPath(QStringLiteral("M0 0 L1 1"), cardWithBox({0, 0, 0, 10}), QSizeF(100, 100), false).isEmpty());
    EXPECT_TRUE(cardPath(QStringLiteral("M0 0 L1 1"), cardWithBox({0, 0, 10, 0}), QSizeF(100, 100), false).isEmpty());
    EXPECT_TRUE(cardPath(QStringLiteral("M0 0"), wide, QSizeF(100, 100), false).isEmpty());
    const QPainterPath closed = cardPath(QStringLiteral("M0 0 L10 0 L0 10"), wide, QSizeF(200, 100), true);
    EXPECT_EQ(closed.elementCount(), 4); // closing adds the line back to the start
    EXPECT_EQ(closed.fillRule(), Qt::WindingFill);
}

TEST(ScanCardViewTest, ZeroWidthViewBoxStillShowsTheField)
{
    ScanCardView view(cardWithBox({0, 0, 0, 10}), PaletteMember::ink, PaletteMember::caution);
    view.resize(100, 60);
    Palette::force(&view, Appearance::light);
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(50, 30).rgb() & 0xffffff, 0x96590bu);
}

TEST(ScanCardViewTest, TraceStrokeIsTwelveCardUnits)
{
    // A horizontal trace across a 200 x 100 box drawn 400 wide: 24 pixels.
    ScanCard card;
    card.tracePath = QStringLiteral("M0 50 L200 50");
    card.viewBox = {0, 0, 200, 100};
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    ScanCardView::draw(painter, card, ScanCardView::fittedArea(card, QRectF(0, 0, 400, 400)), Qt::black, Qt::white);
    painter.end();
    int dark = 0;
    for (int y = 0; y < 400; ++y) {
        dark += qGray(image.pixel(200, y)) < 128 ? 1 : 0;
    }
    EXPECT_EQ(dark, 24);
    // The card takes the middle band; above it nothing is drawn, not even
    // the field.
    EXPECT_EQ(qGray(image.pixel(200, 50)), 128);
    EXPECT_EQ(qGray(image.pixel(200, 150)), 255);
}

TEST(ScanCardViewTest, DrawnCardReadsBackToItsLocator)
{
    // The card is drawn the way the screen draws it (y pointing down, as in
    // the engine's own geometry), 1600 pixels wide, black on white, and the
    // engine's image search must find the same mark number in it.
    const auto key = VelmoraMark::demonstrationKey();
    ASSERT_TRUE(key.has_value());
    const ScanCard card = ScanCard::make(*key);
    const auto& mark = VelmoraMark::demonstration();
    ASSERT_TRUE(mark.has_value());

    ScanCardView view(card, QColor(Qt::black), QColor(Qt::white));
    const int width = 1600;
    view.resize(width, view.heightForWidth(width));
    const int margin = 200; // quiet white around the card
    QImage image(width + 2 * margin, view.height() + 2 * margin, QImage::Format_ARGB32);
    image.fill(Qt::white);
    view.render(&image, QPoint(margin, margin));
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const VelmoraSearchResult result =
        velmora_search(rgba.constBits(), static_cast<uint32_t>(rgba.width()), static_cast<uint32_t>(rgba.height()),
                       static_cast<uint32_t>(rgba.bytesPerLine()), velmora::raster::NO_DEADLINE_MS, 0, 0, 0, 0);
    ASSERT_EQ(result.status, 0) << "stage reached " << result.stage_reached;
    EXPECT_EQ(QString::asprintf("%016llx", static_cast<unsigned long long>(result.locator)), mark->locator);
}

} } // namespace
