#pragma once

#include "Velmora/Notify/PushService.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QVBoxLayout;

namespace velmora {
class NotifyPrefs;
class DocumentTitles;
} // namespace velmora

namespace velmora::app {

class Screen;

// What the notification sheet shows for a standing: which status control
// (none when nothing the person could press would help), whether the
// turn-off button is offered.
struct NotificationSettingsState {
    enum class Status { on, openSettings, turnOn, none };
    Status status = Status::turnOn;
    bool turnOnEnabled = true;
    bool offersTurnOff = false;
    QString what;
    bool operator==(const NotificationSettingsState&) const = default;
};
// `settingsFound`: this desktop's notification settings can be opened.
NotificationSettingsState notificationSettingsState(const PushService::Standing& standing, bool busy,
                                                    bool settingsFound);

// The "Notifications" sheet: whether this Mac is set up, turning it on or
// off, and what a notification may show. Reads the preferences once when
// made; every toggle writes its preference at once. Where no push service
// can reach this computer it says what is shown here and offers nothing.
class NotificationSettingsView : public QWidget {
    Q_OBJECT
public:
    // `openSettings` opens the desktop's notification settings (by default
    // this desktop's, when they were found); without it the sheet never
    // offers them. `prefs` and `titles` default to the shared app-group
    // stores.
    NotificationSettingsView(PushService& push, std::function<void()> done, QWidget* parent = nullptr,
                             std::function<void()> openSettings = desktopSettings(),
                             std::shared_ptr<NotifyPrefs> prefs = nullptr,
                             std::shared_ptr<DocumentTitles> titles = nullptr);
    // Opens this desktop's notification settings; empty when none were found.
    static std::function<void()> desktopSettings();
    ~NotificationSettingsView() override;

    bool busy() const { return m_busy; }
    // "soundToggle", "traceToggle", "titlesToggle", "liveToggle".
    QCheckBox* toggle(const QString& name) const;

signals:
    void busyChanged();

private:
    void setBusy(bool busy);
    void rebuild();
    void reRegister();
    QWidget* toggleRow(const QString& name, const QString& label, bool on, std::function<void(bool)> changed);

    PushService* m_push;
    std::function<void()> m_done;
    std::function<void()> m_openSettings;
    std::shared_ptr<NotifyPrefs> m_prefs;
    std::shared_ptr<DocumentTitles> m_titles;
    bool m_busy = false;
    Screen* m_screen = nullptr;
    QWidget* m_status = nullptr;
    QVBoxLayout* m_statusLayout = nullptr;
    // What pushed notifications may show: offered only where they can come.
    QWidget* m_toggles = nullptr;
    QWidget* m_notes = nullptr;
    QWidget* m_turnOff = nullptr;
    QVBoxLayout* m_turnOffLayout = nullptr;
};

} // namespace velmora::app
