/*
 * Walks through making a recovery kit as a small state machine: m_step says which step is shown,
 * go() changes it, and redraw() builds that step's content anew from the members. The slow work
 * runs away from the main thread: startKit() gets a draft with the words, makeKit() trades it for
 * the draft returned by addKit(), and checkFile() tries a saved file against the words. m_draft
 * carries words and file from step to step and is dropped only in closeNow(). Close, Escape and
 * the window's close button all meet in close(), which asks first while an unsaved file is held.
 */
#include "Velmora/Devices/RecoveryKitView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/FilePanels.h"
#include "Velmora/Devices/WordsField.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Portable/KitChecks.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/AtomicFile.h"

#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

constexpr qreal kLedeSize = 26;

// The name is passed with its length because the conversion must not depend on a terminating zero.
// The sentence is shown in both the intro and the words step.
const QString kOnlyTypedInTheApp =
    QStringLiteral("The words are only ever typed into the Velmora app, on a phone, under Recover my mark. No web "
                   "page and no person ever needs them, and ")
    + QString::fromUtf8(DirectoryAddress::serviceName.data(), qsizetype(DirectoryAddress::serviceName.size()))
    + QStringLiteral(" has no page that reads a kit.");

QVBoxLayout* stackOf(QWidget* widget, int spacing)
{
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

Details* detailsOf(const std::vector<DevicesWords::Line>& lines)
{
    return new Details(QStringLiteral("Details"), new ToneLines(lines));
}

GoButton* goButton(const QString& title, Tint tint, bool enabled, std::function<void()> action, const char* name)
{
    auto* button = new GoButton(title, tint, enabled, std::move(action));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

Lede* lede(const QString& headline, const QString& sentence, Tone tone, const char* name = "lede")
{
    auto* view = new Lede(headline, sentence, tone, kLedeSize);
    view->setObjectName(QString::fromLatin1(name));
    return view;
}

// Writes the sealed file readable by its owner alone, whole or not at all.
bool writeKit(const QString& where, const Bytes& data)
{
    const std::filesystem::path path = where.toStdString();
    try {
        AtomicFile::write(path, data);
        // Replacing the permissions, rather than adding to them, leaves exactly read and write for
        // the owner (0600), whatever bits were set before. It has to follow the write, since the
        // path must exist by then.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        return true;
    } catch (const std::exception&) {
        // An exception from either call becomes false, so none escapes into the panel's callback.
        return false;
    }
}

} // namespace

// The step and draft can be given so that the sheet opens partway through; the steps that show or
// compare words need a draft. A null watch or health source is replaced by the shared one, so
// m_watch and m_source are never null afterwards.
RecoveryKitView::RecoveryKitView(DevicesModel& model, FilePanels& panels, Step step, std::optional<KitDraft> draft,
                                 CallWatch* watch, NotificationsHealth::Source* health, QWidget* parent)
    : QWidget(parent), m_model(&model), m_panels(&panels), m_watch(watch ? watch : &CallWatch::shared()),
      m_source(health ? health : &NotificationsHealth::Source::desktop()), m_step(step), m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("recoveryKitView"));
    // A sentence another device sheet left on the shared model is not
    // about this kit.
    m_model->forgetSentences();
    auto* closeButton = new TinyButton(QStringLiteral("Close"), PaletteMember::inkQuiet, std::nullopt,
                                       [this] { close(); });
    closeButton->setObjectName(QStringLiteral("closeButton"));
    m_screen = new Screen(QStringLiteral("Recovery kit"), SpineKind::mark, m_model->busy(), std::nullopt,
                          HowSection::devices, closeButton);
    auto* layout = stackOf(this, 0);
    layout->addWidget(m_screen);

    // Buttons take their enabled state when they are built, so a change of busy needs a redraw as
    // well as the new working state on the screen.
    connect(m_model, &DevicesModel::busyChanged, this, [this] {
        m_screen->setWorking(m_model->busy());
        redraw();
    });
    connect(m_model, &DevicesModel::problemChanged, this, &RecoveryKitView::redraw);
    connect(m_model, &DevicesModel::listingChanged, this, &RecoveryKitView::redraw);
    // A capture that starts while the words are up rebuilds the step at once, and addHidden() then
    // leaves them out; when it ends, the next redraw brings them back.
    connect(m_watch, &CallWatch::capturingChanged, this, &RecoveryKitView::redraw);
    redraw();
}

bool RecoveryKitView::hasKit() const
{
    // No listing yet counts as no kit, so the intro says "Make" until a listing with a kit entry
    // arrives and listingChanged redraws it as "Replace".
    const std::optional<DeviceListing>& listing = m_model->listing();
    return listing && listing->kitEntry().has_value();
}

bool RecoveryKitView::capturing() const { return m_watch->capturing(); }

void RecoveryKitView::go(Step step)
{
    m_step = step;
    // The close question belongs to the step it was asked in. Every step change withdraws it, so
    // it cannot reappear when the save step is next entered.
    m_confirmingClose = false;
    redraw();
}

void RecoveryKitView::close()
{
    // The sealed file lives only here until it is saved; the kit is already
    // on the list, so losing the file means making a new kit. Only "Close
    // without saving" lets it go.
    if (m_step == Step::save && m_draft && m_draft->file) {
        // The first Close puts the question up; further ones, by button, Escape or window, change
        // nothing. For example, pressing Escape twice leaves the question standing and the file
        // still held. From there the way out is saving the file or "Close without saving".
        if (!m_confirmingClose) {
            m_confirmingClose = true;
            redraw();
        }
        return;
    }
    closeNow();
}

void RecoveryKitView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    // An unaccepted key event travels on to the parent widget, where Escape could close a
    // surrounding dialog without the question being asked.
    event->accept();
    close();
}

void RecoveryKitView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The enclosing window is looked up on show because the sheet may be put into one after it is
    // built. Remembering it keeps a second show in the same window from installing the filter
    // again.
    QWidget* top = window();
    if (top != this && top != m_watchedWindow) {
        top->installEventFilter(this);
        m_watchedWindow = top;
    }
}

bool RecoveryKitView::eventFilter(QObject* watched, QEvent* event)
{
    // The window's own close button goes through Close: at the save step it
    // asks before the only copy of the file is lost, and otherwise it closes
    // the screen as Close does.
    if (watched == m_watchedWindow && event->type() == QEvent::Close && isVisible()) {
        // Ignoring the event and returning true keeps the window open and stops the event here;
        // what happens next depends on close() and the receiver of closeRequested(). A hidden
        // sheet does not step in, so the window then closes as usual.
        event->ignore();
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RecoveryKitView::closeNow()
{
    // The words and the sealed file are dropped before the signal, so this view no longer holds
    // them whatever the receiver does with it. This is also the way past the question in close().
    m_draft.reset();
    emit closeRequested();
}

void RecoveryKitView::redraw()
{
    // Typing keeps its field: only a change of what the step shows rebuilds.
    if (m_content) {
        // Many redraws start from a button inside the old content, so it is hidden now and deleted
        // once control is back in the event loop.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget();
    m_content->setObjectName(QStringLiteral("kitStep"));
    auto* stack = stackOf(m_content, 20);
    switch (m_step) {
    case Step::intro: addIntro(stack); break;
    case Step::words: addWords(stack); break;
    case Step::typeBack: addTypeBack(stack); break;
    case Step::save: addSave(stack); break;
    case Step::saved: addSaved(stack); break;
    case Step::checked: addChecked(stack); break;
    }
    // Added under every step, so a problem the model reports is shown even when the work failed
    // and the step did not change.
    auto* outcome = new Outcome(std::nullopt, m_model->problem());
    outcome->setObjectName(QStringLiteral("outcome"));
    stack->addWidget(outcome);
    m_screen->addContent(m_content);
}

void RecoveryKitView::addIntro(QVBoxLayout* stack)
{
    const bool kit = hasKit();
    stack->addWidget(lede(kit ? QStringLiteral("Replace your recovery kit.") : QStringLiteral("Make a recovery kit."),
                          QStringLiteral("A file and seven words that get your mark back if you lose every device."),
                          Tone::ink));
    stack->addWidget(detailsOf(
        {{"A recovery kit is a file and seven words. With both, you can get your mark back if you lose every device. "
          "The change waits two days, and your devices can cancel it. The kit cannot answer for you. Anyone with the "
          "file and the words can also open copies of your details, so keep them apart. Velmora, banks and support "
          "staff never ask for your kit.",
          Tone::quiet},
         {kOnlyTypedInTheApp.toStdString(), Tone::ink}}));
    // The listing is tested first because it may not have arrived; the older-kit warning appears
    // only when there is a listing that says so.
    if (m_model->listing() && m_model->listing()->kitIsOlder) {
        auto* older = new Why(QStringLiteral("Your recovery kit is an older kind. Make a new one."),
                              PaletteMember::caution);
        older->setObjectName(QStringLiteral("olderKit"));
        stack->addWidget(older);
    }
    // Disabled while the model is busy, so a second press cannot start another draft; the redraw
    // on busyChanged enables it again.
    stack->addWidget(goButton(kit ? QStringLiteral("Make a new kit") : QStringLiteral("Make my recovery kit"),
                        PaletteMember::positive, !m_model->busy(), [this] { startKit(); }, "startKitButton"));
}

bool RecoveryKitView::addHidden(QVBoxLayout* stack)
{
    // The caller must stop when this returns true, or the words would be drawn beneath the notice.
    // Both the words step and the type-back step ask it first, since the typed text is just as
    // revealing.
    if (!capturing()) return false;
    stack->addWidget(lede(QStringLiteral("The words are hidden."),
                          QStringLiteral("The words are hidden while this screen is being recorded or shared."),
                          Tone::amber, "hiddenWords"));
    return true;
}

void RecoveryKitView::addWords(QVBoxLayout* stack)
{
    // Without a draft there are no words to show, and the step holds nothing but the outcome that
    // redraw() adds.
    if (addHidden(stack) || !m_draft) return;
    stack->addWidget(
        lede(QStringLiteral("Write these seven words down."), QStringLiteral("Velmora shows them once."), Tone::ink));
    QStringList words;
    for (const std::string& word : m_draft->words) words << QString::fromStdString(word);
    auto* row = new WordRow(words, kLedeSize);
    row->setObjectName(QStringLiteral("kitWords"));
    stack->addWidget(row);
    stack->addWidget(detailsOf({{"Write these seven words down now. Velmora shows them once and never again, and does "
                                 "not keep them.",
                                 Tone::quiet},
                                {kOnlyTypedInTheApp.toStdString(), Tone::ink}}));
    stack->addWidget(goButton(QStringLiteral("I wrote them down"), PaletteMember::positive, true,
                        [this] { go(Step::typeBack); }, "wroteThemButton"));
}

void RecoveryKitView::addTypeBack(QVBoxLayout* stack)
{
    if (addHidden(stack) || !m_draft) return;
    stack->addWidget(
        lede(QStringLiteral("Type them back."), QStringLiteral("In order, from what you wrote down."), Tone::ink));
    auto* field = new WordsField();
    field->setObjectName(QStringLiteral("typedWords"));
    // m_typed outlives the field, so a redraw caused by busy, a listing or a capture gives the
    // typing back. It is filled in before textChanged is connected, so restoring the text does not
    // run the handler.
    field->setPlainText(m_typed);
    stack->addWidget(new Underline(true, field));
    // Why "Make the kit" stays greyed, once the typing cannot become the
    // words any more.
    auto* problem = new Why(QString(), PaletteMember::caution);
    problem->setObjectName(QStringLiteral("typedProblem"));
    stack->addWidget(problem);
    // With the draft gone there is nothing to compare with, and the line is hidden just as when
    // there is no problem to tell.
    const auto sayProblem = [this, problem] {
        const std::optional<std::string> said =
            m_draft ? typedWordsProblem(m_typed.toStdString(), m_draft->words) : std::nullopt;
        problem->setText(said ? QString::fromStdString(*said) : QString());
        problem->setVisible(said.has_value());
    };
    // Called once by hand because the restored text raised no signal that the handler could have
    // seen.
    sayProblem();
    // Computed afresh on each call, as the draft, the typing and the busy state can all change
    // after the button is built.
    const auto ready = [this] { return m_draft && wordsMatch(m_typed.toStdString(), m_draft->words) && !m_model->busy(); };
    GoButton* make = goButton(QStringLiteral("Make the kit"), PaletteMember::positive, ready(), [this] { makeKit(); },
                        "makeKitButton");
    stack->addWidget(make);
    // Each keystroke updates the problem line and the button in place; a redraw here would replace
    // the field under the person's cursor. The button is the context object, so the connection
    // ends with this content and the captured widgets are not used after it.
    connect(field, &QPlainTextEdit::textChanged, make, [this, field, make, ready, sayProblem] {
        m_typed = field->toPlainText();
        sayProblem();
        make->setGoEnabled(ready());
    });
    // Going back keeps m_typed, so what was already typed is there again when the person returns
    // to this step.
    auto* again = new TinyButton(QStringLiteral("Show the words again"), PaletteMember::inkQuiet, std::nullopt,
                                 [this] { go(Step::words); });
    again->setObjectName(QStringLiteral("showWordsAgain"));
    stack->addWidget(again, 0, Qt::AlignLeft);
}

void RecoveryKitView::addSave(QVBoxLayout* stack)
{
    // The question takes the place of the usual prompt but still offers saving first. Only the
    // second button lets the file go, by calling closeNow() directly.
    if (m_confirmingClose) {
        stack->addWidget(lede(QStringLiteral("Close without saving the file?"),
                              QStringLiteral("The kit is on your list, and this is the only copy of its file. Without "
                                             "it you will need to make a new kit."),
                              Tone::amber, "closeUnsaved"));
        stack->addWidget(goButton(QStringLiteral("Save the file"), PaletteMember::positive, true, [this] { saveFile(); },
                            "saveFileButton"));
        auto* leave = new TinyButton(QStringLiteral("Close without saving"), PaletteMember::negative,
                                     std::nullopt, [this] { closeNow(); });
        leave->setObjectName(QStringLiteral("closeWithoutSaving"));
        stack->addWidget(leave, 0, Qt::AlignLeft);
        return;
    }
    stack->addWidget(
        lede(QStringLiteral("Save the file."), QStringLiteral("To a USB stick, not to iCloud Drive."), Tone::ink));
    stack->addWidget(goButton(QStringLiteral("Save the file"), PaletteMember::positive, true, [this] { saveFile(); },
                        "saveFileButton"));
}

void RecoveryKitView::addSaved(QVBoxLayout* stack)
{
    const std::filesystem::path where = m_savedAt.value_or(QString()).toStdString();
    // Saving again is possible because the draft keeps its file after the first save. The new
    // place then replaces m_savedAt and this step is drawn again for it.
    const auto elsewhere = [this] { saveFile(); };
    // The order decides the warning: a path that passes both tests is reported as iCloud Drive,
    // not as merely on this device. A path that passes neither gets the plain "Saved."
    if (isInCloudDrive(where)) {
        stack->addWidget(lede(QStringLiteral("This file is in iCloud Drive."),
                              QStringLiteral("Save it to a USB stick instead."), Tone::amber));
        stack->addWidget(detailsOf({{"This file is in iCloud Drive. Anyone who gets into your Apple account gets the "
                                     "file. Save it to a USB stick instead.",
                                     Tone::amber}}));
        stack->addWidget(
            goButton(QStringLiteral("Save it somewhere else"), PaletteMember::caution, true, elsewhere, "saveElsewhere"));
    } else if (isOnThisDevice(where)) {
        stack->addWidget(lede(QStringLiteral("This file is on this ")
                                  + QString::fromUtf8(DeviceWords::name(DeviceWords::Platform::mac).data())
                                  + QStringLiteral("."),
                              QStringLiteral("It goes into its backups."), Tone::amber));
        stack->addWidget(detailsOf({{"This file is on this iPhone, so it goes into this iPhone's backups. Save it to "
                                     "a USB stick instead.",
                                     Tone::amber}}));
        stack->addWidget(
            goButton(QStringLiteral("Save it somewhere else"), PaletteMember::caution, true, elsewhere, "saveElsewhere"));
    } else {
        stack->addWidget(lede(QStringLiteral("Saved."), QStringLiteral("Keep the words apart from the file."), Tone::ink));
    }
    // Offered wherever the file was saved, so a warning about the place does not block the check.
    auto* check = new TinyButton(QStringLiteral("Open it once to check"), PaletteMember::inkQuiet, std::nullopt,
                                 [this] { checkFile(); });
    check->setObjectName(QStringLiteral("checkButton"));
    stack->addWidget(check, 0, Qt::AlignLeft);
    if (m_checkProblem) {
        auto* said = new Said(*m_checkProblem);
        said->setObjectName(QStringLiteral("checkProblem"));
        stack->addWidget(said);
    }
}

void RecoveryKitView::addChecked(QVBoxLayout* stack)
{
    stack->addWidget(lede(QStringLiteral("Your kit works."),
                          hasKit() ? QStringLiteral("Destroy the old file. Until you do, it can still open copies of "
                                                    "your details made before today.")
                                   : QStringLiteral("Keep the words apart from the file."),
                          Tone::ink));
    auto* permission = new PermissionRow(m_health);
    permission->setObjectName(QStringLiteral("permissionRow"));
    stack->addWidget(permission);
    // The snapshot is taken from the event loop, after the step has been built, so the step does
    // not wait for it. Once m_health is set, the redraw that follows skips this block, which keeps
    // it from looping. The timer is bound to the view and does not fire after its destruction.
    if (!m_health) {
        QTimer::singleShot(0, this, [this] {
            m_health = NotificationsHealth::snapshot(*m_source);
            // The person may have left the step by then; the snapshot is kept, but no other step
            // needs drawing for it.
            if (m_step == Step::checked) redraw();
        });
    }
    stack->addWidget(goButton(QStringLiteral("Done"), PaletteMember::ink, true, [this] { closeNow(); }, "doneButton"));
}

void RecoveryKitView::startKit()
{
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    // The worker leaves its result in this shared slot and the main thread picks it up afterwards.
    // The lambdas share ownership of slot and identity, so both last even if the sheet closes
    // while the work runs.
    auto made = std::make_shared<std::optional<KitDraft>>();
    afterWork(this, m_model->run([identity, made]() -> std::optional<std::string> {
        *made = identity->draftKit();
        return std::nullopt;
    }),
            [this, made](bool) {
        // The slot, not the bool, decides: it stays empty unless draftKit() returned, and then the
        // sheet remains on the intro.
        if (!*made) return;
        m_draft = std::move(*made);
        go(Step::words);
    });
}

void RecoveryKitView::makeKit()
{
    if (!m_draft) return;
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    // The worker gets its own copy because closeNow() may reset m_draft on the main thread while
    // the work runs.
    const KitDraft asDrawn = *m_draft;
    auto made = std::make_shared<std::optional<KitDraft>>();
    afterWork(this, m_model->run([identity, asDrawn, made]() -> std::optional<std::string> {
        *made = identity->addKit(asDrawn);
        return std::nullopt;
    }),
            [this, made](bool) {
        if (!*made) return;
        // From here m_draft is the made kit. When it carries the sealed file, close() starts
        // asking before it is dropped. The typing has served its purpose, so that copy of the
        // words is cleared too.
        m_draft = std::move(*made);
        m_typed.clear();
        go(Step::save);
    });
}

void RecoveryKitView::saveFile()
{
    const QString name = m_draft ? QString::fromStdString(m_draft->fileName) : QString::fromLatin1(fileDefaultName);
    m_panels->save(this, name, [view = QPointer<RecoveryKitView>(this)](std::optional<QString> where) {
        // A cancelled panel changes nothing: the step, and a close question if one is up, stay as
        // they were.
        if (!view || !where) return;
        const Bytes data = view->m_draft && view->m_draft->file ? *view->m_draft->file : Bytes{};
        // The sheet moves on only after a successful write. At the save step a failure leaves the
        // file in m_draft and close() still guarding it.
        if (!writeKit(*where, data)) return;
        // Set before go(), because the saved step picks its warning from this path while it is
        // being drawn.
        view->m_savedAt = *where;
        view->go(Step::saved);
    });
}

void RecoveryKitView::checkFile()
{
    m_panels->open(this, [view = QPointer<RecoveryKitView>(this)](std::optional<QString> file) {
        // The check needs the words, which only the draft holds; that is why it is kept after
        // saving until the sheet closes.
        if (!view || !file || !view->m_draft) return;
        const std::shared_ptr<PortableIdentity> identity = view->m_model->sharedIdentity();
        const std::vector<std::string> words = view->m_draft->words;
        const std::filesystem::path path = file->toStdString();
        // Opening the kit runs in the pool so the main thread stays free. Everything it needs is
        // captured by value, with nothing read from the view.
        afterWork(view.data(), QtConcurrent::run(workPool(), [identity, path, words] {
            try {
                return identity->checkKit(path, words);
            } catch (const std::exception&) {
                // A file that cannot be read or parsed counts as one that does not open, so the
                // person gets the same sentence for both.
                return false;
            }
        }),
                [view](bool opens) {
            if (opens) {
                view->m_checkProblem.reset();
                view->go(Step::checked);
            } else {
                // The step stays at saved, so the person can pick another file or save again;
                // redraw() puts the sentence under the check button.
                view->m_checkProblem = QString::fromLatin1(checkFailed);
                view->redraw();
            }
        });
    });
}

} // namespace velmora::app
