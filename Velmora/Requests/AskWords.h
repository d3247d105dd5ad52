#pragma once

#include "Velmora/Requests/AskerStanding.h"
#include "Velmora/Style/Palette.h"
#include "VelmoraVault/Directory/MarkResolution.h"
#include "VelmoraVault/Requests/OutgoingFollow.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace velmora::app::AskScreen {

// The look-up screen's and the request screen's choices as plain functions
// of what they show, so that each can be tried without a window.

using Requests::Outgoing::Answer;
using Requests::Outgoing::AnswerSignature;
using Requests::Outgoing::Attestation;
using Requests::Outgoing::DocumentCheck;
using Requests::Outgoing::Pick;
using Requests::Outgoing::Result;
using Requests::Outgoing::Standing;

// The service's own web domain, named where the directory's address has no
// host and in the texts that explain the service.
QString serviceDomain();
// The directory as the sentences name it: the host of its address, or the
// service's domain when the address has none.
QString hostName(const Url& base);

// --- looking a mark up by its number ---------------------------------------

// The hexadecimal digits of what was typed, lower-cased, in order.
QString typedDigits(const QString& text);
bool canLookUp(const QString& digits, bool resolving);
// What a failed transfer says in place of an answer.
QString lookupFailure(const std::exception& error, const QString& host);

// The result block under a looked-up number.
struct LookupWords {
    QString tag;
    bool tagAlarm = false;
    // registered: the sample words in amber, when the directory gave some.
    std::optional<QString> sampleWords;
    // registered: "Says it is …" or "This mark is on …".
    std::optional<QString> line;
    QString note;
    bool sendRequest = false;
    bool tryAgain = false;
    // registered: what the request editor calls the mark.
    std::optional<QString> label;
};
LookupWords lookupWords(const MarkResolution& resolution, const QString& host);

// --- the request editor ------------------------------------------------------

QString placeTitle(bool made);
QString whatLine(bool made);
QString trailingTitle(bool made);
// "To <label>." or "To this mark.".
QString subjectHeading(const std::optional<QString>& label);

// The block about this computer's own standing with the directory.
struct StandingBlock {
    enum class Extra { none, sendingAs, registerButton, homeScreenLine, tryAgain };
    std::optional<ChipWords> chip;
    std::optional<QString> note;
    Extra extra = Extra::none;
    // registerButton: its title; homeScreenLine: the line.
    QString extraText;
};
StandingBlock standingBlock(const Standing& standing, const QString& host, bool canRegister);

// The lifetime buttons: the list's words with the first letter upper-cased.
QString lifetimeTitle(std::string_view words);

// `asked` questions of which `details` ask for the value itself.
std::vector<ChipWords> summaryChips(std::size_t asked, std::size_t details);
QString summarySentence(std::size_t asked, std::size_t details);
PaletteMember summaryColour(std::size_t details);
QString sendTitle(std::size_t details);
PaletteMember sendTint(std::size_t details);

// The line under the send button.
struct UnderSend {
    enum class Kind { signing, promise, problem };
    Kind kind = Kind::promise;
    QString text;
};
UnderSend underSend(bool busy, bool canSend, const std::optional<std::string>& problem);

// --- the questions -----------------------------------------------------------

// The rows: every suggested key, then each picked key not among them.
std::vector<std::string> questionKeys(const std::vector<Pick>& picks);
const Pick* pickOf(const std::vector<Pick>& picks, const std::string& key);
ChipWords costChip(const Pick* pick);
QString modeTitle(Canonical::ClaimMode mode);
PaletteMember modeTint(Canonical::ClaimMode mode);
// What the chosen mode costs the other person, and its colour.
struct Explanation {
    QString text;
    PaletteMember colour = PaletteMember::inkQuiet;
};
Explanation modeExplanation(const std::string& key, Canonical::ClaimMode mode);
// The expectation editor belongs to a yes-or-no about a field only.
bool showsExpectation(const std::string& key, Canonical::ClaimMode mode);

// --- the sent request --------------------------------------------------------

enum class AnswerState { waiting, answered, revoked, declined, expired, unknown };
AnswerState answerState(const std::optional<Result>& result);
// An internet date-time with a fraction of a second, in the person's locale
// and zone (abbreviated date, short time); any other text as received.
QString localTimeText(const std::string& iso, const std::string& locale, const std::string& zone);
QString waitingLine(const std::optional<Result>& result, const std::string& locale, const std::string& zone);
QString pollLine(const QString& problem);
QString copyTitle(bool copied);
// The link as an address to share; none when it does not form one.
std::optional<QUrl> shareAddress(const std::string& link);
// An e-mail whose body is the link.
QUrl mailAddress(const QString& link);
QString revokedNote();

// --- the answers -------------------------------------------------------------

// Whether the answer shown was found not to come from the asked mark's
// devices; then nothing in it is shown as theirs.
bool signatureFails(AnswerSignature signature);
// What falls with the answer's signature; a signed document in it that
// verified on its own signature stands apart and is named as standing.
QString signatureFailsWhy(bool documentStands);
// The chip of every answer row when the answer's signature fails: the yes,
// the no, the shared detail and the tier had no other warrant.
ChipWords unverifiedChip();
// Under a signed document's verdict when the answer around it does not
// verify: the record's own signature is what the verdict rests on.
extern const char* const kDocumentOwnSignature;

QString signingLine(const std::string& signedAt, const std::string& locale, const std::string& zone);
// "document:" and a document code: shown as a document block, not a row.
bool isDocumentQuestion(std::string_view key);
ChipWords answerChip(const Answer& answer, bool takenBack);
// The detail they shared, shown only in the normal form.
std::optional<QString> sharedDetail(const Answer& answer, bool takenBack);
// The tier to name under an answered row, or the sentence in its place.
struct AnswerExplanation {
    std::optional<Canonical::ClaimTier> tier;
    std::optional<QString> why;
};
AnswerExplanation answerExplanation(const Answer& answer);
QString closingSentence(const Attestation& attestation);
// The reason this computer's request gave for a question; empty without one.
QString askedReason(const std::vector<Canonical::ClaimRequest>& asked, const std::string& key);

// An answer that holds a question the request did not ask, asks one in
// another way or answers one twice answers nothing that was asked: none of it
// is shown.
ChipWords notWhatWasAskedChip();
QString notWhatWasAskedWhy();
// The answer to one question asked, or one with no status when the answer
// left it out.
Answer answerShown(const Attestation& attestation, const Canonical::ClaimRequest& question);

// --- a document question -----------------------------------------------------

struct DocumentWords {
    enum class Kind { signedIt, chip, heading, why };
    Kind kind = Kind::why;
    // chip: the chip; heading and why: the sentence; chip may add a why.
    std::optional<ChipWords> chip;
    QString text;
};
// The verdict part when a check exists, or the line while none does. When
// the answer around it does not verify, only what a record's own signature
// decided stands; a no, or any line resting on the answer alone, is shown
// as the other rows of that answer are.
DocumentWords documentWords(const DocumentCheck* check, const Answer& answer, bool answerFails = false);
// "Their name, which they chose to send: …" under a signed verdict.
std::optional<QString> nameLine(const Attestation& attestation, bool takenBack);
bool showsPresenceLine(const std::string& presence);
extern const char* const kPresenceLine;
// The outside site's page for a signed document; none when it does not form
// an address.
std::optional<QUrl> proofAddress(const std::string& docSha256);

} // namespace velmora::app::AskScreen
