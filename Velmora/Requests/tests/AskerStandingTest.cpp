/*
 * Checks how the verdict on an asker's signature is shown, first as plain words and then as a
 * widget. The verdict is optional, and an empty one means the check is still running. askerRowChip
 * gives the short chip for a row, askerStandingWords gives the chip, text and colour for the
 * block, and AskerStanding builds the block's child widgets, which the last test finds by object
 * name. Names and reasons are inserted as received, so spacing and full stops are part of what is
 * compared.
 */
#include "Velmora/Requests/AskerStanding.h"

#include "Velmora/Style/Codes.h"
#include "Velmora/Style/TextBlocks.h"

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using Requests::AskerCheck;
using Tone = StateChip::Tone;
using Below = StandingWords::Below;

// The noun fills the start of "This request", and the advice is the closing sentence when a
// signature is forged. The caller supplies both.
const QString kNoun = QStringLiteral("request");
const QString kAdvice = QStringLiteral("Treat it as unknown.");

TEST(AskerStanding, RowChipAndBlockWordTheSameVerdictDifferently)
{
    struct Case {
        std::optional<AskerCheck> check;
        ChipWords row;
        ChipWords block;
    };
    // The wording differs between row and block in the first two cases. A verified asker is also
    // toned differently: yes in the row, but ink in the block, whose chip points to the mark below
    // it.
    const Case cases[] = {
        {std::nullopt, {"Checking", Tone::quiet}, {"Checking who is asking", Tone::quiet}},
        {AskerCheck::verified("0123456789abcdef"), {"Signed", Tone::yes}, {"Signed by the mark below", Tone::ink}},
        {AskerCheck::forged("bad"), {"Signature doesn't match", Tone::no}, {"Signature doesn't match", Tone::no}},
        {AskerCheck::couldNotCheck("offline"), {"Couldn't check", Tone::ink}, {"Couldn't check", Tone::ink}},
        {AskerCheck::unsignedAsk(), {"Not signed", Tone::ink}, {"Not signed", Tone::ink}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(askerRowChip(c.check), c.row) << c.row.text.toStdString();
        EXPECT_EQ(askerStandingWords(c.check, "Ana", kNoun, kAdvice).chip, c.block) << c.row.text.toStdString();
    }
}

// What stands below the chip depends on the verdict: nothing while checking, the bare mark number
// once verified, and a sentence of explanation for the other three.
TEST(AskerStanding, LinesBelowTheChipPutTheValuesInAsReceived)
{
    struct Case {
        std::optional<AskerCheck> check;
        QString name;
        Below below;
        QString text;
        PaletteMember colour;
    };
    // In the forged case four pieces are joined: noun, name, reason and advice. The padded name
    // shows as two spaces before Ana and one before the comma.
    const Case cases[] = {
        {std::nullopt, "Ana", Below::nothing, "", PaletteMember::ink},
        {AskerCheck::verified("0123456789abcdef"), "Ana", Below::locator, "0123456789abcdef", PaletteMember::ink},
        {AskerCheck::forged("the signature does not match its devices"), "Ana Ruiz", Below::why,
         "This request claims to be from Ana Ruiz, and the signature does not match its devices. Treat it as unknown.",
         PaletteMember::inkSoft},
        // A reason that already ends in a full stop is not given a second
        // one; the name is not trimmed, even when empty.
        {AskerCheck::forged("no device matches."), " Ana ", Below::why,
         "This request claims to be from  Ana , and no device matches. Treat it as unknown.", PaletteMember::inkSoft},
        {AskerCheck::forged(""), "", Below::why, "This request claims to be from , and. Treat it as unknown.",
         PaletteMember::inkSoft},
        {AskerCheck::couldNotCheck("the directory did not answer"), "Ana", Below::why,
         "The signature couldn't be checked here: the directory did not answer. That is not the same as it being "
         "wrong.",
         PaletteMember::inkQuiet},
        // Unsigned uses the noun, but neither the name nor the advice.
        {AskerCheck::unsignedAsk(), "Ana", Below::why,
         "This request carries no signature, so the name on it is only a name somebody typed.",
         PaletteMember::inkQuiet},
    };
    for (const Case& c : cases) {
        const StandingWords words = askerStandingWords(c.check, c.name, kNoun, kAdvice);
        EXPECT_EQ(words.below, c.below) << c.text.toStdString();
        EXPECT_EQ(words.text, c.text);
        EXPECT_EQ(words.colour, c.colour) << c.text.toStdString();
    }
}

// The locator and the explanation exclude each other, and while the check is running neither is
// built. Tests for absence matter as much here, since a leftover child would show next to the
// right one.
TEST(AskerStanding, BlockShowsTheLocatorWithItsCopyLabelOrTheExplanation)
{
    const AskerStanding verified(AskerCheck::verified("0123456789abcdef"), "Ana", kNoun, kAdvice);
    auto* locator = verified.findChild<LocatorText*>("standingLocator");
    ASSERT_NE(locator, nullptr);
    EXPECT_EQ(locator->code(), "0123456789abcdef");
    EXPECT_EQ(locator->accessibleName(), "Copy mark number");
    EXPECT_EQ(verified.findChild<KitText*>("standingChip")->text(), "Signed by the mark below");
    EXPECT_EQ(verified.findChild<Why*>("standingWhy"), nullptr);

    const AskerStanding checking(std::nullopt, "Ana", kNoun, kAdvice);
    EXPECT_EQ(checking.findChild<KitText*>("standingChip")->text(), "Checking who is asking");
    // Searched by type without a name, so a child of that type under some other name would be
    // caught as well.
    EXPECT_EQ(checking.findChild<LocatorText*>(), nullptr);
    EXPECT_EQ(checking.findChild<Why*>(), nullptr);

    const AskerStanding forged(AskerCheck::forged("bad"), "Ana", kNoun, kAdvice);
    auto* why = forged.findChild<Why*>("standingWhy");
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->text(), "This request claims to be from Ana, and bad. Treat it as unknown.");
    EXPECT_EQ(why->tint(), Tint(PaletteMember::inkSoft));
}

} } // namespace
} // namespace velmora::app
