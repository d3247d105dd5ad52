#pragma once

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/HowSection.h"

#include <QStringList>
#include <QWidget>
#include <map>
#include <utility>
#include <vector>

#include "VelmoraVault/Forms/Claims.h"

namespace velmora::app {

class Screen;
class KitText;

namespace How {

struct SectionText {
    QString title;
    QStringList paragraphs;
};

// The fixed title and paragraphs of a section.
SectionText textOf(HowSection section);

// The sheet's opening note.
QString introduction();
// The sentence under the tier list.
QString tierClosing();

// The tiers, weakest first, each with the sentence the tier list shows.
std::vector<std::pair<Canonical::ClaimTier, QString>> tierSentences();

} // namespace How

// The help sheet "How Velmora works": every section in order, opened at a
// chosen section (whose title is then drawn in positive) or at the top.
class HowView : public QWidget {
    Q_OBJECT
public:
    explicit HowView(std::optional<HowSection> section, QWidget* parent = nullptr);

    std::optional<HowSection> section() const { return m_section; }
    Screen* screen() const { return m_screen; }
    QWidget* block(HowSection section) const;
    KitText* title(HowSection section) const;

    // Its content scrolls, so it asks for the size of a sheet rather than
    // the height of every section.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // "Close" was pressed.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<HowSection> m_section;
    Screen* m_screen;
    std::map<HowSection, QWidget*> m_blocks;
    std::map<HowSection, KitText*> m_titles;
};

// The small "?" that opens the help sheet at its own section. Its hit area
// is at least 44 by 44 points although the mark is small.
class HelpButton : public KitButton {
    Q_OBJECT
public:
    explicit HelpButton(std::optional<HowSection> section, QWidget* parent = nullptr);
    // Gives every screen whose header names a help section this button;
    // called once at start, before the first screen is made.
    static void installInScreens();

    bool isOpen() const { return m_sheet != nullptr; }
    // The sheet this button opened, while it shows.
    QWidget* sheet() const { return m_sheet; }
    void open();

private:
    std::optional<HowSection> m_section;
    QWidget* m_sheet = nullptr;
};

} // namespace velmora::app
