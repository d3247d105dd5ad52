#pragma once

#include "VelmoraVault/Identity/RecordStorage.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Support/Bytes.h"
#include "tests/support/common/TempHome.h"

#include <memory>

namespace velmora::test {

// A memory key store answered by a scripted gate, a memory identity-record
// storage and memory standard defaults in a fresh home, put back when the
// world goes.
class IdentityWorld {
public:
    // The gate times its confirmations' reuse windows by `clock`, which
    // must outlive the world.
    explicit IdentityWorld(const Clock& clock = SystemClock::shared());
    ~IdentityWorld();
    IdentityWorld(const IdentityWorld&) = delete;
    IdentityWorld& operator=(const IdentityWorld&) = delete;

    // Stores a device list of this mark whose root key is `root`.
    static void storeListWithRoot(const Bytes& root);

    TempHome home;
    std::shared_ptr<ScriptedPresenceGate> gate;
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>(gate);
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<RecordStorage::Memory> record = std::make_shared<RecordStorage::Memory>();

private:
    std::shared_ptr<KeyStore> m_oldStore;
    std::shared_ptr<PresenceGate> m_oldGate;
    std::shared_ptr<Defaults> m_oldDefaults;
    std::shared_ptr<RecordStorage::Backend> m_oldRecord;
};

} // namespace velmora::test
