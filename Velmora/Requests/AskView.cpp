/*
 * Draws an AskModel as one of two pages: a form while no request is made, and afterwards the sent
 * request with its answer. Changes flow one way: a control calls the model, the model signals, and
 * the signal queues a rebuild that replaces the whole Screen. Words typed into a field are the
 * exception, since they refresh only the send button and the line below it, so the field keeps the
 * keyboard. What must survive a rebuild is held in the model or in members of the view, never only
 * in a widget. The view also starts and stops the loop that follows the made request.
 */
#include "Velmora/Requests/AskView.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Requests/AskText.h"
#include "Velmora/Requests/AskWords.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/ClearLayout.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/FitRow.h"
#include "Velmora/Style/HowSection.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/TierWord.h"
#include "VelmoraVault/Asks/Asking.h"
#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using namespace AskScreen;
using Canonical::ClaimMode;

// Passes the length along, so the text is not cut at an embedded null character.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const TypeSpec kTypedWords{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kRowTitle{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kDocumentCode{Family::mono, 15, TextStyle::body, Weight::regular};
const TypeSpec kSmallField{Family::mono, 13, TextStyle::body, Weight::regular};
const TypeSpec kLink{Family::mono, 12, TextStyle::footnote, Weight::regular};
const TypeSpec kDetail{Family::mono, 16, TextStyle::body, Weight::regular};
const TypeSpec kName{Family::mono, 15, TextStyle::body, Weight::regular};

void space(QVBoxLayout* body, int points)
{
    if (points > 0) body->addSpacing(points);
}

// The holder has no parent yet: the caller must add it to a layout or widget, which then owns it.
// Its layout is a QVBoxLayout, which stackOf relies on.
QWidget* column(int spacing)
{
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return holder;
}

// The cast is unchecked, so pass only widgets that came from column().
QVBoxLayout* stackOf(QWidget* holder) { return static_cast<QVBoxLayout*>(holder->layout()); }

// Object names do work here: rebuild finds the field to refocus by its name, and copyLink and
// addDocument find their widgets the same way. A name changed in one place must be changed in the
// other.
template <typename W>
W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

StateChip* chipOf(const ChipWords& words, const QString& name)
{
    return named(new StateChip(words.text, words.tone), name);
}

// The text is set before the caller connects a handler, so filling a field from stored state does
// not count as an edit. Codes and expected values pass false for correction, as prediction or
// automatic capitals would change characters that matter.
InkField* field(const QString& placeholder, const TypeSpec& face, const QString& text, const QString& name,
                bool correction)
{
    auto* edit = named(new InkField, name);
    edit->setPlaceholderText(placeholder);
    edit->setFont(Typeface::font(face));
    edit->setText(text);
    if (!correction) edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    return edit;
}

// A button that is only a word in the kit's type, ruled under as every text
// button is, for the share control and the proof link.
KitButton* wordButton(const QString& title, const TypeSpec& face, Tint tint, int padding, std::function<void()> action)
{
    auto* button = new KitButton(std::move(action));
    auto* stack = new QVBoxLayout(button);
    stack->setContentsMargins(0, padding, 0, padding);
    stack->addWidget(new ActionWords(title, face, tint, button));
    // The title is drawn by a child widget, not by the button, so the button's accessible name has
    // to be given separately.
    button->setAccessibleName(title);
    return button;
}

} // namespace

// Fills only what is missing: a setup with a locale but no zone keeps its locale and takes the
// current time zone. The constructor stores the result, which is why openAddress can call openURL
// without testing it.
AskSetup AskSetup::withDefaults() const
{
    AskSetup setup = *this;
    if (!setup.openURL) setup.openURL = desktopAddressOpener();
    if (setup.locale.empty()) setup.locale = QLocale::system().name().toStdString();
    if (setup.zone.empty()) setup.zone = currentTimeZone();
    return setup;
}

// The model is held by reference and must still exist when the view is destroyed, because the
// destructor calls it.
AskView::AskView(AskModel& model, Register registerMark, AskSetup setup, QWidget* parent)
    : QWidget(parent), m_model(model), m_register(std::move(registerMark)), m_setup(setup.withDefaults())
{
    setObjectName(QStringLiteral("askView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // These signals change what is drawn, not merely what is typed, so each leads to a full
    // rebuild. Several arriving together still cost only one, because scheduleRebuild merges them.
    const auto rebuildOn = [this](auto signal) { connect(&m_model, signal, this, &AskView::scheduleRebuild); };
    rebuildOn(&AskModel::standingChanged);
    rebuildOn(&AskModel::errorChanged);
    rebuildOn(&AskModel::ttlHoursChanged);
    rebuildOn(&AskModel::resultChanged);
    rebuildOn(&AskModel::pollProblemChanged);
    rebuildOn(&AskModel::documentChecksChanged);
    rebuildOn(&AskModel::answerSignatureChanged);
    rebuildOn(&AskModel::checkProblemChanged);
    // The working state is shown on the present screen at once; the rebuild comes later and passes
    // the same state to the new Screen.
    connect(&m_model, &AskModel::busyChanged, this, [this] {
        if (m_screen != nullptr) m_screen->setWorking(m_model.busy());
        scheduleRebuild();
    });
    // The model signals this on every assignment, even of the same request, so followMade has to
    // decide by id whether anything changed.
    connect(&m_model, &AskModel::madeChanged, this, [this] {
        followMade();
        scheduleRebuild();
    });
    connect(&m_model, &AskModel::picksChanged, this, &AskView::picksChanged);
    // Both values come from fields the person is typing in. A rebuild for each letter would
    // replace the field under the caret, so only the send state is brought up to date.
    connect(&m_model, &AskModel::requesterChanged, this, &AskView::refreshSendState);
    connect(&m_model, &AskModel::purposeChanged, this, &AskView::refreshSendState);

    rebuild();
    // The standing is checked each time the sheet opens; a request already
    // made is followed from here too.
    m_model.checkStanding();
    followMade();
}

// The model may outlive this view, and its loop would then go on reading a result that nobody is
// looking at.
AskView::~AskView() { m_model.stop(); }

QMenu* AskView::shareMenu() const { return qobject_cast<QMenu*>(m_shareMenu.data()); }

void AskView::followMade()
{
    const auto& made = m_model.made();
    const std::optional<std::string> id = made ? std::optional(made->id) : std::nullopt;
    // The id decides, not the signal. From none to "a1" the loop starts; "a1" assigned again
    // returns here and leaves the running loop alone; from "a1" to none the loop is stopped and no
    // new one begins.
    if (id == m_followed) return;
    // The old loop is stopped before the new id is taken up, so two requests are not followed on
    // behalf of one view.
    m_model.stop();
    m_followed = id;
    if (id) m_model.follow();
}

void AskView::scheduleRebuild()
{
    // Deferred: a press that changes the model must not delete its own
    // button while it is being handled.
    if (m_rebuildPending) return;
    // The flag merges a burst: three signals in one turn of the event loop queue one rebuild. The
    // view is the context of the queued call, so Qt drops the call if the view is destroyed first.
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void AskView::picksChanged()
{
    // The shape is the ordered list of keys and modes that was last drawn. Typing a reason leaves
    // it equal, while adding, removing or switching a question makes it differ. It is only
    // compared here; rebuild is what records the new one.
    std::vector<std::pair<std::string, ClaimMode>> shape;
    for (const auto& pick : m_model.picks()) shape.emplace_back(pick.key, pick.mode);
    // A reason or an expectation typed into a row changes the picks but not
    // what is drawn: the field keeps the keyboard and only the send state
    // follows.
    if (shape == m_shape) refreshSendState();
    else scheduleRebuild();
}

// Works in a fixed order: note focus and scroll position, build the new screen from the model,
// retire the old one, then restore what was noted. The focus must be read before the old fields
// go, and can be given back only once the new ones exist.
void AskView::rebuild()
{
    // Cleared before anything is read, so a change signalled while the page is being built queues
    // another pass instead of being lost.
    m_rebuildPending = false;
    const bool made = m_model.made().has_value();

    // What had the keyboard, and where the view was scrolled, survive.
    QString focusName;
    // Stays -1 unless a line edit had the keyboard. A GrowingText takes the other branch and gets
    // its caret back at the end of the text, not where it was.
    int cursor = -1;
    if (auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget()); focused && isAncestorOf(focused)) {
        focusName = focused->objectName();
        cursor = focused->cursorPosition();
    } else if (auto* text = qobject_cast<GrowingText*>(QApplication::focusWidget()); text && isAncestorOf(text)) {
        focusName = text->objectName();
    }
    const int scrolled = m_screen != nullptr ? m_screen->scrollArea()->verticalScrollBar()->value() : 0;

    // Recorded from the same picks the form below is built from, so picksChanged compares against
    // what is really on the screen.
    m_shape.clear();
    for (const auto& pick : m_model.picks()) m_shape.emplace_back(pick.key, pick.mode);
    // Both point into the screen about to be replaced. They are cleared because the sent page has
    // no send button: addForm sets them again, and otherwise refreshSendState finds null and does
    // nothing.
    m_send = nullptr;
    m_underSend = nullptr;

    auto* trailing = named(new TinyButton(trailingTitle(made), PaletteMember::inkSoft, std::nullopt,
                                          [this] { emit closeRequested(); }),
                           QStringLiteral("askClose"));
    auto* screen = new Screen(placeTitle(made), SpineKind::mark, m_model.busy(), whatLine(made), HowSection::scan,
                              trailing, this);
    m_body = named(column(0), QStringLiteral("askBody"));
    QVBoxLayout* body = stackOf(m_body);
    addHeader(body);
    if (made) {
        addSent(body);
    } else {
        addStanding(body);
        // The form exists only for a registered mark. In the other standings the block above is
        // the whole page, along with whatever way forward it offers.
        if (m_model.standing().kind == AskModel::Standing::Kind::registered) addForm(body);
    }
    screen->addContent(m_body);

    // Taken out of the view at once but deleted later. Old and new fields carry the same names, so
    // the searches by name below would otherwise find the old ones; and deletion waits for the
    // event loop in case one of the old widgets is still handling an event.
    if (m_screen != nullptr) {
        m_screen->hide();
        layout()->removeWidget(m_screen);
        m_screen->setParent(nullptr);
        m_screen->deleteLater();
    }
    m_screen = screen;
    layout()->addWidget(m_screen);
    m_screen->show();
    // addForm leaves the space under the button empty; this call fills it.
    refreshSendState();

    if (scrolled > 0) {
        QScrollBar* bar = m_screen->scrollArea()->verticalScrollBar();
        // A scroll bar clamps its value to its range, and the range of a new area may not cover
        // the content yet. Sizing the content first keeps the old position from being cut to the
        // top.
        m_screen->scrollArea()->widget()->adjustSize();
        bar->setValue(scrolled);
    }
    // If the field is no longer on the page, as when its question was removed, neither search
    // finds it and the focus is left alone.
    if (!focusName.isEmpty()) {
        if (auto* again = findChild<QLineEdit*>(focusName)) {
            again->setFocus();
            if (cursor >= 0) again->setCursorPosition(cursor);
        } else if (auto* text = findChild<GrowingText*>(focusName)) {
            text->setFocus();
            text->moveCursor(QTextCursor::End);
        }
    }
}

void AskView::addHeader(QVBoxLayout* body)
{
    QWidget* header = column(12);
    QVBoxLayout* stack = stackOf(header);
    stack->addWidget(named(new Heading(subjectHeading(m_model.subjectLabel()), 26, PaletteMember::ink),
                           QStringLiteral("subjectHeading")));
    stack->addWidget(named(new LocatorText(m_model.subject(), 19, PaletteMember::ink, QStringLiteral("Copy mark number")),
                           QStringLiteral("subjectLocator")),
                     0, Qt::AlignLeading);
    // The label is the other person's own text, so whenever it is shown as a heading the note goes
    // with it to say that only the mark was checked.
    if (m_model.subjectLabel())
        stack->addWidget(named(new Why(QStringLiteral("The name is what they typed for themselves. The mark is what was "
                                                      "checked."),
                                       PaletteMember::inkQuiet),
                               QStringLiteral("labelNote")));
    body->addWidget(header);
}

void AskView::addStanding(QVBoxLayout* body)
{
    space(body, 22);
    QWidget* block = named(column(10), QStringLiteral("standingBlock"));
    QVBoxLayout* stack = stackOf(block);
    const QString host = hostName(m_model.base());
    // Whether a register callback was given is part of the question, so the words can depend on
    // this view being able to register at all.
    const StandingBlock words = standingBlock(m_model.standing(), host, static_cast<bool>(m_register));
    if (words.chip) stack->addWidget(chipOf(*words.chip, QStringLiteral("standingChip")), 0, Qt::AlignLeading);
    // The standing is drawn in two steps. This switch chooses between the row naming the sending
    // mark and a plain note; the next adds the control or line beneath. A new kind of extra has to
    // be considered in both.
    switch (words.extra) {
    case StandingBlock::Extra::sendingAs: {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        BaselineRow baseline(line);
        baseline.addWidget(new Tag(QStringLiteral("Sending as"), true));
        baseline.addWidget(named(new LocatorText(m_model.me().value_or(QString()), 15, PaletteMember::positive,
                                                 QStringLiteral("Copy mark number")),
                                 QStringLiteral("sendingAs")));
        line->addStretch(1);
        stack->addWidget(row);
        stack->addWidget(new Why(QStringLiteral("They will see this mark, and their app checks the request is signed by it."),
                                 PaletteMember::inkQuiet));
        break;
    }
    default:
        if (words.note) stack->addWidget(named(new Note(*words.note, PaletteMember::inkSoft), QStringLiteral("standingNote")));
        break;
    }
    switch (words.extra) {
    case StandingBlock::Extra::registerButton:
        stack->addSpacing(6);
        stack->addWidget(named(new GoButton(words.extraText, PaletteMember::positive, !m_model.busy(),
                                            [this] { registerMark(); }),
                               QStringLiteral("registerMark")));
        break;
    case StandingBlock::Extra::homeScreenLine:
        stack->addWidget(named(new Why(words.extraText, PaletteMember::inkQuiet), QStringLiteral("homeScreenLine")));
        break;
    case StandingBlock::Extra::tryAgain:
        stack->addWidget(named(new TinyButton(QStringLiteral("Try again"), PaletteMember::inkSoft, std::nullopt,
                                              [this] { m_model.checkStanding(); }),
                               QStringLiteral("standingTryAgain")),
                         0, Qt::AlignLeading);
        break;
    default: break;
    }
    body->addWidget(block);
}

void AskView::registerMark()
{
    // Without a callback there is nothing to call, and while the model is busy a second press must
    // not begin another registration.
    if (!m_register || m_model.busy()) return;
    m_model.setBusy(true);
    // Registration can outlast the sheet. The guarded pointer turns null when the model is
    // destroyed, and the handler then leaves without touching it.
    QPointer<AskModel> model(&m_model);
    // Whether or not it went through, the standing says where the mark is.
    afterWork(this, m_register(), [model](QFuture<void>) {
        if (!model) return;
        // Busy is lifted first and the standing asked for afterwards. The future's outcome is not
        // read, so a failed registration also ends with a fresh check.
        model->setBusy(false);
        model->checkStanding();
    });
}

// Every field is filled from the model and writes back to it on each edit, so a rebuild in the
// middle of typing loses no words.
void AskView::addForm(QVBoxLayout* body)
{
    space(body, 34);
    QWidget* form = named(column(0), QStringLiteral("askForm"));
    QVBoxLayout* stack = stackOf(form);

    stack->addWidget(new Tag(QStringLiteral("Who is asking"), true));
    space(stack, 10);
    auto* requester = field(QStringLiteral("Your name, as they will read it"), kTypedWords, m_model.requester(),
                            QStringLiteral("requesterField"), true);
    // textEdited reports only what the person types, so filling the field by program never writes
    // back into the model.
    connect(requester, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setRequester(text); });
    stack->addWidget(new FocusUnderline(requester));
    space(stack, 8);
    stack->addWidget(new Why(QStringLiteral("Free text. What makes it yours is the signature, not the name."),
                             PaletteMember::inkQuiet));

    space(stack, 30);
    stack->addWidget(new Tag(QStringLiteral("Why, in your words"), true));
    space(stack, 10);
    auto* purpose = named(new GrowingText(kTypedWords, QStringLiteral("What this is for"), 4), QStringLiteral("purposeField"));
    purpose->setPlainText(m_model.purpose());
    // QPlainTextEdit has no signal for typed changes alone, so this one is connected after the
    // text is filled in. Otherwise building the form would itself set the purpose.
    connect(purpose, &QPlainTextEdit::textChanged, this, [this, purpose] { m_model.setPurpose(purpose->toPlainText()); });
    connect(requester, &QLineEdit::returnPressed, purpose, [purpose] { purpose->setFocus(); });
    stack->addWidget(new FocusUnderline(purpose));
    space(stack, 8);
    stack->addWidget(new Why(QStringLiteral("They read this before deciding. It travels with the request, signed."),
                             PaletteMember::inkQuiet));

    space(stack, 34);
    addDocumentQuestion(stack);
    addQuestionList(stack);
    stack->addWidget(new Hairline(PaletteMember::rule));

    space(stack, 30);
    addLifetime(stack);

    // These two counts drive the chips, the sentence and the send button's title and tint, so the
    // parts of the form agree on how many questions there are and how many of them ask for the
    // detail itself.
    const std::size_t asked = m_model.picks().size();
    const std::size_t details = m_model.draft().disclosureCount();
    space(stack, 30);
    std::vector<QWidget*> chips;
    for (const ChipWords& words : summaryChips(asked, details)) {
        auto* chip = new StateChip(words.text, words.tone);
        chip->setNoWrap(true);
        chips.push_back(chip);
    }
    stack->addWidget(named(new FitRow(chips, 14, 6), QStringLiteral("summaryChips")));
    space(stack, 14);
    stack->addWidget(named(new Note(summarySentence(asked, details), summaryColour(details)),
                           QStringLiteral("summarySentence")));
    if (m_model.error()) {
        space(stack, 16);
        stack->addWidget(named(new Said(*m_model.error()), QStringLiteral("askError")));
    }
    space(stack, 30);
    // Kept in a member, together with the column below it, so that refreshSendState can change
    // them in place while a field is being typed in.
    m_send = named(new GoButton(sendTitle(details), sendTint(details), m_model.canSend(), [this] { send(); }),
                   QStringLiteral("sendRequest"));
    stack->addWidget(m_send);
    space(stack, 10);
    m_underSend = named(column(0), QStringLiteral("underSend"));
    stack->addWidget(m_underSend);
    body->addWidget(form);
}

// Runs on each letter typed as well as after each rebuild, so it touches only the enabled state
// and the line underneath. The button's title and tint stay as built.
void AskView::refreshSendState()
{
    if (m_send == nullptr || m_underSend == nullptr) return;
    m_send->setGoEnabled(m_model.canSend());
    QVBoxLayout* stack = stackOf(m_underSend);
    // The earlier line goes first, or each letter typed would add another one below it.
    clearLayout(stack);
    // The draft's problem is asked for together with the two flags, so the line that explains a
    // disabled button comes from the same state that disabled it.
    const UnderSend words = underSend(m_model.busy(), m_model.canSend(), m_model.draft().problem());
    switch (words.kind) {
    case UnderSend::Kind::signing:
        stack->addWidget(named(new StateChip(words.text, StateChip::Tone::quiet), QStringLiteral("underSendLine")), 0,
                         Qt::AlignLeading);
        break;
    case UnderSend::Kind::promise:
        stack->addWidget(named(new Why(words.text, PaletteMember::inkQuiet), QStringLiteral("underSendLine")));
        break;
    case UnderSend::Kind::problem: stack->addWidget(named(new Said(words.text), QStringLiteral("underSendLine"))); break;
    }
}

void AskView::send()
{
    // A field inside the view that kept the focus would be given it back by the rebuild that
    // follows, putting the caret into a form that is already being sent.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // The returned future is not waited for. The outcome comes back through the model's signals:
    // busy while it runs, then an error on this form or a made request, which switches the page.
    m_model.send();
}

void AskView::addDocumentQuestion(QVBoxLayout* body)
{
    QWidget* block = named(column(10), QStringLiteral("documentQuestion"));
    QVBoxLayout* stack = stackOf(block);
    stack->addWidget(new Heading(QStringLiteral("Did this mark sign this document?"), 26, PaletteMember::ink));
    stack->addWidget(new Why(QStringLiteral("The document code printed under their mark on the page: sixteen "
                                            "characters, four groups of four."),
                             PaletteMember::inkQuiet));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    // The code is held by the view, because it belongs to no question until it is added; from
    // there it is put back into the field after a rebuild.
    auto* code = field(QStringLiteral("Document code"), kDocumentCode, m_documentCode, QStringLiteral("documentCodeField"),
                       false);
    // Unlike the fields bound to the model, this one listens to every change of text, so clearing
    // it by program also reaches the member.
    connect(code, &QLineEdit::textChanged, this, [this](const QString& text) { m_documentCode = text; });
    connect(code, &QLineEdit::returnPressed, this, &AskView::addDocument);
    BaselineRow baseline(line);
    baseline.addWidget(new FocusUnderline(code), 1);
    baseline.addWidget(named(new TinyButton(QStringLiteral("Add this question"), PaletteMember::inkSoft, std::nullopt,
                                            [this] { addDocument(); }),
                             QStringLiteral("addDocumentQuestion")));
    stack->addWidget(row);
    stack->addWidget(named(new TinyButton(QStringLiteral("And their name, if they choose"), PaletteMember::inkSoft,
                                          std::nullopt, [this] { m_model.askForLegalName(); }),
                           QStringLiteral("askLegalName")),
                     0, Qt::AlignLeading);
    stack->addWidget(new Why(QStringLiteral("Their phone answers yes only if it keeps the record of signing that exact "
                                            "file, and then sends the lines it signed."),
                             PaletteMember::inkQuiet));
    body->addWidget(block);
}

void AskView::addDocument()
{
    // A code the model does not take stays in the field, where it can be corrected.
    if (!m_model.addDocumentQuestion(m_documentCode)) return;
    m_documentCode.clear();
    // The field on the screen is cleared as well as the member, since a rebuild would only come
    // later. It is looked up by name because it may have been replaced since this view last built
    // it.
    if (auto* code = findChild<QLineEdit*>(QStringLiteral("documentCodeField"))) code->clear();
}

void AskView::addQuestionList(QVBoxLayout* body)
{
    space(body, 34);
    body->addWidget(new Tag(QStringLiteral("What to ask"), true));
    space(body, 8);
    body->addWidget(new Why(QStringLiteral("A yes or no never moves the detail. Asking for the detail itself sends it to "
                                           "you, and is amber here and on their screen."),
                            PaletteMember::inkQuiet));
    space(body, 14);
    // The list is derived from the current picks at each rebuild, so a question added above gets
    // its row without any bookkeeping here.
    for (const std::string& key : questionKeys(m_model.picks())) body->addWidget(questionRow(key));
}

QWidget* AskView::questionRow(const std::string& key)
{
    const QString name = fromUtf8(key);
    // Null means the question is not asked: the row then has its mode buttons and cost only. The
    // pointer leads into the model's vector and is good only while the row is built, so the
    // handlers below capture the key and never the pick.
    const AskModel::Pick* pick = pickOf(m_model.picks(), key);
    QWidget* below = column(8);
    QVBoxLayout* stack = stackOf(below);

    std::vector<QWidget*> buttons;
    for (const ClaimMode mode : Asking::modes(key)) {
        const bool selected = pick != nullptr && pick->mode == mode;
        auto* button = new ChoiceButton(modeTitle(mode), selected, modeTint(mode), [this, key, mode] {
            m_model.toggle(key, mode);
        });
        // The name joins the key and the mode's raw value: key "a" with raw value "b" gives
        // "mode:a:b", so each button on the page can be found by itself.
        button->setObjectName(QStringLiteral("mode:") + name + QStringLiteral(":") + fromUtf8(std::string(Canonical::rawValue(mode))));
        buttons.push_back(button);
    }
    stack->addWidget(new FitRow(buttons, 18, 0));

    if (pick != nullptr) {
        stack->addWidget(named(new TinyButton(QStringLiteral("Remove this question"), PaletteMember::inkQuiet,
                                              std::nullopt, [this, key] { m_model.remove(key); }),
                               QStringLiteral("remove:") + name),
                         0, Qt::AlignLeading);
        const Explanation explanation = modeExplanation(key, pick->mode);
        stack->addWidget(named(new Why(explanation.text, explanation.colour), QStringLiteral("explain:") + name));
        if (showsExpectation(key, pick->mode)) {
            stack->addSpacing(4);
            auto* expect = field(QStringLiteral("What you believe it reads"), kSmallField, fromUtf8(pick->expect),
                                 QStringLiteral("expect:") + name, false);
            // Each letter reaches the model as a changed pick, but key and mode stay the same, so
            // picksChanged only refreshes the send state and the caret stays here.
            connect(expect, &QLineEdit::textEdited, this, [this, key](const QString& text) { m_model.setExpect(text, key); });
            stack->addWidget(new FocusUnderline(expect));
        }
        stack->addSpacing(4);
        auto* reason = field(QStringLiteral("Why you are asking this (optional)"), kSmallField, fromUtf8(pick->reason),
                             QStringLiteral("reason:") + name, true);
        connect(reason, &QLineEdit::textEdited, this, [this, key](const QString& text) { m_model.setReason(text, key); });
        stack->addWidget(new FocusUnderline(reason));
    }
    // Drawn for unasked questions too, with a null pick, so the chip has to cover both cases.
    const ChipWords cost = costChip(pick);
    return named(new Row(fromUtf8(claimKeyTitle(key)), QString(), kRowTitle, chipOf(cost, QStringLiteral("cost:") + name),
                         below),
                 QStringLiteral("question:") + name);
}

void AskView::addLifetime(QVBoxLayout* body)
{
    QWidget* block = named(column(10), QStringLiteral("lifetime"));
    QVBoxLayout* stack = stackOf(block);
    stack->addWidget(new Tag(QStringLiteral("Answer within"), true));
    std::vector<QWidget*> choices;
    for (const Asking::TTLChoice& choice : Asking::ttlChoices) {
        const std::int64_t hours = choice.hours;
        // The selected choice is read from the model, not remembered by the buttons. A press sets
        // the hours, the change queues a rebuild, and the new row marks the new choice.
        auto* button = new ChoiceButton(lifetimeTitle(choice.words), m_model.ttlHours() == hours, PaletteMember::ink,
                                        [this, hours] { m_model.setTtlHours(hours); });
        // The hours themselves make the name, so a choice of 48 hours would be "lifetime:48".
        button->setObjectName(QStringLiteral("lifetime:") + QString::number(hours));
        choices.push_back(button);
    }
    stack->addWidget(new FitRow(choices, 18, 0));
    stack->addWidget(new Why(QStringLiteral("After that the request expires and can't be answered."), PaletteMember::inkQuiet));
    body->addWidget(block);
}

// --- once sent ---------------------------------------------------------------

void AskView::addSent(QVBoxLayout* body)
{
    // Dereferenced without a test: rebuild comes here only when the model holds a made request.
    const AskModel::Made& made = *m_model.made();
    QWidget* block = named(column(0), QStringLiteral("sentBlock"));
    QVBoxLayout* stack = stackOf(block);
    space(stack, 26);
    stack->addWidget(named(new Heading(QStringLiteral("Sent."), 34, PaletteMember::ink), QStringLiteral("sentHeading")));
    space(stack, 14);
    stack->addWidget(new Note(QStringLiteral("It is waiting for them in Velmora, addressed to their mark and signed by "
                                             "yours. If they are not looking at their app, hand them the link: it opens "
                                             "the same request."),
                              PaletteMember::inkSoft));
    space(stack, 10);
    stack->addWidget(new Note(QStringLiteral("Your question is signed by your own mark, and recorded on it."),
                              PaletteMember::inkSoft));
    space(stack, 22);
    stack->addWidget(named(new SelectableText(fromUtf8(made.link), kLink, PaletteMember::ink), QStringLiteral("requestLink")));
    space(stack, 4);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(24);
    line->addWidget(named(new TinyButton(copyTitle(m_copied), PaletteMember::inkSoft, std::nullopt,
                                         [this] { copyLink(); }),
                          QStringLiteral("copyLink")),
                    0, Qt::AlignVCenter);
    // Sharing is offered only when the link yields an address that can be shared; copying the link
    // is there in either case.
    if (shareAddress(made.link)) {
        TypeSpec shareFace{Family::mono, 11, TextStyle::caption, Weight::regular};
        shareFace.tracking = 1.6;
        shareFace.upperCase = true;
        // The button's own action is empty because the menu needs the finished button as its
        // parent and as its place on the screen. The click is connected further down, once both
        // exist.
        KitButton* share = wordButton(QStringLiteral("Share"), shareFace, PaletteMember::inkSoft, 6, [] {});
        share->setObjectName(QStringLiteral("shareButton"));
        // As a child of the button the menu is deleted with it when the page is rebuilt.
        auto* menu = named(new QMenu(share), QStringLiteral("shareMenu"));
        const QString link = fromUtf8(made.link);
        QAction* mail = menu->addAction(QStringLiteral("Send by e-mail"));
        mail->setObjectName(QStringLiteral("sendByMail"));
        connect(mail, &QAction::triggered, this, [this, link] { openAddress(mailAddress(link), true); });
        // popup() returns at once, where exec() would hold the handler in a nested event loop. The
        // point (0, height) places the menu directly under the button's lower left corner.
        connect(share, &QAbstractButton::clicked, menu, [menu, share] { menu->popup(share->mapToGlobal(QPoint(0, share->height()))); });
        m_shareMenu = menu;
        line->addWidget(share, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    stack->addWidget(row);
    // Read from a member that openAddress sets, because the page is rebuilt after the failed
    // attempt and a widget's state would be gone.
    if (m_mailUnopened) {
        space(stack, 8);
        stack->addWidget(named(new Why(QStringLiteral("Nothing on this computer could start an e-mail. Copy the link "
                                                      "and send it another way."),
                                       PaletteMember::caution),
                               QStringLiteral("mailUnopened")));
    }

    space(stack, 36);
    stack->addWidget(new Tag(QStringLiteral("Their answer"), true));
    space(stack, 12);
    addAnswerState(stack);

    space(stack, 34);
    // Clearing the model removes the made request, and its signal does the rest: followMade stops
    // the loop and the rebuild brings the form back.
    stack->addWidget(named(new TinyButton(QStringLiteral("Send them another request"), PaletteMember::inkSoft,
                                          std::nullopt, [this] { m_model.startOver(); }),
                           QStringLiteral("startOver")),
                     0, Qt::AlignLeading);
    body->addWidget(block);
}

void AskView::openAddress(const QUrl& address, bool mail)
{
    // openURL runs the callback when nothing could open the address, which may be after the sheet
    // has closed, so the view is reached through a guarded pointer.
    QPointer<AskView> self(this);
    m_setup.openURL(address, [self, address, mail] {
        if (!self) return;
        if (mail) {
            // The two kinds of address leave different traces. There is one mail note for the
            // page, while proofs are remembered one by one so that the note appears under the
            // right document.
            self->m_mailUnopened = true;
        } else {
            // The address goes where the person can paste it elsewhere.
            QGuiApplication::clipboard()->setText(address.toString());
            // documentBlock looks for the same toString() form of the address, so the two places
            // must go on spelling it alike.
            self->m_unopenedProofs.insert(address.toString());
        }
        self->scheduleRebuild();
    });
}

void AskView::copyLink()
{
    if (!m_model.made()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(fromUtf8(m_model.made()->link));
    // Pressing again still fills the clipboard; only the change of title is skipped, as it has
    // already been made.
    if (m_copied) return;
    m_copied = true;
    // The title is changed on the existing button, so copying needs no rebuild.
    if (auto* button = findChild<TinyButton*>(QStringLiteral("copyLink"))) button->titleText()->setText(copyTitle(true));
}

void AskView::addAnswerState(QVBoxLayout* body)
{
    const auto& result = m_model.result();
    const auto heading = [&](const QString& text, const QString& note) {
        body->addWidget(named(new Heading(text, 26, PaletteMember::ink), QStringLiteral("answerHeading")));
        space(body, 12);
        body->addWidget(named(new Note(note, PaletteMember::inkSoft), QStringLiteral("answerNote")));
    };
    // The state comes from the result alone, which may be absent. The model's checks and verdicts
    // play no part in this choice; they matter only within addAnswers.
    switch (answerState(result)) {
    case AnswerState::waiting:
        body->addWidget(named(new StateChip(QStringLiteral("Waiting for them"), StateChip::Tone::quiet),
                              QStringLiteral("waitingChip")),
                        0, Qt::AlignLeading);
        space(body, 8);
        body->addWidget(named(new Why(waitingLine(result, m_setup.locale, m_setup.zone), PaletteMember::inkQuiet),
                              QStringLiteral("waitingLine")));
        // A failed read is mentioned only while waiting. Once an ending is known, trouble in
        // reading it again would change nothing about it.
        if (m_model.pollProblem()) {
            space(body, 6);
            body->addWidget(named(new Why(pollLine(*m_model.pollProblem()), PaletteMember::inkQuiet),
                                  QStringLiteral("pollLine")));
        }
        break;
    case AnswerState::answered: addAnswers(body, false); break;
    case AnswerState::revoked:
        // An answer taken back still lists its rows, and the flag passed on here keeps the shared
        // details out of them.
        heading(QStringLiteral("They took it back."), revokedNote());
        addAnswers(body, true);
        break;
    case AnswerState::declined:
        heading(QStringLiteral("They turned it down."),
                QStringLiteral("That is a complete answer, and it is theirs to give. Nothing was sent."));
        break;
    case AnswerState::expired:
        heading(QStringLiteral("This request expired."),
                QStringLiteral("Requests don't last forever. Send another if you still need to."));
        break;
    case AnswerState::unknown:
        body->addWidget(named(new StateChip(QStringLiteral("No answer yet"), StateChip::Tone::neutral),
                              QStringLiteral("noAnswerChip")),
                        0, Qt::AlignLeading);
        break;
    }
}

void AskView::addAnswers(QVBoxLayout* body, bool takenBack)
{
    const auto& result = m_model.result();
    // Answered without a readable attestation leaves nothing to check or to list, so one chip
    // stands for the whole section.
    if (!result || !result->attestation) {
        body->addWidget(named(new StateChip(QStringLiteral("Answered, but the answer couldn't be read"),
                                            StateChip::Tone::neutral),
                              QStringLiteral("answersUnreadable")),
                        0, Qt::AlignLeading);
        return;
    }
    const auto& attestation = *result->attestation;
    // Each answer is shown under the question this computer signed, never
    // under a question the answer names: an answer that holds anything but
    // the questions asked is an answer to none of them, whoever signed it.
    static const std::vector<Canonical::ClaimRequest> nothingAsked;
    // The empty list is static so that asked can be a reference in both cases; a temporary would
    // have forced a copy of the questions.
    const auto& asked = m_model.made() ? m_model.made()->asked : nothingAsked;
    const bool answersAsked = Requests::Outgoing::answersWhatWasAsked(attestation, asked);
    // An answer that does not verify against the asked mark's devices is
    // nobody's word: it is not called theirs, no row says yes, no or where an
    // answer comes from, and nothing is said about how strong it is. Only a
    // signed document, checked on its own signature, still stands.
    const bool fails = signatureFails(m_model.answerSignature());
    // An answer whose signature could not be checked yet is nobody's word
    // yet either: it came, and says so, until a check finishes.
    const bool unchecked =
        m_model.checkProblem().has_value() && m_model.answerSignature() == AskModel::AnswerSignature::notYetCheckable;
    const bool unverified = fails || unchecked;
    // Details are hidden in more cases than verdicts. For an answer taken back whose signature
    // holds, hideDetails is true and unverified false: its rows keep their chips and explanations
    // but show no shared value.
    const bool hideDetails = takenBack || unverified;
    if (fails) {
        bool documentStands = false;
        // One document whose own check came out as yes is enough to change the explanation, but it
        // counts only if the answer as a whole holds what was asked.
        for (const auto& question : asked) {
            const auto found = m_model.documentChecks().find(question.key);
            if (answersAsked && isDocumentQuestion(question.key) && found != m_model.documentChecks().end()
                && found->second.kind == AskModel::DocumentCheck::Kind::yes)
                documentStands = true;
        }
        body->addWidget(named(new StateChip(QStringLiteral("Signature doesn't match"), StateChip::Tone::no),
                              QStringLiteral("signatureFails")),
                        0, Qt::AlignLeading);
        space(body, 6);
        body->addWidget(named(new Why(signatureFailsWhy(documentStands), PaletteMember::inkQuiet),
                              QStringLiteral("signatureFailsWhy")));
        space(body, 10);
    } else if (unchecked) {
        body->addWidget(chipOf(ChipWords{QStringLiteral("Couldn't check"), StateChip::Tone::neutral}, QStringLiteral("answerUnchecked")),
                        0, Qt::AlignLeading);
        space(body, 6);
        body->addWidget(named(new Why(fromUtf8(std::string(FailureWords::answerCame)) + QLatin1Char(' ')
                                          + fromUtf8(FailureWords::notCheckedYet(m_model.checkProblem()->toStdString())),
                                      PaletteMember::inkQuiet),
                              QStringLiteral("answerUncheckedWhy")));
        space(body, 6);
        body->addWidget(tryAgain(QStringLiteral("answerTryAgain")), 0, Qt::AlignLeading);
        space(body, 10);
    } else if (!takenBack && answersAsked) {
        body->addWidget(named(new Why(signingLine(attestation.signed_at, m_setup.locale, m_setup.zone), PaletteMember::inkQuiet),
                              QStringLiteral("signingLine")));
        space(body, 10);
    }
    // Independent of the signature: an answer can fail its check and also not match the questions,
    // and then both notices appear.
    if (!answersAsked) {
        body->addWidget(chipOf(notWhatWasAskedChip(), QStringLiteral("notWhatWasAsked")), 0, Qt::AlignLeading);
        space(body, 6);
        body->addWidget(named(new Why(notWhatWasAskedWhy(), PaletteMember::inkQuiet), QStringLiteral("notWhatWasAskedWhy")));
        space(body, 10);
    }
    // The receipt is about the request made from this side, so it is shown whatever became of the
    // answer's signature.
    if (result->hasRequestCreatedReceipt()) {
        body->addWidget(named(new StateChip(QStringLiteral("Recorded on your mark"), StateChip::Tone::neutral),
                              QStringLiteral("recordedChip")),
                        0, Qt::AlignLeading);
        space(body, 10);
    }
    // Documents come first and the rest after them, each group in the order asked: questions A,
    // document, B are drawn as document, A, B. If the answer does not match the questions, no row
    // is drawn at all.
    if (answersAsked) {
        for (const auto& question : asked)
            if (isDocumentQuestion(question.key))
                body->addWidget(documentBlock(answerShown(attestation, question), attestation, hideDetails, unverified));
        for (const auto& question : asked) {
            if (isDocumentQuestion(question.key)) continue;
            const Answer answer = answerShown(attestation, question);
            const QString name = fromUtf8(answer.key);
            QWidget* below = column(6);
            QVBoxLayout* stack = stackOf(below);
            if (const auto detail = sharedDetail(answer, hideDetails))
                stack->addWidget(named(new SelectableText(*detail, kDetail, PaletteMember::caution), QStringLiteral("detail:") + name));
            // The empty explanation has neither tier nor reason, so an unverified row says nothing
            // about how strong the answer is.
            const AnswerExplanation explanation = unverified ? AnswerExplanation{} : answerExplanation(answer);
            if (explanation.tier)
                stack->addWidget(named(new TierWord(*explanation.tier, std::nullopt, true), QStringLiteral("tier:") + name), 0,
                                 Qt::AlignLeading);
            else if (explanation.why)
                stack->addWidget(named(new Why(*explanation.why, PaletteMember::inkQuiet), QStringLiteral("why:") + name));
            body->addWidget(named(new Row(fromUtf8(claimKeyTitle(answer.key)), askedReason(asked, answer.key), kRowTitle,
                                          chipOf(unverified ? unverifiedChip() : answerChip(answer, takenBack),
                                                 QStringLiteral("answer:") + name), below),
                                  QStringLiteral("answerRow:") + name));
        }
    }
    body->addWidget(new Hairline(PaletteMember::rule));
    // The closing sentence speaks for the answer as a whole, so one failed condition is enough to
    // leave it out.
    if (!takenBack && !unverified && answersAsked) {
        space(body, 18);
        body->addWidget(named(new Note(closingSentence(attestation), PaletteMember::inkSoft), QStringLiteral("closingSentence")));
    }
}

// Used for both the answer's check and a document's; the caller names the button so the two can be
// told apart.
QWidget* AskView::tryAgain(const QString& name)
{
    // The answer came: trying again reads it and checks it again, never
    // sends the request anew.
    return named(new TinyButton(QStringLiteral("Try again"), PaletteMember::inkSoft, std::nullopt,
                                [this] { m_model.checkAgain(); }),
                 name);
}

// For an unverified answer the caller passes true for answerFails, which covers an unfinished
// check as well as a failed one.
QWidget* AskView::documentBlock(const Answer& answer, const Attestation& attestation, bool hideName, bool answerFails)
{
    QWidget* block = named(column(10), QStringLiteral("document:") + fromUtf8(answer.key));
    QVBoxLayout* stack = stackOf(block);
    stack->setContentsMargins(0, 0, 0, 18);
    stack->addWidget(new Tag(fromUtf8(claimKeyTitle(answer.key)), true));
    const auto found = m_model.documentChecks().find(answer.key);
    // Null while no check is recorded for this question, a case documentWords has to handle. The
    // pointer leads into the model's map and must not be kept beyond this call.
    const AskModel::DocumentCheck* check = found == m_model.documentChecks().end() ? nullptr : &found->second;
    const DocumentWords words = documentWords(check, answer, answerFails);
    switch (words.kind) {
    case DocumentWords::Kind::signedIt: {
        // Rests on documentWords choosing signedIt only for a check that is present and holds its
        // document; any new path to this case must keep to that.
        const SignedDocument& document = *check->document;
        stack->addWidget(named(new Heading(words.text, 26, PaletteMember::ink), QStringLiteral("documentVerdict")));
        // The record is verified on its own signature, so it can stand when the answer around it
        // does not. This line says so, to keep the heading from seeming to contradict the notice
        // above.
        if (answerFails)
            stack->addWidget(named(new Why(QString::fromUtf8(kDocumentOwnSignature), PaletteMember::inkQuiet),
                                   QStringLiteral("documentOwnSignature")));
        stack->addWidget(named(new Readout(QStringLiteral("title"), fromUtf8(document.title), PaletteMember::ink),
                               QStringLiteral("documentTitle")));
        stack->addWidget(named(new Readout(QStringLiteral("pages"), QString::number(document.pages), PaletteMember::ink),
                               QStringLiteral("documentPages")));
        stack->addWidget(named(new Readout(QStringLiteral("signed"), fromUtf8(pacificTimeText(document.signed_at)),
                                           PaletteMember::ink),
                               QStringLiteral("documentSigned")));
        stack->addWidget(named(new Readout(QStringLiteral("Document code"), fromUtf8(groupedDocumentCode(document.code)),
                                           PaletteMember::ink),
                               QStringLiteral("documentCode")));
        if (showsPresenceLine(document.presence))
            stack->addWidget(named(new Why(QString::fromUtf8(kPresenceLine), PaletteMember::inkQuiet),
                                   QStringLiteral("presenceLine")));
        // The name comes from the answer and not from the signed document, so it is withheld
        // whenever the answer's details are, even while the document itself is shown.
        if (const auto name = nameLine(attestation, hideName))
            stack->addWidget(named(new SelectableText(*name, kName, PaletteMember::caution), QStringLiteral("nameLine")));
        if (const auto proof = proofAddress(document.doc_sha256)) {
            // The address is copied into the action, since the local optional is gone by the time
            // the link is pressed.
            auto* link = wordButton(QStringLiteral("When: The proof \u2192"), kLink, PaletteMember::inkSoft, 0,
                                    [this, url = *proof] { openAddress(url, false); });
            stack->addWidget(named(link, QStringLiteral("proofLink")), 0, Qt::AlignLeading);
            if (m_unopenedProofs.contains(proof->toString()))
                stack->addWidget(named(new Why(QStringLiteral("Nothing on this computer could open the proof, so its "
                                                              "address is copied."),
                                               PaletteMember::caution),
                                       QStringLiteral("proofUnopened")));
        }
        break;
    }
    case DocumentWords::Kind::chip:
        stack->addWidget(chipOf(*words.chip, QStringLiteral("documentChip")), 0, Qt::AlignLeading);
        if (!words.text.isEmpty())
            stack->addWidget(named(new Why(words.text, PaletteMember::inkQuiet), QStringLiteral("documentWhy")));
        // A record that could not be checked is checked again on each pass;
        // "Try again" does it now. The answer's own unfinished check offers
        // the same above, once.
        if (check != nullptr && check->kind == DocumentCheck::Kind::couldNotCheck && !m_model.checkProblem())
            stack->addWidget(tryAgain(QStringLiteral("documentTryAgain")), 0, Qt::AlignLeading);
        break;
    case DocumentWords::Kind::heading:
        stack->addWidget(named(new Heading(words.text, 26, PaletteMember::ink), QStringLiteral("documentVerdict")));
        break;
    case DocumentWords::Kind::why:
        stack->addWidget(named(new Why(words.text, PaletteMember::inkQuiet), QStringLiteral("documentWhy")));
        break;
    }
    return block;
}

} // namespace velmora::app
