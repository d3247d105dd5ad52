/*
 * Draws a document check as a screen and keeps its follow running. The view holds no check state
 * of its own: a signal from the model leads to rebuild, which throws the old body away and makes a
 * new one for the current state, or to refreshReport, which redraws only the report area under a
 * verdict. After a state change the previous follow is ended and the model is asked for one that
 * suits the new state. Try again and the report sheet call the model, whose signals then redraw
 * the screen. The functions in CheckScreen choose the words from the values passed in.
 */
#include "Velmora/Documents/DocumentCheckView.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Style/ClearLayout.h"

#include "Velmora/Documents/DocumentCheckModel.h"
#include "Velmora/Requests/ReportSheet.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Documents/DocumentCode.h"

#include <QDialog>
#include <QVBoxLayout>

namespace velmora::app {

using Case = velmora::DocumentCheckState::Case;

namespace CheckScreen {

QString trailingTitle(const velmora::DocumentCheckState& state)
{
    return state.kind == Case::verdict ? QStringLiteral("Done") : QStringLiteral("Close");
}

// Asking, confirm and sending share one heading, so it stays the same while an ask goes out. A
// verdict gets an empty string, as rebuild shows a DocumentVerdictView in its place.
QString heading(const velmora::DocumentCheckState& state)
{
    switch (state.kind) {
    case Case::lookingUp: return QStringLiteral("Looking for their record.");
    case Case::asking:
    case Case::confirm:
    case Case::sending: return QStringLiteral("Asking the signer.");
    case Case::closed: return QString::fromStdString(state.text);
    case Case::failed: return QStringLiteral("Not sent.");
    case Case::unchecked: return QString::fromUtf8(FailureWords::answerCame.data(), qsizetype(FailureWords::answerCame.size()));
    case Case::verdict: break;
    }
    return QString();
}

QString why(const velmora::DocumentCheckState& state)
{
    if (state.kind == Case::unchecked) return QString::fromStdString(FailureWords::notCheckedYet(state.text));
    return QString::fromStdString(state.text);
}

// Only the first eight characters of the code are shown: "K7M2P9QXRT" is cut to "K7M2P9QX" before
// grouping, and a shorter code is taken whole.
QString subjectLine(const std::string& subject, const QString& code)
{
    return QString::fromStdString(groupedDocumentCode(subject)) + QString::fromUtf8(" \u00B7 document ") +
           QString::fromStdString(groupedDocumentCode(code.left(8).toStdString()));
}

// The count is unsigned, so below 1 means zero, where the page is left out of the sentence. One
// line has its own wording; 12 gives "all 12 lines of the page".
QString readNote(std::size_t readableLines)
{
    if (readableLines < 1) return QStringLiteral("The mark and the document code.");
    if (readableLines == 1) return QStringLiteral("The mark, the document code, and the one line of the page.");
    return QStringLiteral("The mark, the document code, and all %1 lines of the page.").arg(readableLines);
}

// The look-up sets no request ID, and DocumentCheckModel::report does nothing without one, so a
// verdict reached by look-up alone offers no report. The test of state.verdict has to come before
// the word is read from it.
bool offersReport(const velmora::DocumentCheckState& state, const std::optional<QString>& verdictRequestID)
{
    return state.kind == Case::verdict && state.verdict &&
           state.verdict->word != DocumentVerdict::Word::wasSigned && verdictRequestID.has_value();
}

} // namespace CheckScreen

namespace {

KitText* subjectText(const DocumentCheckModel& model)
{
    auto* line = new KitText(CheckScreen::subjectLine(model.subject(), model.code()),
                             TypeSpec{Family::mono, 12, TextStyle::footnote, Weight::regular}, PaletteMember::inkSoft);
    line->setObjectName(QStringLiteral("subjectLine"));
    return line;
}

} // namespace

DocumentCheckView::DocumentCheckView(DocumentCheckModel& model, DocumentVerdictView::Opener open, QWidget* parent)
    : QWidget(parent), m_model(&model), m_open(std::move(open))
{
    setObjectName(QStringLiteral("documentCheckView"));
    // Kept as a member although the screen is given it, since rebuild changes its title between
    // Close and Done. Pressing it only emits closeRequested; the view does not close itself.
    m_trailing = new TinyButton(CheckScreen::trailingTitle(model.checkState()), PaletteMember::inkSoft,
                                std::nullopt, [this] { emit closeRequested(); });
    m_trailing->setObjectName(QStringLiteral("trailingButton"));
    m_screen = new Screen(QStringLiteral("Check"), SpineKind::mark, model.checkState().working(), std::nullopt,
                          std::nullopt, m_trailing, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);

    connect(&model, &DocumentCheckModel::checkStateChanged, this, &DocumentCheckView::stateChanged);
    connect(&model, &DocumentCheck::codeChanged, this, &DocumentCheckView::rebuild);
    connect(&model, &DocumentCheckModel::verdictRequestIDChanged, this, &DocumentCheckView::refreshReport);
    connect(&model, &DocumentCheckModel::reportOutcomeChanged, this, &DocumentCheckView::refreshReport);
    connect(&model, &DocumentCheckModel::reportingChanged, this, &DocumentCheckView::refreshReport);
    connect(&model, &QObject::destroyed, this, [this] { m_follow.request_stop(); });
    // The signals tell of changes only, so the state the model is already in is drawn and followed
    // here.
    rebuild();
    follow();
}

DocumentCheckView::~DocumentCheckView()
{
    // Nothing the model or the report sheet says may reach this view from
    // here on: the sheet may be this view's own child (when the view is a
    // window of its own) and go only after the members are gone, and a
    // stopped follow may still move the model.
    if (m_model) m_model->disconnect(this);
    if (m_reportDialog) m_reportDialog->disconnect(this);
    m_follow.request_stop();
    // The dialog's parent is the window, which may outlast this view, so it would stay open if it
    // were not deleted here.
    if (m_reportDialog) m_reportDialog->deleteLater();
}

void DocumentCheckView::stateChanged()
{
    rebuild();
    follow();
}

void DocumentCheckView::follow()
{
    // One follow per state: whatever the state was, its follow ends now.
    m_follow.request_stop();
    // A stop source that was stopped stays stopped, so the next follow needs a new one.
    m_follow = std::stop_source();
    // Unchecked is passed on too: the model follows it only when it holds an answer to check
    // again, and otherwise returns a ready future.
    if (m_model && (m_model->checkState().kind == Case::asking || m_model->checkState().kind == Case::unchecked))
        m_model->follow(m_follow.get_token());
}

void DocumentCheckView::rebuild()
{
    if (!m_model) return;
    const velmora::DocumentCheckState& state = m_model->checkState();
    m_trailing->titleText()->setText(CheckScreen::trailingTitle(state));
    m_trailing->setAccessibleName(CheckScreen::trailingTitle(state));
    m_screen->setWorking(state.working());

    if (m_body) {
        // Out of the screen at once, so that nothing lays out or finds it.
        m_body->hide();
        m_body->setParent(nullptr);
        // Deleted later, not now: a press on Try again changes the model's state, which leads here
        // while that button, a child of this body, is still running its handler.
        m_body->deleteLater();
    }
    // It was a child of the old body; only a verdict makes a new one, and refreshReport stops at
    // null.
    m_reportArea = nullptr;
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("checkBody"));
    auto* stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 18, 0, 0);
    stack->setSpacing(0);

    if (state.kind == Case::verdict && state.verdict) {
        stack->addWidget(new DocumentVerdictView(*state.verdict, m_open));
        m_reportArea = new QWidget;
        m_reportArea->setObjectName(QStringLiteral("reportArea"));
        auto* area = new QVBoxLayout(m_reportArea);
        area->setContentsMargins(0, 18, 0, 0);
        stack->addWidget(m_reportArea);
    } else {
        auto* heading = new Heading(CheckScreen::heading(state), 26, PaletteMember::ink);
        heading->setObjectName(QStringLiteral("checkHeading"));
        stack->addWidget(heading);
        if (state.kind == Case::failed || state.kind == Case::unchecked) {
            const bool answered = state.kind == Case::unchecked;
            stack->addSpacing(8);
            auto* why = new Why(CheckScreen::why(state), PaletteMember::inkQuiet);
            why->setObjectName(QStringLiteral("failedWhy"));
            stack->addWidget(why);
            stack->addSpacing(18);
            QPointer<DocumentCheckModel> model = m_model;
            // Once the answer came, trying again reads it again; only an ask
            // that did not go out is sent again.
            auto* again = new TinyButton(QStringLiteral("Try again"), PaletteMember::inkSoft, std::nullopt,
                                         [model, answered] {
                                             if (!model) return;
                                             if (answered) model->readAnswerAgain();
                                             else model->ask();
                                         });
            again->setObjectName(QStringLiteral("tryAgainButton"));
            stack->addWidget(again);
        } else if (state.kind != Case::lookingUp) {
            // A look-up shows its heading alone, as it may still set another code; asking,
            // confirm, sending and closed name the document. Only asking adds what has been read.
            stack->addSpacing(8);
            stack->addWidget(subjectText(*m_model));
            if (state.kind == Case::asking) {
                stack->addSpacing(28);
                auto* read = new QWidget;
                read->setObjectName(QStringLiteral("alreadyRead"));
                auto* block = new QVBoxLayout(read);
                block->setContentsMargins(0, 0, 0, 0);
                block->setSpacing(4);
                block->addWidget(new Tag(QStringLiteral("Already read"), true), 0, Qt::AlignLeading);
                auto* note = new KitText(CheckScreen::readNote(m_model->readableLineCount()),
                                         TypeSpec{Family::mono, 12, TextStyle::footnote, Weight::regular},
                                         PaletteMember::inkSoft);
                note->setObjectName(QStringLiteral("readNote"));
                block->addWidget(note);
                stack->addWidget(read);
            }
        }
    }
    m_screen->addContent(m_body);
    // Shown after the screen has taken it in, as a widget without a parent would open as a window
    // of its own.
    m_body->show();
    refreshReport();
    layOutNow(this);
}

void DocumentCheckView::refreshReport()
{
    if (m_reportDialog) {
        if (auto* sheet = m_reportDialog->findChild<ReportSheet*>()) sheet->setBusy(m_model && m_model->reporting());
    }
    if (!m_reportArea || !m_model) return;
    auto* area = static_cast<QVBoxLayout*>(m_reportArea->layout());
    // takeAt hands the item over but leaves its widget alive, so both are let go: the item at
    // once, the widget through the event loop.
    while (QLayoutItem* item = area->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const bool offered = CheckScreen::offersReport(m_model->checkState(), m_model->verdictRequestID());
    m_reportArea->setVisible(offered);
    if (!offered) return;
    // While an outcome is set, its note stands in place of the button, so no second report is
    // offered.
    if (const auto& outcome = m_model->reportOutcome()) {
        auto* note = new Note(*outcome, PaletteMember::inkSoft);
        note->setObjectName(QStringLiteral("reportOutcome"));
        area->addWidget(note);
        return;
    }
    auto* button = new TinyButton(QStringLiteral("Report this mark"), PaletteMember::caution, std::nullopt,
                                  [this] { openReport(); });
    button->setObjectName(QStringLiteral("reportButton"));
    button->setEnabled(!m_model->reporting());
    area->addWidget(button, 0, Qt::AlignLeading);
}

void DocumentCheckView::openReport()
{
    // One dialog at a time; m_reportDialog is emptied again when the dialog is destroyed, which
    // WA_DeleteOnClose brings about on closing.
    if (m_reportDialog || !m_model) return;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("reportDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<DocumentCheckModel> model = m_model;
    QPointer<QDialog> shown(dialog);
    // Serves two of the sheet's callbacks; through the QPointer, a call that comes after the
    // dialog is gone does nothing.
    const auto close = [shown] {
        if (shown) shown->close();
    };
    auto* sheet = new ReportSheet(
        {ReportReason::forgedDocument}, std::nullopt,
        [model](ReportReason, bool block) -> QFuture<bool> {
            // The model always reports a forged document; the reason chosen
            // is that one.
            if (!model) return QtFuture::makeReadyFuture(false);
            // The sheet gets true only if the model has an outcome once the report is over; a
            // report the model turned down sets none and so gives false.
            return afterWork(model.data(), model->report(block),
                    [model] { return model && model->reportOutcome().has_value(); });
        },
        close, close, dialog);
    // Sets the starting value; later changes reach the sheet through reportingChanged and
    // refreshReport.
    sheet->setBusy(m_model->reporting());
    auto* frame = new QVBoxLayout(dialog);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(sheet);
    dialog->resize(520, 560);
    m_reportDialog = dialog;
    connect(dialog, &QObject::destroyed, this, [this] {
        // By now the sheet is only half there: forget it before the report
        // area is redrawn, so that nothing looks inside it.
        m_reportDialog.clear();
        refreshReport();
    });
    dialog->show();
}

} // namespace velmora::app
