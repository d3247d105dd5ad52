// Reading, verifying and settling this Mac's device list, the alarms it can
// raise, and the held change this Mac checks for itself.
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Custody/CustodyVerifier.h"
#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/PersonPolicy.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

namespace velmora {

namespace {

// Turns the directory's answer into the device list a person sees. listing() reads the chain, lets
// the stored record advance over it, raises an alarm when the verdict is not ok, and then checks
// each device's evidence before build() joins it all into summaries. checkWaitingChange() proves a
// held change with a signed read and keeps it in m_verifiedHold, where a later listing finds it by
// its id. Alarm, evidence results and held change are shared under m_lock, which is taken for
// short stretches and not held across directory calls.
std::string serviceName() { return std::string(DirectoryAddress::serviceName); }

// Any kind other than device or recovery falls through to member, so a new kind would be shown as
// a member until it gets a line here.
DeviceWords::Kind kindOf(const RosterEntry& entry)
{
    if (entry.kind == RosterEntry::Kind::device) return DeviceWords::Kind::device;
    if (entry.kind == RosterEntry::Kind::recovery) return DeviceWords::Kind::recovery;
    return DeviceWords::Kind::member;
}

// A guess from the label, used where no verified statement gives the platform; a label that
// matches nothing counts as an iPhone.
DeviceWords::Platform platformFromLabel(const std::string& label)
{
    return DeviceWords::platformFromLabel(label).value_or(DeviceWords::Platform::iphone);
}

} // namespace

// Expects the record as it stood before advance(), because the pin version and the chain are
// quoted as what this Mac had already checked. An ok verdict gives no alarm, and a verdict without
// its own branch ends in the general disagreement at the bottom.
std::optional<PortableAlarm> LivePortableIdentity::alarmFor(const RosterPin::Verdict& verdict,
                                                            const IdentityRecord& record,
                                                            const RosterState& served) const
{
    using Verdict = RosterPin::Verdict;
    if (verdict.isOk()) return std::nullopt;
    if (const auto* forked = verdict.as<Verdict::Forked>()) {
        const ForkProof& proof = forked->proof;
        std::vector<std::string> lines{"version " + std::to_string(proof.version),
                                       "signed by " + base64URLString(proof.theirSigner).substr(0, 16) + "\u2026"};
        // Without a version that removed the signer there is no removed device to name, so the
        // fork is reported as a plain disagreement.
        if (!proof.signerWasRemovedIn) return PortableAlarm{PortableAlarm::ListDisagrees{std::move(lines)}};
        std::string name = "device";
        bool found = false;
        // The whole chain is searched because a removed device is missing from the newer versions.
        // The first match wins, so the name is the label in the oldest version that lists the key;
        // with no match the text stays "the device you removed".
        for (const SignedRoster& version : record.chain) {
            for (const RosterEntry& entry : version.roster.entries) {
                if (!found && entry.publicKey == proof.theirSigner) {
                    name = entry.label;
                    found = true;
                }
            }
        }
        std::string signer = "the " + name + " you removed";
        // Adds the day of the removal, as in "the iPad you removed on Mar 4". If the chain does
        // not hold that version, the sentence goes without a date.
        for (const SignedRoster& version : record.chain) {
            if (version.roster.version == *proof.signerWasRemovedIn) {
                signer += " on " + posixDateFormatter("MMM d", m_zone).string(version.roster.signedAt);
                break;
            }
        }
        return PortableAlarm{PortableAlarm::Fork{std::move(signer), std::move(lines)}};
    }
    if (verdict.as<Verdict::BringsBackCancelled>())
        return PortableAlarm{PortableAlarm::Fork{"a device that brought back a change you canceled", {}}};
    if (const auto* early = verdict.as<Verdict::AppliedEarly>())
        return PortableAlarm{PortableAlarm::WaitSkipped{{"version " + std::to_string(early->version)}}};
    if (verdict.as<Verdict::SignedInTheFuture>()) return PortableAlarm{PortableAlarm::ListDisagrees{}};
    // Sets the two version numbers side by side: a pin at 7 and a served head at 5 read as
    // "checked version 7" and "showed version 5".
    return PortableAlarm{PortableAlarm::ListDisagrees{
        {"This device checked version " + std::to_string(record.pin.version) + ".",
         serviceName() + " showed version " + std::to_string(served.version) + "."}}};
}

// Needs a chain that is not empty, which listing() makes sure of before calling. The alarm and the
// marker are put in place before the key is deleted, so a failed deletion still leaves the removal
// recorded.
void LivePortableIdentity::takeRemoval(const IdentityRecord& record)
{
    const SignedRoster& latest = record.chain.back();
    std::optional<std::string> by;
    // The signer's key is looked up in the version before the newest. With a single version, or a
    // signer not listed there, the name stays empty and the alarm carries just the date.
    if (record.chain.size() >= 2) {
        for (const RosterEntry& entry : record.chain[record.chain.size() - 2].roster.entries) {
            if (entry.publicKey == latest.signedBy) {
                by = entry.label;
                break;
            }
        }
    }
    const Date on = latest.roster.signedAt;
    {
        std::lock_guard guard(m_lock);
        m_alarm = PortableAlarm{PortableAlarm::Removed{by, on}};
    }
    writeRemovedMarker(by, on);
    try {
        IdentityKey::remove();
    } catch (const std::exception&) {
    }
}

// Fills the three per-entry maps that build() reads. An entry already in m_checkedHere is skipped,
// so a finished check is not repeated at each listing, while a failed fetch stores nothing and
// stays open.
void LivePortableIdentity::checkEvidence(const IdentityRecord& record, const Roster& latest)
{
    for (const RosterEntry& entry : latest.entries) {
        if (entry.kind == RosterEntry::Kind::recovery) continue;
        {
            // The lock covers just the lookup; holding it through the request below would make
            // other users of m_lock wait on the network.
            std::lock_guard guard(m_lock);
            if (m_checkedHere.contains(entry.id)) continue;
        }
        std::optional<DeviceEvidence> evidence;
        try {
            evidence = m_dir.evidence(record.locator, entry.id);
        } catch (const std::exception&) {
            // Tried again at the next listing.
            continue;
        }
        // The directory may hand out any device's statement here: it speaks
        // for this entry only when the entry's own key, from the verified
        // list, signed it.
        const SignedStatement statement = evidence->signedStatement();
        bool own = false;
        try {
            own = Canonical::decodeP256Key(statement.statement.signingKey) == entry.publicKey
                  && statement.isSelfConsistent();
        } catch (const std::exception&) {
            // A signing key that does not decode counts as not the entry's own, and the loop goes
            // on to the next device.
            own = false;
        }
        // The custody check runs only for a statement that is the entry's own, so another device's
        // good evidence cannot confirm this one.
        const bool confirmed =
            own && CustodyVerifier::verify(statement).kind == CustodyVerifier::CustodyCheck::Kind::confirmed;
        const auto presence = own ? DeviceWords::presenceFrom(statement.statement.presence) : std::nullopt;
        const auto platform = own ? DeviceWords::platformFrom(statement.statement.platform) : std::nullopt;
        std::lock_guard guard(m_lock);
        // A negative result is stored too: false means checked and not confirmed, while a missing
        // id means not checked yet.
        m_checkedHere[entry.id] = confirmed;
        if (presence)
            m_presenceOf[entry.id] = *presence;
        else
            m_presenceOf.erase(entry.id);
        if (platform)
            m_platformOf[entry.id] = *platform;
        else
            m_platformOf.erase(entry.id);
    }
}

// Works from the newest verified version, so a device known only to the directory's own list does
// not appear. The directory's rows add details to verified entries, and when they are absent those
// details keep their defaults.
DeviceListing LivePortableIdentity::build(const IdentityRecord& record, const ChainRead& read,
                                          const std::optional<DeviceList>& devices,
                                          const std::vector<DeviceKeyRow>& keys)
{
    const Roster& latest = record.chain.back().roster;
    std::map<Uuid, bool> checkedHere;
    std::map<Uuid, DeviceWords::Presence> presenceOf;
    std::map<Uuid, DeviceWords::Platform> platformOf;
    {
        // Copies are taken so that the policy and history work below runs without the lock and
        // sees one consistent state.
        std::lock_guard guard(m_lock);
        checkedHere = m_checkedHere;
        presenceOf = m_presenceOf;
        platformOf = m_platformOf;
    }

    // The words and the policy use separate enums, bridged through their text. A value the policy
    // has no match for is left out of the map instead of being replaced by a default.
    std::map<Uuid, PresencePolicy> policyPresence;
    for (const auto& [id, presence] : presenceOf)
        if (auto p = fromRawValue<PresencePolicy>(DeviceWords::text(presence))) policyPresence[id] = *p;
    std::map<Uuid, DevicePlatform> policyPlatform;
    for (const auto& [id, platform] : platformOf)
        if (auto p = fromRawValue<DevicePlatform>(DeviceWords::text(platform))) policyPlatform[id] = *p;
    const PersonPolicy& policy = PersonPolicy::person();
    const std::vector<PolicyEntry> policyEntries = RosterEditor::policyEntries(
        record.chain, record.admissions, read.cosigners, policyPresence, policyPlatform, policy);
    const Date now = this->now();

    DeviceListing listing;
    for (const RosterEntry& entry : latest.entries) {
        if (entry.isInert()) continue;
        DeviceSummary summary;
        summary.id = entry.id;
        // The order sets the precedence: a kit is always a kit, then comes the platform from the
        // device's own statement, and the label is the last resort.
        if (entry.kind == RosterEntry::Kind::recovery)
            summary.platform = DeviceWords::Platform::kit;
        else if (const auto stated = platformOf.find(entry.id); stated != platformOf.end())
            summary.platform = stated->second;
        else
            summary.platform = platformFromLabel(entry.label);
        summary.publicLabel = entry.label;
        if (const auto name = record.localNames.find(entry.id); name != record.localNames.end())
            summary.localName = name->second;
        summary.isThisDevice = entry.id == record.entryID;
        summary.kind = kindOf(entry);
        if (const auto admission = Admissions::admission(entry.id, record.admissions))
            summary.path = DeviceWords::pathFrom(admission->admission.path);
        summary.addedAt = entry.addedAt;
        if (devices) {
            for (const DeviceListEntry& listed : devices->devices) {
                // The directory's id is lowercased before the comparison because lowerText() gives
                // lowercase; otherwise an id sent in capitals would miss its entry.
                if (asciiLowercased(listed.entryID) != entry.id.lowerText()) continue;
                // This is the custody the directory reports. What this Mac confirmed itself goes
                // separately into custodyCheckedHere, so the two can differ.
                if (listed.custody) {
                    summary.custody =
                        DeviceWords::custodyFrom(listed.custody->cls).value_or(DeviceWords::Custody::notStated);
                    summary.custodyReason = listed.custody->reason;
                }
                break;
            }
        }
        if (const auto checked = checkedHere.find(entry.id); checked != checkedHere.end())
            summary.custodyCheckedHere = checked->second;
        if (const auto presence = presenceOf.find(entry.id); presence != presenceOf.end())
            summary.presence = presence->second;
        summary.hasCheckedIn = true;
        if (summary.path == DeviceWords::Path::typed) {
            for (const PolicyEntry& policyEntry : policyEntries) {
                if (policyEntry.id != entry.id) continue;
                // The wait is added only if the policy also counts the entry as typed. With a wait
                // of 3600 seconds, an entry added at 10:00 answers from 11:00; under another
                // policy path it answers from the time it was added.
                const Date answersFrom = policyEntry.path == JoinPath::typed
                                             ? policyEntry.addedAt.adding(static_cast<double>(policy.typedWaitSeconds))
                                             : policyEntry.addedAt;
                summary.answersFrom = answersFrom;
                bool keyPublished = false;
                for (const DeviceKeyRow& row : keys) keyPublished = keyPublished || row.key.key.id == entry.id;
                // True once the wait is over, the exact moment included, and no device key row
                // carries this entry's id.
                summary.waitingForItemsGrant = now >= answersFrom && !keyPublished;
                break;
            }
        }
        listing.devices.push_back(std::move(summary));
    }
    listing.history = historyLines(record);
    for (const RosterEntry& entry : latest.entries) {
        if (entry.kind != RosterEntry::Kind::recovery) continue;
        listing.kitMadeAt = entry.addedAt;
        listing.kitMadeOn = addedByLabel(entry.id, record);
        break;
    }
    return listing;
}

// The order matters: the record advances before anything is shown, this Mac's own place on the
// list is settled next, and evidence is gathered before build() reads it. Failing to read the
// chain ends the listing, while failing to read device details or keys does not.
DeviceListing LivePortableIdentity::listing()
{
    // A mark whose registration never answered is finished as soon as the
    // directory says it holds it.
    settleMarkInMaking();
    bool notMade = false;
    {
        // Read after the settling above, which may itself set this flag when the directory says it
        // has no such mark.
        const std::lock_guard guard(m_lock);
        notMade = m_markNotMade;
    }
    // The mark this Mac showed is gone with its key, whichever listing
    // forgot it: each says so, until a mark is made or joined.
    if (notMade && !hasDeviceList()) throw PortableUnavailable::markNotMade();
    IdentityRecord record = storedRecord();
    const ChainRead read = m_dir.chainRead(record.locator);
    // advance() may change the record, so the alarm text needs this copy of the earlier state.
    const IdentityRecord before = record;
    const RosterPin::Verdict verdict = record.advance(read.state, read.admissions, read.cosigners, now());
    {
        std::lock_guard guard(m_lock);
        m_alarm.reset();
    }
    if (verdict.isOk()) {
        // Saved only on an ok verdict, so a chain that raised an alarm does not replace the stored
        // record.
        IdentityRecord::save(record);
    } else {
        std::optional<PortableAlarm> raised = alarmFor(verdict, before, read.state);
        std::lock_guard guard(m_lock);
        m_alarm = std::move(raised);
    }
    // The calls to chain.back() from here on, in takeRemoval() and build() as well, rely on this
    // check.
    if (record.chain.empty()) throw PortableUnavailable::refused("This device has no list of devices yet.");

    const Roster& latest = record.chain.back().roster;
    bool listed = false;
    for (const RosterEntry& entry : latest.entries) listed = listed || entry.id == record.entryID;
    // A replacement whose answer came late, or whose record could not be
    // saved, leaves this Mac's key on the head under another entry.
    if (!listed) listed = followKeyOnHead(record);
    // Does not end the listing: the list is still built and returned, with the removal standing as
    // the alarm.
    if (!listed) takeRemoval(record);

    std::optional<DeviceList> devices;
    try {
        devices = m_dir.devices(record.locator);
    } catch (const std::exception&) {
    }
    std::vector<DeviceKeyRow> keys;
    try {
        keys = m_dir.deviceKeyRows(record.locator);
    } catch (const std::exception&) {
    }
    checkEvidence(record, latest);
    DeviceListing listing = build(record, read, devices, keys);

    std::lock_guard guard(m_lock);
    // No hold on the directory clears the kept one. A hold with the same id as the kept one is
    // shown in full; one with a different id, or with nothing kept, is only flagged as unproven
    // until checkWaitingChange() has proved it.
    if (!read.hold) {
        m_verifiedHold.reset();
    } else if (m_verifiedHold && m_verifiedHold->id == read.hold->id) {
        listing.waiting = m_verifiedHold->change;
    } else {
        listing.unprovenChange = true;
    }
    return listing;
}

WaitingChange LivePortableIdentity::waitingChange(const HeldVersion& held, const std::vector<RosterEntry>& added,
                                                  const std::vector<RosterEntry>& removed,
                                                  const IdentityRecord& record, const DeviceListing& listing) const
{
    const Roster& current = record.chain.back().roster;
    // Prefers the summary already in the listing, with its local name and custody. An entry the
    // listing lacks, such as a device about to be added, gets a bare summary from its roster
    // fields.
    const auto summaryFor = [&](const RosterEntry& entry) {
        for (const DeviceSummary& summary : listing.devices)
            if (summary.id == entry.id) return summary;
        DeviceSummary bare;
        bare.id = entry.id;
        bare.publicLabel = entry.label;
        bare.addedAt = entry.addedAt;
        bare.platform = platformFromLabel(entry.label);
        bare.kind = kindOf(entry);
        bare.custody = DeviceWords::Custody::notStated;
        bare.hasCheckedIn = true;
        return bare;
    };

    WaitingChange change;
    change.id = held.id;
    // The kit is the starting answer and stays when the hold names no signer, names one not on the
    // current list, or names a recovery entry.
    change.asker = WaitingChange::Kit{};
    if (held.signedByEntry) {
        for (const RosterEntry& entry : current.entries) {
            if (entry.id.lowerText() != asciiLowercased(*held.signedByEntry)) continue;
            if (entry.kind != RosterEntry::Kind::recovery) change.asker = summaryFor(entry);
            break;
        }
    }
    if (held.reason == "recovery_kit")
        change.why = WaitingChange::Why::kit;
    else if (held.reason == "new_device")
        change.why = WaitingChange::Why::newDevice;
    else if (held.reason == "seniority")
        change.why = WaitingChange::Why::seniority;
    else if (held.reason == "password_device")
        change.why = WaitingChange::Why::passwordMac;
    else
        change.why = WaitingChange::Why::lastSettled;
    for (const RosterEntry& entry : added) change.adds.push_back(summaryFor(entry));
    for (const RosterEntry& entry : removed) change.removes.push_back(summaryFor(entry));
    // A hold that gives no time is shown as happening holdWithoutTime from now.
    change.happensAt = held.effectiveAt.value_or(now().adding(holdWithoutTime));
    // Holds because checkWaitingChange() calls this only after the held version verified against
    // the stored chain.
    change.verifiedHere = true;
    for (const RosterEntry& entry : current.entries)
        if (entry.id == record.entryID) change.cancelHere = entry.kind == RosterEntry::Kind::device;
    return change;
}

// Asks for the held version with a signed read, verifies it against the stored chain, and keeps
// the result for later listings. A hold that cannot be proved throws and leaves m_verifiedHold as
// it was.
void LivePortableIdentity::checkWaitingChange()
{
    const IdentityRecord record = storedRecord();
    const IdentityKey key = IdentityKey::load();
    const Bytes publicKey = key.publicKeyDER();
    SigningSession session("Check the change waiting on your devices", {SignedKind::read}, std::nullopt, now());
    const SessionEnd end{session};

    const Date at = now();
    // The same text goes into the signed bytes and into the request; formatting the time twice
    // could give two values and a signature that does not match.
    const std::string atText = timeString(at);
    const Bytes statement = Canonical::holdReadBytes(m_dir.audience(), record.locator, atText);
    const Bytes signature = session.sign(statement, SignedKind::read, key, at);
    const std::optional<HeldVersion> held = m_dir.hold(record.locator, publicKey, atText, signature);
    if (!held) {
        std::lock_guard guard(m_lock);
        m_verifiedHold.reset();
        return;
    }
    // An empty chain offers nothing to verify against, so it is treated like a failed proof.
    const auto preview = record.chain.empty() ? std::nullopt : held->verify(record.chain, record.locator);
    if (!preview) throw PortableUnavailable::refused(serviceName() + " reports a change it cannot prove.");

    // listing() takes m_lock itself, so it has to run before the guard below is taken.
    const DeviceListing today = listing();
    WaitingChange change = waitingChange(*held, preview->second.added, preview->second.removed, record, today);
    std::optional<Bytes> hash;
    // The hash stays empty when the hold has no wire form or it does not decode; the change is
    // kept either way.
    if (held->wire) {
        if (const std::optional<SignedRoster> version = held->wire->typed()) hash = version->roster.hash();
    }
    std::lock_guard guard(m_lock);
    m_verifiedHold = VerifiedHold{held->id, std::move(change), std::move(hash)};
}

} // namespace velmora
