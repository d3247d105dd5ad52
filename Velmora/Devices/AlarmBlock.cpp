/*
 * Turns one alarm about the device list into the widget that explains it. AlarmBlock stores the
 * alarm and two callbacks, asks alarmScreen which screen fits, and builds that screen from the
 * data of the same alternative. The disagreement and fork screens take their wording from static
 * functions that need no widget, then lay out a lede, folded details and a button. A press on that
 * button goes back through the block's stored callbacks, which must therefore be callable.
 */
#include "Velmora/Devices/AlarmBlock.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Identity/RemovedView.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Support/Unicode.h"

#include <QLabel>
#include <QTimeZone>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

const TypeSpec kProof{Family::mono, 10, TextStyle::caption2, Weight::regular};

std::string service() { return std::string(DirectoryAddress::serviceName); }

// "this Mac", and "This Mac" where it begins a sentence.
std::string thisMac() { return DeviceWords::thisName(DeviceWords::Platform::mac); }
std::string thisMacFirst() { return upperCasedFirst(thisMac()); }

// A line of the signed versions that the person can select and copy, in
// the quiet colour of the appearance it is drawn in.
class ProofLine : public QLabel {
public:
    explicit ProofLine(const QString& text) : QLabel(text)
    {
        setObjectName(QStringLiteral("proofLine"));
        setFont(Typeface::font(kProof));
        setWordWrap(true);
        // Plain text is forced because QLabel otherwise guesses the format, and a line that looks
        // like markup would be rendered instead of shown character for character.
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The colour is worked out at paint time so the line follows a change of appearance. The
        // palette is set only when the colour differs: setPalette itself asks for a repaint, so
        // setting it on every paint would keep the label repainting without end.
        const QColor colour = Palette::colourFor(this, PaletteMember::inkQuiet);
        if (palette().color(QPalette::WindowText) != colour) {
            QPalette recoloured;
            recoloured.setColor(QPalette::WindowText, colour);
            recoloured.setColor(QPalette::Text, colour);
            setPalette(recoloured);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// Maps the alternative held by the alarm to its screen. Pick has no catch-all overload, so a new
// kind of alarm does not compile until a screen is chosen for it here.
AlarmScreen alarmScreen(const PortableAlarm& alarm)
{
    struct Pick {
        AlarmScreen operator()(const PortableAlarm::ListDisagrees&) const { return AlarmScreen::listOlder; }
        AlarmScreen operator()(const PortableAlarm::WaitSkipped&) const { return AlarmScreen::waitSkipped; }
        AlarmScreen operator()(const PortableAlarm::Fork&) const { return AlarmScreen::fork; }
        AlarmScreen operator()(const PortableAlarm::Removed&) const { return AlarmScreen::removed; }
        AlarmScreen operator()(const PortableAlarm::CannotSign&) const { return AlarmScreen::cannotSign; }
    };
    return std::visit(Pick{}, alarm.value);
}

// The explanation comes first among the folded lines and the given details follow in their own
// order in the quiet tone, so two details give three lines and none gives one.
AlarmWords ListDisagreesView::words(Why why, const std::vector<std::string>& details)
{
    AlarmWords words;
    // An older list needs no action and stays in plain ink; a skipped wait is amber in both its
    // lede and its explanation. A value added to Why would fall into the second branch unless it
    // gets its own.
    if (why == Why::older) {
        words.headline = concat({service(), " is showing an older list of your devices."});
        words.sentence = "You do not need to do anything.";
        words.tone = Tone::ink;
        words.lines.push_back({concat({service(), " is showing an older or different list of your devices than ",
                                       thisMac(), " last checked. Nothing has changed on ", thisMac(),
                                       ", and it keeps using the list it checked. You do not need to do anything. If "
                                       "this lasts more than a day, the directory is at fault, not your devices."}),
                               Tone::quiet});
    } else {
        words.headline = concat({service(), " applied a change before its wait ended."});
        words.sentence = concat({thisMacFirst(), " keeps using the list it checked."});
        words.tone = Tone::amber;
        words.lines.push_back({concat({service(),
                                       " applied a change to your devices before its wait ended. That should never "
                                       "happen. ",
                                       thisMacFirst(), " keeps using the list it checked."}),
                               Tone::amber});
    }
    for (const std::string& detail : details) words.lines.push_back({detail, Tone::quiet});
    return words;
}

ListDisagreesView::ListDisagreesView(Why why, std::vector<std::string> details, std::function<void()> retry,
                                     QWidget* parent)
    : QWidget(parent), m_why(why)
{
    setObjectName(QStringLiteral("listDisagreesView"));
    const AlarmWords said = words(why, details);
    auto* stack = plainStack(this, 18);
    stack->addWidget(namedLede(said.headline, said.sentence, said.tone, "alarmLede"));
    stack->addWidget(namedDetails(QStringLiteral("Details"), said.lines, "alarmDetails"));
    stack->addWidget(namedTiny(QStringLiteral("Try again"), PaletteMember::inkSoft, std::move(retry), "tryAgain"),
                     0, Qt::AlignLeft);
}

AlarmWords ForkAlarmView::words(const std::string& signer)
{
    // The braces fill AlarmWords by position: headline, sentence, tone, lines. Headline and
    // sentence are both strings, so swapping them, here or in the struct, would still compile and
    // show each text in the other's place.
    return {"A removed device signed again.",
            concat({thisMacFirst(), " keeps using the list it checked."}),
            Tone::amber,
            {{concat({service(), " showed ", thisMac(), " a list of your devices signed by ", signer,
                      ". A removed device should never sign again, so its secret may be in someone else's hands. ",
                      thisMacFirst(), " keeps using the list it checked."}),
              Tone::amber}}};
}

ForkAlarmView::ForkAlarmView(std::string signer, std::vector<std::string> proof, std::function<void()> newKit,
                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("forkAlarmView"));
    const AlarmWords said = words(signer);
    auto* stack = plainStack(this, 18);
    stack->addWidget(namedLede(said.headline, said.sentence, said.tone, "alarmLede"));
    stack->addWidget(namedDetails(QStringLiteral("Details"), said.lines, "alarmDetails"));
    auto* lines = new QWidget();
    lines->setObjectName(QStringLiteral("proofLines"));
    auto* lineStack = plainStack(lines, 4);
    for (const std::string& line : proof) lineStack->addWidget(new ProofLine(qText(line)));
    auto* versions = new Details(QStringLiteral("Both signed versions"), lines);
    versions->setObjectName(QStringLiteral("proofDetails"));
    stack->addWidget(versions);
    stack->addWidget(
        namedGo(QStringLiteral("Make a new recovery kit"), PaletteMember::caution, true, std::move(newKit), "newKit"));
}

AlarmBlock::AlarmBlock(PortableAlarm alarm, std::function<void()> retry, std::function<void()> newKit, QWidget* parent)
    : QWidget(parent), m_alarm(std::move(alarm)), m_retry(std::move(retry)), m_newKit(std::move(newKit))
{
    setObjectName(QStringLiteral("alarmBlock"));
    // The screens get small lambdas that go through this block, so a button and the block's own
    // retry or newKit call the same stored function. The lambdas hold a bare pointer to the block
    // and must not be called after it is gone.
    const auto callRetry = [this] { m_retry(); };
    switch (alarmScreen(m_alarm)) {
    case AlarmScreen::listOlder:
        // Each std::get in this switch names the alternative that alarmScreen mapped to its case.
        // The two must stay in step, since std::get throws when the variant holds another kind.
        m_screen = new ListDisagreesView(ListDisagreesView::Why::older,
                                         std::get<PortableAlarm::ListDisagrees>(m_alarm.value).details, callRetry);
        break;
    case AlarmScreen::waitSkipped:
        m_screen = new ListDisagreesView(ListDisagreesView::Why::waitSkipped,
                                         std::get<PortableAlarm::WaitSkipped>(m_alarm.value).details, callRetry);
        break;
    case AlarmScreen::fork: {
        const auto& fork = std::get<PortableAlarm::Fork>(m_alarm.value);
        m_screen = new ForkAlarmView(fork.signer.value_or(std::string()), fork.proof, [this] { m_newKit(); });
        break;
    }
    case AlarmScreen::removed: {
        const auto& removed = std::get<PortableAlarm::Removed>(m_alarm.value);
        // The alarm may not say who removed the device; by then stays empty and is passed on as
        // absent, not as an empty name.
        std::optional<QString> by;
        if (removed.by) by = qText(*removed.by);
        auto* view = new RemovedView(
            by, removed.on, QTimeZone::systemTimeZone(), [] {}, [] {});
        // Erasing and adding again belong to the home window's own removed
        // screen; here they would do nothing, so they are not offered.
        view->eraseButton()->hide();
        view->addAgainButton()->hide();
        m_screen = view;
        break;
    }
    case AlarmScreen::cannotSign:
        m_screen = new CannotSignView(std::get<PortableAlarm::CannotSign>(m_alarm.value).cause, true, callRetry);
        break;
    }
    plainStack(this, 0)->addWidget(m_screen);
}

} // namespace velmora::app
