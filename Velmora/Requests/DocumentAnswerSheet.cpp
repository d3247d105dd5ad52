/*
 * Draws the small question sheet for one document ask and passes the person's choices to its
 * DocumentAnswerModel. The constructor builds the frame that stays; rebuild() then fills it with
 * either the question or the outcome, read from the model each time. Controls write to the model,
 * and its change signals schedule the next rebuild, so the sheet keeps no copy of the answer
 * state. The first showing also fetches the asker's mark on a worker thread. An ask that needs
 * more than this sheet leaves through the two callbacks, dismiss first.
 */
#include "Velmora/Requests/DocumentAnswerSheet.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Style/Beam.h"
#include "Velmora/Requests/DocumentAnswerModel.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/KitSwitch.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Requests/DealtWith.h"
#include "VelmoraVault/Requests/DocumentsIndex.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const TypeSpec kDocumentLine{Family::mono, 12, TextStyle::footnote, Weight::regular};
const TypeSpec kSwitchLabel{Family::serif, 20, TextStyle::body, Weight::light};

// An internet date-time that carries a fraction of a second.
std::optional<Date> fractionalTime(const std::string& text)
{
    // In "2024-05-01T10:20:30.5Z" the dot sits at index 19, right after the seconds. The length
    // test comes first so that this index can be read, and it also asks for at least one character
    // after the dot. "2024-05-01T10:20:30Z" has 20 characters and gives nullopt.
    if (text.size() < 21 || text[19] != '.') return std::nullopt;
    return parseInternetDateTimeFraction(text);
}

void space(QVBoxLayout* body, int points)
{
    if (points > 0) body->addSpacing(points);
}

} // namespace

QString documentAnswerLine(const QString& code, const QString& asker, const std::string& locale,
                           const std::string& zone)
{
    const std::string codeText = code.toStdString();
    QStringList words;
    if (const auto title = Requests::DocumentsIndex::title(codeText)) words << fromUtf8(*title);
    else words << QStringLiteral("Document ") + fromUtf8(groupedDocumentCode(codeText));
    if (const auto signedAt = Requests::DocumentsIndex::signedAt(codeText)) {
        if (const auto moment = fractionalTime(*signedAt)) {
            const std::string where = locale.empty() ? QLocale::system().name().toStdString() : locale;
            words << fromUtf8(localPatternText(*moment, "MMMM d", where, zone.empty() ? currentTimeZone() : zone));
        }
    }
    const auto label = KnownMarks().label(asker.toStdString());
    words << (label ? fromUtf8(*label) : groupedInFours(asker)) + QStringLiteral(" is asking");
    // Joining a list keeps the separators right when the day is missing: title, day and asker get
    // two dots between them, title and asker get one.
    return words.join(QString::fromUtf8(" \u00B7 "));
}

DocumentAnswerSheet::DocumentAnswerSheet(DocumentAnswerModel& model,
                                         std::function<void(const Requests::Ask&)> openFull,
                                         std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_openFull(std::move(openFull)), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("documentAnswerSheet"));
    auto* ground = new Substrate(0.2, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ground);
    auto* inset = new QVBoxLayout(ground);
    inset->setContentsMargins(24, 24, 24, 24);
    inset->setSpacing(0);

    // These go through schedule() and not straight to rebuild(), because the switch and the answer
    // buttons can raise them from their own handlers, and rebuild() replaces those very widgets.
    for (auto signal : {&DocumentAnswerModel::askChanged, &DocumentAnswerModel::sendNameChanged,
                        &DocumentAnswerModel::busyChanged, &DocumentAnswerModel::errorChanged,
                        &DocumentAnswerModel::doneChanged, &DocumentAnswerModel::traceChanged})
        connect(&m_model, signal, this, [this] { m_rebuild.schedule(); });
    // Only a change counts: a model that already needs the full screen when
    // the sheet opens is not handed over again.
    connect(&m_model, &DocumentAnswerModel::needsFullScreenChanged, this, [this] {
        if (!m_model.needsFullScreen()) return;
        // The ask and the callback are copied first, since m_dismiss() may take away the sheet and
        // the model they are read from.
        const Requests::Ask ask = *m_model.needsFullScreen();
        const auto openFull = m_openFull;
        m_dismiss();
        openFull(ask);
    });
    rebuild();
}

void DocumentAnswerSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_traceAsked || m_model.trace()) return;
    // Set before the fetch starts, so hiding and showing the sheet again does not start a second
    // one. It is not reset: a fetch that brings nothing leaves this sheet without a drawing.
    m_traceAsked = true;
    const std::string asker = m_model.asker().toStdString();
    const Url base = m_model.base();
    QPointer<DocumentAnswerModel> model(&m_model);
    // The worker gets its own copies of the locator and the base and touches no model. The result
    // goes back through a guarded pointer, as the model may be gone by then; setTrace raises
    // traceChanged, which leads to the rebuild that draws the mark.
    afterWork(this, QtConcurrent::run(workPool(), [asker, base] { return Requests::fetchMarkTrace(asker, base); }),
              [model](std::optional<Requests::NoticeTrace> trace) {
            if (model && trace) model->setTrace(std::move(trace));
        });
}

void DocumentAnswerSheet::rebuild()
{
    m_rebuild.started();
    // The cast holds because the constructor gave the Substrate a QVBoxLayout before the first
    // rebuild; another kind of layout there needs a change here too.
    auto* inset = static_cast<QVBoxLayout*>(findChild<Substrate*>()->layout());
    QVBoxLayout* body = freshBody(m_body, QStringLiteral("documentAnswerBody"));
    if (const auto& trace = m_model.trace()) {
        auto* still = new StillTrace(NoticeTrace{fromUtf8(trace->path), trace->width}, 1.2, PaletteMember::inkSoft, 0.9);
        still->setObjectName(QStringLiteral("askerTrace"));
        still->setFixedHeight(22);
        still->setAccessibleName(QString());
        body->addWidget(still);
        space(body, 18);
    }
    // Tests whether there is an answer, not which one: done holding false means the "no" was sent,
    // and that shows the outcome as well.
    if (m_model.done()) addOutcome(body);
    else addQuestion(body);
    body->addStretch(1);
    inset->addWidget(m_body);
    m_body->show();
}

void DocumentAnswerSheet::addQuestion(QVBoxLayout* body)
{
    auto* heading = new Heading(QStringLiteral("Did you sign this?"), 26, PaletteMember::ink);
    heading->setObjectName(QStringLiteral("documentAnswerHeading"));
    body->addWidget(heading);
    space(body, 8);
    auto* line = new KitText(documentAnswerLine(m_model.code(), m_model.asker()), kDocumentLine, PaletteMember::inkSoft);
    line->setObjectName(QStringLiteral("documentLine"));
    line->setAccessibleName(line->text());
    body->addWidget(line);
    space(body, 18);
    body->addWidget(new Hairline(PaletteMember::rule));
    if (m_model.asksForName()) {
        space(body, 12);
        auto* row = new QWidget;
        auto* across = new QHBoxLayout(row);
        across->setContentsMargins(0, 0, 0, 0);
        auto* label = new KitText(QStringLiteral("Send my name"), kSwitchLabel, PaletteMember::ink);
        across->addWidget(label, 1);
        auto* toggle = new KitSwitch(m_model.sendName(), PaletteMember::caution);
        toggle->setObjectName(QStringLiteral("sendName"));
        toggle->setAccessibleName(QStringLiteral("Send my name"));
        QPointer<DocumentAnswerModel> model(&m_model);
        connect(toggle, &QAbstractButton::toggled, this, [model](bool on) {
            if (model) model->setSendName(on);
        });
        across->addWidget(toggle, 0, Qt::AlignVCenter);
        body->addWidget(row);
        space(body, 12);
        body->addWidget(new Hairline(PaletteMember::rule));
    }
    if (m_model.error()) {
        space(body, 14);
        auto* said = new Said(*m_model.error());
        said->setObjectName(QStringLiteral("documentAnswerError"));
        body->addWidget(said);
    }
    // Read once per build. busyChanged schedules a rebuild, so both buttons are made anew when a
    // send starts and when it ends; after an error they come back idle for another try.
    const bool idle = !m_model.busy();
    QPointer<DocumentAnswerModel> model(&m_model);
    space(body, 22);
    // The future from send() is not kept: the result arrives as done or error on the model, whose
    // signals bring the next rebuild.
    auto* yes = new GoButton(QStringLiteral("Yes, I signed it"), PaletteMember::positive, idle, [model] {
        if (model) model->send(true);
    });
    yes->setObjectName(QStringLiteral("answerYes"));
    body->addWidget(yes);
    space(body, 14);
    auto* no = new GoButton(QStringLiteral("No, I didn't sign it"), PaletteMember::inkSoft, idle, [model] {
        if (model) model->send(false);
    });
    no->setObjectName(QStringLiteral("answerNo"));
    body->addWidget(no);
}

void DocumentAnswerSheet::addOutcome(QVBoxLayout* body)
{
    auto* heading = new Heading(QStringLiteral("Sent."), 26, PaletteMember::ink);
    heading->setObjectName(QStringLiteral("documentAnswerHeading"));
    body->addWidget(heading);
    space(body, 10);
    // Reads the value inside done, so this may run only once done is set, which rebuild() checks.
    auto* note = new Note(*m_model.done() ? QStringLiteral("They can see you signed it.")
                                          : QStringLiteral("They were told you did not sign it."),
                          PaletteMember::inkSoft);
    note->setObjectName(QStringLiteral("documentAnswerNote"));
    body->addWidget(note);
    space(body, 22);
    auto* done = new GoButton(QStringLiteral("Done"), PaletteMember::ink, true, [this] { m_dismiss(); });
    done->setObjectName(QStringLiteral("documentAnswerDone"));
    body->addWidget(done);
}

} // namespace velmora::app
