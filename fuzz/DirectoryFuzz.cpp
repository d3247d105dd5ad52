// Directory answers at every read endpoint, through the directory client on
// an in-memory session: the input picks the endpoint, the status and the body.
#include "fuzz/Harness.h"
#include "fuzz/MemorySession.h"

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Directory/JoinOffers.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Directory/MarkResolution.h"
#include "VelmoraVault/Directory/RotationEndpoints.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/Uuid.h"

using namespace velmora;

namespace {

// The mark of the seeds' root key (see make_seeds.py), so that a seeded chain
// can verify all the way and the fuzzer works from there.
const std::string locator = "e41eee6d9c118c74";
// These are filler with fixed bytes, the same for each input, so that whatever differs between two
// runs comes from the input alone.
const Bytes someKey(91, 4);
const Bytes someSignature(64, 7);
const std::string at = "2025-05-01T12:00:00Z";

// Makes one directory call per input, chosen by the remainder of the endpoint byte: 20 gives 20 %
// 19 = 1, which is rawChain. The modulus has to match the number of cases, since a case 19 would
// not be reached until it became 20. Changing it, or reordering the cases, also changes which call
// an existing seed makes. The session is passed beside the client because the last case hands it
// to the resolver directly.
void callEndpoint(const DirectoryClient& client, fuzz::MemorySession& session, unsigned endpoint)
{
    const Uuid entry = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    switch (endpoint % 19) {
    case 0: (void)client.mark(locator); break;
    case 1: (void)client.rawChain(locator, 3); break;
    case 2: (void)client.chain(locator); break;
    case 3: (void)client.chainRead(locator); break;
    case 4: (void)client.listVersion(locator); break;
    case 5: (void)client.devices(locator); break;
    case 6: (void)client.devices(locator, someKey, at, someSignature); break;
    case 7: (void)client.evidence(locator, entry); break;
    case 8: (void)client.hold(locator, someKey, at, someSignature); break;
    case 9: (void)client.rotations(locator, someKey, at, someSignature); break;
    case 10: (void)client.cosignRotation(locator, "rot_1", someKey, someSignature); break;
    case 11: (void)client.deviceKeyRows(locator); break;
    case 12: (void)client.deviceKeys(locator); break;
    case 13: (void)client.challenge(someKey, at, someSignature); break;
    case 14: (void)client.offer("ABCD-EFGH"); break;
    case 15: (void)client.offerStatus("off_1", Bytes(32, 1)); break;
    case 16: (void)client.claimerProgress("off_1", someSignature); break;
    case 17: client.block(locator, "fedcba9876543210", true, at, someSignature); break;
    case 18:
        (void)MarkResolution::resolve(locator, client.base, session, 4,
                                      [](const Bytes& key) { return MarkLocator::of(key); });
        break;
    }
}

} // namespace

VELMORA_FUZZ_HARNESS(directory)
{
    // The sleeper and clock are built once and serve each later input. With the time fixed, an
    // input takes the same path whenever it is replayed.
    static fuzz::NoSleeper sleeper;
    static const FixedClock clock(Date{1'746'100'800});
    // An empty input has no endpoint byte to read.
    if (size == 0)
        return;
    // The first byte is taken off here, the next two by scriptedAnswer, and the rest is the body.
    // The bytes 2, 6, 7 and then {} call chain and answer 404 (6 % 14 = 6), with Retry-After 3 (7
    // >> 1) and the body {}.
    const unsigned endpoint = data[0];
    ++data;
    --size;
    fuzz::MemorySession session;
    session.answer = fuzz::scriptedAnswer(data, size);
    // Session and pacer are new for each input, so requests counted against one input cannot slow
    // or change the next.
    const DirectoryClient client(*Url::parse("https://directory.velmora.example"), session,
                                 std::make_shared<DirectoryClient::Pacer>(1.0, 2, clock), clock, sleeper);
    fuzz::valueOrError([&] { callEndpoint(client, session, endpoint); });
}
