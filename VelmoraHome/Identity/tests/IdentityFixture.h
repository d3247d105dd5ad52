/*
 * Swaps the process-wide key store, presence gate, defaults and record storage for memory versions
 * while an IdentityWorld lives, and provides a sink that stores what an operation writes. The
 * constructor takes hold of the four current objects before it installs its own, and the
 * destructor installs the old ones again. Because the whole process shares these four, nested
 * worlds must end in the reverse order of their start.
 */
#pragma once

#include "VelmoraHome/Identity/IdentityOperations.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Identity/RecordStorage.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "tests/support/common/TempHome.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// A memory key store answered by a scripted gate, a memory identity-record
// storage and memory standard defaults, put back when the test ends.
class IdentityWorld {
public:
    // Members are initialized in declaration order, so the fakes exist and the old objects are
    // held before the body replaces anything.
    IdentityWorld()
        : m_oldStore(KeyStore::shared()), m_oldGate(PresenceGate::shared()), m_oldDefaults(Defaults::standard()),
          m_oldRecord(RecordStorage::shared().current())
    {
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
        Defaults::setStandard(defaults);
        RecordStorage::shared().setCurrent(record);
    }
    ~IdentityWorld()
    {
        // This body runs before the members are destroyed, so the old objects are back in place
        // before the fixture lets go of its own.
        KeyStore::setShared(m_oldStore);
        PresenceGate::setShared(m_oldGate);
        Defaults::setStandard(m_oldDefaults);
        RecordStorage::shared().setCurrent(m_oldRecord);
    }

    // Stores a device list whose root key is `root`.
    static void storeListWithRoot(const Bytes& root)
    {
        // The parse result is dereferenced without a test, so the literal must stay a well-formed
        // UUID.
        const Uuid entry = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
        IdentityRecord::save(IdentityRecord("0123456789abcdef", root, entry, EntryKind::device, JoinPath::scanned, false,
                                            RosterPin{1, Bytes{9}}, {}, {}, {}, std::nullopt, {}, {}, {},
                                            std::nullopt));
    }

    TempHome home;
    std::shared_ptr<ScriptedPresenceGate> gate = std::make_shared<ScriptedPresenceGate>();
    // Takes the gate while it is being built, so the gate must stay declared above it. Tests
    // script that same gate object.
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>(gate);
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<RecordStorage::Memory> record = std::make_shared<RecordStorage::Memory>();

private:
    std::shared_ptr<KeyStore> m_oldStore;
    std::shared_ptr<PresenceGate> m_oldGate;
    std::shared_ptr<Defaults> m_oldDefaults;
    std::shared_ptr<RecordStorage::Backend> m_oldRecord;
};

// Records what an operation reports and keeps the fields it wrote.
class RecordingSink final : public IdentitySink {
public:
    void say(const std::string& line) override { log.push_back(line); }
    void update(const IdentityFieldUpdates& u) override
    {
        updates.push_back(u);
        // A field the update does not carry keeps its earlier value, so one sink passed to several
        // operations shows their combined result.
        if (u.serverLocator) serverLocator = *u.serverLocator;
        if (u.registeredAt) registeredAt = *u.registeredAt;
        if (u.publicLabel) publicLabel = *u.publicLabel;
        if (u.registrationChecked) registrationChecked = *u.registrationChecked;
        if (u.registrationProblem) registrationProblem = *u.registrationProblem;
        if (u.registerProblem) registerProblem = *u.registerProblem;
        if (u.needsDeviceList) needsDeviceList = *u.needsDeviceList;
        if (u.lastSignature) lastSignature = *u.lastSignature;
    }

    std::vector<std::string> log;
    std::vector<IdentityFieldUpdates> updates;
    std::optional<std::string> serverLocator;
    std::optional<Date> registeredAt;
    std::optional<std::string> publicLabel;
    bool registrationChecked = false;
    std::optional<std::string> registrationProblem;
    std::optional<std::string> registerProblem;
    bool needsDeviceList = false;
    std::optional<std::string> lastSignature;
};

} // namespace velmora::test
