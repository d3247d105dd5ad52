#pragma once

#include "Velmora/Requests/AskerStanding.h"
#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Support/Date.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

// The consent screen's choices as plain functions of the ask, the answers,
// what the items hold, the asker's verdict, the clock and the model's state,
// so that each can be tried without a window.

using ClaimAnswers = std::vector<Canonical::ClaimAnswer>;

enum class ConsentLayout { ordinary, confirmation, payment };

// The first claim whose mode is exactly "confirm"; none without one.
const Requests::Claim* confirmClaim(const Requests::Ask& ask);
ConsentLayout consentLayout(const Requests::Ask& ask);

// "Says it is <name>." with the name's outer white space removed.
QString consentHeading(const Requests::Ask& ask);
// The warning stays until a mark dealt with before also proves itself now.
bool showsUnknownMarkWarning(bool dealtWith, const std::optional<Requests::AskerCheck>& check);
extern const char* const kUnknownMarkWarning;

bool isDocumentClaimKey(std::string_view key);
bool hasDocumentQuestion(const Requests::Ask& ask);

// The entries that would be sent, and how many of them carry a detail's text.
int toSendCount(const ClaimAnswers& answers);
int sharedDetailCount(const ClaimAnswers& answers);

// The questions chip, then the shared and the not-answered chips when due.
std::vector<ChipWords> summaryChips(const ClaimAnswers& answers);
QString countNote(const ClaimAnswers& answers);
QString sendTitle(const ClaimAnswers& answers);
// Amber once any detail itself would leave; green otherwise.
PaletteMember sendColour(const ClaimAnswers& answers);

enum class AnswerRowKind { ordinary, document, legalName };
AnswerRowKind answerRowKind(const std::string& key, bool documentQuestion);

// The reason shown under a row: that of the claim in the same position,
// since the answers stand one per claim in claim order. Two claims may share
// a key, so looking the reason up by key would show the first one's twice.
QString rowReason(const Requests::Ask& ask, std::size_t position);

// Replaces the entry at `position`; a position past the end changes nothing.
// By position, not key: with two claims of one key, the row the person
// touched is the entry that changes, so what is sent is what is shown.
void setAnswerAt(ClaimAnswers& answers, std::size_t position, const Canonical::ClaimAnswer& answer);

// An ordinary row: its chip and what stands below it.
struct OrdinaryRowWords {
    enum class Below { tier, detailAndTier, why };
    ChipWords chip;
    Below below = Below::tier;
    // The detail's text for detailAndTier; the explanation for why.
    QString text;
};
OrdinaryRowWords ordinaryRowWords(const Canonical::ClaimAnswer& entry);

// The declined form of an entry: same key and mode, nothing else.
Canonical::ClaimAnswer declinedAnswer(const Canonical::ClaimAnswer& entry);

// The document question's row.
ChipWords documentChip(const Canonical::ClaimAnswer& entry, bool ownRecord);
QString documentNote(const Canonical::ClaimAnswer& entry);
bool sendsRecord(const Canonical::ClaimAnswer& entry);
bool saysNo(const Canonical::ClaimAnswer& entry);

// The legal-name row beside a document question.
ChipWords legalNameChip(const Canonical::ClaimAnswer& entry);
// The name as the items hold it; none when they do not answer it.
std::optional<QString> legalNameOnFile(const std::optional<Canonical::ClaimAnswer>& truthEntry);

// The confirmation and payment layouts.
std::optional<Date> expiryOf(const Requests::Claim& claim);
bool isExpired(const std::optional<Date>& expiry, Date now);
// The deadline line in the zone; none without a deadline.
std::optional<QString> deadlineLine(ConsentLayout layout, const std::optional<Date>& expiry, Date now,
                                    std::string_view zone);
// The claim's own words, or else the ask's purpose.
QString shownWords(const Requests::Ask& ask, const Requests::Claim& claim);
// Whether the code section shows.
bool showsCode(const Requests::Claim& claim);
// "Code 4 8 1 2": how the code is spoken.
QString spokenCode(const QString& code);
// The amount in the locale's money words; none when the locale does not
// know the currency.
std::optional<QString> amountText(const Canonical::ClaimRequest::Money& money, const std::string& locale);
QString plainAmount(const Canonical::ClaimRequest::Money& money);

// The buttons under a confirmation or payment: the first (when offered) and
// the second, which always is.
struct ConfirmButtons {
    std::optional<QString> first;
    QString second;
};
ConfirmButtons confirmationButtons(bool expired);
ConfirmButtons paymentButtons(bool expired, const std::optional<QString>& paymentProblem,
                              const std::optional<QString>& amount);

} // namespace velmora::app
