/*
 * Shows a sheet with one field for a document code and judges the text when the button is pressed,
 * not while it is typed. TypeCode::accepted turns the text into the bare code or nothing, and
 * check() acts on the result. A good code marks the sheet as gone, emits closeRequested and only
 * then goes to the callback, while a refused one shows the sentence and leaves the field as it
 * was. Cancel emits the same signal without the callback.
 */
#include "Velmora/Documents/TypeCodeView.h"

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Requests/OutgoingAsk.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora::app {

namespace TypeCode {

std::optional<QString> accepted(const QString& typed)
{
    // The ask screen reads a typed code by the same rule.
    const auto key = Requests::Outgoing::documentQuestionKey(typed.toStdString());
    if (!key) return std::nullopt;
    // The key carries the claim prefix before the code, so document:9aec2ec9588bbb27 is cut to
    // 9aec2ec9588bbb27.
    return QString::fromStdString(key->substr(kDocumentClaimPrefix.size()));
}

} // namespace TypeCode

TypeCodeView::TypeCodeView(std::function<void(const QString&)> go, QWidget* parent)
    : QWidget(parent), m_go(std::move(go))
{
    setObjectName(QStringLiteral("typeCodeView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(new Tag(QStringLiteral("Document code")), 0, Qt::AlignVCenter);
    top->addStretch(1);
    auto* cancel = new TinyButton(QStringLiteral("Cancel"), PaletteMember::inkSoft, std::nullopt,
                                  [this] { emit closeRequested(); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    top->addWidget(cancel, 0, Qt::AlignVCenter);
    stack->addLayout(top);

    stack->addWidget(new Heading(QStringLiteral("Type the document code under their mark."), 26, PaletteMember::ink));

    m_field = new InkField;
    m_field->setObjectName(QStringLiteral("codeField"));
    m_field->setPlaceholderText(QStringLiteral("9aec 2ec9 588b bb27"));
    m_field->setAccessibleName(QStringLiteral("Document code"));
    m_field->setFont(Typeface::font(TypeSpec{Family::mono, 19, TextStyle::title3, Weight::regular}));
    // These are only hints to an on-screen keyboard. Capitals that still come through are
    // accepted.
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    stack->addWidget(new Underline(true, m_field));

    m_problemText = new Why(QString(), PaletteMember::negative);
    m_problemText->setObjectName(QStringLiteral("problemText"));
    m_problemText->hide();
    stack->addWidget(m_problemText);

    auto* checkIt = new GoButton(QStringLiteral("Check it"), PaletteMember::positive, true, [this] { check(); });
    checkIt->setObjectName(QStringLiteral("checkButton"));
    stack->addWidget(checkIt);
    stack->addStretch(1);
}

void TypeCodeView::check()
{
    // Once a code has been accepted the sheet is spent, and a further press neither closes it
    // again nor hands over a second code.
    if (m_gone) return;
    if (const auto code = TypeCode::accepted(m_field->text())) {
        // Set before the signal, so that a slot which leads back into check() finds the sheet
        // already gone.
        m_gone = true;
        emit closeRequested();
        if (m_go) m_go(*code);
        return;
    }
    m_problem = TypeCode::problemSentence;
    m_problemText->setText(*m_problem);
    m_problemText->show();
}

void TypeCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::paper));
}

} // namespace velmora::app
