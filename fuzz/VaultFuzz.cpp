// The item vault's outside bytes: stored records, item and index JSON,
// sealed envelopes and recovery-kit files.
#include "fuzz/Harness.h"

#include "VelmoraVault/Vault/ItemJson.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "VelmoraVault/Vault/MultiRecipient.h"
#include "VelmoraVault/Vault/RecoveryKey.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

using namespace velmora;

VELMORA_FUZZ_HARNESS(vault_record)
{
    fuzz::valueOrError([&] {
        const auto record = ItemStore::decodeRecord(fuzz::bytesOf(data, size));
        (void)ItemStore::decodeRecord(ItemStore::encodeRecord(record));
    });
}

VELMORA_FUZZ_HARNESS(item_json)
{
    fuzz::valueOrError([&] {
        const nlohmann::json json = vaultjson::parse(fuzz::bytesOf(data, size));
        fuzz::valueOrError([&] { (void)itemJson(itemFromJson(json)); });
        fuzz::valueOrError([&] { (void)attachmentRefJson(attachmentRefFromJson(json)); });
        fuzz::valueOrError([&] { (void)sealedJson(sealedFromJson(json)); });
    });
    fuzz::valueOrError([&] { (void)ItemStore::decodeIndex(fuzz::bytesOf(data, size)); });
}

// The key the sealed seeds were made with (make_seeds.py): the bytes 0 to 31.
// It stands in for a passphrase, whose 600,000 rounds of derivation would
// end every input at the time limit before the envelope is opened.
static Bytes fuzzKitKey()
{
    Bytes key(RecoveryKey::derivedKeyBytes);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    return key;
}

VELMORA_FUZZ_HARNESS(recovery_kit)
{
    fuzz::valueOrError([&] {
        const auto envelope = RecoveryKey::Envelope::fromFileBytes(fuzz::bytesOf(data, size));
        (void)RecoveryKey::authenticatedHeader(envelope);
        (void)RecoveryKey::Envelope::fromFileBytes(envelope.fileBytes());
        // The tag check, the sealed secret's JSON and the keys it holds.
        (void)RecoveryKey::openSealed(envelope, fuzzKitKey());
    });
}
