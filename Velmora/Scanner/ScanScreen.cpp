/*
 * Turns the scanner's state and the directory's answer into what the scan screen shows: chips,
 * steps, guidance, panel pieces, colours and rectangles. The functions keep nothing between calls,
 * so the same input gives the same output and the caller asks again when something changes.
 * panel() chooses by phase, and for a mark that was read it goes on through foundPanel(),
 * answerPanel() and registeredBody() to the document check. Functions that take the whole scanner
 * state ask noCamera() first where a missing camera must win over the phase. The last functions
 * decide when a document check may be offered and when its sheet opens.
 */
#include "Velmora/Scanner/ScanScreen.h"

#include "Velmora/Style/Codes.h"
#include "Velmora/Style/Sentence.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Portable/DeviceWords.h"

#include <algorithm>

namespace velmora::app::ScanScreen {

using Word = ScanReach::Word;
using Holding = ScanOrientation::Holding;

namespace {

// A missing reading and a reading that saw nothing are treated alike from here on.
Word wordOf(const std::optional<ScanReach::Reading>& reading)
{
    return reading ? reading->word : Word::nothing;
}

// The phases before a photo is being read; guidance and the corner brackets both depend on this
// one test.
bool looking(PhaseKind kind) { return kind == PhaseKind::idle || kind == PhaseKind::searching; }

// ownColour marks a colour that was asked for. Without one, the piece keeps its default colour and
// the flag is left unset.
Piece tag(const QString& text, std::optional<Tint> colour = std::nullopt)
{
    Piece p;
    p.kind = Piece::Kind::tag;
    p.text = text;
    if (colour) {
        p.colour = *colour;
        p.ownColour = true;
    }
    return p;
}

Piece heading(const QString& text, Tint colour = primary)
{
    Piece p;
    p.kind = Piece::Kind::heading;
    p.text = text;
    p.size = 26;
    p.colour = colour;
    return p;
}

Piece note(const QString& text)
{
    Piece p;
    p.kind = Piece::Kind::note;
    p.text = text;
    p.colour = secondary;
    return p;
}

Piece why(const QString& text, Tint colour)
{
    Piece p;
    p.kind = Piece::Kind::why;
    p.text = text;
    p.colour = colour;
    return p;
}

Piece locator(const std::string& text, qreal size)
{
    Piece p;
    p.kind = Piece::Kind::locator;
    p.text = QString::fromStdString(text);
    p.size = size;
    return p;
}

Piece go(const QString& title, Tint colour, Action action, int topPadding = 0)
{
    Piece p;
    p.kind = Piece::Kind::go;
    p.text = title;
    p.colour = colour;
    p.action = action;
    p.topPadding = topPadding;
    return p;
}

Piece tiny(const QString& title, Action action)
{
    Piece p;
    p.kind = Piece::Kind::tiny;
    p.text = title;
    p.colour = secondary;
    p.action = action;
    return p;
}

// Shows a document check according to how far it has got. A failed check gets the same block as
// one waiting to be confirmed, with the reason added above the button, so the user can ask again
// from the same place.
void documentBlock(std::vector<Piece>& out, const CheckShown& check)
{
    using K = DocumentCheckState::Kind;
    switch (check.state.kind) {
    case K::asking:
    case K::verdict:
    case K::closed:
    // The answer came: it is seen, and read again, on the check's own screen,
    // never asked for anew from here.
    case K::unchecked: out.push_back(tiny(QStringLiteral("See the answer"), Action::seeAnswer)); return;
    case K::lookingUp: out.push_back(heading(QStringLiteral("Looking for their record."))); return;
    case K::sending: out.push_back(heading(QStringLiteral("Asking them."))); return;
    case K::confirm:
    case K::failed: {
        out.push_back(heading(QStringLiteral("Did they sign this page?")));
        Piece code;
        code.kind = Piece::Kind::code;
        code.text = QStringLiteral("document ") + groupedInFours(check.code);
        code.colour = secondary;
        out.push_back(code);
        if (check.state.kind == K::failed) out.push_back(why(check.state.sentence, alarm));
        out.push_back(go(QStringLiteral("Ask if they signed it"), accent, Action::askSigner, 4));
        out.push_back(tiny(QStringLiteral("Send them a different request"), Action::differentRequest));
        return;
    }
    }
}

// The first match wins: a check about this very mark, then a page still being read, then the plain
// offer to send a request. A check whose subject is another mark is passed over, so its progress
// never appears under this one.
void registeredBody(std::vector<Piece>& out, const PanelInput& input, const Answer& answer)
{
    if (input.check && input.check->subject == answer.locator) {
        documentBlock(out, *input.check);
        return;
    }
    if (input.scanner.readingPage) {
        out.push_back(heading(QStringLiteral("Reading the page.")));
        return;
    }
    Piece says;
    says.kind = Piece::Kind::says;
    says.size = 21;
    // Without a label to show, the text says only that the mark is in the directory and claims no
    // name.
    if (const auto label = displayLabel(answer.resolution)) says.text = QStringLiteral("Says it is ") + *label + ".";
    else says.text = QStringLiteral("This mark is on ") + input.directoryName + ".";
    out.push_back(says);
    out.push_back(go(QStringLiteral("Send them a request"), accent, Action::sendRequest, 4));
    out.push_back(tiny(QStringLiteral("Check a signed page by its document code"), Action::typeCode));
    Piece details;
    details.kind = Piece::Kind::details;
    details.text = QStringLiteral("The card belongs to this mark. Who holds the mark is not something a scan can check.");
    out.push_back(details);
}

// Adds the pieces for a finished look-up. Each kind starts with a tag and the locator that was
// asked about, and all of them end in "Scan another", so no answer leaves the user without a way
// on. Only a registered mark gets the buttons for requests and document codes.
void answerPanel(std::vector<Piece>& out, const PanelInput& input, const Answer& answer)
{
    const QString& name = input.directoryName;
    const MarkResolution& r = answer.resolution;
    switch (r.kind) {
    case MarkResolution::Kind::unavailable:
        out.push_back(tag(QStringLiteral("Read. Couldn't check")));
        out.push_back(locator(answer.locator, 21));
        // The reason may already be whole sentences: one stop ends it.
        out.push_back(note(closedSentence(QStringLiteral("This ") + deviceWord()
                                          + QStringLiteral(" couldn't check who it belongs to: ")
                                          + QString::fromStdString(r.reason))));
        out.push_back(tiny(QStringLiteral("Try again"), Action::lookUpAgain));
        break;
    case MarkResolution::Kind::keyDoesNotMatch:
        out.push_back(tag(QStringLiteral("Do not trust this"), alarm));
        out.push_back(locator(answer.locator, 21));
        out.push_back(heading(QStringLiteral("The mark does not match its record."), alarm));
        out.push_back(note(name + QStringLiteral(" has a different mark under this mark number. Don't trust it.")));
        break;
    case MarkResolution::Kind::unregistered:
        out.push_back(tag(QStringLiteral("Not on ") + name));
        out.push_back(locator(answer.locator, 21));
        out.push_back(note(QStringLiteral("A real mark, but nobody has put it on ") + name + "."));
        break;
    case MarkResolution::Kind::registered:
        out.push_back(tag(QStringLiteral("Checked")));
        out.push_back(locator(answer.locator, 21));
        // Comes before the name and the buttons, so the sample wording is read before anything can
        // be sent.
        if (r.sampleWords) out.push_back(why(QString::fromStdString(*r.sampleWords), amber));
        registeredBody(out, input, answer);
        break;
    }
    out.push_back(go(QStringLiteral("Scan another"), primary, Action::scanAnother, 6));
}

void foundPanel(std::vector<Piece>& out, const PanelInput& input)
{
    const std::string& read = input.scanner.phase.locator;
    // Tested before the stored answer, because MarkLookup keeps the previous answer while a new
    // look-up runs. That older answer must not show as the result of the current read.
    if (input.resolving) {
        out.push_back(tag(QStringLiteral("Read. Checking with ") + input.directoryName));
        out.push_back(locator(read, 19));
        // The prefix is taken from the locator just read: "ABCD1234" would show as "ABCD". The
        // words describe how the look-up asks, so they must change if the length of that prefix
        // does.
        out.push_back(note(QStringLiteral("Asked for every mark starting ") + QString::fromStdString(read).left(4)
                           + QStringLiteral(", so it does not learn which one you scanned.")));
        return;
    }
    // No answer, or one about a different mark: the locator is shown alone, with no verdict. This
    // is also what remains after MarkLookup::clear() when no look-up is running.
    if (!input.resolved || input.resolved->locator != read) {
        out.push_back(tag(QStringLiteral("Read")));
        out.push_back(locator(read, 19));
        return;
    }
    answerPanel(out, input, *input.resolved);
}

} // namespace

Chip chip(PhaseKind phase)
{
    switch (phase) {
    case PhaseKind::found: return {QStringLiteral("Read"), StateChip::Tone::yes};
    case PhaseKind::failed: return {QStringLiteral("Couldn't read"), StateChip::Tone::no};
    case PhaseKind::idle: return {QStringLiteral("Ready"), StateChip::Tone::neutral};
    case PhaseKind::searching: return {QStringLiteral("Found it"), StateChip::Tone::ink};
    case PhaseKind::decoding: return {QStringLiteral("Reading"), StateChip::Tone::ink};
    }
    return {QStringLiteral("Ready"), StateChip::Tone::neutral};
}

// Compares with the exact text chip() gives for the searching phase. If one wording changes
// without the other, that chip starts to be announced.
bool announcesChip(const QString& text) { return text != QStringLiteral("Found it"); }

// Steps count from 0: aim, read, check. A failed read stays on step 1, where it went wrong. A
// found mark is at step 2 until its answer is there and no look-up runs; then 3 lies past the last
// step and marks all three as done.
int currentStep(const ScannerMachine::Phase& phase, bool resolving, bool hasAnswer)
{
    switch (phase.kind) {
    case PhaseKind::idle:
    case PhaseKind::searching: return 0;
    case PhaseKind::decoding:
    case PhaseKind::failed: return 1;
    case PhaseKind::found:
        if (resolving) return 2;
        return hasAnswer ? 3 : 2;
    }
    return 0;
}

QString stepText(int step)
{
    static const char* const names[] = {"Aim", "Read", "Check"};
    // Step 0 gives "1 Aim" and step 2 gives "3 Check". The range test also guards the array, since
    // currentStep() can return -1 or 3.
    if (step < 0 || step > 2) return {};
    return QString::number(step + 1) + QLatin1Char(' ') + QLatin1String(names[step]);
}

Tint stepColour(int step, int current)
{
    // With current at 1, step 0 is secondary, step 1 accent and step 2 tertiary. A current of 3
    // makes all three secondary, as done, and -1 makes all three tertiary, as not begun.
    if (step == current) return accent;
    return step < current ? secondary : tertiary;
}

TypeSpec stepSpec()
{
    TypeSpec spec;
    spec.family = Family::mono;
    spec.size = 11;
    spec.style = TextStyle::caption;
    spec.weight = Weight::regular;
    spec.tracking = 1.4;
    spec.upperCase = true;
    return spec;
}

TypeSpec stepSeparatorSpec()
{
    TypeSpec spec;
    spec.family = Family::mono;
    spec.size = 11;
    spec.style = TextStyle::body;
    return spec;
}

// Empty means the camera can be used; otherwise the result holds the words for the block shown in
// its place. A denied permission is tested first, so it hides any other trouble reported at the
// same time.
std::optional<NoCamera> noCamera(const ScannerMachine::State& state)
{
    using T = ScannerMachine::CameraTrouble::Kind;
    QString note;
    if (state.permissionDenied) {
        note = QStringLiteral("Camera access is off for this app. Settings, then Privacy, then Camera.");
    } else if (!state.cameraTrouble) {
        return std::nullopt;
    } else {
        const auto& trouble = *state.cameraTrouble;
        // A trouble may come without a camera name, and the sentence then reads "Found a camera,
        // but it gives no picture."
        const QString name =
            trouble.camera.empty() ? QStringLiteral("a camera") : QString::fromStdString(trouble.camera);
        switch (trouble.kind) {
        case T::noCamera: note = QStringLiteral("No camera was found on this computer."); break;
        case T::noInput:
            note = QStringLiteral("Found ") + name +
                   QStringLiteral(", but it gives no picture. Another program may be using it.");
            break;
        case T::inputRefused:
            note = QStringLiteral("Found ") + name + QStringLiteral(", but it would not let Velmora use it.");
            break;
        }
    }
    return NoCamera{QStringLiteral("No camera"), QStringLiteral("Velmora cannot see."), note};
}

Chip chip(const ScannerMachine::State& state)
{
    // A missing camera overrides the phase, which could still say "Ready" with nothing to scan
    // with.
    if (noCamera(state)) return {QStringLiteral("No camera"), StateChip::Tone::no};
    return chip(state.phase.kind);
}

int currentStep(const ScannerMachine::State& state, bool resolving, bool hasAnswer)
{
    // -1 comes before every step, so stepColour() highlights none of them.
    if (noCamera(state)) return -1;
    return currentStep(state.phase, resolving, hasAnswer);
}

std::optional<QString> guidanceText(const ScannerMachine::State& state)
{
    // No text once a photo is being read or has been, nor without a camera.
    if (!looking(state.phase.kind) || noCamera(state)) return std::nullopt;
    switch (wordOf(state.reading)) {
    case Word::nothing: return QStringLiteral("No mark in view yet");
    case Word::tooFar: return QString::fromUtf8("Too far \u00b7 bring it closer");
    case Word::closer: return QStringLiteral("Closer");
    case Word::holdStill:
        // Focusing is tested before steadiness, so a card held still under a moving lens still
        // reads "Focusing". After that, a steadyFor below 0.25 adds that reading waits for a
        // steady hand, and from 0.25 on the short text stands alone.
        if (state.focusing) return QStringLiteral("Focusing");
        if (state.steadyFor >= 0.25) return QStringLiteral("Hold still");
        return QString::fromUtf8("Hold still \u00b7 reading when steady");
    case Word::edge: return QStringLiteral("Keep all of it in view");
    case Word::centre: return QStringLiteral("Bring it to the middle");
    case Word::moveBack: return QStringLiteral("Move back a little");
    case Word::tooClose: return QString::fromUtf8("Too close \u00b7 move back");
    }
    return std::nullopt;
}

// How full the reach bar is, from 0 to 1. Each lens has its own full size: if that were 1600, a
// card of 1200 pixels would give 0.75, and one of 2000 would be held at 1.
double reachFraction(const std::optional<ScanReach::Reading>& reading)
{
    if (!reading || reading->word == Word::nothing) return 0;
    // The sizes stand for a 4032-pixel-wide frame on purpose: the bar shows
    // how far from the largest card a still is taken at, not the word.
    const auto& t = ScanReach::Thresholds::standard;
    const double hold = reading->lens == ScanReach::Lens::tele ? t.holdPixelsTele : t.holdPixelsWide;
    return std::clamp(reading->cardPixels / hold, 0.0, 1.0);
}

Tint meterColour(const std::optional<ScanReach::Reading>& reading)
{
    // The accent colour follows the word and not the bar's length, so a full bar stays secondary
    // while the card is, say, too close or off centre.
    return wordOf(reading) == Word::holdStill ? Tint(accent) : Tint(secondary);
}

TypeSpec guidanceSpec()
{
    TypeSpec spec;
    spec.family = Family::mono;
    spec.size = 11;
    spec.style = TextStyle::body;
    return spec;
}

std::optional<QString> lensText(const ScannerMachine::State& state)
{
    if (state.lens == ScanReach::Lens::tele) return QString::fromUtf8("2\u00d7 lens");
    return std::nullopt;
}

// The tag, heading and note under the guidance line. Too far and closer share one advice here,
// though guidanceText() tells them apart. This looks at the reading alone, so panel() rules out a
// missing camera before calling it.
ReachTexts reachTexts(const std::optional<ScanReach::Reading>& reading)
{
    const QString found = QStringLiteral("Found a mark");
    switch (wordOf(reading)) {
    case Word::nothing:
        return {QStringLiteral("Looking for a mark"), QStringLiteral("Point at their mark."),
                QStringLiteral("On a phone, a screen or a signed page.")};
    case Word::tooFar:
    case Word::closer:
        return {found, QStringLiteral("Bring it closer."),
                QString::fromUtf8("The camera switches to its 2\u00d7 lens by itself for a small one.")};
    case Word::holdStill:
        return {found, QStringLiteral("Hold it there."), QStringLiteral("It reads by itself once the camera has focused.")};
    case Word::edge:
        return {found, QStringLiteral("Keep all of it in view."),
                QStringLiteral("Both ends of the card, corner marks included, have to be inside the picture.")};
    case Word::centre:
        return {found, QStringLiteral("Bring it to the middle."),
                QStringLiteral("In the middle, the camera can see it twice as large.")};
    case Word::moveBack:
        return {found, QStringLiteral("Move back a little."), QStringLiteral("Both ends of the card, with room around them.")};
    case Word::tooClose:
        return {found, QStringLiteral("Too close."), QStringLiteral("This close, the camera cannot focus.")};
    }
    return {};
}

bool showsBrackets(const ScannerMachine::State& state)
{
    // A held picture hides the brackets in every phase. Otherwise they stay on while the photo is
    // being read, one phase longer than the guidance text.
    if (state.held || noCamera(state)) return false;
    return looking(state.phase.kind) || state.phase.kind == PhaseKind::decoding;
}

// Where the brackets rest, as fractions of the view. Upright, the region is wide and centred: a
// 400 × 800 view gives x 32, y 304, width 336 and height 192. The two landscape holdings get a
// tall region instead, at mirrored places: 0.6 to 0.8 of the width for one and 0.2 to 0.4 for the
// other.
QRectF defaultRegion(Holding holding, QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    switch (holding) {
    case Holding::landscapeLeft: return {0.6 * w, 0.1 * h, 0.2 * w, 0.8 * h};
    case Holding::landscapeRight: return {0.2 * w, 0.1 * h, 0.2 * w, 0.8 * h};
    case Holding::portrait:
    case Holding::portraitUpsideDown: break;
    }
    return {0.08 * w, 0.38 * h, 0.84 * w, 0.24 * h};
}

// Keeps the brackets at least 40 wide and 30 high, growing a small region about its centre so that
// they still surround the card. A 20 × 50 region at (100, 100) has its centre at (110, 125) and
// becomes 40 × 50 at (90, 100).
QRectF bracketFrame(const QRectF& region)
{
    const qreal w = std::max<qreal>(region.width(), 40);
    const qreal h = std::max<qreal>(region.height(), 30);
    const QPointF c = region.center();
    return {c.x() - w / 2, c.y() - h / 2, w, h};
}

Tint bracketColour(bool hasProposal) { return hasProposal ? Tint(accent) : Tint(faint); }

// Divides the view between the top bar, the held picture and the panel. In a view 800 high, with
// insets of 50 above and 30 below, a bar of 44 and a panel of 300, the panel starts at 470 and the
// picture's band runs from 94 to 470.
HeldLayout heldLayout(QSizeF size, const ScanOrientation::Insets& insets, qreal topBarHeight, qreal panelHeight)
{
    HeldLayout out;
    out.panelTop = std::max<qreal>(size.height() - insets.bottom - panelHeight, 0);
    // A panel too tall for the view has its top held at 0, and the band's top is then pulled up to
    // it. The band shrinks to no height but never to a negative one.
    const qreal bandTop = std::min<qreal>(insets.top + topBarHeight, out.panelTop);
    out.band = QRectF(0, bandTop, size.width(), out.panelTop - bandTop);
    return out;
}

// Maps a box given in fractions of the image onto the rectangle where the image is drawn. With the
// image at (10, 20), 200 × 100, a box at 0.25, 0.5 sized 0.5 × 0.25 becomes 100 × 25 at (60, 70).
QRectF heldCardRect(const QRectF& imageRect, const ScanRect& box)
{
    return {imageRect.x() + box.x * imageRect.width(), imageRect.y() + box.y * imageRect.height(),
            box.width * imageRect.width(), box.height * imageRect.height()};
}

// The name the screen uses for the directory: the address's host, or the service's own name when
// there is no host. MarkLookup takes it once at construction, for its failure texts.
QString directoryName(const Url& base)
{
    if (!base.host || base.host->empty()) return QString::fromUtf8(DirectoryAddress::serviceName.data(),
                                                                   static_cast<int>(DirectoryAddress::serviceName.size()));
    // A parsed host holds only characters a URL may carry, so it is already
    // in its percent-encoded form.
    return QString::fromStdString(*base.host);
}

// Puts a failed look-up into words. MarkLookup calls this on a worker thread, so it must not touch
// widgets or screen state. The text becomes the reason of an unavailable answer, which
// answerPanel() sets after "couldn't check who it belongs to: ".
QString lookupFailureText(const std::exception& error, const QString& directoryName)
{
    // A failure of the way says what to do, and a cut connection is not an
    // offline computer; what came back that is no answer is worded as on
    // every screen, never as a directory out of reach.
    if (auto clause = FailureWords::wayClause(error, directoryName.toStdString()))
        return QString::fromStdString(*clause);
    // The plain "couldn't be reached" is left for exceptions that are neither an Error nor known
    // to FailureWords as a transport failure.
    if (dynamic_cast<const Error*>(&error) || FailureWords::transportSentence(error))
        return QString::fromStdString(FailureWords::sentence(error));
    return directoryName + QStringLiteral(" couldn't be reached");
}

QString deviceWord()
{
    // Should the name not be recognised, value_or falls back to the same platform, so a word is
    // always found.
    const auto platform = DeviceWords::platformFrom("mac");
    const std::string_view word = DeviceWords::name(platform.value_or(DeviceWords::Platform::mac));
    // A string_view need not end in a null character, so the length has to be passed along.
    return QString::fromUtf8(word.data(), static_cast<int>(word.size()));
}

// Builds the whole panel anew for the current phase, with the pieces in the order they are added.
// The result is empty when the scanner is idle or searching but has no camera.
std::vector<Piece> panel(const PanelInput& input)
{
    std::vector<Piece> out;
    const auto& s = input.scanner;
    switch (s.phase.kind) {
    case PhaseKind::failed:
        out.push_back(tag(QStringLiteral("Couldn't read"), alarm));
        out.push_back(heading(QString::fromStdString(s.phase.sentence)));
        out.push_back(note(QStringLiteral("Nothing was guessed. Hold the whole mark inside the corners, still.")));
        out.push_back(go(QStringLiteral("Try again"), accent, Action::tryAgain));
        break;
    case PhaseKind::decoding:
        out.push_back(tag(QStringLiteral("Reading")));
        out.push_back(heading(QStringLiteral("Reading the photo.")));
        out.push_back(note(QStringLiteral("On this ") + deviceWord() + QStringLiteral(". Nothing has been sent.")));
        break;
    case PhaseKind::idle:
    case PhaseKind::searching: {
        // The no-camera block says it all: nothing to aim, nothing to read now.
        if (noCamera(s)) break;
        if (const auto text = guidanceText(s)) {
            Piece g;
            g.kind = Piece::Kind::guidance;
            g.text = *text;
            // Without a lens worth naming, the detail is an empty string.
            g.detail = lensText(s).value_or(QString());
            g.fraction = reachFraction(s.reading);
            g.barColour = meterColour(s.reading);
            out.push_back(g);
        }
        const ReachTexts texts = reachTexts(s.reading);
        out.push_back(tag(texts.tag));
        out.push_back(heading(texts.heading));
        out.push_back(note(texts.note));
        out.push_back(go(QStringLiteral("Read it now"), accent, Action::readNow));
        break;
    }
    case PhaseKind::found: foundPanel(out, input); break;
    }
    return out;
}

std::optional<QString> displayLabel(const MarkResolution& resolution)
{
    // Only a registered answer may put a name on screen; under any other kind a label is ignored.
    if (resolution.kind != MarkResolution::Kind::registered) return std::nullopt;
    // The sample words go in as well, so shownLabel() can take them into account; without a
    // result, registeredBody() names the directory instead.
    const auto label = MarkResolution::shownLabel(resolution.label, resolution.sampleWords);
    if (!label) return std::nullopt;
    return QString::fromStdString(*label);
}

// Offers to ask the signer about the page just scanned. Nothing is offered while a check exists or
// the page is still being read, or unless the mark is registered. The page is searched for codes
// last, once every plain condition holds.
std::optional<Offer> offerDocumentCheck(const OfferInput& input, const ScanSeams::CodeReader& codes)
{
    if (input.hasCheck || input.readingPage) return std::nullopt;
    if (!input.resolved || input.resolved->resolution.kind != MarkResolution::Kind::registered) return std::nullopt;
    // The page belongs to the latest read; an answer still held about an
    // earlier mark must not have that mark asked about this page.
    if (input.resolved->locator != input.readLocator) return std::nullopt;
    if (!input.page || !codes) return std::nullopt;
    std::vector<std::string> found = codes(*input.page, input.heldBox);
    if (found.empty()) return std::nullopt;
    // All the codes found are passed on together with the mark they would be asked about; no
    // choice among them is made here.
    return Offer{input.resolved->locator, std::move(found)};
}

// The same offer for a code typed by hand. It needs an answer to take the mark from but no page,
// and the text is passed on just as it was typed.
std::optional<Offer> typedCodeCheck(const std::optional<Answer>& resolved, const QString& code)
{
    if (!resolved) return std::nullopt;
    return Offer{resolved->locator, {code.toStdString()}};
}

// Narrower than the "See the answer" button in documentBlock(): a closed or unchecked state gets
// the button but does not open the sheet through this test.
bool opensCheckSheet(const DocumentCheckState& state)
{
    return state.kind == DocumentCheckState::Kind::asking || state.kind == DocumentCheckState::Kind::verdict;
}

} // namespace velmora::app::ScanScreen
