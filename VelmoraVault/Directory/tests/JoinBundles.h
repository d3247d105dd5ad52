#pragma once

#include "VelmoraVault/Directory/JoinOffers.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "tests/support/join/JoinFixture.h"

namespace velmora::testing {

// The bundle a joining device posts for its session: its statement and, when
// it has a wrapping key, its device-key publication, all signed with the
// fixture's joining key.
inline JoinBundle joinBundle(const test::JoinFixture& fx, const JoinerSession& session,
                             const std::optional<Bytes>& wrapping = std::nullopt)
{
    JoinBundle bundle;
    bundle.offer = session.offer();
    bundle.signature = fx.signOffer(bundle.offer);
    bundle.statement = DeviceStatement::fields(fx.joiningKey.publicKeyDER(), wrapping, std::nullopt,
                                               *fromRawValue<DevicePlatform>(session.offer().platform),
                                               *fromRawValue<PresencePolicy>(session.offer().presence),
                                               DeviceStatement::desktopAppID, "1.0 (1)", "unsupported", std::nullopt,
                                               "challenge-1", Canonical::parseDate(session.offer().createdAt));
    bundle.statementSignature = fx.joiningKey.signDER(Canonical::deviceStatementBytes(bundle.statement));
    if (wrapping) {
        const DeviceKey key{fx.joiningEntryID, fx.joiningKey.publicKeyDER(), *wrapping, fx.now};
        bundle.deviceKeyPublishedAt = Canonical::timeString(fx.now);
        bundle.deviceKeySignature = fx.joiningKey.signDER(key.canonicalBytes());
    }
    return bundle;
}

} // namespace velmora::testing
