#include "Velmora/Scanner/MarkLookup.h"

#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"

#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

MarkLookup::MarkLookup(const Url& base, HTTPSession& session, QObject* parent)
    : MarkLookup(
          [base, &session](const std::string& locator, std::stop_token stop) {
              return MarkResolution::resolve(locator, base, session, pageLimit, &MarkLookup::derivedLocator,
                                             std::move(stop));
          },
          ScanScreen::directoryName(base), parent)
{
}

MarkLookup::MarkLookup(Resolve resolve, QString directoryName, QObject* parent)
    : QObject(parent), m_resolve(std::move(resolve)), m_directoryName(std::move(directoryName))
{
}

std::string MarkLookup::derivedLocator(const Bytes& key)
{
    try {
        return VelmoraMark::make(key).locator.toStdString();
    } catch (const std::exception&) {
        return {};
    }
}

void MarkLookup::lookUp(const std::string& locator)
{
    // Look-ups overlap when a mark is read again or "Try again" is pressed
    // before an earlier answer came; only the latest one speaks, so a slow
    // answer about an earlier read can neither replace the current one nor
    // end "checking" while the current look-up still runs.
    const std::uint64_t serial = ++m_latest;
    setResolving(true);
    const QString name = m_directoryName;
    afterWork(this, QtConcurrent::run(workPool(), [resolve = m_resolve, locator, name, stop = stopWithOwner(this)] {
        try {
            return resolve(locator, stop);
        } catch (const std::exception& error) {
            return MarkResolution::unavailable(ScanScreen::lookupFailureText(error, name).toStdString());
        } catch (...) {
            return MarkResolution::unavailable((name + QStringLiteral(" couldn't be reached")).toStdString());
        }
    }),
            [this, serial, locator](MarkResolution answer) {
        if (serial != m_latest) return;
        m_resolved = ScanScreen::Answer{locator, std::move(answer)};
        emit resolvedChanged();
        emit answered();
        setResolving(false);
    });
}

void MarkLookup::clear()
{
    if (!m_resolved) return;
    m_resolved.reset();
    emit resolvedChanged();
}

void MarkLookup::setResolving(bool resolving)
{
    if (resolving == m_resolving) return;
    m_resolving = resolving;
    emit resolvingChanged();
}

} // namespace velmora::app
