/*
 * Plays both sides of a join with real keys: the joining key signs the offer, and the admitter's
 * key signs the claim, the new roster version and the admission.
 */
#include "tests/support/join/JoinFixture.h"

#include "VelmoraVault/Forms/SigningBytes.h"

namespace velmora::test {

JoinerSession JoinFixture::session(DevicePlatform platform) const
{
    return JoinerSession(audience, joiningEntryID, joiningKey.publicKeyDER(), std::nullopt, platform,
                         PresencePolicy::userPresence, now);
}

Bytes JoinFixture::signOffer(const JoinOfferFields& offer) const
{
    return joiningKey.signDER(Canonical::joinOfferBytes(offer));
}

Bytes JoinFixture::signClaim(const JoinClaimFields& claim) const
{
    return admitterKey().signDER(Canonical::joinClaimBytes(claim));
}

std::pair<SignedRoster, SignedAdmission> JoinFixture::admit(const RosterEntry& entry, const JoinClaimFields& claim,
                                                            Date at)
{
    const TestKey signer = admitterKey();
    // The chain grows first, because the admission below names the new version's number. Each call
    // extends the same builder, so a second admission builds on the first.
    builder.append(builder.head().adding(entry, at), signer);
    const SignedRoster version = builder.chain().back();
    const AdmissionFields fields = Joining::admission(entry, claim, version.roster.version, at);
    const SignedAdmission admission =
        SignedAdmission::make(fields, [&](const Bytes& bytes) { return signer.signDER(bytes); });
    return {version, admission};
}

} // namespace velmora::test
