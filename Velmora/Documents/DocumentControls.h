#pragma once

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Palette.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QVBoxLayout;

namespace velmora::app {

class FilePanels;

// One selectable line of the choice of who may check a signed page: a mark
// ("●" chosen, "○" not), the title, a hairline along its top. Tapping it
// runs `choose` even when it is already chosen.
class AudienceChoice : public KitButton {
    Q_OBJECT
public:
    AudienceChoice(const QString& title, bool chosen, std::function<void()> choose, QWidget* parent = nullptr);
    bool chosen() const { return m_chosen; }
    KitText* markText() const { return m_mark; }
    KitText* titleText() const { return m_title; }

private:
    bool m_chosen;
    KitText* m_mark;
    KitText* m_title;
};

// A "Details" line that opens and closes a group of further views; closed
// when first shown.
class FoldedDetails : public QWidget {
    Q_OBJECT
public:
    explicit FoldedDetails(QWidget* parent = nullptr);
    // Adds a view to the folded group, 10 points under the one before.
    void addContent(QWidget* widget);
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    KitButton* toggle() const { return m_toggle; }
    QWidget* group() const { return m_group; }
    KitText* chevron() const { return m_chevron; }

private:
    bool m_open = false;
    KitButton* m_toggle;
    KitText* m_chevron;
    QWidget* m_group;
    QVBoxLayout* m_groupLayout;
};

// An action of the document sheets: its words in capitals, ruled under as
// every text button is, with space above and below and, when `ruled`, a
// hairline along its top edge.
class ActionLabel : public KitButton {
    Q_OBJECT
public:
    ActionLabel(const QString& words, Tint tint, int spaceAround, bool ruled, std::function<void()> action,
                QWidget* parent = nullptr);
    KitText* wordsText() const { return m_words; }

private:
    KitText* m_words;
};

// UTF-8 text for display.
QString displayText(const std::string& utf8);

// The widget, named for finding it.
QWidget* named(QWidget* widget, const char* name);

// Takes a widget out of its window at once (so that nothing finds it any
// more) and deletes it once control is back in the event loop, which lets a
// button replace itself from its own click.
void discard(QWidget* widget);

// Shares a file by saving a copy where the person chooses; a copy that
// cannot be written is reported to `failed`.
void saveCopy(FilePanels& panels, QWidget* parent, const QString& file, std::function<void(QString)> failed);

} // namespace velmora::app
