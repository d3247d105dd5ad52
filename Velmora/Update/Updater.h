#pragma once

#include "Velmora/Frame/AddressOpener.h"
#include "VelmoraVault/Update/FeedTransfer.h"
#include "VelmoraVault/Update/Heal.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

namespace velmora {
class Defaults;
}

namespace velmora::app {

// The application's one self-updater: what the feed offers, the progress and
// outcome of an install, the answer of a manual check and the notice left by
// an unfinished earlier update. Lives on the main thread; every setter stores
// an equal value silently and notifies `changed` once on a real change.
class Updater : public QObject {
    Q_OBJECT
public:
    // The offer as the model keeps it.
    struct Info {
        QString version;
        QString url;
        std::optional<QString> notes;
        std::optional<QString> sha256;
        friend bool operator==(const Info&, const Info&) = default;
    };

    // Where the updater reaches the world; tests replace every part.
    struct Setup {
        // "https://" + the download host; a local feed in tests.
        QString origin;
        // This user's private temporary folder (log, script, download,
        // unpacking); empty means the platform's.
        std::filesystem::path tempFolder;
        // The running application folder ".../Velmora".
        std::filesystem::path bundle;
        // The record of unpacking folders; empty means the platform's.
        std::filesystem::path mountsRecord;
        std::shared_ptr<Defaults> defaults;
        // The built-in manifest key, standard base64 of 32 bytes.
        std::string builtInKey;
        // Seconds since 1970 on the wall clock.
        std::function<double()> now;
        // Asks the application to end once the swap script has been started.
        std::function<void()> quit;
        // Opens the installer page, and says when nothing here could.
        AddressOpener openURL;
        // The process the swap script waits for.
        qint64 pid = 0;
        QStringList arguments;
        // How long a manual check's answer stays.
        int manualAnswerMs = 6000;
        long requestTimeoutSeconds = 15;
        // The bound and deadline of the release download.
        update::FeedTransfer::Limits download = update::FeedTransfer::Limits::release();
        // The clean-up after an update that never finished, run off the main
        // thread at the start.
        std::function<std::optional<std::string>(
            const std::filesystem::path& log, const std::filesystem::path& tempFolder,
            const std::filesystem::path& mountsRecord, std::string_view runningVersion, std::string_view downloadHost)>
            heal = update::heal;
    };

    static constexpr int kPeriodSeconds = 14400;
    static constexpr int kActiveLeastSeconds = 3600;

    static Setup productionSetup();
    // Replaces the setup `shared` will be made with; only before its first use.
    static void configureShared(Setup setup);
    static Updater& shared();

    explicit Updater(Setup setup, QObject* parent = nullptr);
    ~Updater() override;

    const Setup& setup() const { return m_setup; }
    // The download host, as the texts name it.
    QString host() const;
    QString runningVersion() const;
    std::filesystem::path tempFolder() const;
    std::filesystem::path logPath() const;
    std::filesystem::path mountsRecord() const;

    // Fields.
    const std::optional<Info>& available() const { return m_available; }
    bool dismissed() const { return m_dismissed; }
    bool installing() const { return m_installing; }
    const std::optional<QString>& phase() const { return m_phase; }
    bool failed() const { return m_failed; }
    const std::optional<QString>& manualStatus() const { return m_manualStatus; }
    const std::optional<QString>& notice() const { return m_notice; }
    QTimer* periodic() const { return m_periodic; }
    double lastAutoCheck() const { return m_lastAutoCheck; }

    void setAvailable(std::optional<Info> value);
    void setDismissed(bool value);
    void setInstalling(bool value);
    void setPhase(std::optional<QString> value);
    void setFailed(bool value);
    void setManualStatus(std::optional<QString> value);
    void setNotice(std::optional<QString> value);

    // Appends a timed line to the update log; never fails.
    void log(const QString& text) const;
    // Ends an install with the sentence.
    void fail(const QString& sentence);

    // Heals, starts the four-hourly timer, the check on becoming active and
    // the launch check, and the proof run when asked; once per run. Every
    // fetch of the feed asked for before the heal has finished waits for it.
    void start();
    bool started() const { return m_periodic != nullptr; }
    // The manual check behind "Check for Updates…".
    void check();
    int checksStarted() const { return m_checks; }
    // A check when at least `leastSeconds` passed since the last automatic one.
    void autoCheck(double leastSeconds, std::function<void()> done = {});
    // One fetch of the feed and its consequences; `done` runs on the main
    // thread afterwards, whatever happened.
    void checkFeed(std::function<void()> done = {});
    // How a fetch of the feed ended.
    enum class FeedRead {
        // Read, and its manifest believed.
        believed,
        // No answer: the site was not reached.
        notReached,
        // The site answered, but with an error in place of a file.
        notServed,
        // Both files came, but the manifest was refused.
        notBelieved,
    };
    // The same fetch, telling `done` how it ended. Asked for while the
    // start's heal runs, it begins once the heal has finished.
    void readFeed(std::function<void(FeedRead)> done);
    void prove(std::function<void()> done = {});
    // The trusted keys' texts, built-in key first.
    std::vector<std::string> trustedKeyTexts() const;

    // Turns the offer into a running new version; does nothing without one.
    void install();
    // Opens the installer page; when nothing on this computer can, its
    // address is copied and the failure sentence says so.
    void openInstallerPage();

signals:
    void changed();

private:
    void failAndOpenPage(const QString& error);
    // Opens the page; when nothing here could, its address is copied and
    // `unopened` gives the sentence shown.
    void openPage(std::function<QString()> unopened);
    void becameActive();

    Setup m_setup;
    std::optional<Info> m_available;
    bool m_dismissed = false;
    bool m_installing = false;
    std::optional<QString> m_phase;
    bool m_failed = false;
    std::optional<QString> m_manualStatus;
    std::optional<QString> m_notice;
    QTimer* m_periodic = nullptr;
    double m_lastAutoCheck;
    int m_checks = 0;
    // From the start until its heal has finished. The heal removes the
    // archive of a swap that never finished and the folders it was unpacked
    // into, the very files a download of that version writes; so no fetch,
    // and so no install that follows one, begins before it is done. The
    // fetches asked for meanwhile wait here, in the order asked.
    bool m_healing = false;
    std::vector<std::function<void()>> m_afterHeal;
};

} // namespace velmora::app
