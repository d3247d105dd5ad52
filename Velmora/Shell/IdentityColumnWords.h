#pragma once

// What the identity column shows for each state of this Mac's mark: which
// layout, what the registration status says, and the onboarding's words.
// Plain functions, no widgets.

#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Style/Buttons.h"
#include "VelmoraVault/Portable/DeviceWords.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace velmora::app {

enum class ColumnLayout { checking, failed, removed, onboarding, ready };

// A removed marker counts only while this Mac holds no mark.
ColumnLayout columnLayout(IdentityModel::State::Kind state, bool hasRemovedMarker);

// What the directory makes of the mark.
struct RegistrationStatus {
    QString chip;
    StateChip::Tone tone = StateChip::Tone::quiet;
    // None while no answer has come.
    std::optional<QString> why;
    // Offers "Check again".
    bool checkAgain = false;
    // Shows the public name and its "Change" button.
    bool showsName = false;
    bool operator==(const RegistrationStatus&) const = default;
};

struct RegistrationFacts {
    QString locator;
    std::optional<QString> serverLocator;
    // Already written for the person (see registrationDateText).
    std::optional<QString> registeredAt;
    bool registrationChecked = false;
    std::optional<QString> registrationProblem;
    // The directory's name.
    QString directory;
};

RegistrationStatus registrationStatus(const RegistrationFacts& facts);

// The registration day in the person's locale, abbreviated, with no-break
// spaces so that it never breaks across lines: "Dec 10, 2026".
QString registrationDateText(Date date, const std::string& locale, const std::string& zone);

// The words of the onboarding block.
struct OnboardingWords {
    QString headline;
    QString sentence;
    DeviceWords::Tone tone = DeviceWords::Tone::ink;
    // The one detail line under a lede for a Mac back from a backup.
    std::optional<QString> backupDetail;
    // The three lines of the closing "Details".
    std::vector<QString> details;
    bool operator==(const OnboardingWords&) const = default;
};

OnboardingWords onboardingWords(bool cameBackFromBackup, bool biometryUnavailable, bool appAttestSupported);

// The explanation of the ready column's document choice.
QString documentChoiceWhy(bool biometryUnavailable);

} // namespace velmora::app
