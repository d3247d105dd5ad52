#pragma once

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Scheduler.h"

#include <memory>

class QLineEdit;

namespace velmora::app {

// The text in groups of four user-perceived characters joined by single
// spaces (the last group may be shorter); empty stays empty.
QString groupedInFours(const QString& text);

// Full-width digits and letters mapped to their ASCII forms, lower-cased, and
// only 0-9 and a-f kept, in order; at most `most` of them when it is not
// negative.
QString cleanedHexDigits(const QString& text, qsizetype most = -1);

// What a pasted mark number becomes: full-width digits and letters mapped to
// their ASCII forms, lower-cased, only 0-9 and a-f kept, at most 16 of them.
QString cleanedMarkNumber(const QString& pasted);

// The copy text of a code: every white-space character removed.
QString copyTextOf(const QString& code);

// Shows a code and copies it on click, answering with "COPIED" for 1.6 s.
class CopyableCode : public KitButton, public HasBaseline {
    Q_OBJECT
public:
    CopyableCode(const QString& code, const QString& label, QWidget* content, QWidget* parent = nullptr,
                 Scheduler& scheduler = Scheduler::system());

    static constexpr double copiedSeconds = 1.6;

    const QString& code() const { return m_code; }
    bool copied() const { return m_copied; }
    KitText* word() const { return m_word; }
    RuleLine* rule() const { return m_words->rule(); }
    // The word's tint as drawn now (colour and opacity).
    Tint wordTint() const;
    void copy();
    // The line the content and the word share.
    qreal firstBaseline() const override { return m_baseline; }

protected:
    void hoverChanged() override;

private:
    void restyle();
    QString m_code;
    Scheduler& m_scheduler;
    ActionWords* m_words;
    KitText* m_word;
    bool m_copied = false;
    qreal m_baseline = 0;
    std::vector<std::unique_ptr<Scheduler::Handle>> m_resets;
};

// A mark number in groups of four, copyable.
class LocatorText : public CopyableCode {
    Q_OBJECT
public:
    LocatorText(const QString& locator, qreal size, Tint colour, const QString& copyLabel,
                QWidget* parent = nullptr, Scheduler& scheduler = Scheduler::system());
    KitText* shown() const { return m_shown; }

private:
    KitText* m_shown;
};

// "Paste": fills a mark-number field from the clipboard, cleaned.
class PasteCodeButton : public TinyButton {
    Q_OBJECT
public:
    explicit PasteCodeButton(QLineEdit* field, QWidget* parent = nullptr);
    void paste();

private:
    QLineEdit* m_field;
};

} // namespace velmora::app
