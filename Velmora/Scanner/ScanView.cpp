/*
 * Draws the scanner's state over a live camera picture or a held still, and carries out what the
 * panel's buttons ask. Changes in the scanner, the look-up or the document check lead to
 * refresh(), which asks the plain functions of ScanScreen what to show and then lays out the
 * layers. A read locator goes to the pairing callback if there is one, otherwise to the directory
 * look-up, whose answer can start a document check once the page is read. The scanner and its
 * widgets are made on the first show, so code that may run earlier tests m_scanner.
 */
#include "Velmora/Scanner/ScanView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Documents/DocumentCheckModel.h"
#include "Velmora/Documents/DocumentCheckView.h"
#include "Velmora/Documents/TypeCodeView.h"
#include "Velmora/Frame/HowItWorks.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Scanner/Brackets.h"
#include "Velmora/Scanner/CameraPreview.h"
#include "Velmora/Scanner/CameraRow.h"
#include "Velmora/Scanner/MarkLookup.h"
#include "Velmora/Scanner/QtCameraSource.h"
#include "Velmora/Scanner/ScanLogView.h"
#include "Velmora/Scanner/ScannerModel.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Scanner/PageReader.h"
#include "VelmoraVault/Scanner/ScanHeld.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmora::app {

using namespace ScanScreen;

namespace {

constexpr int sidePadding = 24;

// Whether two panels differ only in how full the meter is.
bool sameButMeter(const std::vector<Piece>& a, const std::vector<Piece>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Copies both pieces and evens out the two meter fields, then leaves the rest to Piece's
        // own comparison, so a field added to Piece counts as a difference by itself. Two guidance
        // pieces with fractions 0.3 and 0.6 are the same here; a lens word that appears makes them
        // differ.
        Piece x = a[i];
        Piece y = b[i];
        x.fraction = y.fraction;
        x.barColour = y.barColour;
        if (!(x == y)) return false;
    }
    return true;
}

QString actionName(Action action)
{
    switch (action) {
    case Action::tryAgain: return QStringLiteral("tryAgainButton");
    case Action::readNow: return QStringLiteral("readNowButton");
    case Action::lookUpAgain: return QStringLiteral("lookUpAgainButton");
    case Action::sendRequest: return QStringLiteral("sendRequestButton");
    case Action::typeCode: return QStringLiteral("typeCodeButton");
    case Action::seeAnswer: return QStringLiteral("seeAnswerButton");
    case Action::askSigner: return QStringLiteral("askSignerButton");
    case Action::differentRequest: return QStringLiteral("differentRequestButton");
    case Action::scanAnother: return QStringLiteral("scanAnotherButton");
    case Action::none: break;
    }
    return {};
}

QWidget* padded(QWidget* inside, int top, int bottom = 0)
{
    // Without padding the widget comes back unwrapped. Callers set the object name on the inner
    // widget, so it is found by name either way.
    if (top == 0 && bottom == 0) return inside;
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, bottom);
    layout->setSpacing(0);
    layout->addWidget(inside);
    return box;
}

} // namespace

// ---- Reach meter ----

ReachMeter::ReachMeter(QWidget* parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("reachMeter"));
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        update();
    });
}

void ReachMeter::setTarget(double fraction, Tint colour)
{
    if (!(colour == m_colour)) {
        m_colour = colour;
        update();
    }
    // The colour above changes at once, but the length eases. A repeated target returns here, so
    // frequent refreshes do not restart the animation and hold the bar back.
    if (fraction == m_target) return;
    m_target = fraction;
    m_animation->stop();
    // Starts from the length now drawn, not from the previous target. If the bar is on its way
    // from 0 to 0.8 and stands at 0.5 when 0.2 arrives, it runs from 0.5 to 0.2 without a jump.
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(fraction);
    m_animation->start();
}

void ReachMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::colourFor(this, Tint(ScanScreen::faint, 0.5)));
    // The faint track has been drawn over the full width; the bar goes on top. With m_shown at
    // 0.25 and a width of 400 it is 100 wide, and at 0 nothing is drawn.
    const qreal w = m_shown * width();
    if (w > 0) p.fillRect(QRectF(0, 0, w, height()), Palette::colourFor(this, m_colour));
}

// ---- Brackets over the live picture ----

class ScanView::BracketsLayer : public QWidget {
public:
    explicit BracketsLayer(QWidget* parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("bracketsLayer"));
        // The layer covers the whole picture, so clicks must fall through it to the preview, where
        // a tap takes a reading.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_animation->setDuration(180);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_shown = value.toRectF();
            update();
        });
    }

    // `animate`: the proposal changed, so the move eases.
    void setRegion(const QRectF& region, Tint colour, bool animate)
    {
        m_colour = colour;
        // A refresh often brings the same region with another colour. Redrawing without touching
        // the animation lets a move that is under way finish.
        if (region == m_target) {
            update();
            return;
        }
        m_target = region;
        m_animation->stop();
        // The first region has no drawn rectangle to ease from, so it appears in place. Later ones
        // start from wherever the brackets stand at that moment, even halfway through a move.
        if (animate && !m_shown.isNull()) {
            m_animation->setStartValue(m_shown);
            m_animation->setEndValue(region);
            m_animation->start();
        } else {
            m_shown = region;
        }
        update();
    }
    // Gives where the brackets are heading, which during the 180 ms move is ahead of what is
    // painted.
    QRectF target() const { return bracketFrame(m_target); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Brackets::stroke(p, bracketFrame(m_shown), Palette::colourFor(this, m_colour));
    }

private:
    QVariantAnimation* m_animation;
    QRectF m_target;
    QRectF m_shown;
    Tint m_colour = ScanScreen::faint;
};

// ---- The held still, the shade and the cover under the panel ----

class ScanView::HeldLayer : public QWidget {
public:
    explicit HeldLayer(ScanView& view) : QWidget(view.m_content), m_view(view)
    {
        setObjectName(QStringLiteral("heldLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Both heights are written by placeLayers(), which then asks for a repaint. paintEvent()
    // builds its band from them, so they must follow each change in the height of the bar or the
    // panel.
    qreal topBarHeight = 0;
    qreal panelHeight = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const ScannerModel* scanner = m_view.scanner();
        const bool held = scanner != nullptr && scanner->state().held.has_value();
        const QColor ground = Palette::colourFor(this, ScanScreen::ground);
        // While a still is held it hides the live picture entirely.
        if (held) p.fillRect(rect(), ground);

        // From here on the painter works in the overlay's coordinates, which depend on how the
        // camera is held. Shapes below must be measured against `size`, not the widget's own size.
        // The ground for a held still was filled before the transform, so it covers the widget
        // whatever the holding.
        const OrientedOverlay overlay{scanner ? scanner->state().holding : ScanOrientation::Holding::portrait, true};
        const QSizeF size = overlay.contentSize(QSizeF(this->size()));
        p.setTransform(overlay.transform(QSizeF(this->size())));

        QLinearGradient shade(0, 0, 0, size.height());
        QColor top = ground;
        top.setAlphaF(0.85f);
        QColor bottom = ground;
        bottom.setAlphaF(0.95f);
        QColor clear = ground;
        clear.setAlphaF(0);
        // The shade is strongest at the edges and leaves the middle third untouched. At a height
        // of 900 it fades from 0.85 to nothing between 0 and 300, stays clear to 600, then grows
        // to 0.95 at 900.
        shade.setColorAt(0, top);
        shade.setColorAt(1.0 / 3.0, clear);
        shade.setColorAt(2.0 / 3.0, clear);
        shade.setColorAt(1, bottom);
        p.fillRect(QRectF(QPointF(0, 0), size), shade);

        // This computer has no safe area around the window, so every inset
        // is zero whichever way the camera is held.
        const auto insets = ScanOrientation::rotatedInsets(overlay.holding, ScanOrientation::Insets{});
        const HeldLayout layout = heldLayout(size, insets, topBarHeight, panelHeight);
        QColor cover = ground;
        cover.setAlphaF(0.94f);
        if (!held) {
            // The live picture can be as light as paper where the top bar
            // and the panel stand (a card held close, a white page): their
            // words stand on the ground, not on the picture.
            p.fillRect(QRectF(0, 0, size.width(), layout.band.top()), cover);
            p.fillRect(QRectF(0, layout.panelTop, size.width(), size.height() - layout.panelTop), cover);
            return;
        }
        const QRectF band = layout.band;
        // A panel tall enough to use up the space leaves an empty band. The still is then not
        // drawn, and only the ground, the shade and the panel's cover show.
        if (band.width() > 0 && band.height() > 0) {
            const auto& still = *scanner->state().held;
            // The target is given as a band that starts at 0, 0, so the result is relative to the
            // band. That is why the painter moves to the band's corner before drawing, and why it
            // clips to the band: a still enlarged around its card may reach beyond it.
            const ScanRect drawn = ScanHeld::imageRect(still.box, ScanSize{double(still.image.width), double(still.image.height)},
                                                       ScanRect{0, 0, band.width(), band.height()});
            const QRectF imageRect(drawn.x, drawn.y, drawn.width, drawn.height);
            p.save();
            p.translate(band.topLeft());
            p.setClipRect(QRectF(QPointF(0, 0), band.size()));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(imageRect, scanner->heldImage());
            if (still.box) {
                Brackets::stroke(p, bracketFrame(heldCardRect(imageRect, *still.box)),
                                 Palette::colourFor(this, ScanScreen::accent));
            }
            p.restore();
        }
        // Comes after restore(), since panelTop is measured from the top of the whole overlay and
        // the cover lies outside the band's clip. The top bar needs no cover here: the still is
        // clipped to the band and the area above it is already ground.
        p.fillRect(QRectF(0, layout.panelTop, size.width(), size.height() - layout.panelTop), cover);
    }

private:
    ScanView& m_view;
};

// ---- The screen ----

ScanView::ScanView(const Url& base, IdentityModel* identity, Pairing pairing, ScanViewSupport support, QWidget* parent)
    : QWidget(parent), m_base(base), m_identity(identity), m_pairing(std::move(pairing)), m_support(std::move(support))
{
    setObjectName(QStringLiteral("scanView"));
    // Filling the seams once here means the calls further down can use them without testing for an
    // empty function.
    m_support.seams = m_support.seams.withDefaults();
    // A scanner maker passed in takes precedence. The default one reads from the computer's camera
    // and recognises whole pages and single code lines with the two functions given to it.
    if (!m_support.makeScanner) {
        m_support.makeScanner = [] {
            auto scanner = std::make_unique<ScannerModel>(std::make_unique<QtCameraSource>(), nullptr, recognisedPage);
            scanner->readCodeLinesWith(recognisedCodeLine);
            return scanner;
        };
    }
    HTTPSession& session = m_support.session ? *m_support.session : VelmoraHTTP::session();
    m_lookup = new MarkLookup(m_base, session, this);
    connect(m_lookup, &MarkLookup::resolvingChanged, this, &ScanView::refresh);
    connect(m_lookup, &MarkLookup::resolvedChanged, this, &ScanView::refresh);
    // An answer is one of two events that can complete an offer; the end of page reading,
    // connected in makeScanner(), is the other. Either may come last, so both lead to
    // offerDocumentCheck(), which looks at the whole state each time.
    connect(m_lookup, &MarkLookup::answered, this, &ScanView::offerDocumentCheck);

    // The screen is dark whatever appearance is set around it, on the sheet
    // or on the screen itself: its words stand over the camera's picture,
    // which the dark ground's shade keeps dark. So the appearance is held
    // by a layer of its own that nothing outside reaches.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("scanContent"));
    Palette::force(m_content, Appearance::dark);
    setMinimumSize(MacSheet::minWidth, MacSheet::minHeight);

    // Qt offers no announcement call: a name change on this label is what
    // assistive technology reads out.
    m_announcer = new QWidget(this);
    m_announcer->setObjectName(QStringLiteral("announcer"));
    m_announcer->setFixedSize(1, 1);

    auto* logShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")), this);
    logShortcut->setObjectName(QStringLiteral("scanLogShortcut"));
    connect(logShortcut, &QShortcut::activated, this, &ScanView::showLog);
}

ScanView::~ScanView()
{
    if (m_scanner) m_scanner->stop();
}

std::optional<QRectF> ScanView::bracketRect() const
{
    // The layer does not exist before the first show and is hidden when the state calls for no
    // brackets; both cases give none.
    if (m_brackets == nullptr || !m_brackets->isVisible()) return std::nullopt;
    return m_brackets->target();
}

void ScanView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_scanner) makeScanner();
    // The start waits for one turn of the event loop and then checks visibility again, so a screen
    // shown and hidden in the same turn does not switch the camera on after hideEvent() has
    // stopped it. The scanner itself is kept across hides and only made once.
    QTimer::singleShot(0, this, [this] {
        if (m_scanner && isVisible()) m_scanner->start();
    });
}

void ScanView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_scanner) m_scanner->stop();
}

void ScanView::makeScanner()
{
    // The scanner must exist before the layers, because the preview, the top bar and the camera
    // row are built from it. The first refresh() comes last, since it touches the chip, the steps,
    // the panel and each layer without testing whether they are there.
    m_scanner = m_support.makeScanner();
    ScannerModel* s = m_scanner.get();
    // What shows when the screen opens is not read out; only changes are.
    m_lastGuidance = guidanceText(s->state());
    if (const auto block = noCamera(s->state())) m_lastNoCamera = block->note;
    m_lastChip = chip(s->state()).text;

    m_preview = new CameraPreview(*s, m_content);
    // The place of the tap is ignored: a tap anywhere on the picture does the same as the "read
    // now" action.
    m_preview->setOnTap([this](QPointF) {
        if (m_scanner) m_scanner->capture("tap");
    });
    m_noCamera = new QWidget(m_content);
    m_noCamera->setObjectName(QStringLiteral("noCamera"));
    {
        auto* outer = new QVBoxLayout(m_noCamera);
        outer->setContentsMargins(30, 30, 30, 30);
        outer->addStretch(1);
        auto* column = new QVBoxLayout;
        column->setSpacing(18);
        // The texts are set by refresh(), from the scanner's state.
        auto* tag = new Tag(QString());
        tag->setObjectName(QStringLiteral("noCameraTag"));
        column->addWidget(tag);
        auto* heading = new Heading(QString(), 26);
        heading->setObjectName(QStringLiteral("noCameraHeading"));
        column->addWidget(heading);
        m_noCameraNote = new Note(QString(), secondary);
        m_noCameraNote->setObjectName(QStringLiteral("noCameraNote"));
        column->addWidget(m_noCameraNote);
        outer->addLayout(column);
        outer->addStretch(1);
    }
    m_brackets = new BracketsLayer(m_content);
    m_held = new HeldLayer(*this);
    buildTopBar();

    m_panel = new QWidget(m_content);
    m_panel->setObjectName(QStringLiteral("bottomPanel"));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(sidePadding, sidePadding, sidePadding, sidePadding);
    m_panelLayout->setSpacing(18);
    // The panel and the top bar sit where their contents' heights put them;
    // a change inside (a block opened, a camera row appearing) moves them.
    m_panel->installEventFilter(this);
    m_topBar->installEventFilter(this);

    // The braces need signals of one pointer type, so a signal with other parameters needs its own
    // connect. The phase and page-reading signals stand apart below because each of them also
    // drives a second slot.
    for (auto signal : {&ScannerModel::readingChanged, &ScannerModel::steadyForChanged,
                        &ScannerModel::permissionDeniedChanged, &ScannerModel::cameraTroubleChanged,
                        &ScannerModel::heldChanged,
                        &ScannerModel::proposalChanged, &ScannerModel::pageChanged, &ScannerModel::configuredChanged}) {
        connect(s, signal, this, &ScanView::refresh);
    }
    connect(s, &ScannerModel::frameChanged, this, [this] {
        // The frame's size moves a proposal's place on the preview.
        if (m_scanner && m_scanner->state().proposal) refresh();
    });
    connect(s, &ScannerModel::phaseChanged, this, &ScanView::refresh);
    // The redraw above happens at once, but acting on the phase is queued, so the look-up or
    // pairing starts after the scanner has finished its own change. By then the phase may have
    // moved on, which is why the slot reads it afresh.
    connect(s, &ScannerModel::phaseChanged, this, &ScanView::phaseChanged, Qt::QueuedConnection);
    connect(s, &ScannerModel::readingPageChanged, this, &ScanView::refresh);
    connect(s, &ScannerModel::readingPageChanged, this, &ScanView::offerDocumentCheck, Qt::QueuedConnection);
    // Qt does not show children that are added to an already visible parent, and this runs from
    // showEvent(), so they are shown by hand. m_noCamera is left out because refresh() decides on
    // it.
    for (QWidget* layer : {static_cast<QWidget*>(m_preview), static_cast<QWidget*>(m_brackets),
                           static_cast<QWidget*>(m_held), m_topBar, m_panel})
        layer->show();
    refresh();
}

void ScanView::buildTopBar()
{
    m_topBar = new QWidget(m_content);
    m_topBar->setObjectName(QStringLiteral("topBar"));
    auto* column = new QVBoxLayout(m_topBar);
    column->setContentsMargins(sidePadding, 14, sidePadding, 0);
    column->setSpacing(10);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* close = new TinyButton(QStringLiteral("Close"), secondary, std::nullopt, [this] { emit closeRequested(); });
    close->setObjectName(QStringLiteral("closeButton"));
    first->addWidget(close, 0, Qt::AlignVCenter);
    first->addStretch(1);
    auto* help = new HelpButton(HowSection::scan);
    help->setObjectName(QStringLiteral("helpButton"));
    first->addWidget(help, 0, Qt::AlignVCenter);
    const Chip c = chip(m_scanner->state());
    m_chip = new StateChip(c.text, c.tone);
    m_chip->setObjectName(QStringLiteral("stateChip"));
    first->addWidget(m_chip, 0, Qt::AlignVCenter);
    column->addLayout(first);

    auto* steps = new QHBoxLayout;
    steps->setSpacing(10);
    for (int i = 0; i < 3; ++i) {
        // A dot goes before the second and third steps only, which gives "1 Aim · 2 Read · 3
        // Check". The place of a label in m_steps is its step number, and renderSteps() relies on
        // that.
        if (i >= 1) {
            auto* dot = new KitText(QString::fromUtf8("\u00b7"), stepSeparatorSpec(), faint);
            dot->setNoWrap(true);
            steps->addWidget(dot, 0, Qt::AlignVCenter);
        }
        auto* step = new KitText(stepText(i), stepSpec(), tertiary);
        step->setObjectName(QStringLiteral("step%1").arg(i));
        step->setNoWrap(true);
        steps->addWidget(step, 0, Qt::AlignVCenter);
        m_steps.push_back(step);
    }
    steps->addStretch(1);
    column->addLayout(steps);

    auto* row = new CameraRow(*m_scanner);
    row->setObjectName(QStringLiteral("cameraRow"));
    column->addWidget(row);
}

// Gathers copies of the scanner's, the look-up's and the check's state, so panel() can decide from
// values alone. Without a check the field stays empty, which is different from a check in its
// first state.
PanelInput ScanView::panelInput() const
{
    PanelInput input;
    input.scanner = m_scanner->state();
    input.resolving = m_lookup->resolving();
    input.resolved = m_lookup->resolved();
    input.directoryName = m_lookup->directoryName();
    if (m_check) input.check = CheckShown{m_check->subject(), m_check->code(), m_check->state()};
    return input;
}

void ScanView::refresh()
{
    // Slots, closing sheets and resizes may call this at any time. Nothing is lost by calling it
    // too often: texts are announced only when they differ from the last ones, and the panel is
    // rebuilt only when its pieces differ.
    if (!m_scanner) return;
    const auto& state = m_scanner->state();

    const Chip c = chip(state);
    if (c.text != m_lastChip) {
        // Remembered even when the text is not read out. After a silent "Found it", the chip that
        // follows still counts as a change and can be announced.
        m_lastChip = c.text;
        if (announcesChip(c.text)) announce(c.text);
    }
    m_chip->setText(c.text);
    m_chip->setTint(StateChip::colourOf(c.tone));

    const auto guidance = guidanceText(state);
    if (guidance != m_lastGuidance) {
        // No guidance is remembered as well. If a hint goes away and the same hint comes back, the
        // comparison sees none and then the text, and the hint is read out again.
        m_lastGuidance = guidance;
        if (guidance) announce(*guidance);
    }

    renderSteps();
    renderPanel();

    // Why no camera picture comes is read out like guidance, since nothing
    // else on the screen will change until a camera arrives.
    const auto block = noCamera(state);
    const std::optional<QString> blockNote = block ? std::optional(block->note) : std::nullopt;
    if (blockNote != m_lastNoCamera) {
        m_lastNoCamera = blockNote;
        if (blockNote) announce(*blockNote);
    }
    if (block) {
        // The labels are looked up by the object names given in makeScanner(), so the two places
        // must be renamed together: findChild() returns null for a name that matches nothing.
        m_noCamera->findChild<KitText*>(QStringLiteral("noCameraTag"))->setText(block->tag);
        m_noCamera->findChild<KitText*>(QStringLiteral("noCameraHeading"))->setText(block->heading);
        m_noCameraNote->setText(block->note);
    }
    // The live preview and the block that replaces it are never shown together.
    m_preview->setVisible(!block);
    m_noCamera->setVisible(block.has_value());
    const bool brackets = showsBrackets(state);
    m_brackets->setVisible(brackets);
    if (brackets) {
        QRectF region;
        // A proposal is in the camera frame's coordinates, so two opposite corners are carried
        // over to the view through the preview. Without a proposal the region is worked out from
        // the view's size and the way the camera is held.
        if (state.proposal) {
            const auto& r = *state.proposal;
            region = QRectF(m_preview->viewPoint(QPointF(r.x, r.y)), m_preview->viewPoint(QPointF(r.maxX(), r.maxY())));
        } else {
            region = defaultRegion(state.holding, QSizeF(size()));
        }
        m_brackets->setRegion(region, bracketColour(state.proposal.has_value()), true);
    }
    // Must follow renderPanel(), because the layout measures the panel with its new pieces.
    placeLayers();
}

void ScanView::renderSteps()
{
    const int current =
        currentStep(m_scanner->state(), m_lookup->resolving(), m_lookup->resolved().has_value());
    // Compares each label's index with the current step. A current of -1 (no camera) or 3 (all
    // done) matches none of the three indexes.
    for (int i = 0; i < static_cast<int>(m_steps.size()); ++i) m_steps[i]->setTint(stepColour(i, current));
}

void ScanView::renderPanel()
{
    std::vector<Piece> pieces = panel(panelInput());
    // Takes the cheapest of three ways: nothing for equal pieces, a moved bar when only the meter
    // differs, and a rebuild otherwise. Rebuilding for each new reading would replace the buttons
    // under the pointer and start the meter over. m_pieces must always describe the widgets now in
    // the panel for these comparisons to hold.
    if (pieces == m_pieces) return;
    if (m_meter != nullptr && sameButMeter(pieces, m_pieces)) {
        for (const Piece& p : pieces)
            if (p.kind == Piece::Kind::guidance) m_meter->setTarget(p.fraction, p.barColour);
        m_pieces = std::move(pieces);
        return;
    }
    m_pieces = std::move(pieces);
    // The old meter goes with the guidance block removed below. Clearing the pointer first keeps a
    // later refresh from moving a deleted bar; pieceWidget() sets it again if the new panel has
    // guidance.
    m_meter = nullptr;
    while (QLayoutItem* item = m_panelLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the screen at once; deleted once the event in hand
            // (perhaps a click on it) is over.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and the item does not own its widget, so
        // the two are released separately.
        delete item;
    }
    for (const Piece& p : m_pieces) {
        QWidget* w = pieceWidget(p);
        m_panelLayout->addWidget(w);
        // Shown now, so that the panel is measured with it.
        if (m_panel->isVisible()) w->show();
    }
}

QWidget* ScanView::pieceWidget(const Piece& piece)
{
    // Copies the action rather than keeping the piece, because the piece belongs to a list that
    // the next rebuild replaces. The timer is tied to the screen, so a click still waiting when
    // the screen is destroyed does nothing.
    const auto act = [this, action = piece.action] {
        // The panel is rebuilt by the action; run it once the click is over.
        QTimer::singleShot(0, this, [this, action] { run(action); });
    };
    switch (piece.kind) {
    case Piece::Kind::tag: {
        auto* tag = new Tag(piece.text, false, piece.ownColour ? std::optional<Tint>(piece.colour) : std::nullopt);
        tag->setObjectName(QStringLiteral("panelTag"));
        return tag;
    }
    case Piece::Kind::heading: {
        auto* heading = new Heading(piece.text, piece.size, piece.colour);
        heading->setObjectName(QStringLiteral("panelHeading"));
        return heading;
    }
    case Piece::Kind::note: {
        auto* note = new Note(piece.text, piece.colour);
        note->setObjectName(QStringLiteral("panelNote"));
        return note;
    }
    case Piece::Kind::why: {
        auto* why = new Why(piece.text, piece.colour);
        why->setObjectName(QStringLiteral("panelWhy"));
        return why;
    }
    case Piece::Kind::locator: {
        auto* locator = new LocatorText(piece.text, piece.size, primary, QStringLiteral("Copy mark number"));
        locator->setObjectName(QStringLiteral("panelLocator"));
        return locator;
    }
    case Piece::Kind::go: {
        auto* button = new GoButton(piece.text, piece.colour, true, act);
        button->setObjectName(actionName(piece.action));
        return padded(button, piece.topPadding);
    }
    case Piece::Kind::tiny: {
        auto* button = new TinyButton(piece.text, piece.colour, std::nullopt, act);
        button->setObjectName(actionName(piece.action));
        // The stretch takes up the rest of the row, so the button stays at the left at its own
        // width instead of filling the column.
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(button);
        row->addStretch(1);
        return box;
    }
    case Piece::Kind::says: {
        TypeSpec spec;
        spec.family = Family::serif;
        spec.size = piece.size;
        spec.style = TextStyle::body;
        spec.weight = Weight::light;
        auto* says = new KitText(piece.text, spec, piece.colour);
        says->setObjectName(QStringLiteral("panelSays"));
        return says;
    }
    case Piece::Kind::code: {
        TypeSpec spec;
        spec.family = Family::mono;
        spec.size = 12;
        spec.style = TextStyle::footnote;
        auto* code = new KitText(piece.text, spec, piece.colour);
        code->setObjectName(QStringLiteral("panelCode"));
        return code;
    }
    case Piece::Kind::details: {
        auto* details = new Details(QStringLiteral("Details"),
                                    new ToneLines({DevicesWords::Line{piece.text.toStdString(), DeviceWords::Tone::quiet}}));
        details->setObjectName(QStringLiteral("panelDetails"));
        return details;
    }
    case Piece::Kind::guidance: {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("guidanceBlock"));
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 4);
        column->setSpacing(6);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* text = new KitText(piece.text, guidanceSpec(), primary);
        text->setObjectName(QStringLiteral("guidanceText"));
        text->setNoWrap(true);
        row->addWidget(text, 0, Qt::AlignVCenter);
        if (!piece.detail.isEmpty()) {
            auto* lens = new KitText(piece.detail, guidanceSpec(), tertiary);
            lens->setObjectName(QStringLiteral("lensText"));
            lens->setNoWrap(true);
            row->addWidget(lens, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        column->addLayout(row);
        // Kept so that renderPanel() can move this bar in place while the rest of the panel stays
        // the same.
        m_meter = new ReachMeter;
        m_meter->setTarget(piece.fraction, piece.barColour);
        column->addWidget(m_meter);
        return block;
    }
    }
    return new QWidget;
}

void ScanView::run(Action action)
{
    if (!m_scanner) return;
    // Runs one turn after the click, when the state may already be different. Each case therefore
    // looks at the scanner, the look-up or the check as it is now, and does nothing if what it
    // needs is gone.
    const auto& phase = m_scanner->state().phase;
    switch (action) {
    case Action::tryAgain: m_scanner->reset(); break;
    case Action::readNow: m_scanner->capture("tap"); break;
    case Action::lookUpAgain:
        if (phase.kind == PhaseKind::found) m_lookup->lookUp(phase.locator);
        break;
    case Action::sendRequest:
        if (const auto& r = m_lookup->resolved()) startAsk(r->locator, displayLabel(r->resolution));
        break;
    case Action::typeCode:
        // The flag is set before the sheet opens and cleared by the callback that present() runs
        // when the sheet has finished. The other sheets opened from here keep their flags in the
        // same way.
        m_typingCode = true;
        present(new TypeCodeView([this](const QString& code) { checkTypedCode(code); }),
                [this] { m_typingCode = false; });
        break;
    case Action::seeAnswer:
        if (m_check) {
            m_showingCheck = true;
            present(new DocumentCheckView(*m_check), [this] { m_showingCheck = false; });
        }
        break;
    case Action::askSigner:
        if (m_check) m_check->askSigner();
        break;
    case Action::differentRequest:
        if (m_check) {
            const auto& r = m_lookup->resolved();
            startAsk(m_check->subject(), r ? displayLabel(r->resolution) : std::nullopt);
        }
        break;
    case Action::scanAnother: scanAnother(); break;
    case Action::none: break;
    }
}

void ScanView::phaseChanged()
{
    if (!m_scanner) return;
    const auto& phase = m_scanner->state().phase;
    if (phase.kind != PhaseKind::found) return;
    // With a pairing callback the screen only delivers the locator. The directory is not asked
    // from here, so no answer arrives that could lead to a document check.
    if (m_pairing) {
        m_pairing(phase.locator);
        return;
    }
    m_lookup->lookUp(phase.locator);
}

void ScanView::scanAnother()
{
    // The answer and the check belong to the card just read. Both are dropped before the scanner
    // starts over, so the next card is not shown with them, and offers are possible again because
    // no check is held.
    m_lookup->clear();
    m_check.reset();
    if (m_scanner) m_scanner->reset();
    refresh();
}

std::optional<std::string> ScanView::me() const
{
    if (m_identity == nullptr || m_identity->state().kind != IdentityModel::State::Kind::ready) return std::nullopt;
    return m_identity->state().locator.toStdString();
}

void ScanView::offerDocumentCheck()
{
    if (!m_scanner) return;
    const auto& state = m_scanner->state();
    // Takes a snapshot of everything the decision depends on. The locator stays empty unless a
    // mark is read at this moment, so an answer left from an earlier card cannot be matched to it.
    // Being called twice for one card does no harm, since a held check rules out another offer.
    OfferInput input;
    if (state.phase.kind == PhaseKind::found) input.readLocator = state.phase.locator;
    input.hasCheck = m_check != nullptr;
    input.readingPage = state.readingPage;
    input.resolved = m_lookup->resolved();
    input.page = state.page;
    if (state.held) input.heldBox = state.held->box;
    if (const auto offer = ScanScreen::offerDocumentCheck(input, m_support.seams.codes)) startDocumentCheck(*offer);
}

void ScanView::checkTypedCode(const QString& code)
{
    // Unlike the automatic offer, this does not ask whether a check is already held: a typed code
    // replaces the current check.
    if (const auto offer = typedCodeCheck(m_lookup->resolved(), code)) startDocumentCheck(*offer);
}

void ScanView::startDocumentCheck(const Offer& offer)
{
    DocumentCheckInputs inputs;
    inputs.base = m_base;
    inputs.me = me();
    inputs.subject = offer.subject;
    inputs.codes = offer.codes;
    // What the check gets depends on how the page was read. A fully read page goes into `page`. If
    // only the code line was read, `page` stays empty, and the line goes into `lineUnderCard` when
    // the photograph is the still itself, or nowhere when the page was cut out of it. Without a
    // page, neither text nor photograph is passed on and the check works from the codes alone.
    if (m_scanner && m_scanner->state().page) {
        // A page of which only the code line was read goes unread: the check
        // reads it against the record it judges it with.
        if (!m_scanner->state().pageCodeLineOnly) inputs.page = *m_scanner->state().page;
        if (const auto photo = m_scanner->pagePhoto()) {
            inputs.photo = *photo;
            // The code line was read from the still the card was found on:
            // it stands where the check's page shows it only when that page
            // is the still itself.
            if (m_scanner->state().pageCodeLineOnly && !photo->cutFrom)
                inputs.lineUnderCard = *m_scanner->state().page;
            // So was the card: the check takes the scanner's reading of it
            // where that still is the check's page.
            if (m_scanner->state().phase.kind == PhaseKind::found && !photo->cutFrom)
                inputs.scannedCard = m_scanner->pageCard();
        }
    }
    std::unique_ptr<DocumentCheckModel> check = m_support.seams.makeCheck(inputs);
    // If no check can be made, the one held before stays in place.
    if (!check) return;
    m_check = std::move(check);
    // Queued, so the screen reacts, perhaps by opening a sheet, only after the check has returned
    // from the call that changed its state.
    connect(m_check.get(), &DocumentCheck::stateChanged, this, &ScanView::checkStateChanged, Qt::QueuedConnection);
    connect(m_check.get(), &DocumentCheck::codeChanged, this, &ScanView::refresh);
    refresh();
    // Started after the signals are connected and the first state is drawn, so no change is
    // missed. The timer is tied to the check: if it is replaced or dropped within this turn, the
    // start is dropped too.
    QTimer::singleShot(0, m_check.get(), [check = m_check.get()] { check->start(); });
}

void ScanView::checkStateChanged()
{
    refresh();
    // The call was queued, so the check may be gone by now. The flag keeps a further state change
    // from opening a second sheet over the one already showing this check.
    if (m_check && opensCheckSheet(m_check->state()) && !m_showingCheck) {
        m_showingCheck = true;
        present(new DocumentCheckView(*m_check), [this] { m_showingCheck = false; });
    }
}

void ScanView::startAsk(const std::string& subject, const std::optional<QString>& label)
{
    AskRequest request;
    request.base = m_base;
    request.subject = subject;
    if (label) request.subjectLabel = label->toStdString();
    request.me = me();
    if (m_identity != nullptr) {
        // The composer may call this long after it was opened. The guarded pointer turns null when
        // the identity model is deleted, and the call then gives a future that is already
        // finished.
        request.registerMark = [identity = QPointer<IdentityModel>(m_identity)] {
            return identity ? identity->registerMark() : QtFuture::makeReadyFuture();
        };
    }
    // Holds the request for as long as its sheet is open; the callback below clears it.
    m_ask = request;
    present(m_support.seams.askSheet(request), [this] { m_ask.reset(); });
}

void ScanView::showLog()
{
    // The shortcut can be pressed again while the log is open; that press is ignored.
    if (m_showingLog) return;
    m_showingLog = true;
    present(new ScanLogView, [this] { m_showingLog = false; });
}

void ScanView::present(QWidget* content, std::function<void()> closed)
{
    // Callers set their flag before calling, so without content the callback must still run, or
    // the flag would stay set with no sheet open.
    if (content == nullptr) {
        closed();
        return;
    }
    // Only one sheet is open at a time, so the earlier one is closed before the new one is made.
    if (m_sheet != nullptr) m_sheet->reject();
    // Sheets over the screen take its dark appearance.
    auto* sheet = new MacSheet(content, m_content);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The content is known only as a QWidget, so the signal is looked up by its signature and
    // connected by name. Content without one is closed by the sheet's own means.
    if (content->metaObject()->indexOfSignal("closeRequested()") >= 0) {
        connect(content, SIGNAL(closeRequested()), sheet, SLOT(reject()));
    }
    connect(sheet, &QDialog::finished, this, [this, sheet, closed = std::move(closed)] {
        // Clears the pointer only if it still means this sheet, so the end of an earlier sheet
        // cannot make the screen forget a newer one.
        if (m_sheet == sheet) m_sheet = nullptr;
        closed();
        refresh();
    });
    m_sheet = sheet;
    // open() returns at once, unlike exec(), so the caller goes on and the result arrives through
    // `finished`.
    sheet->open();
}

void ScanView::announce(const QString& text)
{
    m_announced.append(text);
    // The name is set before the event is sent, because a listener reads it back when the event
    // arrives.
    m_announcer->setAccessibleName(text);
    QAccessibleEvent event(m_announcer, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void ScanView::placeLayers()
{
    m_content->setGeometry(rect());
    // Before the first show there is only the content widget to place.
    if (!m_scanner) return;
    const QRect all = m_content->rect();
    m_preview->setGeometry(all);
    m_noCamera->setGeometry(all);
    m_brackets->setGeometry(all);
    m_held->setGeometry(all);

    const int w = all.width();
    // Wrapped text makes the height depend on the width, so both bars are measured for the width
    // they will get; the size hint serves only for layouts without that dependence.
    const int topHeight = m_topBar->layout()->hasHeightForWidth() ? m_topBar->layout()->totalHeightForWidth(w)
                                                                  : m_topBar->sizeHint().height();
    m_topBar->setGeometry(0, 0, w, topHeight);
    const int panelHeight = m_panelLayout->hasHeightForWidth() ? m_panelLayout->totalHeightForWidth(w)
                                                               : m_panel->sizeHint().height();
    // Keeps the panel inside the screen. At a height of 600, a panel of 200 starts at 400; one
    // that wants 700 starts at 0 and is cut to 600.
    m_panel->setGeometry(0, std::max(all.height() - panelHeight, 0), w, std::min(panelHeight, all.height()));
    m_held->topBarHeight = topHeight;
    m_held->panelHeight = panelHeight;
    m_held->update();

    // The order from back to front ends up as preview, camera notice, brackets, held layer, top
    // bar, panel. The held layer must be above the brackets so that a held still hides them, and
    // the two bars must be on top to be readable and take clicks.
    m_preview->lower();
    m_noCamera->stackUnder(m_brackets);
    m_brackets->raise();
    m_held->raise();
    m_topBar->raise();
    m_panel->raise();
}

bool ScanView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && (watched == m_panel || watched == m_topBar)) {
        // Qt sends this request when something inside changes its size needs. Waiting one turn
        // lets the widget deal with it first, so the new heights are measured afterwards. The
        // event itself is passed on untouched.
        QTimer::singleShot(0, this, &ScanView::placeLayers);
    }
    return QWidget::eventFilter(watched, event);
}

void ScanView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Done here as well as in placeLayers(), because refresh() returns early while there is no
    // scanner. With one, the refresh also works out the expected card region for the new size.
    m_content->setGeometry(rect());
    refresh();
}

void ScanView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Takes the colour through m_content, which is forced dark, so the backdrop matches the layers
    // even when the appearance around the screen is light.
    p.fillRect(rect(), Palette::colourFor(m_content, ground));
}

} // namespace velmora::app
