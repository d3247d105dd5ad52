#pragma once

// The moc cannot parse the standard library headers the store pulls in, and
// needs nothing from them.
#ifndef Q_MOC_RUN
#include "VelmoraVault/Scanner/ScanLog.h"
#endif

#include <QString>
#include <QWidget>

#include <memory>

namespace velmora {
class Defaults;
}

namespace velmora::app {

class Readout;
class TinyButton;
class Screen;

namespace ScanLogWords {
// The explanation under the heading.
QString note();
// "nothing", or "12 of 30 · 4.2 MB".
QString kept(const ScanLog::Usage& usage);
} // namespace ScanLogWords

// The switch and the counts of the scan log: whether reads are kept, how many
// are and how much room they take, a button to turn keeping on or off and,
// while something is kept, "Clear". Works on the log at its folder and the
// switch in the given settings. Main thread only; the file work blocks it.
class ScanLogSettings : public QWidget {
    Q_OBJECT
public:
    // The standard settings and the log's default folder when left out.
    explicit ScanLogSettings(std::shared_ptr<Defaults> defaults = nullptr, std::unique_ptr<ScanLog> log = nullptr,
                             QWidget* parent = nullptr);
    ~ScanLogSettings() override;

    // The stored switch; a switch never set reads as off.
    static bool isOn(const Defaults& defaults);

    bool on() const { return m_on; }
    const ScanLog::Usage& kept() const { return m_kept; }
    Readout* keepingReadout() const { return m_keeping; }
    Readout* keptReadout() const { return m_keptReadout; }
    TinyButton* toggleButton() const { return m_toggle; }
    // None while nothing is kept.
    TinyButton* clearButton() const { return m_clear; }

    void refresh();
    void toggle();
    void clear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    std::shared_ptr<Defaults> m_defaults;
    std::unique_ptr<ScanLog> m_log;
    bool m_on = false;
    ScanLog::Usage m_kept;
    QWidget* m_counts = nullptr;
    Readout* m_keeping = nullptr;
    Readout* m_keptReadout = nullptr;
    TinyButton* m_toggle = nullptr;
    TinyButton* m_clear = nullptr;
};

// The scan log's sheet: the screen frame with "Close" around the settings.
class ScanLogView : public QWidget {
    Q_OBJECT
public:
    explicit ScanLogView(std::shared_ptr<Defaults> defaults = nullptr, std::unique_ptr<ScanLog> log = nullptr,
                         QWidget* parent = nullptr);
    ScanLogSettings* settings() const { return m_settings; }
    Screen* screen() const { return m_screen; }

signals:
    void closeRequested();

private:
    Screen* m_screen;
    ScanLogSettings* m_settings;
};

} // namespace velmora::app
