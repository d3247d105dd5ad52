#pragma once

// Answers file panels in advance, reads the settings from a fixed snapshot,
// waits on the event loop and grabs a screen to PNG, for the kit and
// recover sheets' tests.

#include "Velmora/Style/tests/ScreenCheck.h"
#include "Velmora/Devices/FilePanels.h"
#include "Velmora/Frame/NotificationsHealth.h"
#include "Velmora/Style/Palette.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace velmora::app::test {

class AnsweredPanels final : public FilePanels {
public:
    // Each panel takes the next path of its queue; an empty path or an
    // empty queue is the person cancelling.
    std::deque<QString> saves;
    std::deque<QString> opens;
    int saveAsked = 0;
    int openAsked = 0;
    QString lastName;

    void save(QWidget*, const QString& name, Done done) override
    {
        ++saveAsked;
        lastName = name;
        done(next(saves));
    }
    void open(QWidget*, Done done) override
    {
        ++openAsked;
        done(next(opens));
    }

private:
    static std::optional<QString> next(std::deque<QString>& queue)
    {
        if (queue.empty()) return std::nullopt;
        const QString path = queue.front();
        queue.pop_front();
        if (path.isEmpty()) return std::nullopt;
        return path;
    }
};

class FixedHealth final : public NotificationsHealth::Source {
public:
    NotificationsHealth::Settings settings{2, 2, false};
    NotificationsHealth::Settings read() override { return settings; }
};

inline bool waitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Saves the widget as it stands, light and dark, to <name>-light.png and
// <name>-dark.png in the gallery folder.
inline bool grabTo(QWidget* widget, const QString& name)
{
    return gallery::grabBoth(*widget, name);
}

} // namespace velmora::app::test
