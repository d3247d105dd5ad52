#include "Velmora/Requests/ReportSheet.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitScrollBar.h"
#include "Velmora/Style/KitSwitch.h"
#include "Velmora/Style/TextBlocks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::app {

QString reportReasonLabel(ReportReason reason)
{
    switch (reason) {
    case ReportReason::impersonation: return QStringLiteral("Pretends to be someone it is not");
    case ReportReason::scamAsk: return QStringLiteral("Tried to trick me");
    case ReportReason::spam: return QStringLiteral("Requests I didn't want");
    case ReportReason::forgedDocument: return QStringLiteral("The page is not what they signed");
    case ReportReason::coercion: return QStringLiteral("Pressured me");
    case ReportReason::agentOutOfScope: return QStringLiteral("Did something it was not allowed to");
    case ReportReason::other: return QStringLiteral("Something else");
    case ReportReason::withdrawn: break;
    }
    return QStringLiteral("Take my report back");
}

std::optional<QString> blockNote(bool block, const std::optional<QString>& offNote)
{
    if (block) return QStringLiteral("Its requests stop reaching you. It is not told.");
    return offNote;
}

bool reportEnabled(const std::optional<ReportReason>& reason, bool busy) { return reason.has_value() && !busy; }

ReportSheet::ReportSheet(std::vector<ReportReason> reasons, std::optional<QString> offNote, Report report,
                         std::function<void()> done, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_reasons(std::move(reasons)), m_offNote(std::move(offNote)), m_report(std::move(report)),
      m_done(std::move(done))
{
    setObjectName(QStringLiteral("reportSheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    showScrolling(scroll);
    outer->addWidget(scroll);
    auto* paper = new Substrate(0.2);
    scroll->setWidget(paper);
    m_stack = new QVBoxLayout(paper);
    m_stack->setContentsMargins(24, 24, 24, 24);
    m_stack->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    auto* closeButton = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                       std::move(close), paper);
    closeButton->setObjectName(QStringLiteral("reportClose"));
    bar->addWidget(closeButton);
    m_stack->addLayout(bar);

    m_stack->addWidget(new Heading(QStringLiteral("Report this mark."), 26, PaletteMember::ink, paper));
    m_stack->addSpacing(10);
    m_stack->addWidget(new Note(QStringLiteral("Velmora keeps the reason and which mark, nothing you wrote and nothing "
                                               "you hold. They are not told who reported them."),
                                PaletteMember::inkSoft, paper));
    m_stack->addSpacing(18);
    m_stack->addWidget(new Hairline(PaletteMember::rule, paper));
    for (const ReportReason reason : m_reasons) {
        m_stack->addSpacing(2);
        auto* choice = new ChoiceButton(reportReasonLabel(reason), false, PaletteMember::ink,
                                        [this, reason] { choose(reason); }, paper);
        choice->setObjectName(QStringLiteral("reason_") + QString::fromLatin1(rawValue(reason)));
        m_choices.push_back(choice);
        m_stack->addWidget(choice);
        m_stack->addSpacing(2);
    }
    m_stack->addSpacing(10);
    m_stack->addWidget(new Hairline(PaletteMember::rule, paper));
    m_stack->addSpacing(12);

    auto* switchRow = new QHBoxLayout;
    TypeSpec label{Family::serif, 20, TextStyle::body, Weight::light};
    auto* switchLabel = new KitText(QStringLiteral("Also block this mark"), label, PaletteMember::ink, paper);
    switchRow->addWidget(switchLabel, 1);
    m_switch = new KitSwitch(true, PaletteMember::caution, paper);
    m_switch->setObjectName(QStringLiteral("blockSwitch"));
    m_switch->setAccessibleName(QStringLiteral("Also block this mark"));
    switchRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_stack->addLayout(switchRow);
    m_stack->addSpacing(12);
    connect(m_switch, &QAbstractButton::toggled, this, [this] { refresh(); });

    m_note = new Note(QString(), PaletteMember::inkSoft, paper);
    m_note->setObjectName(QStringLiteral("blockNote"));
    m_stack->addWidget(m_note);

    m_go = new GoButton(QStringLiteral("Report"), PaletteMember::caution, false, [this] { press(); }, paper);
    m_go->setObjectName(QStringLiteral("reportGo"));
    m_stack->addSpacing(22);
    m_stack->addWidget(m_go);
    m_stack->addStretch(1);
    refresh();
}

bool ReportSheet::block() const { return m_switch->isChecked(); }

void ReportSheet::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void ReportSheet::setError(const std::optional<QString>& error)
{
    m_error = error;
    refresh();
}

void ReportSheet::choose(ReportReason reason)
{
    m_reason = reason;
    refresh();
}

void ReportSheet::press()
{
    if (!m_reason) return;
    // The values at the press are the ones reported, whatever changes while
    // the report runs; `done` is copied so that it runs even if the sheet
    // has been closed by then.
    auto done = m_done;
    afterWork(qApp, m_report(*m_reason, block()), [done](bool ok) {
        if (ok && done) done();
    });
}

void ReportSheet::refresh()
{
    for (std::size_t i = 0; i < m_choices.size(); ++i)
        m_choices[i]->setSelected(m_reason && *m_reason == m_reasons[i]);
    const std::optional<QString> note = blockNote(block(), m_offNote);
    m_note->setText(note.value_or(QString()));
    m_note->setVisible(note.has_value());

    delete m_said;
    m_said = nullptr;
    if (m_error) {
        auto* holder = new QWidget(m_go->parentWidget());
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 14, 0, 0);
        auto* said = new Said(*m_error, holder);
        said->setObjectName(QStringLiteral("reportError"));
        column->addWidget(said);
        m_said = holder;
        m_stack->insertWidget(m_stack->indexOf(m_go) - 1, holder);
    }
    m_go->setGoEnabled(reportEnabled(m_reason, m_busy));
}

} // namespace velmora::app
