/*
 * Reads a signed manifest from the feed, keeps the offer believed from it and, on request,
 * downloads, hashes, unpacks, verifies and swaps in the new bundle. Transfers, hashing, unpacking
 * and signature checks run on the updater's own pool through offMain, and their results return to
 * the updater's thread, where the members are changed. Setters emit changed to tell listeners such
 * as UpdateRow. start() runs the heal job first, and feed reads asked for meanwhile wait for it.
 * check, checkFeed and prove all go through readFeed, while install is a chain in which each
 * result handler starts the next step.
 */
#include "Velmora/Update/Updater.h"

#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/TempFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Update/FeedTransfer.h"
#include "VelmoraVault/Update/Heal.h"
#include "VelmoraVault/Update/Release.h"
#include "VelmoraVault/Update/UpdateLog.h"
#include "VelmoraVault/Update/UpdateManifest.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace velmora::app {
namespace fs = std::filesystem;

namespace {

// The download host. The service's own host replaces this name; until then
// no feed answers and nothing is ever offered.
constexpr const char* kProductionOrigin = "https://download.velmora.invalid";
// The public half of the manifest signing key.
constexpr const char* kBuiltInKey = "Gt/S8l/RJPgxuQ879YFLKk1aWmqR4bpGyaXnXj6rsrc=";
// The manifest and its signature are a few hundred bytes.
constexpr std::size_t kMostFeedBytes = 1 << 20;
// Names in the defaults store under which a believed manifest's issue stamp and the learned
// signing keys outlast a run. Renaming either one makes installed copies forget what they stored.
constexpr const char* kIssuedAtKey = "velmora.update.issuedAt";
constexpr const char* kTrustedKeysKey = "velmora.update.trustedKeys";

// Holds the Setup that configureShared leaves for the first call of shared(). As a function-local
// static it is built on first use, whatever the order in which other globals start.
std::optional<Updater::Setup>& pendingShared()
{
    static std::optional<Updater::Setup> setup;
    return setup;
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// A version that names files in the temporary folder must stay a file name,
// and one line of the record of update folders: no control character or
// line separator may split it.
bool usableAsFileName(const QString& version)
{
    // A slash would split the name into several path components, so "2/1" is refused, as are the
    // two names that stand for a folder itself and its parent.
    if (version.isEmpty() || version == QLatin1String(".") || version == QLatin1String("..") ||
        version.contains(QLatin1Char('/')))
        return false;
    // A newline or tab counts as Other_Control, U+2028 as Separator_Line and U+2029 as
    // Separator_Paragraph. One such character anywhere refuses the version.
    return std::none_of(version.begin(), version.end(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line ||
               category == QChar::Separator_Paragraph;
    });
}

// The result of hashing a file: an empty error means that hex holds the digest.
struct Digest {
    std::string hex;
    std::string error;
};

// Exists only when both requests returned a body. An error page has a body too, which is why the
// statuses are kept as a separate flag.
struct FeedFiles {
    Bytes manifest;
    Bytes signature;
    // Both came as the feed's own answers, not as an error page.
    bool bothSucceeded = false;
};

bool succeeded(long status) { return status >= 200 && status < 300; }

} // namespace

// Work off the main thread whose result comes back to `then` on it. The
// updater's own pool is waited for when it goes, so a result never reaches
// a destroyed updater.
template <class T>
static void offMain(Updater* updater, QThreadPool* pool, std::function<T()> work, std::function<void(T)> then)
{
    // The worker runs work and then posts then to the thread the updater lives in, so the handlers
    // may use members without locks. Work itself must use only captured values. The lambdas are
    // mutable because captures of a const lambda would be copied where they are meant to be moved.
    pool->start([updater, work = std::move(work), then = std::move(then)]() mutable {
        T result = work();
        QMetaObject::invokeMethod(
            updater, [then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); },
            Qt::QueuedConnection);
    });
}

// Finds the pool by its object name, so this name and the one given in the constructor must stay
// the same.
static QThreadPool* poolOf(Updater* updater)
{
    return updater->findChild<QThreadPool*>(QStringLiteral("updaterPool"), Qt::FindDirectChildrenOnly);
}

// Fields not set here keep Setup's own defaults. An empty tempFolder or mountsRecord, for
// instance, is resolved later by the methods of those names.
Updater::Setup Updater::productionSetup()
{
    Setup setup;
    setup.origin = QString::fromLatin1(kProductionOrigin);
    setup.bundle = update::runningBundle();
    setup.defaults = Defaults::standard();
    setup.builtInKey = kBuiltInKey;
    // Seconds since the epoch with a fraction, the unit autoCheck compares against its limits.
    setup.now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    setup.quit = [] { QCoreApplication::quit(); };
    setup.openURL = desktopAddressOpener();
    setup.pid = QCoreApplication::applicationPid();
    setup.arguments = QCoreApplication::arguments();
    return setup;
}

// Has to run before the first call of shared(), which reads the stored Setup once. A Setup given
// later is stored but no longer used.
void Updater::configureShared(Setup setup)
{
    pendingShared() = std::move(setup);
}

// Created on first use and not deleted here, so its destructor does not wait for running jobs at
// exit.
Updater& Updater::shared()
{
    static Updater* updater = new Updater(pendingShared() ? *pendingShared() : productionSetup());
    return *updater;
}

// The last check starts at minus infinity, so the first autoCheck is due whatever interval it is
// given.
Updater::Updater(Setup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_lastAutoCheck(-std::numeric_limits<double>::infinity())
{
    auto* pool = new QThreadPool(this);
    pool->setObjectName(QStringLiteral("updaterPool"));
    // Fills in a missing clock or defaults store, so the rest of the class can use both without
    // testing them.
    if (!m_setup.now) m_setup.now = productionSetup().now;
    if (!m_setup.defaults) m_setup.defaults = Defaults::standard();
}

// Waits while the object is still whole, because a job that is finishing posts its result to it.
// QObject's destructor then drops the posted calls, so their handlers do not run.
Updater::~Updater()
{
    if (QThreadPool* pool = poolOf(this)) pool->waitForDone();
}

// Cuts the scheme off: "://" is three characters long, so the host starts at its position plus 3.
// An origin without a scheme is returned whole.
QString Updater::host() const
{
    const int at = m_setup.origin.indexOf(QStringLiteral("://"));
    return at < 0 ? m_setup.origin : m_setup.origin.mid(at + 3);
}

QString Updater::runningVersion() const
{
    return fromStd(update::runningVersion(m_setup.bundle));
}

// An empty path means there is no private folder. Callers must test for it, because joining a file
// name to an empty path gives a relative path in the current directory.
fs::path Updater::tempFolder() const
{
    if (!m_setup.tempFolder.empty()) return m_setup.tempFolder;
    try {
        return userTempFolder();
    } catch (const std::exception&) {
        return {};
    }
}

fs::path Updater::logPath() const
{
    return tempFolder() / "velmora-update.log";
}

fs::path Updater::mountsRecord() const
{
    return m_setup.mountsRecord.empty() ? update::mountsListURL() : m_setup.mountsRecord;
}

// Each setter ignores an equal value and otherwise emits changed at once, before the next setter
// runs. Listeners therefore see the steps in between when several fields change in a row, and must
// cope with each combination.
#define VELMORA_SETTER(name, field)                                                                                    \
    void Updater::name(decltype(field) value)                                                                          \
    {                                                                                                                  \
        if (field == value) return;                                                                                    \
        field = std::move(value);                                                                                      \
        emit changed();                                                                                                \
    }
VELMORA_SETTER(setAvailable, m_available)
VELMORA_SETTER(setDismissed, m_dismissed)
VELMORA_SETTER(setInstalling, m_installing)
VELMORA_SETTER(setPhase, m_phase)
VELMORA_SETTER(setFailed, m_failed)
VELMORA_SETTER(setManualStatus, m_manualStatus)
VELMORA_SETTER(setNotice, m_notice)
#undef VELMORA_SETTER

void Updater::log(const QString& text) const
{
    // Without its private folder the log has no place; it is never written elsewhere.
    if (tempFolder().empty()) return;
    update::UpdateLog(logPath()).append(update::UpdateLog::timed(text.toStdString(), m_setup.now()));
}

// Ends an install attempt. Clearing installing is what lets install() run again, and phase now
// carries the failure sentence instead of progress.
void Updater::fail(const QString& sentence)
{
    setInstalling(false);
    setFailed(true);
    setPhase(sentence);
    log(QStringLiteral("failed: ") + sentence);
}

// Records the failure first, with a sentence that expects the page to open. If nothing can open
// it, the callback given to openPage replaces that sentence.
void Updater::failAndOpenPage(const QString& error)
{
    fail(QStringLiteral("The update did not install (") + error + QStringLiteral("). The installer page is open instead."));
    openPage([error] {
        return QStringLiteral("The update did not install (") + error +
               QStringLiteral("), and nothing on this computer could open the installer page, so its address is "
                              "copied.");
    });
}

// The built-in key comes first and learned keys are added to it, so learning a key does not retire
// the built-in one. Stored entries that are not strings are skipped.
std::vector<std::string> Updater::trustedKeyTexts() const
{
    std::vector<std::string> texts{m_setup.builtInKey};
    if (const auto learned = m_setup.defaults->list(kTrustedKeysKey)) {
        for (const auto& value : *learned)
            if (const auto* text = std::get_if<std::string>(&value)) texts.push_back(*text);
    }
    return texts;
}

// The periodic timer doubles as the sign that start() has already run, so a second call does
// nothing.
void Updater::start()
{
    if (m_periodic) return;
    const fs::path temp = tempFolder(), log = temp.empty() ? fs::path() : logPath(), record = mountsRecord();
    const std::string running = runningVersion().toStdString(), host = this->host().toStdString();
    // Set before the job is queued, so the checks started further down already find it and wait.
    m_healing = true;
    // Every path and string was worked out above on this thread and is copied into the job, which
    // touches no member of the updater.
    offMain<std::optional<std::string>>(
        this, poolOf(this), [=, heal = m_setup.heal] { return heal(log, temp, record, running, host); },
        [this](std::optional<std::string> notice) {
            m_healing = false;
            setNotice(notice ? std::optional<QString>(fromStd(*notice)) : std::nullopt);
            // m_healing is already false here. Were it still true, each waiting read would put
            // itself back in the list with nothing left to start it. The exchange empties the
            // member before the loop runs.
            for (auto& fetch : std::exchange(m_afterHeal, {})) fetch();
        });

    m_periodic = new QTimer(this);
    m_periodic->setObjectName(QStringLiteral("updatePeriodic"));
    m_periodic->setInterval(kPeriodSeconds * 1000);
    connect(m_periodic, &QTimer::timeout, this, [this] { autoCheck(0); });
    m_periodic->start();

    // A plain QCoreApplication has no activation state, so without a GUI only the timer and the
    // first check remain.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) becameActive();
        });
    }
    // Runs once the event loop turns, so start() returns before the first check.
    QTimer::singleShot(0, this, [this] { autoCheck(0); });
    if (m_setup.arguments.contains(QStringLiteral("-prove-update"))) QTimer::singleShot(0, this, [this] { prove(); });
}

void Updater::becameActive()
{
    autoCheck(kActiveLeastSeconds);
}

// Starts a feed read if the last automatic one is at least leastSeconds old. With 60 and a last
// check at 1000, a call at 1059 is skipped and one at 1060 goes ahead. done is called in both
// cases, at once when the check is skipped.
void Updater::autoCheck(double leastSeconds, std::function<void()> done)
{
    const double now = m_setup.now();
    if (leastSeconds <= now - m_lastAutoCheck) {
        // Set before the fetch, so that a check that fails still counts.
        m_lastAutoCheck = now;
        checkFeed(std::move(done));
    } else if (done) {
        done();
    }
}

// The check a person asks for: it ignores autoCheck's interval and leaves its time stamp alone.
// Unlike the automatic checks it puts the outcome into words.
void Updater::check()
{
    ++m_checks;
    setManualStatus(QString::fromUtf8("Checking\u2026"));
    readFeed([this](FeedRead read) {
        QString answer;
        // Tested before the outcome of the read, so a known offer wins over a failed check and
        // comes back even if it was dismissed.
        if (m_available) {
            // An offer believed earlier stays true when this check failed.
            setDismissed(false);
            answer = QStringLiteral("Velmora ") + m_available->version + QStringLiteral(" is available.");
        } else if (read == FeedRead::notReached) {
            answer = QStringLiteral("Velmora could not reach its update site, so it could not check for updates. "
                                    "Check your connection and try again.");
        } else if (read == FeedRead::notServed) {
            // The site was reached: the fault is not the person's connection.
            answer = QStringLiteral("Velmora could not check for updates: its update site had a problem. "
                                    "Try again later.");
        } else if (read == FeedRead::notBelieved) {
            answer = QStringLiteral("Velmora could not check for updates: the answer from its update site could not "
                                    "be trusted. Try again later.");
        } else {
            // Only a feed that was read and believed can say nothing is newer.
            answer = QStringLiteral("This is the latest Velmora (") + runningVersion() + QStringLiteral(").");
        }
        setManualStatus(answer);
        QTimer::singleShot(m_setup.manualAnswerMs, this, [this] { setManualStatus(std::nullopt); });
    });
}

// Drops the outcome of the read. An automatic check that fails therefore tells the person nothing,
// and a refusal appears only in the log.
void Updater::checkFeed(std::function<void()> done)
{
    readFeed([done = std::move(done)](FeedRead) {
        if (done) done();
    });
}

// The one path by which the feed changes the offer, the stored issue stamp and the learned keys.
// It fetches both files on the pool, judges them on the updater's thread and passes one FeedRead
// to done.
void Updater::readFeed(std::function<void(FeedRead)> done)
{
    // The request is parked whole, with its callback, and start()'s heal handler runs it again.
    if (m_healing) {
        m_afterHeal.push_back([this, done = std::move(done)]() mutable { readFeed(std::move(done)); });
        return;
    }
    const std::string origin = m_setup.origin.toStdString();
    const long timeout = m_setup.requestTimeoutSeconds;
    offMain<std::optional<FeedFiles>>(
        this, poolOf(this),
        [origin, timeout]() -> std::optional<FeedFiles> {
            // The signature is fetched only after the manifest has a body. If either body is
            // missing the result is empty, which is reported below as notReached.
            auto manifest = update::FeedTransfer::get(origin + "/mac/latest.json", timeout, kMostFeedBytes);
            if (!manifest.body) return std::nullopt;
            auto signature = update::FeedTransfer::get(origin + "/mac/latest.json.sig", timeout, kMostFeedBytes);
            if (!signature.body) return std::nullopt;
            return FeedFiles{std::move(*manifest.body), std::move(*signature.body),
                             succeeded(manifest.status) && succeeded(signature.status)};
        },
        [this, done = std::move(done)](std::optional<FeedFiles> files) {
            FeedRead read = FeedRead::notReached;
            if (files) {
                const std::string running = runningVersion().toStdString();
                // The manifest counts for nothing until this call accepts it. A refusal leaves the
                // offer, the issue stamp and the keys as they were.
                const auto result = UpdateManifest::believe(
                    files->manifest, files->signature, UpdateManifest::publicKeys(trustedKeyTexts()),
                    m_setup.defaults->string(kIssuedAtKey), running, m_setup.origin.toStdString());
                if (const auto* refusal = std::get_if<UpdateManifest::Refusal>(&result)) {
                    log(QStringLiteral("refused: ") + fromStd(refusal->description()));
                    // An error page in place of the feed was never the feed,
                    // but it came from the site.
                    read = files->bothSucceeded ? FeedRead::notBelieved : FeedRead::notServed;
                } else {
                    read = FeedRead::believed;
                    const auto& belief = std::get<UpdateManifest::Believed>(result);
                    // Stored only after belief, and handed to believe again at the next read.
                    m_setup.defaults->set(kIssuedAtKey, belief.issuedAt);
                    if (belief.nextKey) {
                        const auto trusted = trustedKeyTexts();
                        // Compared with the built-in key as well as the learned ones, so a
                        // manifest that keeps naming the same next key adds it once.
                        if (std::find(trusted.begin(), trusted.end(), *belief.nextKey) == trusted.end()) {
                            Defaults::List learned = m_setup.defaults->list(kTrustedKeysKey).value_or(Defaults::List{});
                            learned.emplace_back(*belief.nextKey);
                            m_setup.defaults->set(kTrustedKeysKey, learned);
                            log(QStringLiteral("learned a next signing key from a manifest signed by the current one"));
                        }
                    }
                    // Without an offer in the manifest an earlier m_available is left in place.
                    if (!belief.offer) {
                        if (belief.belowRunning)
                            log(QStringLiteral("ignored: the feed offers a version below this ") + fromStd(running));
                    } else {
                        const auto& offer = *belief.offer;
                        Info info{fromStd(offer.version), fromStd(offer.url),
                                  offer.notes ? std::optional<QString>(fromStd(*offer.notes)) : std::nullopt,
                                  fromStd(offer.sha256)};
                        // An unchanged offer leaves the dismissal alone, so "Not now" holds
                        // through the periodic checks. A different offer shows the row again.
                        if (!(m_available && *m_available == info)) {
                            setAvailable(info);
                            setDismissed(false);
                        }
                    }
                }
            }
            if (done) done(read);
        });
}

// Checks the feed, logs what it offers and goes straight on to install an offer. done is called
// once the install has been started, not when it has finished.
void Updater::prove(std::function<void()> done)
{
    checkFeed([this, done = std::move(done)] {
        log(QStringLiteral("prove: feed offers ") +
            (m_available ? m_available->version : QStringLiteral("nothing newer")) + QStringLiteral(" to ") +
            runningVersion());
        if (m_available) install();
        if (done) done();
    });
}

void Updater::install()
{
    // One install at a time: a second press while one runs does nothing.
    if (!m_available || m_installing) return;
    // The steps below work from this copy, so a feed read that replaces the offer meanwhile cannot
    // mix two releases.
    const Info info = *m_available;
    const QUrl url(info.url, QUrl::StrictMode);
    // The version becomes part of the file and folder names below, so it is checked before a path
    // is built from it.
    if (!url.isValid() || url.isRelative() || !usableAsFileName(info.version)) return;

    if (!UpdateManifest::onOrigin(info.url.toStdString(), m_setup.origin.toStdString())) {
        setInstalling(false);
        setFailed(true);
        setPhase(QStringLiteral("The update was refused: it pointed somewhere other than ") + host() + QStringLiteral("."));
        log(QStringLiteral("refused: manifest url ") + info.url);
        return;
    }
    // A missing hash becomes an empty string and fails the length test, as a SHA-256 digest is 64
    // hex digits. It is lower-cased because it is later compared as text.
    const QString digest = info.sha256 ? info.sha256->toLower() : QString();
    if (digest.size() != 64) {
        fail(QStringLiteral("The update has no published hash, so it was not installed."));
        return;
    }
    // Asked before the download, so a bundle that cannot be replaced costs no transfer.
    if (const auto reason = update::cannotReplaceReason(m_setup.bundle)) {
        fail(fromStd(*reason));
        return;
    }

    // From here on each way out that fails must go through fail(). Otherwise installing stays
    // true, and the guard at the top turns away every later press.
    setInstalling(true);
    setFailed(false);
    setPhase(QStringLiteral("Downloading ") + info.version + QString::fromUtf8("\u2026"));

    const fs::path temp = tempFolder();
    if (temp.empty()) {
        failAndOpenPage(QStringLiteral("there is no private folder to download it to"));
        return;
    }
    const std::string version = info.version.toStdString();
    // For version 2.1 the archive is Velmora-2.1.tar.gz, the folder velmora-update-2.1 and the new
    // bundle the entry Velmora inside that folder.
    const fs::path archive = temp / ("Velmora-" + version + ".tar.gz");
    const fs::path mount = temp / ("velmora-update-" + version);
    const fs::path newBundle = mount / "Velmora";
    const fs::path record = mountsRecord();
    const std::string link = info.url.toStdString();
    QThreadPool* pool = poolOf(this);

    // The steps are written last first, because each lambda captures the one that follows it. They
    // run as download, hash, unpack, signature check and swap.
    const auto checkSignature = [this, pool, mount, newBundle, version] {
        setPhase(QString::fromUtf8("Checking the signature\u2026"));
        const fs::path running = m_setup.bundle;
        offMain<std::optional<update::Failure>>(
            this, pool, [=] { return update::verifyRelease(newBundle, running, version); },
            [this, mount, newBundle](std::optional<update::Failure> failure) {
                std::error_code error;
                if (failure) {
                    // The unpacked release goes before the failure is shown. The error_code form
                    // does not throw if the removal fails.
                    fs::remove_all(mount, error);
                    failAndOpenPage(fromStd(failure->text()));
                    return;
                }
                setPhase(QString::fromUtf8("Installing\u2026"));
                const fs::path script = tempFolder() / "velmora-update.sh";
                try {
                    AtomicFile::write(script, update::installScript());
                } catch (const AtomicFile::Failure& failure) {
                    log(QStringLiteral("the swap was not written: ") + QString::fromLocal8Bit(std::strerror(failure.code())));
                    failAndOpenPage(QStringLiteral("the swap could not be written"));
                    return;
                }
                // The script takes its arguments by position: new bundle, bundle to replace,
                // unpack folder, log file, process id. This order must match installScript(). Only
                // a negative status is treated as a failure to start.
                const int status = update::runTool(
                    "/bin/bash", {script.string(), newBundle.string(), m_setup.bundle.string(), mount.string(),
                                  logPath().string(), std::to_string(m_setup.pid)});
                if (status < 0) {
                    failAndOpenPage(QStringLiteral("the swap could not be started"));
                    return;
                }
                // `installing` stays true until the application has gone.
                QTimer::singleShot(400, this, [this] {
                    if (m_setup.quit) m_setup.quit();
                });
            });
    };

    // Worked out here because the unpack job may only use captured values. The private folder is
    // known to exist by now, so this is a full path.
    const fs::path logFile = logPath();
    const auto unpack = [this, pool, archive, mount, newBundle, record, logFile, checkSignature] {
        setPhase(QString::fromUtf8("Installing\u2026"));
        offMain<bool>(
            this, pool, [=] { return update::unpackRelease(archive, mount, record, update::UpdateLog(logFile)); },
            [this, mount, newBundle, checkSignature](bool unpacked) {
                if (!unpacked) {
                    failAndOpenPage(fromStd(update::Failure{update::Failure::Kind::mountFailed, {}}.text()));
                    return;
                }
                std::error_code error;
                // Unpacking can succeed without giving the expected entry. This is found out
                // before the signature check, which needs a bundle to look at.
                if (!fs::exists(newBundle, error)) {
                    fs::remove_all(mount, error);
                    failAndOpenPage(fromStd(update::Failure{update::Failure::Kind::missingBundle, {}}.text()));
                    return;
                }
                checkSignature();
            });
    };

    const update::FeedTransfer::Limits limits = m_setup.download;
    // An empty string from the download means success, and other text is the reason shown to the
    // person.
    offMain<std::string>(
        this, pool, [=] { return update::FeedTransfer::download(link, archive, limits); },
        [this, pool, archive, digest, unpack](std::string error) {
            if (!error.empty()) {
                failAndOpenPage(fromStd(error));
                return;
            }
            setPhase(QString::fromUtf8("Verifying\u2026"));
            offMain<Digest>(
                this, pool,
                [archive]() -> Digest {
                    // The exception is caught inside the job, because it must not leave a pool
                    // thread, and travels back as text in Digest.
                    try {
                        return {update::sha256Hex(archive), {}};
                    } catch (const std::system_error& error) {
                        return {{}, error.code().message()};
                    }
                },
                [this, digest, unpack](Digest found) {
                    if (!found.error.empty()) {
                        // The system's own message goes to the log, while the person gets a
                        // plainer sentence.
                        log(QStringLiteral("the download was not read: ") + fromStd(found.error));
                        failAndOpenPage(QStringLiteral("the download could not be read"));
                    } else if (fromStd(found.hex) != digest) {
                        failAndOpenPage(fromStd(update::Failure{update::Failure::Kind::hashMismatch, {}}.text()));
                    } else {
                        // Reached only when the digest matches, so a different archive is not
                        // unpacked.
                        unpack();
                    }
                });
        });
}

void Updater::openInstallerPage()
{
    openPage([] {
        return QStringLiteral("Nothing on this computer could open the installer page, so its address is copied.");
    });
}

// Opens the offer's own link if it is on the origin, and otherwise asks the feed for one first.
// unopened supplies the sentence to show if no program could open the address.
void Updater::openPage(std::function<QString()> unopened)
{
    const auto open = [this, unopened = std::move(unopened)](const QString& address) {
        if (!m_setup.openURL) return;
        // The opener may call back later, when the updater could be gone, so the callback holds a
        // guarded pointer and checks it before use.
        QPointer<Updater> self(this);
        m_setup.openURL(QUrl(address), [self, unopened, address] {
            if (!self) return;
            // The address goes where the person can paste it elsewhere, and
            // a page that did not open is not left described as open.
            if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                gui->clipboard()->setText(address);
            self->setFailed(true);
            self->setPhase(unopened());
        });
    };
    const std::string origin = m_setup.origin.toStdString();
    if (m_available && UpdateManifest::onOrigin(m_available->url.toStdString(), origin)) {
        open(m_available->url);
        return;
    }
    // Without a usable offer the address comes from a pool job, so in this case the page opens
    // after openPage has returned.
    const long timeout = m_setup.requestTimeoutSeconds;
    offMain<std::string>(
        this, poolOf(this),
        [origin, timeout] {
            // The answer only picks a link on the download host; it is not believed.
            const auto answer = update::FeedTransfer::get(origin + "/mac/latest.json", timeout, kMostFeedBytes);
            if (answer.body) {
                const nlohmann::json json = JsonReader::parseOrDiscarded(*answer.body);
                // Text that does not parse gives a discarded value, which is not an object, so it
                // falls through to the folder address below.
                if (json.is_object()) {
                    const auto url = json.find("url");
                    if (url != json.end() && url->is_string() &&
                        UpdateManifest::onOrigin(url->get<std::string>(), origin))
                        return url->get<std::string>();
                }
            }
            // Used when there is no answer, no url string or a url off the origin, so open gets an
            // address in every case.
            return origin + "/mac/";
        },
        [open](std::string link) { open(fromStd(link)); });
}

} // namespace velmora::app
