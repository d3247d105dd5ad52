/*
 * Asks the person to type a phrase, runs the ending of the mark through the model, and shows a
 * closing page once that has succeeded. Both pages are built at the start, and refresh() picks one
 * by m_ended. Edits to the field and changes of the model's busy state or problem all lead to
 * refresh(), so the button and the outcome text follow them. end() starts the work, and its result
 * comes back through afterWork().
 */
#include "Velmora/Devices/EndMarkView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/Unicode.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

const TypeSpec kPhraseField{Family::mono, 15, TextStyle::body, Weight::regular};

} // namespace

bool confirmsEndMyMark(const QString& typed)
{
    // Blanks and tabs only: a line break is not part of what is trimmed.
    return lowercased(trimmedWhiteSpace(typed.toStdString(), false)) == "end my mark";
}

std::vector<DevicesWords::Line> endMarkLines()
{
    // This computer holds no wallet pass, so there is none to remove.
    return {{"It first removes every other device from your list, your watch and any browser included, then turns off "
             "its notifications. Only after " +
                 std::string(DirectoryAddress::serviceName) +
                 " has accepted all of that does it delete what it signs with.",
             Tone::quiet},
            {"Anyone who scans a printed card of yours will find a mark that no longer answers.", Tone::quiet}};
}

EndMarkView::EndMarkView(DevicesModel& model, QWidget* parent) : QWidget(parent), m_model(&model)
{
    setObjectName(QStringLiteral("endMarkView"));
    m_screen = deviceScreen(this, QStringLiteral("End my mark"), SpineKind::carrier, std::nullopt, *m_model,
                            [this] { emit closeRequested(); });

    auto* page = new QWidget();
    auto* pageStack = plainStack(page, 0);
    m_asking = new QWidget(page);
    m_asking->setObjectName(QStringLiteral("endAsking"));
    auto* stack = plainStack(m_asking, 20);
    stack->addWidget(namedLede("End your mark?",
                               std::string("This ends your mark on every device. Nothing can sign for it again."),
                               Tone::amber, "endLede"));
    stack->addWidget(namedDetails(QStringLiteral("Details"), endMarkLines(), "endDetails"));
    stack->addWidget(new Tag(QStringLiteral("Type: end my mark"), true), 0, Qt::AlignLeft);
    m_field = new InkField();
    m_field->setObjectName(QStringLiteral("endMarkField"));
    m_field->setPlaceholderText(QStringLiteral("end my mark"));
    m_field->setAccessibleName(QStringLiteral("Type end my mark"));
    m_field->setFont(Typeface::font(kPhraseField));
    // These only ask input methods not to suggest words or raise letters; a capital would still
    // pass the check.
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    stack->addWidget(new Underline(true, m_field));
    m_end = namedGo(
        QStringLiteral("End my mark"), PaletteMember::negative, false, [this] { end(); }, "endMark");
    stack->addWidget(m_end);
    m_outcome = new Outcome(std::nullopt, m_model->problem());
    m_outcome->setObjectName(QStringLiteral("outcome"));
    stack->addWidget(m_outcome);
    pageStack->addWidget(m_asking);

    m_done = new QWidget(page);
    m_done->setObjectName(QStringLiteral("endDone"));
    auto* doneStack = plainStack(m_done, 20);
    doneStack->addWidget(
        namedLede("Your mark has ended.", std::string("Nothing can sign for it again."), Tone::ink, "endedLede"));
    doneStack->addWidget(namedGo(
        QStringLiteral("Done"), PaletteMember::ink, true, [this] { emit closeRequested(); }, "doneButton"));
    pageStack->addWidget(m_done);
    m_screen->addContent(page);

    // Connected only now because refresh() uses both pages, the button and the outcome, which must
    // exist by then.
    connect(m_field, &QLineEdit::textChanged, this, &EndMarkView::refresh);
    connect(m_model, &DevicesModel::busyChanged, this, &EndMarkView::refresh);
    connect(m_model, &DevicesModel::problemChanged, this, &EndMarkView::refresh);
    // Hides the closing page and sets the button for an empty field before the sheet is first
    // seen.
    refresh();
}

void EndMarkView::refresh()
{
    m_asking->setVisible(!m_ended);
    m_done->setVisible(m_ended);
    m_end->setGoEnabled(confirmsEndMyMark(m_field->text()) && !m_model->busy());
    // The first text stays empty because success is told by the closing page; only a problem
    // appears here.
    m_outcome->setTexts(std::nullopt, m_model->problem());
}

void EndMarkView::end()
{
    // The same test that enables the button, repeated so that an act that cannot be undone does
    // not rest on the button's state alone.
    if (m_model->busy() || !confirmsEndMyMark(m_field->text())) return;
    // The work holds its own share of the identity, which therefore lives until the work ends,
    // even if this sheet is closed first.
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    QPointer<EndMarkView> self(this);
    afterWork(this, m_model
        ->run([identity]() -> std::optional<std::string> {
            identity->endMark();
            return std::nullopt;
        }),
            [self](bool succeeded) {
            // The sheet may have been closed while the work ran, so the guarded pointer is tested
            // before any member is touched.
            if (!self) return;
            // After a failure m_ended stays false: the asking page remains with the typed phrase,
            // and the person can try again.
            self->m_ended = succeeded;
            self->refresh();
        });
}

} // namespace velmora::app
