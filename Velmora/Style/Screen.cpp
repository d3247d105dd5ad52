/*
 * Builds a screen out of overlapping children that are placed by hand instead of by a layout: the
 * paper ground at the back, the scroll area, the header, and the fade in front. The constructor
 * creates them and fixes their stacking order. placeParts then derives their geometry from the
 * header's height, on each resize and whenever Qt reports a changed size hint. The help button
 * comes from a maker shared by all screens and read during construction, so it has to be installed
 * before the first screen that needs it.
 */
#include "Velmora/Style/Screen.h"

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitScrollBar.h"
#include "Velmora/Style/TextBlocks.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

namespace velmora::app {

namespace {

// Looks the colour up at each paint, so a change of appearance needs only a redraw.
class PaperBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::paper));
    }
};

// Paper fading to nothing, over the first points of the content.
class Fade : public QWidget {
public:
    // The fade lies over the top of the content, so clicks must pass through it to the widgets
    // beneath.
    explicit Fade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, Palette::colourFor(this, PaletteMember::paper));
        // The same paper colour at opacity 0, so only the alpha changes down the strip.
        gradient.setColorAt(1, Palette::colourFor(this, Tint(PaletteMember::paper, 0)));
        painter.fillRect(rect(), gradient);
    }
};

// Created on first use and empty until a maker is installed; an empty std::function tests false,
// which is how the constructor knows to leave the button out.
Screen::HelpButtonMaker& helpButtonMaker()
{
    static Screen::HelpButtonMaker maker;
    return maker;
}

} // namespace

void Screen::setHelpButtonMaker(HelpButtonMaker maker) { helpButtonMaker() = std::move(maker); }

Screen::Screen(const QString& place, SpineKind spine, bool working, std::optional<QString> what,
               std::optional<HowSection> help, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("screen"));

    m_substrate = new Substrate(0.2, this);
    m_substrate->lower();

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("screenScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Content that goes on past the bottom shows the kit's scroll bar.
    showScrolling(m_scroll);
    // The body follows the viewport's width, so text in it wraps instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body = new QWidget();
    m_body->setObjectName(QStringLiteral("screenBody"));
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setSpacing(0);
    bodyLayout->setContentsMargins(sideInset, topMargin, sideInset, 64);
    m_content = new QVBoxLayout();
    m_content->setSpacing(0);
    m_content->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addLayout(m_content);
    // Takes up the spare height when the content is shorter than the viewport, keeping the content
    // at the top.
    bodyLayout->addStretch(1);
    // setWidget switches the body's background fill on, so the fill has to be cleared after this
    // call, not before.
    m_scroll->setWidget(m_body);
    // The ground shows through: the scroll area would fill its page.
    m_body->setAutoFillBackground(false);

    m_header = new PaperBlock(this);
    m_header->setObjectName(QStringLiteral("screenHeader"));
    auto* head = new QVBoxLayout(m_header);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(0);

    // The standard spacing between neighbouring items; set here because a
    // nested layout would otherwise take the header stack's spacing of 0.
    constexpr int standardSpacing = 8;
    auto* row = new QHBoxLayout();
    row->setContentsMargins(sideInset, 8, sideInset, 0);
    row->setSpacing(standardSpacing);
    auto* tag = new Tag(place, false, std::nullopt, m_header);
    tag->setObjectName(QStringLiteral("screenPlace"));
    tag->setAccessibleDescription(QStringLiteral("header"));
    row->addWidget(tag, 0, Qt::AlignVCenter);
    // At least 12 points of flexible space, with the spacing on both of its
    // sides (the layout spaces only between widgets).
    row->addStretch(1);
    // The 20 set here plus the single 8 the layout puts between the tag and the next widget make
    // 28, that is 8 + 12 + 8.
    row->addSpacing(12 + standardSpacing);
    if (help && helpButtonMaker()) {
        QWidget* button = helpButtonMaker()(*help, m_header);
        button->setObjectName(QStringLiteral("screenHelp"));
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    if (trailing != nullptr) {
        // Reparenting hands the trailing view to the header, which deletes it along with its other
        // children.
        trailing->setParent(m_header);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    head->addLayout(row);

    if (what) {
        auto* line = new QVBoxLayout();
        line->setContentsMargins(sideInset, 2, sideInset, 0);
        auto* why = new Why(*what, PaletteMember::inkQuiet, m_header);
        why->setObjectName(QStringLiteral("screenWhat"));
        line->addWidget(why);
        head->addLayout(line);
    }
    // From here down the header's height is fixed: 6 of space, the 30-point band and 10 more, 46
    // points in all.
    head->addSpacing(6);

    m_band = new QWidget(m_header);
    m_band->setObjectName(QStringLiteral("screenSpineBand"));
    m_band->setFixedHeight(bandHeight);
    auto* band = new QVBoxLayout(m_band);
    band->setContentsMargins(0, 0, 0, 0);
    // The band keeps its height without a spine, so headers of all kinds end at the same distance
    // below their text. m_spine then stays null.
    if (spine != SpineKind::none) {
        m_spine = new SpineTrace(spine, working, m_band);
        band->addWidget(m_spine);
    }
    head->addWidget(m_band);
    head->addSpacing(10);

    m_fade = new Fade(this);
    m_fade->setObjectName(QStringLiteral("screenFade"));
    m_header->raise();
    m_fade->raise();
}

void Screen::addContent(QWidget* widget)
{
    // Widgets take the full width; those of fixed size keep theirs, leading.
    m_content->addWidget(widget);
}

void Screen::setWorking(bool working)
{
    if (m_spine != nullptr) {
        m_spine->setWorking(working);
    }
}

// The "what" line may wrap, which makes the header taller on a narrow screen, so the height is
// asked for at the current width. The size hint serves when nothing in the header depends on
// width.
int Screen::headerHeight() const
{
    QLayout* layout = m_header->layout();
    const int w = width();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
}

// The widget must lie inside the body, since its position is mapped up to it; null is ignored.
void Screen::scrollToTop(QWidget* inside)
{
    if (inside == nullptr) {
        return;
    }
    // Applies pending layout changes first; a widget added just now would otherwise still report
    // its old position.
    m_body->layout()->activate();
    const QPoint at = inside->mapTo(m_body, QPoint(0, 0));
    // The first content widget sits at 8, the top margin, so scrolling to it sets 8. The bar
    // limits the value to its range, so a widget near the end may stop short of the top.
    m_scroll->verticalScrollBar()->setValue(at.y());
}

void Screen::placeParts()
{
    // The other parts hang from this height. With a height of 600 and a 90-point header, the
    // scroll area starts at 90 and gets 510; a screen shorter than its header gives it 0.
    const int h = headerHeight();
    m_header->setGeometry(0, 0, width(), h);
    m_substrate->setGeometry(rect());
    // The scrolling area starts under the header, so its scroll bar stands
    // beside the content rather than under the header's paper.
    m_scroll->setGeometry(0, h, width(), std::max(height() - h, 0));
    m_fade->setGeometry(0, h, width(), fadeHeight);
}

void Screen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

bool Screen::event(QEvent* event)
{
    // The screen has no layout of its own to answer this request, so without this a header that
    // grows or shrinks would keep its old geometry until the next resize.
    if (event->type() == QEvent::LayoutRequest) {
        placeParts();
    }
    return QWidget::event(event);
}

} // namespace velmora::app
