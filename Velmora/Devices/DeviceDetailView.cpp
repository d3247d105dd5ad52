/*
 * Shows one device and runs the actions that fit it, redrawing the whole page from a few flags and
 * the model's state. Signals of the model and the call watch lead to redraw(), which empties the
 * page and builds it again, with addActions() choosing between the list of actions and a
 * confirming block. Pressing an action sets the flags through turnTo() or opens the grant sheet;
 * confirming runs the work through the model, and success changes the flags and redraws. The
 * device is a copy held by the view, so its own texts do not follow the listing.
 */
#include "Velmora/Devices/DeviceDetailView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DeviceDetailWords.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Devices/ItemsGrantView.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/ClearLayout.h"
#include "Velmora/Style/Screen.h"
#include "VelmoraVault/Portable/PortableIdentity.h"

#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

// Ink and quiet share one tint for buttons, unlike lineColour, which tells them apart for text.
PaletteMember tintOf(Tone tone)
{
    switch (tone) {
    case Tone::amber: return PaletteMember::caution;
    case Tone::alarm: return PaletteMember::negative;
    case Tone::ink:
    case Tone::quiet: break;
    }
    return PaletteMember::ink;
}

// The box has no parent yet; the layout it is added to adopts it, and the wrapped widget with it.
QWidget* spaced(QWidget* widget, int above)
{
    auto* box = new QWidget();
    auto* stack = plainStack(box, 0);
    stack->addSpacing(above);
    stack->addWidget(widget);
    return box;
}

} // namespace

DeviceDetailView::DeviceDetailView(DevicesModel& model, DeviceSummary device, CallWatch* watch, QWidget* parent)
    : QWidget(parent), m_model(&model), m_device(std::move(device)), m_watch(watch ? watch : &CallWatch::shared())
{
    setObjectName(QStringLiteral("deviceDetailView"));
    m_screen = deviceScreen(this, QStringLiteral("My devices"), SpineKind::mark, HowSection::devices, *m_model,
                            [this] { emit closeRequested(); });
    // The page and its stack must exist before the first redraw() at the end of the constructor,
    // which fills them.
    m_page = new QWidget();
    m_page->setObjectName(QStringLiteral("detailPage"));
    m_pageStack = plainStack(m_page, 0);
    m_screen->addContent(m_page);

    // One loop can connect these signals because they share one type; a signal with other
    // parameters needs its own connect.
    for (auto signal : {&DevicesModel::busyChanged, &DevicesModel::listingChanged, &DevicesModel::problemChanged,
                        &DevicesModel::saidChanged, &DevicesModel::nowChanged, &DevicesModel::zoneChanged})
        connect(m_model, signal, this, &DeviceDetailView::redraw);
    connect(m_watch, &CallWatch::onCallChanged, this, &DeviceDetailView::redraw);
    connect(m_watch, &CallWatch::capturingChanged, this, &DeviceDetailView::redraw);
    redraw();
}

// Nothing on the page outlives a redraw, so what must survive is kept in the flags, the model or
// the set of unfolded blocks taken here.
void DeviceDetailView::redraw()
{
    // Read before the page is cleared, since the widgets that know which blocks are open are
    // deleted with it. The end of the redraw opens the same blocks again.
    const QSet<QString> unfolded = openDetails(m_page);
    clearLayout(m_pageStack);
    // One reading of the clock for every text of this drawing.
    const Date now = m_model->now();
    const std::string zone = m_model->zoneID();

    const DetailLede lede = m_removed ? removedLede(m_device) : detailLede(m_device, now, zone);
    m_pageStack->addWidget(namedLede(lede.headline, lede.sentence, lede.tone, "detailLede"));
    m_pageStack->addWidget(spaced(
        namedDetails(QStringLiteral("Details"), detailLines(m_device, now, zone, m_removed), "detailDetails"), 22));
    m_pageStack->addWidget(
        namedDetails(QStringLiteral("More about this device"), moreLines(m_device, zone), "moreDetails"));
    m_pageStack->addWidget(new Hairline(PaletteMember::rule));

    auto* area = new QWidget();
    area->setObjectName(QStringLiteral("actionArea"));
    auto* areaStack = plainStack(area, 22);
    // Created without a parent on purpose: addActions() may place it among the actions, and the
    // parent it then has tells the check below not to place it a second time.
    auto* outcome = new Outcome(m_model->said(), m_model->problem());
    outcome->setObjectName(QStringLiteral("outcome"));
    addActions(areaStack, now, zone, outcome);
    m_pageStack->addWidget(spaced(area, 28));
    if (!outcome->parent()) m_pageStack->addWidget(spaced(outcome, 18));
    reopenDetails(m_page, unfolded);
}

void DeviceDetailView::addActions(QVBoxLayout* stack, Date now, const std::string& zone, Outcome* outcome)
{
    // After a removal no actions are drawn, and the outcome keeps no parent, so redraw() still
    // shows its sentence below the area.
    if (m_removed) return;
    const std::optional<DeviceListing>& listing = m_model->listing();
    const DetailArea area = detailArea(m_device, listing, m_confirming, m_replacing);
    if (area == DetailArea::normal) {
        for (const DetailButton& button : normalActions(m_device)) {
            // What a done reset said stands where its button stood, so that
            // it reads as the reset's result and not as the next action's.
            if (m_resetDone && button.does == DetailButton::Does::reset) {
                stack->addWidget(outcome);
                continue;
            }
            const char* name = button.does == DetailButton::Does::grant   ? "checkItIsYours"
                               : button.does == DetailButton::Does::reset ? "resetSigning"
                                                                          : "removeDevice";
            // Copied because the button belongs to a list that is gone by the time the press
            // comes.
            const DetailButton::Does does = button.does;
            stack->addWidget(namedGo(
                qText(button.title), tintOf(button.tint), true,
                [this, does] {
                    if (does == DetailButton::Does::grant) return openGrant();
                    if (does == DetailButton::Does::reset)
                        turnTo(false, true);
                    else
                        turnTo(true, false);
                },
                name));
        }
        return;
    }
    // A confirming block replaces the whole list of actions and sits closer together, 18 apart
    // instead of the 22 set by redraw().
    stack->setSpacing(18);
    // Being on a call or having the screen captured only matters to the block for removing another
    // device; the other two blocks do not take it.
    const bool alerted = m_watch->onCall() || m_watch->capturing();
    const ConfirmBlock block = area == DetailArea::removeThis ? removeThisBlock(m_device, listing)
                               : area == DetailArea::removeOther
                                   ? removeOtherBlock(m_device, listing, now, zone, alerted)
                                   : resetBlock(m_device);
    stack->addWidget(namedLede(block.headline, block.sentence, block.tone, "confirmLede"));
    if (!block.details.empty())
        stack->addWidget(namedDetails(QStringLiteral("Details"), block.details, "confirmDetails"));
    // Taken once per drawing; busyChanged leads to a redraw, which reads it again. The actions
    // themselves also check busy() before they start.
    const bool idle = !m_model->busy();
    // A block may come without a confirming button, in which case the way back below is the only
    // thing to press.
    if (block.button) {
        if (area == DetailArea::reset)
            stack->addWidget(namedGo(
                qText(*block.button), PaletteMember::positive, idle, [this, now] { reset(now); }, "resetIt"));
        else if (area == DetailArea::removeThis)
            stack->addWidget(namedGo(
                qText(*block.button), PaletteMember::negative, idle, [this, now] { removeThis(now); },
                "confirmRemove"));
        else
            stack->addWidget(namedGo(
                qText(*block.button), PaletteMember::negative, idle, [this] { removeOther(); }, "confirmRemove"));
    }
    const bool resetting = area == DetailArea::reset;
    stack->addWidget(namedTiny(resetting ? QStringLiteral("Not now") : QStringLiteral("Keep it"),
                               PaletteMember::inkSoft, [this] { turnTo(false, false); },
                               resetting ? "notNow" : "keepIt"),
                     0, Qt::AlignLeft);
}

// A failure leaves the flags alone, so the confirming block stays and the person can try again.
// Success ends the confirmation and marks the device as removed.
void DeviceDetailView::removeOther()
{
    if (m_model->busy()) return;
    // The view may be closed while the work runs, so the callback goes through a guarded pointer
    // and does nothing once the view is gone.
    QPointer<DeviceDetailView> self(this);
    afterWork(this, m_model->run(m_model->remove(m_device)), [self](bool succeeded) {
        if (!self || !succeeded) return;
        self->m_confirming = false;
        self->m_removed = true;
        self->redraw();
    });
}

// Removes this computer itself, so it calls the identity directly instead of the model's remove(),
// and builds the sentence for the result inside the work.
void DeviceDetailView::removeThis(Date now)
{
    if (m_model->busy()) return;
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    QPointer<DeviceDetailView> self(this);
    afterWork(this, m_model
        ->run([identity, device = m_device, now, zone = m_model->zoneID()]() -> std::optional<std::string> {
            return thisRemovedSentence(identity->removeThisDevice(), device, now, zone);
        }),
            [self](bool succeeded) {
            // Once this computer has asked to leave, leaving is not offered
            // again, nor is keeping it.
            if (!self || !succeeded) return;
            self->m_confirming = false;
            self->m_removed = true;
            self->redraw();
        });
}

// Follows the same path as removeThis(), but the device stays on the list: success sets
// m_resetDone instead of m_removed, so the other actions are offered again.
void DeviceDetailView::reset(Date now)
{
    if (m_model->busy()) return;
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    QPointer<DeviceDetailView> self(this);
    afterWork(this, m_model
        ->run([identity, device = m_device, now, zone = m_model->zoneID()]() -> std::optional<std::string> {
            return DevicesWords::replaceOutcome(identity->replaceKey(), device, now, zone);
        }),
            [self](bool succeeded) {
            // A done reset is not offered again; what else fits this
            // computer is, below the sentence that says what was done.
            if (!self || !succeeded) return;
            self->m_replacing = false;
            // Stays set for the life of the view. Turning to another block clears the sentence,
            // yet the reset button does not come back.
            self->m_resetDone = true;
            self->redraw();
        });
}

// Both flags false means the normal list of actions. They change before the texts are cleared, so
// that a redraw set off by saidChanged or problemChanged already draws the new block.
void DeviceDetailView::turnTo(bool confirming, bool replacing)
{
    m_confirming = confirming;
    m_replacing = replacing;
    m_model->setSaid(std::nullopt);
    m_model->setProblem(std::nullopt);
    redraw();
}

void DeviceDetailView::openGrant()
{
    m_granting = true;
    if (m_sheet) m_sheet->reject();
    // The grant view gets the same model and watch, so what it does shows up here through the
    // signals connected in the constructor.
    auto* grant = new ItemsGrantView(*m_model, m_device, m_watch);
    // A removal made on the grant sheet is this sheet's too.
    connect(grant, &ItemsGrantView::deviceRemoved, this, [this] {
        // Sets the same flags as a successful removeOther(), so the page ends up in the same state
        // whichever sheet made the removal.
        m_confirming = false;
        m_removed = true;
        redraw();
    });
    // Once the details went, the device no longer waits for them: neither
    // its note nor the way to the sheet stays.
    connect(grant, &ItemsGrantView::detailsSent, this, [this] {
        // Changes the view's own copy, because that copy and not the listing decides which actions
        // normalActions() returns.
        m_device.waitingForItemsGrant = false;
        redraw();
    });
    m_sheet = presentSheet(this, grant, [this] { m_granting = false; });
}

} // namespace velmora::app
