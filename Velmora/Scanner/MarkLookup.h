#pragma once

#include "Velmora/Scanner/ScanScreen.h"
#include "VelmoraVault/Directory/MarkResolution.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {
class HTTPSession;
}

namespace velmora::app {

// The scan screen's directory look-ups: who a read locator belongs to, asked
// by its first four characters, with the answer kept beside the locator it
// belongs to. Main thread only; each look-up runs on a worker and is stopped
// when the screen goes (no one is left to tell), not when another starts.
class MarkLookup : public QObject {
    Q_OBJECT
public:
    // Asks the directory about one locator, until `stop` is asked for; may
    // throw the session's errors.
    using Resolve = std::function<MarkResolution(const std::string& locator, std::stop_token stop)>;

    // Reads up to this many answer pages per look-up.
    static constexpr int pageLimit = 32;

    // Looks up at `base` through `session` (which must outlive every look-up).
    MarkLookup(const Url& base, HTTPSession& session, QObject* parent = nullptr);
    MarkLookup(Resolve resolve, QString directoryName, QObject* parent = nullptr);

    // The locator the mark engine derives from a key's bytes, or empty when
    // it cannot derive one.
    static std::string derivedLocator(const Bytes& key);

    const QString& directoryName() const { return m_directoryName; }
    bool resolving() const { return m_resolving; }
    const std::optional<ScanScreen::Answer>& resolved() const { return m_resolved; }

    void lookUp(const std::string& locator);
    // Forgets the answer; a look-up still under way is left to finish.
    void clear();

signals:
    void resolvingChanged();
    void resolvedChanged();
    // The latest look-up stored its answer (before `resolving` clears).
    void answered();

private:
    void setResolving(bool resolving);

    Resolve m_resolve;
    QString m_directoryName;
    bool m_resolving = false;
    std::optional<ScanScreen::Answer> m_resolved;
    std::uint64_t m_latest = 0;
};

} // namespace velmora::app
