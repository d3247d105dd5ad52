#pragma once

#include "Velmora/Update/Updater.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"

#include "tests/support/common/TempHome.h"
#include "tests/support/feed/FeedServer.h"
#include "tests/support/feed/Files.h"

#include <QCoreApplication>
#include <QUrl>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::app::testing {

namespace fs = std::filesystem;
using velmora::app::test::waitUntil;
using velmora::testing::readFile;
using velmora::testing::writeFile;

// The running application as the swap sees it: a process that waits until
// the updater asks it to quit, reaped here so that it really disappears.
struct StandInApp {
    pid_t pid = 0;
    std::thread reaper;
    StandInApp()
    {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        reaper = std::thread([p = pid] { int status = 0; ::waitpid(p, &status, 0); });
    }
    void quit() const { ::kill(pid, SIGTERM); }
    ~StandInApp()
    {
        ::kill(pid, SIGKILL);
        reaper.join();
    }
};

// A temporary home with an installed Velmora 1.3.2, a local feed signed by
// a test key, and an updater wired to both on an injected clock.
struct UpdaterWorld {
    velmora::test::TempHome home;
    velmora::testing::FeedServer feed;
    velmora::testing::FeedKey key;
    fs::path bundle = home.root() / "opt" / "Velmora";
    fs::path temp = home.root() / "run";
    fs::path marker = home.root() / "started.txt";
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    double clock = 1'800'000'000;
    int quits = 0;
    std::vector<QUrl> opened;
    // Nothing on this computer opens an address.
    bool nothingOpens = false;
    StandInApp app;
    std::unique_ptr<Updater> updater;

    explicit UpdaterWorld(QStringList arguments = {})
    {
        writeFile(bundle / "release.json", "{\"identifier\":\"com.corvane.velmora.mac\",\"version\":\"1.3.2\"}");
        writeFile(bundle / "bin" / "velmora", "#!/bin/sh\n", true);
        fs::create_directories(temp);
        Updater::Setup setup;
        setup.origin = QString::fromStdString(feed.origin());
        setup.tempFolder = temp;
        setup.bundle = bundle;
        setup.mountsRecord = home.root() / "update-mounts.txt";
        setup.defaults = defaults;
        setup.builtInKey = key.publicText();
        setup.now = [this] { return clock; };
        setup.quit = [this] {
            ++quits;
            app.quit();
        };
        setup.openURL = [this](const QUrl& url, std::function<void()> unopened) {
            opened.push_back(url);
            if (nothingOpens && unopened) unopened();
        };
        setup.pid = app.pid;
        setup.arguments = std::move(arguments);
        setup.manualAnswerMs = 100;
        setup.requestTimeoutSeconds = 5;
        // Test releases are a few kilobytes; a small bound keeps a runaway
        // download short.
        setup.download = {1 << 20, std::chrono::seconds(10)};
        updater = std::make_unique<Updater>(setup);
    }

    std::string archiveURL(const std::string& version = "1.4.0") const
    {
        return feed.origin() + "/mac/Velmora-" + version + ".tar.gz";
    }

    // Publishes a signed manifest; `digest` defaults to the served archive's.
    void publish(const std::string& version, const std::string& issuedAt = "2026-12-01T10:00:00Z",
                 std::optional<std::string> digest = std::nullopt, std::string url = {}, std::string extra = {})
    {
        if (url.empty()) url = archiveURL(version);
        const std::string archivePath = "/mac/Velmora-" + version + ".tar.gz";
        if (!digest) {
            const Bytes served = [&] {
                const fs::path file = home.root() / "served.tar.gz";
                const std::string body = readFile(file);
                return Bytes(body.begin(), body.end());
            }();
            digest = hexString(sha256(served));
        }
        const std::string text = "{\"version\":\"" + version + "\",\"url\":\"" + url + "\",\"sha256\":\"" + *digest +
                                 "\",\"issued_at\":\"" + issuedAt + "\"" + extra + "}";
        feed.put("/mac/latest.json", text);
        feed.put("/mac/latest.json.sig", key.signText(text) + "\n");
    }

    // Serves a release archive at its path (and keeps a copy for the digest).
    void serveRelease(velmora::testing::ReleaseArchive release)
    {
        release.marker = marker;
        const fs::path file = home.root() / "served.tar.gz";
        release.write(file);
        feed.put("/mac/Velmora-" + release.version + ".tar.gz", readFile(file));
    }

    std::string log() const { return readFile(temp / "velmora-update.log"); }

    // The log as a swap to `version` leaves it when it never finished.
    void leaveUnfinishedSwap(const std::string& version) const
    {
        writeFile(temp / "velmora-update.log", "== Sat Dec 12 UTC 2026 swap " +
                                                   (temp / ("velmora-update-" + version) / "Velmora").string() +
                                                   " -> " + bundle.string() + "\nrefused: no app pid\n");
    }

    void checkFeed()
    {
        bool done = false;
        updater->checkFeed([&] { done = true; });
        waitUntil([&] { return done; });
    }
};

} // namespace velmora::app::testing
