#pragma once

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Palette.h"
#include "VelmoraVault/Requests/RequestRecords.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace velmora::app {

// A status chip's words and tone.
struct ChipWords {
    QString text;
    StateChip::Tone tone = StateChip::Tone::quiet;
    bool operator==(const ChipWords&) const = default;
};

// The inbox row's chip for an asker's verdict; none means still checking.
ChipWords askerRowChip(const std::optional<Requests::AskerCheck>& check);

// What the standing block shows under its chip.
struct StandingWords {
    enum class Below { nothing, locator, why };
    ChipWords chip;
    Below below = Below::nothing;
    // The locator, or the explanation.
    QString text;
    PaletteMember colour = PaletteMember::ink;
};

// The block's words: `noun` names what carries the signature ("This <noun>
// claims ..."), `forgedAdvice` ends the explanation of a forged one. The
// values are put in as received, untrimmed, so the person sees exactly what
// the ask and the check said.
StandingWords askerStandingWords(const std::optional<Requests::AskerCheck>& check, const QString& name,
                                 const QString& noun, const QString& forgedAdvice);

// Who is asking and how far that is established: a chip and, once the
// check has ended, one line below it. Holds no state; rebuilt on a redraw.
class AskerStanding : public QWidget {
    Q_OBJECT
public:
    AskerStanding(const std::optional<Requests::AskerCheck>& check, const QString& name, const QString& noun,
                  const QString& forgedAdvice, QWidget* parent = nullptr);
};

} // namespace velmora::app
