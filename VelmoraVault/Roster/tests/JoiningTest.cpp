/*
 * Runs both sides of a join against a fixture and checks the outcome of each step and the reason
 * given for each refusal. The joining side makes an offer; the admitting side turns it into an
 * entry and a signed claim; the joining side checks that claim against the list, reveals its
 * nonce, and accepts or declines a row of words. A new list version and a signed admission then
 * close the join. Many refusal tests start from a valid join, change one thing and sign again, so
 * that the rule under test refuses and not the signature. Claimed carries a join up to a checked
 * claim, with the nonce still to be revealed.
 */
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/Joining.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "tests/support/join/JoinFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using Why = Joining::Failure::Case;
using test::JoinFixture;

// Runs `f` and returns the join failure it threw, or none.
std::optional<Why> failureOf(const std::function<void()>& f)
{
    // Only a join failure becomes a value. Another kind of exception passes through and fails the
    // test, so it can't be mistaken for "no failure".
    try {
        f();
    } catch (const Joining::Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

// One join carried through to the step where the joining device has
// revealed its nonce.
struct Claimed {
    // Members are initialised in the order they are declared. The session needs the fixture, the
    // signature needs the session's offer, and the entry needs all of them, so moving one would
    // read members that are not built yet.
    JoinFixture fx;
    JoinerSession session = fx.session();
    Bytes offerSignature = fx.signOffer(session.offer());
    RosterEntry entry;
    JoinClaimFields claim;
    Bytes claimSignature;
    RosterState checked;

    // The defaults, a scanned code with the devices nearby, give a Mac the device kind. A typed
    // code or nearby = false would give it a member entry.
    explicit Claimed(JoinPath path = JoinPath::scanned, bool nearby = true)
        : entry(Joining::entry(session.offer(), offerSignature, session.offer().pairingLocator,
                               fx.now.adding(600), fx.state(), fx.own(), path, fx.now, false, nearby, fx.derive()))
    {
        // The entry and the claim use different types for the kind, so it is carried over by its
        // raw value. Both must name the same kind, because the admitted entry is later compared
        // with the claim.
        claim = Joining::claim(session.offer(), fx.builder.locator(), fx.own(), fx.state(), path,
                               *fromRawValue<EntryKind>(entry.kind.rawValue()), fx.audience, fx.now);
        claimSignature = fx.signClaim(claim);
        // The returned state is the list before the join. Joining::admitted later takes it as the
        // base that the new version has to follow.
        checked = session.consider(claim, claimSignature, fx.builder.chain(), fx.derive());
    }
};

TEST(Joining, BothSidesAgreeFromOfferToAdmission)
{
    Claimed c;
    EXPECT_EQ(c.entry.kind, RosterEntry::Kind::device);
    EXPECT_EQ(c.entry.label, "Mac 2");
    EXPECT_EQ(c.entry.id, c.fx.joiningEntryID);
    EXPECT_EQ(c.checked.version, 1);

    const Bytes nonce = c.session.reveal();
    // The admitting side works from the revealed nonce, the offer and the claim, without the
    // session's own words, so equality shows that two separate derivations agree.
    const auto admitterWords = Joining::words(nonce, c.session.offer(), c.claim);
    ASSERT_EQ(c.session.words(), admitterWords);
    const auto rows = *c.session.rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), admitterWords), 1);

    const auto choice = c.session.choose(admitterWords, c.fx.now.adding(30));
    // choose returns either an Accept or a Decline, and get_if gives null when it is the other
    // one.
    const auto* accept = std::get_if<JoinerSession::Accept>(&choice);
    ASSERT_NE(accept, nullptr);
    EXPECT_NO_THROW(Joining::checkAccept(accept->fields, accept->signature, c.session.offer(), c.claim));

    const auto [version, admission] = c.fx.admit(c.entry, c.claim, c.fx.now.adding(60));
    // The checked state is version 1, so the admitted one must be version 2 with the new entry in
    // last place.
    const RosterState after = Joining::admitted(version, admission, c.claim, c.checked, c.session.offer(), c.fx.derive());
    EXPECT_EQ(after.version, 2);
    EXPECT_EQ(after.head.entries.back(), c.entry);
}

TEST(JoinerSession, StartsAreIndependentAndTheCodeIsTheKeyLocator)
{
    JoinFixture fx;
    // Both sessions come from one fixture and share its joining key. The pairing locator is
    // derived from that key and stays the same, while the offer id, nonce, status secret and
    // accept key are new for each session.
    const JoinerSession a = fx.session(DevicePlatform::iphone);
    const JoinerSession b = fx.session(DevicePlatform::iphone);
    EXPECT_NE(a.offer().offerID, b.offer().offerID);
    EXPECT_NE(a.nonce(), b.nonce());
    EXPECT_NE(a.statusSecret(), b.statusSecret());
    EXPECT_NE(a.offer().acceptKey, b.offer().acceptKey);
    EXPECT_EQ(a.offer().pairingLocator, MarkLocator::of(fx.joiningKey.publicKeyDER()));
    EXPECT_EQ(a.offer().pairingLocator, b.offer().pairingLocator);

    const JoinOfferFields& o = a.offer();
    EXPECT_EQ(o.label, "iPhone");
    EXPECT_EQ(o.platform, "iphone");
    EXPECT_EQ(o.presence, "user_presence");
    EXPECT_EQ(o.wrappingKey, "");
    EXPECT_EQ(o.entryID, fx.joiningEntryID.lowerText());
    // The offer holds a commitment to the nonce and a hash of the status secret, so either value
    // can be checked against the offer once it is shown.
    EXPECT_EQ(o.nonceCommit, Canonical::joinNonceCommit(a.nonce()));
    EXPECT_EQ(o.statusSecretHash, base64URLString(sha256(a.statusSecret())));
    EXPECT_EQ(o.createdAt, Canonical::timeString(fx.now));
    // Parsing and printing must give back the same text, which holds the offer id to the
    // lower-case UUID form.
    EXPECT_EQ(Uuid::parse(o.offerID)->lowerText(), o.offerID);
}

TEST(JoinerSession, OutOfOrderCallsFailAndChangeNothing)
{
    JoinFixture fx;
    JoinerSession s = fx.session();
    // No claim has been considered yet, so both later steps are refused and there are no words or
    // rows to show.
    EXPECT_EQ(failureOf([&] { s.reveal(); }), Why::notAccepted);
    EXPECT_EQ(failureOf([&] { s.choose(std::nullopt, fx.now); }), Why::notAccepted);
    EXPECT_FALSE(s.words());
    EXPECT_FALSE(s.rows());

    Claimed c;
    EXPECT_FALSE(c.session.words()); // claimed, not yet revealed
    EXPECT_EQ(failureOf([&] { c.session.choose(std::nullopt, c.fx.now); }), Why::notAccepted);
    c.session.reveal();
    // A second reveal is refused as out of order, but it does not end the session: finished stays
    // false.
    EXPECT_EQ(failureOf([&] { c.session.reveal(); }), Why::notAccepted);
    EXPECT_FALSE(c.session.finished());
}

TEST(JoinerSession, SameClaimAgainKeepsTheStateAnotherEndsTheSession)
{
    Claimed c;
    // Considering the identical claim again gives the state already checked, so a claim that
    // arrives twice does no harm.
    EXPECT_EQ(c.session.consider(c.claim, c.claimSignature, c.fx.builder.chain(), c.fx.derive()), c.checked);
    EXPECT_FALSE(c.session.finished());
    c.session.reveal();

    // This claim differs by one second and is properly signed, so it is refused for being a second
    // claim and not for its signature.
    JoinClaimFields other = c.claim;
    other.claimedAt = Canonical::timeString(c.fx.now.adding(1));
    EXPECT_EQ(failureOf([&] { c.session.consider(other, c.fx.signClaim(other), c.fx.builder.chain(), c.fx.derive()); }),
              Why::secondClaim);
    EXPECT_TRUE(c.session.finished());
    // Even the true words are refused now, because the session has ended.
    EXPECT_EQ(failureOf([&] { c.session.choose(c.session.words(), c.fx.now); }), Why::notAccepted);
    EXPECT_TRUE(c.session.words()); // still shown after the end
}

TEST(JoinerSession, AFailedCheckLeavesTheSessionOpenForAValidClaim)
{
    JoinFixture fx;
    JoinerSession s = fx.session();
    JoinClaimFields claim = Joining::claim(s.offer(), fx.builder.locator(), fx.own(), fx.state(), JoinPath::scanned,
                                           EntryKind::member, fx.audience, fx.now);
    // The claim's fields are sound and only the signature is wrong. A refused claim must not be
    // stored, so that the properly signed one below can still be taken.
    EXPECT_EQ(failureOf([&] { s.consider(claim, Bytes(64, 1), fx.builder.chain(), fx.derive()); }),
              Why::badSignature);
    EXPECT_FALSE(s.claim());
    EXPECT_NO_THROW(s.consider(claim, fx.signClaim(claim), fx.builder.chain(), fx.derive()));
}

TEST(JoinerSession, AnyRowButTheTrueOneInOrderDeclines)
{
    struct Case {
        const char* name;
        std::function<std::optional<JoinWords::Row>(const JoinWords::Row&)> pick;
    };
    const Case cases[] = {
        {"no row", [](const JoinWords::Row&) { return std::nullopt; }},
        {"true words reordered",
         [](const JoinWords::Row& r) {
             // The same six words in reverse: choosing compares the order as well as the words.
             JoinWords::Row out(r.rbegin(), r.rend());
             return std::optional(out);
         }},
        {"a decoy", [](const JoinWords::Row& r) {
             JoinWords::Row out = r;
             // The first word becomes "yard", or "thaw" if it was "yard" already, so the row
             // always differs from the true one in exactly one place.
             out[0] = out[0] == "yard" ? "thaw" : "yard";
             return std::optional(out);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case needs a join of its own, because choosing ends the session.
        Claimed c;
        c.session.reveal();
        const auto choice = c.session.choose(k.pick(*c.session.words()), c.fx.now);
        const auto* decline = std::get_if<JoinerSession::Decline>(&choice);
        ASSERT_NE(decline, nullptr);
        EXPECT_TRUE(c.session.finished());
        EXPECT_EQ(decline->at, Canonical::timeString(c.fx.now));
        // The decline is signed over the offer and the time with the accept key. The offer carries
        // the public half, so whoever holds the offer can verify the decline.
        const Bytes key = Canonical::decodeP256Key(c.session.offer().acceptKey);
        EXPECT_TRUE(verifyP256(key, decline->signature, Canonical::joinDeclineBytes(c.session.offer(), decline->at),
                               SignatureForm::derThenRaw));
    }
}

TEST(JoinerSession, CancelEndsAnyStateWithASignedDecline)
{
    JoinFixture fx;
    JoinerSession s = fx.session();
    // No claim has arrived at this point, yet cancel still gives a decline that verifies under the
    // offer's accept key.
    const auto decline = s.cancel(fx.now);
    EXPECT_TRUE(s.finished());
    EXPECT_TRUE(verifyP256(Canonical::decodeP256Key(s.offer().acceptKey), decline.signature,
                           Canonical::joinDeclineBytes(s.offer(), decline.at), SignatureForm::derThenRaw));
}

TEST(JoiningCheck, ClaimsThatDoNotHold)
{
    struct Case {
        const char* name;
        std::function<void(JoinFixture&, JoinClaimFields&)> edit;
        Why expected;
    };
    const Case cases[] = {
        {"another offer id", [](JoinFixture&, JoinClaimFields& c) { c.offerID = Uuid::random().lowerText(); },
         Why::claimForAnotherDevice},
        {"another audience", [](JoinFixture&, JoinClaimFields& c) { c.audience = "https://elsewhere.example"; },
         Why::claimForAnotherDevice},
        {"base version behind the head",
         [](JoinFixture& fx, JoinClaimFields&) {
             // The claim was already made when this runs, so its base version and head hash
             // describe the list as it was one version earlier.
             fx.builder.add(RosterEntry::Kind::member, "Browser", fx.admitterKey());
         },
         Why::listDoesNotVerify},
        {"another head hash", [](JoinFixture&, JoinClaimFields& c) { c.headHash = base64URLString(Bytes(32, 7)); },
         Why::listDoesNotVerify},
        {"claimer id not the key's entry",
         [](JoinFixture&, JoinClaimFields& c) { c.claimerEntryID = Uuid::random().lowerText(); },
         Why::admitterNotOnList},
        {"device kind by a typed code",
         [](JoinFixture&, JoinClaimFields& c) {
             // A typed code allows a Mac only the member kind, so asking for a device entry is
             // refused although both values are known ones.
             c.path = "typed";
             c.kind = "device";
         },
         Why::notAllowedToAdmit},
        {"unknown path", [](JoinFixture&, JoinClaimFields& c) { c.path = "carried"; }, Why::notAllowedToAdmit},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        JoinFixture fx;
        const JoinerSession s = fx.session();
        // Unedited, this claim would pass: it names the current head, the admitting entry and a
        // kind that the scanned path allows.
        JoinClaimFields claim = Joining::claim(s.offer(), fx.builder.locator(), fx.own(), fx.state(),
                                               JoinPath::scanned, EntryKind::member, fx.audience, fx.now);
        k.edit(fx, claim);
        EXPECT_EQ(failureOf([&] {
                      // Signing and reading the chain both happen after the edit, so the signature
                      // covers the edited fields and the chain includes a version that the edit
                      // added.
                      Joining::check(claim, fx.signClaim(claim), s.offer(), fx.builder.chain(), fx.derive());
                  }),
                  k.expected);
    }
}

TEST(JoiningCheck, MemberClaimerAndKnownKeyAreRefused)
{
    {
        // The claim is made by a member entry with its own key.
        JoinFixture fx;
        const Uuid memberID = fx.builder.add(RosterEntry::Kind::member, "Browser", fx.admitterKey());
        const JoinerSession s = fx.session();
        const RosterEntry member = fx.builder.head().entries.back();
        ASSERT_EQ(member.id, memberID);
        // A member entry may be admitted by a typed code, and the claim names the current head, so
        // what is refused is the claimer's own kind.
        const JoinClaimFields claim = Joining::claim(s.offer(), fx.builder.locator(), member, fx.state(),
                                                     JoinPath::typed, EntryKind::member, fx.audience, fx.now);
        // The member's own key has to sign, or the claim would already fail on its signature.
        const Bytes signature = fx.builder.keyOf(memberID).signDER(Canonical::joinClaimBytes(claim));
        EXPECT_EQ(failureOf([&] { Joining::check(claim, signature, s.offer(), fx.builder.chain(), fx.derive()); }),
                  Why::notAllowedToAdmit);
    }
    {
        // The joining key was on an earlier version.
        JoinFixture fx;
        const Uuid id = fx.builder.add(RosterEntry::Kind::member, "Browser", fx.admitterKey());
        const test::TestKey formerKey = fx.builder.keyOf(id);
        fx.builder.remove(id, fx.admitterKey());
        // The key must be replaced before the session starts, because the offer is built from it.
        // The head no longer lists this key, so finding it takes a search through the earlier
        // versions of the chain.
        fx.joiningKey = formerKey;
        const JoinerSession s = fx.session();
        const JoinClaimFields claim = Joining::claim(s.offer(), fx.builder.locator(), fx.own(), fx.state(),
                                                     JoinPath::typed, EntryKind::member, fx.audience, fx.now);
        EXPECT_EQ(failureOf([&] {
                      Joining::check(claim, fx.signClaim(claim), s.offer(), fx.builder.chain(), fx.derive());
                  }),
                  Why::alreadyOnList);
    }
}

TEST(JoiningEntry, OfferChecksInOrder)
{
    struct Case {
        const char* name;
        std::function<void(JoinFixture&, JoinOfferFields&, std::string& code, Date& expires, Date& now)> edit;
        std::optional<Why> expected;
    };
    using O = JoinOfferFields;
    // The age cases move now and leave createdAt alone. An offer 1200 s old or 120 s ahead still
    // passes, and one second more does not. The expiry is stricter: an offer whose expiry equals
    // now has expired.
    const Case cases[] = {
        {"code typed in groups, upper case",
         [](JoinFixture&, O& o, std::string& code, Date&, Date&) {
             // Separators and case must not matter in a typed code. A locator of 0123456789abcdef
             // would become 0123-4567 89AB, then a tab, a dash and a space, then CDEF.
             std::string upper;
             for (std::size_t i = 0; i < o.pairingLocator.size(); ++i) {
                 if (i == 4) upper += "-";
                 if (i == 8) upper += " ";
                 if (i == 12) upper += "\t- ";
                 upper += static_cast<char>(std::toupper(static_cast<unsigned char>(o.pairingLocator[i])));
             }
             code = upper;
         },
         std::nullopt},
        {"another code", [](JoinFixture&, O&, std::string& code, Date&, Date&) { code = "0000000000000000"; },
         Why::codeDoesNotMatchKey},
        {"pairing locator not the key's",
         [](JoinFixture&, O& o, std::string& code, Date&, Date&) { code = o.pairingLocator = "0000000000000000"; },
         Why::codeDoesNotMatchKey},
        {"created 1200 s ago", [](JoinFixture&, O&, std::string&, Date&, Date& now) { now = now.adding(1200); },
         std::nullopt},
        {"created 1201 s ago", [](JoinFixture&, O&, std::string&, Date&, Date& now) { now = now.adding(1201); },
         Why::offerExpired},
        {"created 120 s ahead", [](JoinFixture&, O&, std::string&, Date&, Date& now) { now = now.adding(-120); },
         std::nullopt},
        {"created 121 s ahead", [](JoinFixture&, O&, std::string&, Date&, Date& now) { now = now.adding(-121); },
         Why::offerExpired},
        {"expiry equals now", [](JoinFixture&, O&, std::string&, Date& expires, Date& now) { expires = now; },
         Why::offerExpired},
        {"time that does not read",
         [](JoinFixture&, O& o, std::string&, Date&, Date&) { o.createdAt = "2023-11-14 22:13:20"; },
         Why::offerExpired},
        {"numbered label", [](JoinFixture&, O& o, std::string&, Date&, Date&) { o.label = "Mac 2"; },
         Why::notAGenericLabel},
        {"processor", [](JoinFixture&, O& o, std::string&, Date&, Date&) {
             // Platform and label agree with each other here, so the refusal is about the platform
             // itself.
             o.platform = "processor";
             o.label = "Processor";
         },
         Why::notAGenericLabel},
        {"unknown platform", [](JoinFixture&, O& o, std::string&, Date&, Date&) { o.platform = "toaster"; },
         Why::notAGenericLabel},
        {"entry id not a UUID", [](JoinFixture&, O& o, std::string&, Date&, Date&) { o.entryID = "phone-1"; },
         Why::notAllowedToAdmit},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        JoinFixture fx;
        JoinerSession s = fx.session();
        // The edits work on a copy, so the session keeps its own offer.
        JoinOfferFields offer = s.offer();
        std::string code = offer.pairingLocator;
        Date now = fx.now;
        // An hour leaves room for the 1200 s cases, so they meet the age limit and not the expiry.
        Date expires = fx.now.adding(3600);
        k.edit(fx, offer, code, expires, now);
        EXPECT_EQ(failureOf([&] {
                      // The offer is signed after the edit, so each case gets past the signature
                      // check with its changed fields.
                      Joining::entry(offer, fx.signOffer(offer), code, expires, fx.state(), fx.own(),
                                     JoinPath::scanned, now, false, true, fx.derive());
                  }),
                  k.expected);
    }
}

TEST(JoiningEntry, SignatureKeyListAndAdmitterChecks)
{
    JoinFixture fx;
    const JoinerSession s = fx.session();
    // Varies the signature, the admitting entry and the list, and holds the remaining arguments at
    // values that would be accepted.
    const auto run = [&](const Bytes& sig, const RosterEntry& own, const RosterState& state) {
        return failureOf([&] {
            Joining::entry(s.offer(), sig, s.offer().pairingLocator, fx.now.adding(60), state, own, JoinPath::typed,
                           fx.now, false, false, fx.derive());
        });
    };
    const Bytes good = fx.signOffer(s.offer());
    EXPECT_EQ(run(Bytes(70, 0x30), fx.own(), fx.state()), Why::badSignature);

    // The stranger has the right key under a new id, and otherKey has the right id with a new key.
    // Both are refused, so an admitting entry must match the list in id and key together.
    RosterEntry stranger = fx.own();
    stranger.id = Uuid::random();
    EXPECT_EQ(run(good, stranger, fx.state()), Why::admitterNotOnList);
    RosterEntry otherKey = fx.own();
    otherKey.publicKey = test::TestKey::generate().publicKeyDER();
    EXPECT_EQ(run(good, otherKey, fx.state()), Why::admitterNotOnList);

    fx.builder.add(RosterEntry::Kind::member, "Browser", fx.admitterKey());
    // This entry is on the list with its own id and key, so it passes the lookup and is refused
    // for being a member.
    EXPECT_EQ(run(good, fx.builder.head().entries.back(), fx.state()), Why::notAllowedToAdmit);
}

TEST(JoiningEntry, KindRule)
{
    struct Case {
        DevicePlatform platform;
        JoinPath path;
        bool onlyAnswer;
        bool nearby;
        // None means that this platform can't be admitted by this path.
        std::optional<EntryKind> kind;
    };
    // The first four rows show that a Mac becomes a device only if the code was scanned, the
    // devices are nearby and onlyAnswer is false. Changing one of the three gives a member.
    const Case cases[] = {
        {DevicePlatform::mac, JoinPath::scanned, false, true, EntryKind::device},
        {DevicePlatform::mac, JoinPath::scanned, false, false, EntryKind::member},
        {DevicePlatform::mac, JoinPath::scanned, true, true, EntryKind::member},
        {DevicePlatform::mac, JoinPath::typed, false, true, EntryKind::member},
        {DevicePlatform::iphone, JoinPath::pairedWatch, false, true, std::nullopt},
        {DevicePlatform::watch, JoinPath::pairedWatch, false, true, EntryKind::member},
        {DevicePlatform::watch, JoinPath::scanned, false, true, std::nullopt},
        {DevicePlatform::browser, JoinPath::scanned, false, true, EntryKind::member},
        {DevicePlatform::browser, JoinPath::recovery, false, true, std::nullopt},
        {DevicePlatform::processor, JoinPath::scanned, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.platform)) + " " + std::string(rawValue(c.path)));
        EXPECT_EQ(Joining::kind(c.platform, c.path, c.onlyAnswer, c.nearby), c.kind);
        // The joining device's view agrees with the admitting device's rule.
        for (const EntryKind k : {EntryKind::device, EntryKind::member}) {
            // kindAllowed is not told onlyAnswer or nearby, so it must accept a kind if some
            // combination of the two gives it. For a scanned Mac that is both device and member;
            // for a typed one it is member alone.
            bool some = false;
            for (const bool only : {false, true})
                for (const bool near : {false, true})
                    some = some || Joining::kind(c.platform, c.path, only, near) == k;
            EXPECT_EQ(Joining::kindAllowed(rawValue(k), rawValue(c.platform), rawValue(c.path)), some);
        }
    }
    // Text that names no known platform or path gives false instead of a failure.
    EXPECT_FALSE(Joining::kindAllowed("member", "toaster", "typed"));
    EXPECT_FALSE(Joining::kindAllowed("member", "mac", "carried"));
}

TEST(JoiningEntry, LabelsCountUpAndFallBack)
{
    JoinFixture fx;
    fx.builder.add(RosterEntry::Kind::member, "iPhone 2", fx.admitterKey());
    // With "iPhone 2" on the list the next number is 3, while the iPad label is counted apart and
    // stays without a number.
    EXPECT_EQ(Joining::publicLabel(DevicePlatform::iphone, fx.state()), "iPhone 3");
    EXPECT_EQ(Joining::publicLabel(DevicePlatform::ipad, fx.state()), "iPad");
    for (int n = 3; n <= 9; ++n)
        fx.builder.add(RosterEntry::Kind::member, "iPhone " + std::to_string(n), fx.admitterKey());
    // Numbers 2 to 9 are now taken. The label falls back to the plain name instead of going on to
    // "iPhone 10".
    EXPECT_EQ(Joining::publicLabel(DevicePlatform::iphone, fx.state()), "iPhone");
}

TEST(JoiningWords, NonceMustBe32BytesAndMatchTheCommitment)
{
    Claimed c;
    const Bytes nonce = c.session.reveal();
    EXPECT_EQ(Joining::words(nonce, c.session.offer(), c.claim).size(), 6u);
    // resize drops the last byte for 31 and adds a zero byte for 33. The commitment is computed
    // again to match, so the length alone must cause the refusal.
    for (const std::size_t size : {31u, 33u}) {
        SCOPED_TRACE(size);
        Bytes other = nonce;
        other.resize(size, 0);
        JoinOfferFields offer = c.session.offer();
        offer.nonceCommit = Canonical::joinNonceCommit(other); // the commitment would match
        EXPECT_EQ(failureOf([&] { Joining::words(other, offer, c.claim); }), Why::nonceMismatch);
    }
    // The length stays 32 here and the commitment is the original one, so a single changed bit has
    // to be caught by the comparison.
    Bytes flipped = nonce;
    flipped[0] ^= 1;
    EXPECT_EQ(failureOf([&] { Joining::words(flipped, c.session.offer(), c.claim); }), Why::nonceMismatch);
}

TEST(JoiningAccept, AcceptanceMustMatchTheClaim)
{
    struct Case {
        const char* name;
        std::function<void(JoinAcceptFields&)> edit;
        bool resign;
    };
    const Case cases[] = {
        {"another audience", [](JoinAcceptFields& a) { a.audience = "https://elsewhere.example"; }, true},
        {"another claim hash", [](JoinAcceptFields& a) { a.claimHash = base64URLString(Bytes(32, 1)); }, true},
        {"another base version", [](JoinAcceptFields& a) { ++a.baseVersion; }, true},
        {"edited after signing", [](JoinAcceptFields& a) { a.at = "2030-01-01T00:00:00.000Z"; }, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Claimed c;
        c.session.reveal();
        // Choosing the session's own words gives an Accept; std::get would throw on a Decline.
        auto choice = c.session.choose(c.session.words(), c.fx.now);
        auto accept = std::get<JoinerSession::Accept>(choice);
        k.edit(accept.fields);
        // Signing again with the session's accept key makes the changed fields validly signed, so
        // they must be refused by comparison with the claim. The last case keeps the old
        // signature, which no longer covers the edited time.
        if (k.resign) accept.signature = *c.session.acceptKey().sign(Canonical::joinAcceptBytes(accept.fields));
        EXPECT_EQ(failureOf([&] { Joining::checkAccept(accept.fields, accept.signature, c.session.offer(), c.claim); }),
                  Why::notAccepted);
    }
}

TEST(JoiningAdmitted, VersionsAndAdmissionsThatDoNotMatchTheClaim)
{
    struct Case {
        const char* name;
        // Edits the next version before it is signed, and the admission fields.
        std::function<void(Claimed&, Roster&)> editVersion;
        std::function<void(AdmissionFields&)> editAdmission;
        Why expected;
    };
    // Each case edits either the version or the admission, and these two leave the other side as
    // it was.
    const auto none = [](Claimed&, Roster&) {};
    const auto keep = [](AdmissionFields&) {};
    const Case cases[] = {
        {"also removes an entry",
         [](Claimed&, Roster& r) { r.entries.erase(r.entries.begin() + 1); }, keep,
         Why::admissionDoesNotMatchClaim},
        {"adds two",
         [](Claimed& c, Roster& r) {
             // The version then holds the claimed entry and one more that the claim says nothing
             // about.
             r.entries.push_back(RosterEntry(Uuid::random(), RosterEntry::Kind::member,
                                             test::TestKey::generate().publicKeyDER(), "Browser", c.fx.now));
         },
         keep, Why::admissionDoesNotMatchClaim},
        {"another kind",
         [](Claimed&, Roster& r) { r.entries.back() = RosterEntry::exactly(r.entries.back().id, RosterEntry::Kind::member, r.entries.back().publicKey, r.entries.back().label, r.entries.back().addedAt); },
         keep, Why::admissionDoesNotMatchClaim},
        {"admission with a scope", none, [](AdmissionFields& a) { a.scope = "items"; },
         Why::admissionDoesNotMatchClaim},
        {"admission by another path", none, [](AdmissionFields& a) { a.path = "typed"; },
         Why::admissionDoesNotMatchClaim},
        {"admission without the offer", none, [](AdmissionFields& a) { a.offerID.reset(); },
         Why::admissionDoesNotMatchClaim},
        {"version jumps", [](Claimed&, Roster& r) { r.version += 1; }, keep, Why::admissionDoesNotMatchClaim},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Claimed c;
        const Date at = c.fx.now.adding(60);
        // Built the regular way first, with the claimed entry in last place, so entries.back() in
        // the edits is that entry.
        Roster next = c.fx.builder.head().adding(c.entry, at);
        k.editVersion(c, next);
        // Signs the edited version, so it is refused for its content. c.checked was taken earlier
        // and still stands for the list before the join.
        c.fx.builder.append(next, c.fx.admitterKey());
        const SignedRoster version = c.fx.builder.chain().back();
        // The admission takes its number from the edited version, so when the version jumps the
        // two still agree and only the step from the base is wrong.
        AdmissionFields fields = Joining::admission(c.entry, c.claim, version.roster.version, at);
        k.editAdmission(fields);
        // Signed after the edit, so the changed admission fields carry a valid signature by the
        // admitting key.
        const auto admission = SignedAdmission::make(fields, [&](const Bytes& b) { return c.fx.admitterKey().signDER(b); });
        EXPECT_EQ(failureOf([&] {
                      Joining::admitted(version, admission, c.claim, c.checked, c.session.offer(), c.fx.derive());
                  }),
                  k.expected);
    }
}

TEST(JoiningAdmitted, AdmissionSignedByAnotherKeyOrVersionThatDoesNotVerify)
{
    {
        Claimed c;
        auto [version, admission] = c.fx.admit(c.entry, c.claim, c.fx.now.adding(60));
        // The signature is genuine and covers the right bytes, but it comes from the joining key,
        // and an admission has to be signed by the claimer.
        admission.signature = c.fx.joiningKey.signDER(admission.canonicalBytes());
        // A lambda's default capture does not reliably cover structured bindings, so both names
        // are captured again as references.
        EXPECT_EQ(failureOf([&, &version = version, &admission = admission] {
                      Joining::admitted(version, admission, c.claim, c.checked, c.session.offer(), c.fx.derive());
                  }),
                  Why::admissionDoesNotMatchClaim);
    }
    {
        Claimed c;
        auto [version, admission] = c.fx.admit(c.entry, c.claim, c.fx.now.adding(60));
        // One changed bit in the version's signature is reported as a list that does not verify,
        // even though the admission is untouched.
        version.signature[10] ^= 1;
        EXPECT_EQ(failureOf([&, &version = version, &admission = admission] {
                      Joining::admitted(version, admission, c.claim, c.checked, c.session.offer(), c.fx.derive());
                  }),
                  Why::listDoesNotVerify);
    }
}

} } // namespace
} // namespace velmora
