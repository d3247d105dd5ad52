#include "Velmora/Shell/VelmoraMacApp.h"

#include "Velmora/Frame/DialogPresenceGate.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Notify/PushService.h"
#include "Velmora/Shell/MacAppDelegate.h"
#include "Velmora/Shell/MacCommands.h"
#include "Velmora/Shell/MacHome.h"
#include "Velmora/Shell/MacMenus.h"
#include "Velmora/Update/Updater.h"
#include "VelmoraVault/Directory/FinishingWork.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Platform/OwnFolders.h"
#include "VelmoraVault/Platform/TempFolder.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

namespace velmora::app {

VelmoraMacApp::VelmoraMacApp()
{
    // Folders an earlier run or a loose umask left open are closed before any
    // store is opened, those of stores opened only later included.
    closeApplicationFolders();
    // What a killed run left in the temporary folder (a word list of a read
    // cut short) goes; what a live read holds stays.
    sweepTempFolders();
    // Keys confirm through a dialog over the window from here on.
    PresenceGate::setShared(std::make_shared<DialogPresenceGate>());
    m_model = std::make_unique<IdentityModel>();
    m_commands = &MacCommands::shared();
    m_delegate = std::make_unique<MacAppDelegate>(m_commands);
    // No push service can be reached from this computer: nothing offers or
    // tries a registration, and the notifications shown are its own.
    PushService::shared().setPushServiceReachable(false);
    m_window = std::make_unique<MacHome>(*m_model, *m_commands, PushService::shared());
    installMacMenus(*m_window->menuBar(), *m_commands, Updater::shared());
}

VelmoraMacApp::~VelmoraMacApp() = default;

int VelmoraMacApp::exec()
{
    // Each request in flight ends at once, and the pool the requests run on,
    // which the application waits for as it ends, is left with only work
    // that finishes (a store written whole, or left as it was). Work that has
    // changed what the directory holds (a mark registered, say) goes on until
    // this computer keeps the outcome, with the window already gone, for at
    // most quitBound seconds; its requests are cut then, and what it did is
    // read back from the directory on the next run.
    const QMetaObject::Connection ending = QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        VelmoraHTTP::endAll();
        for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
    });
    const int status = QApplication::exec();
    QObject::disconnect(ending);
    VelmoraHTTP::finishThenCut(quitBound);
    return status;
}

QList<QUrl> VelmoraMacApp::fileURLs(const QStringList& files)
{
    QList<QUrl> urls;
    for (const QString& file : files) urls.append(QUrl::fromLocalFile(QDir::current().absoluteFilePath(file)));
    return urls;
}

void VelmoraMacApp::openURL(const QUrl& url)
{
    if (url.isLocalFile()) m_commands->setOpenFile(url);
}

void VelmoraMacApp::launch(const QStringList& files)
{
    m_window->show();
    const QList<QUrl> urls = fileURLs(files);
    QTimer::singleShot(0, m_window.get(), [this, urls] {
        Updater::shared().start();
        m_delegate->applicationDidFinishLaunching();
        if (!urls.isEmpty()) m_delegate->openURLs(urls);
    });
}

} // namespace velmora::app
