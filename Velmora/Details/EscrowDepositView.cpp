#include "Velmora/Details/EscrowDepositView.h"

#include "Velmora/Details/DetailsLayout.h"
#include "Velmora/Details/DetailsWords.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Requests/AskerStanding.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/TierWord.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Asks/ClaimWords.h"

#include <QBoxLayout>
#include <QPointer>
#include <QShowEvent>

namespace velmora::app {

using namespace detailsLayout;

namespace {

const TypeSpec kParty{Family::mono, 17, TextStyle::title3, Weight::regular};
const TypeSpec kLineTitle{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kValue{Family::mono, 16, TextStyle::body, Weight::regular};

} // namespace

EscrowDepositView::EscrowDepositView(EscrowModel& model, EscrowModel::Grant grant, std::vector<VaultItem> items,
                                     std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_grant(std::move(grant)), m_items(std::move(items)),
      m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("escrowReview"));
    QPointer<EscrowDepositView> self(this);
    auto* close = named(new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                       [self] {
                                           if (self) self->m_dismiss();
                                       }),
                        "reviewClose");
    const QString processor = EscrowModel::shortMark(fromUtf8(m_grant.processor_locator));
    m_screen = new Screen(QStringLiteral("Official check"), SpineKind::mark, m_model.busy(),
                          QStringLiteral("Locked to ") + processor
                              + QStringLiteral(" before it leaves. The person who asked never sees it."),
                          HowSection::escrow, close, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);
    for (auto signal : {&EscrowModel::busyChanged, &EscrowModel::errorChanged, &EscrowModel::checkedChanged})
        connect(&m_model, signal, this, &EscrowDepositView::scheduleRebuild);
    connect(&m_model, &EscrowModel::busyChanged, this, [this] { m_screen->setWorking(m_model.busy()); });
    rebuild();
}

QString EscrowDepositView::forgedAdvice()
{
    return QStringLiteral("Treat it as unknown, and do not send anything on its account.");
}

void EscrowDepositView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // The lines are worked out afresh every time the sheet comes into view.
    m_lines = EscrowModel::lines(m_grant, m_items, SystemClock::shared().now());
    rebuild();
}

void EscrowDepositView::scheduleRebuild()
{
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void EscrowDepositView::send()
{
    m_acted = true;
    QPointer<EscrowDepositView> self(this);
    // The task is not tied to the sheet: closing it does not stop a send.
    afterWork(&m_model, m_model.grant(m_grant, m_items), [self](bool sent) {
        if (sent && self) self->m_dismiss();
    });
}

void EscrowDepositView::decline()
{
    m_acted = true;
    QPointer<EscrowDepositView> self(this);
    afterWork(&m_model, m_model.refuse(m_grant, QStringLiteral("Not for this purpose.")), [self](bool declined) {
        if (declined && self) self->m_dismiss();
    });
}

QWidget* EscrowDepositView::lineRow(const EscrowModel::Line& line)
{
    auto* chip = line.value ? new StateChip(QStringLiteral("shares the detail"), StateChip::Tone::warn)
                            : new StateChip(QStringLiteral("not saved here"), StateChip::Tone::quiet);
    chip->setObjectName(QStringLiteral("lineChip"));
    QWidget* below = nullptr;
    if (line.value && line.tier) {
        QVBoxLayout* stack = nullptr;
        below = column(6, &stack);
        stack->addWidget(named(new KitText(fromUtf8(*line.value), kValue, PaletteMember::caution), "lineValue"));
        auto* backing = new QWidget;
        auto* row = new QHBoxLayout(backing);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new TierWord(*line.tier, std::nullopt, false), 0, Qt::AlignVCenter);
        row->addWidget(named(line.evidenced
                                 ? new StateChip(QStringLiteral("Signed document goes with it"), StateChip::Tone::yes)
                                 : new StateChip(QStringLiteral("Nothing signed goes with it"), StateChip::Tone::quiet),
                             "evidenceChip"),
                       0, Qt::AlignVCenter);
        row->addStretch(1);
        stack->addWidget(backing);
    } else {
        below = named(new Why(QStringLiteral("Nothing saved on this phone answers this. It will be left out, not sent "
                                             "as blank."),
                              PaletteMember::inkQuiet),
                      "notSavedWhy");
    }
    auto* shown = new Row(fromUtf8(claimKeyTitle(line.key)), QString(), kLineTitle, chip, below);
    shown->setObjectName(QStringLiteral("lineRow"));
    return shown;
}

void EscrowDepositView::rebuild()
{
    m_rebuildPending = false;
    QVBoxLayout* body = nullptr;
    QWidget* fresh = column(0, &body);
    fresh->setObjectName(QStringLiteral("reviewBody"));
    const QString processor = EscrowModel::shortMark(fromUtf8(m_grant.processor_locator));
    const QString relying = EscrowModel::shortMark(fromUtf8(m_grant.relying_locator));
    const DetailsWords::Review review = DetailsWords::review(m_lines, processor, m_model.busy());

    body->addWidget(named(new Heading(EscrowModel::taskTitle(fromUtf8(m_grant.task)) + QLatin1Char('.'), 34,
                                      PaletteMember::ink),
                          "reviewHeading"));
    space(body, 20);
    body->addWidget(new Tag(QStringLiteral("Why they're asking"), true));
    space(body, 8);
    body->addWidget(named(new Note(fromUtf8(m_grant.basis), PaletteMember::ink), "reviewBasis"));
    if (!m_grant.reason.empty()) {
        space(body, 6);
        body->addWidget(named(new Note(fromUtf8(m_grant.reason), PaletteMember::inkSoft), "reviewReason"));
    }
    space(body, 18);
    body->addWidget(named(new AskerStanding(m_model.standing(m_grant.id), relying, QStringLiteral("check"),
                                            forgedAdvice()),
                          "reviewStanding"));
    space(body, 34);
    body->addWidget(new Tag(QStringLiteral("Who is involved"), true));
    space(body, 12);
    body->addWidget(named(new Row(relying,
                                  QStringLiteral("Asked for this. Gets only the result at the end and never sees what "
                                                 "is below."),
                                  kParty, new StateChip(QStringLiteral("Asked"), StateChip::Tone::neutral)),
                          "relyingRow"));
    body->addWidget(named(new Row(processor,
                                  QStringLiteral("Does the check. The only party that can open what you send, until ")
                                      + DetailsWords::expiryText(m_grant.expires_at) + QLatin1Char('.'),
                                  kParty, new StateChip(QStringLiteral("Checks it"), StateChip::Tone::warn)),
                          "processorRow"));
    body->addWidget(new Hairline(PaletteMember::rule));

    space(body, 34);
    auto* chips = named(new QWidget, "shareChips");
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(14);
    for (const DetailsWords::Chip& chip : review.chips)
        chipRow->addWidget(named(new StateChip(chip.text, chip.tone), "shareChip"), 0, Qt::AlignVCenter);
    chipRow->addStretch(1);
    body->addWidget(chips);
    space(body, 18);
    body->addWidget(new Tag(QStringLiteral("What would leave this phone"), true));
    space(body, 12);
    for (const EscrowModel::Line& line : m_lines) body->addWidget(lineRow(line));
    body->addWidget(new Hairline(PaletteMember::rule));
    space(body, 22);
    body->addWidget(named(new Note(review.summary, PaletteMember::caution), "reviewSummary"));
    space(body, 12);
    body->addWidget(named(new Note(DetailsWords::lockedToParagraph(processor, relying, EscrowModel::siteHost()),
                                   PaletteMember::inkSoft),
                          "lockedTo"));
    if (m_acted && m_model.error()) {
        space(body, 16);
        body->addWidget(named(new Said(*m_model.error()), "reviewError"));
    }
    space(body, 30);
    QPointer<EscrowDepositView> self(this);
    auto* decisions = new QWidget;
    auto* stack = new QVBoxLayout(decisions);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    stack->addWidget(named(new GoButton(review.sendTitle, PaletteMember::caution, review.sendEnabled,
                                        [self] {
                                            if (self) self->send();
                                        }),
                           "sendButton"));
    stack->addWidget(named(new GoButton(QStringLiteral("Decline, send nothing"), PaletteMember::inkSoft,
                                        !m_model.busy(),
                                        [self] {
                                            if (self) self->decline();
                                        }),
                           "declineButton"));
    body->addWidget(decisions);
    replaceBody(m_screen, m_body, fresh);
}

} // namespace velmora::app
