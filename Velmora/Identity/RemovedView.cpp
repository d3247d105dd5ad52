/*
 * Builds two notices about a device that cannot act for its mark: one for a device removed from
 * the list, one for a device that is listed but cannot sign. Each constructor stacks a headline,
 * an optional closed "Details" and the buttons that apply, then leaves the actions to callbacks
 * from the caller. The sentences are chosen once, during construction, and nothing here updates
 * them later. The static detailLine() functions make the text for "Details" without needing a
 * view.
 */
#include "Velmora/Identity/RemovedView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Style/Buttons.h"
#include "VelmoraVault/Portable/DeviceWords.h"
#include "VelmoraVault/Support/Unicode.h"

#include <QDateTime>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

constexpr qreal kLedeSize = 26;

// This computer's platform word, "this Mac", and its upper form.
QString lowerForm()
{
    // The platform lookup can come back empty; the fallback ensures there is always a platform to
    // name.
    const DeviceWords::Platform platform = DeviceWords::platformFrom("mac").value_or(DeviceWords::Platform::iphone);
    return QString::fromStdString(DeviceWords::thisName(platform));
}

QString upperForm() { return QString::fromStdString(upperCasedFirst(lowerForm().toStdString())); }

// A layout constructed with a widget installs itself there, and widgets added to it become that
// widget's children. The views therefore delete nothing themselves.
QVBoxLayout* blockStack(QWidget* widget)
{
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    return stack;
}

Details* detailsWith(const QString& line)
{
    auto* details = new Details(QStringLiteral("Details"), new ToneLines({{line.toStdString(), Tone::quiet}}));
    details->setObjectName(QStringLiteral("details"));
    return details;
}

} // namespace

// The name and the zone have been moved into members by the time the body runs, so the body reads
// m_by and m_zone and not the parameters.
RemovedView::RemovedView(std::optional<QString> by, Date on, QTimeZone zone, std::function<void()> erase,
                         std::function<void()> addAgain, QWidget* parent)
    : QWidget(parent), m_by(std::move(by)), m_on(on), m_zone(std::move(zone))
{
    setObjectName(QStringLiteral("removedView"));
    auto* stack = blockStack(this);
    m_lede = new Lede(upperForm() + QStringLiteral(" was removed from your devices."),
                      QStringLiteral("It can no longer answer, ask or receive anything new."), Tone::ink, kLedeSize);
    stack->addWidget(m_lede);
    stack->addWidget(detailsWith(detailLine(m_by, m_on, m_zone)));
    // The callback is handed to the button, and the view keeps no copy. The same goes for adding
    // again.
    m_erase = new GoButton(QStringLiteral("Erase Velmora from ") + lowerForm(), PaletteMember::negative, true,
                           std::move(erase));
    m_erase->setObjectName(QStringLiteral("eraseButton"));
    m_addAgain = new GoButton(QStringLiteral("Add ") + lowerForm() + QStringLiteral(" again"), PaletteMember::ink,
                              true, std::move(addAgain));
    m_addAgain->setObjectName(QStringLiteral("addAgainButton"));
    stack->addWidget(m_erase);
    stack->addWidget(m_addAgain);
}

// Seconds are rounded to the nearest millisecond, not cut: 86399.9996 s gives 86400000 ms, which
// is Jan 2 in UTC, where cutting would give Jan 1. The zone decides the day too: 23:30 UTC on Jan
// 1 is already Jan 2 one hour further east.
QString RemovedView::detailLine(const std::optional<QString>& by, Date on, const QTimeZone& zone)
{
    // Any zone the caller has, an offset alone included, in the fixed
    // English month words.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(on.secondsSince1970 * 1000)), zone);
    // Day and month without a year, such as "Jan 2". When the removing device is unknown, the "by
    // your" part is left out and the sentence still closes properly.
    const QString day = QLocale::c().toString(at, QStringLiteral("MMM d"));
    return upperForm() + QStringLiteral(" was removed from your devices on ") + day
           + (by ? QStringLiteral(" by your ") + *by : QString())
           + QStringLiteral(". It can no longer answer, ask or receive anything new. What it already holds stays "
                            "here until you erase it.");
}

// Picks the headline by cause, adds "Details" where there is more to explain, and offers a retry
// for passing causes. The parameter otherDevice matters for faceIDChanged alone, where it decides
// between adding the device again and the recovery kit or a new mark.
CannotSignView::CannotSignView(Cause cause, bool otherDevice, std::function<void()> retry, QWidget* parent)
    : QWidget(parent), m_cause(cause)
{
    setObjectName(QStringLiteral("cannotSignView"));
    auto* stack = blockStack(this);
    // This computer confirms with the account password: no face or
    // fingerprint reader is ever asked.
    const QString again = QStringLiteral("Remove it from another of your devices and add it again.");
    // Each case has to set m_lede, which has no initial value and is added to the stack right
    // after the switch. A new cause needs its own case here.
    switch (cause) {
    case Cause::faceIDChanged:
        m_lede = new Lede(upperForm() + QStringLiteral(" can no longer sign for your mark."),
                          otherDevice ? again : QStringLiteral("Use your recovery kit, or make a new mark."),
                          Tone::amber, kLedeSize);
        break;
    case Cause::restoredWithoutSecret:
        m_lede = new Lede(upperForm() + QStringLiteral(" came back from a backup."), again, Tone::amber, kLedeSize);
        break;
    case Cause::lockout:
        m_lede = new Lede(QStringLiteral("The password is locked on ") + lowerForm() + QStringLiteral("."),
                          QStringLiteral("Unlock it with your password, then try again."), Tone::ink, kLedeSize);
        break;
    case Cause::lidClosed:
        m_lede = new Lede(QStringLiteral("The password prompt cannot be reached."),
                          QStringLiteral("Open the lid or connect your keyboard, then try again."), Tone::ink,
                          kLedeSize);
        break;
    // Whether a retry was given is tested here, before the callback is moved into the button
    // further down; a moved-from function could no longer answer that.
    case Cause::notNow:
        // With the button to try again, the sentence that says so would
        // only say it twice.
        m_lede = new Lede(upperForm() + QStringLiteral(" cannot ask for your password right now."),
                          retry ? std::nullopt : std::optional(QStringLiteral("Try again.")), Tone::ink, kLedeSize);
        break;
    }
    stack->addWidget(m_lede);
    // The causes without a detail line get no "Details" at all, not an empty one.
    if (const std::optional<QString> line = detailLine(cause)) stack->addWidget(detailsWith(*line));
    // These three can pass without changing the mark or the device list. For the other two a retry
    // callback is ignored even when given.
    const bool passing = cause == Cause::lockout || cause == Cause::lidClosed || cause == Cause::notNow;
    // An empty callback leaves m_retry null, so callers of retryButton() must expect null even for
    // a passing cause.
    if (passing && retry) {
        m_retry = new GoButton(QStringLiteral("Try again"), PaletteMember::ink, true, std::move(retry));
        m_retry->setObjectName(QStringLiteral("retryButton"));
        stack->addWidget(m_retry);
    }
}

// Only the lasting causes have something to explain. The default also covers causes added later,
// which get no "Details" until a line is written for them.
std::optional<QString> CannotSignView::detailLine(Cause cause)
{
    switch (cause) {
    case Cause::faceIDChanged:
        return QStringLiteral("That happens when the password is changed, because what it signs with was made for "
                              "the password set at the time.");
    case Cause::restoredWithoutSecret: return QStringLiteral("What it signs with did not come with it.");
    default: return std::nullopt;
    }
}

} // namespace velmora::app
