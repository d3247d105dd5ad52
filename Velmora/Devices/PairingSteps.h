#pragma once

// The decisions of the pairing screens, apart from their widgets: what
// counts as a typed code, the order of the steps of adding a device, the
// code's countdown, and the polls that follow an admission or an offer.

#include "VelmoraVault/Portable/PortableValues.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace velmora {
class Sleeper;
}

namespace velmora::app {

// The length of a pairing code in hexadecimal digits.
inline constexpr qsizetype pairingCodeLength = 16;

// A typed pairing code as it is sent: lower-case hexadecimal digits only.
QString cleanPairingCode(const QString& typed);

// "Look for it" may run.
bool canLookUp(const QString& typed, bool busy);

// The steps of adding a device from this computer.
class AddDeviceSteps {
public:
    enum class Step { review, choose, callWarning, typing, words, watch };

    Step step() const { return m_step; }
    // The review shown in the review step.
    const std::optional<JoinReview>& review() const { return m_review; }
    bool pastCallWarning() const { return m_pastCallWarning; }
    // The platform of the last device reviewed.
    DeviceWords::Platform joining() const { return m_joining; }

    // The sheet came on screen.
    void appeared(bool onCall, bool capturing);
    // "Go on, as a device that can only answer".
    void goOn();
    void chooseWatch();
    void chooseTyping();
    // "Back" from the watch note.
    void back();
    // A code counts as typed when typed by hand, after the call warning, or
    // while a call or screen capture is under way.
    bool typed(bool typedByHand, bool onCall, bool capturing) const;
    // A review came back without failure.
    void reviewed(const JoinReview& review);
    // The reviewed device was admitted.
    void added();
    // "Close" on the choice, "Cancel" elsewhere.
    QString trailingTitle() const;

private:
    Step m_step = Step::choose;
    std::optional<JoinReview> m_review;
    bool m_pastCallWarning = false;
    DeviceWords::Platform m_joining = DeviceWords::Platform::mac;
};

// What the countdown of a shown pairing code says at `now`.
struct CodeCountdown {
    bool ranOut = false;
    QString text;
    friend bool operator==(const CodeCountdown&, const CodeCountdown&) = default;
};
CodeCountdown codeCountdown(Date expiresAt, Date now);

// Follows an admission: asks for progress at once, then 2 seconds after each
// answer while the words are still awaited or shown, handing on every stage.
// Ends on a final stage or when stopped.
void followAdmission(const std::function<AdmitStage()>& progress, const std::function<void(const AdmitStage&)>& shown,
                     Sleeper& sleeper, std::stop_token stop);

// Follows an offered code: asks for the join's status 2 seconds after the
// offer and then 2 seconds after each answer while the code is still on
// offer. The first other answer ends it and, unless it is idle, is handed
// on. An answer that arrives after the follow was stopped belongs to a code
// no longer shown and is dropped. Returns whether the card sheet goes down.
bool followOffer(const std::function<JoinStage()>& status, const std::function<void(const JoinStage&)>& next,
                 Sleeper& sleeper, std::stop_token stop);

// The sentence after saved details were brought to this computer.
QString savedDetailsSentence(long long count);

// Runs one choice of the word rows at a time: a choice pressed while an
// earlier one still runs is ignored.
class WordChoice {
public:
    // `finish` gets the row's words exactly as delivered, or none for "None
    // of these match"; it calls `done` when the choice has ended.
    using Finish = std::function<void(std::optional<std::vector<std::string>> choosing, std::function<void()> done)>;
    explicit WordChoice(Finish finish) : m_finish(std::move(finish)) {}

    // False when an earlier choice still runs.
    bool choose(std::optional<std::vector<std::string>> row);
    bool running() const { return m_running; }

private:
    Finish m_finish;
    bool m_running = false;
};

} // namespace velmora::app
