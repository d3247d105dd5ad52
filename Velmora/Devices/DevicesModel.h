#pragma once

#include "VelmoraVault/Portable/PortableValues.h"
#include "VelmoraVault/Portable/StandingState.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {
class PortableIdentity;
}

namespace velmora::app {

// The one model behind every device screen: what the portable identity last
// said about the device list and its alarm, the sentence of the last action
// that succeeded and of the last thing that failed, and whether an action is
// running. Every action a screen offers runs through run(). Main thread
// only; the identity's calls, which block, run on worker threads.
//
// Setters store an equal value silently and notify once on a change; the
// clock notifies on every assignment.
class DevicesModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<Date()>;
    // An action runs on a worker thread, may throw, and returns the sentence
    // to show on success, or none.
    using Action = std::function<std::optional<std::string>()>;

    // Work the model or its screens start holds the identity too, so it may
    // go on after the screen, the model and whoever made them are gone. The
    // clock may be called from worker threads.
    DevicesModel(std::shared_ptr<PortableIdentity> identity, Clock now,
                 QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);
    // Over the current time and the computer's time zone.
    explicit DevicesModel(std::shared_ptr<PortableIdentity> identity, QObject* parent = nullptr);

    PortableIdentity& identity() const { return *m_identity; }
    // For work on a worker thread: what it holds keeps the identity.
    const std::shared_ptr<PortableIdentity>& sharedIdentity() const { return m_identity; }
    // Reads the clock.
    Date now() const { return m_now(); }
    const Clock& clock() const { return m_now; }
    QTimeZone zone() const { return m_zone; }
    // The zone's identifier, as the device wording takes it.
    std::string zoneID() const;
    const std::optional<DeviceListing>& listing() const { return m_listing; }
    const std::optional<PortableAlarm>& alarm() const { return m_alarm; }
    const std::optional<QString>& problem() const { return m_problem; }
    bool busy() const { return m_running > 0; }
    const std::optional<QString>& said() const { return m_said; }

    void setClock(Clock now);
    void setZone(const QTimeZone& zone);
    // Screens may clear these themselves.
    void setProblem(std::optional<QString> problem);
    void setSaid(std::optional<QString> said);
    // Clears both sentences, as a sheet that opens does.
    void forgetSentences();

    // Reads the listing: on success keeps it and clears the problem, on
    // failure keeps the last listing and the failure's sentence as the
    // problem; in both cases then copies the identity's alarm. A computer
    // with no list (one that is joining a mark) reads nothing: no listing
    // and no problem. Never fails and leaves `busy` and `said` alone.
    QFuture<void> refresh();

    // Runs an action: on success keeps its sentence as `said`, clears the
    // problem and reads the list again; on failure keeps the failure's
    // sentence as the problem, leaves `said` and reads nothing. True on
    // success. `busy` is set from the start of the first action until the
    // last one running has ended, the read after a success included, so a
    // second action started meanwhile never makes the screens look idle
    // while the first still runs.
    QFuture<bool> run(Action action);

    // The standing of a listing at the clock's time in the model's zone,
    // this device counted.
    StandingState standing(const DeviceListing& listing) const;

    // Removes one device and words the outcome.
    Action remove(const DeviceSummary& device) const;
    // Cancels the waiting change and says what that means.
    Action cancelWaiting(const WaitingChange& change) const;

    // The sentence after removing `device`.
    static std::string removedSentence(const RemoveOutcome& outcome, const DeviceSummary& device, Date now,
                                       const std::string& zone);
    // The sentence after cancelling `change`.
    static std::string cancelledSentence(const WaitingChange& change);

signals:
    void nowChanged();
    void zoneChanged();
    void listingChanged();
    void alarmChanged();
    void problemChanged();
    void busyChanged();
    void saidChanged();

private:
    void setListing(std::optional<DeviceListing> listing);
    void setAlarm(std::optional<PortableAlarm> alarm);
    void actionStarted();
    void actionEnded();

    std::shared_ptr<PortableIdentity> m_identity;
    Clock m_now;
    QTimeZone m_zone;
    std::optional<DeviceListing> m_listing;
    std::optional<PortableAlarm> m_alarm;
    std::optional<QString> m_problem;
    // Actions started and not yet ended.
    int m_running = 0;
    std::optional<QString> m_said;
};

} // namespace velmora::app
