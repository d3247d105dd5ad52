#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace velmora::app {

class IdentityModel;
class MacAppDelegate;
class MacCommands;
class MacHome;

// The application: the identity model, the shared command object and the
// delegate, made in that order and kept for the whole run, and the one
// window with the menus.
class VelmoraMacApp {
public:
    VelmoraMacApp();
    ~VelmoraMacApp();

    IdentityModel& model() const { return *m_model; }
    MacCommands& commands() const { return *m_commands; }
    MacAppDelegate& delegate() const { return *m_delegate; }
    MacHome& window() const { return *m_window; }

    // Shows the window, then runs the launch work: the updater's start, the
    // delegate's end of launching, and the files named on the command line
    // handed over as documents opened from outside.
    void launch(const QStringList& files);

    // The longest the program goes on, its window gone, for work that has
    // changed what the directory holds and has yet to keep the outcome here.
    static constexpr double quitBound = 20;

    // Runs the event loop until the program quits (its last window closed).
    // Network work still under way is stopped as the loop ends, without
    // waiting for it: a directory that does not answer never keeps the
    // program running with no window. Only work that has changed what the
    // directory holds finishes first, for at most quitBound seconds.
    static int exec();

    // Files named on a command line as file URLs, relative paths made
    // absolute against the working folder.
    static QList<QUrl> fileURLs(const QStringList& files);

    // The window's open-URL handler: a file URL of any type becomes the
    // pending file; any other URL is ignored.
    void openURL(const QUrl& url);

private:
    std::unique_ptr<IdentityModel> m_model;
    MacCommands* m_commands;
    std::unique_ptr<MacAppDelegate> m_delegate;
    std::unique_ptr<MacHome> m_window;
};

} // namespace velmora::app
