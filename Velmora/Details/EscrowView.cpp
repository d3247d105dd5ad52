#include "Velmora/Details/EscrowView.h"

#include "Velmora/Details/DetailsLayout.h"
#include "Velmora/Details/DetailsWords.h"
#include "Velmora/Details/EscrowDepositView.h"
#include "Velmora/Requests/AskerStanding.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"

#include <QBoxLayout>
#include <QDialog>
#include <QShowEvent>

namespace velmora::app {

using namespace detailsLayout;

namespace {

const TypeSpec kRowTitle{Family::serif, 20, TextStyle::title3, Weight::light};

} // namespace

EscrowView::EscrowView(EscrowModel& model, std::vector<VaultItem> items, std::function<void()> dismiss,
                       QWidget* parent)
    : QWidget(parent), m_model(model), m_watched(&model), m_items(std::move(items)), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("escrow"));
    QPointer<EscrowView> self(this);
    auto* done = named(new TinyButton(QStringLiteral("Done"), PaletteMember::inkSoft, std::nullopt,
                                      [self] {
                                          if (self) self->m_dismiss();
                                      }),
                       "escrowDone");
    m_screen = new Screen(QStringLiteral("Official checks"), SpineKind::mark, m_model.busy(),
                          QStringLiteral("Locked to a named authority. The person who asked never sees it."),
                          HowSection::escrow, done, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);
    for (auto signal : {&EscrowModel::grantsChanged, &EscrowModel::checkedChanged, &EscrowModel::errorChanged,
                        &EscrowModel::lastOutcomeChanged, &EscrowModel::grantsReadChanged})
        connect(&m_model, signal, this, &EscrowView::scheduleRebuild);
    connect(&m_model, &EscrowModel::busyChanged, this, [this] { m_screen->setWorking(m_model.busy()); });
    rebuild();
}

EscrowView::~EscrowView()
{
    // The review sheet belongs to the window, which may be this view itself:
    // then the sheet goes only after this body, while the members are
    // already gone, and its handlers must no longer reach them.
    if (m_reviewDialog) m_reviewDialog->disconnect(this);
    // The model outlives this sheet; what was said here belongs to it.
    if (m_watched) {
        m_watched->setError(std::nullopt);
        m_watched->setLastOutcome(std::nullopt);
    }
}

void EscrowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every appearance reads the list again, through the signing prompt.
    if (!event->spontaneous()) m_model.load();
}

void EscrowView::scheduleRebuild()
{
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

QWidget* EscrowView::row(const EscrowModel::Grant& grant)
{
    // A check about another mark is not this person's to answer or take
    // back, whatever state the directory gives it: it is shown as closed,
    // with what its standing says about it.
    const bool aboutThisMark = m_model.isAboutThisMark(grant);
    QVBoxLayout* details = nullptr;
    QWidget* below = column(6, &details);
    auto* askedBy = new QWidget;
    auto* line = new QHBoxLayout(askedBy);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(named(new Readout(QStringLiteral("Asked by"),
                                      EscrowModel::shortMark(fromUtf8(grant.relying_locator)), PaletteMember::ink),
                          "askedBy"),
                    0, Qt::AlignBottom);
    const DetailsWords::Chip signature = DetailsWords::signatureChip(m_model.standing(grant.id));
    line->addWidget(named(new StateChip(signature.text, signature.tone), "signatureChip"), 0, Qt::AlignBottom);
    line->addStretch(1);
    details->addWidget(askedBy);
    details->addWidget(named(new Readout(QStringLiteral("Checked by"),
                                         EscrowModel::shortMark(fromUtf8(grant.processor_locator)),
                                         aboutThisMark ? DetailsWords::checkedByColour(grant) : PaletteMember::inkSoft),
                             "checkedBy"));
    if (!aboutThisMark) {
        const StandingWords standing =
            askerStandingWords(m_model.standing(grant.id), EscrowModel::shortMark(fromUtf8(grant.relying_locator)),
                               QStringLiteral("check"), EscrowDepositView::forgedAdvice());
        if (standing.below == StandingWords::Below::why)
            details->addWidget(named(new Why(standing.text, PaletteMember::inkQuiet), "rowNote"));
    } else if (const std::optional<QString> note = DetailsWords::rowNote(grant)) {
        details->addWidget(named(new Readout(QStringLiteral("Until"), DetailsWords::expiryText(grant.expires_at),
                                             PaletteMember::ink),
                                 "until"));
        details->addWidget(named(new Why(*note, PaletteMember::inkQuiet), "rowNote"));
    }
    if (aboutThisMark && DetailsWords::canTakeBack(grant)) {
        QPointer<EscrowModel> model(&m_model);
        details->addWidget(named(new TinyButton(QStringLiteral("Take back"), PaletteMember::negative,
                                                std::nullopt,
                                                [model, grant] {
                                                    if (model) model->revoke(grant);
                                                }),
                                 "takeBack"),
                           0, Qt::AlignLeft);
    }
    auto* chip = named(aboutThisMark ? new StateChip(EscrowModel::stateWords(grant), DetailsWords::stateTone(grant))
                                     : new StateChip(QStringLiteral("not about you"), StateChip::Tone::quiet),
                       "stateChip");
    auto* shown = new Row(EscrowModel::taskTitle(fromUtf8(grant.task)), QString(), kRowTitle, chip, below);
    if (!aboutThisMark || !DetailsWords::isWaiting(grant)) return named(shown, "checkRow");
    QPointer<EscrowView> self(this);
    return named(pressable(shown,
                           [self, grant] {
                               if (self) self->open(grant);
                           }),
                 "waitingRow");
}

void EscrowView::rebuild()
{
    m_rebuildPending = false;
    QVBoxLayout* body = nullptr;
    QWidget* fresh = column(0, &body);
    fresh->setObjectName(QStringLiteral("escrowBody"));
    const std::vector<EscrowModel::Grant>& grants = m_model.grants();
    // "Nothing to check." only after a read: a list never read, or whose
    // read failed, is not known to be empty.
    const bool unopened = grants.empty() && m_model.grantsRead() == ListRead::failed;
    if (unopened) {
        body->addWidget(named(new Heading(QStringLiteral("Couldn't open your official checks."), 34, PaletteMember::ink),
                              "escrowHeading"));
    } else if (grants.empty() && m_model.grantsRead() == ListRead::notYet) {
        // Still reading: the screen's working mark says so.
    } else if (grants.empty()) {
        body->addWidget(named(new Heading(QStringLiteral("Nothing to check."), 34, PaletteMember::ink), "escrowHeading"));
        space(body, 16);
        body->addWidget(named(new Note(QStringLiteral("When somebody needs an official check about you, a background "
                                                      "check or a license looked up, it shows up here. They name an "
                                                      "authority to do it. You decide whether that authority gets what "
                                                      "it needs; the person who asked never sees it."),
                                       PaletteMember::inkSoft),
                              "escrowNote"));
    } else {
        // Only checks about this mark wait on the person.
        std::vector<EscrowGrants::Grant> plain;
        for (const EscrowModel::Grant& grant : grants)
            if (m_model.isAboutThisMark(grant)) plain.push_back(grant);
        body->addWidget(named(new Heading(DetailsWords::waitingSentence(plain), 34, PaletteMember::ink), "escrowHeading"));
        space(body, 22);
        for (const EscrowModel::Grant& grant : grants) body->addWidget(row(grant));
        body->addWidget(new Hairline(PaletteMember::rule));
    }
    if (m_model.error()) {
        space(body, 18);
        body->addWidget(named(new Said(*m_model.error()), "escrowError"));
    }
    if (m_model.lastOutcome()) {
        space(body, 18);
        body->addWidget(named(new Note(*m_model.lastOutcome(), PaletteMember::inkSoft), "escrowOutcome"));
    }
    space(body, 30);
    QPointer<EscrowModel> model(&m_model);
    body->addWidget(named(new TinyButton(unopened ? QStringLiteral("Try again") : QStringLiteral("Refresh"),
                                         PaletteMember::inkSoft, std::nullopt,
                                         [model] {
                                             if (model) model->load();
                                         }),
                          unopened ? "escrowTryAgain" : "escrowRefresh"),
                    0, Qt::AlignLeft);
    replaceBody(m_screen, m_body, fresh);
}

void EscrowView::open(const EscrowModel::Grant& grant)
{
    if (m_reviewDialog) m_reviewDialog->close();
    m_opened = grant;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("escrowReviewSheet"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDialog> shown(dialog);
    auto* view = new EscrowDepositView(m_model, grant, m_items, [shown] {
        if (shown) shown->close();
    });
    auto* frame = new QVBoxLayout(dialog);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(view);
    QPointer<EscrowView> self(this);
    connect(dialog, &QDialog::finished, this, [self, dialog] {
        if (self && self->m_reviewDialog == dialog) self->m_opened.reset();
    });
    connect(dialog, &QObject::destroyed, this, [self] {
        if (self) self->m_opened.reset();
    });
    dialog->resize(600, 760);
    m_reviewDialog = dialog;
    dialog->show();
}

} // namespace velmora::app
