#include "Velmora/Frame/DialogPresenceGate.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <future>

namespace velmora::app {

namespace {

QWidget* dialogParent()
{
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isWindow()) return top;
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
            QObject::connect(box, &QMessageBox::finished, box, [answer, box](int) {
                const bool allowed = box->clickedButton() == box->button(QMessageBox::Ok);
                answer->set_value(allowed ? PresenceAnswer::allow : PresenceAnswer::cancel);
            });
            box->open();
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
