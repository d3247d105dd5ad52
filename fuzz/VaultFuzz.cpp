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

VELMORA_FUZZ_HARNESS(recovery_kit)
{
    fuzz::valueOrError([&] {
        const auto envelope = RecoveryKey::Envelope::fromFileBytes(fuzz::bytesOf(data, size));
        (void)RecoveryKey::authenticatedHeader(envelope);
        (void)RecoveryKey::Envelope::fromFileBytes(envelope.fileBytes());
    });
}
