/*
 * Maps vault items, fields, grants and answer lines to strings, chips and palette colours, keeping
 * no state between calls. Item expiry is judged against a time the caller passes in, while the end
 * of an answering window is written with the current locale and time zone. A grant's state is
 * plain text, sorted by two predicates into waiting, with the authority, or neither; tone, colour
 * and note all go through them, so a row's parts agree with each other. The review counts its
 * lines first and builds the chips, summary and send button from those counts.
 */
#include "Velmora/Details/DetailsWords.h"

#include "Velmora/Style/Codes.h"
#include "Velmora/Style/TierWord.h"
#include "VelmoraVault/Asks/ClaimAnswering.h"
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <array>

namespace velmora::app::DetailsWords {

using Canonical::ClaimTier;

namespace {

// The length is passed along, so a zero byte inside the text does not cut it short. A bare string
// literal fits this overload and the next equally well and would not compile; wrap it in
// QStringLiteral instead.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Compares moments, not calendar days, and strictly: an item expiring at second 1000 is still good
// at 1000 and expired at 1001. An item with no expiry date never expires.
bool expired(const VaultItem& item, Date now)
{
    return item.expiresOn && item.expiresOn->secondsSince1970 < now.secondsSince1970;
}

// Answered and open: the authority holds the details.
bool withAuthority(const EscrowGrants::Grant& grant) { return grant.state == "granted" || grant.state == "reported"; }

} // namespace

bool isSecretKind(ItemKind kind) { return isSecret(kind); }

// Collects just the parts that exist and joins them at the end, so a missing issuer or date leaves
// no stray separator. An issuer that is present but empty counts as missing for the same reason.
QString rowSubtitle(const VaultItem& item, Date now)
{
    QStringList parts{fromUtf8(displayName(item.kind))};
    if (item.issuer && !item.issuer->empty()) parts << fromUtf8(*item.issuer);
    if (item.expiresOn) {
        const QString day = fromUtf8(ClaimAnswering::dayFormatter().string(*item.expiresOn));
        parts << (expired(item, now) ? QStringLiteral("expired ") : QStringLiteral("until ")) + day;
    }
    return parts.join(QString::fromUtf8(" \u00b7 "));
}

// The secret test comes first and wins: an expired secret gets "Never shared", while its subtitle
// still says that it expired.
std::optional<Chip> rowChip(const VaultItem& item, Date now)
{
    if (isSecretKind(item.kind)) return Chip{QStringLiteral("Never shared"), StateChip::Tone::quiet};
    if (expired(item, now)) return Chip{QStringLiteral("expired"), StateChip::Tone::no};
    return std::nullopt;
}

QString tierWords(ClaimTier tier) { return TierWord::wordFor(tier, false); }

std::vector<TallyEntry> tally(const std::vector<Field>& fields)
{
    // Fixes the printed order independently of the fields' own order. Fields are counted just for
    // tiers listed here, so a new tier must be added or its fields drop out of the tally without
    // notice.
    static constexpr std::array<ClaimTier, 6> order{ClaimTier::selfAsserted,   ClaimTier::selfCaptured,
                                                    ClaimTier::peerAttested,   ClaimTier::walletVerified,
                                                    ClaimTier::issuerAttested, ClaimTier::chipVerified};
    std::vector<TallyEntry> entries;
    for (const ClaimTier tier : order) {
        const auto count = std::count_if(fields.begin(), fields.end(),
                                         [tier](const Field& field) { return field.provenance.tier() == tier; });
        // Tiers without fields get no entry, which is also why an empty field list gives an empty
        // tally.
        if (count == 0) continue;
        entries.push_back({(QString::number(count) + QLatin1Char(' ') + tierWords(tier)).toUpper(),
                           TierWord::colourOf(tier)});
    }
    return entries;
}

// The label keeps the typed spelling and inner spaces, while the key is derived from it. Whether
// that key is already used in the item is not checked here, so a caller that needs unique keys has
// to look.
std::optional<Field> newField(const QString& typed)
{
    // Spaces and tabs are trimmed from the label; the key trims the rest.
    qsizetype start = 0;
    qsizetype end = typed.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(typed[start])) ++start;
    while (end > start && blank(typed[end - 1])) --end;
    // For a tab, a space, "ID no" and a space, start stops at 2 and end at 7, giving the five
    // characters between. When all is blank the two meet and the name is empty.
    const QString name = typed.mid(start, end - start);
    const std::string key = ClaimAnswering::fieldKey(name.toStdString());
    // The key decides, not the label: a label can have characters and still leave no key.
    if (key.empty()) return std::nullopt;
    Field field;
    field.id = Uuid::random();
    field.key = key;
    field.label = name.toStdString();
    field.value = FieldValue::text("");
    return field;
}

// The provenance holds one alternative at a time, so at most one of these tests succeeds. A tier
// with no outside party to name falls through to none.
std::optional<QString> tierDetail(const Provenance& provenance)
{
    if (const auto* peer = std::get_if<Provenance::PeerAttested>(&provenance.value))
        return groupedInFours(fromUtf8(peer->mark));
    if (const auto* chip = std::get_if<Provenance::ChipVerified>(&provenance.value)) return fromUtf8(chip->issuer);
    if (const auto* issuer = std::get_if<Provenance::IssuerAttested>(&provenance.value)) return fromUtf8(issuer->issuer);
    return std::nullopt;
}

QString fieldHeading(const Field& field)
{
    return fromUtf8(field.label.empty() ? field.key : field.label);
}

// An exact, case-sensitive match. A state this code does not know is neither waiting nor with the
// authority, and so is shown as closed.
bool isWaiting(const EscrowGrants::Grant& grant) { return grant.state == "asked"; }

// An "asked" check does not qualify, since it has not been answered yet; "reported" still does, so
// a check can be taken back after that state is reached.
bool canTakeBack(const EscrowGrants::Grant& grant) { return withAuthority(grant); }

// Zero and negative counts both give no sentence.
std::optional<QString> unreadableSentence(int count)
{
    if (count <= 0) return std::nullopt;
    if (count == 1) return QStringLiteral("1 detail could not be opened.");
    return QString::number(count) + QStringLiteral(" details could not be opened.");
}

// Counts just the unanswered checks. Granted ones are left out although they are still open,
// because the next step there is not the person's.
QString waitingSentence(const std::vector<EscrowGrants::Grant>& grants)
{
    const auto waiting = std::count_if(grants.begin(), grants.end(), isWaiting);
    if (waiting == 0) return QStringLiteral("Nothing waiting on you.");
    if (waiting == 1) return QStringLiteral("1 check is waiting on you.");
    return QString::number(waiting) + QStringLiteral(" checks are waiting on you.");
}

StateChip::Tone stateTone(const EscrowGrants::Grant& grant)
{
    if (isWaiting(grant)) return StateChip::Tone::ink;
    if (withAuthority(grant)) return StateChip::Tone::warn;
    return StateChip::Tone::quiet;
}

PaletteMember checkedByColour(const EscrowGrants::Grant& grant)
{
    // The condition takes in both tests, since || binds tighter than ?:, so a waiting check and
    // one with the authority share the caution colour.
    return isWaiting(grant) || withAuthority(grant) ? PaletteMember::caution : PaletteMember::inkSoft;
}

std::optional<QString> rowNote(const EscrowGrants::Grant& grant)
{
    if (isWaiting(grant))
        return QStringLiteral("The person who asked gets only the result, never these details. Open it to see what "
                              "would leave.");
    if (withAuthority(grant))
        return QStringLiteral("The authority may be reading it now. Taking it back stops future use.");
    return std::nullopt;
}

// No standing yet reads as "Checking", which differs from a check that ran and could not decide.
// Just a forged signature gets the "no" tone; an unsigned request or a failed check stays neutral,
// as neither shows that anything was falsified.
Chip signatureChip(const std::optional<Requests::AskerCheck>& standing)
{
    if (!standing) return {QStringLiteral("Checking"), StateChip::Tone::quiet};
    switch (standing->kind) {
    case Requests::AskerCheck::Kind::verified: return {QStringLiteral("Signed"), StateChip::Tone::yes};
    case Requests::AskerCheck::Kind::forged: return {QStringLiteral("Signature doesn't match"), StateChip::Tone::no};
    case Requests::AskerCheck::Kind::couldNotCheck: return {QStringLiteral("Couldn't check"), StateChip::Tone::ink};
    case Requests::AskerCheck::Kind::unsigned_: return {QStringLiteral("Not signed"), StateChip::Tone::ink};
    }
    // Reached for a value outside the four kinds. Leaving out a default case lets the compiler
    // warn when a new kind has no chip.
    return {QStringLiteral("Checking"), StateChip::Tone::quiet};
}

// In "2031-04-30T12:00:00.5Z" the date and time fill indexes 0 to 18, so the dot sits at 19. With
// "Z" at 19 the stamp has no fraction and is returned unchanged, as is one that has the dot but
// fails to parse. The length test comes first so that index 19 exists.
QString expiryText(const std::string& expiresAt)
{
    // Only a stamp with a fraction of a second reads; any other is shown as
    // the server wrote it.
    const bool fraction = expiresAt.size() > 20 && expiresAt[19] == '.';
    const std::optional<Date> moment = fraction ? parseInternetDateTimeFraction(expiresAt) : std::nullopt;
    if (!moment) return fromUtf8(expiresAt);
    // The same zone is used for the day and for the clock time; with two different zones the pair
    // could name a moment a day off.
    const std::string zone = currentTimeZone();
    const std::string locale = QLocale().name().toStdString();
    // The date counts seconds, with a fraction, and Qt wants whole milliseconds, so anything finer
    // is cut off.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(moment->secondsSince1970 * 1000),
                                                        QTimeZone(QByteArray::fromStdString(zone)));
    return fromUtf8(localDateText(*moment, locale, zone)) + QStringLiteral(", ")
           + QLocale().toString(at.time(), QLocale::ShortFormat);
}

// With 5 lines, 3 holding a value and 1 evidenced, it gives the chips "3 share the detail itself"
// and "2 not saved here", a summary opening with "3 of 5", a sentence saying that 1 is signed, and
// the title "Send 3 details to" the processor.
Review review(const std::vector<EscrowGrants::Line>& lines, const QString& processor, bool busy)
{
    Review out;
    for (const EscrowGrants::Line& line : lines) {
        if (line.value) ++out.answered;
        if (line.evidenced) ++out.evidenced;
    }
    // Made an int before the subtraction, so that the count of unsaved lines is worked out in
    // signed numbers.
    const int total = static_cast<int>(lines.size());
    out.notSaved = total - out.answered;
    if (out.answered >= 1)
        out.chips.push_back({out.answered == 1 ? QStringLiteral("1 shares the detail itself")
                                               : QString::number(out.answered) + QStringLiteral(" share the detail itself"),
                             StateChip::Tone::warn});
    if (out.notSaved >= 1)
        out.chips.push_back({QString::number(out.notSaved) + QStringLiteral(" not saved here"), StateChip::Tone::quiet});

    // Has to come before the comparisons below. With nothing answered, an empty list would pass as
    // "All 0", and zero evidenced lines would equal zero answered ones and claim that every one is
    // signed.
    if (out.answered == 0) {
        out.summary = QStringLiteral(
            "Nothing saved on this phone answers any of this. There is nothing to send, and declining says so.");
    } else {
        if (out.answered == total)
            out.summary = QStringLiteral("All ") + QString::number(out.answered)
                          + QStringLiteral(" of these share the detail itself. That is what an official check is: "
                                           "the authority needs the details, not a yes or no.");
        else
            out.summary = QString::number(out.answered) + QStringLiteral(" of ") + QString::number(total)
                          + QStringLiteral(" share the detail itself. The rest are not saved here and will be left out.");
        // At least one line is answered here, so equal counts mean that signatures are really
        // present. Zero evidenced lines therefore reach the last branch.
        if (out.evidenced == out.answered)
            out.summary += QStringLiteral(" Every one of them travels with the issuing authority's signature, so what "
                                          "they receive is checkable, not just readable.");
        else if (out.evidenced != 0)
            out.summary += QStringLiteral(" ") + QString::number(out.evidenced)
                           + QStringLiteral(" of them travel with the issuing authority's signature; the rest are your word.");
        else
            out.summary += QStringLiteral(
                " None of them carries a signature from anybody but you. A passport read from its chip would.");
    }
    // Built even when nothing can be sent; it then reads "Send 0 details" on a button that is
    // disabled below.
    out.sendTitle = QStringLiteral("Send ")
                    + (out.answered == 1 ? QStringLiteral("1 detail")
                                         : QString::number(out.answered) + QStringLiteral(" details"))
                    + QStringLiteral(" to ") + processor;
    // Busy turns the button off whatever the lines hold, and the counts and words above stay the
    // same meanwhile.
    out.sendEnabled = !busy && out.answered > 0;
    return out;
}

// The three names play different parts: the processor is the one who can open the details, the
// site host stores them locked, and the relying side does not receive them. Swapping two arguments
// would compile and make a false promise. Each name goes in as given, so an empty one leaves a gap
// in the sentence.
QString lockedToParagraph(const QString& processor, const QString& relying, const QString& siteHost)
{
    return QStringLiteral("Nothing above has left this phone. If you send it, it is locked to ") + processor
           + QStringLiteral(" before it goes, so ") + siteHost + QStringLiteral(", which holds it, cannot read it and ")
           + relying + QLatin1Char(' ') + QStringLiteral("never holds it at all. You can take it back until the window closes.");
}

} // namespace velmora::app::DetailsWords
