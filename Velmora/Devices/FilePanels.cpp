/*
 * Wraps Qt's file dialogs so that a panel reports through one callback. save() and open() differ
 * only in how they set the dialog up; ask() then wires its signals and opens it without waiting,
 * so the callback runs after the method has returned.
 */
#include "Velmora/Devices/FilePanels.h"

#include <QFileDialog>
#include <QWidget>

#include <memory>

namespace velmora::app {

namespace {

void ask(QFileDialog* dialog, FilePanels::Done done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A dialog emits finished after a choice as well as after a cancel. The flag, shared by both
    // handlers, keeps a chosen path from being followed by an empty answer.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
        *answered = true;
        done(file);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
        if (!*answered) done(std::nullopt);
    });
    dialog->open();
}

class SystemPanels final : public FilePanels {
public:
    void save(QWidget* parent, const QString& name, Done done) override
    {
        auto* dialog = new QFileDialog(parent);
        dialog->setObjectName(QStringLiteral("savePanel"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(name);
        ask(dialog, std::move(done));
    }

    void open(QWidget* parent, Done done) override
    {
        auto* dialog = new QFileDialog(parent);
        dialog->setObjectName(QStringLiteral("openPanel"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        ask(dialog, std::move(done));
    }
};

} // namespace

FilePanels& FilePanels::system()
{
    static SystemPanels panels;
    return panels;
}

} // namespace velmora::app
