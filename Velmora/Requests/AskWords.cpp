#include "Velmora/Requests/AskWords.h"

#include "Velmora/Style/Sentence.h"
#include "Velmora/Scanner/ScanScreen.h"
#include "Velmora/Style/Codes.h"
#include "VelmoraVault/Asks/Asking.h"
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Support/TimeText.h"

#include <algorithm>

namespace velmora::app::AskScreen {

namespace {

using Canonical::ClaimMode;
using Canonical::ClaimTier;
using Tone = StateChip::Tone;

QString text(std::string_view words) { return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())); }

bool startsWith(const std::string& key, std::string_view prefix) { return key.rfind(prefix, 0) == 0; }

} // namespace

QString serviceDomain()
{
    QString address = text(DirectoryAddress::browserAddress);
    address.remove(QStringLiteral("https://"));
    return address;
}

QString hostName(const Url& base)
{
    if (!base.host || base.host->empty()) return serviceDomain();
    // A parsed host holds only characters a URL may carry, so it is already
    // in its percent-encoded form.
    return QString::fromStdString(*base.host);
}

// --- looking a mark up by its number ---------------------------------------

QString typedDigits(const QString& typed) { return cleanedHexDigits(typed); }

bool canLookUp(const QString& digits, bool resolving) { return digits.size() == 16 && !resolving; }

QString lookupFailure(const std::exception& error, const QString& host)
{
    return ScanScreen::lookupFailureText(error, host);
}

LookupWords lookupWords(const MarkResolution& resolution, const QString& host)
{
    LookupWords words;
    switch (resolution.kind) {
    case MarkResolution::Kind::registered:
        words.tag = QStringLiteral("Read");
        if (resolution.sampleWords) words.sampleWords = QString::fromStdString(*resolution.sampleWords);
        words.label = ScanScreen::displayLabel(resolution);
        words.line = words.label ? closedSentence(QStringLiteral("Says it is ") + *words.label)
                                 : QStringLiteral("This mark is on ") + host + QStringLiteral(".");
        words.note = QStringLiteral("The card belongs to this mark. Who holds the mark is not something a scan can check.");
        words.sendRequest = true;
        break;
    case MarkResolution::Kind::unregistered:
        words.tag = QStringLiteral("Not on ") + host;
        words.note = QStringLiteral("A real mark, but nobody has put it on ") + host
                     + QStringLiteral(", so it can't be sent a request.");
        break;
    case MarkResolution::Kind::keyDoesNotMatch:
        words.tag = QStringLiteral("Do not trust this");
        words.tagAlarm = true;
        words.note = host + QStringLiteral(" has a different mark under this mark number. Don't trust it: either ") + host
                     + QStringLiteral(" is wrong, or somebody is showing a mark that is not theirs.");
        break;
    case MarkResolution::Kind::unavailable:
        words.tag = QStringLiteral("Couldn't check");
        words.note = closedSentence(QStringLiteral("This ") + ScanScreen::deviceWord()
                                    + QStringLiteral(" couldn't check who it belongs to: ")
                                    + QString::fromStdString(resolution.reason))
                     + QStringLiteral(" That says nothing about them.");
        words.tryAgain = true;
        break;
    }
    return words;
}

// --- the request editor ------------------------------------------------------

QString placeTitle(bool made) { return made ? QStringLiteral("Sent") : QStringLiteral("Send a request"); }

QString whatLine(bool made)
{
    return made ? QStringLiteral("With them now, signed by your mark. Their answer shows up here.")
                : QStringLiteral("Signed by your mark, on this phone. They decide what to answer.");
}

QString trailingTitle(bool made) { return made ? QStringLiteral("Done") : QStringLiteral("Close"); }

QString subjectHeading(const std::optional<QString>& label)
{
    return closedSentence(QStringLiteral("To ") + (label ? *label : QStringLiteral("this mark")));
}

StandingBlock standingBlock(const Standing& standing, const QString& host, bool canRegister)
{
    StandingBlock block;
    switch (standing.kind) {
    case Standing::Kind::checking:
        block.chip = ChipWords{QStringLiteral("Checking your mark with ") + host, Tone::quiet};
        break;
    case Standing::Kind::registered: block.extra = StandingBlock::Extra::sendingAs; break;
    case Standing::Kind::unregistered:
        block.chip = ChipWords{QStringLiteral("Your mark is not on ") + host + QStringLiteral(" yet"), Tone::ink};
        block.note = host + QStringLiteral(" only carries a request signed by a mark it has. Putting your mark there "
                                           "sends the public half of your mark and nothing about you. Then you can "
                                           "send requests.");
        if (canRegister) {
            block.extra = StandingBlock::Extra::registerButton;
            block.extraText = QStringLiteral("Put my mark on ") + host;
        } else {
            block.extra = StandingBlock::Extra::homeScreenLine;
            block.extraText = QStringLiteral("Put your mark on ") + host
                              + QStringLiteral(" from your home screen, then come back to this.");
        }
        break;
    case Standing::Kind::differentKey:
        block.chip = ChipWords{host + QStringLiteral(" has a different mark"), Tone::no};
        block.note = host + QStringLiteral(" has a different mark under your mark number. A request signed by this "
                                           "phone would not check out there. Sort that out on your home screen first.");
        break;
    case Standing::Kind::noMark:
        block.chip = ChipWords{QStringLiteral("No mark on this phone"), Tone::no};
        block.note = QStringLiteral("There is nothing to sign with. Make your mark first, then scan them again.");
        break;
    case Standing::Kind::couldNotCheck:
        block.chip = ChipWords{QStringLiteral("Couldn't check"), Tone::neutral};
        block.note = closedSentence(QStringLiteral("Whether ") + host + QStringLiteral(" has your mark couldn't be checked: ")
                                    + QString::fromStdString(standing.why))
                     + QStringLiteral(" That is not the same as it not being there.");
        block.extra = StandingBlock::Extra::tryAgain;
        break;
    }
    return block;
}

QString lifetimeTitle(std::string_view words)
{
    QString title = text(words);
    if (!title.isEmpty()) title[0] = title[0].toUpper();
    return title;
}

std::vector<ChipWords> summaryChips(std::size_t asked, std::size_t details)
{
    std::vector<ChipWords> chips;
    if (asked == 0) chips.push_back({QStringLiteral("Nothing asked yet"), Tone::neutral});
    else if (asked == 1) chips.push_back({QStringLiteral("1 question"), Tone::neutral});
    else chips.push_back({QString::number(asked) + QStringLiteral(" questions"), Tone::neutral});
    if (details == 1) chips.push_back({QStringLiteral("1 asks for the detail"), Tone::warn});
    else if (details >= 2) chips.push_back({QString::number(details) + QStringLiteral(" ask for the detail"), Tone::warn});
    else if (asked >= 1) chips.push_back({QStringLiteral("Just yes or no"), Tone::quiet});
    return chips;
}

QString summarySentence(std::size_t asked, std::size_t details)
{
    const QString tail =
        QStringLiteral(" for the detail itself. They see exactly which, in amber, before they send anything.");
    if (asked == 0) return QStringLiteral("Pick what you need to know. Each question says what it costs them.");
    if (details == 0) return QStringLiteral("Nothing you asked for moves any underlying detail. They answer yes or no.");
    if (details == 1) return QStringLiteral("1 of these asks") + tail;
    return QString::number(details) + QStringLiteral(" of these ask") + tail;
}

PaletteMember summaryColour(std::size_t details) { return details == 0 ? PaletteMember::inkSoft : PaletteMember::caution; }

QString sendTitle(std::size_t details)
{
    if (details == 0) return QStringLiteral("Send request");
    if (details == 1) return QStringLiteral("Send request, asking for 1 detail");
    return QStringLiteral("Send request, asking for ") + QString::number(details) + QStringLiteral(" details");
}

PaletteMember sendTint(std::size_t details) { return details == 0 ? PaletteMember::positive : PaletteMember::caution; }

UnderSend underSend(bool busy, bool canSend, const std::optional<std::string>& problem)
{
    if (busy) return {UnderSend::Kind::signing, QStringLiteral("Signing and sending")};
    // No face or fingerprint reader signs here: the person's confirmation does.
    if (canSend || !problem)
        return {UnderSend::Kind::promise,
                QStringLiteral("Your confirmation signs it. The request carries your mark, the name above, the reason "
                               "and the questions. Nothing about you beyond that.")};
    return {UnderSend::Kind::problem, QString::fromStdString(*problem)};
}

// --- the questions -----------------------------------------------------------

std::vector<std::string> questionKeys(const std::vector<Pick>& picks)
{
    std::vector<std::string> keys = Asking::suggestedKeys();
    const std::vector<std::string>& suggested = Asking::suggestedKeys();
    for (const Pick& pick : picks) {
        if (std::find(suggested.begin(), suggested.end(), pick.key) != suggested.end()) continue;
        // Two picks of one key make one row: the row shows the first.
        if (std::find(keys.begin() + static_cast<std::ptrdiff_t>(suggested.size()), keys.end(), pick.key) != keys.end())
            continue;
        keys.push_back(pick.key);
    }
    return keys;
}

const Pick* pickOf(const std::vector<Pick>& picks, const std::string& key)
{
    const auto found = std::find_if(picks.begin(), picks.end(), [&](const Pick& pick) { return pick.key == key; });
    return found == picks.end() ? nullptr : &*found;
}

ChipWords costChip(const Pick* pick)
{
    if (pick == nullptr) return {QStringLiteral("Not asked"), Tone::quiet};
    switch (pick->mode) {
    case ClaimMode::predicate: return {QStringLiteral("Yes or no"), Tone::ink};
    case ClaimMode::disclose: return {QStringLiteral("Asks for the detail"), Tone::warn};
    case ClaimMode::attested: return {QStringLiteral("From the issuer"), Tone::neutral};
    case ClaimMode::confirm: return {QStringLiteral("Was it you"), Tone::ink};
    }
    return {QStringLiteral("Not asked"), Tone::quiet};
}

QString modeTitle(ClaimMode mode)
{
    switch (mode) {
    case ClaimMode::predicate: return QStringLiteral("Yes or no");
    case ClaimMode::disclose: return QStringLiteral("The detail");
    case ClaimMode::attested: return QStringLiteral("From the issuer");
    case ClaimMode::confirm: return QStringLiteral("Was it you");
    }
    return {};
}

PaletteMember modeTint(ClaimMode mode)
{
    switch (mode) {
    case ClaimMode::disclose: return PaletteMember::caution;
    case ClaimMode::attested: return PaletteMember::inkSoft;
    case ClaimMode::predicate:
    case ClaimMode::confirm: break;
    }
    return PaletteMember::ink;
}

Explanation modeExplanation(const std::string& key, ClaimMode mode)
{
    switch (mode) {
    case ClaimMode::predicate:
        if (startsWith(key, "field:"))
            return {QStringLiteral("Checks what you already believe, without them sending it. Say what you believe it "
                                   "reads, or it comes back as not saved there.")};
        return {QStringLiteral("They learn the answer. The detail never moves.")};
    case ClaimMode::disclose:
        return {QStringLiteral("You receive the detail itself, and can keep it. They see it in amber before they send."),
                PaletteMember::caution};
    case ClaimMode::attested:
        return {QStringLiteral("Needs the issuer to have signed it. Nobody issues these yet, so this comes back as not "
                               "saved there.")};
    case ClaimMode::confirm:
        return {QStringLiteral("A \"Yes, it was me\" a service asks with a code on its own screen. Not something to ask "
                               "from here.")};
    }
    return {};
}

bool showsExpectation(const std::string& key, ClaimMode mode)
{
    return mode == ClaimMode::predicate && startsWith(key, "field:");
}

// --- the sent request --------------------------------------------------------

AnswerState answerState(const std::optional<Result>& result)
{
    if (!result || result->status == "pending") return AnswerState::waiting;
    if (result->status == "answered") return AnswerState::answered;
    if (result->status == "revoked") return AnswerState::revoked;
    if (result->status == "declined") return AnswerState::declined;
    if (result->status == "expired") return AnswerState::expired;
    return AnswerState::unknown;
}

QString localTimeText(const std::string& iso, const std::string& locale, const std::string& zone)
{
    // The fraction of a second is required: a time without one is shown as
    // it came.
    const bool fraction = iso.size() > 20 && iso[19] == '.';
    const std::optional<Date> moment = fraction ? parseInternetDateTimeFraction(iso) : std::nullopt;
    if (!moment) return QString::fromStdString(iso);
    return QString::fromStdString(localDateTimeText(*moment, locale, zone));
}

QString waitingLine(const std::optional<Result>& result, const std::string& locale, const std::string& zone)
{
    QString line = QStringLiteral("Checked every few seconds, then less often.");
    if (result && result->request)
        line += QStringLiteral(" Until ") + localTimeText(result->request->expires_at, locale, zone) + QStringLiteral(".");
    return line;
}

QString pollLine(const QString& problem)
{
    return closedSentence(QStringLiteral("The last check did not get through: ") + problem)
           + QStringLiteral(" Trying again.");
}

QString copyTitle(bool copied) { return copied ? QStringLiteral("Copied") : QStringLiteral("Copy link"); }

std::optional<QUrl> shareAddress(const std::string& link)
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (link.empty() || !url.isValid()) return std::nullopt;
    return url;
}

QUrl mailAddress(const QString& link)
{
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setQuery(QStringLiteral("body=") + QString::fromLatin1(QUrl::toPercentEncoding(link)),
                  QUrl::StrictMode);
    return mail;
}

QString revokedNote()
{
    return QStringLiteral("They took back what they sent. That stops future use, and any detail they shared is gone "
                          "from ")
           + serviceDomain() + QStringLiteral(" with it. The yes-or-no answers below were true when they were signed.");
}

// --- the answers -------------------------------------------------------------

bool signatureFails(AnswerSignature signature) { return signature == AnswerSignature::doesNotVerify; }

QString signatureFailsWhy(bool documentStands)
{
    if (!documentStands)
        return QStringLiteral("This answer does not verify against their mark's devices, so none of it can be relied "
                              "on.");
    return QStringLiteral("This answer does not verify against their mark's devices, so none of its answers can be "
                          "relied on. A signed document in it is checked on its own signature, apart from the "
                          "answer.");
}

ChipWords unverifiedChip() { return {QStringLiteral("not verified"), Tone::quiet}; }

const char* const kDocumentOwnSignature = "This record's own signature verifies against their mark's devices.";

QString signingLine(const std::string& signedAt, const std::string& locale, const std::string& zone)
{
    return QStringLiteral("Signed by them ") + localTimeText(signedAt, locale, zone) + QStringLiteral(".");
}

bool isDocumentQuestion(std::string_view key) { return documentCodeFromClaimKey(key).has_value(); }

ChipWords answerChip(const Answer& answer, bool takenBack)
{
    using Kind = Requests::Outgoing::Value::Kind;
    if (answer.status == "answered") {
        switch (answer.value.kind) {
        case Kind::predicate: return {answer.value.yes ? QStringLiteral("yes") : QStringLiteral("no"), Tone::ink};
        case Kind::text:
            if (takenBack) return {QStringLiteral("taken back"), Tone::quiet};
            return {QStringLiteral("shared the detail"), Tone::warn};
        case Kind::none:
            if (answer.mode == "disclose") return {QStringLiteral("taken back"), Tone::quiet};
            return {QStringLiteral("nothing"), Tone::quiet};
        }
    }
    if (answer.status == "absent") return {QStringLiteral("not saved there"), Tone::quiet};
    if (answer.status == "declined") return {QStringLiteral("not sent"), Tone::quiet};
    if (answer.status == "unsupported") return {QStringLiteral("can't answer this"), Tone::quiet};
    return {QStringLiteral("no answer"), Tone::quiet};
}

std::optional<QString> sharedDetail(const Answer& answer, bool takenBack)
{
    if (takenBack || answer.status != "answered" || answer.value.kind != Requests::Outgoing::Value::Kind::text)
        return std::nullopt;
    return QString::fromStdString(answer.value.words);
}

AnswerExplanation answerExplanation(const Answer& answer)
{
    if (answer.status == "answered") {
        if (const auto tier = Canonical::fromRawValue<ClaimTier>(answer.tier)) return {tier, std::nullopt};
        return {std::nullopt, QStringLiteral("This app can't say who stands behind this answer.")};
    }
    if (answer.status == "absent") return {std::nullopt, QStringLiteral("Nothing saved on their phone answers this.")};
    if (answer.status == "declined") return {std::nullopt, QStringLiteral("They chose not to send this.")};
    if (answer.status == "unsupported")
        return {std::nullopt, QStringLiteral("Their phone can't answer this kind of question, which is not the same "
                                             "as them not having it.")};
    return {};
}

QString closingSentence(const Attestation& attestation)
{
    std::vector<ClaimTier> tiers;
    for (const Answer& answer : attestation.claims) {
        if (answer.status != "answered") continue;
        if (const auto tier = Canonical::fromRawValue<ClaimTier>(answer.tier)) tiers.push_back(*tier);
    }
    if (tiers.empty()) return QStringLiteral("Nothing saved on their phone answered any of this.");
    return text(Asking::tierWording(tiers));
}

QString askedReason(const std::vector<Canonical::ClaimRequest>& asked, const std::string& key)
{
    // The directory's copy of the request is not what this computer signed.
    for (const auto& claim : asked)
        if (claim.key == key) return claim.reason ? QString::fromStdString(*claim.reason) : QString();
    return {};
}

ChipWords notWhatWasAskedChip() { return {QStringLiteral("Not what you asked"), Tone::no}; }

QString notWhatWasAskedWhy()
{
    const std::string_view sentence = Requests::Outgoing::notWhatWasAskedSentence;
    return QString::fromUtf8(sentence.data(), static_cast<qsizetype>(sentence.size()));
}

Answer answerShown(const Attestation& attestation, const Canonical::ClaimRequest& question)
{
    if (const Answer* found = Requests::Outgoing::answerTo(attestation, question.key)) return *found;
    Answer none;
    none.key = question.key;
    none.mode = std::string(Canonical::rawValue(question.mode));
    return none;
}

// --- a document question -----------------------------------------------------

DocumentWords documentWords(const DocumentCheck* check, const Answer& answer, bool answerFails)
{
    using Kind = DocumentWords::Kind;
    using ValueKind = Requests::Outgoing::Value::Kind;
    if (answerFails) {
        const bool recordDecides = check != nullptr && check->kind != DocumentCheck::Kind::no;
        const bool recordUnderWay = check == nullptr && answer.status == "answered" && answer.value.kind == ValueKind::text;
        if (!recordDecides && !recordUnderWay) return {Kind::chip, unverifiedChip(), {}};
    }
    if (check != nullptr) {
        switch (check->kind) {
        case DocumentCheck::Kind::yes: return {Kind::signedIt, std::nullopt, QStringLiteral("Yes. This mark signed this document.")};
        case DocumentCheck::Kind::doesNotHold:
            return {Kind::chip, ChipWords{QStringLiteral("Signature doesn't match"), Tone::no},
                    closedSentence(QStringLiteral("What they sent is not a record this mark signed: ")
                                   + QString::fromStdString(check->why))};
        case DocumentCheck::Kind::couldNotCheck:
            return {Kind::chip, ChipWords{QStringLiteral("Couldn't check"), Tone::neutral},
                    closedSentence(QStringLiteral("The record couldn't be checked here: ")
                                   + QString::fromStdString(check->why))
                        + QStringLiteral(" That is not the same as it being wrong.")};
        case DocumentCheck::Kind::no:
            return {Kind::heading, std::nullopt, QStringLiteral("No. This mark did not sign a document with this code.")};
        }
    }
    if (answer.status == "answered") {
        if (answer.value.kind == ValueKind::none)
            return {Kind::chip, ChipWords{QStringLiteral("Sent to you; reading it"), Tone::quiet}, {}};
        return {Kind::chip, ChipWords{QStringLiteral("Checking"), Tone::quiet}, {}};
    }
    if (answer.status == "declined") return {Kind::why, std::nullopt, QStringLiteral("They chose not to answer about this document.")};
    return {Kind::why, std::nullopt, QStringLiteral("Their phone did not answer about this document.")};
}

std::optional<QString> nameLine(const Attestation& attestation, bool takenBack)
{
    if (takenBack) return std::nullopt;
    for (const Answer& answer : attestation.claims) {
        if (answer.key != "field:legal_name") continue;
        if (answer.status != "answered" || answer.value.kind != Requests::Outgoing::Value::Kind::text) return std::nullopt;
        return QStringLiteral("Their name, which they chose to send: ") + QString::fromStdString(answer.value.words);
    }
    return std::nullopt;
}

const char* const kPresenceLine =
    "Signed on the signer's own iPhone, in a way that needs their Face ID for every signature. That is how Velmora "
    "is built; nobody outside checked this signature.";

bool showsPresenceLine(const std::string& presence) { return presence == "biometry_current_set"; }

std::optional<QUrl> proofAddress(const std::string& docSha256)
{
    const QUrl url(text(DirectoryAddress::browserAddress) + QStringLiteral("/v/") + QString::fromStdString(docSha256),
                   QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

} // namespace velmora::app::AskScreen
