#pragma once

#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "tests/support/common/TempHome.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// One device of the person: a wrapping key held in memory, so that several
// devices' stores can live side by side in one test.
struct TestDevice {
    p256::PrivateKey wrapping = *p256::PrivateKey::generate();
    Bytes wrappingDER = *p256::subjectPublicKeyInfo(wrapping.publicKeyX963());

    VaultCrypto::PrivateKey key() const { return VaultCrypto::PrivateKey{KeyStore::transient(wrapping), nullptr}; }
    // A store in `root` that seals for `recipients` as given.
    std::shared_ptr<ItemStore> store(const std::filesystem::path& root, std::vector<Bytes> recipients,
                                     const Clock& clock) const
    {
        return std::make_shared<ItemStore>(root, wrappingDER, key(), [recipients] { return recipients; }, clock);
    }
};

// The store failure a call throws, or none when it returns.
template <class F>
std::optional<ItemStore::Failure::Case> storeFailureOf(F&& call)
{
    try {
        call();
    } catch (const ItemStore::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

// A secure note with one self-entered text field and any further fields.
inline VaultItem noteItem(std::string title, Date at, std::vector<Field> extra = {})
{
    std::vector<Field> fields{
        Field{Uuid::random(), "body", "Body", FieldValue::text("hello"), Provenance{Provenance::SelfEntered{}}, false}};
    for (auto& field : extra) fields.push_back(std::move(field));
    return VaultItem::make(Uuid::random(), ItemKind::secureNote, std::move(title), {}, {}, {}, std::move(fields), {},
                           {}, at, at);
}

// A file's bytes (empty when it cannot be read).
inline Bytes fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace velmora::test
