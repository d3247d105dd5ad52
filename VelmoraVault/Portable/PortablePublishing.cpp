// Signing and publishing the next version of this Mac's device list, and the
// operations that take something away from it.
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Directory/FinishingWork.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Portable/DevicesWords.h"
#include "VelmoraVault/Portable/PublishRefusal.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Roster/RosterPin.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Sentence.h"
#include "VelmoraVault/Support/TimeText.h"

namespace velmora {

// The failure every caller makes of a refusal or a conflict.
void refuseUnlessTaken(const PublishResult& result)
{
    // Applied and held results pass through without a throw, so a caller that treats a held change
    // differently must still test asHeld afterwards.
    if (const auto* refused = result.asRefused())
        throw PortableUnavailable::refused(DevicesWords::refusal(refused->refusal.code));
    if (result.isConflict())
        throw PortableUnavailable::refused("Your list changed while you were looking. Nothing was changed; try again.");
}

namespace {

// Recovery entries are left out of the count: a version listing two devices and a recovery kit
// gives 2.
std::int64_t remainingDevices(const Roster& version)
{
    std::int64_t left = 0;
    for (const RosterEntry& entry : version.entries)
        if (entry.kind != RosterEntry::Kind::recovery) ++left;
    return left;
}

} // namespace

// Works out whether the directory's rules on waiting would hold this version back, and throws on
// the first problem that does. Problems for which holdsBack is false are passed over.
void LivePortableIdentity::refuseUnsettled(const Verified& base, const NextVersion& next, const Bytes& signedBy) const
{
    // The check needs the admissions as they would stand after publishing, so those already in the
    // record come first and the new version's are appended. Only the bare fields are used, because
    // the new ones have no signature yet.
    std::vector<AdmissionFields> admitted;
    for (const SignedAdmission& admission : base.record.admissions) admitted.push_back(admission.admission);
    admitted.insert(admitted.end(), next.admissions.begin(), next.admissions.end());
    const Date at = now();
    const RosterChain::NextVersionSettle settle = RosterChain::settleNextVersion(
        base.state.chain, admitted, SignedRoster{next.version, {}, signedBy}, at, kSettleWaitSeconds, base.cosigners);
    for (const RosterChain::SettleProblem& problem : settle.problems) {
        if (!RosterChain::holdsBack(problem)) continue;
        // Sent now, the version would make this Mac's own next listing
        // refuse the list for good.
        const std::string when = dayAndTimeText(settle.passesFrom.value_or(at), at, m_zone);
        // Both branches refuse with the same time; this code only changes the explanation the
        // person reads.
        if (problem.code == "applied-before-its-wait")
            throw PortableUnavailable::refused(
                closedSentence("This Mac counts as newly added, so it can make this change from " + when));
        throw PortableUnavailable::refused(closedSentence("This Mac can make this change from " + when));
    }
}

// Checks, signs and publishes one version, in that order. A throw from the check or from any
// signature leaves the directory untouched, because publish comes last. The signed list is
// returned beside the result so that publishVersion can pin exactly what was sent.
LivePortableIdentity::Sent LivePortableIdentity::signAndSend(SigningSession& session, const SessionKey& key,
                                                             const Verified& base, const NextVersion& next,
                                                             std::stop_token stop)
{
    const Bytes signedBy = key.publicSPKI();
    // The settle check reads only the version and who signs it, so it runs
    // before the prompt: a change refused here asks for nothing.
    refuseUnsettled(base, next, signedBy);

    SignedRoster sent{next.version, session.signList(next.version, key, now()), signedBy};
    std::vector<SignedAdmission> admissions;
    // Each admission gets its own signature from the same session that signed the list, under the
    // admission kind.
    for (const AdmissionFields& fields : next.admissions)
        admissions.push_back(SignedAdmission::make(
            fields, [&](const Bytes& bytes) { return session.sign(bytes, SignedKind::admission, key, now()); }));
    PublishResult result = m_dir.publish(sent, admissions, nullptr, std::nullopt, stop);
    return Sent{std::move(result), std::move(sent)};
}

// The shared path for every change here: read the verified state, open a signing session, let
// build make the next version from that state, send it, and save the new head when it was applied.
// Refused, conflicting and held results are returned, not thrown, so each caller must inspect the
// result.
LivePortableIdentity::Published LivePortableIdentity::publishVersion(const std::string& reason,
                                                                     const std::set<SignedKind>& allows,
                                                                     const Builder& build)
{
    Verified base = verifiedState();
    IdentityRecord& record = base.record;
    const RosterState& state = base.state;
    const IdentityKey key = IdentityKey::load();

    // Callers pass only kinds beyond these two. The list itself is signed every time, and
    // admissions whenever build returns some, so an empty set is enough for a plain removal.
    std::set<SignedKind> kinds = allows;
    kinds.insert(SignedKind::listVersion);
    kinds.insert(SignedKind::admission);
    // The session is opened for the version number and head hash that build also starts from, so
    // both rest on the same verified state.
    SigningSession session(reason, kinds, SigningSession::ListVersion{state.version, state.headHash}, now());
    // Declared after session, so it is destroyed first, while session still exists, on a return
    // and on a throw alike.
    const SessionEnd end{session};

    // A builder refuses by throwing; at this point nothing has been signed or sent.
    const NextVersion next = build(record, state);
    // From the version sent to the record saved the end of the program does
    // not cut the work; once the program is ending, nothing is sent.
    const VelmoraHTTP::Finishing finishing;
    Sent sent = signAndSend(session, key, base, next);
    PublishResult& result = sent.result;
    // A held version is not the head yet, so only an applied one may move the pin and chain in the
    // saved record.
    if (result.asApplied()) {
        std::optional<ChainRead> read;
        try {
            // The change has already been applied, so a failed read must not surface as a failure
            // of the change itself.
            read = m_dir.chainRead(record.locator);
        } catch (const std::exception&) {
            // The next listing pins the new head.
        }
        if (read) {
            // Whatever another operation saved meanwhile stays: only the pin
            // and the chain are this procedure's to set.
            // A record erased meanwhile (this Mac's identity forgotten) stays
            // erased; one that no longer reads is replaced by the one read at
            // the start.
            std::optional<IdentityRecord> current;
            bool erased = false;
            try {
                current = IdentityRecord::load();
                // Reached only when load did not throw. No record means erased; a throw skips this
                // line, leaving erased false and current empty, which selects the record from the
                // start.
                erased = !current;
            } catch (const std::exception&) {
            }
            if (!erased) {
                IdentityRecord updated = current ? std::move(*current) : std::move(record);
                updated.pin = RosterPin::of(sent.version);
                updated.chain = read->state.chain;
                IdentityRecord::save(updated);
            }
        }
    }
    // The version is filled in whatever the result was, so it describes the list only once the
    // result says applied.
    return Published{std::move(result), next.version};
}

// Publishes a version made from the current head by RosterEditor::cancelling, with no admissions.
LivePortableIdentity::Published LivePortableIdentity::publishUnchanged(const std::string& reason,
                                                                       const std::set<SignedKind>& allows)
{
    return publishVersion(reason, allows, [this](const IdentityRecord&, const RosterState& state) {
        return NextVersion{RosterEditor::cancelling(state.head, RosterEditor::signingTime(state.head, now())), {}};
    });
}

// Publishes a list without the given device. The builder refuses when no such list can be made,
// before anything is signed; afterwards the result is either held, with a time, or removed, with a
// count.
RemoveOutcome LivePortableIdentity::remove(const DeviceSummary& device)
{
    const std::string reason = "Remove " + device.localName.value_or(device.publicLabel) + " from your devices";
    const Published published =
        publishVersion(reason, {}, [this, &device](const IdentityRecord&, const RosterState& state) {
            const Date at = RosterEditor::signingTime(state.head, now());
            std::optional<Roster> next = RosterEditor::removing({device.id}, at, state.head);
            if (!next)
                throw PortableUnavailable::refused(
                    "This is the only device that can change your devices. Removing it ends your mark on every "
                    "device. Add a device or make a recovery kit first.");
            return NextVersion{std::move(*next), {}};
        });
    refuseUnlessTaken(published.result);
    // A hold may arrive without a time; holdWithoutTime from now then stands in for it.
    if (const auto* held = published.result.asHeld())
        return RemoveOutcome{RemoveOutcome::Held{held->hold.effectiveAt.value_or(now().adding(holdWithoutTime))}};
    // The count comes from the version sent, which already lacks the removed device: from three
    // devices and a kit, removing one device reports 2.
    return RemoveOutcome{RemoveOutcome::Removed{remainingDevices(published.version)}};
}

// Takes this Mac's own entry off the list, finding it by the entry ID in the stored record.
RemoveOutcome LivePortableIdentity::removeThisDevice()
{
    const Uuid entryID = storedRecord().entryID;
    const Published published = publishVersion(
        "Remove this Mac from your devices", {}, [this, &entryID](const IdentityRecord&, const RosterState& state) {
            const Date at = RosterEditor::signingTime(state.head, now());
            std::optional<Roster> next = RosterEditor::removing({entryID}, at, state.head);
            if (!next)
                throw PortableUnavailable::refused(
                    "This is the only device that can change your devices. Add a device or make a recovery kit first.");
            return NextVersion{std::move(*next), {}};
        });
    refuseUnlessTaken(published.result);
    if (const auto* held = published.result.asHeld())
        return RemoveOutcome{RemoveOutcome::Held{held->hold.effectiveAt.value_or(now().adding(holdWithoutTime))}};
    // Only an applied removal gets here. While one is held the list still names this Mac, so the
    // return above keeps the local state.
    forgetLocalState();
    return RemoveOutcome{RemoveOutcome::Removed{0}};
}

// Ends the mark by publishing a version that lists this Mac alone, then forgetting the local
// state. With entries A (this Mac), B and C, removing B gives A and C, and the filter below leaves
// A.
void LivePortableIdentity::endMark()
{
    const Uuid mine = storedRecord().entryID;
    const Published published =
        publishVersion("End your mark", {}, [this, &mine](const IdentityRecord&, const RosterState& state) {
            const std::string cannot = "Your mark could not be ended from here.";
            // With this Mac off the head, the version left would list nothing.
            bool listed = false;
            for (const RosterEntry& entry : state.head.entries) listed = listed || entry.id == mine;
            if (!listed) throw PortableUnavailable::refused(cannot);
            Uuid other = mine;
            // The first entry that is not this Mac's will do, since the filter drops the others.
            for (const RosterEntry& entry : state.head.entries) {
                if (entry.id != mine) {
                    other = entry.id;
                    break;
                }
            }
            const Date at = RosterEditor::signingTime(state.head, now());
            std::optional<Roster> next = RosterEditor::removing({other}, at, state.head);
            if (!next) throw PortableUnavailable::refused(cannot);
            // The editor's version is kept apart from its entries, which are cut down to this
            // Mac's.
            std::vector<RosterEntry> kept;
            for (const RosterEntry& entry : next->entries)
                if (entry.id == mine) kept.push_back(entry);
            next->entries = std::move(kept);
            return NextVersion{std::move(*next), {}};
        });
    refuseUnlessTaken(published.result);
    // Held means the other devices are still listed, so this throws before forgetLocalState and
    // the local state stays.
    if (const auto* held = published.result.asHeld()) {
        const Date at = now();
        throw PortableUnavailable::refused("Your other devices leave your list "
                                           + dayAndTimeText(held->hold.effectiveAt.value_or(at), at, m_zone)
                                           + ". Your mark ends when they have.");
    }
    forgetLocalState();
}

// Publishes the cancelling version first and only then records the hold as denied, so a refused or
// conflicting cancellation leaves the hold and the record as they were.
void LivePortableIdentity::cancelWaitingChange()
{
    const Published published = publishUnchanged("Cancel this change", {});
    refuseUnlessTaken(published.result);
    std::optional<IdentityRecord> record;
    try {
        // Loaded after publishing: a copy taken earlier would overwrite the pin and chain that
        // publishVersion may just have saved. A failure is swallowed because the cancellation has
        // already gone out.
        record = storedRecord();
    } catch (const std::exception&) {
    }
    std::optional<Bytes> denied;
    {
        // The lock covers only the copy and reset of the shared hold; the record is saved after it
        // is released.
        std::lock_guard guard(m_lock);
        if (m_verifiedHold) denied = m_verifiedHold->hash;
        m_verifiedHold.reset();
    }
    if (record && denied) {
        record->deniedHolds.push_back(*denied);
        try {
            IdentityRecord::save(*record);
        } catch (const std::exception&) {
        }
    }
}

} // namespace velmora
