/*
 * Turns an ask, its answers and a clock reading into the words, chips, colours and buttons of the
 * consent sheet. The functions keep no state of their own. consentLayout picks the layout from the
 * first confirm claim; the ordinary layout then draws on the counts and row functions, the other
 * two on the deadline, amount and button functions. A shared detail means an answered entry
 * holding text, and the summary chips, note, send title and send colour all follow that one count.
 */
#include "Velmora/Requests/ConsentWords.h"

#include "Velmora/Style/Sentence.h"
#include "VelmoraVault/Asks/MoneyWords.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Support/TimeText.h"

#include <algorithm>

namespace velmora::app {

using Canonical::ClaimAnswer;
using Canonical::ClaimStatus;
using Canonical::ClaimValue;
using Requests::Ask;
using Requests::AskerCheck;
using Requests::Claim;
using Tone = StateChip::Tone;

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isText(const ClaimValue& value) { return std::holds_alternative<std::string>(value.value); }

// False for a value that is not a bool at all, whichever way `wanted` points. A failed test for
// yes therefore does not mean no; test for each, as ordinaryRowWords does.
bool isPredicate(const ClaimValue& value, bool wanted)
{
    const bool* held = std::get_if<bool>(&value.value);
    return held != nullptr && *held == wanted;
}

bool answered(const ClaimAnswer& entry) { return entry.status == ClaimStatus::answered; }

} // namespace

// The header's extern declaration gives this constant external linkage. Without it a const at
// namespace scope would stay private to this source file and other users would fail to link.
const char* const kUnknownMarkWarning =
    "You have not dealt with this mark before. Anyone can make a mark and call it anything. Banks, clinics and "
    "Velmora do not send requests by text message or email.";

// The pointer leads into ask.claims, so it is good only while that ask lives and its claims are
// left unchanged.
const Claim* confirmClaim(const Ask& ask)
{
    const auto found = std::find_if(ask.claims.begin(), ask.claims.end(),
                                    [](const Claim& claim) { return claim.mode == "confirm"; });
    return found == ask.claims.end() ? nullptr : &*found;
}

// Money counts on the confirm claim alone: an ask with money on another claim and no confirm claim
// stays ordinary.
ConsentLayout consentLayout(const Ask& ask)
{
    const Claim* claim = confirmClaim(ask);
    if (claim == nullptr) return ConsentLayout::ordinary;
    return claim->money ? ConsentLayout::payment : ConsentLayout::confirmation;
}

QString consentHeading(const Ask& ask)
{
    return closedSentence(QStringLiteral("Says it is ") + fromUtf8(ask.requester).trimmed());
}

// A missing check counts as unverified, so one combination alone hides the warning: dealt with
// before and verified now.
bool showsUnknownMarkWarning(bool dealtWith, const std::optional<AskerCheck>& check)
{
    const bool verified = check && check->kind == AskerCheck::Kind::verified;
    return !(dealtWith && verified);
}

bool isDocumentClaimKey(std::string_view key) { return documentCodeFromClaimKey(key).has_value(); }

bool hasDocumentQuestion(const Ask& ask)
{
    return std::any_of(ask.claims.begin(), ask.claims.end(),
                       [](const Claim& claim) { return isDocumentClaimKey(claim.key); });
}

int toSendCount(const ClaimAnswers& answers)
{
    return static_cast<int>(std::count_if(answers.begin(), answers.end(), answered));
}

int sharedDetailCount(const ClaimAnswers& answers)
{
    return static_cast<int>(std::count_if(answers.begin(), answers.end(), [](const ClaimAnswer& entry) {
        return answered(entry) && isText(entry.value);
    }));
}

// The last chip is what remains after the answered entries, shared ones included. Four entries,
// one answered with text, two with yes or no and one declined, give "4 questions", "1 shares the
// detail itself" and, from 4 - 3, "1 not answered here".
std::vector<ChipWords> summaryChips(const ClaimAnswers& answers)
{
    const int count = static_cast<int>(answers.size());
    std::vector<ChipWords> chips;
    chips.push_back({count == 1 ? QStringLiteral("1 question") : QString::number(count) + QStringLiteral(" questions"),
                     Tone::neutral});
    const int shared = sharedDetailCount(answers);
    if (shared == 1) chips.push_back({QStringLiteral("1 shares the detail itself"), Tone::warn});
    else if (shared > 1) chips.push_back({QString::number(shared) + QStringLiteral(" share the detail itself"), Tone::warn});
    const int notAnswered = count - toSendCount(answers);
    if (notAnswered > 0) chips.push_back({QString::number(notAnswered) + QStringLiteral(" not answered here"), Tone::quiet});
    return chips;
}

QString countNote(const ClaimAnswers& answers)
{
    // Tested first because a set with nothing answered also has no shared detail, and would
    // otherwise get the yes-or-no wording below.
    if (toSendCount(answers) == 0)
        return QStringLiteral("Nothing saved on this phone answers any of this. Sending would tell them only that.");
    const int shared = sharedDetailCount(answers);
    if (shared == 0) return QStringLiteral("Every answer is yes or no. Your details stay on this phone.");
    const QString rest = QStringLiteral(" the detail itself, not a yes or no. The rest are answered without the detail leaving.");
    if (shared == 1) return QStringLiteral("1 of these shares") + rest;
    return QString::number(shared) + QStringLiteral(" of these share") + rest;
}

// Uses a document title only when nothing but document answers goes out. A signed record sent with
// a legal name makes documents 1 and sent 2, so the title falls back to the shared count: "Send
// answers, including 2 details".
QString sendTitle(const ClaimAnswers& answers)
{
    int documents = 0, sent = 0, documentNo = 0, documentText = 0;
    for (const ClaimAnswer& entry : answers) {
        if (!answered(entry)) continue;
        ++sent;
        if (!isDocumentClaimKey(entry.key)) continue;
        ++documents;
        if (isPredicate(entry.value, false)) ++documentNo;
        if (isText(entry.value)) ++documentText;
    }
    if (documents > 0 && documents == sent) {
        if (documentNo == documents) return QStringLiteral("Send: I didn't sign it");
        // Kept to a single document because the title speaks of one record; two records are
        // announced as 2 details.
        if (documents == 1 && documentText == 1) return QStringLiteral("Yes, send the signed record");
    }
    const int shared = sharedDetailCount(answers);
    if (shared == 0) return QStringLiteral("Send answers");
    if (shared == 1) return QStringLiteral("Send answers, including 1 detail");
    return QStringLiteral("Send answers, including ") + QString::number(shared) + QStringLiteral(" details");
}

PaletteMember sendColour(const ClaimAnswers& answers)
{
    return sharedDetailCount(answers) == 0 ? PaletteMember::positive : PaletteMember::caution;
}

// The legal name gets its own row only beside a document question; in any other ask it is an
// ordinary row.
AnswerRowKind answerRowKind(const std::string& key, bool documentQuestion)
{
    if (isDocumentClaimKey(key)) return AnswerRowKind::document;
    if (key == "field:legal_name" && documentQuestion) return AnswerRowKind::legalName;
    return AnswerRowKind::ordinary;
}

QString rowReason(const Ask& ask, std::size_t position)
{
    if (position >= ask.claims.size() || !ask.claims[position].reason) return {};
    return fromUtf8(*ask.claims[position].reason);
}

void setAnswerAt(ClaimAnswers& answers, std::size_t position, const ClaimAnswer& answer)
{
    if (position < answers.size()) answers[position] = answer;
}

OrdinaryRowWords ordinaryRowWords(const ClaimAnswer& entry)
{
    using Below = OrdinaryRowWords::Below;
    switch (entry.status) {
    case ClaimStatus::answered:
        if (const std::string* text = std::get_if<std::string>(&entry.value.value))
            return {{QStringLiteral("shares the detail"), Tone::warn}, Below::detailAndTier, fromUtf8(*text)};
        if (isPredicate(entry.value, true)) return {{QStringLiteral("yes"), Tone::ink}, Below::tier, {}};
        if (isPredicate(entry.value, false)) return {{QStringLiteral("no"), Tone::ink}, Below::tier, {}};
        // Reached by an answered entry whose value is neither text nor a bool.
        return {{QStringLiteral("nothing"), Tone::ink}, Below::tier, {}};
    case ClaimStatus::absent:
        return {{QStringLiteral("not saved here"), Tone::quiet},
                Below::why,
                QStringLiteral("Nothing saved on this phone answers this. It will be sent as not saved here.")};
    case ClaimStatus::declined:
        return {{QStringLiteral("not sent"), Tone::quiet}, Below::why, QStringLiteral("This will not be sent.")};
    case ClaimStatus::unsupported: break;
    }
    return {{QStringLiteral("can't answer this"), Tone::quiet},
            Below::why,
            QStringLiteral("This phone can't answer this kind of question, which is not the same as you not having it.")};
}

// Starts from a fresh entry instead of clearing the old one, so no detail or tier from the earlier
// answer is carried along. The declined entry can still fill its position, which keeps answers and
// claims in step.
ClaimAnswer declinedAnswer(const ClaimAnswer& entry)
{
    ClaimAnswer declined;
    declined.key = entry.key;
    declined.mode = entry.mode;
    declined.tier = Canonical::ClaimTier::selfAsserted;
    declined.status = ClaimStatus::declined;
    declined.value = ClaimValue::none();
    return declined;
}

bool sendsRecord(const ClaimAnswer& entry) { return answered(entry) && isText(entry.value); }

// Looks at the value and not the status, unlike sendsRecord. An entry made by declinedAnswer holds
// no value, so it does not count as a no.
bool saysNo(const ClaimAnswer& entry) { return isPredicate(entry.value, false); }

// The order decides: declined wins, then a record being sent. ownRecord matters only for what is
// left, where it picks the plain no.
ChipWords documentChip(const ClaimAnswer& entry, bool ownRecord)
{
    if (entry.status == ClaimStatus::declined) return {QStringLiteral("not sent"), Tone::quiet};
    if (sendsRecord(entry)) return {QStringLiteral("yes, with the record"), Tone::warn};
    if (ownRecord) return {QStringLiteral("no"), Tone::ink};
    return {QStringLiteral("you didn't sign it"), Tone::ink};
}

QString documentNote(const ClaimAnswer& entry)
{
    return sendsRecord(entry) ? QStringLiteral("A yes sends them the signed record, the text included, and nobody else.")
                              : QStringLiteral("Nothing about the document is sent.");
}

ChipWords legalNameChip(const ClaimAnswer& entry)
{
    return answered(entry) ? ChipWords{QStringLiteral("shares the detail"), Tone::warn}
                           : ChipWords{QStringLiteral("not sent"), Tone::quiet};
}

std::optional<QString> legalNameOnFile(const std::optional<ClaimAnswer>& truthEntry)
{
    if (!truthEntry || !answered(*truthEntry)) return std::nullopt;
    const std::string* text = std::get_if<std::string>(&truthEntry->value.value);
    if (text == nullptr) return std::nullopt;
    return fromUtf8(*text);
}

// No expires_at means no deadline, which isExpired reads as not expired and deadlineLine as no
// line to show.
std::optional<Date> expiryOf(const Claim& claim)
{
    if (!claim.expires_at) return std::nullopt;
    return parseInternetDateTimeFraction(*claim.expires_at);
}

// The deadline itself is already too late: with expiry and now equal, the claim has expired.
bool isExpired(const std::optional<Date>& expiry, Date now) { return expiry && *expiry <= now; }

std::optional<QString> deadlineLine(ConsentLayout layout, const std::optional<Date>& expiry, Date now,
                                    std::string_view zone)
{
    if (!expiry) return std::nullopt;
    const bool paying = layout == ConsentLayout::payment;
    if (isExpired(expiry, now))
        return paying ? QStringLiteral("This ran out of time. Nothing was sent, and nothing was paid.")
                      : QStringLiteral("This ran out of time. Nothing was sent.");
    return (paying ? QStringLiteral("Pay by ") : QStringLiteral("Answer by ")) + fromUtf8(clockTimeText(*expiry, zone))
           + QStringLiteral(".");
}

QString shownWords(const Ask& ask, const Claim& claim) { return fromUtf8(claim.words ? *claim.words : ask.purpose); }

bool showsCode(const Claim& claim) { return claim.code && !claim.code->empty(); }

QString spokenCode(const QString& code)
{
    QStringList characters;
    for (const QChar c : code) characters << QString(c);
    return QStringLiteral("Code ") + characters.join(QLatin1Char(' '));
}

std::optional<QString> amountText(const Canonical::ClaimRequest::Money& money, const std::string& locale)
{
    const std::optional<std::string> text = MoneyWords::formatted(money, locale);
    if (!text) return std::nullopt;
    return fromUtf8(*text);
}

// Gives a text even when MoneyWords has no plain form. The fallback shows the raw amount
// undivided: 1250 with currency xyz reads "1250 XYZ, smallest unit".
QString plainAmount(const Canonical::ClaimRequest::Money& money)
{
    if (const std::optional<std::string> text = MoneyWords::plain(money)) return fromUtf8(*text);
    return QString::number(money.amount) + QStringLiteral(" ") + fromUtf8(money.currency).toUpper()
           + QStringLiteral(", smallest unit");
}

ConfirmButtons confirmationButtons(bool expired)
{
    if (expired) return {std::nullopt, QStringLiteral("Close")};
    return {QStringLiteral("Yes, it was me"), QStringLiteral("No, it wasn't me")};
}

// Expiry outranks the rest. Paying needs both no problem and an amount already put into words, so
// the button names the sum being agreed to; otherwise refusing is the one choice left.
ConfirmButtons paymentButtons(bool expired, const std::optional<QString>& paymentProblem,
                              const std::optional<QString>& amount)
{
    if (expired) return {std::nullopt, QStringLiteral("Close")};
    if (!paymentProblem && amount) return {QStringLiteral("Pay ") + *amount, QStringLiteral("Don't pay")};
    return {std::nullopt, QStringLiteral("Don't pay")};
}

} // namespace velmora::app
