/*
 * Shows the scan log's switch and its size, and lets the user turn keeping on or off or clear what
 * is kept. ScanLogSettings holds copies of the stored switch and the log's usage, and render()
 * rebuilds the rows from those copies alone. So each action first updates the copies and then
 * renders: refresh() rereads both, while toggle() changes just the switch. ScanLogView puts these
 * settings in a screen frame and reports a press of "Close" as a signal, leaving the closing to
 * its owner.
 */
#include "Velmora/Scanner/ScanLogView.h"

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Platform/Defaults.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace velmora::app {

QString ScanLogWords::note()
{
    // The store keeps its folders readable by this user alone; this computer
    // neither locks them away nor keeps them out of backups, so the sentence
    // says only what holds here.
    return QStringLiteral("Each time the scanner reads a card, or tries to, it can keep the photograph it read and "
                          "what the camera was doing, so a read that failed can be looked at later. It keeps ")
           + QStringLiteral("the last ") + QString::number(ScanLog::keepCount)
           + QStringLiteral(", on this Mac only, readable only by you. ") + QStringLiteral("Nothing is sent anywhere.");
}

// The count alone decides on "nothing"; the bytes are not looked at then. Sizes use units of a
// thousand with one decimal, so 4,200,000 bytes reads as 4.2 MB in an English locale.
QString ScanLogWords::kept(const ScanLog::Usage& usage)
{
    if (usage.count == 0) return QStringLiteral("nothing");
    return QString::number(usage.count) + QStringLiteral(" of ") + QString::number(ScanLog::keepCount)
           + QString::fromUtf8(" \u00b7 ") + QLocale().formattedDataSize(usage.bytes, 1, QLocale::DataSizeSIFormat);
}

// Either argument may be null, and the standard settings or a default log then takes its place.
// The switch is read here, but the log's usage is first asked for when the widget is shown.
ScanLogSettings::ScanLogSettings(std::shared_ptr<Defaults> defaults, std::unique_ptr<ScanLog> log, QWidget* parent)
    : QWidget(parent), m_defaults(defaults ? std::move(defaults) : Defaults::standard()),
      m_log(log ? std::move(log) : std::make_unique<ScanLog>())
{
    setObjectName(QStringLiteral("scanLogSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new Heading(QStringLiteral("Scan log"), 26));
    column->addWidget(new Note(ScanLogWords::note(), PaletteMember::inkSoft));
    column->addWidget(new Hairline(PaletteMember::rule));
    // The rows live in a widget of their own, so render() can empty its layout without touching
    // the heading and the note above.
    m_counts = new QWidget;
    auto* counts = new QVBoxLayout(m_counts);
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(16);
    column->addWidget(m_counts);
    m_on = isOn(*m_defaults);
    render();
}

ScanLogSettings::~ScanLogSettings() = default;

bool ScanLogSettings::isOn(const Defaults& defaults)
{
    return defaults.boolean(ScanLog::enabledKey);
}

void ScanLogSettings::showEvent(QShowEvent* event)
{
    // Files may have been added or removed while the widget was hidden, so every showing counts
    // them anew.
    QWidget::showEvent(event);
    refresh();
}

void ScanLogSettings::refresh()
{
    m_on = isOn(*m_defaults);
    m_kept = m_log->usage();
    render();
}

void ScanLogSettings::toggle()
{
    // Flips the copy on screen rather than rereading the store, so the user gets the opposite of
    // what the button offered. The log is not measured again, and what it already keeps stays.
    m_on = !m_on;
    m_defaults->set(ScanLog::enabledKey, m_on);
    render();
}

void ScanLogSettings::clear()
{
    try {
        m_log->clear();
    } catch (const std::exception&) {
        // What could not be removed stays and is counted below.
    }
    // Runs after a failure too, so the count and the "Clear" button follow what is really left in
    // the log.
    refresh();
}

// Throws away every row and builds new ones, so the pointers the accessors return last only until
// the next render. The layout cast relies on the constructor having given m_counts a QVBoxLayout.
void ScanLogSettings::render()
{
    auto* layout = static_cast<QVBoxLayout*>(m_counts->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A press on a button in these rows leads here through toggle() or clear(), so
            // deleting at once would destroy that button during its own click. It is hidden now
            // and deleted when control is back in the event loop.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller; deleting it does not delete the widget it
        // held.
        delete item;
    }
    m_keeping = new Readout(QStringLiteral("Keeping"), m_on ? QStringLiteral("yes") : QStringLiteral("no"),
                            m_on ? PaletteMember::ink : PaletteMember::inkSoft);
    m_keeping->setObjectName(QStringLiteral("keepingReadout"));
    layout->addWidget(m_keeping);
    m_keptReadout = new Readout(QStringLiteral("Kept"), ScanLogWords::kept(m_kept), PaletteMember::ink);
    m_keptReadout->setObjectName(QStringLiteral("keptReadout"));
    layout->addWidget(m_keptReadout);
    layout->addWidget(new Hairline(PaletteMember::rule));

    auto* row = new QWidget;
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(22);
    m_toggle = new TinyButton(m_on ? QStringLiteral("Stop keeping them") : QStringLiteral("Keep them"),
                              PaletteMember::inkSoft, std::nullopt, [this] { toggle(); });
    m_toggle->setObjectName(QStringLiteral("keepToggle"));
    buttons->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // The old button is already on its way out, so the pointer is reset even when no new one
    // follows; clearButton() would otherwise return a dead widget.
    m_clear = nullptr;
    if (m_kept.count >= 1) {
        m_clear = new TinyButton(QStringLiteral("Clear"), PaletteMember::negative, std::nullopt, [this] { clear(); });
        m_clear->setObjectName(QStringLiteral("clearButton"));
        buttons->addWidget(m_clear, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    layout->addWidget(row);
}

ScanLogView::ScanLogView(std::shared_ptr<Defaults> defaults, std::unique_ptr<ScanLog> log, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("scanLogView"));
    // The signal is all a press does; this view neither hides nor deletes itself.
    auto* close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                 [this] { emit closeRequested(); });
    close->setObjectName(QStringLiteral("closeButton"));
    m_screen = new Screen(QStringLiteral("Scan log"), SpineKind::none, false,
                          QStringLiteral("The photographs the scanner has read, kept on this Mac."), HowSection::scan,
                          close);
    // Null arguments pass straight through, and ScanLogSettings chooses the defaults for them.
    m_settings = new ScanLogSettings(std::move(defaults), std::move(log));
    auto* spaced = new QWidget;
    auto* spacedLayout = new QVBoxLayout(spaced);
    spacedLayout->setContentsMargins(0, 12, 0, 0);
    spacedLayout->addWidget(m_settings);
    m_screen->addContent(spaced);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
}

} // namespace velmora::app
