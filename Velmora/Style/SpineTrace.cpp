/*
 * Passes the mark's geometry down the widget tree and shows it in each spine. publish stores it as
 * dynamic properties on a root widget and refreshes the spines at and below it; of climbs from a
 * spine to the nearest widget carrying them. A spine looks the mark up when built, when shown and
 * when told to refresh, and swaps between a beam and a hairline to match.
 */
#include "Velmora/Style/SpineTrace.h"

#include "Velmora/Style/Beam.h"
#include "Velmora/Style/TextBlocks.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariant>

namespace velmora::app {

namespace {
constexpr const char* pathProperty = "velmoraMarkPath";
constexpr const char* widthProperty = "velmoraMarkWidth";
constexpr const char* presentProperty = "velmoraMarkPresent";
} // namespace

namespace MarkGeometry {

void publish(QWidget* root, std::optional<NoticeTrace> mark)
{
    if (root == nullptr) {
        return;
    }
    // Written even when there is no mark: a stored false ends the upward search here, so a mark
    // published further out does not show through.
    root->setProperty(presentProperty, mark.has_value());
    root->setProperty(pathProperty, mark ? mark->path : QString());
    root->setProperty(widthProperty, mark ? QVariant::fromValue<qlonglong>(mark->width) : QVariant());
    if (auto* self = qobject_cast<SpineTrace*>(root)) {
        self->refresh();
    }
    for (SpineTrace* spine : root->findChildren<SpineTrace*>()) {
        spine->refresh();
    }
}

std::optional<NoticeTrace> of(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant present = w->property(presentProperty);
        if (present.isValid()) {
            if (!present.toBool()) {
                return std::nullopt;
            }
            return NoticeTrace{w->property(pathProperty).toString(), w->property(widthProperty).toLongLong()};
        }
    }
    return std::nullopt;
}

} // namespace MarkGeometry

SpineTrace::SpineTrace(SpineKind kind, bool working, QWidget* parent, Scheduler& scheduler)
    : QWidget(parent), m_kind(kind), m_working(working), m_scheduler(scheduler)
{
    setObjectName(QStringLiteral("spineTrace"));
    auto* inset = new QHBoxLayout(this);
    inset->setContentsMargins(24, 0, 24, 0);
    inset->setSpacing(0);
    refresh();
}

void SpineTrace::setWorking(bool working)
{
    // Remembered even while the hairline shows, so a beam built later starts in the right state.
    m_working = working;
    if (m_beam != nullptr) {
        m_beam->setSweeping(working);
    }
}

void SpineTrace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spine is often built before its parents join the window that carries the mark, so the
    // lookup is repeated once it is shown.
    refresh();
}

void SpineTrace::refresh()
{
    // Kinds other than mark skip the lookup and therefore get the hairline.
    const std::optional<NoticeTrace> mark =
        m_kind == SpineKind::mark ? MarkGeometry::of(this) : std::optional<NoticeTrace>();
    // m_built is needed for the first call: with no mark found, the result already equals the
    // empty m_shown and nothing would be built.
    if (m_built && mark == m_shown) {
        return;
    }
    m_built = true;
    m_shown = mark;
    // One of the two is null and deleting it does nothing. Pointers obtained earlier from beam()
    // or hairline() end here.
    delete m_beam;
    delete m_hairline;
    m_beam = nullptr;
    m_hairline = nullptr;
    auto* inset = static_cast<QHBoxLayout*>(layout());
    if (mark) {
        m_beam = new Beam(*mark, 1.1, m_working, false, 0.6, this, m_scheduler);
        m_beam->setObjectName(QStringLiteral("spineBeam"));
        inset->addWidget(m_beam);
    } else {
        m_hairline = new Hairline(PaletteMember::rule, this);
        m_hairline->setObjectName(QStringLiteral("spineHairline"));
        inset->addWidget(m_hairline, 0, Qt::AlignVCenter);
    }
    // A child created under a visible parent starts hidden; under a hidden one it appears along
    // with the parent.
    if (isVisible()) {
        (m_beam != nullptr ? static_cast<QWidget*>(m_beam) : m_hairline)->show();
    }
}

} // namespace velmora::app
