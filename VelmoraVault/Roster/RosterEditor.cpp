/*
 * Builds roster versions as fresh values, leaving the roster passed in unchanged, and previews
 * whether policy would let a change apply. Every edit of an existing roster goes through next(),
 * directly or by way of adding(), so the number, hash link and signing time are set in one place;
 * the result is unsigned. Genesis and migration share one builder for version 1, and only genesis
 * returns it signed. The previews build no version: they weigh the signer, the current entries and
 * the proposed change, and answer with now, a wait and its reason, or a refusal.
 */
#include "VelmoraVault/Roster/RosterEditor.h"

#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

RosterDelta::RosterDelta(const Roster& from, const Roster& to)
{
    auto delta = RosterChain::rosterDelta(from, to);
    added = std::move(delta.added);
    removed = std::move(delta.removed);
}

namespace RosterEditor {

namespace {

// Every next version starts here: the version number raised by one (refused
// at the largest number), linked to the current head hash, signed at the
// signing time.
Roster next(const Roster& current, Date now)
{
    // Checked before the addition, because raising the largest value by one would be signed
    // overflow, which is undefined behaviour.
    if (current.version == std::numeric_limits<std::int64_t>::max()) throw Refusal();
    Roster out = current;
    out.version = current.version + 1;
    // The hash comes from the untouched current roster, not from the copy, whose version number
    // has already changed.
    out.previousHash = current.hash();
    out.signedAt = signingTime(current, now);
    return out;
}

Date plus(Date at, std::int64_t seconds) { return at.adding(static_cast<double>(seconds)); }

// Serves both ways a version 1 comes about; the path tells them apart. No offerID is set, as no
// earlier entry is replaced.
AdmissionFields firstAdmission(std::string_view locator, const Bytes& key, const Uuid& id, JoinPath path, Date at)
{
    AdmissionFields fields;
    fields.locator = std::string(locator);
    fields.version = 1;
    fields.entryID = id.lowerText();
    fields.entryPublicKey = base64URLString(key);
    fields.kind = RosterEntry::Kind::device.rawValue();
    fields.path = std::string(rawValue(path));
    fields.signedAt = timeString(at);
    return fields;
}

// Sets no previousHash, since nothing precedes version 1. The entry's date and the signing time
// are both `at`, so they agree.
Roster firstVersion(std::string_view locator, const Bytes& root, const Bytes& deviceKey, const Uuid& id,
                    std::string_view label, Date at)
{
    Roster version;
    version.version = 1;
    version.locator = std::string(locator);
    version.rootPublicKey = root;
    version.entries.push_back(RosterEntry(id, RosterEntry::Kind::device, deviceKey, std::string(label), at));
    version.signedAt = at;
    return version;
}

} // namespace

Date signingTime(const Roster& current, Date now)
{
    // Rounds up to a whole second: with the current version signed at 100.4, the floor is 101, so
    // a clock at 100.9 gives 101 and one at 101.2 stays 101.2. A clock running behind therefore
    // cannot date a version before its predecessor.
    const Date floor{std::ceil(current.signedAt.secondsSince1970)};
    return now >= floor ? now : floor;
}

Roster adding(const RosterEntry& entry, Date now, const Roster& current)
{
    Roster out = next(current, now);
    out.entries.push_back(entry);
    return out;
}

// Ids that are not listed are passed over, so a call that matches nothing still yields a next
// version, with its entries unchanged.
std::optional<Roster> removing(const std::vector<Uuid>& ids, Date now, const Roster& current)
{
    Roster out = next(current, now);
    std::erase_if(out.entries,
                  [&](const RosterEntry& e) { return std::find(ids.begin(), ids.end(), e.id) != ids.end(); });
    // The chain refuses a version that strands the list without an amender.
    if (out.amenders().empty()) return std::nullopt;
    return out;
}

// Even with unchanged entries the result takes the next version number and links to the current
// head.
Roster cancelling(const Roster& current, Date now) { return next(current, now); }

Roster makingKit(const RosterEntry& kit, const Roster& current, Date now)
{
    Roster out = adding(kit, now, current);
    // Runs after the append and spares the new kit by its id, so old recovery entries leave in the
    // same version that brings the new one.
    std::erase_if(out.entries,
                  [&](const RosterEntry& e) { return e.kind == RosterEntry::Kind::recovery && e.id != kit.id; });
    return out;
}

std::optional<Rotation> rotating(const Uuid& id, const Bytes& newPublicKey, const Roster& current, Date now,
                                 const Uuid& newID)
{
    const auto old = std::find_if(current.entries.begin(), current.entries.end(),
                                  [&](const RosterEntry& e) { return e.id == id; });
    if (old == current.entries.end()) return std::nullopt;
    // Reusing the old id would take the new entry off the list together with
    // the old one: the version would drop the device instead of rotating it.
    if (newID == id) return std::nullopt;
    // next() computes the same value from the same inputs, so the new entry's date equals the
    // signing time of the version that first holds it.
    const Date at = signingTime(current, now);
    RosterEntry entry(newID, old->kind, newPublicKey, old->label, at);
    Roster out = adding(entry, now, current);
    // The replacement was appended, so it ends up last in the list rather than in the old entry's
    // position.
    std::erase_if(out.entries, [&](const RosterEntry& e) { return e.id == id; });
    return Rotation{std::move(out), std::move(entry)};
}

// The replaced id in offerID is the only field that names the old entry. The caller supplies the
// version number and time, which should be those of the version holding the new entry.
AdmissionFields rotationAdmission(const RosterEntry& entry, const Uuid& replacedID, std::string_view locator,
                                  std::int64_t version, Date signedAt)
{
    AdmissionFields fields;
    fields.locator = std::string(locator);
    fields.version = version;
    fields.entryID = entry.id.lowerText();
    fields.entryPublicKey = base64URLString(entry.publicKey);
    fields.kind = entry.kind.rawValue();
    fields.path = std::string(rawValue(JoinPath::rotated));
    fields.offerID = replacedID.lowerText();
    fields.signedAt = timeString(signedAt);
    fields.scope = "";
    return fields;
}

Cosignature cosign(const Roster& version, SigningSession& session, const SessionKey& key, Date now)
{
    Bytes signature = session.signList(version, key, now);
    return Cosignature{std::move(signature), key.publicSPKI()};
}

// Both the version and its admission must be signed before returning, because the root's private
// key is not part of the result and cannot sign anything later.
Genesis genesis(const Bytes& devicePublicKey, const Uuid& entryID, std::string_view label, Date signingTime)
{
    // The root key lives only inside this call.
    auto root = p256::PrivateKey::generate();
    if (!root) throw SignerFailure("the root key could not be made");
    auto rootPublic = p256::subjectPublicKeyInfo(root->publicKeyX963());
    if (!rootPublic) throw SignerFailure("the root key has no public key");

    Genesis out;
    out.rootPublicKey = *rootPublic;
    out.locator = MarkLocator::of(out.rootPublicKey);
    Roster version = firstVersion(out.locator, out.rootPublicKey, devicePublicKey, entryID, label, signingTime);
    // Signed before the version is moved into the result below, as a moved-from roster no longer
    // has dependable content.
    auto signature = root->sign(version.canonicalBytes());
    if (!signature) throw SignerFailure("the root key could not sign the list");
    out.version = SignedRoster{std::move(version), std::move(*signature), out.rootPublicKey};

    const auto fields = firstAdmission(out.locator, devicePublicKey, entryID, JoinPath::genesis, signingTime);
    out.admission = SignedAdmission::make(fields, [&](const Bytes& bytes) {
        auto s = root->sign(bytes);
        if (!s) throw SignerFailure("the root key could not sign the admission");
        return *s;
    });
    return out;
}

// The device key is passed twice, as root and as the entry's key. The locator is taken as given,
// not derived from the key as genesis does.
Migration migration(std::string_view locator, const Bytes& devicePublicKey, const Uuid& entryID,
                    std::string_view label, Date signingTime)
{
    return Migration{firstVersion(locator, devicePublicKey, devicePublicKey, entryID, label, signingTime),
                     firstAdmission(locator, devicePublicKey, entryID, JoinPath::migrated, signingTime)};
}

PolicyPreview preview(const PolicyEntry& signer, const std::vector<PolicyEntry>& entries,
                      const std::vector<RosterEntry>& added, const std::vector<RosterEntry>& removed, Date now,
                      const PersonPolicy& policy)
{
    const auto isRemoved = [&](const Uuid& id) {
        return std::any_of(removed.begin(), removed.end(), [&](const RosterEntry& e) { return e.id == id; });
    };
    // Counts only the current entries that would stay, so a newly added one cannot stand in for a
    // settled one.
    const bool leavesNoSettled = std::none_of(entries.begin(), entries.end(), [&](const PolicyEntry& e) {
        return !isRemoved(e.id) && e.isSettled(now);
    });
    const PolicyPreview lastSettled = PolicyPreview::waits(plus(now, policy.lastSettledHoldSeconds), "last_settled");

    // An empty change passes for any kind of signer. Removing oneself together with someone else
    // does not match the self-removal case and falls through to the rules below.
    if (added.empty()) {
        if (removed.empty()) return PolicyPreview::now();
        // Any entry may always leave, members included.
        if (std::all_of(removed.begin(), removed.end(), [&](const RosterEntry& e) { return e.id == signer.id; }))
            return leavesNoSettled ? lastSettled : PolicyPreview::now();
    }
    if (signer.kind == RosterEntry::Kind::member) return PolicyPreview::notAllowed("member-may-only-leave");
    // Returns at once, so a recovery signer gets this one wait whatever else the change would
    // trigger.
    if (signer.kind == RosterEntry::Kind::recovery)
        return PolicyPreview::waits(plus(now, policy.recoveryHoldSeconds), "recovery_kit");
    if (signer.kind != RosterEntry::Kind::device) return PolicyPreview::notAllowed("unsupported");

    std::vector<std::pair<Date, std::string>> waits;
    // A settling time equal to `now` counts as settled. An unsettled signer waits until its known
    // time, or a full settling period from now when none is known, and skips the seniority and
    // presence checks.
    if (!signer.settledAt || *signer.settledAt > now) {
        waits.emplace_back(signer.settledAt.value_or(plus(now, policy.newDeviceSettleSeconds)), "new_device");
    } else {
        for (const auto& r : removed) {
            if (r.id == signer.id) continue;
            const auto found =
                std::find_if(entries.begin(), entries.end(), [&](const PolicyEntry& e) { return e.id == r.id; });
            // A lower version means more senior: a signer added in version 5 waits to remove an
            // entry from version 3, but not one from 5 or 7. One match is enough, since further
            // ones would add the same wait.
            if (found != entries.end() && found->addedInVersion < signer.addedInVersion) {
                waits.emplace_back(plus(now, policy.seniorityHoldSeconds), "seniority");
                break;
            }
        }
        if ((signer.presence == PresencePolicy::userPresence || signer.presence == PresencePolicy::none) &&
            signer.platform != DevicePlatform::processor)
            waits.emplace_back(plus(now, policy.passwordDeviceHoldSeconds), "password_device");
    }
    if (leavesNoSettled) waits.emplace_back(plus(now, policy.lastSettledHoldSeconds), "last_settled");

    if (waits.empty()) return PolicyPreview::now();
    // Waits overlap rather than add up: with one ending at now+100 and another at now+300, the
    // answer is now+300. The strict comparison lets the earlier-listed reason win a tie, so
    // "seniority" beats "last_settled" at the same date.
    auto latest = waits.begin();
    for (auto it = waits.begin(); it != waits.end(); ++it)
        if (it->first > latest->first) latest = it;
    return PolicyPreview::waits(latest->first, latest->second);
}

PolicyPreview preview(std::string_view signerID, const std::vector<RosterEntry>& added,
                      const std::vector<RosterEntry>& removed, const std::vector<PolicyEntry::Listed>& listed,
                      Date now, const PersonPolicy& policy)
{
    std::vector<PolicyEntry> entries;
    // Records that cannot be converted are dropped, so they count neither as settled nor as
    // senior, and a signer among them is reported as "not-on-list".
    for (const auto& l : listed)
        if (auto e = PolicyEntry::fromListed(l)) entries.push_back(std::move(*e));
    // Lowered to match lowerText(), so the signer's id is found whatever its letter case.
    const std::string wanted = lowercased(signerID);
    const auto signer = std::find_if(entries.begin(), entries.end(),
                                     [&](const PolicyEntry& e) { return e.id.lowerText() == wanted; });
    if (signer == entries.end()) return PolicyPreview::notAllowed("not-on-list");
    return preview(*signer, entries, added, removed, now, policy);
}

} // namespace RosterEditor

} // namespace velmora
