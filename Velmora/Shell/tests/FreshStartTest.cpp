// A first start on an account whose umask is 000: every folder the program
// makes under the data, config, cache and runtime folders is its owner's
// alone.
#include "Velmora/Notify/PushService.h"
#include "Velmora/Shell/SingleInstance.h"
#include "Velmora/Shell/VelmoraMacApp.h"
#include "Velmora/Update/Updater.h"
#include "VelmoraHome/Artefacts/ArtefactExport.h"
#include "VelmoraVault/Asks/ContactLabels.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Platform/SecretStore.h"
#include "VelmoraVault/Platform/TempFolder.h"
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "tests/support/common/ScopedVariable.h"
#include "tests/support/common/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include <sys/stat.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

namespace fs = std::filesystem;

using velmora::test::ScopedVariable;

// A gate that lets every use of a key through, as a person who says yes.
class YesGate final : public PresenceGate {
public:
    PresenceAnswer ask(const PresenceRequest&) override { return PresenceAnswer::allow; }
};

mode_t modeOf(const fs::path& folder)
{
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    return info.st_mode & 0777;
}

void runEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(FreshStartTest, EveryFolderTheProgramMakesIsTheOwnersAloneUnderAnOpenUmask)
{
    velmora::test::TempHome home;
    // Nothing of this user's exists yet but the runtime folder, which the
    // system makes at login.
    const fs::path fresh = home.root() / "fresh";
    const fs::path data = fresh / "data", config = fresh / "config", cache = fresh / "cache", run = fresh / "run";
    fs::create_directories(run);
    ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
    ScopedVariable dataHome("XDG_DATA_HOME", data.string());
    ScopedVariable configHome("XDG_CONFIG_HOME", config.string());
    ScopedVariable cacheHome("XDG_CACHE_HOME", cache.string());
    ScopedVariable runtime("XDG_RUNTIME_DIR", run.string());

    const std::shared_ptr<KeyStore> oldKeys = KeyStore::shared();
    const std::shared_ptr<SecretStore> oldSecrets = SecretStore::shared();
    const std::shared_ptr<Defaults> oldDefaults = Defaults::standard();
    const std::shared_ptr<PresenceGate> oldGate = PresenceGate::shared();
    const auto gate = std::make_shared<YesGate>();
    fs::path artefacts;
    const mode_t oldMask = ::umask(0);
    {
        // The stores a first start finds: files in the user's folders.
        KeyStore::setShared(std::make_shared<FileKeyStore>(std::nullopt, gate));
        SecretStore::setShared(std::make_shared<FileSecretStore>());
        Defaults::setStandard(std::make_shared<FileDefaults>());

        // The start-up path of main: the single-instance socket, the
        // application, its launch.
        SingleInstance instance;
        ASSERT_EQ(instance.start({}), SingleInstance::Start::running) << instance.refusal().toStdString();
        VelmoraMacApp velmora;
        PresenceGate::setShared(gate);
        velmora.launch({});
        runEventsUntil([] { return Updater::shared().started() && PushService::shared().started(); });
        ASSERT_TRUE(PushService::shared().started());

        // The updater as the installed application sets it up: its private
        // temporary folder and the list of unpacking folders in the data
        // folder.
        Updater::Setup setup;
        setup.origin = QStringLiteral("http://127.0.0.1:9");
        setup.defaults = std::make_shared<MemoryDefaults>();
        Updater updater(setup);
        updater.start();

        // The stores the screens open in their turn.
        auto store = ItemStore::openForThisDevice({});
        VaultItem item;
        item.id = Uuid::random();
        item.kind = ItemKind::secureNote;
        item.title = "Note";
        store->save(item);
        store->addAttachment(bytesOf("scan"), "scan.jpg", "image/jpeg");
        store->moveToTrash(store->itemRecord(item.id), "item", SystemClock::shared().now());
        NotificationCentre centre;
        NotificationRequest reminder;
        reminder.identifier = "reminder";
        reminder.title = "Velmora";
        reminder.body = "A reminder.";
        reminder.category = "VM_ASK";
        centre.add(reminder, 60);
        Requests::PendingChecks checks;
        checks.add(Requests::PendingChecks::Entry{"request", "0123456789abcdef", "fedcba9876543210", {},
                                                  SystemClock::shared().now(), std::nullopt});
        ContactLabels labels;
        labels.markDealtWith(bytesOf("a mark's key"));
        labels.save(ContactLabels::fileURL());
        EXPECT_EQ(SecretStore::shared()->add("velmora.test", "fresh", bytesOf("secret"),
                                             Keychain::Accessibility::whenUnlockedThisDeviceOnly),
                  Keychain::success);
        EXPECT_TRUE(Defaults::standard()->set("velmora.freshstart.v1", std::string("seen")));
        userCacheTempFolder();

        // The print-and-share files go to a folder of their own in the
        // person's folder for files to be handed on.
        ArtefactFolder folder;
        folder.write("mark.svg", bytesOf("<svg/>"));
        artefacts = folder.url();
        EXPECT_EQ(artefacts.parent_path(), cache / "velmora" / "tmp");
        EXPECT_EQ(modeOf(artefacts), 0700u);
        folder.remove();
    }
    ::umask(oldMask);
    PresenceGate::setShared(oldGate);
    KeyStore::setShared(oldKeys);
    SecretStore::setShared(oldSecrets);
    Defaults::setStandard(oldDefaults);

    std::set<fs::path> folders;
    for (const fs::path& top : {data, config, cache, run}) {
        ASSERT_TRUE(fs::is_directory(top)) << top;
        if (top != run) folders.insert(top);
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            if (entry.is_directory() && !entry.is_symlink()) folders.insert(entry.path());
        }
    }
    // The folders a first start is known to make are among those walked.
    for (const fs::path& expected :
         {data / "velmora", data / "velmora" / "keychain", data / "velmora" / "group", data / "velmora" / "vault",
          data / "velmora" / "vault" / "items", data / "velmora" / "vault" / "attachments",
          data / "velmora" / "vault" / "trash", config / "velmora", cache / "velmora" / "tmp", run / "velmora"}) {
        EXPECT_TRUE(folders.count(expected)) << expected;
    }
    for (const fs::path& folder : folders) EXPECT_EQ(modeOf(folder), 0700u) << folder;
}

} } // namespace
} // namespace velmora::app
