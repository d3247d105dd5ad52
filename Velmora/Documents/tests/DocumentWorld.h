#pragma once

// A mark on this computer whose device list the fake directory serves, the
// directory's document endpoints, and the person's details in a real sealed
// store that the test opens or keeps locked: the world of the signing and
// signed-documents screens' tests.

#include "Velmora/Documents/DocumentVault.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/chain/ChainJSON.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeDocuments.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>

#include <functional>
#include <memory>

namespace velmora::app::test {

inline bool until(const std::function<bool()>& ready, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ready();
}

template <class T>
bool finished(const QFuture<T>& future)
{
    return until([&] { return future.isFinished(); });
}

// The details over a real store in the test's home. Locked at first;
// unlocking opens the store unless told to decline.
class TestVault final : public DocumentVault {
public:
    bool isUnlocked = false;
    bool decline = false;
    int unlocks = 0;

    bool unlocked() const override { return isUnlocked; }
    const std::vector<VaultItem>& items() const override { return m_items; }
    std::optional<QString> error() const override { return m_error; }
    void setError(std::optional<QString> error) override { m_error = std::move(error); }
    QFuture<void> unlock(const std::shared_ptr<AuthContext>& context) override
    {
        ++unlocks;
        if (decline) {
            m_error = QStringLiteral("Confirmation was declined, so your details stayed locked.");
        } else {
            open(context);
        }
        emit changed();
        return QtFuture::makeReadyFuture();
    }
    std::shared_ptr<ItemStore> store() const override { return isUnlocked ? m_store : nullptr; }
    QFuture<bool> confirmStore(const std::shared_ptr<AuthContext>& act) override
    {
        if (!store()) return QtFuture::makeReadyFuture(false);
        if (act) m_store->useContext(act);
        return QtFuture::makeReadyFuture(true);
    }
    void save(VaultItem item) override
    {
        if (!store()) return;
        m_store->save(item);
        std::erase_if(m_items, [&](const VaultItem& i) { return i.id == item.id; });
        m_items.push_back(std::move(item));
        m_error.reset();
        emit changed();
    }
    QString failureText(const std::exception& failure) const override { return vaultFailureText(failure); }

    void open(const std::shared_ptr<AuthContext>& context = nullptr)
    {
        m_store = ItemStore::openForThisDevice({}, context);
        isUnlocked = true;
        m_error.reset();
    }
    // Adds an item as if saved elsewhere.
    void add(VaultItem item)
    {
        m_items.push_back(std::move(item));
        emit changed();
    }

private:
    std::vector<VaultItem> m_items;
    std::optional<QString> m_error;
    std::shared_ptr<ItemStore> m_store;
};

// A device added to `chain`'s device list with the public key `der`: the
// list's acting keys (as documents name them) and the device's entry id. The
// fake serves the list and checks documents against those keys.
struct ListedDevice {
    std::vector<SignedDocument::DeviceKey> deviceKeys;
    std::string entryID;
};

inline ListedDevice serveListWith(velmora::testing::FakeDirectory& fake, velmora::test::ChainBuilder& chain,
                                  const Bytes& der)
{
    ListedDevice listed;
    const Date at = chain.head().signedAt.adding(60);
    const RosterEntry mine(Uuid::random(), RosterEntry::Kind::device, der, "This Mac", at);
    chain.append(chain.head().adding(mine, at), chain.firstDevice());
    const RosterState state = chain.verify(chain.wire());
    std::vector<std::pair<std::string, Bytes>> rosterKeys;
    for (const RosterEntry& entry : state.acting) {
        listed.deviceKeys.push_back({entry.id.upperText(), entry.publicKey});
        rosterKeys.emplace_back(lowercased(entry.id.upperText()), entry.publicKey);
    }
    listed.entryID = lowercased(state.acting.back().id.upperText());
    velmora::testing::FakeDocuments::setDeviceKeys(fake, chain.locator(), rosterKeys);
    fake.script("GET", "/api/marks/" + chain.locator() + "/roster",
                velmora::testing::FakeDirectory::Reply::json(
                    200, nlohmann::json{{"chain", velmora::test::chainJSON(chain)}}));
    return listed;
}

// This computer's mark, listed on its own device list, over a fake directory
// with the document endpoints.
struct DocumentWorld {
    velmora::test::IdentityWorld world;
    IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    velmora::test::ChainBuilder chain;
    std::vector<SignedDocument::DeviceKey> deviceKeys;
    std::string entryID;
    SystemClock clock;
    velmora::testing::FakeDirectory fake;
    TestVault vault;

    // Confirmations are timed by `gateClock`, which must outlive the world.
    explicit DocumentWorld(const Clock& gateClock = SystemClock::shared()) : world(gateClock)
    {
        velmora::testing::FakeDocuments::install(fake, clock);
        ListedDevice listed = serveListWith(fake, chain, key.publicKeyDER());
        deviceKeys = std::move(listed.deviceKeys);
        entryID = std::move(listed.entryID);
    }

    Url base() const { return *Url::parse(fake.baseText() + "/"); }
    QString locator() const { return QString::fromStdString(chain.locator()); }
};

} // namespace velmora::app::test
