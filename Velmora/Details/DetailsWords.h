#pragma once

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Palette.h"
#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Requests/EscrowGrants.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// The words, tones and colours of the details and official-check screens,
// worked out from plain values so that the screens only lay them out.
namespace velmora::app::DetailsWords {

// A status chip's words and tone.
struct Chip {
    QString text;
    StateChip::Tone tone = StateChip::Tone::quiet;
    bool operator==(const Chip&) const = default;
};

// --- My details.

// The kinds whose items are secrets, never candidates for an answer.
bool isSecretKind(ItemKind kind);
// "Passport · Issuing office · until 2031-04-30": the kind, the issuer when
// there is one, and the expiry day ("expired " once it lies before now).
QString rowSubtitle(const VaultItem& item, Date now);
// "Never shared" for a secret, "expired" for an expired item, else none.
std::optional<Chip> rowChip(const VaultItem& item, Date now);

// One entry of an item's tally: "3 YOU TYPED IT" in the tier's colour.
struct TallyEntry {
    QString text;
    PaletteMember colour = PaletteMember::inkQuiet;
    bool operator==(const TallyEntry&) const = default;
};
// The fields counted per tier, weakest tier first; empty for no fields.
std::vector<TallyEntry> tally(const std::vector<Field>& fields);
// The words of a tier as the details screens print them.
QString tierWords(Canonical::ClaimTier tier);

// The name typed for a new field, made into a field; none when the name
// makes no key (blank, or nothing but separators).
std::optional<Field> newField(const QString& typed);
// The detail the tier words carry beside a field: the vouching mark in groups
// of four, the issuer of a chip- or issuer-confirmed field, else none.
std::optional<QString> tierDetail(const Provenance& provenance);
// A field's label as its heading: the label, or the key when it is empty.
QString fieldHeading(const Field& field);
// "1 detail could not be opened." or "3 details could not be opened."; none
// when every detail opened.
std::optional<QString> unreadableSentence(int count);

// --- Official checks.

// "Nothing waiting on you.", "1 check is waiting on you." or
// "3 checks are waiting on you.".
QString waitingSentence(const std::vector<EscrowGrants::Grant>& grants);
// Only a check whose state is exactly "asked" waits on the person.
bool isWaiting(const EscrowGrants::Grant& grant);
// The checks whose details went to the authority and can be taken back.
bool canTakeBack(const EscrowGrants::Grant& grant);
StateChip::Tone stateTone(const EscrowGrants::Grant& grant);
// The colour of "Checked by": amber while the check is open, dim after.
PaletteMember checkedByColour(const EscrowGrants::Grant& grant);
// The note under an open check's row; none for a closed one.
std::optional<QString> rowNote(const EscrowGrants::Grant& grant);
// The signature chip of a check's standing; "Checking" while none is known.
Chip signatureChip(const std::optional<Requests::AskerCheck>& standing);
// The end of the answering window in the person's locale and zone when it is
// written with fractional seconds; the server's text otherwise.
QString expiryText(const std::string& expiresAt);

// What the review of one check shows, from its lines.
struct Review {
    int answered = 0;
    int notSaved = 0;
    int evidenced = 0;
    std::vector<Chip> chips;
    QString summary;
    QString sendTitle;
    bool sendEnabled = false;
};
Review review(const std::vector<EscrowGrants::Line>& lines, const QString& processor, bool busy);
// The paragraph on where the details go once sent.
QString lockedToParagraph(const QString& processor, const QString& relying, const QString& siteHost);

} // namespace velmora::app::DetailsWords
