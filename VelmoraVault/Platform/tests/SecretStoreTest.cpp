/*
 * Holds the secret stores to one contract of keychain-like statuses, and the file-backed store to
 * further rules about what happens on disk. The shared test drives both kinds through the same
 * sequence of calls, each step building on the items left by the one before. The file tests then
 * go behind the store's back: they make single steps of an atomic write fail, overwrite an entry,
 * or put a link or fifo at the path fileFor gives, and check both the status and what remains on
 * disk.
 */
#include "VelmoraVault/Platform/SecretStore.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/Links.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

const std::string kService = "id.velmora.identity.record.v1";
const std::string kAccount = "record";

// One kind of store under test: the name labels failures, and make builds a new store. The folder
// matters to the file store only; the memory store ignores it, so both can be called alike.
struct Backend {
    const char* name;
    std::function<std::shared_ptr<SecretStore>(const fs::path&)> make;
};

const Backend kBackends[] = {
    {"file", [](const fs::path& folder) { return std::make_shared<FileSecretStore>(folder); }},
    {"memory", [](const fs::path&) { return std::make_shared<MemorySecretStore>(); }},
};

} // namespace

TEST(SecretStoreTest, AddUpdateReadDeleteWithTheKeychainStatuses)
{
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        test::TempHome home;
        auto store = backend.make(home.dataHome() / "keychain");

        // Nothing has been added yet. An update must report the missing item rather than create
        // it, which the add below proves by succeeding instead of finding a duplicate.
        EXPECT_EQ(store->read(kService, kAccount).status, Keychain::itemNotFound);
        EXPECT_EQ(store->update(kService, kAccount, bytesOf("x")), Keychain::itemNotFound);
        EXPECT_EQ(store->remove(kService, kAccount), Keychain::itemNotFound);

        EXPECT_EQ(store->add(kService, kAccount, bytesOf("first"), Keychain::Accessibility::afterFirstUnlockThisDeviceOnly),
                  Keychain::success);
        // The refused add asks for a different protection on purpose: the read further down must
        // still show the one from the first add.
        EXPECT_EQ(store->add(kService, kAccount, bytesOf("again"), Keychain::Accessibility::whenUnlockedThisDeviceOnly),
                  Keychain::duplicateItem);
        // Same service, other account: a separate item.
        EXPECT_EQ(store->add(kService, "other", Bytes{0, 255}, Keychain::Accessibility::whenUnlockedThisDeviceOnly),
                  Keychain::success);

        EXPECT_EQ(store->update(kService, kAccount, bytesOf("second")), Keychain::success);
        auto read = store->read(kService, kAccount);
        ASSERT_EQ(read.status, Keychain::success);
        // The update keeps the protection given when the item was added.
        EXPECT_EQ(read.item, (SecretStore::Item{bytesOf("second"), Keychain::Accessibility::afterFirstUnlockThisDeviceOnly}));
        EXPECT_EQ(store->read(kService, "other").item->data, (Bytes{0, 255}));

        // Empty data is a value and not a removal: the item still reads back, with no bytes in it.
        EXPECT_EQ(store->update(kService, kAccount, {}), Keychain::success);
        EXPECT_EQ(store->read(kService, kAccount).item->data, Bytes{});

        EXPECT_EQ(store->remove(kService, kAccount), Keychain::success);
        EXPECT_EQ(store->read(kService, kAccount).status, Keychain::itemNotFound);
        EXPECT_EQ(store->read(kService, "other").status, Keychain::success);

        // The injected status applies to one read only; the second read succeeds, which also shows
        // the item was not harmed.
        store->failNext(SecretStore::Operation::read, Keychain::interactionNotAllowed);
        EXPECT_EQ(store->read(kService, "other").status, Keychain::interactionNotAllowed);
        EXPECT_EQ(store->read(kService, "other").status, Keychain::success);
    }
}

TEST(FileSecretStoreTest, FailedWritesKeepTheOldItemAndDamageIsReported)
{
    test::TempHome home;
    FileSecretStore store; // default folder under XDG_DATA_HOME
    EXPECT_EQ(store.folder(), home.dataHome() / "velmora" / "keychain");
    ASSERT_EQ(store.add(kService, kAccount, bytesOf("old"), Keychain::Accessibility::afterFirstUnlockThisDeviceOnly),
              Keychain::success);

    // Each round makes a different step of the atomic write fail, up to the final rename. The
    // injection lasts for one round, and the single read after the loop shows that none of the
    // five failures replaced the old item.
    for (auto step : {AtomicFile::Step::create, AtomicFile::Step::write, AtomicFile::Step::flush,
                      AtomicFile::Step::close, AtomicFile::Step::rename}) {
        SCOPED_TRACE(std::string(stepName(step)));
        AtomicFile::InjectedFailure inject(step);
        EXPECT_EQ(store.update(kService, kAccount, Bytes(100000, 7)), Keychain::io);
    }
    EXPECT_EQ(store.read(kService, kAccount).item->data, bytesOf("old"));

    {
        std::ofstream out(store.fileFor(kService, kAccount), std::ios::trunc);
        // This is well-formed JSON, so the decode status has to come from judging the fields and
        // not from a parse error.
        out << "{\"accessible\":\"sometimes\",\"data\":\"b2xk\"}";
    }
    EXPECT_EQ(store.read(kService, kAccount).status, Keychain::decode);
    EXPECT_EQ(store.update(kService, kAccount, bytesOf("x")), Keychain::decode);
    // An add reports the damage too, rather than a duplicate, and does not write over the entry.
    // Only remove succeeds, so a damaged item can still be cleared away.
    EXPECT_EQ(store.add(kService, kAccount, bytesOf("x"), Keychain::Accessibility::afterFirstUnlockThisDeviceOnly),
              Keychain::decode);
    EXPECT_EQ(store.remove(kService, kAccount), Keychain::success);
}

// An entry that is a link of the person's own to their own file is read and
// updated through it, and stays a link; any other link is refused (an I/O
// failure) and neither it nor what it leads to changes.
TEST(FileSecretStoreTest, AnEntryIsALinkOnlyWhenItIsThePersonsOwn)
{
    const auto access = Keychain::Accessibility::afterFirstUnlockThisDeviceOnly;
    for (const test::LinkCase& c : test::linkCases()) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        FileSecretStore store;
        ASSERT_EQ(store.add("service", "other", bytesOf("x"), access), Keychain::success); // makes the folder
        // A second store in a folder of its own writes a genuine entry, whose bytes then serve as
        // the content behind the link. A refusal is thus owed to the link and not to an entry that
        // cannot be read.
        FileSecretStore source(home.root() / "made");
        ASSERT_EQ(source.add("service", "record", bytesOf("secret"), access), Keychain::success);
        const std::string entry = test::contentsOf(source.fileFor("service", "record"));
        const fs::path file = store.fileFor("service", "record");
        const fs::path leadsTo = home.root() / "elsewhere" / "record.json";
        test::plantLink(c, file, leadsTo, entry);

        const SecretStore::Read read = store.read("service", "record");
        EXPECT_EQ(read.status, c.followed ? Keychain::success : Keychain::io);
        EXPECT_EQ(store.update("service", "record", bytesOf("changed")), c.followed ? Keychain::success : Keychain::io);
        // Checked after the update in both outcomes: a rename onto the entry's own name would have
        // put a plain file where the link was.
        EXPECT_TRUE(fs::is_symlink(file));
        if (c.followed) {
            EXPECT_EQ(store.read("service", "record").item->data, bytesOf("changed"));
            EXPECT_NE(test::contentsOf(leadsTo), entry);
        } else if (fs::is_regular_file(leadsTo)) {
            EXPECT_EQ(test::contentsOf(leadsTo), entry);
        }
    }
}

// A link at an entry's name is not followed, and not replaced by an add.
TEST(FileSecretStoreTest, ALinkAtAnEntrysNameIsNeitherFollowedNorReplaced)
{
    velmora::test::TempHome home;
    FileSecretStore store;
    const auto access = Keychain::Accessibility::afterFirstUnlockThisDeviceOnly;
    ASSERT_EQ(store.add("service", "other", bytesOf("x"), access), Keychain::success); // makes the folder
    const std::filesystem::path file = store.fileFor("service", "record");
    // The link leads to nothing, so a write that followed it would create "elsewhere"; its absence
    // afterwards shows that the secret was not written there.
    std::filesystem::create_symlink(home.root() / "elsewhere", file);

    EXPECT_EQ(store.add("service", "record", bytesOf("secret"), access), Keychain::io);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_FALSE(std::filesystem::exists(home.root() / "elsewhere"));

    // Nor is a fifo there waited on.
    const std::filesystem::path fifo = store.fileFor("service", "fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a fifo for reading normally blocks until a writer opens it, and here none does. The
    // time limit turns such a wait into a failure, and a status other than io ends the run with
    // exit code 1.
    EXPECT_TRUE(velmora::test::returnsWithin(std::chrono::seconds(5), [&] {
        if (store.read("service", "fifo").status != Keychain::io) std::_Exit(1);
    }));
}

} } // namespace
