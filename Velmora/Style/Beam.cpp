/*
 * Draws a mark as a line, motionless or with a light running along it. The BeamMotion functions
 * turn flags and elapsed seconds into positions and opacities; Beam feeds them its own flags and
 * the scheduler's clock. Coming on screen or a change of sweeping restarts the clock in startTask,
 * then refresh starts or drops the ticker, which only counts and asks for repaints. The light's
 * position is not stored: paintEvent works it out from m_began each time.
 */
#include "Velmora/Style/Beam.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora::app {

namespace BeamMotion {

// Reduce motion outranks the other flags. Without it a sweeping beam moves whatever wakes and woke
// say, and one that is not sweeping moves only while wakes is true and woke still false.
bool paused(bool sweeping, bool wakes, bool woke, bool reduceMotion)
{
    return reduceMotion || (!sweeping && (woke || !wakes));
}

// The remainder wraps time into one period: 1.3 s gives half of headEnd, about 0.573, and 2.6 s
// gives 0 again. Running to headEnd rather than 1 lets the whole tail leave the path before the
// jump back.
double phase(double elapsed)
{
    return (std::fmod(elapsed, period) / period) * headEnd;
}

std::array<Segment, tailSegments> segments(double p, double strength)
{
    std::array<Segment, tailSegments> out{};
    const double step = tail / tailSegments;
    for (int n = 0; n < tailSegments; ++n) {
        // Both ends are clamped, so a piece off the path shrinks to nothing. With steps of about
        // 0.0208, p = 0.01 gives segment 0 the span 0 to 0.01 and the other six 0 to 0.
        const double from = std::max(0.0, std::min(1.0, p - (n + 1) * step));
        const double to = std::max(0.0, std::min(1.0, p - n * step));
        out[static_cast<size_t>(n)] = {from, to, (1.0 - static_cast<double>(n) / tailSegments) * strength};
    }
    return out;
}

double baseOpacity(bool still, double strength)
{
    return (still ? 0.92 : 0.4) * strength;
}

} // namespace BeamMotion

namespace {
QPen strokePen(const QColor& colour, qreal width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}
} // namespace

Beam::Beam(NoticeTrace trace, qreal lineWidth, bool sweeping, bool wakes, qreal strength, QWidget* parent,
           Scheduler& scheduler)
    : QWidget(parent), m_trace(std::move(trace)), m_lineWidth(lineWidth), m_sweeping(sweeping), m_wakes(wakes),
      m_strength(strength), m_scheduler(scheduler), m_began(scheduler.now())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

Beam::~Beam() = default;

void Beam::setSweeping(bool sweeping)
{
    // An unchanged value must not reach startTask, which would put a running sweep back to its
    // start.
    if (sweeping == m_sweeping) {
        return;
    }
    m_sweeping = sweeping;
    if (isVisible()) {
        startTask();
    }
    refresh();
}

void Beam::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    refresh();
}

bool Beam::paused() const
{
    return BeamMotion::paused(m_sweeping, m_wakes, m_woke, m_reduceMotion);
}

double Beam::currentPhase() const
{
    return paused() ? 0.0 : BeamMotion::phase(m_scheduler.now() - m_began);
}

QColor Beam::baseColour() const
{
    const Appearance appearance = Palette::appearanceOf(this);
    const PaletteMember member = appearance == Appearance::dark ? PaletteMember::positive : PaletteMember::ink;
    return Palette::colour(Tint(member, BeamMotion::baseOpacity(paused(), m_strength)), appearance);
}

QSize Beam::sizeHint() const
{
    const double aspect = MarkShape::aspect(m_trace.path, m_trace.width);
    return {200, std::max(1, static_cast<int>(std::lround(200 * aspect)))};
}

void Beam::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startTask();
    refresh();
}

void Beam::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    endWait();
    m_ticker.reset();
}

// The task that runs on coming on screen and on each change of sweeping: it
// restarts the sweep and, when not sweeping, lets the light run once more
// before the beam settles. A wait that is cut short settles it as well.
void Beam::startTask()
{
    endWait();
    m_began = m_scheduler.now();
    if (m_sweeping) {
        return;
    }
    // The wait lasts exactly one sweep from m_began, so the light stops as its tail leaves the
    // path.
    m_wait = m_scheduler.after(BeamMotion::period, [this] {
        m_wait.reset();
        m_woke = true;
        refresh();
    });
}

// m_woke is set here and when the wait runs out, and is never cleared, so a wake run cut short by
// hiding is not repeated on the next show.
void Beam::endWait()
{
    if (m_wait) {
        m_wait.reset();
        m_woke = true;
    }
}

void Beam::refresh()
{
    const bool still = paused() || !isVisible();
    if (still) {
        m_ticker.reset();
    } else if (!m_ticker) {
        m_ticker = m_scheduler.every(BeamMotion::tickInterval, [this] {
            ++m_ticks;
            update();
        });
    }
    // Needed even without a ticker: a beam that has just gone still gets no more ticks and would
    // keep its last moving frame.
    update();
}

void Beam::paintEvent(QPaintEvent*)
{
    const std::vector<QPointF> points = MarkShape::fitted(m_trace.path, m_trace.width, QRectF(rect()));
    if (points.size() < 2) {
        return;
    }
    // Base and tail are drawn into one layer first so that they composite
    // as a group.
    const qreal dpr = devicePixelRatioF();
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The inner block ends this painter before the layer is drawn onto the widget.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool still = paused();
        painter.setPen(strokePen(baseColour(), m_lineWidth));
        painter.drawPath(polylinePath(points));
        if (!still) {
            const double p = currentPhase();
            const Appearance appearance = Palette::appearanceOf(this);
            for (const BeamMotion::Segment& s : BeamMotion::segments(p, m_strength)) {
                const std::vector<QPointF> part = trimmedPolyline(points, s.from, s.to);
                if (part.size() < 2) {
                    continue;
                }
                painter.setPen(strokePen(Palette::colour(Tint(PaletteMember::positive, s.opacity), appearance),
                                         1.25 * m_lineWidth));
                painter.drawPath(polylinePath(part));
            }
        }
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), layer);
}

StillTrace::StillTrace(NoticeTrace trace, qreal lineWidth, Tint colour, qreal strength, QWidget* parent)
    : QWidget(parent), m_trace(std::move(trace)), m_lineWidth(lineWidth), m_colour(colour), m_strength(strength)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize StillTrace::sizeHint() const
{
    const double aspect = MarkShape::aspect(m_trace.path, m_trace.width);
    return {200, std::max(1, static_cast<int>(std::lround(200 * aspect)))};
}

void StillTrace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is resolved at each paint, so a changed appearance shows with the next one.
    painter.setPen(strokePen(Palette::colourFor(this, m_colour.at(m_strength)), m_lineWidth));
    painter.drawPath(MarkShape::outline(m_trace.path, m_trace.width, QRectF(rect())));
}

} // namespace velmora::app
