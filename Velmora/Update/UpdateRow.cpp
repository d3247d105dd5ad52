/*
 * Shows the updater's state as a column of up to three parts: a notice, an offer and the answer of
 * a manual check. UpdateRowContent::of first turns the model into plain values, and rebuild then
 * makes widgets from them. Each Updater::changed signal leads to rebuild, which replaces the
 * widgets only if those values differ from the ones last shown. Presses go back to the Updater,
 * whose setters emit changed again and so close the loop.
 */
#include "Velmora/Update/UpdateRow.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Update/Updater.h"

#include <QBoxLayout>
#include <QPointer>
#include <QTimer>

namespace velmora::app {

UpdateRowContent UpdateRowContent::of(const Updater& updater)
{
    UpdateRowContent content;
    // A dismissed offer is left out, but it also keeps the notice hidden, because the branch below
    // asks for no available update at all.
    if (updater.available() && !updater.dismissed()) {
        const auto& info = *updater.available();
        Offer offer;
        const bool installing = updater.installing();
        offer.title = installing ? QStringLiteral("Updating") : QStringLiteral("Update");
        // The phase has two places: while installing it is the main sentence, and after a failure
        // it stands under the offer, whose main sentence is the release notes again.
        if (installing)
            offer.why = updater.phase().value_or(QString());
        else
            offer.why = info.notes.value_or(QStringLiteral("A new version is ready."));
        offer.state = installing ? QString() : info.version;
        offer.warn = updater.failed();
        offer.actionable = !installing;
        offer.smallButtons = !installing;
        if (updater.failed() && updater.phase()) offer.failure = updater.phase();
        content.offer = offer;
    } else if (updater.notice() && !updater.available()) {
        content.notice = updater.notice();
    }
    content.manual = updater.manualStatus();
    return content;
}

UpdateRow::UpdateRow(Updater& updater, QWidget* parent)
    : QWidget(parent), m_updater(&updater), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("updateRow"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&updater, &Updater::changed, this, &UpdateRow::rebuild);
    rebuild();
}

void UpdateRow::rebuild()
{
    // On the first call m_shown is empty and so differs from whatever the content is, which makes
    // the constructor's call build the row.
    const UpdateRowContent content = UpdateRowContent::of(*m_updater);
    if (m_shown == content) return;
    m_shown = content;
    // takeAt hands the item over, and deleting a layout item does not delete its widget, so both
    // are dealt with here. Spacing items have no widget.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A button of the old content may be the one running this
            // rebuild: take it out of the row now and delete it later.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }

    if (content.notice) {
        auto* section = new QWidget(this);
        section->setObjectName(QStringLiteral("updateNotice"));
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 8);
        column->setSpacing(8);
        column->addWidget(new Hairline(PaletteMember::rule));
        // The text sits 10 points further below the rule than the column's spacing.
        column->addSpacing(2);
        auto* why = new Why(*content.notice, PaletteMember::caution);
        why->setObjectName(QStringLiteral("updateNoticeText"));
        column->addWidget(why);
        m_layout->addWidget(section);
    }

    if (content.offer) {
        const auto& offer = *content.offer;
        auto* section = new QWidget(this);
        section->setObjectName(QStringLiteral("updateOffer"));
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 8);
        column->setSpacing(10);
        // The callbacks hold a guarded pointer because a button waiting for deleteLater, or a
        // queued task, can outlast the updater.
        QPointer<Updater> updater = m_updater;
        // Stays empty while an install runs, so the choice is then built without anything to call.
        std::function<void()> action;
        if (offer.actionable) {
            action = [updater] {
                // A main-thread task, so the press returns before the install starts.
                QTimer::singleShot(0, updater, [updater] {
                    // Asked again here because another install may have begun between the press
                    // and this task.
                    if (updater && !updater->installing()) updater->install();
                });
            };
        }
        auto* choice = new Choice(offer.title, offer.why, offer.state,
                                  offer.warn ? StateChip::Tone::warn : StateChip::Tone::ink, action);
        choice->setObjectName(QStringLiteral("updateChoice"));
        column->addWidget(choice);
        if (offer.smallButtons) {
            auto* buttons = new QWidget(section);
            auto* list = new QVBoxLayout(buttons);
            list->setContentsMargins(0, 0, 0, 0);
            list->setSpacing(0);
            auto* notNow = new TinyButton(QStringLiteral("Not now"), PaletteMember::inkSoft, std::nullopt,
                                          [updater] {
                                              if (updater) updater->setDismissed(true);
                                          });
            notNow->setObjectName(QStringLiteral("updateNotNow"));
            auto* installer = new TinyButton(QStringLiteral("Get the installer instead"), PaletteMember::inkSoft,
                                             std::nullopt, [updater] {
                                                 if (updater) updater->openInstallerPage();
                                             });
            installer->setObjectName(QStringLiteral("updateGetInstaller"));
            list->addWidget(notNow, 0, Qt::AlignLeft);
            list->addWidget(installer, 0, Qt::AlignLeft);
            column->addWidget(buttons);
        }
        if (offer.failure) {
            auto* failure = new Why(*offer.failure, PaletteMember::caution);
            failure->setObjectName(QStringLiteral("updateFailure"));
            column->addWidget(failure);
        }
        m_layout->addWidget(section);
    }

    if (content.manual) {
        auto* manual = new Why(*content.manual, PaletteMember::inkQuiet);
        manual->setObjectName(QStringLiteral("updateManualStatus"));
        m_layout->addWidget(manual);
        m_layout->addSpacing(8);
    }
    // Tells the parent layout that the row's preferred size may have changed with its content.
    updateGeometry();
}

} // namespace velmora::app
