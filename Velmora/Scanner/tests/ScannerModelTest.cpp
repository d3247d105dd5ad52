/*
 * Runs ScannerModel, and the widgets bound to it, through whole sessions and compares the
 * resulting state and its `said` log with exact expectations. Frames come from a scripted source,
 * from an image file and, in the last test, from whatever cameras Qt reports. With the scripted
 * source the test itself moves the clock and delivers frames, and it waits through settle before
 * it looks at what a frame led to. Settings live in a MemoryDefaults, so one test can hand a
 * stored camera choice to a second model.
 */
#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Scanner/CameraPreview.h"
#include "Velmora/Scanner/CameraRow.h"
#include "Velmora/Scanner/ImageFileSource.h"
#include "Velmora/Scanner/QtCameraSource.h"
#include "Velmora/Scanner/tests/CardFrame.h"
#include "Velmora/Scanner/ScannerModel.h"
#include "Velmora/Style/Buttons.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "tests/support/frames/ScriptedFrames.h"
#include "tests/support/raster/Raster.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using velmora::frames::ScriptedFrameSource;
using velmora::frames::scriptedCamera;
using Kind = ScannerMachine::Phase::Kind;
using velmora::app::test::rgbaOf;
using velmora::app::test::tiltedCardFrame;

namespace {

// Keeps a model together with what a test must still reach after building it: the frame source and
// the settings store.
struct Scripted {
    // Borrowed, not owned: the model owns the source, so this pointer and script() hold only as
    // long as the model built in the constructor.
    ScriptedFrameSource* source;
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::unique_ptr<ScannerModel> model;

    explicit Scripted(ScriptedFrameSource::Script script)
    {
        auto owned = std::make_unique<ScriptedFrameSource>(std::move(script));
        // The raw pointer has to be taken before the move below, which leaves owned null.
        source = owned.get();
        model = std::make_unique<ScannerModel>(std::move(owned), defaults);
        // What is read never depends on how busy the machine is.
        model->useSearchBudget(velmora::raster::NO_DEADLINE_MS);
    }
    // A reference into the running source, so a test can read its counters and set its time. The
    // script passed to the constructor was moved or copied in, and changing that one later has no
    // effect here.
    ScriptedFrameSource::Script& script() { return source->script(); }
};

// The default is front, so a model that ends up on desk got there through select or a stored
// setting.
ScriptedFrameSource::Script twoCameras()
{
    ScriptedFrameSource::Script script;
    script.cameras = {scriptedCamera("front", "Front"), scriptedCamera("desk", "Desk")};
    script.defaultCamera = "front";
    return script;
}

// Runs the event loop until the model has finished its work, for at most 15 seconds. It returns
// false on a timeout, which is why callers assert on it.
bool settle(ScannerModel& model)
{
    return QTest::qWaitFor([&] { return !model.busy(); }, 15000);
}

// The camera name is escaped because it may hold pattern characters, such as the dot in card.png.
// Crop, attempts and time vary from run to run, so they are matched as digits only: "1280×720 from
// camera · crop 640×400 · 3 of 12 attempts · 41 ms" would pass.
QString summaryPattern(const QString& camera)
{
    return QStringLiteral("^1280\u00d7720 from %1 \u00b7 crop \\d+\u00d7\\d+ \u00b7 \\d+ of \\d+ attempts \u00b7 \\d+ ms$")
        .arg(QRegularExpression::escape(camera));
}

} // namespace

TEST(ScannerModelTest, StartingConfiguresOnceAndRestartsAfterStop)
{
    Scripted s(twoCameras());
    int saidSignals = 0;
    QObject::connect(s.model.get(), &ScannerModel::saidChanged, [&] { ++saidSignals; });
    s.model->start();
    s.model->start();
    EXPECT_EQ(s.script().starts, 1);
    EXPECT_EQ(s.script().openCamera, "front");
    const auto& said = s.model->state().said;
    // The fourth entry comes from the second start: it logs the authorization again but does not
    // open the camera, so starts stays at 1.
    EXPECT_EQ(said, (std::vector<std::string>{"authorization 3 before asking", "using Front (external); 2 camera(s)",
                                              "frames 1280\u00d7720", "authorization 3 before asking"}));
    EXPECT_GT(saidSignals, 0);

    s.model->stop();
    s.model->stop();
    // The second stop must not reach the source again.
    EXPECT_EQ(s.script().stops, 1);
    s.model->start();
    EXPECT_EQ(s.script().starts, 2);
    EXPECT_EQ(s.script().openCamera, "front");

    // Switching stores the choice; the next model starts with it.
    s.model->select("desk");
    EXPECT_EQ(s.model->state().selectedCameraID, "desk");
    EXPECT_EQ(s.defaults->string(ScannerModel::cameraKey), "desk");
    EXPECT_EQ(s.model->state().said.back(), "switched to Desk, frames 1280\u00d7720");

    Scripted next(twoCameras());
    next.defaults = s.defaults;
    // Setting next.defaults alone would not be enough, because the model built by the constructor
    // was given the earlier, empty store. This replacement also destroys the source that
    // next.source points to, so the test goes through next.model from here on.
    next.model = std::make_unique<ScannerModel>(std::make_unique<ScriptedFrameSource>(twoCameras()), s.defaults);
    next.model->start();
    EXPECT_EQ(next.model->state().selectedCameraID, "desk");
}

TEST(ScannerModelTest, RefusalAndMissingCameras)
{
    ScriptedFrameSource::Script refused = twoCameras();
    // With 2 the model gives up without asking; with 0, further down, it asks once and
    // accessAnswer decides.
    refused.authorization = 2;
    Scripted r(refused);
    r.model->start();
    EXPECT_EQ(r.model->state().said,
              (std::vector<std::string>{"authorization 2 before asking", "camera access refused"}));
    EXPECT_TRUE(r.model->state().permissionDenied);
    // After a refusal the source must not be started at all.
    EXPECT_EQ(r.script().starts, 0);

    ScriptedFrameSource::Script asked = twoCameras();
    asked.authorization = 0;
    asked.accessAnswer = false;
    Scripted a(asked);
    a.model->start();
    EXPECT_EQ(a.script().accessRequests, 1);
    EXPECT_EQ(a.model->state().said.back(), "camera access refused");

    Scripted none{ScriptedFrameSource::Script{}};
    none.model->start();
    EXPECT_EQ(none.model->state().said.back(), "no camera found");
    EXPECT_TRUE(none.model->state().cameras.empty());
    EXPECT_EQ(none.model->state().phase.kind, Kind::idle);

    // "Read it now" without a camera ends after two seconds instead of waiting for ever.
    none.model->capture("tap");
    // The capture is accepted although no frame has ever arrived.
    EXPECT_EQ(none.model->state().phase.kind, Kind::decoding);
    // The scripted clock jumps, so nothing really waits two seconds; wake then lets the model act
    // on the new time.
    none.script().time += 2.0;
    none.model->wake();
    EXPECT_EQ(none.model->state().phase,
              ScannerMachine::Phase::failed("No card in that picture. Hold their card up to the camera first."));
}

TEST(ScannerModelTest, CameraRowOffersTheCamerasWhenThereAreTwo)
{
    ScriptedFrameSource::Script one;
    one.cameras = {scriptedCamera("front", "Front")};
    Scripted single(one);
    QWidget singleHost;
    // The host owns the row and is declared after the model, so the row is destroyed while the
    // model it refers to still exists.
    auto* singleRow = new CameraRow(*single.model, &singleHost);
    singleHost.show();
    single.model->start();
    EXPECT_EQ(single.model->state().cameras.size(), 1u);
    EXPECT_FALSE(singleRow->isVisible());
    EXPECT_TRUE(singleRow->buttons().isEmpty());

    Scripted s(twoCameras());
    QWidget host;
    auto* row = new CameraRow(*s.model, &host);
    host.resize(500, 60);
    // A child counts as visible only when its parent is shown. Without this, the check that the
    // row is hidden would pass for the wrong reason.
    host.show();
    EXPECT_FALSE(row->isVisible());
    s.model->start();
    ASSERT_TRUE(row->isVisible());
    auto* tag = row->findChild<Tag*>(QStringLiteral("cameraTag"));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->text(), QStringLiteral("Camera"));
    ASSERT_EQ(row->buttons().size(), 2);
    // Fetches the buttons anew on each call, so it works whether or not the row rebuilds them
    // after a switch.
    auto check = [&](int current) {
        for (int i = 0; i < 2; ++i) {
            TinyButton* b = row->buttons()[i];
            const bool isCurrent = i == current;
            EXPECT_EQ(b->titleText()->tint(), isCurrent ? Tint(PaletteMember::positive) : Tint(PaletteMember::inkSoft));
            // Every camera is a button, ruled as every text button is; the
            // one in use is in the accent colour, its rule too.
            EXPECT_GT(b->rule()->tint().opacity, 0) << i;
            EXPECT_EQ(b->rule()->tint().member, isCurrent ? PaletteMember::positive : PaletteMember::inkSoft) << i;
        }
    };
    EXPECT_EQ(row->buttons()[0]->titleText()->text(), QStringLiteral("Front"));
    EXPECT_EQ(row->buttons()[1]->titleText()->text(), QStringLiteral("Desk"));
    check(0);

    // Clicking the camera in use changes nothing.
    const auto saidBefore = s.model->state().said;
    QTest::mouseClick(row->buttons()[0], Qt::LeftButton);
    // saidBefore is a copy taken before the click. A switch adds a line to the log, so an equal
    // log means none took place.
    EXPECT_EQ(s.model->state().said, saidBefore);

    QTest::mouseClick(row->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(s.model->state().selectedCameraID, "desk");
    ASSERT_EQ(row->buttons().size(), 2);
    check(1);
}

TEST(ScannerModelTest, PreviewFillsTheViewAndReportsClicksInItsOwnCoordinates)
{
    Scripted s(twoCameras());
    s.model->start();
    QWidget host;
    auto* preview = new CameraPreview(*s.model, &host);
    // The offset matters: if clicks were reported in the host's coordinates, the click at (0, 1)
    // below would arrive as (30, 41).
    preview->setGeometry(30, 40, 400, 400);
    host.resize(500, 500);
    host.show();

    // Without a handler a click goes nowhere.
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(5, 5));

    std::optional<QPointF> tapped;
    preview->setOnTap([&](QPointF p) { tapped = p; });
    // (A null point would click the centre: the first pixel is clicked instead.)
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(0, 1));
    ASSERT_TRUE(tapped);
    EXPECT_NEAR(tapped->x(), 0.0, 1.0);
    EXPECT_NEAR(tapped->y(), 0.0, 1.0);

    // A 1280 × 720 frame in a square view: the height fills it, the sides are cut.
    s.source->deliver(s.source->frame(std::vector<std::uint8_t>(1280 * 720 * 4, 200), 1280, 720));
    ASSERT_TRUE(settle(*s.model));
    const QRectF r = preview->frameRect();
    EXPECT_NEAR(r.height(), 400.0, 1e-9);
    // 400 × 1280 / 720 is about 711.1, so about 155.6 is cut off on each side. The view's left
    // edge therefore lies at 155.6 / 711.1 = 0.21875 of the frame, which is what framePoint must
    // give for corner.
    EXPECT_NEAR(r.width(), 400.0 * 1280 / 720, 1e-9);
    EXPECT_NEAR(r.center().x(), 200.0, 1e-9);
    EXPECT_EQ(preview->viewPoint(QPointF(0.5, 0.5)), QPointF(200, 200));
    const QPointF corner = preview->framePoint(QPointF(0, 0));
    EXPECT_NEAR(corner.x(), (r.width() - 400) / 2 / r.width(), 1e-9);
    EXPECT_NEAR(corner.y(), 0.0, 1e-9);

    // Resizing keeps the frame covering the view.
    preview->resize(600, 200);
    // Now the width decides: 600 / 1280 is a larger scale than 200 / 720. The frame becomes 337.5
    // high, and 68.75 is cut off at the top and at the bottom.
    EXPECT_NEAR(preview->frameRect().width(), 600.0, 1e-9);
    EXPECT_NEAR(preview->frameRect().height(), 600.0 * 720 / 1280, 1e-9);
    const QImage shot = preview->grab().toImage();
    EXPECT_EQ(shot.pixelColor(300, 100), QColor(200, 200, 200));
}

TEST(ScannerModelTest, ReadsATiltedCardFromScriptedFrames)
{
    const QImage picture = tiltedCardFrame();
    const std::vector<std::uint8_t> rgba = rgbaOf(picture);
    ScriptedFrameSource::Script script;
    script.cameras = {scriptedCamera("cam", "camera")};
    Scripted s(script);
    // The signal reports changes only, so the starting phase is put in by hand, and the connection
    // is made before start so that no change is missed.
    std::vector<Kind> phases{s.model->state().phase.kind};
    QObject::connect(s.model.get(), &ScannerModel::phaseChanged,
                     [&] { phases.push_back(s.model->state().phase.kind); });
    s.model->start();

    // At most 150 frames, 1/30 second apart: five seconds of scripted time, beginning at 100.
    for (int i = 0; i < 150; ++i) {
        const Kind kind = s.model->state().phase.kind;
        if (kind == Kind::found || kind == Kind::failed) break;
        s.script().time = 100.0 + i / 30.0;
        s.source->deliver(s.source->frame(rgba, 1280, 720));
        // Waiting after each frame means that none arrives while the model is busy, so the outcome
        // does not depend on the speed of the machine.
        ASSERT_TRUE(settle(*s.model));
    }
    const auto& state = s.model->state();
    // The whole sequence is compared, so a repeated phase or a fall back to searching would fail
    // as well.
    EXPECT_EQ(phases, (std::vector<Kind>{Kind::idle, Kind::searching, Kind::decoding, Kind::found}));
    EXPECT_EQ(QString::fromStdString(state.phase.locator), VelmoraMark::make(*VelmoraMark::demonstrationKey()).locator);
    ASSERT_TRUE(state.held);
    const QImage held = s.model->heldImage();
    EXPECT_EQ(held.size(), QSize(1280, 720));
    ASSERT_TRUE(state.held->box);
    EXPECT_GT(state.held->box->width, 0.4);
    ASSERT_TRUE(state.lastFrame);
    EXPECT_TRUE(QRegularExpression(summaryPattern(QStringLiteral("camera")))
                    .match(QString::fromStdString(*state.lastFrame))
                    .hasMatch())
        << *state.lastFrame;
    // The page was read (without lines: no recogniser on this computer).
    EXPECT_FALSE(state.readingPage);
    EXPECT_EQ(state.pageSerial, 1);
}

TEST(ScannerModelTest, ReadsTheSameCardFromAnImageFile)
{
    // Declared before the models, so the directory and the picture in it are removed only after
    // they are gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.png"));
    ASSERT_TRUE(tiltedCardFrame().save(path));
    ScannerModel model(std::make_unique<ImageFileSource>(path), std::make_shared<MemoryDefaults>());
    model.useSearchBudget(velmora::raster::NO_DEADLINE_MS);
    model.start();
    EXPECT_EQ(model.state().said.back(), "frames 1280\u00d7720");
    // Nothing is delivered by hand here: the source supplies its own frames while the event loop
    // runs, so the wait is for the phase and not for settle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.state().phase.kind == Kind::found; }, 20000))
        << (model.state().phase.sentence);
    EXPECT_EQ(QString::fromStdString(model.state().phase.locator),
              VelmoraMark::make(*VelmoraMark::demonstrationKey()).locator);
    EXPECT_TRUE(QRegularExpression(summaryPattern(QStringLiteral("card.png")))
                    .match(QString::fromStdString(*model.state().lastFrame))
                    .hasMatch())
        << *model.state().lastFrame;
    model.stop();

    // A file that is not an image offers a camera that gives no input.
    ScannerModel broken(std::make_unique<ImageFileSource>(dir.filePath(QStringLiteral("missing.png"))),
                        std::make_shared<MemoryDefaults>());
    broken.start();
    EXPECT_EQ(broken.state().said.back(), "missing.png: no input");
}

// The result depends on the computer it runs on, so both outcomes are accepted, each with its own
// expectations.
TEST(ScannerModelTest, TheSystemCamerasStartOrSayThereIsNone)
{
    ScannerModel model(std::make_unique<QtCameraSource>(), std::make_shared<MemoryDefaults>());
    model.start();
    const auto& said = model.state().said;
    // Guards the calls to front and back, which are undefined on an empty log.
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said.front(), "authorization 3 before asking");
    if (QMediaDevices::videoInputs().isEmpty()) {
        EXPECT_EQ(said.back(), "no camera found");
        EXPECT_TRUE(model.state().cameras.empty());
    } else {
        EXPECT_EQ(model.state().cameras.size(), static_cast<std::size_t>(QMediaDevices::videoInputs().size()));
        // Only that some camera was chosen can be checked, since its ID differs between computers.
        EXPECT_TRUE(model.state().selectedCameraID);
    }
    model.stop();
}

} } // namespace
