#include "Velmora/Requests/AskerStanding.h"

#include "Velmora/Style/Sentence.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/TextBlocks.h"

#include <QVBoxLayout>

namespace velmora::app {

using Requests::AskerCheck;
using Tone = StateChip::Tone;

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ChipWords askerRowChip(const std::optional<AskerCheck>& check)
{
    if (!check) return {QStringLiteral("Checking"), Tone::quiet};
    switch (check->kind) {
    case AskerCheck::Kind::verified: return {QStringLiteral("Signed"), Tone::yes};
    case AskerCheck::Kind::forged: return {QStringLiteral("Signature doesn't match"), Tone::no};
    case AskerCheck::Kind::couldNotCheck: return {QStringLiteral("Couldn't check"), Tone::ink};
    case AskerCheck::Kind::unsigned_: break;
    }
    return {QStringLiteral("Not signed"), Tone::ink};
}

StandingWords askerStandingWords(const std::optional<AskerCheck>& check, const QString& name, const QString& noun,
                                 const QString& forgedAdvice)
{
    using Below = StandingWords::Below;
    if (!check) return {{QStringLiteral("Checking who is asking"), Tone::quiet}, Below::nothing, {}, PaletteMember::ink};
    const QString payload = fromUtf8(check->text);
    switch (check->kind) {
    case AskerCheck::Kind::verified:
        return {{QStringLiteral("Signed by the mark below"), Tone::ink}, Below::locator, payload, PaletteMember::ink};
    case AskerCheck::Kind::forged:
        return {{QStringLiteral("Signature doesn't match"), Tone::no},
                Below::why,
                closedSentence(QStringLiteral("This ") + noun + QStringLiteral(" claims to be from ") + name
                               + QStringLiteral(", and ") + payload)
                    + QStringLiteral(" ") + forgedAdvice,
                PaletteMember::inkSoft};
    case AskerCheck::Kind::couldNotCheck:
        return {{QStringLiteral("Couldn't check"), Tone::ink},
                Below::why,
                closedSentence(QStringLiteral("The signature couldn't be checked here: ") + payload)
                    + QStringLiteral(" That is not the same as it being wrong."),
                PaletteMember::inkQuiet};
    case AskerCheck::Kind::unsigned_: break;
    }
    return {{QStringLiteral("Not signed"), Tone::ink},
            Below::why,
            QStringLiteral("This ") + noun
                + QStringLiteral(" carries no signature, so the name on it is only a name somebody typed."),
            PaletteMember::inkQuiet};
}

AskerStanding::AskerStanding(const std::optional<AskerCheck>& check, const QString& name, const QString& noun,
                             const QString& forgedAdvice, QWidget* parent)
    : QWidget(parent)
{
    const StandingWords words = askerStandingWords(check, name, noun, forgedAdvice);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* chip = new StateChip(words.chip.text, words.chip.tone, this);
    chip->setObjectName(QStringLiteral("standingChip"));
    stack->addWidget(chip, 0, Qt::AlignLeading);
    switch (words.below) {
    case StandingWords::Below::nothing: break;
    case StandingWords::Below::locator: {
        auto* locator = new LocatorText(words.text, 15, words.colour, QStringLiteral("Copy mark number"), this);
        locator->setObjectName(QStringLiteral("standingLocator"));
        stack->addWidget(locator, 0, Qt::AlignLeading);
        break;
    }
    case StandingWords::Below::why: {
        auto* why = new Why(words.text, words.colour, this);
        why->setObjectName(QStringLiteral("standingWhy"));
        stack->addWidget(why);
        break;
    }
    }
}

} // namespace velmora::app
