/*
 * Draws the widget for whichever stage the signing model is in and passes clicks back to the
 * model. A change of stage throws the body away and builds a new one, while a change of audience,
 * error or busy state only refreshes parts of the ready body. Clicks ask the model to act, and the
 * screen follows when the model's signals come back. The signed body is drawn once from the
 * model's values and listens to none of them, so the outcome, the signed page and their problems
 * must be set before the stage becomes signed.
 */
#include "Velmora/Documents/SignDocumentSheet.h"

#include "Velmora/Documents/DocumentControls.h"
#include "Velmora/Documents/DocumentVault.h"
#include "Velmora/Documents/SignDocumentModel.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/Sentence.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Links/DeepLink.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

// The layout belongs to the body it is given. Margins and spacing are zero, so the gaps on the
// screen are the addSpacing calls and whatever the widgets bring themselves.
QVBoxLayout* column(QWidget* body)
{
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return stack;
}

// Explains the choice in the folded details. Any audience other than askMeEachTime gets the second
// text, which says that the record leaves the phone, so a new audience value would need its own
// branch here.
QString audienceWhy(DocumentAudience audience)
{
    if (audience == DocumentAudience::askMeEachTime)
        return QStringLiteral("Your confirmation signs this exact file and its words. The record stays on this phone; "
                              "each check is a question you answer.");
    return QStringLiteral("Your confirmation signs this exact file and its words, and ") + displayText(std::string(DeepLink::host)) +
           QStringLiteral(" keeps the signed record so a scan of the page can be checked at once. The record "
                          "includes the text.");
}

} // namespace

// The sheet shares ownership of the model but keeps the vault and the panels as plain pointers, so
// both must outlive it. The dismiss function may be empty, in which case the close button does
// nothing.
SignDocumentSheet::SignDocumentSheet(std::shared_ptr<SignDocumentModel> model, DocumentVault& vault,
                                     FilePanels& panels, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_vault(&vault), m_panels(&panels), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("signDocumentSheet"));
    auto* close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                 [this] { if (m_dismiss) m_dismiss(); });
    close->setObjectName(QStringLiteral("closeButton"));
    m_screen = new Screen(QStringLiteral("Sign a document"), SpineKind::mark, m_model->busy(),
                          QStringLiteral("Read on this phone. Signed only when you say so."), std::nullopt, close,
                          this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);

    // The sheet is the receiver in each connection, so Qt drops them when it is destroyed. That
    // matters because the model can live on, holding itself, while a signing finishes.
    SignDocumentModel* m = m_model.get();
    connect(m, &SignDocumentModel::stageChanged, this, &SignDocumentSheet::rebuildStage);
    connect(m, &SignDocumentModel::audienceChanged, this, &SignDocumentSheet::refreshReady);
    connect(m, &SignDocumentModel::errorChanged, this, &SignDocumentSheet::refreshReady);
    connect(m, &SignDocumentModel::busyChanged, this, [this] {
        m_screen->setWorking(m_model->busy());
        refreshReady();
    });
    // Comes after the connections and before the load, so the reading chip is in place and the
    // stage change that ends the load finds a listener. A model already past reading is drawn here
    // as it stands and is not loaded again.
    rebuildStage();
    // A file is read once per model.
    if (m_model->stage().kind == SignDocumentModel::Stage::Kind::reading) m_model->load();
}

// Replaces the whole body to match the model's stage, on each stageChanged and once from the
// constructor.
void SignDocumentSheet::rebuildStage()
{
    if (m_body) {
        discard(m_body);
    }
    // These pointed into the body just discarded. Clearing them lets refreshReady tell from
    // m_choices that there is no ready body, instead of touching widgets that are gone.
    m_choices = m_errorSlot = m_detailsWhy = m_shareProblem = nullptr;
    m_signButton = nullptr;
    using Kind = SignDocumentModel::Stage::Kind;
    const SignDocumentModel::Stage& stage = m_model->stage();
    switch (stage.kind) {
    case Kind::reading: {
        m_body = new QWidget;
        column(m_body)->addWidget(named(new StateChip(QStringLiteral("reading the file"), StateChip::Tone::quiet),
                                        "readingChip"));
        break;
    }
    case Kind::refused: {
        m_body = new QWidget;
        QVBoxLayout* stack = column(m_body);
        stack->addWidget(named(new Heading(stage.refusal, 26, PaletteMember::ink), "refusalHeading"));
        stack->addSpacing(14);
        stack->addWidget(named(new Note(QStringLiteral("Nothing was signed."), PaletteMember::inkSoft),
                               "nothingSignedNote"));
        break;
    }
    case Kind::ready: m_body = readyBody(); break;
    case Kind::signed_: m_body = signedBody(); break;
    }
    m_screen->addContent(m_body);
    m_screen->setWorking(m_model->busy());
    // readyBody leaves the choices and the error slot empty, and they are filled here. In the
    // other stages the call returns at once.
    refreshReady();
}

// Builds the fixed parts of the ready stage and remembers the ones that change. The draft must be
// set, because it is dereferenced without a check, so this may be called only in the ready stage.
QWidget* SignDocumentSheet::readyBody()
{
    const DocumentDraft& draft = *m_model->stage().draft;
    auto* body = new QWidget;
    QVBoxLayout* stack = column(body);
    stack->addWidget(named(new Heading(displayText(draft.title), 26, PaletteMember::ink), "draftTitle"));
    stack->addSpacing(22);
    m_choices = new QWidget;
    m_choices->setObjectName(QStringLiteral("audienceChoices"));
    column(m_choices);
    stack->addWidget(m_choices);
    m_errorSlot = new QWidget;
    column(m_errorSlot);
    stack->addWidget(m_errorSlot);
    stack->addSpacing(24);
    // The draft is copied into the click handler, so the button signs what this body shows and
    // holds no reference into the model's stage. Busy is tested again at the click, so that one
    // signing is not started on top of another even if the button has not yet been disabled.
    m_signButton = new GoButton(QStringLiteral("Sign with confirmation"), PaletteMember::accent, !m_model->busy(),
                                [this, draft] {
                                    if (!m_model->busy()) m_model->sign(draft, *m_vault);
                                });
    m_signButton->setObjectName(QStringLiteral("signButton"));
    stack->addWidget(m_signButton);
    stack->addSpacing(18);
    auto* details = new FoldedDetails;
    details->addContent(new Readout(QStringLiteral("pages"), QString::number(draft.pages)));
    details->addContent(new Readout(QStringLiteral("lines"),
                                    QString::number(DocumentText::lines(draft.text).size())));
    details->addContent(new Readout(QStringLiteral("first"), displayText(draft.firstLine)));
    details->addContent(new Readout(QStringLiteral("last"), displayText(draft.lastLine)));
    // The code is worked out from the draft, so the person can compare it before anything is
    // signed.
    details->addContent(new Readout(QStringLiteral("Document code"), displayText(groupedDocumentCode(draft.code()))));
    m_detailsWhy = named(new Why(audienceWhy(m_model->audience()), PaletteMember::inkQuiet), "detailsWhy");
    details->addContent(m_detailsWhy);
    stack->addWidget(details);
    return body;
}

// Brings the choices, the error, the button and the explanation into line with the model. The
// choices and the error are made anew rather than altered, so it can run any number of times
// without leaving doubles.
void SignDocumentSheet::refreshReady()
{
    // The signals for audience, error and busy can arrive in any stage, for instance when busy
    // ends after signing, and the widgets below exist only in the ready one.
    if (m_model->stage().kind != SignDocumentModel::Stage::Kind::ready || !m_choices) return;
    // The two lines and their closing rule.
    QLayout* lines = m_choices->layout();
    // takeAt hands over the layout item, and deleting that item does not delete its widget, so the
    // two are disposed of separately. The loop ends when takeAt gives null for an empty layout.
    while (QLayoutItem* item = lines->takeAt(0)) {
        if (QWidget* w = item->widget()) discard(w);
        delete item;
    }
    const DocumentAudience current = m_model->audience();
    const auto choice = [this, current](const QString& title, DocumentAudience audience, const char* name) {
        return named(new AudienceChoice(title, current == audience,
                                        [this, audience] {
                                            // A click on the line already chosen does nothing.
                                            // Otherwise only the model is changed, and the mark
                                            // moves when audienceChanged leads back to
                                            // refreshReady.
                                            if (m_model->audience() != audience) m_model->setAudience(audience);
                                        }),
                     name);
    };
    lines->addWidget(choice(QStringLiteral("Anyone holding this page can check it"),
                            DocumentAudience::anyoneHoldingThePage, "audienceAnyone"));
    lines->addWidget(choice(QStringLiteral("Ask me each time"), DocumentAudience::askMeEachTime, "audienceAsk"));
    lines->addWidget(new Hairline(PaletteMember::rule));

    QLayout* said = m_errorSlot->layout();
    // The gap added above an error is an item without a widget, hence the test before discarding.
    // With no error the slot stays empty and takes no gap.
    while (QLayoutItem* item = said->takeAt(0)) {
        if (QWidget* w = item->widget()) discard(w);
        delete item;
    }
    if (const auto& error = m_model->error()) {
        // addSpacing belongs to QBoxLayout and not to QLayout. The cast holds because column gave
        // the slot its layout.
        static_cast<QVBoxLayout*>(said)->addSpacing(16);
        said->addWidget(named(new Said(*error), "errorSaid"));
    }
    m_signButton->setGoEnabled(!m_model->busy());
    // The cast is unchecked and relies on readyBody having put a Why in m_detailsWhy. Putting
    // another kind of widget there would have to change this line too.
    static_cast<KitText*>(m_detailsWhy)->setText(audienceWhy(current));
}

// Builds the outcome from what the model holds at this moment. The stage's document must be set,
// because it is dereferenced without a check.
QWidget* SignDocumentSheet::signedBody()
{
    const SignDocumentModel::Stage& stage = m_model->stage();
    const SignedDocument& document = *stage.document;
    auto* body = new QWidget;
    QVBoxLayout* stack = column(body);
    stack->addWidget(named(new Heading(QStringLiteral("Signed."), 34, PaletteMember::ink), "signedHeading"));
    stack->addSpacing(12);
    // Each sentence says only what happened: a record that was not kept is
    // not called saved, nor are its checks promised to the person, and
    // without a signed page nobody holds one.
    const bool kept = !m_model->notKept();
    // Stays empty when there is nothing true to promise: with askMeEachTime and a record that was
    // not kept, no note appears. An absent published value is treated like askMeEachTime, while
    // false means publishing failed. For example, a kept record with published false and no stated
    // problem gives "Saved on this phone, not yet checkable by scan: it couldn't be sent" as a
    // closed sentence.
    std::optional<QString> outcome;
    if (m_model->audience() == DocumentAudience::askMeEachTime || !m_model->published()) {
        if (kept) outcome = QStringLiteral("You answer each check yourself.");
    } else if (*m_model->published()) {
        outcome = m_model->signedPage() ? QStringLiteral("Anyone holding the page can check it now.")
                                        : QStringLiteral("Anyone with its document code can check it now.");
    } else {
        outcome = closedSentence((kept ? QStringLiteral("Saved on this phone, not yet checkable by scan: ")
                                       : QStringLiteral("Not yet checkable by scan: ")) +
                                 m_model->publishProblem().value_or(QStringLiteral("it couldn't be sent")));
    }
    if (outcome) stack->addWidget(named(new Note(*outcome, PaletteMember::inkSoft), "publishNote"));
    if (const auto& notKept = m_model->notKept()) {
        stack->addSpacing(18);
        // The reason may be a whole sentence of its own: one stop, never two.
        stack->addWidget(
            named(new Said(closedSentence(QStringLiteral("Signed, but the record could not be kept on this phone: ") +
                                          *notKept) +
                           QStringLiteral(" Share it now so it is not lost.")),
                  "notKeptSaid"));
    }
    // Holds the sentence for a failed share. It is made before the links because their failure
    // handler needs it, but is laid out below the signed page's part. Both share links use the
    // same slot.
    auto* problemSlot = new QWidget;
    column(problemSlot);
    // Becomes null when the slot is destroyed, so a failure reported after the body was replaced
    // is dropped.
    QPointer<QWidget> slot(problemSlot);
    const auto failed = [slot](QString sentence) {
        if (!slot) return;
        QLayout* l = slot->layout();
        // Takes out the sentence of an earlier failure, so the slot shows the latest one only.
        while (QLayoutItem* item = l->takeAt(0)) {
            if (QWidget* w = item->widget()) discard(w);
            delete item;
        }
        l->addWidget(named(new Said(sentence), "shareSaid"));
    };
    if (const auto& page = m_model->signedPage()) {
        stack->addSpacing(22);
        // A copy for the click handler, which runs long after this function has returned.
        const QString file = *page;
        stack->addWidget(named(new ActionLabel(QStringLiteral("Share the signed page"), PaletteMember::ink, 12, true,
                                               [this, file, failed] { saveCopy(*m_panels, this, file, failed); }),
                               "shareSignedPage"));
        const QString why = QStringLiteral("The PDF with your mark, the document code and the time. Print it or send "
                                           "it.");
        // The place where the page can be found again is named only when the record was kept, in
        // line with the outcome above.
        stack->addWidget(named(new Why(kept ? why + QStringLiteral(" Saved under Documents you signed.") : why,
                                       PaletteMember::inkQuiet),
                               "signedPageWhy"));
    } else if (const auto& problem = m_model->signedPageProblem()) {
        // No signed page: the person is told, rather than left without the
        // link and no word of why.
        stack->addSpacing(22);
        stack->addWidget(named(new Said(*problem), "signedPageSaid"));
    }
    stack->addWidget(problemSlot);
    stack->addSpacing(22);
    auto* details = new FoldedDetails;
    details->addContent(new Readout(QStringLiteral("title"), displayText(document.title)));
    details->addContent(new Readout(QStringLiteral("Document code"), displayText(groupedDocumentCode(document.code))));
    details->addContent(new Readout(QStringLiteral("signed"), displayText(pacificTimeText(document.signed_at))));
    details->addContent(new Readout(QStringLiteral("pages"), QString::number(document.pages)));
    // Without a written record file there is nothing to share, so both the link and its
    // explanation are left out.
    if (stage.recordFile) {
        const QString file = *stage.recordFile;
        details->addContent(named(new ActionLabel(QStringLiteral("Share the record"), PaletteMember::ink, 8, false,
                                                  [this, file, failed] { saveCopy(*m_panels, this, file, failed); }),
                                  "shareRecord"));
        details->addContent(named(new Why(displayText(document.fileName()) +
                                              QStringLiteral(": the signed record, text included, for anyone checking "
                                                             "without the page."),
                                          PaletteMember::inkQuiet),
                                  "recordWhy"));
    }
    stack->addWidget(details);
    return body;
}

} // namespace velmora::app
