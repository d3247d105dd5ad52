/*
 * Keeps the state of this device's mark on the model's thread while directory and signing work
 * runs on a worker pool. An operation copies the fields it needs into a Snapshot, runs on a
 * worker, and reports through a Sink, which posts lines and field updates back to the model.
 * Updates carry the locator they were asked for, so apply() can drop those for a mark that has
 * since been replaced. Fields are written through assign(), which signals real changes alone. Each
 * operation's continuation first delivers what was posted, so whoever waits on the future finds
 * the model already up to date.
 */
#include "Velmora/Identity/IdentityModel.h"

#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Devices/PortableHub.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraHome/Identity/IdentityOperations.h"
#include "VelmoraHome/Identity/IdentityWords.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Portable/PortableIdentity.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

namespace {

// None stays none and an empty string stays an empty string, so the two remain distinct once they
// reach the fields.
std::optional<QString> qt(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

// What a worker posted to the model before it finished is applied before the
// operation counts as finished, however soon the continuation runs.
void deliverPosted(QObject* model) { QCoreApplication::sendPostedEvents(model, QEvent::MetaCall); }

// Writes the field before emitting, so a slot that reads the model back sees the new value. An
// equal value emits nothing, which keeps listeners from reacting to repeated reports of the same
// state.
template <typename T, typename Signal>
void assign(IdentityModel* model, T& field, const T& value, Signal signal)
{
    if (field == value) return;
    field = value;
    emit(model->*signal)();
}

} // namespace

// Hands what an operation reports on a worker to the model's thread, in the
// order it was reported.
class IdentityModel::Sink final : public IdentitySink {
public:
    // The locator is fixed when the operation starts. None means the updates are not tied to a
    // mark and apply() writes them whatever mark is shown.
    Sink(IdentityModel* model, std::optional<QString> forLocator)
        : m_model(model), m_back(model), m_forLocator(std::move(forLocator))
    {
    }
    void say(const std::string& line) override
    {
        // The line becomes a QString on the worker, and the closure holds its own share of the
        // last-line slot, so it can still write there if the sink is gone by the time it runs.
        m_back([model = m_model, text = QString::fromStdString(line), last = m_lastLine] {
            model->say(text);
            *last = text;
        });
    }
    // The last line said, once it has reached the model; read on the
    // model's thread.
    const std::optional<QString>& lastLine() const { return *m_lastLine; }
    void update(const IdentityFieldUpdates& updates) override
    {
        // The updates are copied into the closure, since the reference belongs to the worker's
        // call. The locator is compared later, on the model's thread, against the mark shown at
        // that moment.
        m_back([model = m_model, updates, locator = m_forLocator] { model->apply(updates, locator); });
    }

private:
    // Read only in what is handed back, which reaches a model still there.
    IdentityModel* m_model;
    HandBack m_back;
    std::optional<QString> m_forLocator;
    std::shared_ptr<std::optional<QString>> m_lastLine = std::make_shared<std::optional<QString>>();
};

// What a worker may know of the model, copied on the model's thread so that the worker need not
// read live fields. The locator is held a second time as a QString for apply() to compare.
struct IdentityModel::Snapshot {
    IdentitySnapshot values;
    std::optional<QString> locator;
};

// The session pointer has to be set before the operations are built, because they are constructed
// from what it points to.
IdentityModel::IdentityModel(QObject* parent) : QObject(parent), m_hub(&PortableHub::shared())
{
    m_base = DirectoryBase::resolve(DirectoryBase::Build::release, *Defaults::standard());
    m_session = &VelmoraHTTP::session();
    m_operations = std::make_shared<IdentityOperations>(*m_session, m_hub->sharedIdentity());
}

IdentityModel::IdentityModel(const Url& base, PortableHub& hub, HTTPSession& session, QObject* parent)
    : QObject(parent), m_hub(&hub), m_base(base), m_session(&session),
      m_operations(std::make_shared<IdentityOperations>(session, hub.sharedIdentity()))
{
}

IdentityModel::~IdentityModel() = default;

void IdentityModel::setLog(const QStringList& log) { assign(this, m_log, log, &IdentityModel::logChanged); }

void IdentityModel::setOutcome(const std::optional<QString>& outcome)
{
    assign(this, m_outcome, outcome, &IdentityModel::outcomeChanged);
}

// Reaches operations started afterwards; one already running keeps the base copied into its
// snapshot.
void IdentityModel::setBase(const Url& base) { assign(this, m_base, base, &IdentityModel::baseChanged); }

// States compare by all their fields, so two failures with different sentences count as a change,
// while the same failure twice emits once.
void IdentityModel::setState(const State& state) { assign(this, m_state, state, &IdentityModel::stateChanged); }

void IdentityModel::setCard(std::optional<ScanCard> card) { assign(this, m_card, card, &IdentityModel::cardChanged); }

void IdentityModel::say(const QString& line)
{
    m_log.append(line);
    emit logChanged();
}

// Telling the same line twice adds two log entries but emits outcomeChanged once, because the
// outcome did not change.
void IdentityModel::tell(const QString& line)
{
    say(line);
    setOutcome(line);
}

// Ends in one of three ways: failed without secure hardware, none without a loadable key, or
// whatever deriveMark() sets. The hardware is checked first, so a device without it is not
// reported as merely having no identity.
void IdentityModel::load()
{
    say(Typeface::missingBrandFontsMessage());
    if (!IdentityKey::enclaveAvailable()) {
        setState(State::failed(QStringLiteral("This device has no secure hardware for a mark.")));
        return;
    }
    bool found = false;
    try {
        // Loading serves here as a test for the key; the result is dropped, and deriveMark() loads
        // it again for itself.
        IdentityKey::load();
        found = true;
    } catch (const std::exception&) {
    }
    if (!found) {
        say(QStringLiteral("No identity yet."));
        setState(State::none());
        return;
    }
    say(QStringLiteral("An identity already exists on this device."));
    deriveMark();
}

// Goes from key to identity bytes to mark, and a std::exception on that way becomes the failed
// state. The ready state is set last, so slots on stateChanged already find the card and the
// registration fields belonging to this mark.
void IdentityModel::deriveMark()
{
    try {
        IdentityKey::load();
        const Bytes identity = m_operations->identityBytes();
        say(QStringLiteral("SPKI is %1 bytes.").arg(identity.size()));
        const VelmoraMark::Mark mark = VelmoraMark::make(identity);
        say(QStringLiteral("Locator %1 derived by velmora-core.").arg(mark.locator));
        // A card that cannot be drawn costs only the card: the inner catch empties it and the mark
        // still becomes ready.
        try {
            setCard(ScanCard::make(identity, m_cardEntry));
        } catch (const std::exception&) {
            setCard(std::nullopt);
        }
        say(m_card ? QStringLiteral("Scan card ready.") : QStringLiteral("Scan card unavailable."));
        // What the directory said about another mark says nothing about this
        // one, and a stale "checked" would stop the check from running.
        if (m_fieldsLocator && *m_fieldsLocator != mark.locator) clearRegistration();
        // Must come before the state is set. A slot on stateChanged may start an operation at
        // once, and its updates are accepted only if their locator equals this one.
        m_fieldsLocator = mark.locator;
        setState(State::ready(mark.locator, mark.path, mark.width));
    } catch (const std::exception& error) {
        setState(State::failed(failureText(error)));
    }
}

// The updates hold optionals inside optionals: an unset outer one means "leave alone", a set outer
// one with nothing inside means "clear". That is why a typed empty optional is assigned and not
// std::nullopt, which would leave the field untouched. The last signature is not named here and so
// survives.
void IdentityModel::clearRegistration()
{
    apply([] {
        IdentityFieldUpdates cleared;
        cleared.serverLocator = std::optional<std::string>();
        cleared.registeredAt = std::optional<Date>();
        cleared.publicLabel = std::optional<std::string>();
        cleared.registrationChecked = false;
        cleared.registrationProblem = std::optional<std::string>();
        cleared.registerProblem = std::optional<std::string>();
        cleared.needsDeviceList = false;
        return cleared;
    }(),
          std::nullopt);
}

// Mark failures are told by kind, the rest by IdentityWords. A failure of another kind with status
// 7, for example, reads "unexpected(7)".
QString IdentityModel::failureText(const std::exception& error)
{
    if (const auto* mark = dynamic_cast<const VelmoraMark::Failure*>(&error)) {
        if (mark->kind() == VelmoraMark::Failure::Kind::badArguments) return QStringLiteral("badArguments");
        return QStringLiteral("unexpected(%1)").arg(mark->status());
    }
    return QString::fromStdString(IdentityWords::failureText(error));
}

// Needs both signs: the breadcrumb is there and the key does not load. Without the breadcrumb the
// answer is false before the key is tried, so a device that has simply never had an identity does
// not count.
bool IdentityModel::cameBackFromBackup() const
{
    if (!IdentityBreadcrumb::get()) return false;
    try {
        IdentityKey::load();
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

void IdentityModel::apply(const IdentityFieldUpdates& u, const std::optional<QString>& forLocator)
{
    // Suppose a check starts for mark A and the model moves on to mark B before it reports: A no
    // longer equals m_fieldsLocator and the whole update is dropped.
    if (forLocator && forLocator != m_fieldsLocator) return;
    if (u.serverLocator) assign(this, m_serverLocator, qt(*u.serverLocator), &IdentityModel::serverLocatorChanged);
    if (u.registeredAt) assign(this, m_registeredAt, *u.registeredAt, &IdentityModel::registeredAtChanged);
    if (u.publicLabel) assign(this, m_publicLabel, qt(*u.publicLabel), &IdentityModel::publicLabelChanged);
    if (u.registrationChecked)
        assign(this, m_registrationChecked, *u.registrationChecked, &IdentityModel::registrationCheckedChanged);
    if (u.registrationProblem)
        assign(this, m_registrationProblem, qt(*u.registrationProblem), &IdentityModel::registrationProblemChanged);
    if (u.registerProblem)
        assign(this, m_registerProblem, qt(*u.registerProblem), &IdentityModel::registerProblemChanged);
    if (u.needsDeviceList) assign(this, m_needsDeviceList, *u.needsDeviceList, &IdentityModel::needsDeviceListChanged);
    if (u.lastSignature) assign(this, m_lastSignature, qt(*u.lastSignature), &IdentityModel::lastSignatureChanged);
}

// A locator is filled in only in the ready state. In the others it stays none, and the sink built
// from it does not filter by mark.
IdentityModel::Snapshot IdentityModel::snapshot() const
{
    Snapshot out;
    out.values.base = m_base;
    if (m_state.kind == State::Kind::ready) {
        out.locator = m_state.locator;
        out.values.locator = m_state.locator.toStdString();
    }
    out.values.registrationChecked = m_registrationChecked;
    if (m_serverLocator) out.values.serverLocator = m_serverLocator->toStdString();
    return out;
}

// The worker's closure shares ownership of the operations and the sink and holds its own snapshot,
// so none of them depends on the model living until the work ends.
QFuture<void> IdentityModel::registerMark()
{
    const Snapshot s = snapshot();
    auto sink = std::make_shared<Sink>(this, s.locator);
    return afterWork(this, QtConcurrent::run(workPool(), [ops = m_operations, s, sink] { ops->registerMark(s.values, *sink); }),
            [this] { deliverPosted(this); });
}

QFuture<void> IdentityModel::checkRegistration()
{
    const Snapshot s = snapshot();
    auto sink = std::make_shared<Sink>(this, s.locator);
    return afterWork(this, QtConcurrent::run(workPool(), [ops = m_operations, s, sink] { ops->checkRegistration(s.values, *sink); }),
            [this] { deliverPosted(this); });
}

// The name is converted before the work leaves this thread, while the time is read on the worker
// when it actually runs. Posted updates are delivered before the sentence is returned, so a caller
// that sees none also sees the fields already written.
QFuture<std::optional<QString>> IdentityModel::setLabel(const QString& name)
{
    const Snapshot s = snapshot();
    auto sink = std::make_shared<Sink>(this, s.locator);
    return afterWork(this, QtConcurrent::run(workPool(), [ops = m_operations, s, sink, requested = name.toStdString()] {
               return ops->setLabel(s.values, requested, SystemClock::shared().now(), *sink);
           }),
            [this](const std::optional<std::string>& sentence) {
            deliverPosted(this);
            return qt(sentence);
        });
}

// Takes no snapshot and passes no locator, so its updates apply whichever mark is shown. The
// continuation shares the sink to read its last line, which is filled only once the posted lines
// have been delivered. It sets the outcome directly, since tell() would log that line a second
// time.
QFuture<void> IdentityModel::appProof()
{
    auto sink = std::make_shared<Sink>(this, std::nullopt);
    return afterWork(this, QtConcurrent::run(workPool(), [ops = m_operations, sink] { ops->appProof(SystemClock::shared().now(), *sink); }),
            [this, sink] {
            deliverPosted(this);
            // The proof's last line says how it ended; the line that asked
            // for confirmation came before it.
            if (sink->lastLine()) setOutcome(sink->lastLine());
        });
}

} // namespace velmora::app
