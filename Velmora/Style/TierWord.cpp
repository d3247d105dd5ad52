/*
 * Turns a claim's tier into a short phrase and a colour, and shows the phrase with an optional
 * detail beside it. The constructor takes both from the two static lookups, which can also be
 * called without building a widget. The tier itself is not kept, so showing another tier means
 * building a new TierWord.
 */
#include "Velmora/Style/TierWord.h"

#include <QHBoxLayout>

namespace velmora::app {

using Canonical::ClaimTier;

QString TierWord::wordFor(ClaimTier tier, bool theirs)
{
    switch (tier) {
    case ClaimTier::selfAsserted:
        return theirs ? QStringLiteral("their own word") : QStringLiteral("You typed it");
    case ClaimTier::selfCaptured:
        return theirs ? QStringLiteral("read off their document") : QStringLiteral("Read from your document");
    case ClaimTier::peerAttested:
        return theirs ? QStringLiteral("vouched for by somebody else") : QStringLiteral("Another person vouched for it");
    case ClaimTier::walletVerified:
        return theirs ? QStringLiteral("confirmed by Apple Wallet") : QStringLiteral("Confirmed by Apple Wallet");
    case ClaimTier::issuerAttested:
        return theirs ? QStringLiteral("confirmed by the issuer") : QStringLiteral("Confirmed by the issuer");
    case ClaimTier::chipVerified:
        return theirs ? QStringLiteral("read from the chip") : QStringLiteral("Read from the passport chip");
    }
    // There is no default case, so a value outside the six tiers ends up here and gives a null
    // string.
    return QString();
}

PaletteMember TierWord::colourOf(ClaimTier tier)
{
    switch (tier) {
    case ClaimTier::selfAsserted: return PaletteMember::inkQuiet;
    case ClaimTier::selfCaptured: return PaletteMember::inkSoft;
    case ClaimTier::peerAttested: return PaletteMember::ink;
    // These three share a colour, so the word alone tells them apart.
    case ClaimTier::walletVerified:
    case ClaimTier::issuerAttested:
    case ClaimTier::chipVerified: return PaletteMember::positive;
    }
    return PaletteMember::ink;
}

TierWord::TierWord(ClaimTier tier, std::optional<QString> detail, bool theirs, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_word = new KitText(wordFor(tier, theirs), TypeScale::tierWord, colourOf(tier), this);
    m_word->setObjectName(QStringLiteral("tierWord"));
    m_word->setNoWrap(true);
    row->addWidget(m_word, 0, Qt::AlignTop);
    // An empty detail counts as none: m_detail then stays null, so callers of detail() must check
    // for that.
    if (detail && !detail->isEmpty()) {
        m_detail = new KitText(*detail, TypeScale::tierDetail, PaletteMember::inkQuiet, this);
        m_detail->setObjectName(QStringLiteral("tierDetail"));
        m_detail->setMaxLines(1);
        row->addWidget(m_detail, 1, Qt::AlignTop);
    } else {
        // Takes the spare width the detail would have had, keeping the word at the left.
        row->addStretch(1);
    }
}

} // namespace velmora::app
