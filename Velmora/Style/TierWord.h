#pragma once

#include "Velmora/Style/KitText.h"

#include "VelmoraVault/Forms/Claims.h"

#include <optional>

namespace velmora::app {

// Who stands behind an answer, in words: the tier's word (upper-cased, in
// the tier's colour) and an optional one-line detail.
class TierWord : public QWidget {
    Q_OBJECT
public:
    TierWord(Canonical::ClaimTier tier, std::optional<QString> detail, bool theirs, QWidget* parent = nullptr);

    // The words for the person's own answer, or for another person's.
    static QString wordFor(Canonical::ClaimTier tier, bool theirs);
    static PaletteMember colourOf(Canonical::ClaimTier tier);

    KitText* word() const { return m_word; }
    KitText* detail() const { return m_detail; }

private:
    KitText* m_word;
    KitText* m_detail = nullptr;
};

} // namespace velmora::app
