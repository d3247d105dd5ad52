/*
 * Cuts one write short in each of several file stores and checks that opening the store again
 * clears away what was left. A table gives each store its folder, a write and a way of opening;
 * one loop takes them in turn, with killWriteMidway to interrupt and temporaryFiles to look. The
 * entries share one VaultWorld, one fixed clock and one counter, so these are set up first and
 * stay alive until the loop ends.
 */
#include "VelmoraVault/Asks/ContactLabels.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Documents/SigningFiles.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Platform/SecretStore.h"
#include "VelmoraVault/Platform/TempFolder.h"
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Scanner/ScanLog.h"
#include "VelmoraVault/Update/Heal.h"
#include "VelmoraVault/Update/Release.h"
#include "VelmoraVault/Vault/tests/VaultWorld.h"
#include "tests/support/common/StoreFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmora::test {
namespace { namespace VELMORA_UNITY_ID {

namespace fs = std::filesystem;

// The fixed clock, the notes, the pending check and the scan entries all take their time from
// here, so their dates don't move with the day the test is run.
const Date kNow{1'797'066'000};

VaultItem note(const std::string& title)
{
    return VaultItem::make(Uuid::random(), ItemKind::secureNote, title, {}, {}, {}, {}, {}, {}, kNow, kNow);
}

// Every store that replaces its files atomically, each with one of its writes
// and the way it is opened at the next start. A write killed midway leaves a
// temporary copy of what it was writing (keys, labels, settings in plain);
// the next open must remove it.
TEST(KilledWrites, EveryStoreRemovesTheTemporaryFilesOfAKilledWriteWhenItOpens)
{
    // The world comes before the stores: the data and update folders below are built from its
    // home, and its own key store is the one the keys entry writes to.
    VaultWorld world;
    const FixedClock clock(kNow);
    const fs::path data = world.home.dataHome() / "velmora";

    FileSecretStore secrets;
    NotificationCentre centre(NotificationCentre::defaultFile(), clock);
    // The open step must use this same name, so that both work on the same settings.
    FileDefaults settings("killed");
    const auto items = ItemStore::openForThisDevice({}, nullptr, clock);
    Requests::PendingChecks checks(data, clock);
    const auto labelsFile = ContactLabels::fileURL();
    // The location is optional. The table reads its parent folder while it is being built, so the
    // test has to stop here when there is none.
    ASSERT_TRUE(labelsFile);
    const fs::path updates = world.home.root() / "run" / "velmora";
    fs::create_directories(updates);
    const ScanLog scans(data / "scan-log");
    SignedDocument signedDocument;
    signedDocument.code = "0a1b2c3d4e5f6789";
    signedDocument.title = "Lease";
    signedDocument.signed_at = "2026-12-12T09:00:00.000Z";
    // Shared by the writes and not reset between stores. Each write raises it first, so one that
    // runs twice uses, say, "account 1" and then "account 2", not the same content again.
    std::uint64_t n = 0;

    struct Store {
        const char* name;
        fs::path folder;
        std::function<void()> write;
        std::function<void()> open;
    };
    // The folders are worked out while the table is built, but the closures run only when the loop
    // calls them. They hold the locals above by reference.
    const Store stores[] = {
        {"secrets", secrets.folder(),
         [&] { secrets.add("service", "account " + std::to_string(++n), bytesOf("secret"), {}); },
         [] { FileSecretStore again; }},
        {"keys", world.store->folder(),
         [&] { world.store->create(bytesOf("key " + std::to_string(++n)), KeyAccess{}); },
         [] { FileKeyStore again; }},
        {"notifications", NotificationCentre::defaultFile().parent_path(),
         [&] {
             NotificationRequest request;
             request.identifier = "ask " + std::to_string(++n);
             request.title = "Velmora";
             request.body = "Someone is asking.";
             centre.add(request, 600);
         },
         [&] { NotificationCentre again(NotificationCentre::defaultFile(), clock); }},
        {"settings", settings.file().parent_path(), [&] { settings.set("count", std::int64_t(++n)); },
         [] { FileDefaults again("killed"); }},
        {"items", items->root(), [&] { items->save(note("Note " + std::to_string(++n))); },
         [&] { ItemStore::openForThisDevice({}, nullptr, clock); }},
        {"pending checks", data,
         [&] {
             // The time asked equals the clock's own time, so the entry has no age for the writer
             // or for the reopened store.
             Requests::PendingChecks::Entry entry;
             entry.requestID = "request " + std::to_string(++n);
             entry.subject = "9aec2ec9588bbb27";
             entry.code = "0a1b2c3d4e5f6789";
             entry.askedAt = kNow;
             checks.add(entry);
         },
         [&] { Requests::PendingChecks again(data, clock); }},
        {"contact labels", labelsFile->parent_path(),
         [&] {
             ContactLabels labels;
             labels.contacts["key " + std::to_string(++n)] = ContactLabels::Contact{"Label", true, "ref"};
             labels.save(labelsFile);
         },
         [&] { ContactLabels::load(labelsFile); }},
        {"update folder", updates,
         [&] { update::recordMount(updates / ("velmora-update-" + std::to_string(++n)), updates / "update-mounts.txt"); },
         [&] { update::heal(updates / "velmora-update.log", updates, updates / "update-mounts.txt", "1.3.2", "host"); }},
        {"scan log", scans.directory(),
         [&] {
             ScanLog::Entry entry;
             entry.still = ScanLog::Still{1, 1, 1, 1, std::nullopt, ""};
             scans.write(entry, ScanLog::Gray{1, 1, {0}}, std::nullopt, kNow.adding(double(++n)));
         },
         [&] { ScanLog again(data / "scan-log"); }},
        {"signing copies", userCacheTempFolder(),
         [&] {
             // Only the title changes from write to write. The code stays the same, so it is one
             // document's copy that is written again.
             signedDocument.title = "Lease " + std::to_string(++n);
             recordFileURL(signedDocument);
         },
         [] { userCacheTempFolder(); }},
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.name);
        // These two checks give the last one its meaning: if no write was cut short, or none left
        // a temporary file, an empty folder after opening would prove nothing. A failure here ends
        // the whole test, so later stores are not tried.
        ASSERT_TRUE(killWriteMidway(store.folder, store.write)) << "no write was caught midway";
        ASSERT_FALSE(temporaryFiles(store.folder).empty());
        store.open();
        // Compared with an empty list so that a failure prints the names of the files left over.
        EXPECT_EQ(temporaryFiles(store.folder), std::vector<std::string>{});
    }
}

} } // namespace
} // namespace velmora::test
