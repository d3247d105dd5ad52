#include "Velmora/Frame/AddressOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace velmora::app {

namespace {

void tellLater(const std::function<void()>& unopened)
{
    if (unopened) QTimer::singleShot(0, QCoreApplication::instance(), unopened);
}

void open(const QString& name, const QUrl& address, std::function<void()> unopened)
{
    const QString program = QDir::isAbsolutePath(name) ? name : QStandardPaths::findExecutable(name);
    // Only an absolute address is handed on: the opener would take anything
    // else for a file name.
    if (program.isEmpty() || !address.isValid() || address.isRelative()) {
        tellLater(unopened);
        return;
    }
    // Deliberately without a parent: a process object that is destroyed
    // kills its program, and the browser an opener started in the
    // foreground must outlive this window. It deletes itself once done.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({address.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, unopened](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        if (unopened) unopened();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, unopened](int code, QProcess::ExitStatus status) {
                         if ((status != QProcess::NormalExit || code != 0) && unopened) unopened();
                         process->deleteLater();
                     });
    process->start();
}

} // namespace

AddressOpener addressOpenerWith(const QString& program)
{
    return [program](const QUrl& address, std::function<void()> unopened) {
        open(program, address, std::move(unopened));
    };
}

AddressOpener desktopAddressOpener()
{
    return addressOpenerWith(QStringLiteral("xdg-open"));
}

} // namespace velmora::app
