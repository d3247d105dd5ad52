#pragma once

#include "Velmora/Artefacts/ScanCard.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Date.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace velmora {
class HTTPSession;
class IdentityOperations;
struct IdentityFieldUpdates;
} // namespace velmora

namespace velmora::app {

class PortableHub;

// Where this computer stands with its mark: the identity key and the mark
// derived from it, the scan card, what the directory holds for the mark, the
// public name beside it, the last self-test signature and a running log of
// plain sentences. One instance lives as long as the application. Main thread
// only; directory and signing work runs on workers and comes back here.
class IdentityModel : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { ready, failed, checking, none };
        Kind kind = Kind::checking;
        // ready: the mark number, its trace path and the trace's width.
        QString locator;
        QString path;
        qint64 width = 0;
        // failed: the sentence that says why.
        QString failure;

        static State ready(QString locator, QString path, qint64 width)
        {
            return State{Kind::ready, std::move(locator), std::move(path), width, {}};
        }
        static State failed(QString sentence) { return State{Kind::failed, {}, {}, 0, std::move(sentence)}; }
        static State none() { return State{Kind::none, {}, {}, 0, {}}; }
        bool operator==(const State&) const = default;
    };

    // The application's model: the process-wide hub (built now if it is not
    // yet) and the directory's built-in address, any stored override removed.
    explicit IdentityModel(QObject* parent = nullptr);
    // A model over another directory, hub and session; they must outlive it.
    IdentityModel(const Url& base, PortableHub& hub, HTTPSession& session, QObject* parent = nullptr);
    ~IdentityModel() override;

    const State& state() const { return m_state; }
    const QStringList& log() const { return m_log; }
    // How the last operation the person asked for ended, in the words the
    // log holds for it; none until one ends. The log's other lines (loading,
    // checks, diagnostics) are for the record and never become it.
    const std::optional<QString>& outcome() const { return m_outcome; }
    const std::optional<QString>& serverLocator() const { return m_serverLocator; }
    const std::optional<Date>& registeredAt() const { return m_registeredAt; }
    const std::optional<QString>& publicLabel() const { return m_publicLabel; }
    bool registrationChecked() const { return m_registrationChecked; }
    const std::optional<QString>& registrationProblem() const { return m_registrationProblem; }
    const std::optional<QString>& registerProblem() const { return m_registerProblem; }
    const std::optional<ScanCard>& card() const { return m_card; }
    const std::optional<QString>& lastSignature() const { return m_lastSignature; }
    PortableHub& hub() const { return *m_hub; }
    bool needsDeviceList() const { return m_needsDeviceList; }
    const Url& base() const { return m_base; }

    // The home window empties the log before it reloads; nothing else
    // replaces it.
    void setLog(const QStringList& log);
    void setOutcome(const std::optional<QString>& outcome);
    void setBase(const Url& base);

    // Finds the identity key and sets the state; synchronous.
    void load();
    void deriveMark();
    void say(const QString& line);
    // Logs the line as the outcome of what the person asked for.
    void tell(const QString& line);
    static QString failureText(const std::exception& error);
    // This computer held an identity before and its key is gone now.
    bool cameBackFromBackup() const;

    QFuture<void> registerMark();
    // Finishes with none when the directory took the name, otherwise with the
    // sentence to show.
    QFuture<std::optional<QString>> setLabel(const QString& name);
    QFuture<void> checkRegistration();
    QFuture<void> appProof();

    // The engine entry the scan card is drawn with; replaceable so that a
    // failing card can be shown.
    void setScanCardEntry(VelmoraMark::RenderEntry entry) { m_cardEntry = entry; }

signals:
    void stateChanged();
    void logChanged();
    void outcomeChanged();
    void serverLocatorChanged();
    void registeredAtChanged();
    void publicLabelChanged();
    void registrationCheckedChanged();
    void registrationProblemChanged();
    void registerProblemChanged();
    void cardChanged();
    void lastSignatureChanged();
    void needsDeviceListChanged();
    void baseChanged();

private:
    class Sink;

    void setState(const State& state);
    void setCard(std::optional<ScanCard> card);
    // Writes the updates an operation reported, unless they belong to a mark
    // this model no longer shows.
    void apply(const IdentityFieldUpdates& updates, const std::optional<QString>& forLocator);
    void clearRegistration();
    struct Snapshot;
    Snapshot snapshot() const;

    PortableHub* m_hub;
    Url m_base;
    HTTPSession* m_session;
    std::shared_ptr<IdentityOperations> m_operations;
    VelmoraMark::RenderEntry m_cardEntry = &velmora_scan_card;
    // The locator the registration fields speak about.
    std::optional<QString> m_fieldsLocator;

    State m_state;
    QStringList m_log;
    std::optional<QString> m_outcome;
    std::optional<QString> m_serverLocator;
    std::optional<Date> m_registeredAt;
    std::optional<QString> m_publicLabel;
    bool m_registrationChecked = false;
    std::optional<QString> m_registrationProblem;
    std::optional<QString> m_registerProblem;
    std::optional<ScanCard> m_card;
    std::optional<QString> m_lastSignature;
    bool m_needsDeviceList = false;
};

} // namespace velmora::app
