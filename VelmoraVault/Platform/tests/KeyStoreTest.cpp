/*
 * Checks the contract that the file and memory key stores share, then what the file store alone
 * has: folders, permissions, temporaries and damaged files. The first three tests loop over a
 * table of factories, so each assertion there has to hold for both stores. Keys are mostly
 * compared by their public point, which shows whether two references lead to the same key.
 * Failures come from statuses queued with failNext, from the scripted answers of the presence
 * gate, and from AtomicFile steps made to fail within a scope. Where a test uses the default
 * folder, its TempHome has to be made before the store.
 */
#include "VelmoraVault/Platform/KeyStore.h"

#include "VelmoraVault/Platform/Keychain.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Two distinct tags, so that a test can hold a key under each and move one over the other with
// retag.
const Bytes kCurrent = bytesOf("id.velmora.identity.v1");
const Bytes kPending = bytesOf("id.velmora.identity.pending.v1");
// The two accesses differ in both flag and accessibility, so comparing them tells which create
// call an entry came from.
const KeyAccess kPasscode{AccessFlag::privateKeyUsage | AccessFlag::devicePasscode,
                          Keychain::Accessibility::whenUnlockedThisDeviceOnly};
const KeyAccess kPresence{AccessFlag::privateKeyUsage | AccessFlag::userPresence,
                          Keychain::Accessibility::whenPasscodeSetThisDeviceOnly};

// make takes a folder and a gate for either store, so that one loop can drive both; the memory
// store's factory drops the folder. Tests that never sign pass a null gate.
struct Backend {
    const char* name;
    std::function<std::shared_ptr<KeyStore>(const fs::path&, std::shared_ptr<PresenceGate>)> make;
};

const Backend kBackends[] = {
    {"file",
     [](const fs::path& folder, std::shared_ptr<PresenceGate> gate) {
         return std::make_shared<FileKeyStore>(folder, std::move(gate));
     }},
    {"memory",
     [](const fs::path&, std::shared_ptr<PresenceGate> gate) { return std::make_shared<MemoryKeyStore>(std::move(gate)); }},
};

// A key that gives no public point yields empty bytes, which then show up as a mismatch against a
// real point. Two keys that both lack one would compare equal here.
Bytes publicOf(const KeyRef& key)
{
    return key.publicKeyX963().value_or(Bytes{});
}

} // namespace

TEST(KeyStoreTest, OneKeyPerTagWithItsAccessKept)
{
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        // A new home for each backend, so neither sees entries the other left.
        test::TempHome home;
        auto store = backend.make(home.dataHome() / "keychain", nullptr);

        // An empty store answers itemNotFound to all three calls. Removing what is not there is
        // reported rather than passed over as success.
        EXPECT_EQ(store->find(kCurrent).status, Keychain::itemNotFound);
        EXPECT_EQ(store->attributes(kCurrent).status, Keychain::itemNotFound);
        EXPECT_EQ(store->remove(kCurrent), Keychain::itemNotFound);

        auto made = store->create(kCurrent, kPasscode);
        ASSERT_TRUE(made.key.has_value());
        EXPECT_EQ(made.key->access(), kPasscode);

        // A second key under the same tag is refused; the first one stays.
        auto again = store->create(kCurrent, kPresence);
        ASSERT_TRUE(again.error.has_value());
        EXPECT_EQ(again.error->code, Keychain::duplicateItem);
        auto found = store->find(kCurrent);
        ASSERT_EQ(found.status, Keychain::success);
        EXPECT_EQ(publicOf(*found.key), publicOf(*made.key));
        EXPECT_EQ(*found.key, *made.key);
        // The refused create asked for kPresence. Still reading kPasscode shows that it did not
        // alter the stored access either.
        EXPECT_EQ(store->attributes(kCurrent).access, kPasscode);

        // Retagging replaces the target in one step.
        auto pending = store->create(kPending, kPresence);
        ASSERT_TRUE(pending.key.has_value());
        EXPECT_EQ(store->retag(kPending, kCurrent), Keychain::success);
        EXPECT_EQ(store->find(kPending).status, Keychain::itemNotFound);
        EXPECT_EQ(publicOf(*store->find(kCurrent).key), publicOf(*pending.key));
        // made.key is a reference taken before the move, so it must not compare equal to the key
        // that now holds the tag.
        EXPECT_FALSE(*store->find(kCurrent).key == *made.key);
        // The access travels with the key; kPasscode went with the entry that was replaced.
        EXPECT_EQ(store->attributes(kCurrent).access, kPresence);
        // The first retag emptied the source tag, so a second has nothing to move. It must not
        // touch the target while failing, which the successful removal below confirms.
        EXPECT_EQ(store->retag(kPending, kCurrent), Keychain::itemNotFound);

        EXPECT_EQ(store->remove(kCurrent), Keychain::success);
        EXPECT_EQ(store->find(kCurrent).status, Keychain::itemNotFound);
    }
}

TEST(KeyStoreTest, SigningGoesThroughTheGateAndVerifies)
{
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        test::TempHome home;
        auto gate = std::make_shared<ScriptedPresenceGate>();
        auto store = backend.make(home.dataHome() / "keychain", gate);
        auto key = *store->create(kCurrent, kPasscode).key;
        const Bytes message = bytesOf("message");

        // The answers are used in order, one for each question: the first sign call gets allow,
        // the second cancel.
        gate->script({PresenceAnswer::allow, PresenceAnswer::cancel});
        auto allowed = store->sign(key, message, "Sign it", nullptr);
        ASSERT_TRUE(allowed.signature.has_value());
        auto signature = p256::Signature::fromDER(*allowed.signature);
        ASSERT_TRUE(signature.has_value());
        // The SubjectPublicKeyInfo is rebuilt from the key's public point, so the check relies on
        // nothing else the store says about the key.
        EXPECT_TRUE(p256::verify(*signature, message, *p256::subjectPublicKeyInfo(publicOf(key))));

        auto cancelled = store->sign(key, message, "Sign it", nullptr);
        ASSERT_TRUE(cancelled.error.has_value());
        EXPECT_EQ(cancelled.error->code, Keychain::userCanceled);
        // The yes given to the first call is not carried over to the second. Each sign call asks
        // anew, so two calls make two requests.
        EXPECT_EQ(gate->requests().size(), 2u);

        store->failNext(KeyStore::Operation::sign, Keychain::param);
        // An allow is scripted so that the presence question cannot be what fails. The param code
        // can then come only from the injected status, whichever of the two the store looks at
        // first.
        gate->script({PresenceAnswer::allow});
        auto failed = store->sign(key, message, "Sign it", nullptr);
        ASSERT_TRUE(failed.error.has_value());
        EXPECT_EQ(failed.error->code, Keychain::param);
    }
}

TEST(KeyStoreTest, InjectedStatusesFailOneCallEach)
{
    for (const Backend& backend : kBackends) {
        SCOPED_TRACE(backend.name);
        test::TempHome home;
        auto store = backend.make(home.dataHome() / "keychain", nullptr);
        store->create(kCurrent, kPasscode);
        store->create(kPending, kPasscode);

        // All three statuses are queued before any call, which also shows that each is held for
        // its own operation and not used up by another.
        store->failNext(KeyStore::Operation::find, Keychain::interactionNotAllowed);
        store->failNext(KeyStore::Operation::retag, Keychain::io);
        store->failNext(KeyStore::Operation::remove, Keychain::io);
        EXPECT_EQ(store->find(kCurrent).status, Keychain::interactionNotAllowed);
        EXPECT_EQ(store->retag(kPending, kCurrent), Keychain::io);
        EXPECT_EQ(store->remove(kPending), Keychain::io);

        // Nothing moved, and the next calls go through.
        EXPECT_EQ(store->find(kCurrent).status, Keychain::success);
        // The find status was spent on the first find, and the failed retag and remove left both
        // entries where they were.
        EXPECT_EQ(store->find(kPending).status, Keychain::success);
        EXPECT_EQ(store->remove(kPending), Keychain::success);
    }
}

TEST(FileKeyStoreTest, KeysPersistInOwnerOnlyFiles)
{
    test::TempHome home;
    Bytes point;
    {
        FileKeyStore store; // the default folder under XDG_DATA_HOME
        // Only the public point outlives this scope. The store that made the key is gone before
        // the next one is opened, so the match below has to come from disk.
        point = publicOf(*store.create(kCurrent, kPasscode).key);
    }
    const fs::path folder = home.dataHome() / "velmora" / "keychain";
    FileKeyStore store;
    EXPECT_EQ(store.folder(), folder);
    auto found = store.find(kCurrent);
    ASSERT_EQ(found.status, Keychain::success);
    EXPECT_EQ(publicOf(*found.key), point);

    struct stat st {};
    ASSERT_EQ(::stat(store.fileFor(kCurrent).c_str(), &st), 0);
    // The mask drops the file type and special bits of st_mode and leaves the permissions: 0600
    // for the key file, 0700 for its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FileKeyStoreTest, FoldersAreTheOwnersAloneWhateverTheUmask)
{
    test::TempHome home;
    // With a umask of 0 nothing is taken off the mode a folder is made with, so 0700 can only come
    // from the store itself. The umask belongs to the whole process, which is why the old value is
    // put back straight after.
    const mode_t old = ::umask(0);
    {
        FileKeyStore store;
        // EXPECT rather than ASSERT: a failed ASSERT returns from the test at once and would leave
        // the process with a umask of 0.
        EXPECT_TRUE(store.create(kCurrent, kPasscode).key.has_value());
    }
    ::umask(old);
    // The folders made on the way to the keychain are not left open either.
    for (const fs::path& folder : {home.dataHome() / "velmora", home.dataHome() / "velmora" / "keychain"}) {
        SCOPED_TRACE(folder.string());
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // A keychain folder opened to others is closed again.
    const fs::path keychain = home.dataHome() / "velmora" / "keychain";
    // chmod is not subject to the umask, so the folder really is 0777 before the call that has to
    // close it.
    ASSERT_EQ(::chmod(keychain.c_str(), 0777), 0);
    std::string problem;
    EXPECT_TRUE(ensurePrivateFolder(keychain, problem)) << problem;
    struct stat st {};
    ASSERT_EQ(::stat(keychain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link is judged by the folder it leads to; something that is not a
    // folder at all is refused, and no key is written.
    const fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    fs::create_directory_symlink(elsewhere, home.root() / "linked");
    EXPECT_TRUE(ensurePrivateFolder(home.root() / "linked", problem)) << problem;
    // The mode is read through the target's own path, which shows that the change went through the
    // link to the folder.
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Another user's folder is never taken: one made here and handed to
    // "nobody" when this runs as the superuser, else a system folder.
    fs::path foreign = "/usr";
    // An ordinary user cannot give a folder away, but /usr is not theirs, so it serves as it is.
    // For the superuser /usr would count as their own and not be refused, so a folder is made and
    // handed over instead.
    if (::geteuid() == 0) {
        foreign = home.root() / "foreign";
        fs::create_directories(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    EXPECT_FALSE(ensurePrivateFolder(foreign, problem));
    // The message gives only the last component of the path, here "foreign" or "usr", not the
    // whole of it.
    EXPECT_EQ(problem, "The folder \"" + foreign.filename().string() + "\" is not this user's own.");
    std::ofstream(home.root() / "plain") << "not a folder";
    FileKeyStore plain(home.root() / "plain");
    // The constructor accepts a path that is not a folder. The refusal comes from create, as an
    // error with the io code and not as an exception.
    const auto refused = plain.create(kCurrent, kPasscode);
    EXPECT_FALSE(refused.key.has_value());
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->code, Keychain::io);
    EXPECT_EQ(refused.error->description, "The folder \"plain\" could not be made: something else has its name.");
    // The 12 characters of "not a folder" are all still there, so the file was neither truncated
    // nor replaced.
    EXPECT_EQ(fs::file_size(home.root() / "plain"), 12u);
}

TEST(FileKeyStoreTest, OpeningTheStoreSweepsKeysLeftInTemporaries)
{
    test::TempHome home;
    FileKeyStore first;
    ASSERT_TRUE(first.create(kCurrent, kPasscode).key.has_value());
    // A process killed between writing a key's temporary file and renaming
    // it leaves the whole private key behind under a temporary name.
    const fs::path stale =
        first.folder() / ("." + first.fileFor(kPending).filename().string() + ".tmp-0123456789abcdef");
    // The copy holds a whole, readable key, but under the temporary name of the file for kPending.
    fs::copy_file(first.fileFor(kCurrent), stale);
    // With this entry gone the stale copy is the only key in the folder, so finding a key under
    // either tag later would mean that the copy had been taken up.
    EXPECT_EQ(first.remove(kCurrent), Keychain::success);

    // Opening alone has to do the sweep: nothing is called on the new store before the file is
    // looked for.
    FileKeyStore reopened;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(reopened.find(kCurrent).status, Keychain::itemNotFound);
    EXPECT_EQ(reopened.find(kPending).status, Keychain::itemNotFound);
}

TEST(FileKeyStoreTest, DamagedFilesAreReportedAndNeverOverwritten)
{
    test::TempHome home;
    FileKeyStore store(home.dataHome() / "keychain");
    store.create(kCurrent, kPasscode);
    {
        std::ofstream out(store.fileFor(kCurrent), std::ios::trunc);
        out << "{\"privateKey\":\"AAAA\"}";
    }
    // The text is well-formed JSON that does not give a key. This must be told apart from
    // itemNotFound, or a caller would take a damaged key for one that never existed.
    EXPECT_EQ(store.find(kCurrent).status, Keychain::decode);
    auto made = store.create(kCurrent, kPasscode);
    ASSERT_TRUE(made.error.has_value());
    // The tag counts as taken because its file is there, whether or not it can be read, so create
    // does not replace what might still be recovered.
    EXPECT_EQ(made.error->code, Keychain::duplicateItem);

    // A key stored without access control reads back without one.
    auto pending = store.create(kPending, kPasscode);
    std::string text;
    ASSERT_EQ(readWholeFile(store.fileFor(kPending), text), FileRead::ok);
    // Keeps the stored JSON from the privateKey field on. With a "{" put back in front it is an
    // object again, without the fields written before it. This works only as long as the access
    // fields are written ahead of privateKey.
    auto json = text.substr(text.find("\"privateKey\""));
    {
        std::ofstream out(store.fileFor(kPending), std::ios::trunc);
        out << "{" << json;
    }
    auto found = store.find(kPending);
    ASSERT_EQ(found.status, Keychain::success);
    EXPECT_FALSE(found.key->access().has_value());
    EXPECT_EQ(store.attributes(kPending).status, Keychain::success);
    EXPECT_FALSE(store.attributes(kPending).access.has_value());
}

TEST(FileKeyStoreTest, AFailedWriteLeavesNoKeyAndAFailedMoveLeavesBoth)
{
    // Each step of the atomic write fails in turn, in a home of its own. The result has to be the
    // same whichever step it is: an io error and an empty folder.
    for (auto step : {AtomicFile::Step::create, AtomicFile::Step::write, AtomicFile::Step::flush,
                      AtomicFile::Step::close, AtomicFile::Step::rename}) {
        SCOPED_TRACE(std::string(stepName(step)));
        test::TempHome home;
        FileKeyStore store(home.dataHome() / "keychain");
        {
            AtomicFile::InjectedFailure inject(step);
            auto made = store.create(kCurrent, kPasscode);
            ASSERT_TRUE(made.error.has_value());
            EXPECT_EQ(made.error->code, Keychain::io);
        }
        EXPECT_EQ(store.find(kCurrent).status, Keychain::itemNotFound);
        // A default-constructed iterator is the end, so the distance is the number of entries, and
        // 0 means that no temporary was left either. The folder itself has to exist by now, or the
        // iterator would throw.
        EXPECT_EQ(std::distance(fs::directory_iterator(store.folder()), fs::directory_iterator()), 0);
    }

    test::TempHome home;
    FileKeyStore store(home.dataHome() / "keychain");
    auto current = *store.create(kCurrent, kPasscode).key;
    auto pending = *store.create(kPending, kPasscode).key;
    {
        AtomicFile::InjectedFailure inject(AtomicFile::Step::rename);
        // The key under the target tag must not be given up before the new one is in place, so a
        // failed rename leaves both tags with the keys they had.
        EXPECT_EQ(store.retag(kPending, kCurrent), Keychain::io);
    }
    EXPECT_EQ(publicOf(*store.find(kCurrent).key), publicOf(current));
    EXPECT_EQ(publicOf(*store.find(kPending).key), publicOf(pending));
}

// Another process may put an entry under the tag between the look for one and
// the write. A dangling link stands for it here: the look does not see it,
// but the name is taken. The store must refuse rather than replace it.
TEST(FileKeyStoreTest, AnEntryThatAppearsDuringCreateIsNotReplaced)
{
    velmora::test::TempHome home;
    FileKeyStore store;
    const Bytes tag = bytesOf("id.velmora.identity.v1");
    ASSERT_TRUE(store.create(bytesOf("other"), KeyAccess{}).key); // makes the folder
    const fs::path file = store.fileFor(tag);
    fs::create_symlink(home.root() / "elsewhere", file);

    const auto created = store.create(tag, KeyAccess{});
    EXPECT_FALSE(created.key);
    ASSERT_TRUE(created.error);
    // The code is the same as for a key that was there from the start, so a caller has one case to
    // handle.
    EXPECT_EQ(created.error->code, Keychain::duplicateItem);
    // is_symlink looks at the entry itself and not at its target, so it would be false if a key
    // file had been renamed over the link.
    EXPECT_TRUE(fs::is_symlink(file));
}

} } // namespace
