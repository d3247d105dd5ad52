#pragma once

#include "Velmora/Style/MarkShape.h"
#include "Velmora/Style/Scheduler.h"

#include <QWidget>
#include <optional>

namespace velmora::app {

class Beam;
class Hairline;

enum class SpineKind { mark, carrier, none };

// The person's mark geometry, published on a widget for every spine inside
// it (the home window publishes it on itself).
namespace MarkGeometry {
void publish(QWidget* root, std::optional<NoticeTrace> mark);
// The nearest published geometry at or above `widget`; none when absent.
std::optional<NoticeTrace> of(const QWidget* widget);
} // namespace MarkGeometry

// The band at the foot of every screen header: the person's own mark as a
// thin beam (sweeping while the screen works), otherwise a hairline.
class SpineTrace : public QWidget {
    Q_OBJECT
public:
    SpineTrace(SpineKind kind, bool working, QWidget* parent = nullptr, Scheduler& scheduler = Scheduler::system());

    void setWorking(bool working);
    SpineKind kind() const { return m_kind; }
    // What the spine shows now (one of the two is null).
    Beam* beam() const { return m_beam; }
    Hairline* hairline() const { return m_hairline; }
    // Looks the mark geometry up again (after it was published above).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    SpineKind m_kind;
    bool m_working;
    Scheduler& m_scheduler;
    std::optional<NoticeTrace> m_shown;
    bool m_built = false;
    Beam* m_beam = nullptr;
    Hairline* m_hairline = nullptr;
};

} // namespace velmora::app
