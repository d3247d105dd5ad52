// Relay answers: the device keys, the blob list, one blob and one record,
// each read through the sync client on an in-memory session. The input picks
// the request, the status and the body.
#include "fuzz/Harness.h"
#include "fuzz/MemorySession.h"

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Vault/SyncClient.h"

#include <nlohmann/json.hpp>

using namespace velmora;

// The signer hands back a DER signature (r = s = 1), as a device key does: a
// signed read goes out only with one, and the answer is read only after it.
static const Bytes signature{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};

VELMORA_FUZZ_HARNESS(relay)
{
    static const FixedClock clock(Date{1'746'100'800});
    if (size == 0)
        return;
    const unsigned request = data[0];
    ++data;
    --size;
    fuzz::MemorySession session;
    session.answer = fuzz::scriptedAnswer(data, size);
    const SyncClient client(*Url::parse("https://directory.velmora.example"), "0123456789abcdef", Bytes(91, 4),
                            [](const Bytes&) { return signature; }, session, clock);
    const Uuid id = *Uuid::parse("00000000-0000-4000-8000-000000000002");
    fuzz::valueOrError([&] {
        switch (request % 4) {
        case 0: (void)client.deviceKeys(); break;
        case 1: (void)client.listBlobs(); break;
        case 2: (void)client.fetchBlob(id); break;
        case 3: (void)client.fetchRecord(id); break;
        }
    });
    // The record readers on their own, for bodies that are one record.
    const nlohmann::json json = JsonReader::parseOrDiscarded(session.answer.body);
    if (!json.is_discarded()) {
        fuzz::valueOrError([&] { (void)SyncClient::remoteRecord(json); });
        fuzz::valueOrError([&] { (void)SyncClient::signedDeviceKey(json); });
    }
}
