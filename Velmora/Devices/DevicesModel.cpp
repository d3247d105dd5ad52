/*
 * Keeps the state the device screens show and moves the identity's blocking calls to a worker
 * pool. Workers return plain result values, Read or Done, and touch no member of the model; the
 * continuations given to afterWork apply them through the setters, which emit the signals. An
 * action passes through run, which counts it as running, stores its sentence and, on success,
 * chains a refresh before it reports the end. The functions remove and cancelWaiting only build
 * such actions; nothing happens until one is handed to run.
 */
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"

#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <variant>

namespace velmora::app {

namespace {

// What one reading brings back from the worker: a listing, the sentence of a failure, or no list
// at all. The alarm travels beside the outcome because it is applied in all three cases.
struct Read {
    // Nothing was read: this computer holds no list yet.
    struct NoList {};
    std::variant<DeviceListing, std::string, NoList> outcome;
    std::optional<PortableAlarm> alarm;
};

// An action's sentence, or the sentence of its failure.
struct Done {
    bool succeeded = false;
    std::optional<std::string> sentence;
};

// Rethrows the stored exception to find its type again. The pointer must not be null; the callers
// pass std::current_exception() from inside a handler. Anything not derived from std::exception
// gets the general sentence.
std::string failureSentence(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        return PortableUnavailable::sentence(error);
    } catch (...) {
        return "Something went wrong. Nothing was changed.";
    }
}

std::optional<QString> qText(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

Date systemNow() { return SystemClock::shared().now(); }

} // namespace

DevicesModel::DevicesModel(std::shared_ptr<PortableIdentity> identity, Clock now, QTimeZone zone, QObject* parent)
    : QObject(parent), m_identity(std::move(identity)), m_now(std::move(now)), m_zone(std::move(zone))
{
}

DevicesModel::DevicesModel(std::shared_ptr<PortableIdentity> identity, QObject* parent)
    : DevicesModel(std::move(identity), &systemNow, QTimeZone::systemTimeZone(), parent)
{
}

std::string DevicesModel::zoneID() const { return m_zone.id().toStdString(); }

StandingState DevicesModel::standing(const DeviceListing& listing) const
{
    return StandingState(listing, now(), zoneID(), true);
}

void DevicesModel::setClock(Clock now)
{
    m_now = std::move(now);
    emit nowChanged();
}

void DevicesModel::setZone(const QTimeZone& zone)
{
    if (zone == m_zone) return;
    m_zone = zone;
    emit zoneChanged();
}

QFuture<void> DevicesModel::refresh()
{
    // The worker holds its own share of the identity instead of reaching through `this`, so the
    // identity outlives the reading even if the model does not.
    const std::shared_ptr<PortableIdentity> identity = m_identity;
    return afterWork(this, QtConcurrent::run(workPool(), [identity] {
               Read read;
               try {
                   read.outcome = identity->listing();
               } catch (const PortableUnavailable& refusal) {
                   // A computer that is joining a mark has no list to read
                   // yet; that is no failure to show on its screens.
                   if (refusal.kind() == PortableUnavailable::Case::refused && !identity->hasDeviceList())
                       read.outcome = Read::NoList{};
                   else
                       read.outcome = PortableUnavailable::sentence(refusal);
               } catch (...) {
                   read.outcome = failureSentence(std::current_exception());
               }
               read.alarm = identity->alarm();
               return read;
           }),
            [this](const Read& read) {
            if (const auto* listing = std::get_if<DeviceListing>(&read.outcome)) {
                setListing(*listing);
                setProblem(std::nullopt);
            } else if (std::holds_alternative<Read::NoList>(read.outcome)) {
                setListing(std::nullopt);
                setProblem(std::nullopt);
            } else {
                // The listing is left alone here, so the screens keep showing the last one read
                // next to the problem.
                setProblem(QString::fromStdString(std::get<std::string>(read.outcome)));
            }
            setAlarm(read.alarm);
        });
}

QFuture<bool> DevicesModel::run(Action action)
{
    // QPromise cannot be copied, so the nested continuations share one through a pointer. It
    // finishes by hand because the result is known only after the second asynchronous step, the
    // refresh.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    // Counted before the work is queued, so `busy` is already true when run returns.
    actionStarted();
    afterWork(this, QtConcurrent::run(workPool(), [action = std::move(action)] {
        Done done;
        try {
            done.sentence = action();
            done.succeeded = true;
        } catch (...) {
            done.sentence = failureSentence(std::current_exception());
        }
        return done;
    }),
            [this, promise](const Done& done) {
        if (!done.succeeded) {
            setProblem(qText(done.sentence));
            // The count drops before the promise finishes, so whoever waits on the future no
            // longer finds this action counted in `busy`.
            actionEnded();
            promise->addResult(false);
            promise->finish();
            return;
        }
        setSaid(qText(done.sentence));
        setProblem(std::nullopt);
        // The problem is cleared before this reading, not after it, so a reading that fails can
        // still show its own sentence beside `said`. The action counts as successful either way.
        afterWork(this, refresh(), [this, promise] {
            actionEnded();
            promise->addResult(true);
            promise->finish();
        });
    });
    return result;
}

DevicesModel::Action DevicesModel::remove(const DeviceSummary& device) const
{
    const std::shared_ptr<PortableIdentity> identity = m_identity;
    // Everything is captured by value because the action runs on a worker. The clock is read after
    // the removal returns, so the sentence is worded for that moment; the zone is the one set when
    // the action was made.
    return [identity, device, clock = m_now, zone = zoneID()]() -> std::optional<std::string> {
        const RemoveOutcome outcome = identity->remove(device);
        return removedSentence(outcome, device, clock(), zone);
    };
}

DevicesModel::Action DevicesModel::cancelWaiting(const WaitingChange& change) const
{
    const std::shared_ptr<PortableIdentity> identity = m_identity;
    // The sentence is worded when the action is made, from the change as it was shown, and is
    // returned only if the cancelling does not throw.
    return [identity, sentence = cancelledSentence(change)]() -> std::optional<std::string> {
        identity->cancelWaitingChange();
        return sentence;
    };
}

std::string DevicesModel::removedSentence(const RemoveOutcome& outcome, const DeviceSummary& device, Date now,
                                          const std::string& zone)
{
    if (const auto* removed = std::get_if<RemoveOutcome::Removed>(&outcome.value)) {
        const std::string count =
            removed->left == 1 ? std::string("1 device") : std::to_string(removed->left) + " devices";
        return "Removed. " + count + " left. Items added or changed from now on are sealed only to your other devices.";
    }
    // Whatever is not Removed is taken to be Held; std::get would throw for any other alternative.
    const auto& held = std::get<RemoveOutcome::Held>(outcome.value);
    return upperCasedFirst(device.spokenName()) + " stops answering for you now. It leaves your list " +
           dayAndTimeText(held.until, now, zone) + " unless it cancels, which needs its owner's face.";
}

std::string DevicesModel::cancelledSentence(const WaitingChange& change)
{
    // A change asked for by the kit gets a warning in place of the plain confirmation, because
    // cancelling it does not stop the kit's holder from asking again.
    if (change.askedByKit())
        return "Your recovery kit asked for a change you did not want. Anyone with the file and its words could ask "
               "again in two days. Replace your recovery kit now.";
    return "Cancelled. Nothing on your list changed.";
}

void DevicesModel::setListing(std::optional<DeviceListing> listing)
{
    // The early return keeps a refresh that finds the same list from making the screens redraw.
    // Two empty optionals also compare equal.
    if (listing == m_listing) return;
    m_listing = std::move(listing);
    emit listingChanged();
}

void DevicesModel::setProblem(std::optional<QString> problem)
{
    if (problem == m_problem) return;
    m_problem = std::move(problem);
    emit problemChanged();
}

void DevicesModel::forgetSentences()
{
    setSaid(std::nullopt);
    setProblem(std::nullopt);
}

void DevicesModel::setSaid(std::optional<QString> said)
{
    if (said == m_said) return;
    m_said = std::move(said);
    emit saidChanged();
}

void DevicesModel::setAlarm(std::optional<PortableAlarm> alarm)
{
    if (alarm == m_alarm) return;
    m_alarm = std::move(alarm);
    emit alarmChanged();
}

void DevicesModel::actionStarted()
{
    // Only the steps from 0 to 1 and from 1 to 0 emit. With two overlapping actions the count goes
    // 0, 1, 2, 1, 0 and the signal fires twice. Each call needs exactly one matching actionEnded,
    // or `busy` would stay true.
    if (m_running++ == 0) emit busyChanged();
}

void DevicesModel::actionEnded()
{
    if (--m_running == 0) emit busyChanged();
}

} // namespace velmora::app
