#include "Velmora/Frame/DialogPresenceGate.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <future>

namespace velmora::app {

namespace {

// The box goes over the sheet on top (or over a question already open over
// it), whichever window the desktop calls active at the moment. Just after a
// sheet opens, the desktop can still call the window below it active; just
// after a box closes, it can call none. A box put over a window that a sheet
// blocks is drawn, but the window manager keeps the keyboard where it was.
QWidget* dialogParent()
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowType() == Qt::Window) return top;
    return nullptr;
}

} // namespace

PresenceAnswer DialogPresenceGate::ask(const PresenceRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) return PresenceAnswer::unavailable;

    auto answer = std::make_shared<std::promise<PresenceAnswer>>();
    std::future<PresenceAnswer> answered = answer->get_future();
    const QString prompt = QString::fromStdString(request.prompt);
    const bool posted = QMetaObject::invokeMethod(
        app,
        [answer, prompt] {
            QWidget* parent = dialogParent();
            if (parent == nullptr) {
                answer->set_value(PresenceAnswer::unavailable);
                return;
            }
            auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Velmora"), prompt,
                                        QMessageBox::Ok | QMessageBox::Cancel, parent);
            box->setObjectName(QStringLiteral("presenceDialog"));
            box->setWindowModality(Qt::WindowModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setDefaultButton(QMessageBox::Ok);
            box->setEscapeButton(QMessageBox::Cancel);
            QObject::connect(box, &QMessageBox::finished, box, [answer, box](int) {
                const bool allowed = box->clickedButton() == box->button(QMessageBox::Ok);
                answer->set_value(allowed ? PresenceAnswer::allow : PresenceAnswer::cancel);
            });
            box->open();
            // A window manager that leaves a new window's keyboard to the
            // application would otherwise keep it on the sheet below.
            box->raise();
            box->activateWindow();
        },
        Qt::QueuedConnection);
    if (!posted) return PresenceAnswer::unavailable;
    try {
        return answered.get();
    } catch (const std::future_error&) {
        // The application went away before the dialog could be shown.
        return PresenceAnswer::unavailable;
    }
}

} // namespace velmora::app
