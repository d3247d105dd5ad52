/*
 * Builds the sheet that asks whether a new device should get the person's details. The constructor
 * lays out every part once, and refresh() afterwards only shows, hides, enables or rewords them,
 * reading the model, the call watch and m_sent. removeDevice() and send() hand their work to the
 * model and go on in a callback, which changes the sheet only when the work succeeded.
 */
#include "Velmora/Devices/ItemsGrantView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DeviceDetailWords.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmora::app {

using DeviceWords::Tone;

std::vector<DevicesWords::Line> grantLines(const DeviceSummary& device, std::string_view zone)
{
    // The zone decides which day is named: a device added at 23:30 UTC on 3 May was added on 4 May
    // in a zone one hour ahead.
    return {{"It was added by typing its code on " + posixDateFormatter("MMM d", zone).string(device.addedAt) +
                 ". Typing a code is how scams work.",
             Tone::amber},
            {"If you send, it gets all your details in Velmora.", Tone::ink}};
}

std::string grantedSentence(const DeviceSummary& device)
{
    return "Your details go to " + deviceName(device) + " now.";
}

ItemsGrantView::ItemsGrantView(DevicesModel& model, DeviceSummary device, CallWatch* watch, QWidget* parent)
    : QWidget(parent), m_model(&model), m_device(std::move(device)), m_watch(watch ? watch : &CallWatch::shared())
{
    setObjectName(QStringLiteral("itemsGrantView"));
    m_screen = deviceScreen(this, QStringLiteral("My details"), SpineKind::mark, HowSection::devices, *m_model,
                            [this] { emit closeRequested(); });

    const QString name = qText(deviceName(m_device));
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("grantPage"));
    auto* stack = plainStack(page, 20);
    // The question and its answers, which go once the details are sent: the
    // person has answered it.
    m_question = new QWidget();
    m_question->setObjectName(QStringLiteral("grantQuestion"));
    auto* question = plainStack(m_question, 20);
    question->addWidget(namedLede("Is this " + deviceName(m_device) + " yours?",
                                  std::string("If anyone asked you to open this, remove the device."), Tone::amber,
                                  "grantLede"));
    question->addWidget(
        namedDetails(QStringLiteral("Details"), grantLines(m_device, m_model->zoneID()), "grantDetails"));
    m_remove = namedGo(
        QStringLiteral("Remove ") + name, PaletteMember::negative, !m_model->busy(), [this] { removeDevice(); },
        "removeDevice");
    question->addWidget(m_remove);
    question->addWidget(
        namedTiny(
            QStringLiteral("Not now"), PaletteMember::inkSoft, [this] { emit closeRequested(); }, "notNow"),
        0, Qt::AlignLeft);
    stack->addWidget(m_question);

    m_hiddenNote = new Why(QStringLiteral("Your details are never sent to a device while you are on a call or sharing "
                                          "your screen. Hang up and open this again."),
                           PaletteMember::caution);
    m_hiddenNote->setObjectName(QStringLiteral("sendHidden"));
    stack->addWidget(m_hiddenNote);
    // The gap and the button share one widget, so hiding it during a call takes the space away
    // too.
    m_send = new QWidget();
    auto* sendStack = plainStack(m_send, 0);
    sendStack->addSpacing(14);
    sendStack->addWidget(namedTiny(
                             QStringLiteral("Send my details to ") + name, PaletteMember::inkSoft,
                             [this] { send(); }, "sendDetails"),
                         0, Qt::AlignLeft);
    stack->addWidget(m_send);

    m_outcome = new Outcome(m_model->said(), m_model->problem());
    m_outcome->setObjectName(QStringLiteral("outcome"));
    stack->addWidget(m_outcome);
    m_screen->addContent(page);

    connect(m_model, &DevicesModel::busyChanged, this, &ItemsGrantView::refresh);
    connect(m_model, &DevicesModel::saidChanged, this, &ItemsGrantView::refresh);
    connect(m_model, &DevicesModel::problemChanged, this, &ItemsGrantView::refresh);
    connect(m_watch, &CallWatch::onCallChanged, this, &ItemsGrantView::refresh);
    connect(m_watch, &CallWatch::capturingChanged, this, &ItemsGrantView::refresh);
    // Sets the first visibility, as nothing above hides a part. It uses the remove button, the
    // question, the note, the send part and the outcome, so all of them must exist by now.
    refresh();
}

void ItemsGrantView::refresh()
{
    m_remove->setGoEnabled(!m_model->busy());
    m_question->setVisible(!m_sent);
    // Either sign is enough: with no call but a captured screen, the note shows and the send
    // button goes. Once m_sent is set, both stay hidden whatever the watch says.
    const bool hidden = m_watch->onCall() || m_watch->capturing();
    m_hiddenNote->setVisible(hidden && !m_sent);
    m_send->setVisible(!hidden && !m_sent);
    m_outcome->setTexts(m_model->said(), m_model->problem());
}

void ItemsGrantView::removeDevice()
{
    // Checked here as well, so that a second removal does not depend on the button having been
    // disabled in time.
    if (m_model->busy()) return;
    QPointer<ItemsGrantView> self(this);
    afterWork(this, m_model->run(m_model->remove(m_device)), [self](bool succeeded) {
        if (!self || !succeeded) return;
        emit self->deviceRemoved();
        // A receiver of deviceRemoved may delete the sheet, so the pointer is tested again before
        // the second signal.
        if (self) emit self->closeRequested();
    });
}

void ItemsGrantView::send()
{
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    QPointer<ItemsGrantView> self(this);
    // The work holds the identity and its own copy of the device, not the sheet, so closing the
    // sheet while it runs leaves it nothing dangling.
    afterWork(this, m_model
        ->run([identity, device = m_device]() -> std::optional<std::string> {
            identity->grantItems(device);
            return grantedSentence(device);
        }),
            [self](bool succeeded) {
            if (!self || !succeeded) return;
            // Set before refresh(), which reads it to hide the question and the send button.
            // Nothing sets it back, so a second grant needs a new sheet. The signal comes last
            // because its receiver may close the sheet.
            self->m_sent = true;
            self->refresh();
            emit self->detailsSent();
        });
}

} // namespace velmora::app
