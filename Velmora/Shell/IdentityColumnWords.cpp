/*
 * Chooses what the identity column says from plain values. columnLayout picks the block to show,
 * registrationStatus words the directory's answer for a mark, and onboardingWords fills the block
 * for a Mac that holds none. Sentences about Touch ID and App Attest come from HomeSections, so
 * both columns word them alike.
 */
#include "Velmora/Shell/IdentityColumnWords.h"

#include "Velmora/Shell/HomeSections.h"
#include "VelmoraVault/Support/Sentence.h"
#include "VelmoraVault/Support/TimeText.h"

namespace velmora::app {

using Kind = IdentityModel::State::Kind;
using Tone = StateChip::Tone;

ColumnLayout columnLayout(Kind state, bool hasRemovedMarker)
{
    switch (state) {
    case Kind::checking: return ColumnLayout::checking;
    case Kind::failed: return ColumnLayout::failed;
    case Kind::ready: return ColumnLayout::ready;
    // The only state in which the marker is read; with a mark ready, a leftover marker changes
    // nothing.
    case Kind::none: return hasRemovedMarker ? ColumnLayout::removed : ColumnLayout::onboarding;
    }
    return ColumnLayout::checking;
}

// The first test that matches wins, and the order carries meaning: a locator from the directory
// outranks the checked flag, which outranks a recorded problem. Only the registered result shows
// the name, and only the unchecked one offers another try.
RegistrationStatus registrationStatus(const RegistrationFacts& f)
{
    const QString& dir = f.directory;
    // An empty optional does not equal a locator, so a missing answer falls through to the tests
    // further down.
    if (f.serverLocator == f.locator) {
        const QString why = f.registeredAt ? QStringLiteral("With ") + dir + QStringLiteral(" since ") + *f.registeredAt
                                                 + QLatin1Char('.')
                                           : QStringLiteral("With ") + dir + QLatin1Char('.');
        return {QStringLiteral("registered"), Tone::yes, why, false, true};
    }
    // This text stands in for a locator and must be tested before the next branch, which would
    // print it as if it were a mark number.
    if (f.serverLocator == QStringLiteral("a different mark"))
        return {QStringLiteral("the directory disagrees"), Tone::no,
                dir + QStringLiteral(" holds something else under this number, so a device that scans you cannot check "
                                     "your mark."),
                false, false};
    if (f.serverLocator)
        return {QStringLiteral("the directory disagrees"), Tone::no,
                dir + QStringLiteral(" works your mark out to ") + *f.serverLocator + QStringLiteral(", not ")
                    + f.locator + QLatin1Char('.'),
                false, false};
    // Reached only without a locator from the directory: the check was completed and found
    // nothing, which is a firm answer, unlike the problem below.
    if (f.registrationChecked)
        return {QStringLiteral("not registered"), Tone::no,
                dir + QStringLiteral(" does not hold this mark. Nobody who scans you can check it, and no device can be "
                                     "added to it."),
                false, false};
    if (f.registrationProblem)
        return {QStringLiteral("not checked"), Tone::neutral,
                QStringLiteral("Whether ") + dir + QStringLiteral(" has this mark could not be checked: ")
                    + QString::fromStdString(closedSentence(f.registrationProblem->toStdString()))
                    + QStringLiteral(" That is not the same as it not being registered."),
                true, false};
    // No locator, no completed check and no problem: the answer is still awaited, so there is no
    // explanation yet.
    return {QStringLiteral("asking ") + dir, Tone::quiet, std::nullopt, false, false};
}

QString registrationDateText(Date date, const std::string& locale, const std::string& zone)
{
    QString text = QString::fromStdString(localDateText(date, locale, zone));
    // Each plain space becomes U+00A0, so "Dec 10, 2026" has two replaced and wraps as one word.
    text.replace(QLatin1Char(' '), QChar(0x00A0));
    return text;
}

OnboardingWords onboardingWords(bool cameBackFromBackup, bool biometryUnavailable, bool appAttestSupported)
{
    OnboardingWords words;
    if (cameBackFromBackup) {
        words.headline = QStringLiteral("This Mac came back from a backup.");
        words.sentence = QStringLiteral("Add it from one of your other devices, or use your recovery kit.");
        words.tone = DeviceWords::Tone::amber;
        words.backupDetail =
            QStringLiteral("What your mark signs with never leaves a device, so it did not come back with it.");
    } else {
        words.headline = QStringLiteral("Make your mark.");
        words.sentence = QStringLiteral("It is made inside this Mac and never leaves it.");
        words.tone = DeviceWords::Tone::ink;
    }
    // The details have a fixed order for both openings: how the key is released, who can therefore
    // use it, and whether Apple confirms the app. The first two depend on the same flag, so they
    // cannot contradict each other.
    words.details.push_back(presenceSentence(biometryUnavailable));
    words.details.push_back(
        biometryUnavailable
            ? QStringLiteral("Anyone who can use this Mac's login can do everything you can in Velmora.")
            : QStringLiteral("Any finger enrolled on this Mac can do everything you can in Velmora. Enrolling a new "
                             "one, or removing one, makes this Mac's secret unusable; it would need adding again."));
    words.details.push_back(appAttestSentence(appAttestSupported));
    return words;
}

// Reads "... signed with Touch ID. Or drop one ..." or "... signed with your confirmation. Or drop
// one ..."; the full stop belongs to the text added after consentWords.
QString documentChoiceWhy(bool biometryUnavailable)
{
    return QStringLiteral("A PDF, read on this Mac and signed with ")
           + consentWords(biometryUnavailable)
           + QStringLiteral(". Or drop one anywhere on this window.");
}

} // namespace velmora::app
