/*
 * Checks the functions that turn a scanner state, a look-up answer and a document check into what
 * the scan screen shows: chip, steps, guidance, reach meter, brackets, layout and the list of
 * panel pieces. The tests hand in plain values and compare what comes back, so no camera or
 * directory is needed. Small helpers build the states, and panel() is judged mostly by its texts
 * in order. The last tests cover which codes are found on a page and when a document check is
 * offered for them.
 */
#include "Velmora/Scanner/Brackets.h"
#include "Velmora/Scanner/ScanScreen.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::ScanScreen;
using Phase = ScannerMachine::Phase;
using Word = ScanReach::Word;
using Holding = ScanOrientation::Holding;
using CheckKind = velmora::app::DocumentCheckState::Kind;

namespace {

// Both locators begin with 0a1b and differ after it, so a comparison that stopped at the shared
// start would take one mark for the other.
const std::string kLocator = "0a1b2c3d4e5f6071";
const std::string kOther = "0a1bffffffffffff";

ScanReach::Reading reading(Word word, double cardPixels = 0, ScanReach::Lens lens = ScanReach::Lens::wide)
{
    ScanReach::Reading r;
    r.word = word;
    r.cardPixels = cardPixels;
    r.lens = lens;
    return r;
}

// A state left at its defaults apart from the reading, which puts it in the idle phase; tests that
// need another phase set it afterwards.
ScannerMachine::State looking(std::optional<ScanReach::Reading> r = std::nullopt)
{
    ScannerMachine::State s;
    s.reading = r;
    return s;
}

// Carries no answer from the directory: that travels beside the state in PanelInput, so a found
// state alone means read but not yet checked.
ScannerMachine::State found(const std::string& locator = kLocator)
{
    ScannerMachine::State s;
    s.phase = Phase::found(locator, 900);
    return s;
}

// Keeps the order and gives one entry for each piece, so comparing the result also catches a piece
// that is added, missing, moved or without words.
std::vector<QString> texts(const std::vector<Piece>& pieces)
{
    std::vector<QString> out;
    for (const auto& p : pieces) out.push_back(p.text);
    return out;
}

// Gives the first piece of the kind, or null. The pointer leads into the caller's vector, so for a
// temporary vector it may be used only within the same expression.
const Piece* findKind(const std::vector<Piece>& pieces, Piece::Kind kind)
{
    for (const auto& p : pieces)
        if (p.kind == kind) return &p;
    return nullptr;
}

// The scanner has always read kLocator; the second argument changes only which mark the answer is
// about. Passing kOther therefore builds an answer that does not belong to the mark on screen.
PanelInput answered(const MarkResolution& resolution, const std::string& locator = kLocator)
{
    PanelInput input;
    input.scanner = found(kLocator);
    input.resolved = Answer{locator, resolution};
    input.directoryName = QStringLiteral("127.0.0.1");
    return input;
}

} // namespace

TEST(ScanScreenTest, IdleWithoutAReading)
{
    const auto s = looking();
    EXPECT_EQ(chip(s.phase.kind), (Chip{QStringLiteral("Ready"), StateChip::Tone::neutral}));
    EXPECT_EQ(currentStep(s.phase, false, false), 0);
    // Colours go by position against the current step: the step itself is positive and those after
    // it are quiet. Steps already passed are checked further down.
    EXPECT_EQ(stepColour(0, 0), Tint(PaletteMember::positive));
    EXPECT_EQ(stepColour(1, 0), Tint(PaletteMember::inkQuiet));
    EXPECT_EQ(guidanceText(s), QStringLiteral("No mark in view yet"));
    EXPECT_EQ(reachTexts(s.reading).tag, QStringLiteral("Looking for a mark"));
    EXPECT_EQ(reachFraction(s.reading), 0.0);
    EXPECT_TRUE(showsBrackets(s));
    EXPECT_EQ(bracketColour(false), Tint(PaletteMember::ruleStrong));
    EXPECT_EQ(bracketColour(true), Tint(PaletteMember::positive));

    // The first piece carries the guidance together with the meter's fraction, and the last is the
    // button. The fixed indices below rely on this order.
    const auto pieces = panel(PanelInput{s, false, std::nullopt, {}, std::nullopt});
    EXPECT_EQ(texts(pieces),
              (std::vector<QString>{QStringLiteral("No mark in view yet"), QStringLiteral("Looking for a mark"),
                                    QStringLiteral("Point at their mark."),
                                    QStringLiteral("On a phone, a screen or a signed page."),
                                    QStringLiteral("Read it now")}));
    EXPECT_EQ(pieces[0].fraction, 0.0);
    EXPECT_EQ(pieces[4].action, Action::readNow);
    EXPECT_FALSE(pieces[1].ownColour); // a plain tag, in the kit's own colour
}

TEST(ScanScreenTest, NoCameraBlockSaysWhatIsTrueHere)
{
    using T = ScannerMachine::CameraTrouble::Kind;
    struct Case {
        bool permissionDenied;
        std::optional<ScannerMachine::CameraTrouble> trouble;
        QString note;
    };
    // The second field is the camera's name and goes into the sentence; the third never appears
    // there. With an empty name the sentence falls back to "a camera", as the last case shows.
    const Case cases[] = {
        {true, std::nullopt, QStringLiteral("Camera access is off for this app. Settings, then Privacy, then Camera.")},
        // A refused permission keeps its own sentence whatever else is known.
        {true, ScannerMachine::CameraTrouble{T::noCamera, "", ""},
         QStringLiteral("Camera access is off for this app. Settings, then Privacy, then Camera.")},
        {false, ScannerMachine::CameraTrouble{T::noCamera, "", ""}, QStringLiteral("No camera was found on this computer.")},
        {false, ScannerMachine::CameraTrouble{T::noInput, "HD Webcam C270", "usb-1"},
         QStringLiteral("Found HD Webcam C270, but it gives no picture. Another program may be using it.")},
        {false, ScannerMachine::CameraTrouble{T::inputRefused, "HD Webcam C270", "usb-1"},
         QStringLiteral("Found HD Webcam C270, but it would not let Velmora use it.")},
        {false, ScannerMachine::CameraTrouble{T::noInput, "", "usb-1"},
         QStringLiteral("Found a camera, but it gives no picture. Another program may be using it.")},
    };
    for (const Case& c : cases) {
        ScannerMachine::State s = looking();
        s.permissionDenied = c.permissionDenied;
        s.cameraTrouble = c.trouble;
        const auto block = noCamera(s);
        // Stops the test here when there is no block, because the next check dereferences it.
        ASSERT_TRUE(block) << c.note.toStdString();
        EXPECT_EQ(*block, (NoCamera{QStringLiteral("No camera"), QStringLiteral("Velmora cannot see."), c.note}));
        // Nothing to aim and nothing to read now: no guidance, no reach
        // texts, no "Read it now", no brackets.
        EXPECT_FALSE(guidanceText(s));
        EXPECT_FALSE(showsBrackets(s));
        // The panel must be wholly empty, since the no-camera block takes its place; a single
        // leftover piece would stand beside it.
        EXPECT_TRUE(panel(PanelInput{s, false, std::nullopt, {}, std::nullopt}).empty()) << c.note.toStdString();
    }

    // A camera in use: no block, the usual guidance.
    EXPECT_FALSE(noCamera(looking()));
}

TEST(ScanScreenTest, ChipPerPhaseAndWhatIsAnnounced)
{
    struct Case {
        Phase::Kind kind;
        const char* text;
        StateChip::Tone tone;
    };
    const Case cases[] = {
        {Phase::Kind::found, "Read", StateChip::Tone::yes},
        {Phase::Kind::failed, "Couldn't read", StateChip::Tone::no},
        {Phase::Kind::idle, "Ready", StateChip::Tone::neutral},
        {Phase::Kind::searching, "Found it", StateChip::Tone::ink},
        {Phase::Kind::decoding, "Reading", StateChip::Tone::ink},
    };
    // The chip depends on the phase's kind alone, so the cases need no locator, failure sentence
    // or answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(chip(c.kind), (Chip{QString::fromUtf8(c.text), c.tone}));
    }
    // "Found it" is the searching phase's chip and the one of these three that is not announced;
    // the texts for reading and read are.
    EXPECT_FALSE(announcesChip(QStringLiteral("Found it")));
    EXPECT_TRUE(announcesChip(QStringLiteral("Reading")));
    EXPECT_TRUE(announcesChip(QStringLiteral("Read")));
}

TEST(ScanScreenTest, StepsFollowThePhaseAndTheLookUp)
{
    struct Case {
        Phase phase;
        bool resolving;
        bool answer;
        int step;
    };
    // A running look-up outranks an answer already held, so step 3 needs a found phase, an answer
    // and no look-up under way. Outside the found phase an answer changes nothing: searching with
    // one stays at step 0. A failed read stays at step 1, the step it did not get past.
    const Case cases[] = {
        {Phase::idle(), false, false, 0},
        {Phase::searching(), false, true, 0},
        {Phase::decoding(), false, false, 1},
        {Phase::failed("x"), false, false, 1},
        {Phase::found(kLocator, 1), true, false, 2},
        {Phase::found(kLocator, 1), true, true, 2}, // an answer held, another look-up running
        {Phase::found(kLocator, 1), false, true, 3},
        {Phase::found(kLocator, 1), false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.phase.kind) << c.resolving << c.answer);
        EXPECT_EQ(currentStep(c.phase, c.resolving, c.answer), c.step);
    }
    // With every step done, all three read as done.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stepColour(i, 3), Tint(PaletteMember::inkSoft));
    EXPECT_EQ(stepColour(0, 1), Tint(PaletteMember::inkSoft));
    EXPECT_EQ(stepColour(1, 1), Tint(PaletteMember::positive));
    EXPECT_EQ(stepColour(2, 1), Tint(PaletteMember::inkQuiet));
    // The text counts from 1 while the index counts from 0: index 2 reads "3 Check".
    EXPECT_EQ(stepText(0), QStringLiteral("1 Aim"));
    EXPECT_EQ(stepText(2), QStringLiteral("3 Check"));
    EXPECT_TRUE(stepSpec().upperCase);
    EXPECT_EQ(stepSpec().tracking, 1.4);
}

TEST(ScanScreenTest, GuidanceForEveryWord)
{
    const std::pair<Word, const char*> words[] = {
        {Word::nothing, "No mark in view yet"},
        {Word::tooFar, "Too far \u00b7 bring it closer"},
        {Word::closer, "Closer"},
        {Word::edge, "Keep all of it in view"},
        {Word::centre, "Bring it to the middle"},
        {Word::moveBack, "Move back a little"},
        {Word::tooClose, "Too close \u00b7 move back"},
    };
    // Each word is tried in the idle phase with a card size of 0, so the sentence follows from the
    // word alone. holdStill is left out because it also depends on steadiness and focus, which are
    // tried next.
    for (const auto& [word, text] : words) {
        SCOPED_TRACE(text);
        EXPECT_EQ(guidanceText(looking(reading(word))), QString::fromUtf8(text));
    }

    // The longer sentence shows at a steadyFor of 0.1 and has given way to the short one by 0.25;
    // the change lies somewhere between, and these checks do not pin the exact point.
    auto hold = looking(reading(Word::holdStill, 800));
    hold.steadyFor = 0.1;
    EXPECT_EQ(guidanceText(hold), QString::fromUtf8("Hold still \u00b7 reading when steady"));
    hold.steadyFor = 0.25;
    EXPECT_EQ(guidanceText(hold), QStringLiteral("Hold still"));
    // Focusing outranks both forms of the hold-still sentence, so it is tried with steadyFor above
    // and below the change.
    hold.focusing = true;
    EXPECT_EQ(guidanceText(hold), QStringLiteral("Focusing"));
    hold.steadyFor = 0.0;
    EXPECT_EQ(guidanceText(hold), QStringLiteral("Focusing"));

    // Only while looking for a card.
    auto searching = looking(reading(Word::closer));
    searching.phase = Phase::searching();
    EXPECT_EQ(guidanceText(searching), QStringLiteral("Closer"));
    // The reading is still set in each of these states, which shows that it is the phase that
    // silences the guidance and not a missing reading.
    for (const Phase& p : {Phase::decoding(), Phase::failed("x"), Phase::found(kLocator, 1)}) {
        auto s = looking(reading(Word::closer));
        s.phase = p;
        EXPECT_EQ(guidanceText(s), std::nullopt);
    }
}

TEST(ScanScreenTest, ReachMeterAndTexts)
{
    // The word turns to holdStill at the 1920-wide frame's hold size, where
    // the meter stands at 0.48 of its width: it measures against 4032.
    const double holdAt = ScanReach::Thresholds::forFrameWidth(1920).holdPixelsWide;
    // For the wide lens the full meter is about 1200 pixels, the hold size for a frame 4032 wide
    // if it grows in proportion: 571.4 × 4032 / 1920. A card of 571 pixels then stands at 571 /
    // 1200, about 0.476, within the tolerance around 0.48.
    EXPECT_NEAR(holdAt, 571.4, 0.1);
    EXPECT_NEAR(reachFraction(reading(Word::holdStill, 571)), 0.48, 0.005);
    // The colour turns positive with the word holdStill; another word, or no reading at all,
    // leaves it soft.
    EXPECT_EQ(meterColour(reading(Word::holdStill, 571)), Tint(PaletteMember::positive));
    EXPECT_EQ(meterColour(reading(Word::closer, 300)), Tint(PaletteMember::inkSoft));
    EXPECT_EQ(meterColour(std::nullopt), Tint(PaletteMember::inkSoft));
    // The tele lens has its own full scale: 900 pixels give one half, so the meter is full at
    // 1800.
    EXPECT_NEAR(reachFraction(reading(Word::closer, 900, ScanReach::Lens::tele)), 0.5, 1e-12);
    // 5000 pixels is beyond full scale and is held at 1, so the meter cannot be drawn past its
    // end.
    EXPECT_EQ(reachFraction(reading(Word::tooClose, 5000)), 1.0);
    // With the word nothing the card size is ignored: 900 pixels still give 0, the same as no
    // reading.
    EXPECT_EQ(reachFraction(reading(Word::nothing, 900)), 0.0);
    EXPECT_EQ(reachFraction(std::nullopt), 0.0);

    auto tele = looking(reading(Word::closer, 900, ScanReach::Lens::tele));
    // The state has a lens of its own beside the one in the reading, and the helper fills in only
    // the latter, so it is set here by hand.
    tele.lens = ScanReach::Lens::tele;
    EXPECT_EQ(lensText(tele), QString::fromUtf8("2\u00d7 lens"));
    EXPECT_EQ(lensText(looking()), std::nullopt);
    EXPECT_EQ(panel(PanelInput{tele, false, std::nullopt, {}, std::nullopt})[0].detail, QString::fromUtf8("2\u00d7 lens"));

    // Too far and closer differ in their guidance sentence but share the tag, heading and note.
    EXPECT_EQ(reachTexts(reading(Word::tooFar)), reachTexts(reading(Word::closer)));
    EXPECT_EQ(reachTexts(reading(Word::holdStill)),
              (ReachTexts{QStringLiteral("Found a mark"), QStringLiteral("Hold it there."),
                          QStringLiteral("It reads by itself once the camera has focused.")}));
    EXPECT_EQ(reachTexts(reading(Word::tooClose)).heading, QStringLiteral("Too close."));
}

TEST(ScanScreenTest, BracketRegionsAndCorners)
{
    // In a 1000 × 800 view the upright region is centred, from 80 to 920 across and 304 to 496
    // down, and stays the same upside down.
    EXPECT_EQ(defaultRegion(Holding::portrait, {1000, 800}), QRectF(80, 304, 840, 192));
    EXPECT_EQ(defaultRegion(Holding::portraitUpsideDown, {1000, 800}), QRectF(80, 304, 840, 192));
    // Held sideways the region stands on end. Left covers 600 to 800 across and right 200 to 400,
    // mirror images about the middle at 500.
    EXPECT_EQ(defaultRegion(Holding::landscapeLeft, {1000, 800}), QRectF(600, 80, 200, 640));
    EXPECT_EQ(defaultRegion(Holding::landscapeRight, {1000, 800}), QRectF(200, 80, 200, 640));
    // A small box is widened about its own centre: 30 × 20 around (115, 110) becomes 40 × 30
    // around the same point. A box already larger than that is left as it is.
    EXPECT_EQ(bracketFrame(QRectF(100, 100, 30, 20)), QRectF(95, 95, 40, 30));
    EXPECT_EQ(bracketFrame(QRectF(10, 10, 300, 200)), QRectF(10, 10, 300, 200));

    // Each corner: move to the end of one leg, line to the corner, line to
    // the end of the other leg.
    const QPainterPath square = Brackets::path(QRectF(0, 0, 100, 100));
    // Four corners of three elements each. The count is asserted first because elementAt() on an
    // index beyond the end is not allowed.
    ASSERT_EQ(square.elementCount(), 12);
    // Legs are 22 long on a square of side 100. Elements 0 to 2 form the top left corner and 9 to
    // 11 the bottom right, hence 100 - 22 = 78.
    EXPECT_EQ(QPointF(square.elementAt(0)), QPointF(22, 0));
    EXPECT_EQ(QPointF(square.elementAt(1)), QPointF(0, 0));
    EXPECT_EQ(QPointF(square.elementAt(2)), QPointF(0, 22));
    EXPECT_EQ(QPointF(square.elementAt(9)), QPointF(78, 100));
    EXPECT_EQ(QPointF(square.elementAt(11)), QPointF(100, 78));
    // Every third element has to start a new stroke; a line here would join the top left corner to
    // the top right one.
    EXPECT_TRUE(square.elementAt(3).isMoveTo());

    const QPainterPath wide = Brackets::path(QRectF(0, 0, 200, 50));
    // The legs follow the shorter side: 22 in 100 of a height of 50 is 11, so the top right corner
    // starts at 200 - 11 = 189 and ends 11 down.
    EXPECT_EQ(QPointF(wide.elementAt(3)), QPointF(189, 0));
    EXPECT_EQ(QPointF(wide.elementAt(5)), QPointF(200, 11));

    // A rectangle without size has legs without length, so each point falls on its origin instead
    // of straying outside it.
    for (const auto& corner : Brackets::corners(QRectF(5, 7, 0, 0)))
        for (const QPointF& point : corner) EXPECT_EQ(point, QPointF(5, 7));
    EXPECT_TRUE(Brackets::path(QRectF(5, 7, 0, 0)).boundingRect().isEmpty());
}

TEST(ScanScreenTest, OrientedOverlayTurnsLandscapeContent)
{
    const QSizeF container(800, 600);
    // Sideways holdings swap width and height so that the turned content fits the container again;
    // the upright and upside-down ones keep them.
    EXPECT_EQ((OrientedOverlay{Holding::portrait, true}.contentSize(container)), QSizeF(800, 600));
    EXPECT_EQ((OrientedOverlay{Holding::portraitUpsideDown, true}.contentSize(container)), QSizeF(800, 600));
    EXPECT_EQ((OrientedOverlay{Holding::landscapeLeft, true}.contentSize(container)), QSizeF(600, 800));
    EXPECT_EQ((OrientedOverlay{Holding::landscapeRight, true}.contentSize(container)), QSizeF(600, 800));

    // Content built at 600 × 800 turned a quarter clockwise fills the
    // container: its top-left corner lands at the container's top right.
    const QTransform left = OrientedOverlay{Holding::landscapeLeft, true}.transform(container);
    // A point (x, y) goes to (800 - y, x): the origin lands at (800, 0), and the content's centre
    // (300, 400) at the container's centre (400, 300). Checking both catches a turn in the right
    // direction with the wrong shift.
    const QPointF corner = left.map(QPointF(0, 0));
    EXPECT_NEAR(corner.x(), 800, 1e-9);
    EXPECT_NEAR(corner.y(), 0, 1e-9);
    const QPointF centre = left.map(QPointF(300, 400));
    EXPECT_NEAR(centre.x(), 400, 1e-9);
    EXPECT_NEAR(centre.y(), 300, 1e-9);
    EXPECT_TRUE((OrientedOverlay{Holding::portrait, true}.transform(container).isIdentity()));
    // The overlay's second value switches the timed change on: without it a new holding takes
    // effect at once, with it over 250 milliseconds.
    EXPECT_EQ((OrientedOverlay{Holding::portrait, false}.changeMillis()), 0);
    EXPECT_EQ((OrientedOverlay{Holding::portrait, true}.changeMillis()), 250);
}

TEST(ScanScreenTest, HeldStillBand)
{
    // The panel sits at the bottom, so its top is 800 - 300 = 500, and the band for the still runs
    // from the top bar's 100 down to there, 400 high.
    const HeldLayout normal = heldLayout({400, 800}, {}, 100, 300);
    EXPECT_EQ(normal.panelTop, 500);
    EXPECT_EQ(normal.band, QRectF(0, 100, 400, 400));
    // A panel and top bar filling the window leave a band of no height.
    const HeldLayout full = heldLayout({400, 800}, {}, 500, 700);
    // The panel's top is 800 - 700 = 100, above the top bar's end at 500. The height would come to
    // -400 and is held at 0.
    EXPECT_EQ(full.panelTop, 100);
    EXPECT_EQ(full.band.height(), 0);
    // A panel taller than the window would start at 300 - 400 = -100; its top is held at 0.
    EXPECT_EQ(heldLayout({400, 300}, {}, 50, 400).panelTop, 0);
    // The card's box is in fractions of the still, so it is scaled and then shifted: x is 10 +
    // 0.25 × 200 = 60, y is 20 + 0.5 × 100 = 70, and the size is 100 × 25.
    EXPECT_EQ(heldCardRect(QRectF(10, 20, 200, 100), ScanRect{0.25, 0.5, 0.5, 0.25}), QRectF(60, 70, 100, 25));
}

TEST(ScanScreenTest, DecodingAndFailedPanels)
{
    auto decoding = looking();
    decoding.phase = Phase::decoding();
    EXPECT_FALSE(findKind(panel(PanelInput{decoding, false, std::nullopt, {}, std::nullopt}), Piece::Kind::guidance));
    EXPECT_EQ(texts(panel(PanelInput{decoding, false, std::nullopt, {}, std::nullopt})),
              (std::vector<QString>{QStringLiteral("Reading"), QStringLiteral("Reading the photo."),
                                    QStringLiteral("On this Mac. Nothing has been sent.")}));
    EXPECT_EQ(chip(Phase::Kind::decoding).tone, StateChip::Tone::ink);
    EXPECT_EQ(currentStep(decoding.phase, false, false), 1);
    // The brackets stay up while decoding until a held still takes the live picture's place, even
    // when that still is default-made.
    EXPECT_TRUE(showsBrackets(decoding));
    decoding.held = ScannerMachine::Held{};
    EXPECT_FALSE(showsBrackets(decoding));

    auto failed = looking();
    // The phase carries the sentence for the person, and the panel shows it unchanged as its
    // second piece.
    failed.phase = Phase::failed("No card in that picture.");
    const auto pieces = panel(PanelInput{failed, false, std::nullopt, {}, std::nullopt});
    EXPECT_EQ(texts(pieces), (std::vector<QString>{QStringLiteral("Couldn't read"), QStringLiteral("No card in that picture."),
                                                   QStringLiteral("Nothing was guessed. Hold the whole mark inside the corners, still."),
                                                   QStringLiteral("Try again")}));
    EXPECT_EQ(pieces[0].colour, Tint(PaletteMember::negative));
    EXPECT_EQ(pieces[3].action, Action::tryAgain);
    EXPECT_FALSE(showsBrackets(failed));
}

TEST(ScanScreenTest, FoundPanelWhileCheckingAndForAnotherLocator)
{
    PanelInput checking;
    checking.scanner = found(kLocator);
    checking.resolving = true;
    checking.directoryName = QStringLiteral("127.0.0.1");
    const auto pieces = panel(checking);
    // The note quotes the first four characters of the locator, here 0a1b, as what the directory
    // was asked for.
    EXPECT_EQ(texts(pieces),
              (std::vector<QString>{QStringLiteral("Read. Checking with 127.0.0.1"), QString::fromStdString(kLocator),
                                    QStringLiteral("Asked for every mark starting 0a1b, so it does not learn which one you scanned.")}));
    EXPECT_EQ(pieces[1].size, 19);

    // An answer about another mark is kept but not shown.
    PanelInput other = answered(MarkResolution::registered("Ana", std::nullopt, std::nullopt), kOther);
    // With the answer about kOther the panel falls back to the bare read: no name, no verdict and
    // no buttons.
    EXPECT_EQ(texts(panel(other)), (std::vector<QString>{QStringLiteral("Read"), QString::fromStdString(kLocator)}));
    // currentStep() is handed just a flag that an answer exists, not whose it is, so it gives 3
    // here while the panel holds the answer back.
    EXPECT_EQ(currentStep(other.scanner.phase, false, true), 3);
}

TEST(ScanScreenTest, AnswerPanels)
{
    const QString scanAnother = QStringLiteral("Scan another");
    {
        // The reason is set into the sentence after the colon and a full stop is added, so it is
        // passed without one. This is the answer that offers another try.
        const auto pieces = panel(answered(MarkResolution::unavailable("127.0.0.1 didn't answer")));
        EXPECT_EQ(texts(pieces), (std::vector<QString>{QStringLiteral("Read. Couldn't check"), QString::fromStdString(kLocator),
                                                       QStringLiteral("This Mac couldn't check who it belongs to: 127.0.0.1 didn't answer."),
                                                       QStringLiteral("Try again"), scanAnother}));
        // The locator is set at 21 once an answer is shown, against 19 while the check is still
        // running.
        EXPECT_EQ(pieces[1].size, 21);
        EXPECT_EQ(pieces[3].action, Action::lookUpAgain);
        EXPECT_EQ(pieces[4].action, Action::scanAnother);
    }
    {
        // A mismatch offers no request, no code entry and no second try, just another scan. Both
        // the status and the heading are in the negative colour.
        const auto pieces = panel(answered(MarkResolution::keyDoesNotMatch()));
        EXPECT_EQ(texts(pieces), (std::vector<QString>{QStringLiteral("Do not trust this"), QString::fromStdString(kLocator),
                                                       QStringLiteral("The mark does not match its record."),
                                                       QStringLiteral("127.0.0.1 has a different mark under this mark number. Don't trust it."),
                                                       scanAnother}));
        EXPECT_EQ(pieces[0].colour, Tint(PaletteMember::negative));
        EXPECT_TRUE(pieces[0].ownColour);
        EXPECT_EQ(pieces[2].colour, Tint(PaletteMember::negative));
    }
    {
        const auto pieces = panel(answered(MarkResolution::unregistered()));
        EXPECT_EQ(texts(pieces), (std::vector<QString>{QStringLiteral("Not on 127.0.0.1"), QString::fromStdString(kLocator),
                                                       QStringLiteral("A real mark, but nobody has put it on 127.0.0.1."),
                                                       scanAnother}));
    }
    {
        // Without a name or a note the body can say no more than that the mark is on the
        // directory. The buttons and the details follow in this order, which the indices below
        // use.
        const auto pieces = panel(answered(MarkResolution::registered(std::nullopt, std::nullopt, std::nullopt)));
        EXPECT_EQ(texts(pieces),
                  (std::vector<QString>{QStringLiteral("Checked"), QString::fromStdString(kLocator),
                                        QStringLiteral("This mark is on 127.0.0.1."), QStringLiteral("Send them a request"),
                                        QStringLiteral("Check a signed page by its document code"),
                                        QStringLiteral("The card belongs to this mark. Who holds the mark is not something a scan can check."),
                                        scanAnother}));
        EXPECT_EQ(pieces[3].action, Action::sendRequest);
        EXPECT_EQ(pieces[4].action, Action::typeCode);
        EXPECT_EQ(pieces[5].kind, Piece::Kind::details);
    }
    {
        // A note on the record comes before the name, in the caution colour, and the name gains
        // "(a sample)". This moves the name from index 2 to index 3.
        const auto pieces = panel(answered(MarkResolution::registered("Ana", std::nullopt, "A demonstration mark.")));
        EXPECT_EQ(pieces[2].kind, Piece::Kind::why);
        EXPECT_EQ(pieces[2].text, QStringLiteral("A demonstration mark."));
        EXPECT_EQ(pieces[2].colour, Tint(PaletteMember::caution));
        EXPECT_EQ(pieces[3].text, QStringLiteral("Says it is Ana (a sample)."));
        // With a note but no name, "A sample" stands where the name would.
        const auto unlabelled = panel(answered(MarkResolution::registered(std::nullopt, std::nullopt, "Sample.")));
        EXPECT_EQ(unlabelled[3].text, QStringLiteral("Says it is A sample."));
        EXPECT_EQ(panel(answered(MarkResolution::registered("Ana", std::nullopt, std::nullopt)))[2].text,
                  QStringLiteral("Says it is Ana."));
    }
    {
        // While the page is being read its line replaces the request button, the code entry and
        // the details; scanning another stays possible.
        PanelInput reading = answered(MarkResolution::registered("Ana", std::nullopt, std::nullopt));
        reading.scanner.readingPage = true;
        EXPECT_EQ(texts(panel(reading)), (std::vector<QString>{QStringLiteral("Checked"), QString::fromStdString(kLocator),
                                                               QStringLiteral("Reading the page."), scanAnother}));
    }
}

TEST(ScanScreenTest, DocumentBlockByCheckState)
{
    struct Case {
        velmora::app::DocumentCheckState state;
        std::vector<QString> block;
    };
    const QString code = QStringLiteral("document ABCD EFGH JK");
    // Asking, verdict and closed share one button back to the answer. Confirm and failed share the
    // question block, the failed one adding its sentence between the code and the button. The code
    // is shown in groups of four: ABCDEFGHJK becomes ABCD EFGH JK.
    const std::vector<Case> cases = {
        {{CheckKind::asking, QStringLiteral("r1"), {}}, {QStringLiteral("See the answer")}},
        {{CheckKind::verdict, {}, {}}, {QStringLiteral("See the answer")}},
        {{CheckKind::closed, {}, {}}, {QStringLiteral("See the answer")}},
        {{CheckKind::lookingUp, {}, {}}, {QStringLiteral("Looking for their record.")}},
        {{CheckKind::sending, {}, {}}, {QStringLiteral("Asking them.")}},
        {{CheckKind::confirm, {}, {}},
         {QStringLiteral("Did they sign this page?"), code, QStringLiteral("Ask if they signed it"),
          QStringLiteral("Send them a different request")}},
        {{CheckKind::failed, {}, QStringLiteral("The record is gone.")},
         {QStringLiteral("Did they sign this page?"), code, QStringLiteral("The record is gone."),
          QStringLiteral("Ask if they signed it"), QStringLiteral("Send them a different request")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state.kind));
        PanelInput input = answered(MarkResolution::registered("Ana", std::nullopt, std::nullopt));
        input.scanner.readingPage = true; // the block wins over the page being read
        input.check = CheckShown{kLocator, QStringLiteral("ABCDEFGHJK"), c.state};
        auto shown = texts(panel(input));
        // The next line skips two pieces at the front and one at the back; with fewer than three
        // its range would run backwards.
        ASSERT_GE(shown.size(), 3u);
        // Leaves out the status and the locator before the block and the button for another scan
        // after it, which are the same in each case.
        EXPECT_EQ(std::vector<QString>(shown.begin() + 2, shown.end() - 1), c.block);
    }
    // Under another mark's answer the usual registered body shows.
    PanelInput other = answered(MarkResolution::registered("Ana", std::nullopt, std::nullopt));
    // The answer is about the mark on screen but the check is about another one, so the check has
    // to be ignored.
    other.check = CheckShown{kOther, QStringLiteral("ABCD"), {CheckKind::lookingUp, {}, {}}};
    EXPECT_EQ(panel(other)[2].text, QStringLiteral("Says it is Ana."));

    EXPECT_TRUE(opensCheckSheet({CheckKind::asking, QStringLiteral("r"), {}}));
    EXPECT_TRUE(opensCheckSheet({CheckKind::verdict, {}, {}}));
    // Closed belongs here although its panel offers the answer: the sheet does not open for it by
    // itself.
    for (CheckKind k : {CheckKind::closed, CheckKind::failed, CheckKind::lookingUp, CheckKind::confirm, CheckKind::sending})
        EXPECT_FALSE(opensCheckSheet({k, {}, {}}));
}

TEST(ScanScreenTest, DirectoryNameAndLookUpFailures)
{
    // The name is the bare host, without scheme, port or path.
    EXPECT_EQ(directoryName(*Url::parse("http://127.0.0.1:8787/")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(directoryName(*Url::parse("https://dir.example.org/base/")), QStringLiteral("dir.example.org"));
    // A file address has no host and neither has an empty Url, so both fall back to a fixed name
    // and no sentence is left with a gap.
    EXPECT_EQ(directoryName(*Url::parse("file:///tmp/x")), QStringLiteral("Velmora"));
    EXPECT_EQ(directoryName(Url{}), QStringLiteral("Velmora"));

    const QString h = QStringLiteral("dir.example.org");
    struct Case {
        int code;
        const char* sentence;
    };
    // What happened and what to do here; a cut connection is not an offline
    // computer.
    const Case cases[] = {
        {URLError::notConnectedToInternet, "this device is offline. Check its connection to the internet."},
        {URLError::networkConnectionLost,
         "the connection to dir.example.org was lost. Check this computer's connection to the internet."},
        {URLError::cannotFindHost, "dir.example.org didn't answer. Check this computer's connection to the internet."},
        {URLError::cannotConnectToHost,
         "dir.example.org didn't answer. Check this computer's connection to the internet."},
        {URLError::timedOut, "dir.example.org took too long to answer. Check this computer's connection to the "
                             "internet, or try again in a few minutes."},
        {URLError::secureConnectionFailed, "A secure connection to the server could not be made. Check this "
                                           "computer's connection to the internet, then try again."},
        {URLError::badServerResponse, "The server's answer could not be read. Try again later."},
    };
    for (const auto& c : cases) {
        // The error code is put into the failure message, since several of these sentences are
        // nearly alike.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(lookupFailureText(URLError(c.code), h), QString::fromUtf8(c.sentence));
    }
    // An error of any other type gets a general sentence naming the directory; its own text,
    // "boom", is not shown to the person.
    EXPECT_EQ(lookupFailureText(std::runtime_error("boom"), h), QStringLiteral("dir.example.org couldn't be reached"));
    EXPECT_EQ(deviceWord(), QStringLiteral("Mac"));
}

// Without a reader of its own the screen finds the printed codes itself, the
// card's box telling it where the bare code under the mark stands.
TEST(ScanScreenTest, TheDefaultReaderFindsThePrintedCode)
{
    const ScanSeams::CodeReader reader = ScanSeams().withDefaults().codes;
    // The code is printed in groups with a label in front; the reader has to drop the label and
    // the spaces and give 9aec2ec9588bbb27.
    const std::vector<OCRLine> page{OCRLine{"Lease of the flat", {0.1, 0.1, 0.6, 0.03}, 0.9},
                                    OCRLine{"DOCUMENT 9aec 2ec9 588b bb27", {0.1, 0.8, 0.5, 0.03}, 0.9}};
    const std::vector<std::string> found = reader(page, ScanRect{0.1, 0.6, 0.15, 0.15});
    // Stops the test before front(), which must not be called on an empty vector.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), "9aec2ec9588bbb27");
    // An ordinary line of text gives no code, and the reader also accepts a page for which no card
    // box is known.
    EXPECT_TRUE(reader({OCRLine{"Lease of the flat", {0.1, 0.1, 0.6, 0.03}, 0.9}}, std::nullopt).empty());
}

TEST(ScanScreenTest, WhenADocumentCheckIsOffered)
{
    const std::vector<OCRLine> page{OCRLine{"document ABCD", {}, 0.9}};
    // The outer optional tells whether the reader was called at all, the inner one which box it
    // was given; a single optional could not tell an absent box from an absent call.
    std::optional<std::optional<ScanRect>> boxSeen;
    // Gives the same two codes for any page that has lines, so the outcome turns on the conditions
    // around the reader and not on the words of the page.
    const ScanSeams::CodeReader reader = [&](const std::vector<OCRLine>& lines, const std::optional<ScanRect>& box) {
        boxSeen = box;
        return lines.empty() ? std::vector<std::string>{} : std::vector<std::string>{"ABCD", "ABCE"};
    };
    const Answer registered{kLocator, MarkResolution::registered("Ana", std::nullopt, std::nullopt)};
    // This input meets every condition for an offer. Each refusal below changes one thing in it,
    // so a refusal can be laid to that change.
    OfferInput base;
    base.readLocator = kLocator;
    base.resolved = registered;
    base.page = page;
    base.heldBox = ScanRect{0.1, 0.2, 0.3, 0.4};

    // The offer keeps all the codes the reader found, in the reader's order, together with the
    // locator they will be checked against.
    EXPECT_EQ(offerDocumentCheck(base, reader), (Offer{kLocator, {"ABCD", "ABCE"}}));
    ASSERT_TRUE(boxSeen);
    EXPECT_EQ(*boxSeen, base.heldBox);

    struct Case {
        const char* why;
        std::function<void(OfferInput&)> change;
    };
    // No page and an empty page are separate cases: the first has nothing to hand to a reader,
    // while for the second the reader itself returns no codes.
    const Case refusals[] = {
        {"a check is already held", [](OfferInput& i) { i.hasCheck = true; }},
        {"the page is still being read", [](OfferInput& i) { i.readingPage = true; }},
        {"no answer", [](OfferInput& i) { i.resolved.reset(); }},
        {"unregistered", [](OfferInput& i) { i.resolved->resolution = MarkResolution::unregistered(); }},
        {"key does not match", [](OfferInput& i) { i.resolved->resolution = MarkResolution::keyDoesNotMatch(); }},
        {"unavailable", [](OfferInput& i) { i.resolved->resolution = MarkResolution::unavailable("x"); }},
        {"no page", [](OfferInput& i) { i.page.reset(); }},
        {"the answer is about an earlier read", [](OfferInput& i) { i.readLocator = kOther; }},
        {"nothing read", [](OfferInput& i) { i.readLocator.clear(); }},
        {"no code on the page", [](OfferInput& i) { i.page = std::vector<OCRLine>{}; }},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.why);
        // A fresh copy for each case, so that one change does not carry over into the next.
        OfferInput input = base;
        c.change(input);
        EXPECT_EQ(offerDocumentCheck(input, reader), std::nullopt);
    }

    // A typed code needs an answer to take the locator from, but the mark need not be registered:
    // the unregistered one below still gives an offer, with the typed code as its single entry.
    EXPECT_EQ(typedCodeCheck(std::nullopt, QStringLiteral("ABCD")), std::nullopt);
    EXPECT_EQ(typedCodeCheck(Answer{kLocator, MarkResolution::unregistered()}, QStringLiteral("ABCD")),
              (Offer{kLocator, {"ABCD"}}));
}

} } // namespace
