// The artefact files as a person gets them: every SVG is well-formed XML,
// and the pieces that carry a scan card read back to the mark's locator when
// drawn by an ordinary SVG renderer at their picture width.
#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>

#include "velmora-decode/velmora_engine.h"
#include "tests/support/raster/Raster.h"

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;
using velmora::Artefact;
using velmora::ArtefactMark;
namespace MarkArtefacts = velmora::MarkArtefacts;

namespace {

// Throws instead of using an ASSERT macro, which can only stand in a function returning void.
ArtefactMark demonstrationMark()
{
    const auto key = VelmoraMark::demonstrationKey();
    const auto& mark = VelmoraMark::demonstration();
    if (!key || !mark) {
        throw std::runtime_error("no demonstration mark");
    }
    // The card is drawn from the same key as the mark, so the locator read from the card can be
    // compared with the mark's own.
    return ArtefactMark(mark->locator.toStdString(), mark->path.toStdString(), ScanCard::make(*key).record());
}

std::string xmlProblem(const std::string& svg)
{
    QXmlStreamReader reader(QByteArray::fromStdString(svg));
    // atEnd() also turns true at the first error, so the loop ends on malformed input as well.
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return reader.hasError() ? reader.errorString().toStdString() : std::string();
}

} // namespace

TEST(ArtefactFilesTest, TheAppCardWrapsTheSharedRecord)
{
    const auto key = VelmoraMark::demonstrationKey();
    ASSERT_TRUE(key.has_value());
    const ScanCard card = ScanCard::make(*key);
    const velmora::ScanCardRecord record = card.record();
    EXPECT_EQ(record.tracePath, card.tracePath.toStdString());
    EXPECT_EQ(record.viewBox.size(), 4u);
    // Compares the three path lists, the trace and the view box, so the conversion to a record and
    // back may lose none of them.
    EXPECT_EQ(ScanCard::fromRecord(record), card);
}

TEST(ArtefactFilesTest, EverySvgIsWellFormedWhateverWasTyped)
{
    const ArtefactMark mark = demonstrationMark();
    // The pairs cover empty text, markup characters, stacked accents and joined emoji, 10,000
    // characters that each need escaping, and control or invalid bytes. The length 11 takes in the
    // literal's closing zero byte, so an embedded NUL is tried too.
    const std::string typed[][2] = {
        {"", ""},
        {"Ada O'Neil & <Co>", "\"quoted\" line"},
        {"e\xCC\x81\xCC\x81\xCC\x81 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", "\xF0\x9F\x98\x80<&'\""},
        {std::string(10000, '&'), std::string(10000, '<')},
        {std::string("\x01\x02\x0B ctrl \xFF", 11), std::string("tab\there", 8)},
    };
    for (const auto& [name, line] : typed) {
        // Cut to 40 bytes so the 10,000-character case does not flood a failure message.
        SCOPED_TRACE(name.substr(0, 40));
        MarkArtefacts::Made made = MarkArtefacts::make(mark, name, line);
        EXPECT_TRUE(made.refused.empty());
        EXPECT_EQ(made.items.size(), 7u);
        // The pack joins after the count, so the 7 covers only the pieces made with the typed
        // texts.
        for (Artefact& a : MarkArtefacts::pack(mark)) made.items.push_back(std::move(a));
        for (const Artefact& a : made.items) {
            EXPECT_EQ(xmlProblem(a.svg), "") << a.key;
        }
    }
}

TEST(ArtefactFilesTest, CardsDrawnFromTheirSvgReadBackToTheLocator)
{
    const ArtefactMark mark = demonstrationMark();
    const MarkArtefacts::Made made = MarkArtefacts::make(mark, "Ada O'Neil", "ada@example.org");
    ASSERT_TRUE(made.refused.empty());
    std::vector<Artefact> pieces;
    for (const Artefact& a : MarkArtefacts::pack(mark)) {
        if (a.key == "card-1400" || a.key == "card-night") pieces.push_back(a);
    }
    for (const Artefact& a : made.items) {
        if (a.key == "card-back" || a.key == "letterhead-a4") pieces.push_back(a);
    }
    // Two pieces come from the pack and two from the made set. A renamed key would otherwise drop
    // out of the loop unnoticed.
    ASSERT_EQ(pieces.size(), 4u);

    for (const Artefact& a : pieces) {
        SCOPED_TRACE(a.key);
        QSvgRenderer renderer(QByteArray::fromStdString(a.svg));
        ASSERT_TRUE(renderer.isValid());
        const int width = a.pngWidth;
        // Keeps the piece's proportions: a size of 210 by 297 at 700 pixels wide gives 990 pixels
        // high.
        const int height = static_cast<int>(std::lround(a.size.height * width / a.size.width));
        QImage image(width, height, QImage::Format_RGBA8888);
        // A page with no ground of its own is printed on white paper.
        image.fill(a.groundless ? Qt::white : Qt::transparent);
        {
            // The inner block ends the painter before the search reads the image's pixels.
            QPainter painter(&image);
            renderer.render(&painter, QRectF(0, 0, width, height));
        }
        const VelmoraSearchResult result =
            velmora_search(image.constBits(), static_cast<uint32_t>(image.width()),
                           static_cast<uint32_t>(image.height()), static_cast<uint32_t>(image.bytesPerLine()), velmora::raster::NO_DEADLINE_MS,
                           0, 0, 0, 0);
        ASSERT_EQ(result.status, 0) << "stage reached " << result.stage_reached;
        // Formatted with the same 16-digit padding as the mark's locator, so leading zeros compare
        // equal.
        EXPECT_EQ(QString::asprintf("%016llx", static_cast<unsigned long long>(result.locator)).toStdString(),
                  mark.locator);
    }
}

} } // namespace
