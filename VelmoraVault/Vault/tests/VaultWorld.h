#pragma once

#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "tests/support/common/TempHome.h"

#include <atomic>
#include <memory>

namespace velmora::test {

// A gate that says yes unless told to say no, and counts the questions.
class AnsweringGate final : public PresenceGate {
public:
    PresenceAnswer ask(const PresenceRequest&) override
    {
        ++asked;
        return answer.load();
    }
    std::atomic<PresenceAnswer> answer{PresenceAnswer::allow};
    std::atomic<int> asked{0};
};

// A temporary home with a file key store in it and an answering gate, for the
// length of one test; the shared ones are put back afterwards.
class VaultWorld {
public:
    VaultWorld()
        : m_oldStore(KeyStore::shared()), m_oldGate(PresenceGate::shared()),
          gate(std::make_shared<AnsweringGate>()), store(std::make_shared<FileKeyStore>(std::nullopt, gate))
    {
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
    }
    ~VaultWorld()
    {
        KeyStore::setShared(m_oldStore);
        PresenceGate::setShared(m_oldGate);
    }

    TempHome home;

private:
    std::shared_ptr<KeyStore> m_oldStore;
    std::shared_ptr<PresenceGate> m_oldGate;

public:
    std::shared_ptr<AnsweringGate> gate;
    std::shared_ptr<FileKeyStore> store;
};

} // namespace velmora::test
