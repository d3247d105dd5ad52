/*
 * Checks the label that tells how a claim is backed. A tier and a flag choose the wording, false
 * for the person's own claim and true for somebody else's, and the tier alone is checked for the
 * colour. An optional detail gets a text of its own only when it has something to say.
 */
#include "Velmora/Style/TierWord.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;
using velmora::Canonical::ClaimTier;

TEST(TierWordTest, WordsAndColoursForBothForms)
{
    struct Case {
        ClaimTier tier;
        const char* own;
        const char* theirs;
        PaletteMember colour;
    };
    const Case cases[] = {
        {ClaimTier::selfAsserted, "You typed it", "their own word", PaletteMember::inkQuiet},
        {ClaimTier::selfCaptured, "Read from your document", "read off their document", PaletteMember::inkSoft},
        {ClaimTier::peerAttested, "Another person vouched for it", "vouched for by somebody else", PaletteMember::ink},
        {ClaimTier::walletVerified, "Confirmed by Apple Wallet", "confirmed by Apple Wallet", PaletteMember::positive},
        {ClaimTier::issuerAttested, "Confirmed by the issuer", "confirmed by the issuer", PaletteMember::positive},
        {ClaimTier::chipVerified, "Read from the passport chip", "read from the chip", PaletteMember::positive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        EXPECT_EQ(TierWord::wordFor(c.tier, false), QString::fromUtf8(c.own));
        // wordFor() keeps the letters as written, while the widget shows them in capitals: "You
        // typed it" becomes "YOU TYPED IT" below.
        EXPECT_EQ(TierWord::wordFor(c.tier, true), QString::fromUtf8(c.theirs));
        TierWord word(c.tier, std::nullopt, false);
        EXPECT_EQ(word.word()->tint().member, c.colour);
        EXPECT_EQ(word.word()->shownText(), QString::fromUtf8(c.own).toUpper());
    }
    // Wallet looks the same in both forms once upper-cased; typed-in does not.
    EXPECT_EQ(TierWord(ClaimTier::walletVerified, std::nullopt, true).word()->shownText(),
              TierWord(ClaimTier::walletVerified, std::nullopt, false).word()->shownText());
    EXPECT_NE(TierWord(ClaimTier::selfAsserted, std::nullopt, true).word()->shownText(),
              TierWord(ClaimTier::selfAsserted, std::nullopt, false).word()->shownText());
}

TEST(TierWordTest, DetailOnlyWhenPresentAndNotEmpty)
{
    // A null string counts as empty, so it must lead to the same missing detail as no value at
    // all.
    EXPECT_EQ(TierWord(ClaimTier::chipVerified, QString(), false).detail(), nullptr);
    EXPECT_EQ(TierWord(ClaimTier::chipVerified, std::nullopt, false).detail(), nullptr);
    TierWord with(ClaimTier::chipVerified, QStringLiteral("checked 12 May, a long detail that stays on one line"), false);
    ASSERT_NE(with.detail(), nullptr);
    EXPECT_EQ(with.detail()->tint().member, PaletteMember::inkQuiet);
    // Wrapped at 60 points, this sentence would take several lines; a count of 1 shows that it
    // does not wrap.
    EXPECT_EQ(with.detail()->lineCount(60), 1);
}

} } // namespace
