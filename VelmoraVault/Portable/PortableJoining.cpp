// Pairing from both sides: admitting a device that shows a pairing code, and
// joining another device's mark from this Mac.
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Custody/Attesting.h"
#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/JoinOffers.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/SecretStore.h"
#include "VelmoraVault/Portable/DevicesWords.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/Joining.h"
#include "VelmoraVault/Roster/PersonPolicy.h"
#include "VelmoraVault/Roster/Proximity.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/ItemStore.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace velmora {

// What one admission carries from review through admit to admitProgress. review stores it with the
// last three fields empty, and admit replaces it with a filled copy. The stored object is swapped
// under m_lock and not changed in place, so a thread that copied the pointer keeps a consistent
// snapshot.
struct LivePortableIdentity::Adding {
    FetchedOffer fetched;
    std::string code;
    // The list as verified during review. The next version is built on its head and the signing
    // session is bound to its version and hash, so a list that moves on afterwards shows up as a
    // conflict when sending.
    RosterState state;
    // The cosigners of the state's chain.
    std::vector<std::optional<Bytes>> cosigners;
    RosterEntry me;
    // True only when a scan heard the device's beacon; it stays false for a typed code, where no
    // scan runs.
    bool nearby = false;
    // Empty until the directory has taken the claim; admitProgress goes no further unless this and
    // the two fields below are all set.
    std::optional<RosterEntry> entry;
    std::optional<JoinClaimFields> claim;
    std::optional<Bytes> claimSignature;
};

namespace {

constexpr const char* noDeviceWaiting =
    "No device is waiting with that code. Check the code on the other screen, or make a new one there.";
constexpr double oneDay = 86400;
// The joining device polls for its admission every 2 seconds, 60 times.
constexpr double admissionPollSeconds = 2;
// 60 polls with 2 seconds of sleep after each make 120 seconds of waiting, plus the time the
// requests take.
constexpr int admissionPolls = 60;

// The name the signing prompt gives the joining device.
std::string deviceName(const std::string& platform)
{
    const std::optional<DevicePlatform> known = fromRawValue<DevicePlatform>(platform);
    return known ? std::string(publicLabel(*known)) : std::string("this device");
}

// Both lookups must succeed, a known raw value and words for it; a platform that fails either is
// shown as an iPhone rather than failing the review.
DeviceWords::Platform reviewedPlatform(const std::string& platform)
{
    if (fromRawValue<DevicePlatform>(platform))
        if (const auto words = DeviceWords::platformFrom(platform)) return *words;
    return DeviceWords::Platform::iphone;
}

// The directory's verdict comes first. Only when it is neither confirmed nor refused does the
// device's own statement count, and then only to tell an unreachable check from one that was not
// sent.
JoinReview::AppleCheck appleCheckOf(const FetchedOffer& fetched)
{
    if (fetched.appleCheck == "confirmed") return JoinReview::AppleCheck::passed;
    if (fetched.appleCheck == "refused") return JoinReview::AppleCheck::failed;
    if (fetched.statement && fetched.statement->statement.attestationStatus == "unreachable")
        return JoinReview::AppleCheck::unreachable;
    return JoinReview::AppleCheck::notSent;
}

// True from the moment settledAt is reached: a settledAt 10 seconds before the given time yields
// -10 and counts, one 10 seconds after yields 10 and does not. Entries that are not devices, or
// have no settledAt, are not settled.
bool isSettledDevice(const PolicyEntry& entry, Date at)
{
    return entry.kind == RosterEntry::Kind::device && entry.settledAt && entry.settledAt->secondsSince(at) <= 0;
}

} // namespace

// The pointers are kept without ownership, so both objects must outlive the scans and beacons that
// use them. With either one null, review skips the scan and startJoining makes no beacon.
void LivePortableIdentity::useRadio(ProximityRadio* radio, ProximityQueue* queue)
{
    std::lock_guard guard(m_lock);
    m_radio = radio;
    m_queue = queue;
}

void LivePortableIdentity::useMarkDrawer(MarkDrawer drawer)
{
    std::lock_guard guard(m_lock);
    m_drawMark = std::move(drawer);
}

void LivePortableIdentity::cancelWaits()
{
    std::lock_guard guard(m_lock);
    m_waits.request_stop();
    // A stopped source stays stopped, so without a fresh one each later operation would receive a
    // token that is already cancelled. Calls in progress keep the token of the old source and see
    // the stop.
    m_waits = std::stop_source();
}

std::stop_token LivePortableIdentity::waitToken() const
{
    std::lock_guard guard(m_lock);
    return m_waits.get_token();
}

void LivePortableIdentity::stopBeacon()
{
    // Copied under the lock and used after it. The posted task holds its own reference, so the
    // beacon lives until the queue has run the stop, even if m_beacon is replaced meanwhile.
    std::shared_ptr<ProximityBeacon> beacon;
    ProximityQueue* queue = nullptr;
    {
        std::lock_guard guard(m_lock);
        beacon = m_beacon;
        queue = m_queue;
    }
    // The beacon belongs to the radio's queue; it stays held (stopped) as
    // the join's record.
    if (beacon && queue) queue->post([beacon] { beacon->stop(); });
}

// Ends the admission as a whole: the session can sign no more, and the next admitProgress finds
// nothing and answers that no device is waiting. The session is taken out under the lock but
// invalidated after it is released. Calling this again does nothing further.
void LivePortableIdentity::clearAdmission()
{
    std::shared_ptr<SigningSession> session;
    {
        std::lock_guard guard(m_lock);
        session = std::move(m_admitSession);
        m_admitSession.reset();
        m_adding.reset();
    }
    if (session) session->invalidate();
}

// Gathers what the person needs to decide on a waiting device, and stores the same facts in
// m_adding for admit. A failed fetch, a missing own entry or a cancelled scan throws before that
// store, so an earlier review's Adding then stays in place.
JoinReview LivePortableIdentity::review(const std::string& code, bool typed)
{
    auto [record, state, cosigners] = verifiedState();
    const std::stop_token stop = waitToken();
    std::optional<FetchedOffer> fetched;
    try {
        fetched.emplace(m_dir.offer(code, stop));
    } catch (const std::exception&) {
        throw PortableUnavailable::refused(noDeviceWaiting);
    }
    // Points into state.head.entries, so state is copied into the Adding further down, not moved;
    // the loop over the policy entries still reads it after that.
    const RosterEntry* me = nullptr;
    for (const RosterEntry& entry : state.head.entries)
        if (entry.id == record.entryID) me = &entry;
    if (!me) throw PortableUnavailable::refused("This device is not on your list.");

    bool heard = false;
    if (!typed) {
        ProximityRadio* radio = nullptr;
        ProximityQueue* queue = nullptr;
        {
            std::lock_guard guard(m_lock);
            radio = m_radio;
            queue = m_queue;
        }
        if (radio && queue) {
            ProximityScanner scanner(fetched->offer.offerID, fetched->offer.nonceCommit, *radio, *queue);
            std::future<bool> answer = scanner.nearby(Proximity::scanSeconds);
            // Waits in slices of 20 milliseconds so that cancelWaits takes effect during the scan
            // instead of after it.
            while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                if (stop.stop_requested()) throw Cancelled();
            heard = answer.get();
        }
    }

    // These three are taken out before fetched is moved into the Adding; reading them from it
    // afterwards would give moved-from values.
    const std::string platform = fetched->offer.platform;
    const std::string presence = fetched->offer.presence;
    const JoinReview::AppleCheck appleCheck = appleCheckOf(*fetched);
    {
        std::lock_guard guard(m_lock);
        m_adding = std::make_shared<Adding>(
            Adding{std::move(*fetched), code, state, cosigners, *me, heard, std::nullopt, std::nullopt, std::nullopt});
    }

    const std::vector<PolicyEntry> entries =
        RosterEditor::policyEntries(record.chain, record.admissions, cosigners, {}, {});
    const Date at = now();
    JoinReview review;
    review.code = code;
    review.platform = reviewedPlatform(platform);
    // A presence text this Mac does not know promises nothing.
    review.presence = DeviceWords::presenceFrom(presence).value_or(DeviceWords::Presence::none);
    review.typed = typed;
    review.appleCheck = appleCheck;
    review.itemsAt = at.adding(oneDay);
    // Only a typed code makes the new device wait a day before it may answer; for a scanned one
    // the field stays empty.
    if (typed) review.answersFrom = at.adding(oneDay);
    for (const PolicyEntry& entry : entries) {
        if (entry.id == record.entryID) {
            review.admitterSettled = isSettledDevice(entry, at);
            review.admitterSettlesAt = entry.settledAt;
        } else if (!review.settledElsewhere && isSettledDevice(entry, at)) {
            // Keeps the label of the first settled device other than this one. An entry with no
            // match in the current list sets nothing, so the search goes on with the next.
            for (const RosterEntry& listed : state.head.entries)
                if (listed.id == entry.id) review.settledElsewhere = listed.label;
        }
    }
    // No scan runs for a typed code, so it reports true here instead of looking like a scan that
    // heard nothing.
    review.nearby = typed ? true : heard;
    return review;
}

// Claims the waiting device at the directory and leaves the filled Adding and an open signing
// session for admitProgress. Of the review passed in only typed is read; the offer, code and list
// come from the stored Adding, so the argument has to belong to the latest review.
void LivePortableIdentity::admit(const JoinReview& review, bool onlyAnswer)
{
    std::shared_ptr<Adding> adding;
    {
        std::lock_guard guard(m_lock);
        adding = m_adding;
    }
    if (!adding) throw PortableUnavailable::refused(noDeviceWaiting);
    const IdentityRecord record = storedRecord();
    const IdentityKey key = IdentityKey::load();
    const JoinOfferFields& offer = adding->fetched.offer;
    const JoinPath path = review.typed ? JoinPath::typed : JoinPath::scanned;
    const RosterEntry entry = Joining::entry(offer, adding->fetched.signature, adding->code, adding->fetched.expiresAt,
                                             adding->state, adding->me, path, now(), onlyAnswer, adding->nearby,
                                             &MarkLocator::of);
    // A version this Mac could not send at the end is refused before the
    // other device is claimed; the same check runs again when it is signed.
    refuseUnsettled(Verified{record, adding->state, adding->cosigners},
                    NextVersion{RosterEditor::adding(entry, RosterEditor::signingTime(adding->state.head, now()),
                                                     adding->state.head),
                                {}},
                    key.publicSPKI());
    // A kind without a matching EntryKind is claimed as a plain member.
    const EntryKind kind = fromRawValue<EntryKind>(entry.kind.rawValue()).value_or(EntryKind::member);
    const JoinClaimFields claim =
        Joining::claim(offer, record.locator, adding->me, adding->state, path, kind, m_dir.audience(), now());

    // One session covers the claim signed here and the list version and admission that
    // admitProgress signs later, so a timely acceptance needs no second session. It is bound to
    // the version and head hash that were reviewed.
    auto session = std::make_shared<SigningSession>(
        "Add " + deviceName(offer.platform) + " to your devices",
        std::set<SignedKind>{SignedKind::claim, SignedKind::listVersion, SignedKind::admission},
        SigningSession::ListVersion{adding->state.version, adding->state.headHash}, now());
    Bytes signature;
    try {
        signature = session->sign(Canonical::joinClaimBytes(claim), SignedKind::claim, key, now());
        (void)m_dir.claim(claim, signature, waitToken());
    } catch (...) {
        // The session is not yet stored anywhere, so it has to be ended here. m_adding is left as
        // it was, and admit can be called again for the same review.
        session->invalidate();
        throw;
    }
    // A copy is filled in and swapped, because admitProgress on another thread may be reading the
    // object that m_adding points to now.
    auto claimed = std::make_shared<Adding>(*adding);
    claimed->entry = entry;
    claimed->claim = claim;
    claimed->claimSignature = signature;
    std::lock_guard guard(m_lock);
    m_adding = std::move(claimed);
    m_admitSession = std::move(session);
}

// One step of a repeated poll. It waits until the other device reveals its nonce, shows the words
// made from that nonce until an acceptance arrives, and then signs and sends the new list version
// within the same call.
AdmitStage LivePortableIdentity::admitProgress()
{
    std::shared_ptr<Adding> adding;
    {
        std::lock_guard guard(m_lock);
        adding = m_adding;
    }
    // Also the answer to a poll that comes after clearAdmission, or between review and admit.
    if (!adding || !adding->claim || !adding->claimSignature || !adding->entry)
        return AdmitStage{AdmitStage::Failed{noDeviceWaiting}};
    const JoinOfferFields& offer = adding->fetched.offer;
    const JoinClaimFields& claim = *adding->claim;
    const std::stop_token stop = waitToken();

    // Whether the failures from here on have ended the admission already.
    bool cleared = false;
    try {
        const ClaimerProgress progress = m_dir.claimerProgress(offer.offerID, *adding->claimSignature, stop);
        if (progress.state == "declined") {
            clearAdmission();
            return AdmitStage{AdmitStage::Mismatch{}};
        }
        // An acceptance counts only together with its signature. Without a nonce there is nothing
        // to make the words from, so the two waiting stages follow from whether it is present.
        if (!progress.accept || !progress.acceptSignature) {
            if (!progress.nonce) return AdmitStage{AdmitStage::WaitingForWords{}};
            return AdmitStage{AdmitStage::ShowWords{Joining::words(*progress.nonce, offer, claim)}};
        }

        // Must come before anything is signed. A throw here leaves the admission and its session
        // in place, so the next poll checks again.
        Joining::checkAccept(*progress.accept, *progress.acceptSignature, offer, claim);
        IdentityRecord record = storedRecord();
        const IdentityKey key = IdentityKey::load();

        cleared = true;
        try {
            std::shared_ptr<SigningSession> session;
            {
                std::lock_guard guard(m_lock);
                session = m_admitSession;
            }
            // A session past its lifetime counts as ended: a new one asks
            // again rather than failing an acceptance that came late.
            if (!session || !session->isValid()
                || now().secondsSince(session->startedAt()) > SigningSession::lifetime) {
                // The claim is already signed and posted, so this session may sign only the other
                // two kinds. It is bound to the same reviewed version as the one it replaces.
                session = std::make_shared<SigningSession>(
                    "Add " + adding->entry->label + " to your devices",
                    std::set<SignedKind>{SignedKind::listVersion, SignedKind::admission},
                    SigningSession::ListVersion{adding->state.version, adding->state.headHash}, now());
                std::shared_ptr<SigningSession> earlier;
                {
                    std::lock_guard guard(m_lock);
                    earlier = std::exchange(m_admitSession, session);
                }
                if (earlier) earlier->invalidate();
            }
            const Roster& head = adding->state.head;
            // One time serves both the list version and the admission, so the two signed pieces
            // agree.
            const Date at = RosterEditor::signingTime(head, now());
            Roster next = RosterEditor::adding(*adding->entry, at, head);
            // Reads next.version, so it has to run before next is moved into the NextVersion
            // below.
            AdmissionFields fields = Joining::admission(*adding->entry, claim, next.version, at);
            const Sent sent = signAndSend(*session, key, Verified{record, adding->state, adding->cosigners},
                                          NextVersion{std::move(next), {std::move(fields)}}, stop);
            const PublishResult& result = sent.result;
            if (const auto* refused = result.asRefused()) {
                clearAdmission();
                return AdmitStage{AdmitStage::Failed{DevicesWords::refusal(refused->refusal.code)}};
            }
            if (result.isConflict()) {
                // Sending again would fail the same way, since the Adding still holds the old
                // head; a new review has to read the list afresh.
                clearAdmission();
                return AdmitStage{
                    AdmitStage::Failed{"Your list changed while you were looking. Nothing was changed; try again."}};
            }
            // A held version is not on the chain yet: pinning it would make
            // the next listing see a regression.
            if (result.asApplied()) {
                try {
                    // Read before the record is touched, so a failure leaves the stored pin and
                    // chain as the matching older pair instead of a new pin beside an old chain.
                    const ChainRead read = m_dir.chainRead(record.locator, std::nullopt, stop);
                    record.pin = RosterPin::of(sent.version);
                    record.chain = read.state.chain;
                    IdentityRecord::save(record);
                } catch (const std::exception&) {
                    // The directory took the version; the next listing
                    // settles the record.
                }
            }
            clearAdmission();
            // Reached for a held version as well as an applied one; only the update of the stored
            // record differs.
            return AdmitStage{AdmitStage::Added{now().adding(oneDay)}};
        } catch (...) {
            // After signing has begun a failure ends the admission. The rethrow lets the outer
            // handlers choose the stage, so the caller still gets a value and not an exception.
            clearAdmission();
            throw;
        }
    } catch (const DirectoryClient::Refusal& refusal) {
        // A refusal without a code does not match. Other refusals that arrive before signing leave
        // the admission in place, so a later poll can still succeed.
        if (refusal.code == std::optional<std::string>("offer-gone")) {
            if (!cleared) clearAdmission();
            return AdmitStage{AdmitStage::Taken{}};
        }
        return AdmitStage{AdmitStage::Failed{PortableUnavailable::sentence(refusal)}};
    } catch (const std::exception& error) {
        return AdmitStage{AdmitStage::Failed{PortableUnavailable::sentence(error)}};
    }
}

// Creates this Mac's key, has one session sign everything the offer needs, posts it as a bundle
// and only then replaces the stored joiner. A failure on the way leaves the previous joiner and
// beacon untouched.
PairingCode LivePortableIdentity::startJoining()
{
    clearStrayKey();
    const PresencePolicy presence = presencePolicyForThisDevice();
    const IdentityKey key = IdentityKey::create(presence);
    const Bytes publicKey = key.publicKeyDER();
    const Bytes wrappingKey = ItemStore::openForThisDevice([] { return std::vector<Bytes>{}; })->myWrappingKey();
    const Uuid entryID = Uuid::random();
    auto joiner = std::make_shared<JoinerSession>(m_dir.audience(), entryID, publicKey, wrappingKey,
                                                  DevicePlatform::mac, presence, now());

    // No list version is bound because none is signed here; the four kinds match the four sorts of
    // bytes signed below.
    SigningSession session(
        "Join your mark",
        {SignedKind::claim, SignedKind::challenge, SignedKind::statement, SignedKind::deviceKey}, std::nullopt, now());
    const SessionEnd end{session};
    // The same instant goes into the challenge request, the statement, the device key and the
    // bundle, so take it once and do not call now() again for any of them.
    const Date at = now();
    const std::stop_token stop = waitToken();

    const Bytes offerSignature =
        session.sign(Canonical::joinOfferBytes(joiner->offer()), SignedKind::claim, key, now());
    const std::string atText = timeString(at);
    const Bytes request = Canonical::challengeRequestBytes(m_dir.audience(), base64URLString(publicKey), atText);
    // The challenge becomes part of the statement, so it must be fetched before attestation
    // starts.
    const std::string challenge =
        m_dir.challenge(publicKey, atText, session.sign(request, SignedKind::challenge, key, now()), stop);

    const std::string appID = DeviceStatement::thisAppID(std::string(DeviceStatement::desktopBundleID));
    const std::string appVersion = DeviceStatement::appVersion(nlohmann::json::object());
    // Handed to Attesting::run, so the statement carries the status and key ID of the attestation
    // itself. It captures locals by reference and must not outlive this call.
    const Attesting::StatementBuilder statementFor = [&](const std::optional<std::string>& attestKeyID,
                                                         const std::string& status) {
        return DeviceStatement::fields(publicKey, wrappingKey, std::nullopt, DevicePlatform::mac, presence, appID,
                                       appVersion, status, attestKeyID, challenge, at);
    };
    AppAttester attester(AppAttestService::platform(), SecretStore::shared());
    const Attesting::Outcome attested = Attesting::run(attester, statementFor);
    const SignedStatement statement = SignedStatement::make(
        attested.statement, attested.attestation,
        [&](const Bytes& bytes) { return session.sign(bytes, SignedKind::statement, key, now()); });

    const DeviceKey deviceKey{entryID, publicKey, wrappingKey, at};
    const Bytes deviceKeySignature = session.sign(deviceKey.canonicalBytes(), SignedKind::deviceKey, key, now());
    const JoinBundle bundle{joiner->offer(), offerSignature,       atText, deviceKeySignature, statement.statement,
                            statement.signature, statement.attestation};
    const PostedOffer posted = m_dir.postOffer(bundle, stop);

    std::shared_ptr<ProximityBeacon> beacon;
    std::shared_ptr<ProximityBeacon> earlier;
    {
        std::lock_guard guard(m_lock);
        if (m_radio && m_queue)
            beacon = std::make_shared<ProximityBeacon>(joiner->offer().offerID, joiner->offer().nonceCommit, *m_radio);
        if (beacon) m_queue->post([beacon] { beacon->start(); });
        // Exchanged even when no beacon was made, so m_beacon never keeps one that advertises an
        // earlier code.
        earlier = std::exchange(m_beacon, beacon);
        if (earlier && m_queue) m_queue->post([earlier] { earlier->stop(); });
        m_joinerEntryID = entryID;
        m_joiner = joiner;
        // A new code needs its own acceptance; left true, finishJoin would skip the person's
        // choice and only wait.
        m_joinAccepted = false;
    }
    return PairingCode{posted.pairingLocator, publicKey, posted.expiresAt};
}

// Polls the posted offer. Once a device has claimed it, the claim and its list are checked, the
// nonce is revealed, and the mark and word rows are returned for the person to compare.
JoinStage LivePortableIdentity::joinStatus()
{
    std::shared_ptr<JoinerSession> joiner;
    MarkDrawer draw;
    {
        std::lock_guard guard(m_lock);
        joiner = m_joiner;
        draw = m_drawMark;
    }
    if (!joiner) return JoinStage{JoinStage::Idle{}};
    const JoinOfferFields& offer = joiner->offer();
    const std::stop_token stop = waitToken();
    try {
        const OfferStatus status = m_dir.offerStatus(offer.offerID, joiner->statusSecret(), stop);
        const auto offering = [&](Date expiresAt) {
            return JoinStage{JoinStage::Offering{offer.pairingLocator, expiresAt}};
        };
        if (status.state == "declined") {
            stopBeacon();
            return JoinStage{JoinStage::Declined{}};
        }
        if (status.state == "expired") {
            stopBeacon();
            return JoinStage{JoinStage::Failed{"This code ran out. Make a new code."}};
        }
        // An unfamiliar state is treated as still waiting. A missing expiry is given as now, so
        // the code is not shown as valid for longer than is known.
        if (status.state != "claimed") return offering(status.expiresAt.value_or(now()));
        if (!status.claim || !status.claimSignature) return offering(now());

        const std::vector<SignedRoster> chain = m_dir.chain(status.claim->locator, std::nullopt, stop);
        // Works on a copy, since finishJoin may hold the current session. The copy is stored only
        // after the reveal has been posted, so a failure before that leaves the next poll to start
        // from the same state.
        auto updated = std::make_shared<JoinerSession>(*joiner);
        const RosterState checked = updated->consider(*status.claim, *status.claimSignature, chain, &MarkLocator::of);
        // The nonce may go out only after consider has accepted the claim and chain; a throw there
        // keeps it on this Mac.
        const Bytes nonce = updated->reveal();
        m_dir.reveal(offer.offerID, nonce, updated->statusSecret(), stop);
        {
            std::lock_guard guard(m_lock);
            // If startJoining or finishJoin replaced the session during the requests, their newer
            // one must not be overwritten with the result of this older poll.
            if (m_joiner == joiner) m_joiner = updated;
        }
        if (!draw) throw Error("The mark could not be drawn.");
        // Drawn from the root key of the list just checked, not from anything the claim states
        // about itself.
        const DrawnMark mark = draw(checked.head.rootPublicKey);
        JoinStage::Claimed claimed{mark.locator, mark.path, mark.width, {}};
        if (const auto rows = updated->rows()) claimed.rows = *rows;
        return JoinStage{std::move(claimed)};
    } catch (const Joining::Failure& failure) {
        if (failure.kind() == Joining::Failure::Case::secondClaim) return JoinStage{JoinStage::SecondClaim{}};
        return JoinStage{JoinStage::Failed{PortableUnavailable::sentence(failure)}};
    } catch (const std::exception& error) {
        return JoinStage{JoinStage::Failed{PortableUnavailable::sentence(error)}};
    }
}

// Sends the person's choice once, waits for the admitting device, then checks the list and stores
// this Mac's record. Unlike joinStatus it lets failures through as exceptions.
JoinStage LivePortableIdentity::finishJoin(const std::optional<std::vector<std::string>>& choosing)
{
    std::shared_ptr<JoinerSession> joiner;
    std::optional<Uuid> entryID;
    bool accepted = false;
    {
        std::lock_guard guard(m_lock);
        joiner = m_joiner;
        entryID = m_joinerEntryID;
        accepted = m_joinAccepted;
    }
    if (!joiner || !entryID) return JoinStage{JoinStage::Failed{noDeviceWaiting}};
    // A copy and not a reference: joiner is reassigned below, which may free the session that the
    // reference would point into.
    const JoinOfferFields offer = joiner->offer();
    const std::stop_token stop = waitToken();

    // An acceptance already posted is not signed or sent again: the person
    // only waits once more for the admitting device.
    if (!accepted) {
        auto answered = std::make_shared<JoinerSession>(*joiner);
        std::optional<JoinerSession::Choice> choice;
        try {
            choice.emplace(answered->choose(choosing, now()));
        } catch (...) {
            // Whatever choose recorded in the copy before throwing is kept, so a retry goes on
            // from that state and not from the earlier one.
            std::lock_guard guard(m_lock);
            m_joiner = answered;
            throw;
        }
        {
            std::lock_guard guard(m_lock);
            m_joiner = answered;
        }
        joiner = answered;
        if (const auto* decline = std::get_if<JoinerSession::Decline>(&*choice)) {
            m_dir.decline(offer.offerID, offer.acceptKey, decline->at, decline->signature, stop);
            stopBeacon();
            try {
                // The decline has already been posted, so failing to remove the key does not
                // change the answer.
                IdentityKey::remove();
            } catch (const std::exception&) {
            }
            return JoinStage{JoinStage::Declined{}};
        }
        const auto& accept = std::get<JoinerSession::Accept>(*choice);
        m_dir.accept(accept.fields, accept.signature, joiner->statusSecret(), stop);
        std::lock_guard guard(m_lock);
        // Set only once the directory has taken the acceptance. If posting throws, it stays false
        // and the next call goes through the choice again.
        m_joinAccepted = true;
    }
    if (!joiner->claim() || !joiner->checked()) return JoinStage{JoinStage::Failed{noDeviceWaiting}};
    const JoinClaimFields claim = *joiner->claim();

    // Running out of polls is not a failure in itself; the chain read below decides whether this
    // Mac was added.
    for (int polls = 0;; ++polls) {
        const OfferStatus status = m_dir.offerStatus(offer.offerID, joiner->statusSecret(), stop);
        if (status.state == "admitted") break;
        if (status.state == "declined" || status.state == "expired") {
            stopBeacon();
            return JoinStage{JoinStage::Declined{}};
        }
        if (!m_dir.sleeper->sleep(admissionPollSeconds, stop)) throw Cancelled();
        // With polls counting from 0 this is true at 59, after the 60th status read and its sleep,
        // so there is no 61st read.
        if (polls == admissionPolls - 1) break;
    }

    const ChainRead read = m_dir.chainRead(claim.locator, std::nullopt, stop);
    const std::optional<SignedAdmission> admission = Admissions::admission(*entryID, read.admissions);
    // The empty check also protects the back() below. m_joinAccepted stays true on this path, so
    // calling again resumes the waiting without another signature.
    if (read.state.chain.empty() || !admission)
        return JoinStage{JoinStage::Failed{"Your other device has not added this one yet. Keep both screens open."}};
    // Checks the newest list and the admission against the claim and the list seen in joinStatus,
    // and has to come before anything is stored.
    const RosterState state =
        Joining::admitted(read.state.chain.back(), *admission, claim, *joiner->checked(), offer, &MarkLocator::of);

    // Stays member when this entry is not found in the list or its kind is not known here.
    EntryKind kind = EntryKind::member;
    for (const RosterEntry& entry : state.head.entries)
        if (entry.id == *entryID) kind = fromRawValue<EntryKind>(entry.kind.rawValue()).value_or(EntryKind::member);
    const JoinPath joinedVia = fromRawValue<JoinPath>(claim.path).value_or(JoinPath::scanned);
    const IdentityRecord record(claim.locator, state.head.rootPublicKey, *entryID, kind, joinedVia, false,
                                RosterPin{state.version, state.headHash}, state.chain, read.admissions, {},
                                std::nullopt, {}, {}, {}, std::nullopt);
    // Saved first: if this throws, the breadcrumb and the removed marker stay as they were and do
    // not tell of a join that has no record.
    IdentityRecord::save(record);
    IdentityBreadcrumb::set(true);
    Defaults::standard()->remove(removedMarkerKey);
    stopBeacon();
    return JoinStage{JoinStage::Admitted{now().adding(oneDay), claim.path == "typed"}};
}

} // namespace velmora
