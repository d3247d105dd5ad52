/*
 * Builds the main window and routes what it is asked to do. Two columns are derived from the
 * models, section rows on the left and the mark's state on the right, and are thrown away and made
 * anew when a model signals a change. Menu commands, notification taps, row presses, drops and
 * chosen files lead to setSheet when they open a screen, and one routed sheet is shown at a time;
 * renaming has a window of its own. Making and erasing a mark run on a pool and come back through
 * andThen to the window's thread. Closing certain sheets loads the model again.
 */
#include "Velmora/Shell/MacHome.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Style/Beam.h"
#include "Velmora/Artefacts/MarkAssetsView.h"
#include "Velmora/Style/SpineTrace.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Details/EscrowModel.h"
#include "Velmora/Details/EscrowView.h"
#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Details/ItemsView.h"
#include "Velmora/Requests/AskSomeoneView.h"
#include "Velmora/Devices/AddDeviceView.h"
#include "Velmora/Devices/AlarmBlock.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DeviceListWatcher.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesView.h"
#include "Velmora/Documents/DocumentVerdictView.h"
#include "Velmora/Documents/DocumentVault.h"
#include "Velmora/Documents/SignDocumentModel.h"
#include "Velmora/Documents/SignDocumentSheet.h"
#include "Velmora/Documents/SignedDocumentsList.h"
#include "Velmora/Devices/FilePanels.h"
#include "Velmora/Devices/JoinView.h"
#include "Velmora/Devices/RecoverView.h"
#include "Velmora/Devices/RecoveryKitView.h"
#include "Velmora/Identity/RemovedView.h"
#include "Velmora/Identity/StandingBlock.h"
#include "Velmora/Identity/RenameView.h"
#include "Velmora/Notify/NotificationSettingsView.h"
#include "Velmora/Style/ClearLayout.h"
#include "Velmora/Notify/PushService.h"
#include "Velmora/Requests/InboxView.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Requests/YourAsksView.h"
#include "VelmoraVault/Portable/PortableUnavailable.h"
#include "VelmoraVault/Documents/Check/DocumentCheck.h"
#include "VelmoraVault/Requests/DocumentsIndex.h"
#include "Velmora/Scanner/ScanView.h"
#include "Velmora/Shell/HomeSections.h"
#include "Velmora/Frame/HowItWorks.h"
#include "Velmora/Shell/IdentityColumnWords.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Shell/MacCommands.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Frame/NotificationsHealth.h"
#include "Velmora/Devices/PortableHub.h"
#include "Velmora/Artefacts/PresentView.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/KitScrollBar.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Wordmark.h"
#include "Velmora/Update/UpdateRow.h"
#include "Velmora/Update/Updater.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "VelmoraVault/Portable/PortableIdentity.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPromise>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmora::app {

namespace {

using Kind = HomeSheet::Kind;
using StateKind = IdentityModel::State::Kind;

// A future that has already ended, for the branches of a flow with nothing to wait for; andThen
// accepts it like a running one.
QFuture<void> done() { return QtFuture::makeReadyFuture(); }

// Runs `next` on the context's thread once `first` has ended, however it
// ended; the result ends when the future `next` gives has ended.
QFuture<void> andThen(QFuture<void> first, QObject* context, std::function<QFuture<void>()> next)
{
    // The promise is shared by both callbacks, so it lives on after andThen itself has returned.
    // It is finished without a value or an exception: callers learn that the steps ended, not
    // whether they worked, which is why makeMark and eraseThisMac carry their result in a shared
    // variable.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    afterWork(context, first, [promise, context, next = std::move(next)](QFuture<void>) {
        afterWork(context, next(), [promise](QFuture<void>) { promise->finish(); });
    });
    return result;
}

// The window a routed sheet shows in: modal over the home window, on paper.
class RoutedSheet : public QDialog {
public:
    explicit RoutedSheet(QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("routedSheet"));
        setWindowModality(Qt::WindowModal);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::paper));
    }
};

// Lets Escape close the sheet's window rather than only the frame inside it.
class EscapeCloses : public QObject {
public:
    EscapeCloses(QDialog* window, QObject* parent) : QObject(parent), m_window(window) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The key press is reported as handled, so the frame never sees it; reject() emits
            // finished, on which the home window does its clearing up.
            m_window->reject();
            return true;
        }
        return false;
    }

private:
    // Not owned. Both users make the filter a child of a frame that sits inside this window.
    QDialog* m_window;
};

class VerticalRule : public QWidget {
public:
    VerticalRule() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::rule));
    }
};

// A sheet whose screen is not part of this build yet, or whose content
// needs something absent: only a way out.
QWidget* closableSheet(const QString& name, std::function<void()> close)
{
    // Made without a parent; the caller puts it into a frame. `close` is moved into the button and
    // is the sheet's only action.
    auto* sheet = new QWidget();
    sheet->setObjectName(name);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* button = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, std::move(close));
    button->setObjectName(QStringLiteral("closeButton"));
    layout->addWidget(button, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addStretch();
    return sheet;
}

// A scroll area without a page of its own, so that the ground shows
// through, and with the kit's scroll bar while its content goes on.
// A scroll area whose page is as tall as its wrapped texts need at the
// page's real width. QScrollArea sizes a resizable page from its size hint,
// which lays wrapped texts out at a narrow guessed width: every row came out
// several times taller than its text.
class GroundScroll : public QScrollArea {
public:
    GroundScroll() = default;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class resizes the page first; fit() then replaces the height it chose with the
        // one the texts need at the new width.
        QScrollArea::resizeEvent(event);
        fit();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A LayoutRequest reaches the page when something inside it changed its size needs, such
        // as a row put in or a text grown. The viewport keeps its size then, so resizeEvent alone
        // would miss it.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void fit()
    {
        QWidget* page = widget();
        // There is nothing to fit before setWidget has given a page with a layout. Setting the
        // height can itself cause another layout request, and m_fitting stops that from coming
        // back into fit().
        if (!page || !page->layout() || m_fitting) return;
        m_fitting = true;
        const int width = viewport()->width();
        QLayout* layout = page->layout();
        // With wrapped texts the height depends on the width, so it is asked for at the viewport's
        // real width. The page is never shorter than the viewport: 820 needed in a viewport of 600
        // gives 820 and scrolls, 300 needed gives 600, which leaves the stretch at the page's end
        // something to fill.
        const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
        page->setFixedHeight(std::max(needed, viewport()->height()));
        m_fitting = false;
    }

    bool m_fitting = false;
};

QScrollArea* groundScroll(const QString& name, QWidget* body)
{
    auto* scroll = new GroundScroll();
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    showScrolling(scroll);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body);
    // Sends the page's events through GroundScroll::eventFilter, which is how a change inside the
    // page leads to a new fit.
    body->installEventFilter(scroll);
    // Setting the widget turns its page filling on.
    body->setAutoFillBackground(false);
    return scroll;
}

// Gives a widget space of its own, as the columns' stacks use a spacing of 0. The box becomes the
// widget's parent, so hiding or deleting the box takes the widget and its margins along;
// showOutcome relies on that.
QWidget* padded(QWidget* widget, int above, int below, int sides = 0)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(sides, above, sides, below);
    layout->setSpacing(0);
    layout->addWidget(widget);
    return box;
}

// The 72-point header band, 56 above and 26 below, empty or holding `inside`.
QWidget* headerBand(QWidget* inside = nullptr)
{
    auto* band = new QWidget();
    band->setObjectName(QStringLiteral("headerBand"));
    // The band itself is fixed at 72; with the padding around it that makes 56 + 72 + 26 = 154 in
    // all. The checking, failed and removed layouts use it empty, so their contents begin at the
    // same height as under the ready layout's mark.
    band->setFixedHeight(72);
    if (inside != nullptr) {
        auto* layout = new QVBoxLayout(band);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(inside);
    }
    return padded(band, 56, 26);
}

QString sentenceOf(const std::exception& error) { return QString::fromStdString(PortableUnavailable::sentence(error)); }

std::vector<DevicesWords::Line> quietLines(const std::vector<QString>& texts)
{
    std::vector<DevicesWords::Line> lines;
    for (const QString& text : texts) lines.push_back({text.toStdString(), DeviceWords::Tone::quiet});
    return lines;
}

// Keeps the keyboard's place while a part of the window is made anew, as each
// part is whenever what it says changes, also while the keyboard is on one of
// its controls.
//
// The control the keyboard is on is known by its name, or by the name of the
// nearest widget holding it. The keyboard lets go of it before the old
// widgets leave, so that it does not move on to the next control (and scroll
// to it) on the way, and goes to the new widget of that name once the part is
// laid out, when that one takes Tab; where the new part has no such control
// (the alarm is gone once tried again), to the part's first control, or else
// to the control Tab went to after the part. The new controls take the old
// ones' place in the order Tab goes, too: widgets put into a shown window
// join the end of that order, where Tab would come to them only after the
// rest of the window.
class KeyboardPlace {
public:
    // Taken before the part's widgets go.
    explicit KeyboardPlace(const QWidget* part)
    {
        // A null part is the first build, when there is nothing to remember; the members stay
        // empty and restore() has nothing to apply.
        if (part == nullptr) return;
        QWidget* focused = QApplication::focusWidget();
        // Walks up from the focused widget to the nearest one with a name, stopping below the part
        // itself. When the keyboard is outside the part the loop ends at once, m_name stays empty,
        // and restore() leaves the focus where it is.
        for (QWidget* w = focused; w != nullptr && w != part && part->isAncestorOf(w); w = w->parentWidget()) {
            if (!w->objectName().isEmpty()) {
                m_name = w->objectName();
                break;
            }
        }
        if (!m_name.isEmpty()) focused->clearFocus();
        // The last control before the part's first one. None when the part
        // had none, or when its controls came first: the new ones then join
        // the end, which Tab leaves for the start of the window.
        // And the first control Tab comes to after the part's, going round
        // to the window's first when the part's come last.
        QWidget* before = nullptr;
        // With the order a, b, [p1, p2], c this records m_before = b and m_after = c. With a, b,
        // [p1, p2] the walk ends without an m_after, and the loop below takes a, the first control
        // outside the part.
        bool inPart = false;
        const std::vector<QWidget*> controls = controlsOf(part->window());
        for (QWidget* w : controls) {
            if (part->isAncestorOf(w)) {
                if (!inPart) m_before = before;
                inPart = true;
            } else if (inPart) {
                m_after = w;
                break;
            }
            before = w;
        }
        if (inPart && m_after == nullptr)
            for (QWidget* w : controls)
                if (!part->isAncestorOf(w)) {
                    m_after = w;
                    break;
                }
    }

    // Once the part, or the widget that took its place, is laid out.
    void restore(const QWidget* part) const
    {
        if (part == nullptr) return;
        // The remembered control may have been deleted or moved to another window since; the new
        // controls then stay where the tab order put them.
        if (m_before != nullptr && m_before->window() == part->window()) {
            QWidget* previous = m_before;
            for (QWidget* w : controlsOf(part->window())) {
                if (!part->isAncestorOf(w)) continue;
                // Chains the new controls one behind the other: with b remembered and n1, n2 new,
                // the order becomes b, n1, n2. controlsOf gives a copy of the order, so changing
                // the chain during the walk skips nothing.
                QWidget::setTabOrder(previous, w);
                previous = w;
            }
        }
        if (m_name.isEmpty()) return;
        // The visibility test is why restore() has to come after the new part is laid out and
        // shown: a widget just made is not visible yet and would be passed over.
        const auto takesTab = [](const QWidget* w) {
            return w != nullptr && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) != 0;
        };
        // The remembered name may belong to a holder rather than a control. A holder that takes no
        // Tab falls through to the part's first control.
        if (auto* again = part->findChild<QWidget*>(m_name); takesTab(again)) {
            again->setFocus(Qt::OtherFocusReason);
            return;
        }
        for (QWidget* w : controlsOf(part->window()))
            if (part->isAncestorOf(w) && takesTab(w)) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        if (takesTab(m_after)) m_after->setFocus(Qt::OtherFocusReason);
    }

private:
    // The widgets of the window that can take the keyboard, in the order
    // Tab goes from its start.
    static std::vector<QWidget*> controlsOf(QWidget* window)
    {
        std::vector<QWidget*> controls;
        // The focus chain is a ring through the window itself, so coming back to the window ends
        // the walk. Widgets with Qt::NoFocus are in the chain too and are left out; hidden ones
        // are kept, so whoever sets the focus checks visibility for itself.
        for (QWidget* w = window->nextInFocusChain(); w != nullptr && w != window; w = w->nextInFocusChain())
            if (w->focusPolicy() != Qt::NoFocus) controls.push_back(w);
        return controls;
    }

    QString m_name;
    // Guarded pointers, because controls outside the part may be deleted between the constructor
    // and restore().
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_after;
};

class SystemChooser final : public MacHome::DocumentChooser {
public:
    void choose(QWidget* parent, std::function<void(std::optional<QUrl>)> done) override
    {
        auto* dialog = new QFileDialog(parent);
        dialog->setObjectName(QStringLiteral("documentChooser"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setMimeTypeFilters({QStringLiteral("application/pdf")});
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Keeps `done` from being called twice: a chosen file answers through urlSelected and sets
        // the flag, and finished answers with no value only while the flag is unset. Both lambdas
        // need the same flag, hence the shared pointer.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::urlSelected, dialog, [done, answered](const QUrl& url) {
            *answered = true;
            done(url);
        });
        QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
            if (!*answered) done(std::nullopt);
        });
        // open() does not wait for the person; the answer comes later through the two connections,
        // and the dialog deletes itself once closed.
        dialog->open();
    }
};

} // namespace

MacHome::DocumentChooser& MacHome::DocumentChooser::system()
{
    // SystemChooser holds no state of its own, so one instance can serve several windows.
    static SystemChooser chooser;
    return chooser;
}

// The window does not own the model, commands, push service or scheduler, and goes on calling them
// until it is gone. The two vault objects are its own children; m_documentVault is made from
// *m_vault, so m_vault has to be initialised first.
MacHome::MacHome(IdentityModel& model, MacCommands& commands, PushService& push, Scheduler& scheduler,
                 QWidget* parent)
    : QMainWindow(parent), m_model(&model), m_commands(&commands), m_push(&push), m_scheduler(&scheduler),
      m_vault(new ItemsModel(this)), m_documentVault(new ItemsModelVault(*m_vault, this)),
      m_chooser(&DocumentChooser::system())
{
    setObjectName(QStringLiteral("macHome"));
    setWindowTitle(QStringLiteral("Velmora"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    setAcceptDrops(true);

    auto* substrate = new Substrate(0.24);
    substrate->setObjectName(QStringLiteral("homeSubstrate"));
    setCentralWidget(substrate);
    auto* row = new QHBoxLayout(substrate);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* leftBody = new QWidget();
    m_sectionsLayout = new QVBoxLayout(leftBody);
    m_sectionsLayout->setContentsMargins(24, 0, 24, 0);
    m_sectionsLayout->setSpacing(0);
    QScrollArea* left = groundScroll(QStringLiteral("homeColumnScroll"), leftBody);
    // The left column keeps 340 whatever the window's width; the margins of 24 on both sides leave
    // at most 292 for the rows.
    left->setFixedWidth(340);
    row->addWidget(left);

    row->addWidget(new VerticalRule());

    auto* rightBody = new QWidget();
    auto* pane = new QHBoxLayout(rightBody);
    pane->setContentsMargins(48, 0, 48, 60);
    auto* columnHost = new QWidget();
    // 760 less the two side margins of 48 set above leaves 664 as the column's greatest width.
    columnHost->setMaximumWidth(760 - 96);
    m_columnLayout = new QVBoxLayout(columnHost);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    // As wide as the pane allows up to its limit, at the pane's leading edge.
    pane->addWidget(columnHost, 1);
    pane->addStretch(0);
    row->addWidget(groundScroll(QStringLiteral("identityPaneScroll"), rightBody), 1);

    // A child of the substrate but in none of its layouts, so that it can lie over both columns.
    m_dropBanner = new Tag(QStringLiteral("Drop the PDF to read it for signing"), false, Tint(PaletteMember::positive),
                           substrate);
    m_dropBanner->setObjectName(QStringLiteral("dropBanner"));
    m_dropBanner->hide();

    // Reactions run after the setter that caused them has returned.
    connect(m_commands, &MacCommands::openFileChanged, this, [this] {
        // The file is read when the slot runs, not when it was set. Clearing it emits
        // openFileChanged again; that second run finds no file, and setting nullopt over nullopt
        // emits nothing, so it ends there. A file given while there is no mark is cleared as well:
        // openForSigning only tells the person why.
        const std::optional<QUrl> file = m_commands->openFile();
        if (file) openForSigning(*file);
        m_commands->setOpenFile(std::nullopt);
    }, Qt::QueuedConnection);
    connect(m_commands, &MacCommands::routeChanged, this, [this] {
        const std::optional<MacCommands::Route> route = m_commands->route();
        if (!route) return;
        // Cleared before it is followed, so the same command can be given again while this one is
        // still at work. The signal this causes ends at the check above.
        m_commands->setRoute(std::nullopt);
        follow(*route);
    }, Qt::QueuedConnection);
    connect(m_push, &PushService::routeChanged, this, [this] { followNotification(m_push->route()); },
            Qt::QueuedConnection);
    connect(m_model, &IdentityModel::stateChanged, this, &MacHome::stateChanged, Qt::QueuedConnection);

    const auto sections = [this] { rebuildSections(); };
    // A new card changes the rows and may also give an open sheet what it lacked: sheetNeeds()
    // reports the card, and refreshSheet() then fills the sheet in place.
    connect(m_model, &IdentityModel::cardChanged, this, [this] {
        rebuildSections();
        refreshSheet();
    });
    connect(m_model, &IdentityModel::lastSignatureChanged, this, sections);
    connect(m_model, &IdentityModel::baseChanged, this, sections);
    connect(m_push, &PushService::standingChanged, this, sections);
    connect(m_vault, &ItemsModel::unlockedChanged, this, sections);
    connect(m_vault, &ItemsModel::itemsChanged, this, sections);
    DevicesModel& devices = m_model->hub().devices();
    connect(&devices, &DevicesModel::listingChanged, this, sections);
    connect(&devices, &DevicesModel::alarmChanged, this, [this] { rebuildAlarm(); });
    // A mark shown here whose registration never answered, and which the
    // directory turned out not to hold, went with its key at a listing: the
    // window no longer shows it ready, and says what happened.
    connect(&devices, &DevicesModel::problemChanged, this, [this, &devices] {
        // The problem is known only by its sentence, so the comparison rests on the text of this
        // constant. The window acts on it only while it still shows a mark as ready; load() then
        // reads the state again.
        const QString notMade = QString::fromUtf8(PortableUnavailable::markNotMadeSentence);
        if (devices.problem() != notMade || m_model->state().kind != IdentityModel::State::Kind::ready) return;
        m_model->tell(QStringLiteral("Your mark was not made: ") + notMade);
        m_model->load();
    });
    // A device action started from the column's banners is an act too.
    connect(&devices, &DevicesModel::busyChanged, this, [this, &devices] {
        if (devices.busy()) actStarted();
    });
    // So are checking for updates from the menu, and installing an offer or
    // putting it aside on the update row.
    Updater& updater = Updater::shared();
    // Taken before connecting, so the first change is compared with what was true when the window
    // was made.
    m_updateActs = {updater.checksStarted(), updater.installing(), updater.dismissed()};
    connect(&updater, &Updater::changed, this, [this, &updater] {
        const UpdateActs now{updater.checksStarted(), updater.installing(), updater.dismissed()};
        // `changed` does not say what changed, so the last snapshot is compared with the new one.
        // A check counts when the counter moved, say from 3 to 4; installing and dismissed count
        // only on going from false to true, so an installation that ends does not wipe the outcome
        // line.
        const bool started = now.checks != m_updateActs.checks || (now.installing && !m_updateActs.installing) ||
                             (now.dismissed && !m_updateActs.dismissed);
        m_updateActs = now;
        if (started) actStarted();
    });
    // One loop can connect these because the signals share one signature. baseChanged is here
    // besides its connection to the rows, since the directory is named both in the This Mac block
    // and in the registration status.
    for (auto signal : {&IdentityModel::serverLocatorChanged, &IdentityModel::registeredAtChanged,
                        &IdentityModel::publicLabelChanged, &IdentityModel::registrationCheckedChanged,
                        &IdentityModel::registrationProblemChanged, &IdentityModel::baseChanged})
        connect(m_model, signal, this, [this] { rebuildStatus(); });
    connect(this, &MacHome::workingChanged, this, [this] {
        // The header is null in every layout but the ready one, as rebuildColumn resets it.
        if (m_markHeader) m_markHeader->setSweeping(working());
    });
    // What the model last said reaches the person: a failed make, a document
    // that cannot be signed yet, a registration that failed.
    connect(m_model, &IdentityModel::outcomeChanged, this, [this] { showOutcome(); });

    // The connections report changes only; the first rows and column are made here from the state
    // the model already has.
    rebuildSections();
    rebuildColumn();
}

MacHome::~MacHome()
{
    // Lets go of the pending session clearances while the other members they use still exist.
    m_clearances.clear();
}

RequestsModel* MacHome::requests() const { return m_requests; }

EscrowModel* MacHome::escrow() const { return m_escrow; }

bool MacHome::markReady() const { return m_model->state().kind == StateKind::ready; }

// Called at the start of an act, so the outcome line does not go on speaking of the one before.
void MacHome::actStarted() { m_model->setOutcome(std::nullopt); }

// --- state -----------------------------------------------------------------

void MacHome::setWorkingCount(int count)
{
    // The signal goes out only when working() itself turns, not on each count, so overlapping acts
    // keep the mark's sweep going without restarting it.
    const bool was = working();
    m_working = count;
    if (was != working()) emit workingChanged();
}

void MacHome::setChoosingDocument(bool choosing)
{
    // The flag is also the guard against a second dialog: a repeat while one is open ends here.
    // The answer puts the flag back before it opens the file, and a cancelled dialog only puts it
    // back.
    if (m_choosingDocument == choosing) return;
    m_choosingDocument = choosing;
    emit choosingDocumentChanged();
    if (!choosing) return;
    actStarted();
    // The chooser answers later, when the window may be gone.
    QPointer<MacHome> self(this);
    m_chooser->choose(this, [self](std::optional<QUrl> file) {
        if (!self) return;
        self->setChoosingDocument(false);
        if (file) self->openForSigning(*file);
    });
}

void MacHome::setDropping(bool dropping)
{
    if (m_dropping == dropping) return;
    m_dropping = dropping;
    m_dropBanner->setVisible(dropping);
    if (dropping) {
        // Placed and raised at each showing, so that the banner lies over the columns, its
        // siblings in the substrate.
        placeBanner();
        m_dropBanner->raise();
    }
    emit droppingChanged();
}

void MacHome::setRenaming(bool renaming)
{
    // Closing can start on either side. setRenaming(false) stores the flag first and then rejects
    // the window, whose finished handler finds the flag already false and emits nothing more.
    // Closing the window itself reaches that handler with the flag still true, and the handler
    // clears it and emits.
    if (m_renaming == renaming) return;
    m_renaming = renaming;
    emit renamingChanged();
    if (renaming) {
        actStarted();
        presentRename();
    }
    else if (m_renameWindow) m_renameWindow->reject();
}

void MacHome::stateChanged()
{
    rebuildSections();
    rebuildColumn();
    refreshSheet();
    // Without a ready mark there is no locator to hand to the push service, and a waiting tap goes
    // on waiting.
    if (!markReady()) return;
    m_push->update(m_model->base(), m_model->state().locator);
    // A notification tapped before the mark was ready (the tap that launched
    // the program, usually) is followed now rather than never.
    if (m_push->route()) followNotification(m_push->route());
}

void MacHome::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window gets a show event each time it is shown again; the start-up work must not run a
    // second time.
    if (m_shownOnce) return;
    m_shownOnce = true;
    // A model that was ready before the window existed sends no stateChanged for it, so the push
    // service is told here.
    if (markReady()) m_push->update(m_model->base(), m_model->state().locator);
    // The start-up load, once per window.
    if (m_model->state().kind == StateKind::checking) {
        QTimer::singleShot(0, this, [this] {
            // Asked again, because the state may have moved on between the show event and this
            // turn of the event loop, and the load would then be needless.
            if (m_model->state().kind != StateKind::checking) return;
            m_model->load();
            m_model->say(appAttestAvailabilityMessage());
        });
    }
}

// --- openers and flows -----------------------------------------------------

void MacHome::openIfReady(Kind kind)
{
    if (markReady()) setSheet(Sheet::of(kind));
}

void MacHome::openIfCard(Kind kind)
{
    // Showing or sharing the mark needs its card, not only a ready state; sheetContent builds both
    // screens from it.
    if (m_model->card()) setSheet(Sheet::of(kind));
}

void MacHome::chooseDocument()
{
    if (markReady()) setChoosingDocument(true);
}

void MacHome::openForSigning(const QUrl& file)
{
    if (!markReady()) {
        m_model->tell(QStringLiteral("A document can be signed once this Mac holds a mark."));
        return;
    }
    auto document = std::make_shared<SignDocumentModel>(file, m_model->base(), m_model->state().locator);
    // Other screens name a signed document by its code through this index.
    document->setRecordSigned([](const SignedDocument& signed_) { Requests::DocumentsIndex::add(signed_); });
    setSheet(Sheet::signing(std::move(document)));
}

QFuture<void> MacHome::openSignedDocuments()
{
    if (!markReady()) return done();
    actStarted();
    // An unlocked vault opens the list without asking again. Otherwise the sheet opens once the
    // unlock has ended, also when it was refused, since andThen does not tell the two apart.
    if (m_vault->unlocked()) {
        setSheet(Sheet::of(Kind::signed_));
        return done();
    }
    auto context = IdentityKey::authContext("See the documents you signed", 120);
    return andThen(m_vault->unlock(context), this, [this] {
        setSheet(Sheet::of(Kind::signed_));
        return done();
    });
}

RequestsModel& MacHome::requestsFor(const QString& locator)
{
    // A model made for another mark would go on reading and answering for
    // that mark's number.
    if (!m_requests || m_requests->locator() != locator) {
        // Deleted later, as something may still be using the old model in this turn of the event
        // loop. openRequests and the escrow model's roster callback hold it by QPointer and so
        // notice when it is gone.
        if (m_requests) m_requests->deleteLater();
        m_requests = new RequestsModel(m_model->base(), locator, this);
        connect(m_requests, &RequestsModel::inboxChanged, this, [this] { rebuildSections(); });
        emit requestsChanged();
    }
    return *m_requests;
}

QFuture<void> MacHome::openRequests(const QString& locator)
{
    actStarted();
    // Guarded, since the unlock waits for the person and requestsFor may replace the model for
    // another locator meanwhile.
    QPointer<RequestsModel> requests = &requestsFor(locator);
    rebuildSections();
    // The requests model now exists, which can turn an empty sheet into a filled one before the
    // unlock has ended.
    refreshSheet();
    // One context serves twice: it unlocks the vault if that is still locked, and then becomes the
    // session the requests model works in.
    std::shared_ptr<AuthContext> context = IdentityKey::authContext("Work out what you would answer", 60);
    const QFuture<void> unlocked = m_vault->unlocked() ? done() : m_vault->unlock(context);
    return andThen(unlocked, this, [this, requests, context] {
        // The model went while the unlock was on its way. Nothing will use the context any more,
        // so it is ended here and no sheet opens.
        if (!requests) {
            context->invalidate();
            return done();
        }
        requests->setSession(context);
        setSheet(Sheet::of(Kind::inbox));
        // Ids only count up, so a late erase cannot hit the entry of a newer clearance.
        const int id = m_nextClearance++;
        // Ends the session after 60 even when the inbox stays open. It is taken from the model
        // only if it is still this one: opened at 0 and again at 40, the clearance at 60 finds the
        // second context there and leaves it, and the one at 100 clears it. Each invalidates its
        // own context in either case.
        m_clearances[id] = m_scheduler->after(60, [this, id, requests, context] {
            if (requests && requests->session() == context) requests->setSession(nullptr);
            context->invalidate();
            // The entry may hold the very callback that is running, so erasing it right here could
            // destroy the lambda in the middle of its work; the queued call erases it after the
            // callback has returned.
            QMetaObject::invokeMethod(this, [this, id] { m_clearances.erase(id); }, Qt::QueuedConnection);
        });
        return done();
    });
}

QFuture<void> MacHome::openOfficialChecks(const QString& locator)
{
    actStarted();
    // Called for its effect: m_requests is now the model for this locator, and the escrow model
    // made below asks it for rosters.
    requestsFor(locator);
    if (!m_escrow || m_escrow->locator() != locator) {
        if (m_escrow) m_escrow->deleteLater();
        QPointer<RequestsModel> requests = m_requests;
        m_escrow = new EscrowModel(
            m_model->base(), locator,
            [requests](const QString& mark) -> QFuture<std::vector<Bytes>> {
                // The requests model can be replaced while this escrow model lives on; the lookup
                // then ends with an error instead of asking a model made for another mark.
                if (!requests)
                    return QtFuture::makeExceptionalFuture<std::vector<Bytes>>(
                        std::make_exception_ptr(Error("that is not a mark")));
                return requests->roster(mark);
            },
            this);
        connect(m_escrow, &EscrowModel::grantsChanged, this, [this] { rebuildSections(); });
        emit escrowChanged();
    }
    rebuildSections();
    refreshSheet();
    // As with the signed documents, a refused unlock still opens the sheet; EscrowView is given
    // the vault's items as they are at that moment.
    if (m_vault->unlocked()) {
        setSheet(Sheet::of(Kind::escrow));
        return done();
    }
    auto context = IdentityKey::authContext("Work out what an authority would be sent", 120);
    return andThen(m_vault->unlock(context), this, [this] {
        setSheet(Sheet::of(Kind::escrow));
        return done();
    });
}

void MacHome::follow(MacCommands::Route route)
{
    // routeStep makes the whole decision from the route, the ready state and the card, and the
    // switch only carries it out. step.sheet is read for openSheet alone.
    const HomeStep step = routeStep(route, markReady(), m_model->card().has_value());
    const QString locator = m_model->state().locator;
    switch (step.kind) {
    case HomeStep::Kind::nothing: return;
    case HomeStep::Kind::chooseDocument: setChoosingDocument(true); return;
    case HomeStep::Kind::openSheet: setSheet(Sheet::of(*step.sheet)); return;
    case HomeStep::Kind::openSignedDocuments: openSignedDocuments(); return;
    case HomeStep::Kind::openRequests: openRequests(locator); return;
    case HomeStep::Kind::openOfficialChecks: openOfficialChecks(locator); return;
    }
}

void MacHome::followNotification(const std::optional<PushService::Route>& route)
{
    if (!route) return;
    const std::optional<HomeStep> step = tapStep(*route, markReady());
    if (!step) return;
    // The step is worked out before the route is cleared, as `route` may refer to the push
    // service's own value; it is not read again below. A tap with no step yet returns above
    // without clearing, and so is still there when stateChanged() looks.
    m_push->setRoute(std::nullopt);
    if (step->kind == HomeStep::Kind::openRequests) openRequests(m_model->state().locator);
    else if (step->kind == HomeStep::Kind::openSheet) setSheet(Sheet::of(*step->sheet));
}

QFuture<void> MacHome::runWorking(const std::function<QFuture<void>()>& action)
{
    actStarted();
    // Counted up before the action starts and down when its future ends, whether it worked or not.
    // With two overlapping acts the count goes 0, 1, 2, 1, 0.
    setWorkingCount(m_working + 1);
    QPointer<MacHome> self(this);
    return andThen(action(), this, [self] {
        if (self) self->setWorkingCount(self->m_working - 1);
        return done();
    });
}

QFuture<void> MacHome::makeMark()
{
    // One mark at a time: a second key must never be made beside the first.
    if (m_making) return done();
    // Set on the window's thread before the work is handed out, and reset there only when the
    // worker has ended; a second press in between returns at once.
    m_making = true;
    return runWorking([this] {
        m_model->say(QString::fromUtf8("Making your mark's secret\u2026"));
        const std::shared_ptr<PortableIdentity> identity = m_model->hub().sharedIdentity();
        // The worker holds its own share of the identity and touches no widget. What went wrong
        // travels back in `failure`, written before the future ends and read after it.
        auto failure = std::make_shared<std::optional<QString>>();
        QFuture<void> made = QtConcurrent::run(workPool(), [identity, failure] {
            try {
                identity->makeMark();
            } catch (const std::exception& error) {
                *failure = sentenceOf(error);
            }
        });
        return andThen(made, this, [this, failure] {
            // Reset on both paths, so a failed attempt can be repeated. The working count stays up
            // until the device list has been refreshed too, because that future is handed on as
            // the result.
            m_making = false;
            if (*failure) {
                // A mark the directory may hold is never said to be not made.
                const bool unsettled = **failure == QString::fromUtf8(PortableUnavailable::unsettledMarkSentence);
                m_model->tell(unsettled ? **failure : QStringLiteral("Your mark was not made: ") + **failure);
                return done();
            }
            m_model->tell(QStringLiteral("Registered with a device list: this Mac is its first device."));
            m_model->load();
            return m_model->hub().devices().refresh();
        });
    });
}

QFuture<void> MacHome::eraseThisMac()
{
    actStarted();
    const std::shared_ptr<PortableIdentity> identity = m_model->hub().sharedIdentity();
    // True until proved otherwise: if the worker ends early, by an exception from hasDeviceList()
    // for instance, the erasing counts as not finished.
    auto left = std::make_shared<bool>(true);
    QFuture<void> erased = QtConcurrent::run(workPool(), [identity, left] {
        try {
            // An error here is not reported by itself; whether anything was left is judged by
            // looking afterwards.
            identity->forgetLocalState();
        } catch (const std::exception&) {
        }
        // Only one result proves the key gone: load() failing with notFound. A key that loads,
        // another kind of failure or another exception all leave this true.
        bool keyLeft = true;
        try {
            IdentityKey::load();
        } catch (const IdentityKey::Failure& failure) {
            keyLeft = failure.kind() != IdentityKey::Failure::Case::notFound;
        } catch (const std::exception&) {
        }
        *left = keyLeft || identity->hasDeviceList();
    });
    return andThen(erased, this, [this, left] {
        // While the key or the record survives, dropping the marker would
        // show this removed Mac's old mark as ready again.
        if (*left) {
            m_model->tell(QStringLiteral("Erasing did not finish; try again."));
            return done();
        }
        // The marker goes last, when key and record are known to be gone. The column reads the
        // marker directly, so it is rebuilt here whether or not load() changes the state.
        Defaults::standard()->remove(LivePortableIdentity::removedMarkerKey);
        m_model->setOutcome(std::nullopt);
        m_model->load();
        rebuildColumn();
        return done();
    });
}

void MacHome::addAgain()
{
    // Neither the key nor the device record is touched: only the marker is dropped, the column is
    // rebuilt without it, and joining starts at once.
    Defaults::standard()->remove(LivePortableIdentity::removedMarkerKey);
    rebuildColumn();
    setSheet(Sheet::of(Kind::join));
}

// --- the sheet router ------------------------------------------------------

void MacHome::setSheet(std::optional<Sheet> sheet)
{
    // The ids decide what a call means, and both are taken before `sheet` is moved from. Another
    // id opens a new window; the same id only replaces the stored value, with the window left as
    // it is and no signal; no sheet closes the open one.
    const std::optional<QString> before = m_sheet ? std::optional(m_sheet->id()) : std::nullopt;
    const std::optional<QString> after = sheet ? std::optional(sheet->id()) : std::nullopt;
    if (!sheet) {
        // The window's own closing clears the sheet and runs the closing rule.
        if (m_sheetWindow) m_sheetWindow->reject();
        else if (m_sheet) {
            m_sheet.reset();
            emit sheetChanged();
        }
        return;
    }
    m_sheet = std::move(sheet);
    if (before == after) return;
    actStarted();
    // Kept apart from m_sheet, which is already reset when sheetClosed() asks which sheet it was.
    m_lastSheetID = after;
    emit sheetChanged();
    presentSheet();
}

void MacHome::presentSheet()
{
    if (m_sheetWindow) {
        // Replaced by another sheet: that is not the person closing it.
        QDialog* old = m_sheetWindow;
        m_sheetWindow = nullptr;
        m_sheetFrame = nullptr;
        // Cut off before it is hidden, so its finished handler cannot reset the m_sheet already
        // set for the new window. sheetClosed() and its load are skipped as well.
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    auto* window = new RoutedSheet(this);
    const QString id = m_sheet->id();
    window->setMinimumSize(sheetMinimumSize(id));
    // The greater of MacSheet's ideal size and the sheet's own minimum is taken, for width and
    // height separately.
    window->resize(std::max(MacSheet::idealWidth, window->minimumWidth()),
                   std::max(MacSheet::idealHeight, window->minimumHeight()));
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Set before fillSheet(), which works on m_sheetWindow and needs the layout made above.
    m_sheetWindow = window;
    fillSheet();
    connect(window, &QDialog::finished, this, [this, window] {
        // Escape, a close button and setSheet(nullopt) all end here. The pointers and m_sheet are
        // cleared before sheetChanged, so listeners find no open sheet; sheetClosed() comes last
        // and goes by m_lastSheetID.
        if (m_sheetWindow != window) return;
        m_sheetWindow = nullptr;
        m_sheetFrame = nullptr;
        window->deleteLater();
        m_sheet.reset();
        emit sheetChanged();
        sheetClosed();
    });
    window->open();
}

SheetNeeds MacHome::sheetNeeds() const
{
    return SheetNeeds{markReady(), m_model->card().has_value(), m_requests != nullptr, m_escrow != nullptr};
}

void MacHome::fillSheet()
{
    QDialog* window = m_sheetWindow;
    if (m_sheetFrame) {
        // The old frame leaves the window now but is deleted later, since this may run from a
        // signal raised by one of its own widgets.
        m_sheetFrame->hide();
        m_sheetFrame->setParent(nullptr);
        m_sheetFrame->deleteLater();
    }
    const IdentityModel::State& state = m_model->state();
    MarkGeometry::publish(window, markReady() ? std::optional(NoticeTrace{state.path, state.width}) : std::nullopt);
    // Remembered for refreshSheet(), which compares it with a later answer. sheetContent() reads
    // the card and the requests model without checks of its own, so it must run only when this is
    // true.
    m_sheetFilled = sheetHasContent(m_sheet->kind, sheetNeeds());
    QWidget* content = m_sheetFilled ? sheetContent(*m_sheet, window)
                                     : closableSheet(QStringLiteral("emptySheet"), [window] { window->reject(); });
    auto* frame = new MacSheet(content);
    frame->setParent(window, Qt::Widget);
    frame->installEventFilter(new EscapeCloses(window, frame));
    window->layout()->addWidget(frame);
    static_cast<QHBoxLayout*>(window->layout())->setAlignment(frame, Qt::AlignHCenter);
    // The present and scan views are dark whatever the desktop; so is the
    // margin around them in a wider window.
    const bool dark = m_sheetFilled && (m_sheet->kind == Kind::present || m_sheet->kind == Kind::scan);
    // Set at each filling. A scan sheet that has no content yet is not forced dark; it becomes so
    // when refreshSheet() fills it.
    Palette::force(window, dark ? std::optional(Appearance::dark) : std::nullopt);
    m_sheetFrame = frame;
    frame->show();
}

void MacHome::refreshSheet()
{
    if (!m_sheetWindow || !m_sheet) return;
    // The content is replaced only when it comes to exist or ceases to. Otherwise just the mark's
    // geometry is published again and the widgets stay, with whatever the person has typed or
    // opened in them.
    if (sheetHasContent(m_sheet->kind, sheetNeeds()) != m_sheetFilled) fillSheet();
    else {
        const IdentityModel::State& state = m_model->state();
        MarkGeometry::publish(m_sheetWindow,
                              markReady() ? std::optional(NoticeTrace{state.path, state.width}) : std::nullopt);
    }
}

QWidget* MacHome::sheetContent(const Sheet& sheet, QDialog* window)
{
    // Both ways out, this callback and a view's closeRequested, reject the window and so run its
    // finished handler.
    const auto close = [window] { window->reject(); };
    switch (sheet.kind) {
    case Kind::how: {
        auto* view = new HowView(std::nullopt);
        connect(view, &HowView::closeRequested, window, &QDialog::reject);
        return view;
    }
    case Kind::present: {
        auto* view = new PresentView(*m_model->card(), m_model->state().locator);
        connect(view, &PresentView::closeRequested, window, &QDialog::reject);
        return view;
    }
    case Kind::scan: {
        auto* view = new ScanView(m_model->base(), m_model, {});
        connect(view, &ScanView::closeRequested, window, &QDialog::reject);
        return view;
    }
    case Kind::notify: return new NotificationSettingsView(*m_push, close);
    case Kind::join: {
        // No code yet: the person starts one with "Join your mark".
        auto* view = new JoinView(m_model->hub().devices());
        connect(view, &JoinView::closeRequested, window, &QDialog::reject);
        return view;
    }
    case Kind::kit: {
        // Panels set in m_panels take the place of the system's, here as in the other sheets that
        // are given file panels.
        FilePanels& panels = m_panels ? *m_panels : FilePanels::system();
        auto* view = new RecoveryKitView(m_model->hub().devices(), panels);
        connect(view, &RecoveryKitView::closeRequested, window, &QDialog::reject);
        return view;
    }
    case Kind::devices: {
        auto* view = new DevicesView(m_model->hub().devices(), m_panels ? *m_panels : FilePanels::system());
        connect(view, &DevicesView::closeRequested, window, &QDialog::reject);
        // "Add a device" opens the adding sheet over the devices screen.
        view->setAddDeviceSheet([this] { return new AddDeviceView(m_model->hub().devices()); });
        return view;
    }
    case Kind::recover: {
        auto* view = new RecoverView(m_panels ? *m_panels : FilePanels::system());
        connect(view, &RecoverView::closeRequested, window, &QDialog::reject);
        return view;
    }
    case Kind::assets: {
        // The mark's geometry in the quarter units the artefacts are laid out in.
        const IdentityModel::State& state = m_model->state();
        auto* view = new MarkAssetsView(
            ArtefactMark(state.locator.toStdString(), state.path.toStdString(), m_model->card()->record()));
        connect(view, &MarkAssetsView::closeRequested, window, &QDialog::reject);
        return view;
    }
    case Kind::items: return new ItemsView(*m_vault, close);
    case Kind::escrow: {
        // Without an official checks model the sheet shows nothing.
        if (!m_escrow) return closableSheet(sheet.id(), close);
        return new EscrowView(*m_escrow, m_vault->items(), close);
    }
    case Kind::askSomeone: {
        // The callback can be called after the model has gone; it then gives a future that has
        // already ended. Without a ready mark the view gets an empty locator.
        QPointer<IdentityModel> identity(m_model);
        auto* view = new AskSomeoneView(m_model->base(), markReady() ? m_model->state().locator : QString(), [identity] {
            return identity ? identity->registerMark() : QtFuture::makeReadyFuture();
        });
        connect(view, &AskSomeoneView::closeRequested, window, &QDialog::reject);
        return view;
    }
    case Kind::inbox: return new InboxView(*m_requests, m_vault->items(), m_vault, m_model->base(), close);
    case Kind::asks: {
        YourAsksSetup setup;
        // Only an answer the asked mark signed becomes a verdict; which mark
        // was asked is read from the request as this mark signed it, and the
        // verdict is about the document the row's request asked.
        std::optional<std::string> me;
        // Without a ready mark this stays empty and is passed on as no value. The lambda copies
        // it, so the verdicts of this sheet speak for the mark it was opened with.
        if (markReady()) me = m_model->state().locator.toStdString();
        setup.verdictBuilder = [me](const Requests::Outgoing::Result& result, const std::string& code,
                                    const std::optional<PaperDiff::Input>& page, const Requests::Sent::Reader& reader) {
            return velmora::DocumentCheck::sentRequestVerdict(reader.base, me, result, code, page, reader.http);
        };
        setup.verdictView = [](const DocumentVerdict& verdict) -> QWidget* {
            return new DocumentVerdictView(verdict);
        };
        return new YourAsksView(m_model->base(), m_model, std::nullopt, nullptr, close, std::move(setup));
    }
    case Kind::signing:
        // Sheet::signing brings the document along; a value without one gets the plain sheet with
        // a way out.
        if (!sheet.document) return closableSheet(sheet.id(), close);
        return new SignDocumentSheet(sheet.document, *m_documentVault, m_panels ? *m_panels : FilePanels::system(),
                                     close);
    case Kind::signed_:
        return new SignedDocumentsList(*m_documentVault, m_model->base(), m_panels ? *m_panels : FilePanels::system(),
                                       close);
    default: return closableSheet(sheet.id(), close);
    }
}

void MacHome::sheetClosed()
{
    // reloadsAfterClosing() picks the sheets after which the model is read again; after the others
    // the log and the outcome stay as they are.
    if (!reloadsAfterClosing(m_lastSheetID)) return;
    m_model->setLog({});
    // What the sheet did is said in the sheet; an older outcome is stale.
    m_model->setOutcome(std::nullopt);
    m_model->load();
    m_model->say(appAttestAvailabilityMessage());
}

void MacHome::presentRename()
{
    // Built like a routed sheet but outside the router: m_sheet and sheetClosed() are not
    // involved, so closing this window does not itself load the model again.
    auto* window = new RoutedSheet(this);
    window->setObjectName(QStringLiteral("renameSheet"));
    window->setMinimumSize(MacSheet::minWidth, MacSheet::minHeight);
    window->resize(MacSheet::idealWidth, MacSheet::idealHeight);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new MacSheet(new RenameView(*m_model, [window] { window->reject(); }));
    frame->setParent(window, Qt::Widget);
    frame->installEventFilter(new EscapeCloses(window, frame));
    layout->addWidget(frame, 0, Qt::AlignHCenter);
    m_renameWindow = window;
    connect(window, &QDialog::finished, this, [this, window] {
        if (m_renameWindow == window) m_renameWindow = nullptr;
        window->deleteLater();
        if (m_renaming) {
            m_renaming = false;
            emit renamingChanged();
        }
    });
    window->open();
}

// --- drag and drop ---------------------------------------------------------

void MacHome::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag with URLs is accepted and shows the banner whatever the files are; droppedDocument()
    // decides at the drop whether there is one to open.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    setDropping(true);
}

void MacHome::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MacHome::dragLeaveEvent(QDragLeaveEvent*) { setDropping(false); }

void MacHome::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the banner is taken away here.
    setDropping(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const std::optional<QUrl> document = droppedDocument(urls);
    // Opened on the next turn of the event loop, so that the drop is answered before a modal sheet
    // appears. The URL is copied, as the event's data does not last that long. Without a document
    // in the list nothing opens.
    if (document) QTimer::singleShot(0, this, [this, url = *document] { openForSigning(url); });
}

void MacHome::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeBanner();
}

void MacHome::placeBanner()
{
    // With no layout to look after it, the banner takes its size from its text and its place from
    // here: 48 from the substrate's left, 20 from its top.
    m_dropBanner->adjustSize();
    m_dropBanner->move(48, 20);
}

// --- the home column -------------------------------------------------------

void MacHome::rebuildSections()
{
    // The rows are made anew whenever what they say changes (the devices
    // listed, notifications, the vault).
    const KeyboardPlace keyboard(m_sections);
    // The order matters: the keyboard's place is noted while the old rows still exist, then they
    // go, and only when the new ones are built and laid out is it restored.
    clearLayout(m_sectionsLayout);
    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("homeSections"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* wordmark = new Wordmark(22);
    stack->addWidget(padded(wordmark, 52, 40), 0, Qt::AlignLeft);
    stack->addWidget(new UpdateRow(Updater::shared()));

    HomeFacts facts;
    facts.markReady = markReady();
    DevicesModel& devices = m_model->hub().devices();
    // Without a listing the device facts keep their defaults, and so do the inbox and asked checks
    // below as long as their models have not been made.
    if (const std::optional<DeviceListing>& listing = devices.listing()) {
        facts.deviceCount = static_cast<int>(listing->deviceEntries().size());
        facts.alone = devices.standing(*listing).alone.has_value();
    }
    facts.vaultUnlocked = m_vault->unlocked();
    facts.signedDocuments = static_cast<int>(signedDocuments(m_vault->items()).size());
    facts.detailItems = static_cast<int>(m_vault->detailItems().size());
    facts.push = m_push->standing().kind;
    if (m_requests) facts.inbox = static_cast<int>(m_requests->inbox().size());
    // Counts the grants that are in the state asked and also concern this mark; one about another
    // mark, or in another state, does not raise the number.
    if (m_escrow)
        facts.askedChecks = static_cast<int>(std::count_if(m_escrow->grants().begin(), m_escrow->grants().end(),
                                                           [this](const EscrowModel::Grant& g) {
                                                               return g.state == "asked" && m_escrow->isAboutThisMark(g);
                                                           }));
    facts.signedSomething = m_model->lastSignature().has_value();
    facts.biometryUnavailable = biometryUnavailable();

    for (const HomeRow& row : homeRows(facts)) {
        const HomeRowAction action = row.action;
        // The press reads the state anew instead of using the facts the row was drawn from, since
        // it can come much later. The action is copied, as `row` ends with the loop.
        auto* choice = new Choice(row.title, row.why, row.state, row.tone, [this, action] {
            const bool ready = markReady();
            const QString locator = m_model->state().locator;
            switch (action) {
            case HomeRowAction::openDevices: openIfReady(Kind::devices); break;
            case HomeRowAction::chooseDocument: chooseDocument(); break;
            case HomeRowAction::openSignedDocuments: openSignedDocuments(); break;
            case HomeRowAction::notifications:
                // The same row either turns notifications on, which counts as work and sets the
                // mark sweeping, or opens their settings; the push service's standing at the press
                // decides.
                if (notificationsRowTurnsOn(m_push->standing().kind)) {
                    runWorking([this] { return m_push->turnOn(); });
                } else {
                    setSheet(Sheet::of(Kind::notify));
                }
                break;
            case HomeRowAction::openScan: openIfReady(Kind::scan); break;
            case HomeRowAction::openAskSomeone: openIfReady(Kind::askSomeone); break;
            case HomeRowAction::openRequests:
                // Goes through the unlocking flow rather than straight to the sheet, which needs a
                // requests model that may not exist yet.
                if (ready) openRequests(locator);
                break;
            case HomeRowAction::openAsks: openIfReady(Kind::asks); break;
            case HomeRowAction::openOfficialChecks:
                if (ready) openOfficialChecks(locator);
                break;
            case HomeRowAction::openItems: openIfReady(Kind::items); break;
            case HomeRowAction::showMark: openIfCard(Kind::present); break;
            case HomeRowAction::shareMark: openIfCard(Kind::assets); break;
            case HomeRowAction::signSomething:
                if (ready) runWorking([this] { return m_model->appProof(); });
                break;
            case HomeRowAction::nothing: break;
            case HomeRowAction::openHelp: setSheet(Sheet::of(Kind::how)); break;
            }
        });
        choice->setObjectName(row.name);
        stack->addWidget(choice);
    }
    stack->addWidget(new Hairline(PaletteMember::rule));
    stack->addWidget(thisMacBlock());
    stack->addStretch();
    m_sections = column;
    m_sectionsLayout->addWidget(column);
    // Laid out before anything scrolls to a row or paints it.
    layOutNow(m_sectionsLayout->parentWidget());
    keyboard.restore(column);
}

QWidget* MacHome::thisMacBlock()
{
    auto* block = new QWidget();
    block->setObjectName(QStringLiteral("thisMacBlock"));
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 28, 0, 24);
    stack->setSpacing(8);
    stack->addWidget(new Tag(QStringLiteral("This Mac"), true), 0, Qt::AlignLeft);
    DevicesModel& devices = m_model->hub().devices();
    // The sentences and the names below are paired by index, so a line added here needs its name
    // there and a higher count in the loop.
    const QString lines[] = {
        presenceSentence(biometryUnavailable()),
        thisMacCustody(devices.listing(), devices.zoneID(), appAttestSupported()),
        directoryLine(m_model->base()),
    };
    const char* names[] = {"thisMacPresence", "thisMacCustody", "thisMacDirectory"};
    for (int i = 0; i < 3; ++i) {
        auto* why = new Why(lines[i], PaletteMember::inkQuiet);
        why->setObjectName(QLatin1String(names[i]));
        stack->addWidget(why);
    }
    return block;
}

// --- the identity column ---------------------------------------------------

void MacHome::rebuildColumn()
{
    const KeyboardPlace keyboard(m_column);
    clearLayout(m_columnLayout);
    // These point into the column just cleared. Model signals can call rebuildStatus(),
    // rebuildAlarm(), showOutcome() and the sweep handler in a layout without these parts, and
    // each takes a null pointer as nothing to do. The ready layout and the outcome line set them
    // again below.
    m_markHeader = nullptr;
    m_statusLayout = nullptr;
    m_status = nullptr;
    m_alarmLayout = nullptr;
    m_alarm = nullptr;
    m_outcomeBox = nullptr;
    m_outcomeLine = nullptr;

    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("identityColumn"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_column = column;
    m_columnLayout->addWidget(column);

    const IdentityModel::State& state = m_model->state();
    // Looked up only in the state none, where it helps choose between the removed and the
    // onboarding layout; in other states a leftover marker has no say.
    const std::optional<LivePortableIdentity::RemovedMarker> marker =
        state.kind == StateKind::none ? LivePortableIdentity::readRemovedMarker() : std::nullopt;
    const ColumnLayout layout = columnLayout(state.kind, marker.has_value());
    column->setProperty("layout", static_cast<int>(layout));

    switch (layout) {
    case ColumnLayout::checking: stack->addWidget(headerBand()); break;
    case ColumnLayout::failed: {
        stack->addWidget(headerBand());
        auto* block = new QWidget();
        block->setObjectName(QStringLiteral("failureBlock"));
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(16);
        lines->addWidget(new Tag(QStringLiteral("It did not work"), false, Tint(PaletteMember::negative)), 0,
                         Qt::AlignLeft);
        lines->addWidget(new Heading(state.failure, 26, PaletteMember::ink));
        lines->addWidget(new Note(QStringLiteral("Nothing was made and nothing was sent. A mark lives in secure "
                                                 "hardware, and this Mac's could not be used."),
                                  PaletteMember::inkSoft));
        stack->addWidget(block);
        break;
    }
    case ColumnLayout::removed: {
        stack->addWidget(headerBand());
        std::optional<QString> by;
        // The marker is read without a check, which relies on columnLayout() giving `removed` only
        // when it was told there is one.
        if (marker->by) by = QString::fromStdString(*marker->by);
        stack->addWidget(new RemovedView(by, marker->on, QTimeZone::systemTimeZone(), [this] { eraseThisMac(); },
                                         [this] { addAgain(); }));
        break;
    }
    case ColumnLayout::onboarding: {
        if (const std::optional<VelmoraMark::Mark>& example = VelmoraMark::demonstration()) {
            auto* lockup = new Lockup(NoticeTrace{example->path, example->width}, 34, QStringLiteral("an example"));
            stack->addWidget(padded(lockup, 64, 44), 0, Qt::AlignLeft);
        } else {
            stack->addWidget(headerBand());
        }
        const OnboardingWords words = onboardingWords(m_model->cameBackFromBackup(), biometryUnavailable(),
                                                      appAttestSupported());
        auto* block = new QWidget();
        block->setObjectName(QStringLiteral("onboardingBlock"));
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        auto* lede = new Lede(words.headline, words.sentence, words.tone, 26);
        lede->setObjectName(QStringLiteral("onboardingLede"));
        // The 24 of space goes under whatever ends this group: under the details when the backup
        // has some, otherwise under the lede itself.
        if (words.backupDetail) {
            lines->addWidget(lede);
            auto* details = new Details(QStringLiteral("Details"), new ToneLines(quietLines({*words.backupDetail})));
            details->setObjectName(QStringLiteral("backupDetails"));
            lines->addWidget(padded(details, 0, 24));
        } else {
            lines->addWidget(padded(lede, 0, 24));
        }
        auto* make = new Choice(QStringLiteral("Make my mark"),
                                QStringLiteral("A new mark, with its own code and this Mac as its first device."), {},
                                StateChip::Tone::quiet, [this] { makeMark(); });
        make->setObjectName(QStringLiteral("makeMarkChoice"));
        auto* join = new Choice(QStringLiteral("Use a mark I already have"),
                                QStringLiteral("Add this Mac from your iPhone."), {}, StateChip::Tone::quiet,
                                [this] { setSheet(Sheet::of(Kind::join)); });
        join->setObjectName(QStringLiteral("joinChoice"));
        auto* recover = new Choice(QStringLiteral("Recover my mark with a recovery kit"),
                                   QStringLiteral("The file and its seven words."), {}, StateChip::Tone::quiet,
                                   [this] { setSheet(Sheet::of(Kind::recover)); });
        recover->setObjectName(QStringLiteral("recoverChoice"));
        lines->addWidget(make);
        lines->addWidget(join);
        lines->addWidget(recover);
        lines->addWidget(new Hairline(PaletteMember::rule));
        auto* details = new Details(QStringLiteral("Details"), new ToneLines(quietLines(words.details)));
        details->setObjectName(QStringLiteral("onboardingDetails"));
        lines->addWidget(padded(details, 20, 0));
        stack->addWidget(block);
        break;
    }
    case ColumnLayout::ready: {
        // Starts with the present working(), since a rebuild can fall in the middle of an act, and
        // workingChanged would not come again until that act ends.
        m_markHeader = new Beam(NoticeTrace{state.path, state.width}, 2, working(), true, 1);
        m_markHeader->setObjectName(QStringLiteral("markHeader"));
        m_markHeader->setAccessibleName(QStringLiteral("Your velmora mark"));
        stack->addWidget(headerBand(m_markHeader));

        auto* panel = new QWidget();
        panel->setObjectName(QStringLiteral("markPanel"));
        auto* lines = new QVBoxLayout(panel);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(14);
        lines->addWidget(new Tag(QStringLiteral("Your mark")), 0, Qt::AlignLeft);
        auto* locator = new LocatorText(state.locator, 28, PaletteMember::positive, QStringLiteral("Copy mark number"));
        locator->setObjectName(QStringLiteral("markLocator"));
        lines->addWidget(locator, 0, Qt::AlignLeft);
        // A holder of its own, so that rebuildStatus() can refill the status without making the
        // rest of the column anew. The alarm's holder below works the same way.
        m_status = new QWidget();
        m_status->setObjectName(QStringLiteral("registrationStatus"));
        m_statusLayout = new QVBoxLayout(m_status);
        m_statusLayout->setContentsMargins(0, 0, 0, 0);
        m_statusLayout->setSpacing(14);
        lines->addWidget(m_status);
        stack->addWidget(panel);

        m_alarm = new QWidget();
        m_alarmLayout = new QVBoxLayout(m_alarm);
        m_alarmLayout->setContentsMargins(0, 0, 0, 0);
        stack->addWidget(m_alarm);

        DevicesModel& devices = m_model->hub().devices();
        auto* standing = new StandingBlock(
            devices, [this] { setSheet(Sheet::of(Kind::devices)); }, [this] { setSheet(Sheet::of(Kind::kit)); },
            StandingBlock::Part::all, nullptr, nullptr, m_scheduler);
        connect(standing, &StandingBlock::acted, this, [this] { actStarted(); });
        stack->addWidget(padded(standing, 36, 0));

        auto* document = new QWidget();
        auto* documentLines = new QVBoxLayout(document);
        documentLines->setContentsMargins(0, 36, 0, 0);
        documentLines->setSpacing(0);
        auto* choice = new Choice(QStringLiteral("Sign a document"), documentChoiceWhy(biometryUnavailable()),
                                  QStringLiteral("pdf"), StateChip::Tone::quiet, [this] { setChoosingDocument(true); });
        choice->setObjectName(QStringLiteral("documentChoice"));
        documentLines->addWidget(choice);
        documentLines->addWidget(new Hairline(PaletteMember::rule));
        stack->addWidget(document);

        // Called once the holders and their layouts exist. The tasks come last, as what they set
        // off may refill these same parts.
        rebuildStatus();
        rebuildAlarm();
        startReadyTasks();
        break;
    }
    }
    m_outcomeLine = new Note(QString(), PaletteMember::inkQuiet);
    m_outcomeLine->setObjectName(QStringLiteral("outcomeLine"));
    m_outcomeBox = padded(m_outcomeLine, 24, 0);
    stack->addWidget(m_outcomeBox);
    // Shows an outcome the model was given earlier; while the column was being built m_outcomeLine
    // was null and showOutcome() did nothing.
    showOutcome();
    // Whatever the window's height, the blocks keep their own spacing and
    // the free space lies under the last of them.
    stack->addStretch(1);
    layOutNow(m_columnLayout->parentWidget());
    keyboard.restore(column);
}

void MacHome::showOutcome()
{
    if (!m_outcomeLine) return;
    const std::optional<QString>& outcome = m_model->outcome();
    m_outcomeLine->setText(outcome.value_or(QString()));
    // The padded box is hidden, not just the text, so the 24 above the line goes too.
    m_outcomeBox->setVisible(outcome.has_value());
}

void MacHome::rebuildStatus()
{
    // State changes reach the column through a queued connection, so an old ready column can still
    // stand after the mark has ceased to be ready; its status is then left alone until the column
    // is rebuilt.
    if (!m_statusLayout || !markReady()) return;
    const KeyboardPlace keyboard(m_status);
    clearLayout(m_statusLayout);
    const IdentityModel::State& state = m_model->state();
    RegistrationFacts facts;
    facts.locator = state.locator;
    facts.serverLocator = m_model->serverLocator();
    // The date is written for the system's locale and time zone; without one the fact stays unset,
    // and registrationStatus() decides from the others.
    if (m_model->registeredAt())
        facts.registeredAt = registrationDateText(*m_model->registeredAt(), QLocale().name().toStdString(),
                                                  QTimeZone::systemTimeZoneId().toStdString());
    facts.registrationChecked = m_model->registrationChecked();
    facts.registrationProblem = m_model->registrationProblem();
    facts.directory = directoryName(m_model->base());
    const RegistrationStatus status = registrationStatus(facts);

    if (status.showsName) {
        auto* named = new QWidget();
        named->setObjectName(QStringLiteral("shownAs"));
        auto* row = new QHBoxLayout(named);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new Readout(QStringLiteral("shown as"), m_model->publicLabel().value_or(QStringLiteral("no name")),
                                   PaletteMember::ink),
                       0, Qt::AlignBaseline);
        auto* change = new TinyButton(QStringLiteral("Change"), PaletteMember::inkSoft, std::nullopt,
                                      [this] { setRenaming(true); });
        change->setObjectName(QStringLiteral("changeNameButton"));
        row->addWidget(change, 0, Qt::AlignBaseline);
        row->addStretch();
        m_statusLayout->addWidget(named);
    }

    auto* block = new QWidget();
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 10, 0, 0);
    lines->setSpacing(8);
    auto* chip = new StateChip(status.chip, status.tone);
    chip->setObjectName(QStringLiteral("registrationChip"));
    lines->addWidget(chip, 0, Qt::AlignLeft);
    // registrationStatus() decides what appears: the name row, this explanation and the button
    // below are left out unless it asks for them, while the chip is there each time.
    if (status.why) {
        auto* why = new Why(*status.why, PaletteMember::inkSoft);
        why->setObjectName(QStringLiteral("registrationWhy"));
        lines->addWidget(why);
    }
    if (status.checkAgain) {
        // Run as work, so the mark sweeps while the directory is asked; what the answer changes
        // comes back through the model's signals, which call this method again.
        auto* again = new TinyButton(QStringLiteral("Check again"), PaletteMember::inkSoft, std::nullopt,
                                     [this] { runWorking([this] { return m_model->checkRegistration(); }); });
        again->setObjectName(QStringLiteral("checkAgainButton"));
        lines->addWidget(again, 0, Qt::AlignLeft);
    }
    m_statusLayout->addWidget(block);
    // The status is refilled while the window is shown, as the directory
    // answers; it takes its place at once, whatever comes next.
    layOutNow(m_status);
    keyboard.restore(m_status);
}

void MacHome::rebuildAlarm()
{
    if (!m_alarmLayout) return;
    const KeyboardPlace keyboard(m_alarm);
    clearLayout(m_alarmLayout);
    DevicesModel& devices = m_model->hub().devices();
    // With no alarm the holder stays empty, and the 36 above goes with it, as the padding belongs
    // to the block.
    if (devices.alarm()) {
        auto* alarm = new AlarmBlock(
            *devices.alarm(),
            [this, &devices] {
                actStarted();
                // The future is not waited for; a changed alarm comes back through alarmChanged
                // and rebuilds this part.
                devices.refresh();
            },
            [this] { setSheet(Sheet::of(Kind::kit)); });
        m_alarmLayout->addWidget(padded(alarm, 36, 0));
    }
    layOutNow(m_alarm);
    keyboard.restore(m_alarm);
}

void MacHome::startReadyTasks()
{
    // Runs at each building of the ready column. The registration is asked for only while it is
    // unchecked, but the device check below is made every time.
    if (!m_model->registrationChecked()) m_model->checkRegistration();
    PortableHub& hub = m_model->hub();
    DevicesModel* devices = &hub.devices();
    // The refresh waits for the watcher's check, goes ahead however that ended, and does not use
    // the listing it returned.
    afterWork(this, hub.watcher()
        .check(SystemClock::shared().now(), QTimeZone::systemTimeZone()),
            [devices](QFuture<std::optional<DeviceListing>>) { devices->refresh(); });
}

} // namespace velmora::app
