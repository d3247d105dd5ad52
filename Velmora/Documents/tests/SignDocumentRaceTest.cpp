// The sign sheet closed as its PDF finishes reading.
#include "Velmora/Documents/SignDocumentModel.h"

#include "Velmora/Frame/tests/TeardownRace.h"
#include "tests/support/identity/IdentityWorld.h"
#include "tests/support/paper/Paper.h"

#include <QFuture>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

TEST(SignDocumentRace, AFileReadEndingAsTheSheetClosesReachesNoFreedModel)
{
    velmora::test::IdentityWorld world;
    const Bytes pdf = paper::rawPdf({paper::linesPage({"Lease of the flat at 12 Harbour Road"})}, std::string("Lease"));
    const auto file = world.home.root() / "lease.pdf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    const QUrl source = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    const Url base = *Url::parse("http://127.0.0.1:9/");
    const QString locator = QStringLiteral("0123456789abcdef");

    std::vector<QFuture<void>> reads;
    test::driveTeardowns(test::raceRounds(300), [&] {
        auto* model = new SignDocumentModel(source, base, locator);
        reads.push_back(model->load());
        return test::ending(model);
    });
    for (const QFuture<void>& read : reads) EXPECT_TRUE(read.isFinished());

    // A sheet that stays has the document read and ready.
    SignDocumentModel kept(source, base, locator);
    QFuture<void> read = kept.load();
    test::settleWork();
    ASSERT_TRUE(read.isFinished());
    EXPECT_EQ(kept.stage().kind, SignDocumentModel::Stage::Kind::ready);
}

} } // namespace
} // namespace velmora::app
