#pragma once

#include "Velmora/Style/MarkShape.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/Scheduler.h"

#include <QWidget>
#include <array>
#include <memory>

namespace velmora::app {

// The light that runs along a mark: when it moves, where its head is and how
// its tail fades. Pure functions of time, tested without widgets.
namespace BeamMotion {

constexpr double period = 2.6;                    // seconds per sweep
constexpr double tail = 8.0 / 55.0;               // fraction of the path
constexpr double headEnd = 1.0 + tail;            // the head runs 0 .. 1 + tail
constexpr int tailSegments = 7;
constexpr double tickInterval = 1.0 / 30.0;       // at most 30 updates a second

// Still when reduce motion is on, or when not sweeping and either the
// one-time run has finished or none was asked for.
bool paused(bool sweeping, bool wakes, bool woke, bool reduceMotion);

// The head's position after `elapsed` seconds of sweeping.
double phase(double elapsed);

struct Segment {
    double from;
    double to;
    double opacity;
};

// The tail at phase p: segment 0 is the head at full strength, segment 6 the
// faintest; each is trimmed to the path.
std::array<Segment, tailSegments> segments(double p, double strength);

// Opacity of the base line: 0.92 x strength when still, 0.4 x when moving.
double baseOpacity(bool still, double strength);

} // namespace BeamMotion

// A mark drawn as a line with a light that runs along it while `sweeping`,
// and once when it first comes on screen if `wakes`.
class Beam : public QWidget {
    Q_OBJECT
public:
    Beam(NoticeTrace trace, qreal lineWidth, bool sweeping, bool wakes, qreal strength,
         QWidget* parent = nullptr, Scheduler& scheduler = Scheduler::system());
    ~Beam() override;

    void setSweeping(bool sweeping);
    void setReduceMotion(bool reduceMotion);
    bool sweeping() const { return m_sweeping; }
    bool woke() const { return m_woke; }
    bool paused() const;
    // Whether the drawing is being refreshed by the ticker now.
    bool ticking() const { return m_ticker != nullptr; }
    // The phase drawn at this moment (0 while paused).
    double currentPhase() const;
    // Repaints requested by the ticker so far.
    int ticks() const { return m_ticks; }
    // The colour of the base line (positive in the dark appearance, ink in
    // the light one) with its opacity.
    QColor baseColour() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void startTask();
    void endWait();
    void refresh();

    NoticeTrace m_trace;
    qreal m_lineWidth;
    bool m_sweeping;
    bool m_wakes;
    qreal m_strength;
    bool m_reduceMotion = false;
    Scheduler& m_scheduler;
    double m_began;
    bool m_woke = false;
    int m_ticks = 0;
    std::unique_ptr<Scheduler::Handle> m_wait;
    std::unique_ptr<Scheduler::Handle> m_ticker;
};

// A motionless mark: the trace stroked once with round caps and joins.
class StillTrace : public QWidget {
    Q_OBJECT
public:
    StillTrace(NoticeTrace trace, qreal lineWidth, Tint colour, qreal strength, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NoticeTrace m_trace;
    qreal m_lineWidth;
    Tint m_colour;
    qreal m_strength;
};

} // namespace velmora::app
