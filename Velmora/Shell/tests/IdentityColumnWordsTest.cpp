/*
 * Checks what the identity column says and which layout it takes. columnLayout picks the layout
 * from the model's state and the removal marker, registrationStatus turns the directory's answer
 * into a chip, a tone and a sentence, and onboardingWords and documentChoiceWhy choose their
 * wording from flags about this Mac. Results are mostly compared whole, so a change of wording has
 * to be made here too.
 */
#include "Velmora/Shell/IdentityColumnWords.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using Tone = StateChip::Tone;
using StateKind = IdentityModel::State::Kind;

TEST(IdentityColumnWordsTest, LayoutByState)
{
    // The second argument says whether a removal marker is stored. It only decides between
    // onboarding and removed when no mark is held; checking and failed are tried with it set to
    // show that they come first.
    EXPECT_EQ(columnLayout(StateKind::checking, true), ColumnLayout::checking);
    EXPECT_EQ(columnLayout(StateKind::failed, true), ColumnLayout::failed);
    EXPECT_EQ(columnLayout(StateKind::none, false), ColumnLayout::onboarding);
    EXPECT_EQ(columnLayout(StateKind::none, true), ColumnLayout::removed);
    // A marker means nothing while this Mac holds a mark.
    EXPECT_EQ(columnLayout(StateKind::ready, true), ColumnLayout::ready);
}

TEST(IdentityColumnWordsTest, RegistrationStatusRows)
{
    const QString mark = QStringLiteral("0123456789abcdef");
    const QString dir = QStringLiteral("127.0.0.1");
    // The mark and the directory's name stay fixed. The arguments are what the directory answered,
    // the date, whether it was checked, and the problem met.
    const auto facts = [&](std::optional<QString> server, std::optional<QString> at, bool checked,
                           std::optional<QString> problem) {
        return RegistrationFacts{mark, server, at, checked, problem, dir};
    };
    // Once checked, an answer equal to the mark is registered, a different one is a disagreement
    // and none is not registered; a problem text is then ignored. Unchecked, a problem gives "not
    // checked" and its absence means the answer is still awaited. The first closing flag is true
    // only for "not checked", the second only for "registered".
    const struct {
        const char* name;
        RegistrationFacts facts;
        RegistrationStatus status;
    } cases[] = {
        {"registered with a date", facts(mark, QStringLiteral("Dec 10, 2026"), true, std::nullopt),
         {"registered", Tone::yes, QStringLiteral("With 127.0.0.1 since Dec 10, 2026."), false, true}},
        {"registered without a date", facts(mark, std::nullopt, true, std::nullopt),
         {"registered", Tone::yes, QStringLiteral("With 127.0.0.1."), false, true}},
        {"another key under this number", facts(QStringLiteral("a different mark"), std::nullopt, true, std::nullopt),
         {"the directory disagrees", Tone::no,
          QStringLiteral("127.0.0.1 holds something else under this number, so a device that scans you cannot check "
                         "your mark."),
          false, false}},
        {"another number", facts(QStringLiteral("fedcba9876543210"), std::nullopt, true, std::nullopt),
         {"the directory disagrees", Tone::no,
          QStringLiteral("127.0.0.1 works your mark out to fedcba9876543210, not 0123456789abcdef."), false, false}},
        {"not registered", facts(std::nullopt, std::nullopt, true, QStringLiteral("ignored once answered")),
         {"not registered", Tone::no,
          QStringLiteral("127.0.0.1 does not hold this mark. Nobody who scans you can check it, and no device can be "
                         "added to it."),
          false, false}},
        {"not checked",
         facts(std::nullopt, std::nullopt, false,
               QStringLiteral("the connection to 127.0.0.1 was lost. Check this computer's connection to the internet.")),
         {"not checked", Tone::neutral,
          QStringLiteral("Whether 127.0.0.1 has this mark could not be checked: the connection to 127.0.0.1 was lost. "
                         "Check this computer's connection to the internet. That is not the same as it not being "
                         "registered."),
          true, false}},
        {"not checked, the reason already a sentence",
         facts(std::nullopt, std::nullopt, false, QStringLiteral("The directory's answer could not be read.")),
         {"not checked", Tone::neutral,
          QStringLiteral("Whether 127.0.0.1 has this mark could not be checked: The directory's answer could not be "
                         "read. That is not the same as it not being registered."),
          true, false}},
        {"no answer yet", facts(std::nullopt, std::nullopt, false, std::nullopt),
         {"asking 127.0.0.1", Tone::quiet, std::nullopt, false, false}},
    };
    // Both problem texts end in a full stop already, so the sentence that follows them must not
    // add a second one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole status is compared. While the answer is awaited the sentence is absent, not
        // empty, so only the chip has something to say.
        EXPECT_EQ(registrationStatus(c.facts), c.status);
    }
}

TEST(IdentityColumnWordsTest, RegistrationDateNeverBreaks)
{
    const Date tenth{1796904000}; // 2026-12-10T12:00:00Z
    // A no-break space keeps the date on one line when the sentence wraps in the narrow column.
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(registrationDateText(tenth, "en_US", "UTC"), "Dec" + nbsp + "10," + nbsp + "2026");
    // French orders the parts differently, so the rule is checked by itself: no ordinary space
    // anywhere, whatever the locale's pattern.
    EXPECT_FALSE(registrationDateText(tenth, "fr_FR", "UTC").contains(QLatin1Char(' ')));
}

TEST(IdentityColumnWordsTest, OnboardingWords)
{
    // The flags say, in order, whether this Mac came back from a backup, whether Touch ID is
    // unavailable, and whether App Attest is supported.
    const OnboardingWords fresh = onboardingWords(false, true, false);
    EXPECT_EQ(fresh.headline, QStringLiteral("Make your mark."));
    EXPECT_EQ(fresh.sentence, QStringLiteral("It is made inside this Mac and never leaves it."));
    EXPECT_EQ(fresh.tone, DeviceWords::Tone::ink);
    // This detail exists only after a backup, so a new Mac has none.
    EXPECT_EQ(fresh.backupDetail, std::nullopt);
    // The order is part of the check: how signing is released, who can act as this person, then
    // what Apple confirms.
    EXPECT_EQ(fresh.details,
              (std::vector<QString>{
                  "Your confirmation releases what this Mac signs with: this Mac cannot use Touch ID.",
                  "Anyone who can use this Mac's login can do everything you can in Velmora.",
                  "Apple does not confirm Velmora on this Mac, so your devices will show it as one Apple did not "
                  "check."}));

    // All three flags are reversed, so each sentence must switch to its other wording.
    const OnboardingWords back = onboardingWords(true, false, true);
    EXPECT_EQ(back.headline, QStringLiteral("This Mac came back from a backup."));
    EXPECT_EQ(back.sentence, QStringLiteral("Add it from one of your other devices, or use your recovery kit."));
    EXPECT_EQ(back.tone, DeviceWords::Tone::amber);
    EXPECT_EQ(back.backupDetail,
              QStringLiteral("What your mark signs with never leaves a device, so it did not come back with it."));
    EXPECT_EQ(back.details[0],
              QStringLiteral("Touch ID releases what this Mac signs with, and only the fingers enrolled now."));
    // Only the openings of these two are compared, so a change further on in either sentence
    // passes here.
    EXPECT_TRUE(back.details[1].startsWith(QStringLiteral("Any finger enrolled on this Mac")));
    EXPECT_TRUE(back.details[2].startsWith(QStringLiteral("Apple can confirm this app on this Mac.")));

    // True again means no Touch ID, so the sentence speaks of a confirmation; the rest of it stays
    // the same.
    EXPECT_EQ(documentChoiceWhy(true),
              QStringLiteral("A PDF, read on this Mac and signed with your confirmation. Or drop one anywhere on this "
                             "window."));
    EXPECT_EQ(documentChoiceWhy(false),
              QStringLiteral("A PDF, read on this Mac and signed with Touch ID. Or drop one anywhere on this window."));
}

} } // namespace
