/*
 * Builds the menus once for a given bar, and calling it again would add them a second time. Most
 * items go through one helper, which ties a menu action to a route: triggering it hands that route
 * to the shared commands object, and nothing is opened here. Checking for updates and quitting
 * bypass the routes and act on the updater and the bar's window.
 */
#include "Velmora/Shell/MacMenus.h"

#include "Velmora/Shell/MacCommands.h"
#include "Velmora/Update/Updater.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace velmora::app {

namespace {

using Route = MacCommands::Route;

// The commands object is also the connection's context, so the connection ends when that object is
// destroyed and the captured reference is never used after it. The default key means no shortcut;
// Qt::Key_O gives Ctrl+O.
QAction* command(QMenu& menu, const QString& title, const char* name, MacCommands& commands, Route route,
                 Qt::Key key = Qt::Key_unknown)
{
    QAction* action = menu.addAction(title);
    action->setObjectName(QLatin1String(name));
    if (key != Qt::Key_unknown) {
        action->setShortcut(QKeySequence(Qt::CTRL | key));
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    QObject::connect(action, &QAction::triggered, &commands, [&commands, route] { commands.setRoute(route); });
    return action;
}

} // namespace

void installMacMenus(QMenuBar& bar, MacCommands& commands, Updater& updater)
{
    QMenu* app = bar.addMenu(QStringLiteral("Velmora"));
    app->setObjectName(QStringLiteral("applicationMenu"));
    QAction* updates = app->addAction(QString::fromUtf8("Check for Updates\u2026"));
    updates->setObjectName(QStringLiteral("checkForUpdatesAction"));
    QPointer<Updater> target = &updater;
    // Each choice starts its own check, even while an earlier one runs.
    QObject::connect(updates, &QAction::triggered, &updater, [target] {
        // The zero timer lets the triggered signal return before the check starts from the event
        // loop. The updater may be destroyed in between, and then no check runs.
        QTimer::singleShot(0, target, [target] {
            if (target) target->check();
        });
    });

    // This desktop gives no application menu of its own: quitting is here,
    // and it closes the window as its close button does, so that it ends
    // the application the same way.
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // The window is looked up now, not at the click, so the bar must already sit in its window; a
    // bar without a parent would give itself. The pointer turns null once that window is
    // destroyed, and quitting then does nothing.
    QPointer<QWidget> window = bar.window();
    QObject::connect(quit, &QAction::triggered, &bar, [window] {
        if (window) window->close();
    });

    QMenu* file = bar.addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    command(*file, QString::fromUtf8("Sign a Document\u2026"), "signDocumentAction", commands, Route::signDocument,
            Qt::Key_O);

    QMenu* mark = bar.addMenu(QStringLiteral("Mark"));
    mark->setObjectName(QStringLiteral("markMenu"));
    command(*mark, QStringLiteral("Scan"), "scanAction", commands, Route::scan, Qt::Key_S);
    command(*mark, QStringLiteral("Requests for You"), "inboxAction", commands, Route::inbox, Qt::Key_I);
    command(*mark, QString::fromUtf8("Send a Request\u2026"), "askSomeoneAction", commands, Route::askSomeone);
    command(*mark, QStringLiteral("Official Checks"), "escrowAction", commands, Route::escrow);
    mark->addSeparator();
    command(*mark, QStringLiteral("Your Devices"), "devicesAction", commands, Route::devices, Qt::Key_D);
    command(*mark, QStringLiteral("Documents You Signed"), "signedAction", commands, Route::signed_);
    mark->addSeparator();
    command(*mark, QStringLiteral("Show My Mark"), "presentAction", commands, Route::present, Qt::Key_M);

    QMenu* help = bar.addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    command(*help, QStringLiteral("How Velmora Works"), "howAction", commands, Route::how);
}

} // namespace velmora::app
