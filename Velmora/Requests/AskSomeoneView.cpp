/*
 * Turns a typed or pasted mark number into a result block and, where the result allows it, into a
 * request editor on its own sheet. Edits of the field and signals of MarkLookup both end in
 * showResult, which draws what was found only while the number it belongs to is the one in the
 * field. The network work sits in the function handed to MarkLookup, which turns failures into a
 * resolution rather than letting them escape. The editor gets a fresh model per sheet, owned by
 * the view that shows it.
 */
#include "Velmora/Requests/AskSomeoneView.h"

#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Requests/AskText.h"
#include "Velmora/Requests/AskWords.h"
#include "Velmora/Scanner/MarkLookup.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/ClearLayout.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/HowSection.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

namespace velmora::app {

namespace {

using namespace AskScreen;

// Gives back the same pointer with its own type, so a widget can be made, named and handed to a
// layout within one expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

AskSomeoneView::AskSomeoneView(const Url& base, QString me, AskView::Register registerMark, AskSetup setup,
                               HTTPSession* session, QWidget* parent)
    : QWidget(parent), m_base(base), m_me(std::move(me)), m_register(std::move(registerMark)),
      m_setup(std::move(setup)), m_host(hostName(base))
{
    setObjectName(QStringLiteral("askSomeoneView"));
    // The session is held as a bare pointer and captured by the look-up, so a session passed in
    // must outlive this view. The captures are copies of the base address and the host and do not
    // include the view itself.
    HTTPSession* http = session != nullptr ? session : &VelmoraHTTP::session();
    const QString host = m_host;
    // A failed transfer is an answer too: it says why nothing is known.
    m_lookup = new MarkLookup(
        [base, http, host](const std::string& locator, std::stop_token stop) {
            // Anything derived from std::exception becomes an unavailable resolution whose text
            // names the host, so a lost connection reaches showResult by the same path as a found
            // mark.
            try {
                return MarkResolution::resolve(locator, base, *http, MarkLookup::pageLimit, &MarkLookup::derivedLocator,
                                               std::move(stop));
            } catch (const std::exception& error) {
                return MarkResolution::unavailable(lookupFailure(error, host).toStdString());
            }
        },
        host, this);

    auto* close = named(new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                                       [this] { emit closeRequested(); }),
                        "askSomeoneClose");
    m_screen = new Screen(QStringLiteral("Send a request"), SpineKind::mark, false,
                          QStringLiteral("To a mark you have. Checked with ") + serviceDomain() + QStringLiteral(" first."),
                          HowSection::scan, close, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);

    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new Heading(QStringLiteral("Their mark number"), 26, PaletteMember::ink));
    stack->addSpacing(12);
    stack->addWidget(new Note(QStringLiteral("The sixteen characters under their mark. ") + serviceDomain()
                                  + QStringLiteral(" is asked for every mark starting with the same four, and ")
                                  + QStringLiteral("this Mac")
                                  + QStringLiteral(" picks theirs out, so it does not learn which one you have."),
                              PaletteMember::inkSoft));
    stack->addSpacing(26);
    m_field = named(new InkField, "markNumberField");
    m_field->setPlaceholderText(QStringLiteral("0000 0000 0000 0000"));
    m_field->setAccessibleName(QStringLiteral("Their mark number"));
    TypeSpec face{Family::mono, 22, TextStyle::title2, Weight::regular};
    // The tracking is also written onto the QFont as absolute spacing, so 2 puts two extra pixels
    // after each character whatever the font size.
    face.tracking = 2;
    QFont font = Typeface::font(face);
    font.setLetterSpacing(QFont::AbsoluteSpacing, face.tracking);
    m_field->setFont(font);
    // A mark number is no word: prediction or automatic capitals from an input method would alter
    // what is typed.
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    stack->addWidget(new FocusUnderline(m_field));
    stack->addSpacing(6);
    stack->addWidget(named(new PasteCodeButton(m_field), "pasteMarkNumber"), 0, Qt::AlignLeading);
    stack->addSpacing(20);
    // Starts disabled because the field is empty; textChanged enables it once canLookUp accepts
    // the digits and no look-up is running.
    m_go = named(new GoButton(QStringLiteral("Look up this mark"), PaletteMember::positive, false,
                              [this] {
                                  m_field->clearFocus();
                                  lookUp();
                              }),
                 "lookUpMark");
    stack->addWidget(m_go);
    // The block is given a QVBoxLayout here and showResult casts to that type unchecked, so the
    // two must change together.
    m_result = named(new QWidget, "lookupResult");
    auto* resultStack = new QVBoxLayout(m_result);
    resultStack->setContentsMargins(0, 34, 0, 0);
    resultStack->setSpacing(14);
    m_result->hide();
    stack->addWidget(m_result);
    m_screen->addContent(body);

    // Return is not held back by a look-up under way; the button is.
    connect(m_field, &QLineEdit::returnPressed, this, &AskSomeoneView::lookUp);
    connect(m_field, &QLineEdit::textChanged, this, &AskSomeoneView::textChanged);
    // A look-up starting or ending changes no text, yet it decides whether the button may be
    // pressed, so the handler for edits is run by hand.
    connect(m_lookup, &MarkLookup::resolvingChanged, this, [this] {
        m_screen->setWorking(resolving());
        textChanged();
    });
    connect(m_lookup, &MarkLookup::resolvedChanged, this, &AskSomeoneView::showResult);
}

// Show events can come again, for instance after the window was minimised. The flag limits the
// focus change to the first one, so a later show leaves the keyboard where the person put it.
void AskSomeoneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts in the number field, the one thing typed here: the
    // digits typed as the sheet opens are kept, and Return looks them up
    // rather than press whatever else would hold the keyboard first.
    if (!std::exchange(m_shownOnce, true)) m_field->setFocus(Qt::OtherFocusReason);
}

// The one reading of the field shared by the button, the look-up and the result block, so that
// they agree on which number is typed.
QString AskSomeoneView::digits() const { return typedDigits(m_field->text()); }

bool AskSomeoneView::resolving() const { return m_lookup->resolving(); }

void AskSomeoneView::lookUp()
{
    const QString number = digits();
    // Return calls this directly, past the disabled button, so the length is tested here too: 15
    // or 17 characters end the call without a look-up or a message.
    if (number.size() != 16) return;
    m_lookup->lookUp(number.toStdString());
}

void AskSomeoneView::textChanged()
{
    m_go->setGoEnabled(canLookUp(digits(), resolving()));
    showResult();
}

void AskSomeoneView::showResult()
{
    // The block belongs to the number it was found for: editing the number
    // hides it, and typing that number again brings it back unasked.
    const auto& resolved = m_lookup->resolved();
    std::optional<std::pair<std::string, MarkResolution>> due;
    if (resolved && QString::fromStdString(resolved->locator) == digits())
        due = std::pair(resolved->locator, resolved->resolution);
    // This runs on every edit and on every look-up signal, so an unchanged block is left standing
    // instead of being rebuilt. The resolution is part of the comparison: a new look-up of the
    // same number with another outcome does redraw.
    if (due == m_shown) return;
    m_shown = due;
    QVBoxLayout* stack = static_cast<QVBoxLayout*>(m_result->layout());
    clearLayout(stack);
    if (!due) {
        m_result->hide();
        return;
    }
    const QString locator = QString::fromStdString(due->first);
    const LookupWords words = lookupWords(due->second, m_host);
    stack->addWidget(named(new Tag(words.tag, false,
                                   words.tagAlarm ? std::optional<Tint>(PaletteMember::negative) : std::nullopt),
                           "resultTag"),
                     0, Qt::AlignLeading);
    stack->addWidget(named(new LocatorText(locator, 21, PaletteMember::ink, QStringLiteral("Copy mark number")),
                           "resultLocator"),
                     0, Qt::AlignLeading);
    if (words.sampleWords) stack->addWidget(named(new Note(*words.sampleWords, PaletteMember::caution), "sampleWords"));
    if (words.line)
        stack->addWidget(named(new KitText(*words.line, TypeSpec{Family::serif, 21, TextStyle::body, Weight::light},
                                           PaletteMember::ink),
                               "resultLine"));
    stack->addWidget(named(new Note(words.note, PaletteMember::inkSoft), "resultNote"));
    if (words.sendRequest) {
        stack->addSpacing(4);
        // Copied out of the words, which are local to this call, because the button's action runs
        // long after they are gone.
        const std::optional<QString> label = words.label;
        stack->addWidget(named(new GoButton(QStringLiteral("Send them a request"), PaletteMember::positive, true,
                                            [this, locator, label] { openEditor(locator, label); }),
                               "sendThemARequest"));
    }
    if (words.tryAgain)
        stack->addWidget(named(new TinyButton(QStringLiteral("Try again"), PaletteMember::inkSoft, std::nullopt,
                                              [this, locator] { m_lookup->lookUp(locator.toStdString()); }),
                               "lookUpAgain"),
                         0, Qt::AlignLeading);
    m_result->show();
}

void AskSomeoneView::openEditor(const QString& locator, const std::optional<QString>& label)
{
    // One editor at a time. The pointer is a QPointer and clears itself when the sheet is deleted
    // on closing, which is what lets the button open another.
    if (m_editor) return;
    // Having no mark is an empty string in this view but an absent value in the model, so it is
    // converted here.
    auto* model = new AskModel(m_base, locator, label, m_me.isEmpty() ? std::nullopt : std::optional(m_me));
    auto* view = new AskView(*model, m_register, m_setup);
    // The view holds the model by reference and stops it in its destructor. As a child the model
    // is deleted only after that destructor's body has run, so the reference is still good then,
    // and both go with the sheet.
    model->setParent(view);
    auto* sheet = new MacSheet(view, this);
    sheet->setObjectName(QStringLiteral("askEditorSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(view, &AskView::closeRequested, sheet, &QDialog::reject);
    m_editor = sheet;
    // open() returns at once, so what the sheet needs lives on the heap and is freed through its
    // parents, not at the end of this method.
    sheet->open();
}

} // namespace velmora::app
