/*
 * Turns codes into their display, copy and input forms, and builds the buttons that use them. A
 * locator is shown in groups of four, while a click puts the code without its white space on the
 * clipboard and switches the word to COPIED until a scheduled reset. Pasting goes the other way:
 * clipboard text is cut down to at most 16 lower-case hex digits before it reaches the field. Copy
 * state and hovering both go through one restyle, so the word and its tint change together.
 */
#include "Velmora/Style/Codes.h"

#include "VelmoraHome/Artefacts/Markup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace velmora::app {

QString groupedInFours(const QString& text)
{
    // One rule for the screens and the artefact files.
    return QString::fromStdString(velmora::groupedInFours(text.toStdString()));
}

QString cleanedMarkNumber(const QString& pasted) { return cleanedHexDigits(pasted, 16); }

QString cleanedHexDigits(const QString& text, qsizetype most)
{
    QString kept;
    // The limit is tested only after a character is added, so zero has to return here; a negative
    // limit never equals a size and so means no limit.
    if (most == 0) return kept;
    for (QChar c : text) {
        char16_t u = c.unicode();
        // Full-width forms would otherwise pass a hex-digit test and put a
        // non-ASCII character into the code.
        if (u >= 0xFF10 && u <= 0xFF19) {
            u = static_cast<char16_t>(u - 0xFF10 + '0');
        } else if (u >= 0xFF21 && u <= 0xFF3A) {
            u = static_cast<char16_t>(u - 0xFF21 + 'A');
        } else if (u >= 0xFF41 && u <= 0xFF5A) {
            u = static_cast<char16_t>(u - 0xFF41 + 'a');
        }
        // Runs after the width mapping so that full-width capitals are lowered too: U+FF26 becomes
        // 'F' above and 'f' here.
        if (u >= 'A' && u <= 'Z') {
            u = static_cast<char16_t>(u - 'A' + 'a');
        }
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
        if (hex) {
            kept += QChar(u);
            if (kept.size() == most) {
                break;
            }
        }
    }
    return kept;
}

QString copyTextOf(const QString& code)
{
    QString out;
    out.reserve(code.size());
    for (QChar c : code) {
        if (!c.isSpace()) {
            out += c;
        }
    }
    return out;
}

CopyableCode::CopyableCode(const QString& code, const QString& label, QWidget* content, QWidget* parent,
                           Scheduler& scheduler)
    : KitButton(nullptr, parent), m_code(code), m_scheduler(scheduler)
{
    setToolTip(label);
    setAccessibleName(label);
    setAccessibleDescription(groupedInFours(code));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    BaselineRow line(row);
    if (content != nullptr) {
        content->setParent(this);
        // Lets a press on the content land on the button itself, so that clicking the code copies
        // it.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        line.addWidget(content);
    }
    // "COPY" is an action like every text button, and looks like one: its
    // words stand on the code's baseline with the kit's rule under them.
    m_words = new ActionWords(QStringLiteral("COPY"), TypeScale::copyWord, PaletteMember::inkSoft, this);
    m_word = m_words->text();
    m_word->setObjectName(QStringLiteral("copyWord"));
    m_words->rule()->setObjectName(QStringLiteral("copyRule"));
    line.addWidget(m_words);
    m_baseline = line.baseline();
    row->addStretch(1);
    connect(this, &QAbstractButton::clicked, this, &CopyableCode::copy);
    restyle();
}

Tint CopyableCode::wordTint() const
{
    if (m_copied) {
        return PaletteMember::positive;
    }
    return Tint(PaletteMember::inkSoft, hovering() ? 1.0 : 0.8);
}

void CopyableCode::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(copyTextOf(m_code));
    m_copied = true;
    restyle();
    // Each click starts its own reset; the first to finish clears the word.
    QPointer<CopyableCode> self(this);
    // With clicks at 0 and 1 s the word returns at 1.6 s, and the reset at 2.6 s finds nothing
    // left to change. The guarded pointer makes a reset that fires after the button is gone do
    // nothing.
    m_resets.push_back(m_scheduler.after(copiedSeconds, [self] {
        if (self) {
            self->m_copied = false;
            self->restyle();
        }
    }));
}

void CopyableCode::hoverChanged()
{
    restyle();
}

void CopyableCode::restyle()
{
    m_word->setText(m_copied ? QStringLiteral("COPIED") : QStringLiteral("COPY"));
    m_words->setTint(wordTint());
}

namespace {
KitText* shownLocator(const QString& locator, qreal size, Tint colour)
{
    auto* shown = new KitText(groupedInFours(locator), TypeScale::locator(size), colour);
    shown->setObjectName(QStringLiteral("locatorShown"));
    shown->setNoWrap(true);
    return shown;
}
} // namespace

LocatorText::LocatorText(const QString& locator, qreal size, Tint colour, const QString& copyLabel,
                         QWidget* parent, Scheduler& scheduler)
    : CopyableCode(locator, copyLabel, shownLocator(locator, size, colour), parent, scheduler)
{
    // The text is created in the base-class arguments, before this member exists, so it is found
    // again among the direct children; the name must match the one set in shownLocator.
    m_shown = findChild<KitText*>(QStringLiteral("locatorShown"), Qt::FindDirectChildrenOnly);
}

PasteCodeButton::PasteCodeButton(QLineEdit* field, QWidget* parent)
    : TinyButton(QStringLiteral("Paste"), PaletteMember::inkSoft, std::nullopt, nullptr, parent), m_field(field)
{
    setAccessibleName(QStringLiteral("Paste mark number"));
    connect(this, &QAbstractButton::clicked, this, &PasteCodeButton::paste);
}

void PasteCodeButton::paste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Without text on the clipboard the field keeps its value; text without a single hex digit
    // still goes on and empties it.
    if (data == nullptr || !data->hasText()) {
        return;
    }
    const QString cleaned = cleanedMarkNumber(data->text());
    // A focused field gives up its editor first, so the new value shows.
    if (QWidget* win = window()) {
        win->setFocus(Qt::OtherFocusReason);
    }
    QPointer<QLineEdit> field(m_field);
    // The zero delay puts the write after the focus change, on a later turn of the event loop;
    // with the button as context it is dropped if the button goes first.
    QTimer::singleShot(0, this, [field, cleaned] {
        if (field) {
            field->setText(cleaned);
        }
    });
}

} // namespace velmora::app
