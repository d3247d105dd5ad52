/*
 * Swaps the process-wide key store, presence gate, defaults and identity record for in-memory ones
 * while an object lives. The old ones are taken in the initialiser list, before the body installs
 * the new, and the destructor puts them back, so nested worlds must end in reverse order.
 */
#include "tests/support/identity/IdentityWorld.h"

#include "VelmoraVault/Identity/IdentityRecord.h"

namespace velmora::test {

IdentityWorld::IdentityWorld(const Clock& clock)
    : gate(std::make_shared<ScriptedPresenceGate>(clock)), m_oldStore(KeyStore::shared()), m_oldGate(PresenceGate::shared()), m_oldDefaults(Defaults::standard()),
      m_oldRecord(RecordStorage::shared().current())
{
    KeyStore::setShared(store);
    PresenceGate::setShared(gate);
    Defaults::setStandard(defaults);
    RecordStorage::shared().setCurrent(record);
}

IdentityWorld::~IdentityWorld()
{
    KeyStore::setShared(m_oldStore);
    PresenceGate::setShared(m_oldGate);
    Defaults::setStandard(m_oldDefaults);
    RecordStorage::shared().setCurrent(m_oldRecord);
}

void IdentityWorld::storeListWithRoot(const Bytes& root)
{
    const Uuid entry = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    IdentityRecord::save(IdentityRecord("0123456789abcdef", root, entry, EntryKind::device, JoinPath::scanned, false,
                                        RosterPin{1, Bytes{9}}, {}, {}, {}, std::nullopt, {}, {}, {}, std::nullopt));
}

} // namespace velmora::test
