// The details model over this computer's sealed item store, in a fresh home
// with a memory key store.
#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Details/ItemsView.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Details/tests/AnsweringGate.h"

#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "VelmoraVault/Vault/VaultCrypto.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

// A fresh home with its own gate, key store and model for one test. The key store is made from the
// gate, so the gate has to be declared before it. The model is a member too, so it is built before
// the constructor body runs: the shared key store and gate set there serve the calls made on the
// model later, not its construction.
struct World {
    World()
    {
        // These replace whatever an earlier World set as shared, so with two Worlds alive at once
        // the calls would reach the gate of the later one. The tests that need several Worlds give
        // each its own scope.
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
    }

    // Waits in the event loop for up to 20 seconds, so that work posted back to this thread can
    // run. A finished unlock need not be a successful one: a declined one finishes too, so each
    // caller checks unlocked() itself. A failed ASSERT here returns from this helper only, and the
    // calling test goes on.
    void unlock()
    {
        QFuture<void> done = model.unlock(IdentityKey::authContext("Open my details", 120));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    }

    // The model's store folder, written at the clock's times.
    ItemStore storeAt(const Clock& clock) const
    {
        // Needs an earlier successful unlock, because store() is null until then and is
        // dereferenced here without a check.
        const ItemStore& opened = *model.store();
        const Bytes mine = opened.myWrappingKey();
        // Same folder, wrapping key and index key as the model's store, so the model can open what
        // this one writes. The list of recipients holds a copy of the key, since the function
        // object lives on after this call returns.
        return ItemStore(opened.root(), mine, opened.key(), [mine] { return std::vector<Bytes>{mine}; }, clock);
    }

    // The time given here does not decide the order of the list. The first test passes 0 for every
    // item and still gets them in the order of the store's clock, because a save stamps its own
    // time. The random id keeps items with equal titles apart.
    static VaultItem item(ItemKind kind, std::string title, double updated)
    {
        VaultItem out;
        out.id = Uuid::random();
        out.kind = kind;
        out.title = std::move(title);
        out.createdAt = Date{updated};
        out.updatedAt = Date{updated};
        return out;
    }

    static std::vector<std::string> titles(const std::vector<VaultItem>& items)
    {
        std::vector<std::string> out;
        for (const VaultItem& item : items) out.push_back(item.title);
        return out;
    }

    velmora::test::IdentityWorld world;
    std::shared_ptr<test::AnsweringGate> gate = std::make_shared<test::AnsweringGate>();
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>(gate);
    ItemsModel model;
};

// The sentence the list shows about details that do not open, or nothing.
QString unreadableSentence(const ItemsView& view)
{
    // Looked up anew on every call, because the view has no such label while everything opens. An
    // empty string therefore means that no sentence is shown.
    const auto* said = view.findChild<KitText*>(QStringLiteral("itemsUnreadable"));
    return said ? said->text() : QString();
}

// Follows one model through a first unlock, a second one over items written behind its back, a
// save, a delete and a lock.
TEST(ItemsModel, UnlocksReadsSortsAndReopensQuietly)
{
    World w;
    w.unlock();
    EXPECT_TRUE(w.model.unlocked());
    EXPECT_TRUE(w.model.items().empty());
    EXPECT_NE(w.model.store(), nullptr);
    // The person was asked once, with the caller's reason.
    EXPECT_EQ(w.gate->prompts(), std::vector<std::string>{"Open my details"});

    // Items stored straight into the same folder at set times, two at the
    // same time: those keep the index's order, the later time comes first.
    FixedClock clock(Date{1000});
    ItemStore store = w.storeAt(clock);
    store.save(World::item(ItemKind::secureNote, "older", 0));
    clock.set(Date{2000});
    store.save(World::item(ItemKind::membership, "same one", 0));
    store.save(World::item(ItemKind::insurance, "same two", 0));
    clock.set(Date{3000});
    store.save(World::item(ItemKind::visa, "newest", 0));
    // The index's own order, kept to compare the two items saved at 2000 with the model's list.
    const std::vector<ItemStore::Summary> summaries = store.summaries();

    // Attached after the first unlock, so they count the second one alone. The model is already
    // unlocked, which gives no unlockedChanged, while the list is read again and reported once.
    QSignalSpy unlocked(&w.model, &ItemsModel::unlockedChanged);
    QSignalSpy items(&w.model, &ItemsModel::itemsChanged);
    w.unlock();
    EXPECT_EQ(unlocked.count(), 0);
    EXPECT_EQ(items.count(), 1);
    EXPECT_FALSE(w.model.busy());
    ASSERT_EQ(w.model.items().size(), 4u);
    EXPECT_EQ(w.model.items()[0].title, "newest");
    EXPECT_EQ(w.model.items()[3].title, "older");
    std::vector<std::string> tied;
    // The order of the two tied titles is taken from the index rather than written out, so the
    // test asks only that the model's sort leaves equal times as it found them.
    for (const ItemStore::Summary& s : summaries)
        if (s.updatedAt.secondsSince1970 == 2000) tied.push_back(s.title);
    EXPECT_EQ((std::vector<std::string>{w.model.items()[1].title, w.model.items()[2].title}), tied);

    // A save stamps the item now, which moves it to the top.
    w.model.save(w.model.items()[3]);
    // The item had been stamped 1000 and was last of four. The model stamps it with the real time,
    // far beyond 3000, so it passes "newest".
    EXPECT_EQ(w.model.items()[0].title, "older");
    EXPECT_EQ(w.model.error(), std::nullopt);

    w.model.deleteItem(w.model.items()[0]);
    EXPECT_EQ(World::titles(w.model.items()), (std::vector<std::string>{"newest", tied[0], tied[1]}));

    // Locking drops the store and the list as well as the flag, unlike a declined unlock, which
    // leaves both in place.
    w.model.lock();
    EXPECT_FALSE(w.model.unlocked());
    EXPECT_EQ(w.model.store(), nullptr);
    EXPECT_TRUE(w.model.items().empty());
}

// Covers add() both locked and unlocked, and the fields each kind starts with.
TEST(ItemsModel, AddGivesStarterFieldsAndAKindName)
{
    World w;
    // Locked: the item comes back built, nothing is stored or reported.
    const VaultItem locked = w.model.add(ItemKind::passport, "");
    EXPECT_EQ(locked.title, "Passport");
    EXPECT_EQ(locked.fields.size(), 5u);
    EXPECT_EQ(w.model.error(), std::nullopt);
    EXPECT_EQ(w.model.store(), nullptr);

    w.unlock();
    const VaultItem birth = w.model.add(ItemKind::birthCertificate, "");
    EXPECT_EQ(birth.title, "Birth certificate");
    ASSERT_EQ(birth.fields.size(), 2u);
    EXPECT_EQ(birth.fields[0].key, "legal_name");
    EXPECT_EQ(birth.fields[1].key, "date_of_birth");
    for (const Field& field : birth.fields) {
        // Starter fields are empty places to fill in: no text yet, marked as entered by the
        // person, and not disclosed to anyone.
        EXPECT_EQ(field.value, FieldValue::text(""));
        EXPECT_EQ(field.provenance, Provenance{Provenance::SelfEntered{}});
        EXPECT_FALSE(field.hasBeenDisclosed);
    }
    ASSERT_EQ(w.model.items().size(), 1u);
    EXPECT_EQ(w.model.items()[0].id, birth.id);

    const VaultItem licence = w.model.add(ItemKind::driversLicence, "  Mine  ");
    // Only an empty title is replaced by the name of the kind. Any other is kept as given, here
    // with its outer spaces.
    EXPECT_EQ(licence.title, "  Mine  ");
    ASSERT_EQ(licence.fields.size(), 4u);
    EXPECT_EQ(licence.fields[2].label, "License number");
    EXPECT_EQ(licence.fields[2].key, "document_number");
    // These kinds have no starter fields, so the answer is an empty list and not a failure.
    for (const ItemKind kind : {ItemKind::password, ItemKind::secureNote, ItemKind::paymentCard,
                                ItemKind::recoveryPhrase, ItemKind::oneTimeCodeSeed, ItemKind::signedDocument})
        EXPECT_TRUE(ItemsModel::starterFields(kind).empty());
    EXPECT_EQ(ItemsModel::starterFields(ItemKind::professionalCertification).front().second, "What it certifies");
}

// The same document is stored under two ids, at 1000 and 2000, with a note between them at 1500.
// items() holds all three, detailItems() only the note, and itemFor() has to choose between the
// two copies.
TEST(ItemsModel, SignedDocumentsStayOutOfTheDetailsAndAreFoundByStatement)
{
    World w;
    w.unlock();
    SignedDocument document;
    document.title = "Lease";
    document.statement_b64url = "c3RhdGVtZW50";
    const Uuid older = Uuid::random();
    const Uuid newer = Uuid::random();
    FixedClock clock(Date{1000});
    ItemStore store = w.storeAt(clock);
    store.save(document.vaultItem(older, Date{1000}));
    clock.set(Date{1500});
    store.save(World::item(ItemKind::secureNote, "note", 1500));
    clock.set(Date{2000});
    store.save(document.vaultItem(newer, Date{2000}));
    // The items were written through another store object, so the model does not list them until
    // it reads the folder again.
    w.model.reload();
    ASSERT_EQ(w.model.items().size(), 3u);
    ASSERT_EQ(w.model.items()[0].kind, ItemKind::signedDocument);
    EXPECT_EQ(World::titles(w.model.detailItems()), (std::vector<std::string>{"note"}));
    const std::optional<VaultItem> found = w.model.itemFor(document);
    ASSERT_TRUE(found.has_value());
    // Both copies carry the same statement; the one stored at 2000 wins over the one stored at
    // 1000.
    EXPECT_EQ(found->id, newer);
    SignedDocument other = document;
    // The title is still "Lease", so finding nothing shows that the statement is compared and not
    // the title.
    other.statement_b64url = "b3RoZXI";
    EXPECT_FALSE(w.model.itemFor(other).has_value());
    w.model.lock();
    EXPECT_FALSE(w.model.itemFor(document).has_value());
}

TEST(ItemsModel, ADeclinedUnlockLeavesTheDetailsLocked)
{
    {
        SCOPED_TRACE("new model");
        World w;
        w.gate->answerWith(PresenceAnswer::cancel);
        // Two changes are expected: busy when the unlock starts and no longer busy when it is
        // declined. Without the second, the screen would stay busy.
        QSignalSpy busy(&w.model, &ItemsModel::busyChanged);
        w.unlock();
        EXPECT_FALSE(w.model.unlocked());
        EXPECT_EQ(w.model.store(), nullptr);
        EXPECT_TRUE(w.model.items().empty());
        EXPECT_EQ(w.model.error(), QStringLiteral("Confirmation was declined, so your details stayed locked."));
        EXPECT_FALSE(w.model.busy());
        EXPECT_EQ(busy.count(), 2);
    }
    {
        SCOPED_TRACE("after an earlier unlock");
        World w;
        w.unlock();
        w.model.add(ItemKind::visa, "");
        // Held to show that the declined unlock leaves the very same store object in place. After
        // such a decline unlocked() is false while store() is not null and the item is still
        // listed, so a caller must not take one for the other.
        const std::shared_ptr<ItemStore> earlier = w.model.store();
        w.gate->answerWith(PresenceAnswer::cancel);
        w.unlock();
        EXPECT_FALSE(w.model.unlocked());
        EXPECT_EQ(w.model.store(), earlier);
        EXPECT_EQ(w.model.items().size(), 1u);
        // A later success clears the sentence.
        w.gate->answerWith(PresenceAnswer::allow);
        w.unlock();
        EXPECT_EQ(w.model.error(), std::nullopt);
        EXPECT_TRUE(w.model.unlocked());
    }
}

// Takes the count of unreadable details through four states: with the index, without it, after an
// add has written it again, and after the damaged files are gone. The view is checked along with
// the model.
TEST(ItemsModel, ADetailThatDoesNotOpenIsCountedAndTheOthersStayListed)
{
    World w;
    w.unlock();
    FixedClock clock(Date{1000});
    ItemStore store = w.storeAt(clock);
    const VaultItem kept = World::item(ItemKind::membership, "Club", 0);
    const VaultItem cut = World::item(ItemKind::passport, "Passport", 0);
    const VaultItem document = World::item(ItemKind::signedDocument, "Lease", 0);
    for (const VaultItem& item : {kept, cut, document}) store.save(item);
    // Two item files cut short: a detail and a signed document, which the
    // document screens show rather than the details list.
    for (const VaultItem& item : {cut, document}) {
        const std::filesystem::path file = store.itemFile(item.id);
        // Half of the file is left, so it exists and is found but its content cannot be opened.
        std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    }

    // Built before the second unlock, so the sentence can appear only if the view follows the
    // model's changes.
    ItemsView view(w.model, [] {});
    view.resize(600, 800);
    w.unlock();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.model.unlocked());
    EXPECT_EQ(World::titles(w.model.items()), std::vector<std::string>{"Club"});
    // With the index in place only the passport counts. The signed document is damaged too, but it
    // is left out of the count for details.
    EXPECT_EQ(w.model.unreadableDetails(), 1);
    const auto* said = view.findChild<KitText*>(QStringLiteral("itemsUnreadable"));
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(), QStringLiteral("1 detail could not be opened."));

    // Without its index every item is listed again from the files; the two
    // cut short are still counted.
    std::filesystem::remove(store.indexFile());
    w.unlock();
    QCoreApplication::processEvents();
    EXPECT_EQ(World::titles(w.model.items()), std::vector<std::string>{"Club"});
    // With the index gone, the damaged document is no longer told apart from a detail, so the
    // count goes from 1 to 2.
    EXPECT_EQ(w.model.unreadableDetails(), 2);
    EXPECT_EQ(view.findChild<KitText*>(QStringLiteral("itemsUnreadable"))->text(),
              QStringLiteral("2 details could not be opened."));

    // Adding a detail writes the index again; the two that do not open are
    // still counted, not dropped.
    w.model.add(ItemKind::visa, "");
    QCoreApplication::processEvents();
    EXPECT_EQ(w.model.error(), std::nullopt);
    // Visa is stamped with the real time and Club with 1000, so Visa comes first.
    EXPECT_EQ(World::titles(w.model.items()), (std::vector<std::string>{"Visa", "Club"}));
    EXPECT_EQ(unreadableSentence(view), QStringLiteral("2 details could not be opened."));

    // Once every detail opens again, the sentence goes.
    std::filesystem::remove(store.itemFile(cut.id));
    std::filesystem::remove(store.itemFile(document.id));
    w.model.reload();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.model.unreadableDetails(), 0);
    // At zero the label itself is gone, not merely emptied, which is why the lookup has to give
    // null.
    EXPECT_EQ(view.findChild<KitText*>(QStringLiteral("itemsUnreadable")), nullptr);
}

// An index that is present but cannot be opened must not stop the unlock. The list is built from
// the item files instead, and the next add has to work on top of that.
TEST(ItemsModel, AnIndexThatDoesNotOpenIsListedAgainFromTheDetails)
{
    const struct {
        const char* why;
        // Changes the decoded record, which is then encoded again. The file therefore still
        // parses, and the failure comes when the index is opened, not when it is decoded.
        std::function<void(ItemStore::Record&)> spoil;
    } cases[] = {
        {"one ciphertext byte changed", [](ItemStore::Record& record) { record.sealed.ciphertext[13] ^= 1; }},
        {"sealed for another computer",
         [](ItemStore::Record& record) {
             // A key pair made on the spot, whose private half is not kept. The index is then
             // soundly sealed, but this computer's key is not among its recipients.
             const Bytes other = *p256::subjectPublicKeyInfo(p256::PrivateKey::generate()->publicKeyX963());
             record.sealed = MultiRecipient::seal(bytesOf("{}"), {other}, Date{1000});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        World w;
        w.unlock();
        FixedClock clock(Date{1000});
        ItemStore store = w.storeAt(clock);
        store.save(World::item(ItemKind::membership, "Club", 0));
        clock.set(Date{2000});
        const VaultItem cut = World::item(ItemKind::passport, "Passport", 0);
        store.save(cut);
        const std::filesystem::path file = store.itemFile(cut.id);
        std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
        std::ifstream in(store.indexFile(), std::ios::binary);
        ItemStore::Record index = ItemStore::decodeRecord(Bytes(std::istreambuf_iterator<char>(in), {}));
        c.spoil(index);
        AtomicFile::write(store.indexFile(), ItemStore::encodeRecord(index));

        ItemsView view(w.model, [] {});
        view.resize(600, 800);
        w.unlock();
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.model.unlocked());
        // The fallback is silent: no error is shown for the index, only the count for the passport
        // that was cut short.
        EXPECT_EQ(w.model.error(), std::nullopt);
        EXPECT_EQ(World::titles(w.model.items()), std::vector<std::string>{"Club"});
        EXPECT_EQ(unreadableSentence(view), QStringLiteral("1 detail could not be opened."));

        w.model.add(ItemKind::visa, "");
        QCoreApplication::processEvents();
        EXPECT_EQ(w.model.error(), std::nullopt);
        EXPECT_EQ(World::titles(w.model.items()), (std::vector<std::string>{"Visa", "Club"}));
        EXPECT_EQ(unreadableSentence(view), QStringLiteral("1 detail could not be opened."));
    }
}

// What a failure says to the person is never a case name meant for a log.
TEST(ItemsModelTest, FailuresAreToldInWordsNotCaseNames)
{
    // Exception pointers let failures of different types share one table. The inner text and the
    // status number given to two of them must not show up in the sentences.
    const std::vector<std::pair<std::exception_ptr, QString>> cases = {
        {std::make_exception_ptr(velmora::VaultCrypto::Failure::underlying("EVP_PKEY_derive failed")),
         QStringLiteral("The operation couldn't be completed. (The key that opens your details could not be used.)")},
        {std::make_exception_ptr(velmora::VaultCrypto::Failure::keychain(-25300)),
         QStringLiteral("The operation couldn't be completed. (The key that opens your details could not be read.)")},
        {std::make_exception_ptr(velmora::VaultCrypto::Failure::corrupt()),
         QStringLiteral("The operation couldn't be completed. (A detail is damaged, or was not locked with this Mac's key.)")},
        {std::make_exception_ptr(velmora::ItemStore::Failure(velmora::ItemStore::Failure::Case::corrupt)),
         QStringLiteral("The operation couldn't be completed. (A detail's file is damaged.)")},
        {std::make_exception_ptr(velmora::VaultCrypto::Failure::denied()),
         QStringLiteral("Confirmation was declined, so your details stayed locked.")},
    };
    for (const auto& [failure, expected] : cases) {
        try {
            // Throwing again restores the original type behind the std::exception reference, so
            // failureText gets each failure as a real catch would pass it.
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            const QString said = velmora::app::ItemsModel::failureText(error);
            EXPECT_EQ(said, expected);
            EXPECT_FALSE(said.contains(QStringLiteral("Failure"))) << said.toStdString();
        }
    }
}

} } // namespace
} // namespace velmora::app
