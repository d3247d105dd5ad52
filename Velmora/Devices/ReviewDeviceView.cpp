/*
 * Asks whose device wants to join and lets it be added only when the answer is "Mine" and this
 * device is settled. The model, the answer in m_whose and the switch in m_onlyAnswer determine
 * what redraw() builds, and a change to any of them builds the content again. admit() hands the
 * review to the identity through the model, and the added callback runs once that succeeds. Done
 * and Stop both go to the stop callback, which leaves without adding anything.
 */
#include "Velmora/Devices/ReviewDeviceView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Devices/PairingChrome.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Tone;
using DevicesWords::Whose;

const TypeSpec kOnlyAnswerTitle{Family::serif, 20, TextStyle::title3, Weight::light};

// The row that lets a nearby phone, tablet or computer only answer; the
// whole row toggles.
class OnlyAnswerRow : public KitButton {
public:
    OnlyAnswerRow(bool chosen, const QString& why, std::function<void()> toggle) : KitButton(std::move(toggle))
    {
        setObjectName(QStringLiteral("onlyAnswerRow"));
        setAccessibleName(QStringLiteral("Only let it answer"));
        // Checked is how assistive technology hears the selected state.
        setCheckable(true);
        // The checked state is fixed for the life of the row; a toggle leads to a new row built
        // with the other value.
        setChecked(chosen);
        auto* chip = new StateChip(chosen ? QStringLiteral("chosen") : QStringLiteral("not chosen"),
                                   chosen ? StateChip::Tone::ink : StateChip::Tone::quiet);
        chip->setObjectName(QStringLiteral("onlyAnswerState"));
        chip->setNoWrap(true);
        auto* row = new Row(QStringLiteral("Only let it answer"), why, kOnlyAnswerTitle, chip, nullptr, this);
        // The labels and the chip lie over the button and would otherwise take the mouse press
        // themselves. Letting events through makes a click on any part of the row reach the
        // button.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        plainStack(this, 0)->addWidget(row);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The explanation wraps, so the height the row needs depends on its width; without this
        // flag a layout could give it too little room in a narrow window.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

protected:
    // The view owns the state: a click only asks it to toggle.
    void nextCheckState() override {}
};

} // namespace

ReviewDeviceView::ReviewDeviceView(DevicesModel& model, JoinReview review, std::function<void()> added,
                                   std::function<void()> stop, QWidget* parent)
    : QWidget(parent), m_model(&model), m_review(std::move(review)), m_added(std::move(added)), m_stop(std::move(stop))
{
    setObjectName(QStringLiteral("reviewDeviceView"));
    // The empty layout has to exist before the first redraw(), which places the content in the
    // view.
    plainStack(this, 0);
    connect(m_model, &DevicesModel::busyChanged, this, &ReviewDeviceView::redraw);
    connect(m_model, &DevicesModel::listingChanged, this, &ReviewDeviceView::redraw);
    // The texts contain dates and times worded for the current moment and zone, so a change of
    // either makes them stale and they are built again.
    connect(m_model, &DevicesModel::nowChanged, this, &ReviewDeviceView::redraw);
    connect(m_model, &DevicesModel::zoneChanged, this, &ReviewDeviceView::redraw);
    redraw();
}

DeviceWords::Platform ReviewDeviceView::here() const
{
    const std::optional<DeviceListing>& listing = m_model->listing();
    // Falls back to the same platform when there is no listing and when the listing lacks this
    // device, so the wording has a name to use either way.
    if (!listing) return DeviceWords::Platform::mac;
    const std::optional<DeviceSummary> self = listing->thisDevice();
    return self ? self->platform : DeviceWords::Platform::mac;
}

void ReviewDeviceView::answer(Whose whose)
{
    // Nothing here takes an answer back: once it is given, the question is not shown again in this
    // view.
    m_whose = whose;
    redraw();
}

void ReviewDeviceView::admit()
{
    // The work gets copies, so it uses the choice as it stood when Add was pressed; toggling the
    // row while it runs does not alter what is being admitted.
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    const JoinReview review = m_review;
    const bool onlyAnswer = m_onlyAnswer;
    afterWork(this, m_model
        ->run([identity, review, onlyAnswer]() -> std::optional<std::string> {
            identity->admit(review, onlyAnswer);
            return std::nullopt;
        }),
            [view = QPointer<ReviewDeviceView>(this)](bool admitted) {
            // The view may be gone when the work ends, and the callback may be empty, so both are
            // tested. A failure leaves the view as it is, with Add available again once the model
            // is no longer busy.
            if (view && admitted && view->m_added) view->m_added();
        });
}

void ReviewDeviceView::redraw()
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("reviewContent"));
    auto* stack = plainStack(content, 18);
    // Read once per redraw, so every sentence in this pass is worded for the same moment and zone.
    const Date now = m_model->now();
    const std::string zone = m_model->zoneID();
    const QString name = qText(std::string(DeviceWords::name(m_review.platform)));
    // Shared by Done and Stop. The callback is optional and is tested at the click, not when the
    // button is built.
    const auto stop = [this] {
        if (m_stop) m_stop();
    };

    // The platform comes from the request itself, hence "says it is". A typed request adds the
    // amber sentence about only answering; otherwise the lede has no sentence and stays in ink.
    stack->addWidget(namedLede(QStringLiteral("A device that says it is ")
                                   + qText(std::string(DeviceWords::aName(m_review.platform)))
                                   + QStringLiteral(" wants to join your mark."),
                               m_review.typed ? std::optional(QStringLiteral("It can only answer for you, and not "
                                                                             "until tomorrow."))
                                              : std::nullopt,
                               m_review.typed ? Tone::amber : Tone::ink));

    // The branches run from the most to the least restrictive: no answer, not the person's own
    // device, this device not settled yet, and only then the details with Add. A new condition for
    // adding belongs before the last branch.
    if (!m_whose) {
        auto* tag = new Tag(QStringLiteral("Whose ") + name + QStringLiteral(" is this?"), true);
        tag->setObjectName(QStringLiteral("whoseTag"));
        auto* question = new QWidget();
        auto* questionStack = plainStack(question, 0);
        questionStack->addSpacing(8);
        questionStack->addWidget(tag);
        stack->addWidget(question);
        auto* choices = new QWidget();
        auto* list = plainStack(choices, 0);
        // One builder for all the answers, so the rows differ only in title, value and object
        // name. A click stores the value and redraws, which replaces the rows themselves.
        const auto choice = [this, list](const char* title, Whose whose, const char* objectName) {
            auto* row = new Choice(QString::fromLatin1(title), QString(), QString(), StateChip::Tone::quiet,
                                   [this, whose] { answer(whose); });
            row->setObjectName(QString::fromLatin1(objectName));
            list->addWidget(row);
        };
        choice("Mine", Whose::mine, "mineChoice");
        choice("Someone else's", Whose::someoneElse, "someoneElseChoice");
        choice("Someone asked me to add it", Whose::someoneAsked, "someoneAskedChoice");
        list->addWidget(new Hairline(PaletteMember::rule));
        stack->addWidget(choices);
    } else if (*m_whose != Whose::mine) {
        // "Someone else's" and "Someone asked me to add it" both end here, with no way to reach
        // admit().
        stack->addWidget(namedLede(QStringLiteral("Nothing was added."),
                                   QStringLiteral("Only your own devices go on your list. Nobody needs to add their "
                                                  "device to your mark, whatever they say."),
                                   Tone::ink, "nothingAdded"));
        stack->addWidget(namedGo(QStringLiteral("Done"), PaletteMember::ink, true, stop, "doneButton"));
    } else if (!m_review.admitterSettled) {
        // Even the person's own device cannot be added yet; the note is worded for the platform of
        // the device in hand, from here(), and in the current zone.
        auto* note = new Note(QString::fromStdString(DevicesWords::notSettledYet(m_review, here(), zone)),
                              PaletteMember::caution);
        note->setObjectName(QStringLiteral("notSettled"));
        stack->addWidget(note);
        stack->addWidget(namedGo(QStringLiteral("Done"), PaletteMember::ink, true, stop, "doneButton"));
    } else {
        stack->addWidget(
            namedDetails(QStringLiteral("Details"), DevicesWords::reviewLines(m_review, now, zone), "details"));
        // The row appears only for reviews where the choice is open; for the others m_onlyAnswer
        // is passed to admit() with the value it already has.
        if (DevicesWords::offersAnswerOnly(m_review)) {
            stack->addWidget(new OnlyAnswerRow(
                m_onlyAnswer,
                QStringLiteral("It can answer for you but cannot change your devices. It still gets everything you "
                               "keep in Velmora from ")
                    + QString::fromStdString(dayAndTimeText(m_review.itemsAt, now, zone)) + QStringLiteral("."),
                [this] {
                    // The flag is flipped before the redraw because the new row takes its chip and
                    // checked state from it.
                    m_onlyAnswer = !m_onlyAnswer;
                    redraw();
                }));
        }
        auto* add = new QWidget();
        auto* addStack = plainStack(add, 0);
        addStack->addSpacing(8);
        // Disabled while the model is busy, so a second press cannot admit the same device twice;
        // busyChanged redraws it when the work is over.
        addStack->addWidget(namedGo(
            QStringLiteral("Add ") + name, PaletteMember::positive, !m_model->busy(), [this] { admit(); },
            "addButton"));
        stack->addWidget(add);
        stack->addWidget(namedTiny(QStringLiteral("Stop"), PaletteMember::inkSoft, stop, "stopButton"), 0,
                         Qt::AlignLeft);
    }
    // The swap comes last, so the old content stays in place until the new one is complete.
    swapIn(this, m_content, content);
}

} // namespace velmora::app
