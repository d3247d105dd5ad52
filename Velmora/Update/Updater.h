#pragma once

#include <QObject>
#include <QString>

namespace velmora::app {

// The self-updater as the shell needs it so far: one shared model, started
// once at launch, and a manual check whose progress shows only in its own
// status text. The update feed, its schedule and installing arrive with the
// updater itself; until then a check reports that it is under way and ends.
class Updater : public QObject {
    Q_OBJECT
public:
    static Updater& shared();

    // The first call starts the schedule of checks; later calls do nothing.
    void start();
    bool started() const { return m_started; }
    // One manual check; the caller learns nothing from it.
    void check();
    int checksStarted() const { return m_checks; }

    QString status() const { return m_status; }
    // Equal values are stored silently; a change notifies once.
    void setStatus(const QString& status);

signals:
    void statusChanged();

private:
    Updater() = default;
    bool m_started = false;
    int m_checks = 0;
    QString m_status;
};

} // namespace velmora::app
