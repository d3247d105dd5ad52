/*
 * Holds the decisions of pairing apart from any widget: which step the adding side shows, how a
 * countdown reads, and two loops that poll for progress. The loops block the thread they are
 * called on and reach the outside only through the functions and the sleeper passed in.
 */
#include "Velmora/Devices/PairingSteps.h"

#include "Velmora/Style/Codes.h"
#include "VelmoraVault/Directory/Sleeper.h"

#include <cmath>

namespace velmora::app {

namespace {

constexpr double pollSeconds = 2;

} // namespace

QString cleanPairingCode(const QString& typed) { return cleanedHexDigits(typed); }

bool canLookUp(const QString& typed, bool busy)
{
    return !busy && cleanPairingCode(typed).size() == pairingCodeLength;
}

void AddDeviceSteps::appeared(bool onCall, bool capturing)
{
    if (onCall || capturing) m_step = Step::callWarning;
}

void AddDeviceSteps::goOn()
{
    // Kept for the life of these steps: typed() goes on answering true even after the call has
    // ended.
    m_pastCallWarning = true;
    m_step = Step::choose;
}

void AddDeviceSteps::chooseWatch() { m_step = Step::watch; }

void AddDeviceSteps::chooseTyping() { m_step = Step::typing; }

void AddDeviceSteps::back() { m_step = Step::choose; }

bool AddDeviceSteps::typed(bool typedByHand, bool onCall, bool capturing) const
{
    return typedByHand || m_pastCallWarning || onCall || capturing;
}

void AddDeviceSteps::reviewed(const JoinReview& review)
{
    m_joining = review.platform;
    m_review = review;
    m_step = Step::review;
}

void AddDeviceSteps::added()
{
    // An addition that finishes after the person went back must not pull them on to the words.
    if (m_step == Step::review) m_step = Step::words;
}

QString AddDeviceSteps::trailingTitle() const
{
    return m_step == Step::choose ? QStringLiteral("Close") : QStringLiteral("Cancel");
}

CodeCountdown codeCountdown(Date expiresAt, Date now)
{
    // Whole seconds, cut down: 125.8 left reads 2:05, and 0.9 left counts as run out. The negated
    // test below also treats a value that is not a number as run out.
    const double left = std::trunc(expiresAt.secondsSince(now));
    if (!(left >= 1)) return {true, QStringLiteral("This code ran out.")};
    const auto remaining = static_cast<long long>(left);
    return {false, QStringLiteral("This code works for %1:%2 more.")
                       .arg(remaining / 60)
                       .arg(remaining % 60, 2, 10, QLatin1Char('0'))};
}

void followAdmission(const std::function<AdmitStage()>& progress, const std::function<void(const AdmitStage&)>& shown,
                     Sleeper& sleeper, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        const AdmitStage stage = progress();
        // The request may have blocked for a while, so a stop that came meanwhile drops its
        // answer.
        if (stop.stop_requested()) return;
        shown(stage);
        const bool waiting = std::holds_alternative<AdmitStage::WaitingForWords>(stage.value) ||
                             std::holds_alternative<AdmitStage::ShowWords>(stage.value);
        if (!waiting) return;
        if (!sleeper.sleep(pollSeconds, stop)) return;
    }
}

bool followOffer(const std::function<JoinStage()>& status, const std::function<void(const JoinStage&)>& next,
                 Sleeper& sleeper, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        // Waits before the first question, unlike followAdmission(), which asks at once.
        if (!sleeper.sleep(pollSeconds, stop)) return false;
        const JoinStage answer = status();
        if (stop.stop_requested()) return false;
        if (std::holds_alternative<JoinStage::Offering>(answer.value)) continue;
        // Idle ends the follow without a next stage, yet still returns true, so the caller can
        // tell it from a stop.
        if (!std::holds_alternative<JoinStage::Idle>(answer.value)) next(answer);
        return true;
    }
    return false;
}

QString savedDetailsSentence(long long count)
{
    if (count == 1) return QStringLiteral("1 saved detail is on this Mac.");
    return QStringLiteral("%1 saved details are on this Mac.").arg(count);
}

bool WordChoice::choose(std::optional<std::vector<std::string>> row)
{
    if (m_running) return false;
    // Set before m_finish, which may call back at once; set afterwards, it would block every later
    // choice. The callback uses this object, which must still exist then.
    m_running = true;
    m_finish(std::move(row), [this] { m_running = false; });
    return true;
}

} // namespace velmora::app
