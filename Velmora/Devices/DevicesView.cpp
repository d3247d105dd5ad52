/*
 * Draws the devices screen from the model's listing and opens sheets over it. Six model signals
 * lead to one redraw(), which settles the banners first and then empties and refills the sections
 * below them. The free functions ahead of the class methods turn a listing and a given time into
 * words and tones, without reading the clock or touching a widget. A pressed row or button ends in
 * one of the open functions, which notes what is showing and hands the new content to present().
 * The first show event asks the model for a reading, and later ones do not.
 */
#include "Velmora/Devices/DevicesView.h"

#include "Velmora/Devices/DeviceBanners.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DeviceDetailView.h"
#include "Velmora/Devices/DeviceDetailWords.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Devices/EndMarkView.h"
#include "Velmora/Devices/RecoveryKitView.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/ClearLayout.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Portable/PortableUnavailable.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Kind;
using DeviceWords::Platform;
using DeviceWords::Tone;
using ChipTone = StateChip::Tone;

// A browser is "not used lately" after thirty days.
constexpr double kUnusedSeconds = 2592000;

const TypeSpec kRowTitle{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kHistoryLine{Family::mono, 11, TextStyle::caption, Weight::regular};

// Adds `widget` with fixed space above and below it.
void addSpaced(QVBoxLayout* stack, QWidget* widget, int above, int below)
{
    // Zero adds no spacing item. The two stacks filled through here have a spacing of 0
    // themselves, so these gaps are the only ones between their widgets.
    if (above > 0) stack->addSpacing(above);
    stack->addWidget(widget);
    if (below > 0) stack->addSpacing(below);
}

// A plain button whose look is a row: the device's or the kit's.
class RowButton : public KitButton {
public:
    RowButton(const QString& what, const QString& why, const DeviceChip& chip, std::function<void()> action)
        : KitButton(std::move(action))
    {
        // The title is drawn by the child row and is not given to KitButton, so assistive tools
        // have to get it here.
        setAccessibleName(what);
        auto* state = new StateChip(qText(chip.text), chip.tone);
        state->setObjectName(QStringLiteral("rowChip"));
        state->setNoWrap(true);
        m_chip = state;
        auto* row = new Row(what, why, kRowTitle, state, nullptr, this);
        row->setObjectName(QStringLiteral("deviceRow"));
        // The row covers the whole button. Unless it lets mouse events through, it takes the click
        // and the button's action does not run.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row = row;
        plainStack(this, 0)->addWidget(row);
        // With height-for-width set, the layout around the button asks how tall it must be at the
        // width it gets, so text that wraps on a narrow window still has room.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    Row* m_row;
    StateChip* m_chip;
};

} // namespace

// The first test that holds returns, so the order is the ranking. A device that cannot answer and
// was also added an hour ago reads "Can't answer", not "Added recently". Moving a test changes
// which word wins when several fit.
DeviceChip deviceChip(const DeviceSummary& device, Date now)
{
    if (device.watchCannotAnswer) return {"Can't answer", ChipTone::warn};
    if (device.waitingForItemsGrant) return {"Needs your OK", ChipTone::warn};
    // Only a time still ahead counts: once `now` reaches answersFrom, the later tests decide.
    if (device.answersFrom && *device.answersFrom > now) return {"Waiting a day", ChipTone::warn};
    // This computer and a recovery entry are left out, however new they are. The end is exclusive:
    // at exactly addedAt plus kRecentlyAddedSeconds the word is gone.
    if (device.kind != Kind::recovery && now < device.addedAt.adding(kRecentlyAddedSeconds) && !device.isThisDevice)
        return {"Added recently", ChipTone::warn};
    // A browser with no recorded use is measured from the day it was added. Added 40 days ago and
    // never used gives 3456000 seconds, above 2592000, so it is flagged; exactly 30 days is not
    // yet enough.
    if (device.platform == Platform::browser &&
        now.secondsSince(device.lastUsedAt.value_or(device.addedAt)) > kUnusedSeconds)
        return {"Not used lately", ChipTone::warn};
    if (device.platform == Platform::mac && device.presence == DeviceWords::Presence::userPresence)
        return {"No Touch ID", ChipTone::warn};
    // Reached by a browser only when it is neither new nor long unused, so those two words hide
    // this one.
    if (device.custody == DeviceWords::Custody::software) return {"Web browser", ChipTone::warn};
    if (device.custody == DeviceWords::Custody::attestationRefused)
        return {"Not a verified Apple device", ChipTone::warn};
    // A browser is not expected to check in, so it ends here with an empty, quiet chip, as does a
    // device that has checked in.
    if (device.platform == Platform::browser || device.hasCheckedIn) return {"", ChipTone::quiet};
    if (device.isThisDevice) return {"", ChipTone::quiet};
    // What is left is another device, not a browser, with no check-in and nothing else to report.
    return {"Hasn't checked in", ChipTone::warn};
}

// Text and tone are settled apart: without a kitMadeAt the text stays empty, yet the tone can
// still be a warning.
DeviceChip kitChip(const DeviceListing& listing, std::string_view zone)
{
    DeviceChip chip;
    // The zone decides which day is shown, since one moment can fall on two dates. A kit made on 5
    // March there reads "made Mar 5".
    if (listing.kitMadeAt) chip.text = "made " + posixDateFormatter("MMM d", zone).string(*listing.kitMadeAt);
    chip.tone = listing.kitIsOlder || listing.kitWasUsed ? ChipTone::warn : ChipTone::quiet;
    return chip;
}

// Only exactly 1 takes the singular, so an empty list reads "0 devices.".
std::string deviceCountHeading(std::size_t count)
{
    return count == 1 ? std::string("1 device.") : std::to_string(count) + " devices.";
}

std::string rowTitle(const DeviceSummary& device)
{
    return device.isThisDevice ? DeviceWords::thisName(device.platform) : deviceName(device);
}

std::optional<RecentLede> recentLede(const DeviceListing& listing, Date now, std::string_view zone)
{
    if (listing.waiting) return std::nullopt;
    const std::optional<DeviceSummary> recent = listing.recentlyAdded(now);
    // The lede tells the person to remove the device if it is not theirs, which would make no
    // sense for the computer they are using.
    if (!recent || recent->isThisDevice) return std::nullopt;
    // aName() gives words meant for the middle of a sentence, so the first letter is raised here.
    return RecentLede{upperCasedFirst(DeviceWords::aName(recent->platform)) + " was added " +
                          agoText(recent->addedAt, now) + ".",
                      "If it is not your own " + std::string(DeviceWords::name(recent->platform)) + ", remove it now.",
                      DevicesWords::recentWarning(*recent, now, zone)};
}

DevicesView::DevicesView(DevicesModel& model, FilePanels& panels, CallWatch* watch, QWidget* parent)
    : QWidget(parent), m_model(&model), m_panels(&panels), m_watch(watch ? watch : &CallWatch::shared())
{
    setObjectName(QStringLiteral("devicesView"));
    // deviceScreen() also clears sentences left on the model. It runs before the signals are
    // connected and before the first drawing, so neither sees an old sentence.
    m_screen = deviceScreen(this, QStringLiteral("My devices"), SpineKind::mark, HowSection::devices, *m_model,
                            [this] { emit closeRequested(); });

    m_page = new QWidget();
    m_page->setObjectName(QStringLiteral("devicesPage"));
    m_pageStack = plainStack(m_page, 0);
    // Banners and sections sit in separate containers so that redraw() can empty the sections
    // while a banner that has not changed stays alive.
    m_banners = new QWidget(m_page);
    m_banners->setObjectName(QStringLiteral("devicesBanners"));
    m_bannerStack = plainStack(m_banners, 0);
    m_pageStack->addWidget(m_banners);
    m_sections = new QWidget(m_page);
    m_sections->setObjectName(QStringLiteral("devicesSections"));
    m_sectionStack = plainStack(m_sections, 0);
    m_pageStack->addWidget(m_sections);
    m_screen->addContent(m_page);

    // The list holds plain member pointers, so every signal in it must have the same signature.
    // One with other parameters needs its own connect.
    for (auto signal : {&DevicesModel::busyChanged, &DevicesModel::listingChanged, &DevicesModel::problemChanged,
                        &DevicesModel::saidChanged, &DevicesModel::nowChanged, &DevicesModel::zoneChanged})
        connect(m_model, signal, this, &DevicesView::redraw);
    // Draws what the model holds already; without this the page would stay blank until a signal
    // came.
    redraw();
}

void DevicesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget is shown again, and only the first should start a
    // reading.
    if (m_shownOnce) return;
    m_shownOnce = true;
    m_model->refresh();
}

void DevicesView::redrawBanners()
{
    const std::optional<DeviceListing>& listing = m_model->listing();
    // m_bannerKey starts out empty, which differs even from a default key, so the first call gets
    // past the comparison below.
    BannerKey key;
    if (listing) key = BannerKey{true, listing->rotationRequest, listing->waiting, listing->unprovenChange};
    // A change of the clock, the busy state or a sentence leaves the key as it was, so the banners
    // are kept. Anything new that a banner is to react to from here must become part of BannerKey.
    if (m_bannerKey == key) return;
    m_bannerKey = key;
    clearLayout(m_bannerStack);
    // Without a listing the old banners are already cleared above, and the strip stays empty.
    if (!listing) return;
    // A rotation request can stand together with one of the two below, which exclude each other:
    // when a change is waiting, the unproven line is not shown.
    if (listing->rotationRequest) {
        auto* banner = new RotationBanner(*m_model, *listing->rotationRequest);
        addSpaced(m_bannerStack, banner, 0, 28);
    }
    if (listing->waiting) {
        auto* banner = new HoldBanner(*m_model, *listing->waiting, m_watch);
        addSpaced(m_bannerStack, banner, 0, 28);
    } else if (listing->unprovenChange) {
        auto* block = new QWidget();
        block->setObjectName(QStringLiteral("unprovenBlock"));
        auto* stack = plainStack(block, 8);
        std::string line(DirectoryAddress::serviceName);
        line += " reports a change it cannot prove.";
        auto* why = new Why(qText(line), PaletteMember::inkQuiet);
        why->setObjectName(QStringLiteral("unprovenLine"));
        stack->addWidget(why);
        stack->addWidget(namedTiny(
                             QStringLiteral("Check this change"), PaletteMember::inkSoft,
                             [this] { checkChange(); }, "checkChange"),
                         0, Qt::AlignLeft);
        addSpaced(m_bannerStack, block, 0, 20);
    }
}

void DevicesView::redraw()
{
    redrawBanners();
    // Must be read before the layout is cleared, because the open state lives in the widgets about
    // to go. The blocks are matched by object name, so "recentDetails" and "historyDetails" have
    // to stay the same between drawings.
    const QSet<QString> unfolded = openDetails(m_sections);
    clearLayout(m_sectionStack);
    const std::optional<DeviceListing>& listing = m_model->listing();
    // Three cases without a listing: no problem yet means the reading is still awaited, a mark
    // that was not made gets no retry, and any other problem offers one.
    if (!listing) {
        if (!m_model->problem()) {
            auto* reading = new Tag(QStringLiteral("Reading your devices"), true);
            reading->setObjectName(QStringLiteral("readingTag"));
            m_sectionStack->addWidget(reading, 0, Qt::AlignLeft);
        } else if (*m_model->problem() == QString::fromUtf8(PortableUnavailable::markNotMadeSentence)) {
            // Nothing is left to read again: the mark went with its key.
            m_sectionStack->addWidget(namedLede("Your mark was not made.", m_model->problem()->toStdString(),
                                                Tone::ink, "markNotMade"));
        } else {
            m_sectionStack->addWidget(namedLede("Your devices couldn't be read.", m_model->problem()->toStdString(),
                                                Tone::ink, "readFailed"));
            // The retry needs only the model, so it holds a guarded pointer to that and does
            // nothing if the model is gone.
            QPointer<DevicesModel> model(m_model);
            m_sectionStack->addSpacing(18);
            m_sectionStack->addWidget(namedTiny(
                                          QStringLiteral("Try again"), PaletteMember::inkSoft,
                                          [model] {
                                              if (model) model->refresh();
                                          },
                                          "readAgain"),
                                      0, Qt::AlignLeft);
        }
        return;
    }

    // One reading of the clock for the whole drawing.
    const Date now = m_model->now();
    const std::string zone = m_model->zoneID();

    if (const std::optional<RecentLede> recent = recentLede(*listing, now, zone)) {
        m_sectionStack->addWidget(namedLede(recent->headline, recent->sentence, Tone::amber, "recentLede"));
        addSpaced(m_sectionStack,
                  namedDetails(QStringLiteral("Details"), {{recent->warning, Tone::amber}}, "recentDetails"), 0, 24);
    }

    const std::vector<DeviceSummary> entries = listing->deviceEntries();
    // Counts exactly the rows the loop below draws; the kit's row comes after it and is not added.
    auto* count = new Heading(qText(deviceCountHeading(entries.size())), 34, PaletteMember::ink);
    count->setObjectName(QStringLiteral("deviceCount"));
    addSpaced(m_sectionStack, count, 0, 20);

    for (const DeviceSummary& device : entries) {
        // The action keeps its own copy of the device, since `entries` ends with this call and the
        // click comes later.
        auto* row = new RowButton(qText(rowTitle(device)), qText(kindSentence(device.kind)), deviceChip(device, now),
                                  [this, device] { open(device); });
        row->setObjectName(QStringLiteral("deviceRow-") + qText(device.id.lowerText()));
        m_sectionStack->addWidget(row);
    }
    if (const std::optional<DeviceSummary> kit = listing->kitEntry()) {
        auto* row = new RowButton(QStringLiteral("Recovery kit"), qText(kindSentence(Kind::recovery)),
                                  kitChip(*listing, zone), [this] { openKit(); });
        row->setObjectName(QStringLiteral("kitRow"));
        m_sectionStack->addWidget(row);
    }
    m_sectionStack->addWidget(new Hairline(PaletteMember::rule));

    auto* actions = new QWidget();
    actions->setObjectName(QStringLiteral("devicesActions"));
    auto* actionStack = plainStack(actions, 22);
    // The enabled state is fixed when the button is made. It stays right because busyChanged leads
    // to a new drawing, and openAdding() checks again.
    actionStack->addWidget(namedGo(
        QStringLiteral("Add a device"), PaletteMember::positive, !m_model->busy(), [this] { openAdding(); },
        "addDevice"));
    // With a kit on the list, its row above already opens the same sheet, so the button is offered
    // only without one.
    if (!listing->kitEntry())
        actionStack->addWidget(
            namedTiny(
                QStringLiteral("Make a recovery kit"), PaletteMember::inkSoft, [this] { openKit(); }, "makeKit"),
            0, Qt::AlignLeft);
    addSpaced(m_sectionStack, actions, 28, 0);

    // Once there is a listing, a problem is shown here beneath it and the list stays on screen.
    auto* outcome = new Outcome(m_model->said(), m_model->problem());
    outcome->setObjectName(QStringLiteral("outcome"));
    addSpaced(m_sectionStack, outcome, 18, 0);

    if (!listing->history.empty()) {
        auto* lines = new QWidget();
        auto* lineStack = plainStack(lines, 10);
        for (const HistoryLine& line : listing->history) {
            auto* text =
                new KitText(qText(DevicesWords::historyLine(line, zone)), kHistoryLine, PaletteMember::inkQuiet);
            text->setObjectName(QStringLiteral("historyLine"));
            lineStack->addWidget(text);
        }
        auto* history = new Details(QStringLiteral("History"), lines);
        history->setObjectName(QStringLiteral("historyDetails"));
        addSpaced(m_sectionStack, history, 36, 0);
    }

    auto* ending = new QWidget();
    plainStack(ending, 4)->addWidget(namedTiny(
                                         QStringLiteral("Delete my mark everywhere"), PaletteMember::negative,
                                         [this] { openEnding(); }, "deleteMark"),
                                     0, Qt::AlignLeft);
    addSpaced(m_sectionStack, ending, 28, 0);
    // Comes last because a block can be opened again only after it has been built.
    reopenDetails(m_sections, unfolded);
}

void DevicesView::checkChange()
{
    // The work holds a share of the identity and nothing of this view, so the identity stays alive
    // until the work is done, even if the view is closed.
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    m_model->run([identity]() -> std::optional<std::string> {
        identity->checkWaitingChange();
        return std::nullopt;
    });
}

void DevicesView::present(QWidget* content, std::function<void()> closed)
{
    // This view shows one sheet at a time. The sheet deletes itself on closing, and m_sheet is a
    // QPointer, so it turns null then and the test does not meet a dead pointer.
    if (m_sheet) m_sheet->reject();
    m_sheet = presentSheet(this, content, std::move(closed));
}

void DevicesView::open(const DeviceSummary& device)
{
    m_opened = device;
    present(new DeviceDetailView(*m_model, device, m_watch), [this] { m_opened.reset(); });
}

void DevicesView::openAdding()
{
    if (m_model->busy()) return;
    // The signal goes out before m_addDevice is read, so a directly connected slot can still set
    // the maker in time for this press.
    emit addDeviceRequested();
    if (!m_addDevice) return;
    m_adding = true;
    present(m_addDevice(), [this] { m_adding = false; });
}

// Both the kit's row and "Make a recovery kit" lead here, and either way the sheet starts at its
// intro step.
void DevicesView::openKit()
{
    m_kit = true;
    present(new RecoveryKitView(*m_model, *m_panels, RecoveryKitView::Step::intro, std::nullopt, m_watch),
            [this] { m_kit = false; });
}

// Opening this sheet ends nothing yet; its button stays disabled until the phrase is typed.
void DevicesView::openEnding()
{
    m_ending = true;
    present(new EndMarkView(*m_model), [this] { m_ending = false; });
}

} // namespace velmora::app
