#include "Velmora/Requests/ConsentView.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/AskerStanding.h"
#include "Velmora/Requests/ReportSheet.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Style/Beam.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/FitRow.h"
#include "Velmora/Style/HowSection.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/Sentence.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/TierWord.h"
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Documents/DocumentAnswering.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Requests/AnswerForms.h"
#include "VelmoraVault/Requests/AskerSignature.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace velmora::app {

using Canonical::ClaimAnswer;
using Canonical::ClaimStatus;
using Requests::Claim;

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const TypeSpec kRowTitle{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kDetail{Family::mono, 16, TextStyle::body, Weight::regular};

void space(QVBoxLayout* body, int points)
{
    if (points > 0) body->addSpacing(points);
}

QWidget* column(int spacing, QWidget* parent = nullptr)
{
    auto* holder = new QWidget(parent);
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return holder;
}

QVBoxLayout* stackOf(QWidget* holder) { return static_cast<QVBoxLayout*>(holder->layout()); }

KitText* detailText(const QString& text, const TypeSpec& face, Tint tint, const char* name)
{
    auto* shown = new KitText(text, face, tint);
    shown->setObjectName(QLatin1String(name));
    shown->setAccessibleName(text);
    return shown;
}

// The summary chips: one row, 14 points apart, or stacked 6 points apart
// when the row does not fit the width.
QWidget* summaryChipRow(const std::vector<ChipWords>& chips)
{
    std::vector<QWidget*> items;
    for (const ChipWords& words : chips) {
        auto* chip = new StateChip(words.text, words.tone);
        chip->setNoWrap(true);
        items.push_back(chip);
    }
    return new FitRow(items, 14, 6);
}

} // namespace

ConsentView::ConsentView(RequestsModel& model, Requests::Ask ask, std::vector<VaultItem> items,
                         std::function<void()> dismiss, Setup setup, QWidget* parent)
    : QWidget(parent), m_model(model), m_ask(std::move(ask)),
      m_items(std::make_unique<std::vector<VaultItem>>(std::move(items))), m_dismiss(std::move(dismiss)),
      m_setup(std::move(setup))
{
    setObjectName(QStringLiteral("consentView"));
    if (m_setup.zone.empty()) m_setup.zone = currentTimeZone();
    if (m_setup.locale.empty()) m_setup.locale = QLocale::system().name().toStdString();
    if (m_setup.dealtWith == nullptr) m_setup.dealtWith = &Requests::DealtWith::shared();
    m_now = m_setup.clock->now();

    // Every opening starts again from the items: choices of an earlier
    // opening are not kept.
    m_answers = m_model.proposedAnswers(m_ask, *m_items, m_now);
    m_truth = m_model.candidateAnswers(m_ask, *m_items, m_now);

    auto* close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                 [this] { m_dismiss(); });
    close->setObjectName(QStringLiteral("consentClose"));
    m_screen = new Screen(QStringLiteral("Requests for you"), SpineKind::mark, m_model.busy(), std::nullopt,
                          HowSection::asked, close, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);

    const Claim* confirm = confirmClaim(m_ask);
    if (confirm != nullptr && m_ask.requester_locator) {
        const std::string locator = *m_ask.requester_locator;
        const Url base = m_model.base();
        afterWork(this, QtConcurrent::run(workPool(), [locator, base] { return Requests::fetchMarkTrace(locator, base); }),
                  [this](std::optional<Requests::NoticeTrace> trace) {
                m_askerTrace = std::move(trace);
                if (m_askerTrace) scheduleRebuild();
            });
    }
    if (confirm != nullptr) {
        m_ticker = new QTimer(this);
        m_ticker->setInterval(1000);
        connect(m_ticker, &QTimer::timeout, this, &ConsentView::tick);
        m_ticker->start();
    }

    connect(&m_model, &RequestsModel::busyChanged, this, [this] {
        m_screen->setWorking(m_model.busy());
        scheduleRebuild();
    });
    connect(&m_model, &RequestsModel::errorChanged, this, &ConsentView::scheduleRebuild);
    connect(&m_model, &RequestsModel::checkedChanged, this, &ConsentView::scheduleRebuild);
    rebuild();
}

ConsentView::~ConsentView()
{
    if (m_reportDialog) delete m_reportDialog.data();
}

void ConsentView::tick()
{
    const Claim* confirm = confirmClaim(m_ask);
    if (confirm == nullptr) return;
    const std::optional<Date> expiry = expiryOf(*confirm);
    const bool wasExpired = isExpired(expiry, m_now);
    m_now = m_setup.clock->now();
    // Only the deadline depends on the clock, and it changes once.
    if (isExpired(expiry, m_now) != wasExpired) rebuild();
}

void ConsentView::scheduleRebuild()
{
    // Deferred: a press that changes the answers must not delete its own
    // button while it is being handled.
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void ConsentView::rebuild()
{
    m_rebuildPending = false;
    if (m_body != nullptr) {
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = column(0);
    m_body->setObjectName(QStringLiteral("consentBody"));
    QVBoxLayout* body = stackOf(m_body);
    addHeader(body);
    const Claim* confirm = confirmClaim(m_ask);
    switch (consentLayout(m_ask)) {
    case ConsentLayout::ordinary: addOrdinary(body); break;
    case ConsentLayout::confirmation: addConfirmation(body, *confirm, false); break;
    case ConsentLayout::payment: addConfirmation(body, *confirm, true); break;
    }
    m_screen->addContent(m_body);
    // A layout shows a widget added to a visible parent only on the next
    // turn of the event loop; the new body is due now.
    m_body->show();
    if (m_reportDialog) {
        if (auto* sheet = m_reportDialog->findChild<ReportSheet*>()) {
            sheet->setBusy(m_model.busy());
            sheet->setError(shownError());
        }
    }
}

void ConsentView::addHeader(QVBoxLayout* body)
{
    auto* heading = new Heading(consentHeading(m_ask), 34, PaletteMember::ink);
    heading->setObjectName(QStringLiteral("consentHeading"));
    body->addWidget(heading);
    const bool dealtWith = m_ask.requester_locator && m_setup.dealtWith->contains(*m_ask.requester_locator);
    const auto found = m_model.checked().find(m_ask.id);
    const std::optional<Requests::AskerCheck> check =
        found == m_model.checked().end() ? std::nullopt : std::optional(found->second);
    if (showsUnknownMarkWarning(dealtWith, check)) {
        space(body, 12);
        auto* warning = new Note(QString::fromUtf8(kUnknownMarkWarning), PaletteMember::caution);
        warning->setObjectName(QStringLiteral("unknownMarkWarning"));
        body->addWidget(warning);
    }
}

void ConsentView::addStanding(QVBoxLayout* body, bool withTrace)
{
    if (withTrace && m_askerTrace) {
        space(body, 18);
        NoticeTrace trace{fromUtf8(m_askerTrace->path), m_askerTrace->width};
        auto* still = new StillTrace(trace, 1.2, PaletteMember::inkSoft, 0.9);
        still->setObjectName(QStringLiteral("askerTrace"));
        still->setFixedHeight(96);
        body->addWidget(still);
    }
    space(body, 16);
    const auto found = m_model.checked().find(m_ask.id);
    const std::optional<Requests::AskerCheck> check =
        found == m_model.checked().end() ? std::nullopt : std::optional(found->second);
    auto* standing = new AskerStanding(check, fromUtf8(m_ask.requester), QStringLiteral("request"),
                                       QStringLiteral("Treat it as unknown."));
    standing->setObjectName(QStringLiteral("askerStanding"));
    body->addWidget(standing);
}

std::optional<QString> ConsentView::shownError() const { return m_acted ? m_model.error() : std::nullopt; }

void ConsentView::addError(QVBoxLayout* body)
{
    const std::optional<QString> error = shownError();
    if (!error) return;
    space(body, 16);
    auto* said = new Said(*error);
    said->setObjectName(QStringLiteral("consentError"));
    body->addWidget(said);
}

void ConsentView::addOrdinary(QVBoxLayout* body)
{
    space(body, 18);
    body->addWidget(new Tag(QStringLiteral("Why they're asking"), true));
    space(body, 6);
    body->addWidget(new Note(fromUtf8(m_ask.purpose), PaletteMember::inkSoft));
    addStanding(body, false);

    space(body, 34);
    QWidget* chips = summaryChipRow(summaryChips(m_answers));
    chips->setObjectName(QStringLiteral("summaryChips"));
    body->addWidget(chips);

    space(body, 18);
    body->addWidget(new Tag(QStringLiteral("What your phone would send"), true));
    space(body, 12);
    const bool documentQuestion = hasDocumentQuestion(m_ask);
    for (std::size_t i = 0; i < m_answers.size(); ++i) body->addWidget(answerRow(i, documentQuestion));

    space(body, 22);
    auto* note = new Note(countNote(m_answers),
                          sharedDetailCount(m_answers) == 0 ? PaletteMember::inkSoft : PaletteMember::caution);
    note->setObjectName(QStringLiteral("countNote"));
    body->addWidget(note);
    addError(body);

    space(body, 30);
    const bool idle = !m_model.busy();
    auto* sendButton = new GoButton(sendTitle(m_answers), sendColour(m_answers), idle, [this] { send(m_answers); });
    sendButton->setObjectName(QStringLiteral("sendAnswers"));
    body->addWidget(sendButton);
    space(body, 20);
    auto* declineButton = new GoButton(QStringLiteral("Decline, send nothing"), PaletteMember::inkSoft, idle,
                                       [this] { decline(); });
    declineButton->setObjectName(QStringLiteral("declineAsk"));
    body->addWidget(declineButton);
    if (m_ask.requester_locator) {
        space(body, 20);
        auto* report = new TinyButton(QStringLiteral("Report this mark"), PaletteMember::caution, std::nullopt,
                                      [this] { openReport(); });
        report->setObjectName(QStringLiteral("reportMark"));
        body->addWidget(report, 0, Qt::AlignLeading);
    }
}

QWidget* ConsentView::answerRow(std::size_t position, bool documentQuestion)
{
    const ClaimAnswer& entry = m_answers[position];
    switch (answerRowKind(entry.key, documentQuestion)) {
    case AnswerRowKind::document: return documentRow(position);
    case AnswerRowKind::legalName: return legalNameRow(position);
    case AnswerRowKind::ordinary: break;
    }
    const OrdinaryRowWords words = ordinaryRowWords(entry);
    QWidget* below = column(6);
    if (words.below == OrdinaryRowWords::Below::why) {
        stackOf(below)->addWidget(new Why(words.text, PaletteMember::inkQuiet, below));
    } else {
        if (words.below == OrdinaryRowWords::Below::detailAndTier)
            stackOf(below)->addWidget(detailText(words.text, kDetail, PaletteMember::caution, "sharedDetail"));
        stackOf(below)->addWidget(new TierWord(entry.tier, std::nullopt, false, below), 0, Qt::AlignLeading);
    }
    auto* row = new Row(fromUtf8(claimKeyTitle(entry.key)), rowReason(m_ask, position), kRowTitle,
                        new StateChip(words.chip.text, words.chip.tone), below);
    row->setObjectName(QStringLiteral("answerRow%1").arg(position));
    return row;
}

QWidget* ConsentView::documentRow(std::size_t position)
{
    const ClaimAnswer& entry = m_answers[position];
    const std::string code = documentCodeFromClaimKey(entry.key).value_or(std::string());
    const std::optional<SignedDocument> record =
        DocumentAnswering::signedDocument(code, m_model.locator().toStdString(), *m_items);
    QWidget* below = column(8);
    QVBoxLayout* stack = stackOf(below);
    if (!record) {
        stack->addWidget(new Why(QStringLiteral("Your phone has no record of signing a document with this code, so the "
                                                "answer is no. There is nothing to decide."),
                                 PaletteMember::inkQuiet, below));
    } else {
        stack->addWidget(new KitText(fromUtf8(record->title), kRowTitle, PaletteMember::ink, below));
        stack->addWidget(new Readout(QStringLiteral("signed"), fromUtf8(pacificTimeText(record->signed_at)),
                                     PaletteMember::ink, below));
        stack->addWidget(new Readout(QStringLiteral("pages"), QString::number(record->pages), PaletteMember::ink, below));
        stack->addWidget(new Readout(QStringLiteral("first"), fromUtf8(record->first_line), PaletteMember::ink, below));
        stack->addWidget(new Readout(QStringLiteral("last"), fromUtf8(record->last_line), PaletteMember::ink, below));
        const bool showing = m_showingText.count(entry.key) > 0;
        const std::string key = entry.key;
        auto* toggle = new TinyButton(showing ? QStringLiteral("Hide the text") : QStringLiteral("Show the text"),
                                      PaletteMember::inkSoft, std::nullopt, [this, key] {
                                          if (!m_showingText.erase(key)) m_showingText.insert(key);
                                          scheduleRebuild();
                                      });
        toggle->setObjectName(QStringLiteral("documentTextToggle"));
        stack->addWidget(toggle, 0, Qt::AlignLeading);
        if (showing)
            stack->addWidget(detailText(fromUtf8(record->text), TypeSpec{Family::mono, 12, TextStyle::footnote},
                                            PaletteMember::inkSoft, "documentText"));
        auto* choices = new QWidget(below);
        auto* choiceRow = new QHBoxLayout(choices);
        choiceRow->setContentsMargins(0, 4, 0, 0);
        choiceRow->setSpacing(20);
        std::optional<ClaimAnswer> truthEntry;
        if (position < m_truth.size() && m_truth[position].key == entry.key) truthEntry = m_truth[position];
        Claim asked = position < m_ask.claims.size() ? m_ask.claims[position] : Claim{};
        auto add = [&](const QString& title, bool selected, PaletteMember tint, std::function<void()> action,
                       const char* name) {
            auto* choice = new ChoiceButton(title, selected, tint, std::move(action), choices);
            choice->setObjectName(QLatin1String(name));
            choiceRow->addWidget(choice, 0, Qt::AlignVCenter);
        };
        add(QStringLiteral("Yes"), sendsRecord(entry), PaletteMember::caution,
            [this, position, truthEntry] {
                if (truthEntry) setAnswerAt(position, *truthEntry);
            },
            "documentYes");
        add(QStringLiteral("No"), saysNo(entry), PaletteMember::ink,
            [this, position, asked] {
                setAnswerAt(position, DocumentAnswering::blankAnswer(Requests::claimRequest(asked)));
            },
            "documentNo");
        add(QStringLiteral("Don't answer"), entry.status == ClaimStatus::declined, PaletteMember::ink,
            [this, position] { setAnswerAt(position, declinedAnswer(m_answers[position])); }, "documentDecline");
        choiceRow->addStretch(1);
        stack->addWidget(choices);
        auto* note = new Why(documentNote(entry), PaletteMember::inkQuiet, below);
        note->setObjectName(QStringLiteral("documentNote"));
        stack->addWidget(note);
    }
    const ChipWords chip = documentChip(entry, record.has_value());
    auto* row = new Row(fromUtf8(claimKeyTitle(entry.key)), QString(), kRowTitle, new StateChip(chip.text, chip.tone),
                        below);
    row->setObjectName(QStringLiteral("answerRow%1").arg(position));
    return row;
}

QWidget* ConsentView::legalNameRow(std::size_t position)
{
    const ClaimAnswer& entry = m_answers[position];
    std::optional<ClaimAnswer> truthEntry;
    if (position < m_truth.size() && m_truth[position].key == entry.key) truthEntry = m_truth[position];
    QWidget* below = column(6);
    QVBoxLayout* stack = stackOf(below);
    if (const std::optional<QString> name = legalNameOnFile(truthEntry)) {
        const bool sending = entry.status == ClaimStatus::answered;
        stack->addWidget(detailText(*name, kDetail, sending ? PaletteMember::caution : PaletteMember::inkQuiet,
                                        "legalName"));
        auto* choices = new QWidget(below);
        auto* choiceRow = new QHBoxLayout(choices);
        choiceRow->setContentsMargins(0, 0, 0, 0);
        choiceRow->setSpacing(22);
        auto* sendName = new ChoiceButton(QStringLiteral("Send my name"), sending, PaletteMember::caution,
                                          [this, position, truthEntry] { setAnswerAt(position, *truthEntry); }, choices);
        sendName->setObjectName(QStringLiteral("sendName"));
        auto* keepName = new ChoiceButton(
            QStringLiteral("Don't send it"), !sending, PaletteMember::ink,
            [this, position] { setAnswerAt(position, declinedAnswer(m_answers[position])); }, choices);
        keepName->setObjectName(QStringLiteral("keepName"));
        choiceRow->addWidget(sendName, 0, Qt::AlignVCenter);
        choiceRow->addWidget(keepName, 0, Qt::AlignVCenter);
        choiceRow->addStretch(1);
        stack->addWidget(choices);
    } else {
        stack->addWidget(new Why(QStringLiteral("Nothing saved on this phone answers this. It won't be sent."),
                                 PaletteMember::inkQuiet, below));
    }
    const ChipWords chip = legalNameChip(entry);
    auto* row = new Row(fromUtf8(claimKeyTitle(entry.key)), QStringLiteral("Only if you choose to send it."), kRowTitle,
                        new StateChip(chip.text, chip.tone), below);
    row->setObjectName(QStringLiteral("answerRow%1").arg(position));
    return row;
}

void ConsentView::addConfirmation(QVBoxLayout* body, const Claim& claim, bool paying)
{
    addStanding(body, true);
    const QString requester = fromUtf8(m_ask.requester);
    const std::optional<Date> expiry = expiryOf(claim);
    const bool expired = isExpired(expiry, m_now);
    const ConsentLayout layout = paying ? ConsentLayout::payment : ConsentLayout::confirmation;
    const TypeSpec words{Family::serif, 20, TextStyle::title3, Weight::light};
    std::optional<QString> amount;
    std::optional<QString> problem;

    space(body, 30);
    if (paying) {
        const auto& money = *claim.money;
        amount = amountText(money, m_setup.locale);
        body->addWidget(new Tag(QStringLiteral("Wants you to pay"), true));
        space(body, 6);
        auto* big = amount ? new KitText(*amount, TypeSpec{Family::serif, 56, TextStyle::largeTitle, Weight::light},
                                         PaletteMember::ink)
                           : new KitText(QStringLiteral("an amount this phone cannot show"),
                                         TypeSpec{Family::serif, 26, TextStyle::largeTitle, Weight::light},
                                         PaletteMember::caution);
        big->setObjectName(QStringLiteral("payAmount"));
        big->setAccessibleName(amount ? QStringLiteral("Pay ") + *amount
                                      : QStringLiteral("An amount this phone cannot show"));
        body->addWidget(big);
        space(body, 10);
        QWidget* readouts = column(6);
        auto* plain = new Readout(QStringLiteral("amount"), plainAmount(money), PaletteMember::ink, readouts);
        plain->setObjectName(QStringLiteral("plainAmount"));
        stackOf(readouts)->addWidget(plain);
        stackOf(readouts)->addWidget(new Readout(QStringLiteral("to"), fromUtf8(money.payee), PaletteMember::ink, readouts));
        body->addWidget(readouts);
        space(body, 14);
        body->addWidget(new Note(QStringLiteral("Your phone read this amount, its currency and the payee out of the "
                                                "request the store signed. That is what would be charged, whatever "
                                                "the store's screen shows."),
                                 PaletteMember::inkSoft));
        space(body, 26);
        body->addWidget(new Tag(QStringLiteral("What the store says"), true));
        space(body, 8);
        body->addWidget(new Hairline(PaletteMember::rule));
        space(body, 14);
        auto* quoted = new KitText(QStringLiteral("\u201C") + shownWords(m_ask, claim) + QStringLiteral("\u201D"), words,
                                   PaletteMember::ink);
        quoted->setObjectName(QStringLiteral("shownWords"));
        body->addWidget(quoted);
        space(body, 6);
        body->addWidget(new Why(QStringLiteral("The mark that says it is ") + requester
                                    + QStringLiteral(", in its own words. Words are not what is charged; the amount "
                                                     "above is."),
                                PaletteMember::inkQuiet));
        space(body, 14);
        body->addWidget(new Hairline(PaletteMember::rule));
    } else {
        body->addWidget(new Tag(QStringLiteral("Why they're asking"), true));
        space(body, 8);
        body->addWidget(new Hairline(PaletteMember::rule));
        space(body, 14);
        auto* shown = new KitText(shownWords(m_ask, claim), words, PaletteMember::ink);
        shown->setObjectName(QStringLiteral("shownWords"));
        body->addWidget(shown);
        space(body, 14);
        body->addWidget(new Hairline(PaletteMember::rule));
    }

    if (showsCode(claim)) {
        space(body, 26);
        body->addWidget(new Tag(QStringLiteral("Code on their screen"), true));
        space(body, 8);
        TypeSpec codeFace{Family::mono, 34, TextStyle::largeTitle, Weight::regular};
        codeFace.tracking = 4;
        auto* code = new KitText(fromUtf8(*claim.code), codeFace, PaletteMember::ink);
        code->setObjectName(QStringLiteral("confirmCode"));
        code->setAccessibleName(spokenCode(fromUtf8(*claim.code)));
        body->addWidget(code);
    }

    space(body, 22);
    // A code is named as one to compare only when this screen shows one.
    const bool coded = showsCode(claim);
    auto* note = new Note(
        paying ? QStringLiteral("Only pay if you are paying ") + requester
                     + (coded ? QStringLiteral(" right now, this code matches its screen, and the amount above is the "
                                               "one you expect.")
                              : QStringLiteral(" right now and the amount above is the one you expect."))
               : coded ? QStringLiteral("Only say yes if you just started this on ") + requester
                             + QStringLiteral(" and this code matches its screen.")
                       : closedSentence(QStringLiteral("Only say yes if you just started this on ") + requester),
        PaletteMember::inkSoft);
    note->setObjectName(QStringLiteral("confirmNote"));
    body->addWidget(note);
    if (const std::optional<QString> line = deadlineLine(layout, expiry, m_now, m_setup.zone)) {
        space(body, 8);
        auto* deadline = new Why(*line, PaletteMember::inkQuiet);
        deadline->setObjectName(QStringLiteral("deadline"));
        body->addWidget(deadline);
    }
    if (paying) {
        problem = m_model.paymentRefusal(m_ask);
        if (problem && !expired) {
            space(body, 16);
            auto* refusal = new Note(*problem, PaletteMember::caution);
            refusal->setObjectName(QStringLiteral("paymentProblem"));
            body->addWidget(refusal);
        }
    }
    addError(body);

    space(body, 30);
    const ConfirmButtons buttons = paying ? paymentButtons(expired, problem, amount) : confirmationButtons(expired);
    if (buttons.first) {
        auto* yes = new GoButton(*buttons.first, paying ? PaletteMember::caution : PaletteMember::positive,
                                 !m_model.busy(), [this] { send(Requests::confirmationAnswers(m_ask)); });
        yes->setObjectName(QStringLiteral("confirmYes"));
        body->addWidget(yes);
        space(body, 20);
    }
    // The press acts on the state this button was drawn for: before the
    // redraw that follows the deadline it still declines.
    auto* second = new GoButton(buttons.second, PaletteMember::inkSoft, true, [this, expired] {
        if (expired) m_dismiss();
        else decline();
    });
    second->setObjectName(QStringLiteral("confirmSecond"));
    body->addWidget(second);
}

void ConsentView::setAnswerAt(std::size_t position, const ClaimAnswer& answer)
{
    app::setAnswerAt(m_answers, position, answer);
    scheduleRebuild();
}

void ConsentView::send(std::vector<ClaimAnswer> answers)
{
    m_acted = true;
    afterWork(this, m_model.answer(m_ask, answers), [this](bool ok) {
        if (ok) m_dismiss();
    });
}

void ConsentView::decline()
{
    m_acted = true;
    afterWork(this, m_model.decline(m_ask), [this](bool ok) {
        if (ok) m_dismiss();
    });
}

void ConsentView::openReport()
{
    if (m_reportDialog) return;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("reportDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const auto reasons = askReportReasons();
    const Requests::Ask ask = m_ask;
    RequestsModel* model = &m_model;
    QPointer<ConsentView> self(this);
    QPointer<QDialog> shown(dialog);
    auto* sheet = new ReportSheet(
        {reasons.begin(), reasons.end()}, QStringLiteral("This request is declined, and nothing is sent."),
        [model, ask, self](ReportReason reason, bool block) {
            if (self) self->m_acted = true;
            return model->report(ask, reason, block);
        },
        [self, shown] {
            if (shown) shown->close();
            if (self) self->m_dismiss();
        },
        [shown] {
            if (shown) shown->close();
        },
        dialog);
    sheet->setBusy(m_model.busy());
    sheet->setError(shownError());
    auto* frame = new QVBoxLayout(dialog);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(sheet);
    dialog->resize(520, 640);
    m_reportDialog = dialog;
    dialog->show();
}

} // namespace velmora::app
