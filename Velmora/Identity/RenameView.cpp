/*
 * Lets a person sign a new public name for the mark, or remove it by leaving the field empty.
 * Input, busy state and the last problem meet in rebuild(), which brings the button, the screen
 * and the message into line with them. save() passes the text to the model and waits for its
 * answer: none dismisses the view, a sentence is shown beneath the field. The current name is read
 * from the model and follows its signal, separately from what is being typed.
 */
#include "Velmora/Identity/RenameView.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Links/Site.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

const TypeSpec kNameField{Family::serif, 20, TextStyle::title3, Weight::light};

// Keeps everything after the first "//", so the address needs to contain one. The length is passed
// along because the address is not assumed to end in a null character.
QString siteHost()
{
    const QString address = QString::fromUtf8(siteAddress.data(), siteAddress.size());
    return address.mid(address.indexOf(QStringLiteral("//")) + 2);
}

} // namespace

// Spaces and tabs at both ends do not count as a name. For " Ann " the bounds close in to 1 and 4
// and the title offers to sign; for two spaces start reaches end and it offers removal. Only the
// title depends on this: save() sends the text as typed.
QString renameButtonTitle(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return start == end ? QStringLiteral("Remove the name, with confirmation")
                        : QStringLiteral("Sign the new name, with confirmation");
}

RenameView::RenameView(IdentityModel& model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(&model), m_dismiss(std::move(dismiss))
{
    setObjectName(QStringLiteral("renameView"));
    // Cancelling only calls the dismiss callback. A save already under way goes on in the model,
    // which is why its continuation checks that the view still exists.
    auto* cancel = new TinyButton(QStringLiteral("Cancel"), PaletteMember::inkSoft, std::nullopt,
                                  [this] { if (m_dismiss) m_dismiss(); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_screen = new Screen(QStringLiteral("Name people see"), SpineKind::carrier, false,
                          QStringLiteral("The name beside your mark."), std::nullopt, cancel, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);

    // Created without a parent and handed to the screen once it is filled.
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    stack->addWidget(new Heading(QStringLiteral("Name people see"), 26, PaletteMember::ink));
    stack->addWidget(new Note(QStringLiteral("Anyone who scans your mark sees this name, and so does anyone who "
                                             "looks your mark up on ")
                                  + siteHost()
                                  + QStringLiteral(". It does not have to be your name, and it should not be unless "
                                                   "you want your name public. Leave it empty for no name at all."),
                              PaletteMember::inkSoft));
    m_now = new Readout(QStringLiteral("Now"), m_model->publicLabel().value_or(QStringLiteral("no name")),
                        PaletteMember::ink);
    m_now->setObjectName(QStringLiteral("nowReadout"));
    stack->addWidget(m_now);

    // Starts empty and does not take over the current name, so the button first offers removal.
    m_field = new InkField;
    m_field->setObjectName(QStringLiteral("nameField"));
    m_field->setPlaceholderText(QStringLiteral("A name, or nothing"));
    m_field->setFont(Typeface::font(kNameField));
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    stack->addWidget(new Underline(true, m_field));

    // Holds the place for a problem between field and button. While hidden it takes no room in the
    // layout.
    m_saidSlot = new QWidget;
    auto* saidStack = new QVBoxLayout(m_saidSlot);
    saidStack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_saidSlot);
    m_saidSlot->hide();

    m_save = new GoButton(renameButtonTitle(QString()), PaletteMember::accent, true, [this] { save(); });
    m_save->setObjectName(QStringLiteral("saveButton"));
    stack->addWidget(m_save);
    stack->addWidget(new Why(QStringLiteral("Signed by your mark, so nobody else can change it."), PaletteMember::inkQuiet));
    m_screen->addContent(body);

    connect(m_field, &QLineEdit::textChanged, this, &RenameView::rebuild);
    // With this view as the context, the connection ends when the view is destroyed, so the model
    // cannot call into a view that is gone.
    connect(m_model, &IdentityModel::publicLabelChanged, this, [this] {
        // The cast is unchecked and relies on m_now being the Readout created above.
        if (auto* readout = static_cast<Readout*>(m_now))
            readout->valueText()->setText(m_model->publicLabel().value_or(QStringLiteral("no name")));
    });
    // Has to come after the widgets are made, because it uses the screen, the field, the button
    // and the message slot.
    rebuild();
}

QString RenameView::text() const { return m_field->text(); }

void RenameView::save()
{
    // The button is disabled while busy, but this check holds for a call by another way too, so
    // one view has at most one save running.
    if (m_busy) return;
    m_busy = true;
    // The screen shows the new state before anyone is told of it.
    rebuild();
    emit busyChanged();
    QPointer<RenameView> self(this);
    // The continuation is tied to the model, not the view, and can run after the view was deleted;
    // the QPointer is then null and nothing is touched. An answer of none also clears an earlier
    // problem. Dismissing comes last because the caller may destroy the view there.
    afterWork(m_model, m_model->setLabel(m_field->text()), [self](const std::optional<QString>& answer) {
        if (!self) return;
        self->m_problem = answer;
        self->m_busy = false;
        self->rebuild();
        emit self->busyChanged();
        if (!answer && self->m_dismiss) self->m_dismiss();
    });
}

// Runs on every text change as well as around a save, so it must be repeatable. It does not clear
// m_problem: a sentence from a failed save stays visible while the person types, until the next
// answer replaces it.
void RenameView::rebuild()
{
    m_screen->setWorking(m_busy);
    m_save->titleText()->setText(renameButtonTitle(m_field->text()));
    m_save->setGoEnabled(!m_busy);
    if (m_said) {
        // Deletion waits for the event loop, since this may run inside a signal still being
        // delivered. Clearing the pointer at once keeps the next rebuild from touching the old
        // message.
        m_said->deleteLater();
        m_said = nullptr;
    }
    if (m_problem) {
        m_said = new Said(*m_problem);
        m_said->setObjectName(QStringLiteral("problemSaid"));
        m_saidSlot->layout()->addWidget(m_said);
        m_saidSlot->show();
    } else {
        m_saidSlot->hide();
    }
}

} // namespace velmora::app
