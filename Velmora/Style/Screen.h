#pragma once

#include "Velmora/Style/HowSection.h"
#include "Velmora/Style/SpineTrace.h"

#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace velmora::app {

class Substrate;
class Tag;
class Why;

// The frame of every screen and sheet: paper ground, a fixed header (place
// tag, help button, trailing view, the "what" line and the spine band) and
// the content scrolling beneath it, fading out at the header's edge, with
// the kit's scroll bar beside it while there is more than shows.
class Screen : public QWidget {
    Q_OBJECT
public:
    Screen(const QString& place, SpineKind spine, bool working, std::optional<QString> what,
           std::optional<HowSection> help, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    // The screen's body: a leading-aligned stack with no spacing.
    QVBoxLayout* content() const { return m_content; }
    void addContent(QWidget* widget);

    void setWorking(bool working);
    int headerHeight() const;
    // Scrolls so that the widget's top sits at the top of the visible area
    // (just under the header).
    void scrollToTop(QWidget* inside);

    QWidget* header() const { return m_header; }
    QWidget* spineBand() const { return m_band; }
    SpineTrace* spine() const { return m_spine; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* fade() const { return m_fade; }

    // Makes the header's help button for a section. The help sheet that
    // button opens is built on the style kit, so the application installs
    // the maker once at start; without one a screen shows no help button.
    using HelpButtonMaker = std::function<QWidget*(HowSection section, QWidget* parent)>;
    static void setHelpButtonMaker(HelpButtonMaker maker);

    static constexpr int sideInset = 24;
    static constexpr int bandHeight = 30;
    static constexpr int fadeHeight = 20;
    // Space between the header and the content's first line.
    static constexpr int topMargin = 8;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeParts();

    Substrate* m_substrate = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_band = nullptr;
    SpineTrace* m_spine = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_content = nullptr;
    QWidget* m_fade = nullptr;
};

} // namespace velmora::app
