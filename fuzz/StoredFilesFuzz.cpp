// Files the program keeps and reads back: the identity record, key files,
// defaults suites (with the notice stores kept in them), contact labels,
// pending checks and pending notifications. Each input is written as the
// file in a fresh folder of the process's private home and read from there.
#include "fuzz/Harness.h"

#include "VelmoraVault/Asks/ContactLabels.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/NotificationCentre.h"
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

// Checks and notifications are read against this one moment, so whether something counts as due
// does not depend on when the input is run.
const FixedClock fixedClock(Date{1'746'100'800});

} // namespace

// The decoder takes bytes directly, so this harness needs no folder or file.
VELMORA_FUZZ_HARNESS(stored_identity)
{
    fuzz::valueOrError([&] {
        const IdentityRecord record = IdentityRecord::decode(fuzz::bytesOf(data, size));
        (void)record;
    });
}

VELMORA_FUZZ_HARNESS(stored_keys)
{
    const auto folder = fuzz::freshFolder("keychain");
    FileKeyStore store(folder);
    const Bytes tag{'v', 'm', '.', 'k', 'e', 'y'};
    // The store itself names the file for the tag, so the lookup below lands on the input's bytes.
    // Writing under another name would only test a missing key.
    fuzz::writeFile(store.fileFor(tag), data, size);
    fuzz::valueOrError([&] {
        // Signing is tried only when the input yielded a key. The attributes are read either way,
        // unless a library failure has already ended the block.
        const auto found = store.find(tag);
        if (found.key)
            (void)store.sign(*found.key, Bytes{1, 2, 3}, "Sign", nullptr);
        (void)store.attributes(tag);
    });
}

VELMORA_FUZZ_HARNESS(stored_defaults)
{
    const auto folder = fuzz::freshFolder("defaults");
    fuzz::writeFile(folder / "standard.json", data, size);
    fuzz::valueOrError([&] {
        // The suite is shared by the three stores below, so they all work on the same data.
        const auto defaults = std::make_shared<FileDefaults>(Defaults::standardSuite, folder);
        // Every key the file names, through every typed read.
        const nlohmann::json json = JsonReader::parseOrDiscarded(fuzz::textOf(data, size));
        // Only a JSON object has names to look up; with any other input the typed reads are
        // skipped, but the stores are still tried.
        if (json.is_object()) {
            int keys = 0;
            for (const auto& [key, value] : json.items()) {
                // At most 64 keys go through the seven reads, 448 calls in all, so an input with
                // thousands of keys still ends quickly.
                if (++keys > 64)
                    break;
                (void)defaults->object(key);
                (void)defaults->boolean(key);
                (void)defaults->integer(key);
                (void)defaults->number(key);
                (void)defaults->string(key);
                (void)defaults->dictionary(key);
                (void)defaults->list(key);
            }
        }
        // The notice stores read their keys from the same suite.
        const KnownMarks known(defaults);
        (void)known.isKnown("0123456789abcdef");
        (void)known.label("0123456789abcdef");
        // The write follows the reads of the same store, so those see what the input held and the
        // write then goes on top of it.
        known.remember("fedcba9876543210");
        NotifyPrefs prefs(defaults);
        (void)prefs.sound();
        (void)prefs.haptic();
        (void)prefs.titles();
        (void)prefs.live();
        (void)prefs.detail();
        const DocumentTitles titles(defaults);
        (void)titles.title("abcd-efgh", prefs);
        // Both title calls take the preferences read from the input's own suite, so the input can
        // affect them as well as the stored titles.
        titles.remember("abcd-efgh", "Lease", prefs);
    });
}

VELMORA_FUZZ_HARNESS(stored_contact_labels)
{
    const auto file = fuzz::freshFolder("labels") / std::string(ContactLabels::fileName);
    fuzz::writeFile(file, data, size);
    fuzz::valueOrError([&] {
        // Loads the input, changes it, saves it and loads the result, so the reader also meets a
        // file written from whatever labels the input left behind. A library failure at any step
        // ends the input there.
        ContactLabels labels = ContactLabels::load(file);
        const Bytes key(91, 4);
        (void)labels.label(key);
        (void)labels.dealtWithRef(key);
        (void)labels.labelForRef("ref");
        labels.markDealtWith(key);
        labels.save(file);
        (void)ContactLabels::load(file);
    });
}

VELMORA_FUZZ_HARNESS(stored_pending_checks)
{
    const auto folder = fuzz::freshFolder("pending");
    fuzz::writeFile(folder / std::string(Requests::PendingChecks::fileName), data, size);
    fuzz::valueOrError([&] {
        // The constructor gets the folder and not the file, so the input has to be stored under
        // the class's own file name.
        const Requests::PendingChecks checks(folder, fixedClock);
        // Each id comes from the loaded entries, so the lookup is tried with the input's own ids.
        for (const auto& [id, entry] : checks.entries)
            (void)checks.entry(id);
    });
}

VELMORA_FUZZ_HARNESS(stored_notifications)
{
    const auto file = fuzz::freshFolder("notifications") / "notifications.json";
    fuzz::writeFile(file, data, size);
    fuzz::valueOrError([&] {
        // Here the class is given the file path itself, so the name is free to choose. takeDue
        // comes last, so the calls before it work on the state as it was loaded.
        NotificationCentre centre(file, fixedClock);
        (void)centre.pending();
        (void)centre.nextDue();
        (void)centre.actions("ask");
        (void)centre.takeDue();
    });
}
