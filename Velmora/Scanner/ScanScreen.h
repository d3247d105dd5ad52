#pragma once

// Everything the scan screen decides, as plain functions of the scanner's
// state and the screen's own state: the chip, the steps, the guidance and
// reach texts, the meter, where the brackets go, what the bottom panel holds
// and whether a document check is offered. The widgets only draw these.

#include "Velmora/Scanner/ScanSeams.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Directory/MarkResolution.h"
#include "VelmoraVault/Scanner/ScannerMachine.h"

#include <QRectF>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace velmora::app::ScanScreen {

using PhaseKind = ScannerMachine::Phase::Kind;

// The palette entries the screen draws with, by their role on it.
inline constexpr PaletteMember primary = PaletteMember::ink;
inline constexpr PaletteMember secondary = PaletteMember::inkSoft;
inline constexpr PaletteMember tertiary = PaletteMember::inkQuiet;
inline constexpr PaletteMember faint = PaletteMember::ruleStrong;
inline constexpr PaletteMember accent = PaletteMember::positive;
inline constexpr PaletteMember alarm = PaletteMember::negative;
inline constexpr PaletteMember amber = PaletteMember::caution;
inline constexpr PaletteMember ground = PaletteMember::paper;

// ---- Top bar ----

struct Chip {
    QString text;
    StateChip::Tone tone = StateChip::Tone::neutral;
    bool operator==(const Chip&) const = default;
};
Chip chip(PhaseKind phase);
// The chip for the whole state: without a camera the scanner waits for one,
// so the bar does not call it ready.
Chip chip(const ScannerMachine::State& state);
// Whether a new chip text is read out: "Found it" would be read out on every
// frame that finds a card, so it is not.
bool announcesChip(const QString& text);

// The lit step (0 Aim, 1 Read, 2 Check; 3 when all three are done).
int currentStep(const ScannerMachine::Phase& phase, bool resolving, bool hasAnswer);
// As above, and none (-1) while there is no camera to aim.
int currentStep(const ScannerMachine::State& state, bool resolving, bool hasAnswer);
// "1 Aim", "2 Read", "3 Check" (upper-cased when drawn).
QString stepText(int step);
Tint stepColour(int step, int current);
TypeSpec stepSpec();
TypeSpec stepSeparatorSpec();

// ---- No camera ----

// The block that stands in for the live picture when no camera gives one.
struct NoCamera {
    QString tag;
    QString heading;
    QString note; // what is true on this computer
    bool operator==(const NoCamera&) const = default;
};
// Present when camera access is refused, no camera was found, or the one
// chosen could not be opened or would not be used; none while a camera is in
// use. While it shows, the picture, brackets, guidance and "Read it now" are
// left out: there is nothing to aim.
std::optional<NoCamera> noCamera(const ScannerMachine::State& state);

// ---- Guidance and reach ----

// Present only while looking for a card (idle and searching) with a camera.
std::optional<QString> guidanceText(const ScannerMachine::State& state);
// How full the reach meter is, 0 … 1.
double reachFraction(const std::optional<ScanReach::Reading>& reading);
Tint meterColour(const std::optional<ScanReach::Reading>& reading);
TypeSpec guidanceSpec();
// "2× lens" while the tele lens is in use.
std::optional<QString> lensText(const ScannerMachine::State& state);

struct ReachTexts {
    QString tag;
    QString heading;
    QString note;
    bool operator==(const ReachTexts&) const = default;
};
ReachTexts reachTexts(const std::optional<ScanReach::Reading>& reading);

// ---- Brackets ----

bool showsBrackets(const ScannerMachine::State& state);
// Where the card is expected without a proposal, in a picture of `size`.
QRectF defaultRegion(ScanOrientation::Holding holding, QSizeF size);
// The drawn frame: at least 40 × 30, centred on the region.
QRectF bracketFrame(const QRectF& region);
Tint bracketColour(bool hasProposal);

// ---- Held still ----

struct HeldLayout {
    qreal panelTop = 0;
    // The free band between the top bar and the panel.
    QRectF band;
    bool operator==(const HeldLayout&) const = default;
};
HeldLayout heldLayout(QSizeF size, const ScanOrientation::Insets& insets, qreal topBarHeight, qreal panelHeight);
// The card's rectangle in the band, given where the still is drawn.
QRectF heldCardRect(const QRectF& imageRect, const ScanRect& box);

// ---- Directory words ----

// The host of the directory's address, or the service's name without one.
QString directoryName(const Url& base);
// Why a look-up got no answer, as a clause for the panel's sentence: what
// happened and what to do here. The ask screen words its look-up so too.
QString lookupFailureText(const std::exception& error, const QString& directoryName);
// This computer's platform word ("Mac").
QString deviceWord();

// ---- The bottom panel ----

// What a control does.
enum class Action {
    none,
    tryAgain,       // reset the scanner after a failed read
    readNow,        // capture now
    lookUpAgain,    // ask the directory again for this locator
    sendRequest,    // open the request composer
    typeCode,       // open the type-the-code sheet
    seeAnswer,      // open the document check sheet
    askSigner,      // ask the signer whether they signed the page
    differentRequest,
    scanAnother,
};

// One item of the panel's column, top to bottom.
struct Piece {
    enum class Kind {
        tag,
        heading,
        note,
        why,
        locator,   // the read locator, copyable
        go,        // GoButton
        tiny,      // TinyButton
        says,      // the serif sentence of a registered mark
        code,      // "document …" in the monospaced face
        details,   // a closed "Details" block with one quiet line
        guidance,  // guidance text, lens word and reach meter
    };
    Kind kind = Kind::tag;
    QString text;
    // A tag draws in its own colour only when `ownColour` is set.
    Tint colour = primary;
    bool ownColour = false;
    qreal size = 0;
    Action action = Action::none;
    // guidance: the lens word (empty without) and the meter.
    QString detail;
    double fraction = 0;
    Tint barColour = secondary;
    // Extra space above the item.
    int topPadding = 0;
    bool operator==(const Piece&) const = default;
};

struct Answer {
    std::string locator;
    MarkResolution resolution;
    bool operator==(const Answer&) const = default;
};

struct CheckShown {
    std::string subject;
    QString code;
    DocumentCheckState state;
    bool operator==(const CheckShown&) const = default;
};

struct PanelInput {
    ScannerMachine::State scanner;
    bool resolving = false;
    std::optional<Answer> resolved;
    QString directoryName;
    std::optional<CheckShown> check;
};

std::vector<Piece> panel(const PanelInput& input);

// The display label of a registered answer, if it has one.
std::optional<QString> displayLabel(const MarkResolution& resolution);

// ---- Document check ----

struct OfferInput {
    // The locator of the read on screen (empty unless a mark is read).
    std::string readLocator;
    bool hasCheck = false;
    bool readingPage = false;
    std::optional<Answer> resolved;
    std::optional<std::vector<OCRLine>> page;
    // The card's box in the held still, when a still with a box is held.
    std::optional<ScanRect> heldBox;
};

struct Offer {
    std::string subject;
    std::vector<std::string> codes;
    bool operator==(const Offer&) const = default;
};

// The check to start by itself, if any: only for a registered answer about
// the read on screen whose page, once read, holds a code, and never while a
// check is held.
std::optional<Offer> offerDocumentCheck(const OfferInput& input, const ScanSeams::CodeReader& codes);

// The check a typed code starts: none without an answer.
std::optional<Offer> typedCodeCheck(const std::optional<Answer>& resolved, const QString& code);

// Whether a change to this state opens the check's sheet by itself.
bool opensCheckSheet(const DocumentCheckState& state);

} // namespace velmora::app::ScanScreen
