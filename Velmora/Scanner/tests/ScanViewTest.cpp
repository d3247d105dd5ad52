#include "Velmora/Style/tests/ScreenCheck.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Documents/DocumentCheckModel.h"
#include "Velmora/Documents/DocumentCheckView.h"
#include "Velmora/Documents/TypeCodeView.h"
#include "Velmora/Scanner/CameraPreview.h"
#include "Velmora/Scanner/MarkLookup.h"
#include "Velmora/Scanner/ScanLogView.h"
#include "Velmora/Scanner/ScanView.h"

#include "Velmora/Requests/AskView.h"
#include "Velmora/Scanner/ScannerModel.h"
#include "Velmora/Scanner/tests/CardFrame.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/common/RawServer.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/directory/FakeResolve.h"
#include "tests/support/frames/ScriptedFrames.h"
#include "tests/support/raster/Raster.h"

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <chrono>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using velmora::frames::ScriptedFrameSource;
using velmora::frames::scriptedCamera;
using velmora::testing::ClosedPort;
using velmora::testing::FakeDirectory;
using velmora::testing::FakeResolve;
using Kind = ScannerMachine::Phase::Kind;
using Piece = ScanScreen::Piece;
using Reply = FakeDirectory::Reply;

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid
// wherever a test or a server handler uses it.
const Bytes& demoKey()
{
    static const Bytes key = *VelmoraMark::demonstrationKey();
    return key;
}

// Derived from the key, not written out, so the expected texts follow the mark engine. The card
// picture has to carry this same mark, because the tests compare what was read from it with this
// value.
std::string demoLocator() { return VelmoraMark::make(demoKey()).locator.toStdString(); }

// A gate a worker thread waits at until the test opens it; opened at the
// latest when the test ends, so that nothing is left waiting. A test that
// stops early ends the gate's life while a worker may still be waiting at
// it: it goes only once no worker is left inside.
struct Gate {
    // Atomic because the test's thread sets it while worker threads poll it.
    std::atomic<bool> open{false};
    // Counts the workers now inside wait(). It is mutable because wait() is const and still has to
    // change it.
    mutable std::atomic<int> waiting{0};
    ~Gate()
    {
        // Has to come before the loop below: with the gate still closed, a waiting worker would
        // never leave and the count would never reach zero.
        open = true;
        while (waiting > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void wait() const
    {
        // Raised before the flag is looked at, so a worker sleeping in the loop is already counted
        // and keeps the destructor from finishing.
        ++waiting;
        while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The last touch of the gate. Once the count is back at zero this worker uses no member
        // again, which is what lets the destructor return.
        --waiting;
    }
};

// The real check, except that its progress is set by hand: it never looks
// anything up and never asks.
class ScriptedCheck : public DocumentCheckModel {
public:
    using DocumentCheckModel::DocumentCheckModel;
    // Because nothing else happens here, the check stays in its first state, shown as "Looking for
    // their record.", until a test calls setCheckState().
    void start() override { ++starts; }
    void askSigner() override { ++asks; }
    // Tests wait for this to reach 1 instead of reading it at once, which leaves room for the view
    // to start a check some time after making it.
    int starts = 0;
    int asks = 0;
};

// Keeps the order of the pieces, so comparing the result with a whole list also catches a piece
// that is extra, missing or in the wrong place.
std::vector<QString> texts(const std::vector<Piece>& pieces)
{
    std::vector<QString> out;
    for (const auto& p : pieces) out.push_back(p.text);
    return out;
}

// Matches the whole text, not a part of it, and gives null when there is no such piece. The
// callers here test the result for null and do not keep the pointer, since the pieces change with
// the screen's state.
const Piece* piece(const ScanView& view, const QString& text)
{
    for (const auto& p : view.pieces())
        if (p.text == text) return &p;
    return nullptr;
}

// Waiting runs the event loop, so timers and queued work go on during a grab. A state that would
// pass by itself has to be held first, by a Gate or by leaving the scripted clock still. The name
// gets a prefix: "idle" is saved under "scan-idle".
bool grab(ScanView& view, const QString& name)
{
    // Let the brackets and the meter finish moving.
    QTest::qWait(250);
    return velmora::app::gallery::grabBoth(view, QStringLiteral("scan-") + name);
}

// Members are built from top to bottom and destroyed in reverse: base needs the address of fake,
// and the view goes before the fake directory it asks and before the temporary home. Set base,
// reader, codeLine and seams before make(), which hands them on. The directory's contents can
// change later too, as it is asked afresh for each look-up.
struct Harness {
    velmora::test::TempHome home;
    FakeDirectory fake;
    Url base = *Url::parse(fake.baseText());
    // With this default the page gives no document code, so no check is made until a test types
    // one.
    PageReading reader = pageWithoutLines;
    // Empty unless a test sets it; make() then leaves the model's own way of reading the line
    // under the card in place.
    CodeLineReading codeLine;
    ScanSeams seams;
    // Borrowed: the scanner model owns the source. Null until the view has asked for its scanner,
    // and not to be used after the view is gone.
    ScriptedFrameSource* source = nullptr;
    std::unique_ptr<ScanView> view;
    std::vector<std::string> paired;
    // Borrowed pointers in the order the checks were made. Each is owned by whoever received it
    // from makeCheck, so once a newer check has replaced one, or the scan was started over, the
    // older entry must not be dereferenced.
    std::vector<ScriptedCheck*> checks;
    // Drawn once for each harness and delivered again for every frame. It has to be 1280 by 720,
    // the size the tests pass along with it.
    const std::vector<std::uint8_t> card = app::test::rgbaOf(app::test::tiltedCardFrame());

    // Runs before a test can reach the fake directory, so a handler that a test adds for the same
    // path is registered after this general one.
    Harness() { FakeResolve::install(fake); }

    // Builds and shows the view. The lambdas below keep a pointer to this harness, so it has to
    // stay where it is for as long as the view lives.
    void make(bool pairing = false)
    {
        // Collects the replacements for what the view would otherwise make for itself: its scanner
        // and the seams of the document check.
        ScanViewSupport support;
        support.makeScanner = [this] {
            ScriptedFrameSource::Script script;
            script.cameras = {scriptedCamera("cam", "camera")};
            auto owned = std::make_unique<ScriptedFrameSource>(script);
            // Taken before the move below, after which owned is empty and the model holds the
            // source.
            source = owned.get();
            // Fresh in-memory defaults for each scanner, so no setting carries over from one test
            // to the next.
            auto model = std::make_unique<ScannerModel>(std::move(owned), std::make_shared<MemoryDefaults>(), reader);
            // What is read never depends on how busy the machine is.
            model->useSearchBudget(velmora::raster::NO_DEADLINE_MS);
            // An empty function is not passed on, so a test that leaves codeLine alone runs with
            // the model's own reading.
            if (codeLine) model->readCodeLinesWith(codeLine);
            return model;
        };
        // Filled in when the test brought no maker of its own, so a test can replace another seam,
        // such as codes, and still get scripted checks.
        if (!seams.makeCheck) {
            seams.makeCheck = [this](const DocumentCheckInputs& inputs) {
                auto check = std::make_unique<ScriptedCheck>(inputs);
                // Noted before ownership passes to the caller; afterwards this pointer is how a
                // test reaches the check to drive it.
                checks.push_back(check.get());
                return check;
            };
        }
        // Copied after the default maker is in place. Done earlier, the view would be built
        // without it and the scripted checks would not be used.
        support.seams = seams;
        ScanView::Pairing hand;
        // Left empty without pairing, and an empty hand-off is what makes the view ask the
        // directory about a mark it has read.
        if (pairing) hand = [this](const std::string& locator) { paired.push_back(locator); };
        view = std::make_unique<ScanView>(base, nullptr, hand, support);
        view->resize(600, 760);
        view->show();
        // Lets the show and layout events through, so tests find widgets with their real sizes and
        // visibility.
        QCoreApplication::processEvents();
    }

    // Usable only after make(), since both the view and its scanner are dereferenced without a
    // test.
    ScannerModel& model() { return *view->scanner(); }

    // Shows the card to the camera until it is read.
    bool readCard()
    {
        // At most 200 frames, each a thirtieth of a second apart on the scripted clock, which is
        // about 6.7 scripted seconds. The real time taken does not count towards that.
        for (int i = 0; i < 200; ++i) {
            // Looked at before a frame is sent, so a scanner that has already found the mark gets
            // no further frame, and one that failed ends the loop at once.
            const Kind kind = model().state().phase.kind;
            if (kind == Kind::found) return true;
            if (kind == Kind::failed) return false;
            // Moved on before the frame is delivered, so each frame carries a later time than the
            // one before.
            source->script().time += 1.0 / 30.0;
            source->deliver(source->frame(card, 1280, 720));
            // Waits until the model is done with this frame before the next one is sent, so the
            // result does not depend on how fast the machine is. Found and failed end the wait as
            // well, even if the model is still busy, for example with the page.
            const bool settled = QTest::qWaitFor([&] {
                const Kind k = model().state().phase.kind;
                return !model().busy() || k == Kind::found || k == Kind::failed;
            }, 15000);
            if (!settled) return false;
        }
        return false;
    }

    // Both halves are needed. Between the read and the start of the look-up nothing is resolving
    // yet, so the first half alone could be true too early. A look-up that failed counts as
    // answered too, since its outcome is also kept in resolved().
    bool answered()
    {
        return QTest::qWaitFor([&] { return !view->lookup().resolving() && view->lookup().resolved(); }, 15000);
    }

    // Puts the demonstration mark's locator into the directory, with any key the caller likes.
    // Passing demoKey() gives an honest record, while another key gives the same locator with a
    // record that does not match. A sample text makes it a sample listing.
    void list(const std::optional<std::string>& label, const std::optional<std::string>& sample, const Bytes& key)
    {
        FakeResolve::Listing listing{demoLocator(), base64URLString(key), label, std::nullopt};
        if (sample) FakeResolve::addSample(fake, listing, sample);
        else FakeResolve::add(fake, listing);
    }

    // Finds the button by its object name and clicks it as a user would. A missing button fails
    // the test, but the ASSERT leaves this helper and not the test that called it, which goes on
    // with its next line.
    void click(const char* name)
    {
        auto* button = view->findChild<KitButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

} // namespace

// No frame is delivered here, so the screen goes from idle through reading to failed, and back to
// idle, on button presses and the scripted clock alone.
TEST(ScanViewTest, IdleScreenAndWhatIsReadOut)
{
    Harness h;
    h.make();
    ASSERT_NE(h.view->scanner(), nullptr);
    EXPECT_EQ(h.view->findChild<StateChip*>(QStringLiteral("stateChip"))->text(), QStringLiteral("Ready"));
    // The tints tell how far the scan is: positive for the step now under way, quiet ink for one
    // still to come and, in later states, soft ink for one already passed.
    EXPECT_EQ(h.view->findChild<KitText*>(QStringLiteral("step0"))->tint(), Tint(PaletteMember::positive));
    EXPECT_EQ(h.view->findChild<KitText*>(QStringLiteral("step1"))->tint(), Tint(PaletteMember::inkQuiet));
    EXPECT_EQ(h.view->findChild<KitText*>(QStringLiteral("guidanceText"))->text(), QStringLiteral("No mark in view yet"));
    EXPECT_EQ(h.view->findChild<ReachMeter*>(QStringLiteral("reachMeter"))->target(), 0.0);
    // Faint brackets at the default region of a 600 × 760 picture.
    ASSERT_TRUE(h.view->bracketRect());
    // For a width of 600 the sides are 48 in from each edge, since 48 + 504 + 48 = 600. For a
    // height of 760 the top is at 288.8 and the height is 182.4, which leaves 288.8 below, so the
    // region is centred.
    EXPECT_EQ(*h.view->bracketRect(), QRectF(48, 0.38 * 760, 504, 0.24 * 760));
    // Dark whatever appearance is set on the screen from outside.
    Palette::force(h.view.get(), Appearance::light);
    EXPECT_EQ(Palette::appearanceOf(h.view->panelWidget()), Appearance::dark);
    Palette::force(h.view.get(), std::nullopt);
    // Nothing present when the screen opened is read out.
    EXPECT_TRUE(h.view->announced().isEmpty());
    EXPECT_TRUE(grab(*h.view, QStringLiteral("idle")));

    // "Read it now" with no card in view: reading, then nothing read.
    h.click("readNowButton");
    EXPECT_EQ(h.model().state().phase.kind, Kind::decoding);
    EXPECT_EQ(h.view->findChild<StateChip*>(QStringLiteral("stateChip"))->text(), QStringLiteral("Reading"));
    EXPECT_EQ(texts(h.view->pieces())[2], QStringLiteral("On this Mac. Nothing has been sent."));
    EXPECT_FALSE(h.view->findChild<QWidget*>(QStringLiteral("guidanceBlock")));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("decoding")));
    // Two seconds pass on the scripted clock without a frame. The model notices this when it is
    // woken, which is why wake() has to follow the change of time; until then the reading state
    // holds still for the grab above.
    h.source->script().time += 2.0;
    h.model().wake();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.model().state().phase.kind, Kind::failed);
    EXPECT_EQ(h.view->pieces().front().text, QStringLiteral("Couldn't read"));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("failed")));
    // The list keeps growing through the test, so an exact comparison also shows that nothing else
    // was read out on the way. The check after "Try again" skips these two entries with mid(2).
    EXPECT_EQ(h.view->announced(), (QStringList{QStringLiteral("Reading"), QStringLiteral("Couldn't read")}));

    // "Try again" goes back to a clean live picture; the guidance returns and
    // is read out.
    h.click("tryAgainButton");
    EXPECT_EQ(h.model().state().phase.kind, Kind::idle);
    EXPECT_EQ(h.view->announced().mid(2),
              (QStringList{QStringLiteral("Ready"), QStringLiteral("No mark in view yet")}));
}

// The directory's reply is held back, so the state between the read and the answer can be examined
// before the gate opens.
TEST(ScanViewTest, AsksTheDirectoryOnlyForThePrefix)
{
    Harness h;
    // Declared after the harness and so destroyed before it: if an ASSERT ends the test early, the
    // gate opens and lets the waiting handler go before the fake directory is taken down.
    Gate gate;
    const std::string locator = demoLocator();
    h.fake.on("GET", "/api/resolve/([^/]+)", [&](const FakeDirectory::Request&, const std::smatch&, auto&) {
        // Blocks the server's side of the exchange. The test's own thread stays free to run the
        // event loop, so the window keeps drawing while the look-up hangs.
        gate.wait();
        // The reply carries the full locator and key of the mark under that prefix, so picking out
        // the scanned mark and comparing its key are left to the application.
        return Reply::json(200, {{"marks", {{{"locator", locator}, {"public_key", base64URLString(demoKey())}}}}});
    });
    h.make();
    ASSERT_TRUE(h.readCard());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->lookup().resolving(); }, 5000));
    EXPECT_EQ(texts(h.view->pieces()),
              (std::vector<QString>{QStringLiteral("Read. Checking with 127.0.0.1"), QString::fromStdString(locator),
                                    QStringLiteral("Asked for every mark starting ") + QString::fromStdString(locator).left(4)
                                        + QStringLiteral(", so it does not learn which one you scanned.")}));
    // With the read done and the check under way, the third step is the current one and the second
    // has dropped back to the tint of a passed step.
    EXPECT_EQ(h.view->findChild<KitText*>(QStringLiteral("step2"))->tint(), Tint(PaletteMember::positive));
    EXPECT_EQ(h.view->findChild<KitText*>(QStringLiteral("step1"))->tint(), Tint(PaletteMember::inkSoft));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("checking")));

    gate.open = true;
    ASSERT_TRUE(h.answered());
    EXPECT_EQ(h.view->lookup().resolved()->resolution.kind, MarkResolution::Kind::registered);
    ASSERT_TRUE(piece(*h.view, QStringLiteral("This mark is on 127.0.0.1.")));
    // Once the answer is in, no step is current any more, so the three share the tint of a passed
    // step.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(h.view->findChild<KitText*>(QStringLiteral("step%1").arg(i))->tint(), Tint(PaletteMember::inkSoft));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("registered")));

    const auto log = h.fake.requests();
    ASSERT_EQ(log.size(), 1u);
    // Just the first four characters of the locator may leave the computer. A longer target would
    // tell the directory which mark was scanned, against what the screen promises.
    EXPECT_EQ(log[0].target, "/api/resolve/" + locator.substr(0, 4));
    // "Found it" is never read out; the read is.
    EXPECT_FALSE(h.view->announced().contains(QStringLiteral("Found it")));
    EXPECT_TRUE(h.view->announced().contains(QStringLiteral("Read")));
}

// The cases share one view, so each round after the first also proves that "Scan another" cleared
// away the answer before it.
TEST(ScanViewTest, WhatTheDirectorySays)
{
    Harness h;
    h.make();
    // The name labels a failure and the saved pictures, list prepares the directory, and expected
    // is the full text of the panel from top to bottom.
    struct Case {
        const char* name;
        std::function<void()> list;
        std::vector<QString> expected;
    };
    const QString locator = QString::fromStdString(demoLocator());
    // The order matters little, because each case sets the directory's record itself: the first
    // lists the right key, the second empties the marks that the first left behind, and the third
    // puts a different key under the demonstration locator.
    const std::vector<Case> cases = {
        {"sample",
         [&] { h.list("Ana", "A made-up signer.", demoKey()); },
         {QStringLiteral("Checked"), locator, QStringLiteral("A made-up signer."), QStringLiteral("Says it is Ana (a sample)."),
          QStringLiteral("Send them a request"), QStringLiteral("Check a signed page by its document code"),
          QStringLiteral("The card belongs to this mark. Who holds the mark is not something a scan can check."),
          QStringLiteral("Scan another")}},
        {"unregistered",
         [&] { h.fake.withState([](FakeDirectory::State& s) { s.data["marks"] = nlohmann::json::object(); }); },
         {QStringLiteral("Not on 127.0.0.1"), locator, QStringLiteral("A real mark, but nobody has put it on 127.0.0.1."),
          QStringLiteral("Scan another")}},
        {"mismatch",
         [&] { h.list(std::nullopt, std::nullopt, Bytes(91, 0x22)); },
         {QStringLiteral("Do not trust this"), locator, QStringLiteral("The mark does not match its record."),
          QStringLiteral("127.0.0.1 has a different mark under this mark number. Don't trust it."),
          QStringLiteral("Scan another")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.list();
        // Drops the requests of earlier rounds, so the count of one further down covers this
        // case's look-up alone.
        h.fake.clearLog();
        ASSERT_TRUE(h.readCard());
        ASSERT_TRUE(h.answered());
        EXPECT_EQ(texts(h.view->pieces()), c.expected);
        EXPECT_EQ(h.fake.requests().size(), 1u);
        EXPECT_TRUE(grab(*h.view, QString::fromLatin1(c.name)));
        // The sample's own text stands third, after the heading and the locator, and is the one
        // coloured as a caution.
        if (std::string(c.name) == "sample") {
            EXPECT_EQ(h.view->pieces()[2].colour, Tint(PaletteMember::caution));
        }

        // "Scan another" forgets the answer and looks for a card again.
        h.click("scanAnotherButton");
        EXPECT_EQ(h.model().state().phase.kind, Kind::idle);
        // The old answer has to be gone here, or answered() in the next round could be satisfied
        // by it before the new look-up is done.
        EXPECT_FALSE(h.view->lookup().resolved());
        EXPECT_EQ(h.view->pieces().back().text, QStringLiteral("Read it now"));
        h.source->script().time += 3.0;
    }
}

TEST(ScanViewTest, ADirectoryThatDoesNotAnswer)
{
    Harness h;
    const ClosedPort gone;
    // Replaced before make(), because the view is given its directory's address when it is built.
    h.base = *Url::parse(gone.base());
    h.make();
    ASSERT_TRUE(h.readCard());
    ASSERT_TRUE(h.answered());
    const QString sentence = QStringLiteral(
        "This Mac couldn't check who it belongs to: 127.0.0.1 didn't answer. Check this computer's connection to the "
        "internet.");
    // The mark is still shown although nobody could be asked about it: reading it needs no
    // connection, and only the question of whose it is stays open.
    EXPECT_EQ(texts(h.view->pieces()),
              (std::vector<QString>{QStringLiteral("Read. Couldn't check"), QString::fromStdString(demoLocator()), sentence,
                                    QStringLiteral("Try again"), QStringLiteral("Scan another")}));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("unavailable")));

    // "Try again" asks again, for the same mark.
    int looked = 0;
    // The signal comes when a look-up starts and when it ends, so only the starts are counted.
    // Connected before the click, or the start could be missed.
    QObject::connect(&h.view->lookup(), &MarkLookup::resolvingChanged, [&] {
        if (h.view->lookup().resolving()) ++looked;
    });
    h.click("lookUpAgainButton");
    // The earlier answer could satisfy a plain wait at once. Asking for one counted start and
    // nothing still resolving means the second look-up has run its course.
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked == 1 && !h.view->lookup().resolving(); }, 15000));
    EXPECT_EQ(h.view->lookup().resolved()->locator, demoLocator());
    EXPECT_TRUE(piece(*h.view, sentence));
}

// A connection cut partway is said as what it is, with what to do, and
// never as this computer being offline.
TEST(ScanViewTest, ALookUpWhoseConnectionIsCut)
{
    Harness h;
    // Only a prefix of the mark is sent: every look-up is cut.
    h.fake.on("GET", "/api/resolve/.*", [](const FakeDirectory::Request&, const std::smatch&, FakeDirectory::State&) {
        return FakeDirectory::Reply::cutOff();
    });
    h.make();
    ASSERT_TRUE(h.readCard());
    ASSERT_TRUE(h.answered());
    // The same pieces as for a directory that does not answer; the difference is in the sentence,
    // which says the connection was lost and not that nobody answered.
    EXPECT_EQ(texts(h.view->pieces()),
              (std::vector<QString>{QStringLiteral("Read. Couldn't check"), QString::fromStdString(demoLocator()),
                                    QStringLiteral("This Mac couldn't check who it belongs to: the connection to "
                                                   "127.0.0.1 was lost. Check this computer's connection to the "
                                                   "internet."),
                                    QStringLiteral("Try again"), QStringLiteral("Scan another")}));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("unavailable-cut")));
}

// The mark is listed in the directory, so a look-up made by mistake would succeed and show up both
// in the request log and on the panel.
TEST(ScanViewTest, APairingHandOffTakesTheReadInsteadOfTheDirectory)
{
    Harness h;
    h.list("Ana", std::nullopt, demoKey());
    h.make(true);
    ASSERT_TRUE(h.readCard());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.paired.empty(); }, 5000));
    // That something does not happen can only be seen after giving it time: a second hand-off or a
    // stray request would arrive during this pause and fail the checks below.
    QTest::qWait(100);
    EXPECT_EQ(h.paired, std::vector<std::string>{demoLocator()});
    EXPECT_TRUE(h.fake.requests().empty());
    EXPECT_FALSE(h.view->lookup().resolving());
    EXPECT_EQ(texts(h.view->pieces()),
              (std::vector<QString>{QStringLiteral("Read"), QString::fromStdString(demoLocator())}));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("paired")));
}

// Follows one page from the photograph to a verdict. The gate holds the reading of the page, and
// afterwards the scripted check is moved by hand through confirm, closed and a verdict to see what
// the screen makes of each state.
TEST(ScanViewTest, DocumentCheckOfThePhotographedPage)
{
    Harness h;
    Gate pageGate;
    // Set by the reader on its worker and compared only after a check exists, which is after the
    // reader has returned. Sharing ownership keeps the pixels alive until then.
    std::shared_ptr<const std::vector<std::uint8_t>> pagePixels;
    h.reader = [&](const ScanImaging::Bitmap& page) {
        pagePixels = page.bytes;
        pageGate.wait();
        return std::vector<OCRLine>{OCRLine{"document ABCD EFGH", {}, 0.9}};
    };
    // Any line at all yields one fixed code and no lines yield none, so this test does not depend
    // on how codes are recognised in real text.
    h.seams.codes = [](const std::vector<OCRLine>& lines, const std::optional<ScanRect>&) {
        return lines.empty() ? std::vector<std::string>{} : std::vector<std::string>{"ABCDEFGH"};
    };
    h.list("Ana", std::nullopt, demoKey());
    h.make();

    // Typed before anything was read: nothing happens.
    h.view->checkTypedCode(QStringLiteral("WXYZ"));
    EXPECT_EQ(h.view->check(), nullptr);

    ASSERT_TRUE(h.readCard());
    ASSERT_TRUE(h.answered());
    // The directory has answered while the page is still held at the gate, so the two run side by
    // side and neither waits for the other.
    ASSERT_TRUE(h.model().state().readingPage);
    EXPECT_TRUE(piece(*h.view, QStringLiteral("Reading the page.")));
    EXPECT_EQ(h.view->check(), nullptr);

    pageGate.open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->check() != nullptr; }, 15000));
    ASSERT_EQ(h.checks.size(), 1u);
    ScriptedCheck* first = h.checks[0];
    EXPECT_EQ(first->subject(), demoLocator());
    EXPECT_EQ(first->inputs().codes, std::vector<std::string>{"ABCDEFGH"});
    EXPECT_EQ(first->inputs().page.size(), 1u);
    // The photograph the lines came from goes with them, to be read again
    // in another writing when the signed text needs it.
    ASSERT_TRUE(first->inputs().photo);
    // Shared pointers are compared here, so the check must have been given the very buffer the
    // reader saw; a copy with equal bytes would not pass.
    EXPECT_EQ(first->inputs().photo->bgra, pagePixels);
    EXPECT_GT(first->inputs().photo->width, 0);
    EXPECT_EQ(first->code(), QStringLiteral("ABCDEFGH"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->starts == 1; }, 15000));
    EXPECT_TRUE(piece(*h.view, QStringLiteral("Looking for their record.")));

    // Stands in for the progress a real check would make by itself. The events are processed next
    // so that the view has taken the new state in before its pieces are read.
    first->setCheckState(velmora::DocumentCheckState::confirm());
    QCoreApplication::processEvents();
    EXPECT_TRUE(piece(*h.view, QStringLiteral("document ABCD EFGH")));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("document-confirm")));
    // In the confirm state the line found on the page is shown first, and the signer is asked only
    // when this button is pressed.
    h.click("askSignerButton");
    QCoreApplication::processEvents();
    EXPECT_EQ(first->asks, 1);

    // Closed: the answer is there to see, but the sheet does not open by itself.
    first->setCheckState(velmora::DocumentCheckState::closed("They chose not to answer."));
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.view->showingCheck());
    EXPECT_EQ(h.view->openSheet(), nullptr);
    ASSERT_TRUE(piece(*h.view, QStringLiteral("See the answer")));

    // A verdict opens it; closing it leaves "See the answer" to open it again.
    DocumentVerdict notSigned;
    // A verdict carries its word and the mark it speaks about; the sheet turns this word into the
    // text "Not signed." checked below.
    notSigned.word = DocumentVerdict::Word::notSigned;
    notSigned.locator = demoLocator();
    first->setCheckState(velmora::DocumentCheckState::of(notSigned));
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.view->showingCheck());
    ASSERT_NE(h.view->openSheet(), nullptr);
    // The document check's own screen, showing this check's verdict.
    ASSERT_NE(h.view->openSheet()->findChild<DocumentCheckView*>(), nullptr);
    auto* word = h.view->openSheet()->findChild<KitText*>(QStringLiteral("verdictWord"));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->text(), QStringLiteral("Not signed."));
    // Closes the sheet as a dismissed dialog. The check itself stays, which is why the button can
    // bring its answer back.
    h.view->openSheet()->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.view->showingCheck());
    h.click("seeAnswerButton");
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.view->showingCheck());
    ASSERT_NE(h.view->openSheet(), nullptr);
    EXPECT_NE(h.view->openSheet()->findChild<DocumentCheckView*>(), nullptr);
    h.view->openSheet()->reject();
    QCoreApplication::processEvents();

    // A typed code replaces the check, which starts again.
    h.view->checkTypedCode(QStringLiteral("WXYZ"));
    // The count shows that a new check was made and the old one was not reused. From here on the
    // pointer named first must not be used, since the view now keeps the second check.
    ASSERT_EQ(h.checks.size(), 2u);
    EXPECT_EQ(h.view->check(), h.checks[1]);
    EXPECT_EQ(h.checks[1]->code(), QStringLiteral("WXYZ"));
    EXPECT_TRUE(piece(*h.view, QStringLiteral("Looking for their record.")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.checks[1]->starts == 1; }, 15000));

    // "Scan another" forgets the check too.
    h.click("scanAnotherButton");
    EXPECT_EQ(h.view->check(), nullptr);
}

// Where the line under the card holds a code, the page is left for the
// check to read against the record; where it holds none (a code printed
// elsewhere, in a link), the page is read whole and its code found there.
TEST(ScanViewTest, ThePageIsLeftForTheCheckWhenTheLineUnderTheCardHoldsItsCode)
{
    // underTheCard is what the stubbed reading of the line returns, and readWhole says whether the
    // whole page must then be read as well.
    struct Case {
        const char* what;
        std::vector<OCRLine> underTheCard;
        bool readWhole;
    };
    // The four groups, joined and put in lower case, give 9aec2ec9588bbb27, the same code the
    // whole page holds in its link. The code alone therefore cannot tell which way was taken; the
    // count of whole reads does.
    const OCRLine codeLine{"DOCUMENT 9AEC 2EC9 588B BB27 SIGNED 2026-12-12", {0.2, 0.7, 0.6, 0.03}, 0.9};
    const std::vector<Case> cases = {
        {"the code line under the card", {codeLine}, false},
        {"nothing read under the card", {}, true},
        {"a line without a code under the card", {OCRLine{"Rent: 900 a month", {0.2, 0.7, 0.6, 0.03}, 0.9}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new harness for each case, so the list of checks starts empty and the scanner has read
        // nothing yet.
        Harness h;
        // Counted on the worker that reads the page and looked at by the test's thread, hence
        // atomic.
        std::atomic<int> wholeReads{0};
        std::optional<ScanRect> under;
        h.reader = [&](const ScanImaging::Bitmap&) {
            ++wholeReads;
            return std::vector<OCRLine>{OCRLine{"Lease of the flat", {0.1, 0.1, 0.5, 0.03}, 0.9},
                                        OCRLine{"velmora.id/v/9aec2ec9588bbb27", {0.1, 0.9, 0.5, 0.03}, 0.9}};
        };
        h.codeLine = [&](const ScanImaging::Bitmap&, const ScanRect& card) {
            under = card;
            return k.underTheCard;
        };
        h.list("Ana", std::nullopt, demoKey());
        h.make();
        ASSERT_TRUE(h.readCard());
        ASSERT_TRUE(h.answered());
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->check() != nullptr; }, 15000));
        ASSERT_EQ(h.checks.size(), 1u);
        const DocumentCheckInputs& handed = h.checks[0]->inputs();
        // The line is looked for under the card the scanner found.
        ASSERT_TRUE(under);
        ASSERT_TRUE(h.model().state().held && h.model().state().held->box);
        // Compared exactly, because the box should be passed along as it is and not worked out
        // again.
        EXPECT_EQ(*under, *h.model().state().held->box);
        EXPECT_EQ(handed.codes.front(), "9aec2ec9588bbb27");
        // Traced for the first case: the line holds a code, so there is no whole read and no page
        // lines are handed over. In the other two the page is read once and its two lines go with
        // the check.
        EXPECT_EQ(wholeReads.load(), k.readWhole ? 1 : 0);
        EXPECT_EQ(handed.page.size(), k.readWhole ? 2u : 0u);
        // The photograph goes with the check either way, to be read there.
        ASSERT_TRUE(handed.photo);
        // So does the card the scanner read, where the photograph is the
        // still it was read on: its box as the scanner holds it, and the
        // mark it read there.
        ASSERT_FALSE(handed.photo->cutFrom);
        // The box and the locator have to belong together: the check gets the place of the card in
        // the photograph and the mark that was read there.
        ASSERT_TRUE(handed.scannedCard);
        const ScannedCard& card = *handed.scannedCard;
        EXPECT_EQ((ScanRect{card.x, card.y, card.width, card.height}), *h.model().state().held->box);
        EXPECT_EQ(card.locator, h.checks[0]->subject());
    }
}

// Opens the request editor, the typed code and the log one after another, closing each before the
// next, and checks that the view's own record of what is open follows.
TEST(ScanViewTest, SheetsOverTheScreen)
{
    Harness h;
    h.list("Ana", std::nullopt, demoKey());
    h.make();
    ASSERT_TRUE(h.readCard());
    ASSERT_TRUE(h.answered());

    h.click("sendRequestButton");
    ASSERT_TRUE(h.view->ask());
    EXPECT_EQ(h.view->ask()->subject, demoLocator());
    // The label comes from the directory's record for the mark, so the request can be opened with
    // a name only because the look-up was answered first.
    EXPECT_EQ(h.view->ask()->subjectLabel, "Ana");
    EXPECT_EQ(h.view->ask()->me, std::nullopt);
    ASSERT_NE(h.view->openSheet(), nullptr);
    // The request editor on a fresh request to the mark read.
    auto* editor = h.view->openSheet()->findChild<AskView*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->model().subject(), QString::fromStdString(demoLocator()));
    EXPECT_EQ(editor->model().subjectLabel(), QStringLiteral("Ana"));
    auto* close = editor->findChild<KitButton*>(QStringLiteral("askClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.view->ask());

    // The document code is typed on the document check's own sheet; a code
    // taken there closes it and checks the page by that code.
    h.click("typeCodeButton");
    EXPECT_TRUE(h.view->typingCode());
    ASSERT_NE(h.view->openSheet(), nullptr);
    auto* typing = h.view->openSheet()->findChild<TypeCodeView*>();
    ASSERT_NE(typing, nullptr);
    // Typed in capitals with hyphens between the groups. The check gets it without them and in
    // lower case, 9aec2ec9588bbb27, the form used for a code read from a page.
    typing->field()->setText(QStringLiteral("9AEC-2EC9-588B-BB27"));
    typing->check();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.view->typingCode());
    ASSERT_EQ(h.checks.size(), 1u);
    EXPECT_EQ(h.checks[0]->code(), QStringLiteral("9aec2ec9588bbb27"));

    // The scan log has no control on the screen: it opens from the keyboard.
    h.view->activateWindow();
    // A keyboard shortcut works only in the active window, so the key must not be sent before the
    // window system has made this one active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.view.get()));
    QTest::keyClick(h.view.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(h.view->showingLog());
    ASSERT_NE(h.view->openSheet(), nullptr);
    EXPECT_NE(h.view->openSheet()->findChild<ScanLogView*>(), nullptr);
    h.view->openSheet()->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.view->showingLog());
}

// Two look-ups overlap and the older one finishes first, the order in which a late answer could be
// taken for the current one.
TEST(MarkLookupTest, OnlyTheLatestLookUpSpeaks)
{
    // A gate for each look-up lets the test choose which one ends first. Both are declared before
    // lookup and so outlive it, since its function refers to them.
    Gate slowFirst;
    Gate slowSecond;
    MarkLookup lookup(
        [&](const std::string& locator, std::stop_token) {
            (locator == "aaaa000000000000" ? slowFirst : slowSecond).wait();
            // The stop token is ignored, so the replaced look-up runs to its end and delivers a
            // result. Dropping that result is then up to MarkLookup itself.
            return MarkResolution::registered(locator, std::nullopt, std::nullopt);
        },
        QStringLiteral("127.0.0.1"));
    int answers = 0;
    QObject::connect(&lookup, &MarkLookup::answered, [&] { ++answers; });

    lookup.lookUp("aaaa000000000000");
    lookup.lookUp("bbbb000000000000");
    EXPECT_TRUE(lookup.resolving());

    // The older look-up ends first: its answer is dropped and checking goes on.
    slowFirst.open = true;
    // Ample time for the first worker, which polls its gate every 5 ms, to finish and for its
    // result to arrive. Without the pause the checks below would pass before anything could go
    // wrong.
    QTest::qWait(200);
    EXPECT_TRUE(lookup.resolving());
    EXPECT_FALSE(lookup.resolved());
    EXPECT_EQ(answers, 0);

    slowSecond.open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lookup.resolving(); }, 5000));
    ASSERT_TRUE(lookup.resolved());
    EXPECT_EQ(lookup.resolved()->locator, "bbbb000000000000");
    // One answer for two look-ups: the dropped one must not be signalled, neither when it ended
    // nor later.
    EXPECT_EQ(answers, 1);

    // A failure without an answer is worded for the panel.
    MarkLookup failing([](const std::string&, std::stop_token) -> MarkResolution { throw URLError(URLError::timedOut); },
                       QStringLiteral("dir.example.org"));
    failing.lookUp("cccc000000000000");
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing.resolved().has_value(); }, 5000));
    // The exception thrown on the worker does not escape. It ends up as an ordinary outcome that
    // names the directory, so the panel can show it like any other answer.
    EXPECT_EQ(failing.resolved()->resolution, MarkResolution::unavailable("dir.example.org took too long to answer. Check this "
                                                                        "computer's connection to the internet, or try "
                                                                        "again in a few minutes."));
}

TEST(MarkLookupTest, TheKeyCheckDerivesWithTheMarkEngine)
{
    // The locator worked out from a listed key has to agree with the one the mark itself carries,
    // or honest records would be taken for false ones.
    EXPECT_EQ(MarkLookup::derivedLocator(demoKey()), demoLocator());
    // The same key as in the mismatch case above, which relies on it leading to a different
    // locator.
    EXPECT_NE(MarkLookup::derivedLocator(Bytes(91, 0x22)), demoLocator());
}

TEST(ScanViewTest, BracketsFollowTheCardAndNoCameraShowsInstead)
{
    Harness h;
    h.make();
    // A single frame is enough for a proposal, so the card is seen but not yet read and the
    // brackets have something to follow.
    h.source->script().time += 0.2;
    h.source->deliver(h.source->frame(h.card, 1280, 720));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.model().state().proposal.has_value(); }, 15000));
    QCoreApplication::processEvents();
    // The proposal, normalised to the frame, drawn where the preview shows
    // that part of the frame.
    const ScanRect p = *h.model().state().proposal;
    auto* preview = h.view->findChild<CameraPreview*>(QStringLiteral("cameraPreview"));
    ASSERT_NE(preview, nullptr);
    // Both corners go through the preview's own mapping, so the expected place stays right however
    // the frame is scaled into the widget. bracketFrame() then turns it into the rectangle the
    // screen draws.
    const QRectF expected(preview->viewPoint(QPointF(p.x, p.y)), preview->viewPoint(QPointF(p.maxX(), p.maxY())));
    ASSERT_TRUE(h.view->bracketRect());
    EXPECT_EQ(*h.view->bracketRect(), ScanScreen::bracketFrame(expected));
    EXPECT_TRUE(grab(*h.view, QStringLiteral("searching")));

    // Camera access refused: the no-camera block stands in for the picture.
    ScanViewSupport support;
    // Built without the harness, whose scanner always has a working camera.
    support.makeScanner = [&] {
        ScriptedFrameSource::Script script;
        script.authorization = 2;
        return std::make_unique<ScannerModel>(std::make_unique<ScriptedFrameSource>(script),
                                              std::make_shared<MemoryDefaults>());
    };
    ScanView view(h.base, nullptr, {}, support);
    view.resize(600, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.scanner()->state().permissionDenied; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("noCamera"))->isVisible());
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("cameraPreview"))->isVisible());
    EXPECT_FALSE(view.bracketRect());
    // Nothing to aim: no guidance and no "Read it now" under the block.
    EXPECT_TRUE(view.pieces().empty());
    EXPECT_EQ(view.findChild<KitText*>(QStringLiteral("noCameraNote"))->text(),
              QStringLiteral("Camera access is off for this app. Settings, then Privacy, then Camera."));
    EXPECT_TRUE(grab(view, QStringLiteral("no-camera")));
}

// Each case starts without a usable camera for a different reason, checks the wording and then
// adds a working one to the same open view.
TEST(ScanViewTest, WithoutAWorkingCameraTheBlockSaysWhyAndGoesWhenOneArrives)
{
    using Opening = FrameSource::Opening;
    struct Case {
        const char* name;
        std::vector<FrameSource::Camera> cameras;
        // Keyed by camera id. An id without an entry opens normally, which is how the camera added
        // later gets through while the first one stays unusable.
        std::map<std::string, Opening> openings;
        QString note;
    };
    const Case cases[] = {
        {"none", {}, {}, QStringLiteral("No camera was found on this computer.")},
        {"no-input", {scriptedCamera("busy", "HD Webcam C270")}, {{"busy", Opening::noInput}},
         QStringLiteral("Found HD Webcam C270, but it gives no picture. Another program may be using it.")},
        {"refused", {scriptedCamera("busy", "HD Webcam C270")}, {{"busy", Opening::refused}},
         QStringLiteral("Found HD Webcam C270, but it would not let Velmora use it.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::TempHome home;
        ScriptedFrameSource* source = nullptr;
        ScanViewSupport support;
        support.makeScanner = [&] {
            ScriptedFrameSource::Script script;
            script.cameras = c.cameras;
            script.openings = c.openings;
            auto owned = std::make_unique<ScriptedFrameSource>(script);
            source = owned.get();
            return std::make_unique<ScannerModel>(std::move(owned), std::make_shared<MemoryDefaults>());
        };
        // No card is shown in this test, so the address only has to parse.
        ScanView view(*Url::parse("http://127.0.0.1:9/"), nullptr, {}, support);
        view.resize(600, 760);
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.scanner()->state().cameraTrouble.has_value(); }, 5000));
        QCoreApplication::processEvents();

        auto* block = view.findChild<QWidget*>(QStringLiteral("noCamera"));
        EXPECT_TRUE(block->isVisible());
        EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("cameraPreview"))->isVisible());
        EXPECT_EQ(view.findChild<KitText*>(QStringLiteral("noCameraTag"))->text(), QStringLiteral("No camera"));
        EXPECT_EQ(view.findChild<KitText*>(QStringLiteral("noCameraHeading"))->text(),
                  QStringLiteral("Velmora cannot see."));
        EXPECT_EQ(view.findChild<KitText*>(QStringLiteral("noCameraNote"))->text(), c.note);
        EXPECT_FALSE(view.bracketRect());
        EXPECT_TRUE(view.pieces().empty());
        // Nothing on the bar says it is ready to aim: the chip says there
        // is no camera and no step is lit.
        const auto stepTint = [&](int i) { return view.findChild<KitText*>(QStringLiteral("step%1").arg(i))->tint(); };
        EXPECT_EQ(view.findChild<StateChip*>(QStringLiteral("stateChip"))->text(), QStringLiteral("No camera"));
        // The tints are compared with each other: if one step were lit, it would differ from the
        // other two.
        EXPECT_EQ(stepTint(0), stepTint(1));
        EXPECT_EQ(stepTint(0), stepTint(2));
        // Read out, since nothing else will change until a camera arrives.
        EXPECT_TRUE(view.announced().contains(c.note));
        EXPECT_TRUE(grab(view, QStringLiteral("no-camera-") + QString::fromLatin1(c.name)));

        // A camera is plugged in while the screen is open (the busy one
        // stays busy): the new one is opened and started, and the live
        // picture comes back with its guidance.
        auto cameras = c.cameras;
        // changeCameras() takes the complete new list, so the cameras of the case are copied and
        // the new one is added behind them. In two cases the unusable camera therefore still comes
        // first and has to be passed over.
        cameras.push_back(scriptedCamera("usb", "USB Camera"));
        const int startsBefore = source->script().starts;
        source->changeCameras(cameras);
        QCoreApplication::processEvents();
        EXPECT_FALSE(view.scanner()->state().cameraTrouble);
        EXPECT_EQ(source->script().openCamera, "usb");
        EXPECT_EQ(view.scanner()->state().selectedCameraID, "usb");
        EXPECT_GE(source->script().starts, startsBefore);
        EXPECT_TRUE(source->running());
        EXPECT_FALSE(block->isVisible());
        EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("cameraPreview"))->isVisible());
        EXPECT_TRUE(view.bracketRect());
        ASSERT_FALSE(view.pieces().empty());
        EXPECT_EQ(view.pieces().back().text, QStringLiteral("Read it now"));
        EXPECT_EQ(view.findChild<StateChip*>(QStringLiteral("stateChip"))->text(), QStringLiteral("Ready"));
        // The counterpart of the earlier comparison: a first step that differs from the second
        // means one is lit again.
        EXPECT_NE(stepTint(0), stepTint(1));
    }
}

TEST(ScanViewTest, ACameraThatStopsGivingPicturesShowsTheBlock)
{
    Harness h;
    h.make();
    // The camera has to be chosen and in use before it can fail; failing it earlier would test the
    // start and not a loss in the middle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.model().state().selectedCameraID.has_value(); }, 5000));
    EXPECT_FALSE(h.view->findChild<QWidget*>(QStringLiteral("noCamera"))->isVisible());

    // Another program takes the camera after it started.
    h.source->failCamera();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.view->findChild<QWidget*>(QStringLiteral("noCamera"))->isVisible());
    // The word after "Found" is the camera's own name, which the harness sets to "camera". It is
    // the same sentence a camera gets that gives no picture from the start.
    EXPECT_EQ(h.view->findChild<KitText*>(QStringLiteral("noCameraNote"))->text(),
              QStringLiteral("Found camera, but it gives no picture. Another program may be using it."));
    // As with a camera missing from the start, the guidance and the button for reading go away
    // along with the picture.
    EXPECT_TRUE(h.view->pieces().empty());
}

} } // namespace
