/*
 * Shows the requests waiting for the person and the ones already answered as two tabs over the
 * lists that RequestsModel holds. Model signals schedule rebuild(), which draws the body afresh;
 * switching tabs replaces the whole Screen, as its title and notes differ. Pressing a waiting row
 * goes through open(), which chooses the small document sheet or the full consent view. The view
 * owns the answer model in m_answering while the dialog showing it hangs on the window, so that
 * dialog has to go before the model is replaced or destroyed.
 */
#include "Velmora/Requests/InboxView.h"

#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Requests/ConsentView.h"
#include "Velmora/Requests/DocumentAnswerModel.h"
#include "Velmora/Requests/DocumentAnswerSheet.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Requests/RowButton.h"
#include "Velmora/Style/Screen.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLocale>
#include <QTimeZone>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const TypeSpec kRowTitle{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kTabTitle{Family::mono, 12, TextStyle::caption, Weight::regular, 1.8, true};

void space(QVBoxLayout* body, int points)
{
    if (points > 0) body->addSpacing(points);
}

// One tab: its upper-case title, the count in green when there is one, and
// a line under it that only the selected tab draws.
class InboxTab : public KitButton {
public:
    InboxTab(const QString& title, std::optional<std::size_t> count, bool selected, std::function<void()> action)
        : KitButton(std::move(action))
    {
        setCheckable(true);
        setChecked(selected);
        setMinimumHeight(44);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        stack->addStretch(1);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* name = new KitText(title, kTabTitle, selected ? PaletteMember::ink : PaletteMember::inkQuiet);
        name->setNoWrap(true);
        line->addWidget(name);
        if (count) {
            auto* number = new KitText(QString::number(*count), kTabTitle, PaletteMember::positive);
            number->setNoWrap(true);
            number->setObjectName(QStringLiteral("tabCount"));
            line->addWidget(number);
        }
        stack->addLayout(line);
        // The unselected tab keeps its line at zero opacity instead of leaving it out, so the line
        // takes up the same room in both tabs and their titles stay level.
        stack->addWidget(new RuleLine(selected ? Tint(PaletteMember::ink) : Tint(PaletteMember::ink, 0), 1));
        stack->addStretch(1);
    }
};

} // namespace

QString waitingHeading(std::size_t count)
{
    if (count == 0) return QStringLiteral("Nothing waiting.");
    if (count == 1) return QStringLiteral("1 request is waiting.");
    return QString::number(count) + QStringLiteral(" requests are waiting.");
}

QString waitingTabName(std::size_t count)
{
    return count > 0 ? QStringLiteral("Waiting, ") + QString::number(count) : QStringLiteral("Waiting");
}

// Counts claims as they come, without merging equal keys, so two claims with the same key read "2
// questions". Zero takes the plural.
ChipWords questionCountChip(const Requests::Ask& ask)
{
    const std::size_t n = ask.claims.size();
    return {n == 1 ? QStringLiteral("1 question") : QString::number(n) + QStringLiteral(" questions"),
            StateChip::Tone::neutral};
}

// Counts the claims whose mode is exactly "disclose"; every other mode falls under yes or no. With
// two such claims out of three the chip reads "2 share the detail itself" in the warning tone.
ChipWords disclosureChip(const Requests::Ask& ask)
{
    const auto k = std::count_if(ask.claims.begin(), ask.claims.end(),
                                 [](const Requests::Claim& claim) { return claim.mode == "disclose"; });
    if (k == 0) return {QStringLiteral("Just yes or no"), StateChip::Tone::quiet};
    if (k == 1) return {QStringLiteral("1 shares the detail itself"), StateChip::Tone::warn};
    return {QString::number(k) + QStringLiteral(" share the detail itself"), StateChip::Tone::warn};
}

QString inboxTimeText(const std::string& text, const std::string& locale, const std::string& zone)
{
    // Only a time with a fraction of a second reads; anything else is shown
    // as it came.
    const std::optional<Date> moment =
        text.size() > 20 && text[19] == '.' ? parseInternetDateTimeFraction(text) : std::nullopt;
    if (!moment) return fromUtf8(text);
    const std::string where = locale.empty() ? QLocale::system().name().toStdString() : locale;
    const std::string in = zone.empty() ? currentTimeZone() : zone;
    // Date and time are worked out in the same zone, or they could name different days near
    // midnight: "2024-05-01T23:30:00.0Z" in Europe/Berlin is 01:30 on May 2. The product is in
    // milliseconds, and the cast drops anything finer.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(moment->secondsSince1970 * 1000),
                                                        QTimeZone(QByteArray::fromStdString(in)));
    // The C locale's short time carries seconds; the dates are written in
    // the ICU root's English then, and so is the time.
    QLocale timeLocale(QString::fromStdString(where));
    if (timeLocale.language() == QLocale::C) timeLocale = QLocale(QLocale::English, QLocale::UnitedStates);
    return fromUtf8(localDateText(*moment, where, in)) + QStringLiteral(", ")
           + timeLocale.toString(at.time(), QLocale::ShortFormat);
}

std::optional<std::string> documentSheetCode(const Requests::Ask& ask)
{
    // open() reads the locator without checking it again, so no code may be returned for an ask
    // that has none.
    if (!ask.requester_locator) return std::nullopt;
    // The first claim that names a document gives the code, wherever it stands: a legal name
    // followed by document A gives A. fitsSheet then judges the whole ask, so documents A and B
    // together give nullopt and the ask goes to the consent view.
    for (const Requests::Claim& claim : ask.claims) {
        if (auto code = documentCodeFromClaimKey(claim.key))
            return DocumentAnswerModel::fitsSheet(ask, *code) ? code : std::nullopt;
    }
    return std::nullopt;
}

InboxView::InboxView(RequestsModel& model, std::vector<VaultItem> items, ItemsModel* vault, std::optional<Url> base,
                     std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_requests(&model),
      m_items(std::make_unique<std::vector<VaultItem>>(std::move(items))), m_vault(vault), m_base(std::move(base)),
      m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("inbox"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Scheduled and not run at once, since the tabs, the refresh button and the take-back buttons
    // sit in the body that rebuild() replaces and can cause these signals from their own handlers.
    for (auto signal : {&RequestsModel::inboxChanged, &RequestsModel::bindingsChanged, &RequestsModel::checkedChanged,
                        &RequestsModel::errorChanged, &RequestsModel::lastOutcomeChanged, &RequestsModel::listReadChanged})
        connect(&m_model, signal, this, [this] { m_rebuild.schedule(); });
    // Busy goes straight to the screen and leaves the body alone, so the rows are not rebuilt just
    // because work starts or ends. A screen made later reads busy() in rebuildScreen().
    connect(&m_model, &RequestsModel::busyChanged, this, [this] {
        if (m_screen != nullptr) m_screen->setWorking(m_model.busy());
    });
    rebuildScreen();
}

InboxView::~InboxView()
{
    // The sheets opened from here go with it; the answer sheet holds the
    // model this view owns.
    if (m_answerDialog) delete m_answerDialog.data();
    if (m_consentDialog) delete m_consentDialog.data();
    // What was said here belongs to this sheet: the model outlives it, and
    // the next sheet to show its sentences asked nothing yet.
    if (m_requests) {
        m_requests->setError(std::nullopt);
        m_requests->setLastOutcome(std::nullopt);
    }
}

void InboxView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing loads; coming back from hidden keeps the lists as they are. After
    // that a tab press or the refresh button loads again.
    if (m_loadedOnShow) return;
    m_loadedOnShow = true;
    load();
}

void InboxView::load()
{
    // Only the list of the tab on show is loaded. The new list, its read state and any error come
    // back through the model's signals, not from this call.
    if (m_showingBindings) m_model.loadBindings();
    else m_model.loadInbox();
}

void InboxView::showTab(bool bindings)
{
    // Also for the tab already shown: pressing it loads it again.
    if (m_showingBindings != bindings) {
        m_showingBindings = bindings;
        rebuildScreen();
    }
    load();
}

void InboxView::rebuildScreen()
{
    auto* close = new TinyButton(QStringLiteral("Done"), PaletteMember::inkSoft, std::nullopt, [this] { m_dismiss(); });
    close->setObjectName(QStringLiteral("inboxDone"));
    Screen* old = m_screen;
    m_screen = m_showingBindings
                   ? new Screen(QStringLiteral("Requests you answered"), SpineKind::mark, m_model.busy(),
                                QStringLiteral("Stops future use. It can't unsend."), HowSection::withdraw, close)
                   : new Screen(QStringLiteral("Requests for you"), SpineKind::mark, m_model.busy(),
                                QStringLiteral("Worked out here and shown to you before anything is sent."),
                                HowSection::asked, close);
    m_screen->setObjectName(QStringLiteral("inboxScreen"));
    layout()->addWidget(m_screen);
    if (old != nullptr) {
        // A tab press leads here while the pressed tab still belongs to the old screen, so
        // deleting that screen at once would destroy the button whose handler is running. It is
        // hidden and taken out of the layout now, and deleted when control is back in the event
        // loop.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // The old body goes with the old screen. Without this, rebuild() would hand freshBody() a
    // widget that is already on its way out.
    m_body = nullptr;
    rebuild();
}

void InboxView::rebuild()
{
    m_rebuild.started();
    QVBoxLayout* body = freshBody(m_body, QStringLiteral("inboxBody"));
    addTabs(body);
    const ListRead read = m_showingBindings ? m_model.bindingsRead() : m_model.inboxRead();
    const bool empty = m_showingBindings ? m_model.bindings().empty() : m_model.inbox().empty();
    // An empty heading only for a list that was read: one that could not be
    // read is not known to be empty, and one not read yet shows nothing.
    const bool unopened = read == ListRead::failed && empty;
    // Read state and emptiness together pick the body. Failed and empty shows the "Couldn't open"
    // heading; failed with rows from before keeps the rows; not read yet and empty shows no
    // heading at all; read and empty goes on to the empty wording of addWaiting() or
    // addAnswered().
    if (unopened) {
        auto* heading = new Heading(m_showingBindings ? QStringLiteral("Couldn't open the requests you answered.")
                                                      : QStringLiteral("Couldn't open the requests sent to you."),
                                    34, PaletteMember::ink);
        heading->setObjectName(QStringLiteral("inboxHeading"));
        body->addWidget(heading);
    } else if (read != ListRead::notYet || !empty) {
        if (m_showingBindings) addAnswered(body);
        else addWaiting(body);
    }
    if (m_model.error()) {
        space(body, 18);
        auto* said = new Said(*m_model.error());
        said->setObjectName(QStringLiteral("inboxError"));
        body->addWidget(said);
    }
    if (m_model.lastOutcome()) {
        space(body, 18);
        auto* outcome = new Note(*m_model.lastOutcome(), PaletteMember::inkSoft);
        outcome->setObjectName(QStringLiteral("inboxOutcome"));
        body->addWidget(outcome);
    }
    space(body, 30);
    auto* refresh = new TinyButton(unopened ? QStringLiteral("Try again") : QStringLiteral("Refresh"),
                                   PaletteMember::inkSoft, std::nullopt, [this] { load(); });
    refresh->setObjectName(unopened ? QStringLiteral("inboxTryAgain") : QStringLiteral("inboxRefresh"));
    body->addWidget(refresh, 0, Qt::AlignLeading);
    m_screen->addContent(m_body);
    m_body->show();
}

void InboxView::addTabs(QVBoxLayout* body)
{
    auto* bar = new QWidget;
    auto* across = new QHBoxLayout(bar);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(26);
    // Taken from the inbox even while the Answered tab is shown. There it is the count of the
    // inbox the model already holds, since load() then asks only for the answers.
    const std::size_t count = m_model.inbox().size();
    auto* waiting = new InboxTab(QStringLiteral("Waiting"), count > 0 ? std::optional(count) : std::nullopt,
                                 !m_showingBindings, [this] { showTab(false); });
    waiting->setObjectName(QStringLiteral("tabWaiting"));
    waiting->setAccessibleName(waitingTabName(count));
    auto* answered = new InboxTab(QStringLiteral("Answered"), std::nullopt, m_showingBindings, [this] { showTab(true); });
    answered->setObjectName(QStringLiteral("tabAnswered"));
    answered->setAccessibleName(QStringLiteral("Answered"));
    across->addWidget(waiting, 0, Qt::AlignVCenter);
    across->addWidget(answered, 0, Qt::AlignVCenter);
    across->addStretch(1);
    body->addWidget(bar);
    space(body, 26);
}

void InboxView::addWaiting(QVBoxLayout* body)
{
    const std::vector<Requests::Ask>& inbox = m_model.inbox();
    auto* heading = new Heading(waitingHeading(inbox.size()), 34, PaletteMember::ink);
    heading->setObjectName(QStringLiteral("inboxHeading"));
    body->addWidget(heading);
    if (inbox.empty()) {
        space(body, 16);
        body->addWidget(new Note(QStringLiteral("Requests people send you show up here."), PaletteMember::inkSoft));
        return;
    }
    space(body, 22);
    for (const Requests::Ask& ask : inbox) {
        // No entry means there is no check result for this ask, and askerRowChip gets nullopt.
        // When results change, checkedChanged schedules a rebuild and the chip is drawn again.
        const auto found = m_model.checked().find(ask.id);
        const std::optional<Requests::AskerCheck> check =
            found == m_model.checked().end() ? std::nullopt : std::optional(found->second);
        const ChipWords verdict = askerRowChip(check);
        auto* chip = new StateChip(verdict.text, verdict.tone);
        chip->setObjectName(QStringLiteral("askerChip"));
        auto* below = new QWidget;
        auto* chips = new QHBoxLayout(below);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(14);
        for (const ChipWords& words : {questionCountChip(ask), disclosureChip(ask)}) {
            auto* summary = new StateChip(words.text, words.tone);
            summary->setNoWrap(true);
            summary->setObjectName(QStringLiteral("summaryChip"));
            chips->addWidget(summary);
        }
        chips->addStretch(1);
        auto* row = new Row(fromUtf8(ask.requester),
                            fromUtf8(ask.purpose) + QStringLiteral(" · until ") + inboxTimeText(ask.expires_at),
                            kRowTitle, chip, below);
        // Captures the ask by value: the loop variable refers into the model's inbox, which a
        // reload can replace while this row is still on screen waiting for the scheduled rebuild.
        auto* button = new RowButton(row, [this, ask] { open(ask); });
        button->setObjectName(QStringLiteral("ask_") + fromUtf8(ask.id));
        button->setAccessibleName(fromUtf8(ask.requester));
        body->addWidget(button);
    }
    body->addWidget(new Hairline(PaletteMember::rule));
}

void InboxView::addAnswered(QVBoxLayout* body)
{
    const std::vector<Requests::Binding>& bindings = m_model.bindings();
    if (bindings.empty()) {
        auto* heading = new Heading(QStringLiteral("You have not answered anything yet."), 34, PaletteMember::ink);
        heading->setObjectName(QStringLiteral("inboxHeading"));
        body->addWidget(heading);
        return;
    }
    auto* heading = new Heading(QStringLiteral("Requests you answered."), 34, PaletteMember::ink);
    heading->setObjectName(QStringLiteral("inboxHeading"));
    body->addWidget(heading);
    space(body, 22);
    for (const Requests::Binding& binding : bindings) {
        QWidget* trailing = nullptr;
        // A taken-back answer gets a chip in place of the button, so its row offers no second
        // revoke. The change shows once bindingsChanged brings a rebuild with revoked_at set.
        if (binding.revoked_at) {
            auto* chip = new StateChip(QStringLiteral("Taken back"), StateChip::Tone::quiet);
            chip->setObjectName(QStringLiteral("takenBack"));
            trailing = chip;
        } else {
            auto* takeBack = new TinyButton(QStringLiteral("Take back"), PaletteMember::negative, std::nullopt,
                                            [this, binding] { m_model.revoke(binding); });
            takeBack->setObjectName(QStringLiteral("takeBack_") + fromUtf8(binding.id));
            trailing = takeBack;
        }
        // An answer may come without its request. The purpose and the time stand on the binding
        // itself, so only the name needs a fallback.
        const QString who = binding.request ? fromUtf8(binding.request->requester) : QStringLiteral("Someone");
        auto* row = new Row(who, fromUtf8(binding.purpose) + QStringLiteral(" · ") + inboxTimeText(binding.created_at),
                            kRowTitle, trailing);
        row->setObjectName(QStringLiteral("binding_") + fromUtf8(binding.id));
        body->addWidget(row);
    }
    body->addWidget(new Hairline(PaletteMember::rule));
    space(body, 18);
    body->addWidget(new Note(QStringLiteral("Taking back stops future use. It can't unsend what was already sent."),
                             PaletteMember::inkSoft));
}

void InboxView::open(const Requests::Ask& ask)
{
    // The answer model needs both, so without either one every ask takes the consent view, even
    // one that would fit the small sheet.
    if (m_vault && m_base) {
        if (const auto code = documentSheetCode(ask)) {
            // A sheet still showing goes before the model it shows.
            if (m_answerDialog) delete m_answerDialog.data();
            // This assignment destroys the previous answer model right away, which is why the
            // dialog above is deleted directly and not through deleteLater().
            m_answering = std::make_unique<DocumentAnswerModel>(fromUtf8(*code), fromUtf8(*ask.requester_locator),
                                                                m_model, *m_vault, *m_base, ask);
            openAnswerSheet();
            return;
        }
    }
    openConsent(ask);
}

void InboxView::openConsent(const Requests::Ask& ask)
{
    // Keeps to one consent dialog at a time. The check relies on m_consentDialog turning null when
    // a closed dialog deletes itself through WA_DeleteOnClose.
    if (m_consentDialog) delete m_consentDialog.data();
    QPointer<InboxView> self(this);
    auto* view = new ConsentView(m_model, ask, *m_items, [self] {
        if (self && self->m_consentDialog) self->m_consentDialog->close();
    });
    auto* dialog = new MacSheet(view, window());
    dialog->setObjectName(QStringLiteral("consentDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_consentDialog = dialog;
    dialog->show();
}

void InboxView::openAnswerSheet()
{
    if (m_answerDialog) delete m_answerDialog.data();
    QPointer<InboxView> self(this);
    // When the ask outgrows the sheet, the sheet calls the second callback and then the first:
    // closeAnswerSheet() hides this dialog, then openConsent() shows the full view. Both hold a
    // guarded pointer and do nothing once the view is gone.
    auto* sheet = new DocumentAnswerSheet(
        *m_answering,
        [self](const Requests::Ask& ask) {
            if (self) self->openConsent(ask);
        },
        [self] {
            if (self) self->closeAnswerSheet();
        });
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("answerDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    // Closing the dialog by its own window controls also deletes it and the sheet in it. The model
    // stays in m_answering until the next document ask replaces it or this view ends.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* frame = new QVBoxLayout(dialog);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(sheet);
    dialog->resize(MacSheet::idealWidth, 460);
    m_answerDialog = dialog;
    dialog->show();
}

void InboxView::closeAnswerSheet()
{
    // The model goes with the sheet; a send still running completes on it
    // first, as the sheet's deletion waits for the next turn of the loop.
    if (m_answerDialog) {
        // The sheet calls this from its own handlers, the Done button and the hand-over to the
        // full view, so it has to outlive the call: it disappears now and is deleted only after
        // those handlers have returned.
        QDialog* dialog = m_answerDialog;
        m_answerDialog = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
}

} // namespace velmora::app
