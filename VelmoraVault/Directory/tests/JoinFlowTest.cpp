/*
 * Plays both sides of a device joining a mark, with two directory clients that share nothing but
 * one fake directory. The joining side posts an offer, the admitting side fetches, checks and
 * claims it, the joining side reveals its nonce, and both derive the same words from it. A
 * matching choice leads to an acceptance and a published roster version, anything else to a
 * decline. The two helpers carry the steps up to the reveal, and each test goes on from there or
 * leaves the path earlier. Time moves through two fixed clocks, so expiry and skew are set by the
 * tests.
 */
#include "JoinBundles.h"
#include "TestDoubles.h"
#include "VelmoraVault/Directory/JoinOffers.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Roster/InMemoryRadio.h"
#include "VelmoraVault/Roster/Joining.h"
#include "VelmoraVault/Roster/Proximity.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeJoinOffers.h"
#include "tests/support/join/JoinFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;
using testing::FakeDirectory;
using testing::FakeJoinOffers;
using testing::RecordingSleeper;

// Two devices of one person, each with its own clock, pacer and directory
// client, meeting at one fake directory over HTTP. The mark's chain (a Mac
// and an iPhone) is on the directory; the Mac admits, a new Mac joins.
struct TwoDevices {
    test::JoinFixture fx;
    FakeDirectory fake;
    // Members are built in declaration order, so the clocks must stay above the sleepers, pacers
    // and clients that take them, and the fake above the clients that need its address.
    FixedClock adminClock{fx.now};
    FixedClock joinClock{fx.now};
    RecordingSleeper adminSleeper{adminClock};
    RecordingSleeper joinSleeper{joinClock};
    DirectoryClient admin{*Url::parse(fake.baseText()), VelmoraHTTP::session(),
                          std::make_shared<DirectoryClient::Pacer>(1.0, 5, adminClock), adminClock, adminSleeper};
    DirectoryClient joiner{*Url::parse(fake.baseText()), VelmoraHTTP::session(),
                           std::make_shared<DirectoryClient::Pacer>(1.0, 5, joinClock), joinClock, joinSleeper};

    // The fake directory runs on the admitting device's clock, so advancing adminClock also ages
    // the offers it holds, while advancing joinClock does not. The lifetime is in seconds. The
    // fixture's chain is seeded here, so both devices can read it from the start.
    explicit TwoDevices(double offerLifetime = 600)
    {
        FakeJoinOffers::install(fake, adminClock, offerLifetime);
        FakeJoinOffers::installRosters(fake);
        json chain = json::array();
        for (const auto& version : fx.builder.chain())
            chain.push_back({{"roster", jsonObject(version.roster)},
                             {"signature", base64URLString(version.signature)},
                             {"signed_by", base64URLString(version.signedBy)}});
        FakeJoinOffers::seedChain(fake, fx.builder.locator(), chain);
    }

    // The offer is stamped with joinClock's time at this call, so a test that wants a skewed offer
    // must advance joinClock first.
    JoinerSession startJoin()
    {
        return JoinerSession(joiner.audience(), fx.joiningEntryID, fx.joiningKey.publicKeyDER(), std::nullopt,
                             DevicePlatform::mac, PresencePolicy::userPresence, joinClock.now());
    }
};

// The admitting side after fetching, checking and claiming an offer.
struct AdmitterClaim {
    FetchedOffer fetched;
    RosterState state;
    RosterEntry entry;
    JoinClaimFields claim;
    // Kept beyond the claim itself, since the admitting device shows it again each time it asks
    // for the claimer's progress.
    Bytes signature;
};

// Runs the admitting side up to a posted claim. Joining::entry does the checking and throws when
// the offer fails, so in that case no claim is built or sent. The result holds the very offer,
// state and claim that later steps need for the words, the acceptance check and the next version.
AdmitterClaim fetchCheckAndClaim(TwoDevices& d, const std::string& code, bool nearby)
{
    FetchedOffer fetched = d.admin.offer(code);
    RosterState state = d.admin.chainRead(d.fx.builder.locator()).state;
    RosterEntry entry = Joining::entry(fetched.offer, fetched.signature, code, fetched.expiresAt, state, d.fx.own(),
                                       JoinPath::scanned, d.adminClock.now(), false, nearby, d.fx.derive());
    // The claim names the same kind the checked entry got, carried over by raw value because the
    // two enums are separate types.
    JoinClaimFields claim = Joining::claim(fetched.offer, d.fx.builder.locator(), d.fx.own(), state, JoinPath::scanned,
                                           *fromRawValue<EntryKind>(entry.kind.rawValue()), d.admin.audience(),
                                           d.adminClock.now());
    const Bytes signature = d.fx.signClaim(claim);
    d.admin.claim(claim, signature);
    return {std::move(fetched), std::move(state), std::move(entry), std::move(claim), signature};
}

// The joining side sees the claim, checks it against the chain it reads and
// reveals its nonce.
void considerAndReveal(TwoDevices& d, JoinerSession& session)
{
    const auto& offer = session.offer();
    // The predicate asks for the claim and its signature as well as the state, because both are
    // dereferenced below. The wait can also return on an ended offer, which the state assertion
    // then catches.
    const OfferStatus status = d.joiner.waitForOffer(offer.offerID, session.statusSecret(), 60, [](const auto& s) {
        return s.state == "claimed" && s.claim && s.claimSignature;
    });
    ASSERT_EQ(status.state, "claimed");
    const auto chain = d.joiner.chain(status.claim->locator);
    // The check stands before the reveal, so an exception thrown here leaves the nonce unsent.
    session.consider(*status.claim, *status.claimSignature, chain, d.fx.derive());
    d.joiner.reveal(offer.offerID, session.reveal(), session.statusSecret());
}

TEST(JoinOverHTTP, OfferClaimWordsAcceptAdmission)
{
    TwoDevices d;
    JoinerSession session = d.startJoin();
    const JoinOfferFields& offer = session.offer();

    // Joining device: post the offer, show the code, advertise the beacon.
    const PostedOffer posted = d.joiner.postOffer(testing::joinBundle(d.fx, session));
    EXPECT_EQ(posted.pairingLocator, offer.pairingLocator);
    // Queued work runs when runPending is called, which lets the test step the radio and the
    // scanner without threads or sleeping.
    SteppedQueue mainQueue;
    InMemoryRadio radio(mainQueue);
    ProximityBeacon beacon(offer.offerID, offer.nonceCommit, radio);
    beacon.start();

    // Admitting device: the code as the person typed it off the screen, then
    // the proximity scan.
    std::string typed;
    // Upper-cases the code and puts a dash after every four characters, so abcdefgh becomes
    // ABCD-EFGH. The lookup and the later offer check must both accept this form.
    for (std::size_t i = 0; i < posted.pairingLocator.size(); ++i) {
        if (i > 0 && i % 4 == 0) typed += "-";
        typed += static_cast<char>(std::toupper(static_cast<unsigned char>(posted.pairingLocator[i])));
    }
    const FetchedOffer seen = d.admin.offer(typed);
    ProximityScanner scanner(seen.offer.offerID, seen.offer.nonceCommit, radio, mainQueue);
    auto nearby = scanner.nearby();
    mainQueue.runPending();
    radio.sight(beacon.uuid(), -62);
    mainQueue.runPending();
    // A zero wait asks whether the scan has already finished. Without this assertion, get() would
    // block the test if the sighting had not been delivered.
    ASSERT_EQ(nearby.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const bool near = nearby.get();
    EXPECT_TRUE(near);

    const AdmitterClaim a = fetchCheckAndClaim(d, typed, near);
    // Having been seen nearby is what makes the entry a device here; the decline test passes false
    // and gets a member.
    EXPECT_EQ(a.entry.kind, RosterEntry::Kind::device);
    EXPECT_EQ(a.entry.label, "Mac 2");

    considerAndReveal(d, session);

    // Admitting device: the nonce arrives, its six words are shown.
    const ClaimerProgress revealed = d.admin.waitForClaimer(offer.offerID, a.signature, 60,
                                                            [](const auto& p) { return p.nonce.has_value(); });
    // The admitting side computes the words from the revealed nonce, the offer and its own claim.
    // The joining side arrives at its rows independently, so finding these words among them shows
    // that both hold the same values.
    const auto words = Joining::words(*revealed.nonce, a.fetched.offer, a.claim);
    ASSERT_EQ(words.size(), 6u);

    // Joining device: the person taps the row that matches the other screen.
    const auto rows = *session.rows();
    const auto match = std::find(rows.begin(), rows.end(), words);
    ASSERT_NE(match, rows.end());
    const auto choice = session.choose(*match, d.joinClock.now());
    // std::get throws if the choice turned out to be a Decline, which fails the test at this
    // point.
    const auto& accept = std::get<JoinerSession::Accept>(choice);
    d.joiner.accept(accept.fields, accept.signature, session.statusSecret());

    // Admitting device: check the acceptance, publish the version with the
    // admission.
    const ClaimerProgress accepted = d.admin.waitForClaimer(offer.offerID, a.signature, 60,
                                                            [](const auto& p) { return p.accept.has_value(); });
    // The predicate above waited for the acceptance alone, so its signature is checked before
    // being dereferenced.
    ASSERT_TRUE(accepted.acceptSignature);
    Joining::checkAccept(*accepted.accept, *accepted.acceptSignature, a.fetched.offer, a.claim);
    // One instant is used for both the new roster version and the admission.
    const Date at = d.adminClock.now();
    const Roster next = a.state.head.adding(a.entry, at);
    const test::TestKey admitter = d.fx.admitterKey();
    const SignedRoster version{next, admitter.signDER(next.canonicalBytes()), admitter.publicKeyDER()};
    const SignedAdmission admission = SignedAdmission::make(
        Joining::admission(a.entry, a.claim, next.version, at), [&](const Bytes& b) { return admitter.signDER(b); });
    // The version and its admission go up in one call. The seeded head is version 1, so the
    // applied version is 2.
    const PublishResult published = d.admin.publish(version, {admission});
    ASSERT_TRUE(published.asApplied());
    EXPECT_EQ(published.asApplied()->version, 2);

    // Joining device: the offer shows it admitted; the new chain proves it.
    const OfferStatus done = d.joiner.waitForOffer(offer.offerID, session.statusSecret(), 60,
                                                   [](const auto& s) { return s.state == "admitted"; });
    ASSERT_TRUE(done.admitted);
    EXPECT_EQ(done.admitted->entryID, d.fx.joiningEntryID.lowerText());
    EXPECT_EQ(done.admitted->version, 2);
    const ChainRead read = d.joiner.chainRead(done.admitted->locator);
    const auto published2 = Admissions::admission(d.fx.joiningEntryID, read.admissions);
    ASSERT_TRUE(published2);
    // The joining device verifies the published version and admission against the claim and chain
    // state its own session kept, not against the directory's word that it was admitted.
    const RosterState after = Joining::admitted(read.state.chain.back(), *published2, *session.claim(),
                                                *session.checked(), offer, d.fx.derive());
    EXPECT_EQ(after.version, 2);
    EXPECT_EQ(after.head.entries.back().publicKey, d.fx.joiningKey.publicKeyDER());

    // The joining device only ever showed its status secret, the admitting
    // device only its claim signature.
    for (const auto& r : d.fake.requests()) {
        if (r.path.ends_with("/claimer")) {
            EXPECT_FALSE(r.hasHeader("velmora-offer-status"));
        }
        // The full path is compared, so the admitting device's fetches by pairing code, which
        // carry no status secret, are not held to this.
        if (r.method == "GET" && r.path == "/api/join/offers/" + offer.offerID) {
            EXPECT_EQ(r.header("velmora-offer-status"), base64URLString(session.statusSecret()));
        }
    }
}

TEST(JoinOverHTTP, WordsThatDoNotMatchOrNoChoiceEndInADecline)
{
    struct Case {
        const char* name;
        bool pickDecoy;
    };
    for (const Case c : {Case{"a decoy row", true}, Case{"no row", false}}) {
        SCOPED_TRACE(c.name);
        TwoDevices d;
        JoinerSession session = d.startJoin();
        d.joiner.postOffer(testing::joinBundle(d.fx, session));
        const AdmitterClaim a = fetchCheckAndClaim(d, session.offer().pairingLocator, false);
        EXPECT_EQ(a.entry.kind, RosterEntry::Kind::member); // not seen nearby
        considerAndReveal(d, session);

        const auto words = *session.words();
        std::optional<JoinWords::Row> picked;
        const auto rows = *session.rows();
        // Any row other than the true words will do, and the last one found is kept. In the other
        // case picked stays empty, meaning no row was chosen.
        if (c.pickDecoy)
            for (const auto& row : rows)
                if (row != words) picked = row;
        const auto choice = session.choose(picked, d.joinClock.now());
        const auto* decline = std::get_if<JoinerSession::Decline>(&choice);
        ASSERT_NE(decline, nullptr);
        d.joiner.decline(session.offer().offerID, session.offer().acceptKey, decline->at, decline->signature);

        // The admitting device, waiting for an acceptance, sees the end.
        const ClaimerProgress progress = d.admin.waitForClaimer(session.offer().offerID, a.signature, 60,
                                                                [](const auto& p) { return p.accept.has_value(); });
        EXPECT_EQ(progress.state, "declined");
        EXPECT_FALSE(progress.accept);
        const OfferStatus status = d.joiner.offerStatus(session.offer().offerID, session.statusSecret());
        EXPECT_EQ(status.state, "declined");
    }
}

TEST(JoinOverHTTP, OfferGoneAfterItExpires)
{
    TwoDevices d;
    JoinerSession session = d.startJoin();
    const PostedOffer posted = d.joiner.postOffer(testing::joinBundle(d.fx, session));
    EXPECT_EQ(posted.expiresAt, d.fx.now.adding(600));
    // Lands exactly on the expiry time: with a lifetime of 600 s, an offer is already gone at 600
    // and not just after it.
    d.adminClock.advance(600);
    try {
        d.admin.offer(posted.pairingLocator);
        ADD_FAILURE() << "the offer was still there";
    } catch (const DirectoryClient::Refusal& refusal) {
        EXPECT_EQ(refusal.status, 410);
        EXPECT_EQ(refusal.code, "offer-gone");
    }
    // The joining device, waiting for a claim, sees the end at once.
    const OfferStatus status = d.joiner.waitForOffer(session.offer().offerID, session.statusSecret(), 60,
                                                     [](const auto& s) { return s.state == "claimed"; });
    EXPECT_EQ(status.state, "expired");
    // A single status request shows that the wait stopped at the first answer, although its
    // predicate for a claim was not met.
    EXPECT_EQ(d.fake.requestsTo("/api/join/offers/" + session.offer().offerID).size(), 1u);
}

TEST(JoinOverHTTP, AgeAndClockSkewBoundariesOfAFetchedOffer)
{
    struct Case {
        const char* name;
        double joinClockAhead;   // the joining device's clock against the admitting device's
        double admitterWaits;    // seconds between posting and checking
        bool accepted;
    };
    const Case cases[] = {
        {"checked 1200 s after it was made", 0, 1200, true},
        {"checked 1201 s after it was made", 0, 1201, false},
        {"made 120 s ahead of the admitting clock", 120, 0, true},
        {"made 121 s ahead of the admitting clock", 121, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory's lifetime is raised to 3600 s so that it still serves the offer after
        // 1201 s. With the default 600 the fetch would be refused, and the age check in
        // Joining::entry would not be reached.
        TwoDevices d(3600);
        d.joinClock.advance(c.joinClockAhead);
        JoinerSession session = d.startJoin();
        d.joiner.postOffer(testing::joinBundle(d.fx, session));
        d.adminClock.advance(c.admitterWaits);
        const FetchedOffer fetched = d.admin.offer(session.offer().pairingLocator);
        const RosterState state = d.admin.chainRead(d.fx.builder.locator()).state;
        // Stays empty when the entry is accepted. An offer that is too old and one made too far
        // ahead both report offerExpired.
        std::optional<Joining::Failure::Case> failure;
        try {
            Joining::entry(fetched.offer, fetched.signature, session.offer().pairingLocator, fetched.expiresAt, state,
                           d.fx.own(), JoinPath::typed, d.adminClock.now(), false, false, d.fx.derive());
        } catch (const Joining::Failure& f) {
            failure = f.kind();
        }
        if (c.accepted) EXPECT_EQ(failure, std::nullopt);
        else EXPECT_EQ(failure, Joining::Failure::Case::offerExpired);
    }
}

TEST(JoinOverHTTP, FakeChecksTheSecretsItWasGiven)
{
    TwoDevices d;
    JoinerSession session = d.startJoin();
    d.joiner.postOffer(testing::joinBundle(d.fx, session));
    const AdmitterClaim a = fetchCheckAndClaim(d, session.offer().pairingLocator, false);
    const auto refusedWith = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const DirectoryClient::Refusal& refusal) {
            return refusal.status;
        }
        // Zero means the call was not refused, which matches none of the expected statuses.
        return 0;
    };
    const std::string id = session.offer().offerID;
    EXPECT_EQ(refusedWith([&] { d.joiner.offerStatus(id, Bytes(32, 0)); }), 403);
    // The nonce is the session's real one, so the 403 is due to the status secret alone.
    EXPECT_EQ(refusedWith([&] { d.joiner.reveal(id, session.nonce(), Bytes(32, 0)); }), 403);
    EXPECT_EQ(refusedWith([&] { d.admin.claimerProgress(id, Bytes{1, 2, 3}); }), 403);
    // A second claim of the same offer is refused.
    EXPECT_EQ(refusedWith([&] { d.admin.claim(a.claim, a.signature); }), 409);
}

} } // namespace
} // namespace velmora
