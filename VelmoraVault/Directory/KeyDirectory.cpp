/*
 * Decides which published device keys count against a roster state, and so which wrapping keys
 * sealed items go to. Two static builders share the helpers here: verifying tests list membership,
 * signing key and signature, while build adds pending removals, waits and items grants and also
 * fills the recipients. Both judge by the newest roster version and pass accepted keys through
 * admit, so the map holds at most one key per entry id. A record that fails is reported with the
 * first reason met, and the loop goes on with the next.
 */
#include "VelmoraVault/Directory/KeyDirectory.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"

#include <algorithm>

namespace velmora {

namespace {

// Returns a reference into the state, so the state must outlive the result.
const Roster& newest(const RosterState& state) { return state.chain.empty() ? state.head : state.chain.back().roster; }

// The pointer refers into the roster's own entries and must not be kept beyond them; null means
// the id is not on the list.
const RosterEntry* entryWithID(const Roster& roster, const Uuid& id)
{
    for (const auto& e : roster.entries)
        if (e.id == id) return &e;
    return nullptr;
}

// The latest publication per entry counts; of two with the same time, the
// first one read stays.
void admit(KeyDirectory& directory, const DeviceKey& key)
{
    // Records may come in any order: with a key from 10:00 held, one from 09:00 or a second from
    // 10:00 is dropped, and one from 11:00 replaces it.
    const auto held = directory.keys.find(key.id);
    if (held != directory.keys.end() && held->second.publishedAt >= key.publishedAt) return;
    directory.keys.insert_or_assign(key.id, key);
}

Date plus(Date at, std::int64_t seconds) { return at.adding(static_cast<double>(seconds)); }

} // namespace

std::pair<KeyDirectory, std::vector<KeyDirectory::Failure>>
KeyDirectory::verifying(const std::vector<SignedDeviceKey>& records, const RosterState& state)
{
    KeyDirectory directory;
    std::vector<Failure> failures;
    const Roster& head = newest(state);
    for (const auto& record : records) {
        // The order of the tests matters: the entry must be found before its key can be read, and
        // a signature only speaks for the entry once the signing key is known to be the listed
        // one.
        const RosterEntry* entry = entryWithID(head, record.key.id);
        if (!entry) {
            failures.push_back({Failure::Case::signerNotAuthorised, record.key.id});
        } else if (entry->publicKey != record.key.signingKey) {
            failures.push_back({Failure::Case::entryMismatch, record.key.id});
        } else if (!record.verify()) {
            failures.push_back({Failure::Case::badSignature, record.key.id});
        } else {
            admit(directory, record.key);
        }
    }
    return {std::move(directory), std::move(failures)};
}

KeyDirectory::Built KeyDirectory::build(const std::vector<DeviceKeyRow>& rows, const RosterState& state,
                                        const std::vector<SignedAdmission>& admissions,
                                        const std::vector<ItemsGrant>& grants,
                                        const std::vector<std::optional<Bytes>>& cosigners,
                                        const std::set<Uuid>& removing, const std::string& audience, Date now,
                                        const PersonPolicy& policy)
{
    const Roster& head = newest(state);
    // Worked out for the whole head before any row is looked at, because a grant is judged by the
    // granter's standing as well as the row's own entry.
    std::map<Uuid, PolicyEntry> policyOf;
    {
        const std::map<Uuid, PresencePolicy> noPresence;
        const std::map<Uuid, DevicePlatform> noPlatform;
        const PolicyEntry::Inputs inputs{state.chain, admissions, cosigners, noPresence, noPlatform, policy};
        PolicyEntry::Memo memo;
        for (const auto& entry : head.entries) policyOf.insert_or_assign(entry.id, PolicyEntry::derive(entry, 0, memo, inputs));
    }

    // Gathered from all rows first, so a grant carried by a later row can still release an earlier
    // one.
    std::vector<ItemsGrant> allGrants = grants;
    for (const auto& row : rows)
        if (row.itemsGrant) allGrants.push_back(*row.itemsGrant);

    const auto qualifies = [&](const ItemsGrant& g, const RosterEntry& e) {
        const std::string id = e.id.lowerText();
        const std::string key = base64URLString(e.publicKey);
        std::string grantedID = g.fields.entryID;
        // Folds A to Z only, independent of locale, so an id written in upper case still matches
        // lowerText.
        std::transform(grantedID.begin(), grantedID.end(), grantedID.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
        // The key must match too: a grant made for another key under the same entry id does not
        // count.
        if (grantedID != id || g.fields.entryPublicKey != key) return false;
        const auto by = Uuid::parse(g.byEntry);
        // An entry cannot grant items to itself.
        if (!by || *by == e.id) return false;
        const RosterEntry* granter = entryWithID(head, *by);
        if (!granter || granter->kind != RosterEntry::Kind::device) return false;
        const auto p = policyOf.find(*by);
        if (p == policyOf.end() || !p->second.isSettled(now)) return false;
        // The signed bytes are rebuilt from the caller's audience and the head's locator, not from
        // what the grant says of them, so a grant signed for another audience or list does not
        // verify here.
        const ItemsGrantFields rebuilt{audience, head.locator, id, key, g.fields.at};
        return verifyP256(granter->publicKey, g.signature, rebuilt.canonicalBytes(), SignatureForm::derThenRaw);
    };

    Built out;
    for (const auto& row : rows) {
        const auto& record = row.key;
        const Uuid& id = record.key.id;
        const RosterEntry* e = entryWithID(head, id);
        // The one reason notOnList covers four cases: no such entry, another signing key, an
        // unknown entry kind, or a key that is not P-256.
        if (!e || e->publicKey != record.key.signingKey || !e->kind.isKnown() ||
            Canonical::keyClass(e->publicKey) != "p256") {
            out.exclusions.push_back({Exclusion::Case::notOnList, id, std::nullopt});
            continue;
        }
        if (!record.verify()) {
            out.exclusions.push_back({Exclusion::Case::badSignature, id, std::nullopt});
            continue;
        }
        if (removing.count(id)) {
            out.exclusions.push_back({Exclusion::Case::beingRemoved, id, std::nullopt});
            continue;
        }
        const auto p = policyOf.find(id);
        // Recovery entries skip the waits and the grant test. For other kinds the lookup succeeds,
        // since policyOf was filled from the same head.
        if (e->kind != RosterEntry::Kind::recovery && p != policyOf.end()) {
            const PolicyEntry& entry = p->second;
            const auto path = entry.path;
            if (!path || *path == JoinPath::genesis || *path == JoinPath::migrated) {
                // counts
            } else if (*path == JoinPath::typed) {
                // With typedWaitSeconds at 3600 and an entry added at 10:00, the row is left out
                // until 11:00; at 11:00 exactly the wait is over, but a qualifying grant is still
                // needed.
                const Date until = plus(entry.addedAt, policy.typedWaitSeconds);
                if (now < until) {
                    out.exclusions.push_back({Exclusion::Case::typedWait, id, until});
                    continue;
                }
                const bool granted =
                    std::any_of(allGrants.begin(), allGrants.end(), [&](const ItemsGrant& g) { return qualifies(g, *e); });
                if (!granted) {
                    out.exclusions.push_back({Exclusion::Case::needsItemsGrant, id, std::nullopt});
                    continue;
                }
            } else if (*path == JoinPath::rotated && entry.settledAt &&
                       *entry.settledAt < plus(entry.addedAt, policy.newDeviceSettleSeconds)) {
                // A settle date carried over from the replaced entry.
            } else {
                // Also reached by a rotated entry without an early settle date. With
                // newDeviceSettleSeconds at 100 and an entry added at second 1000, a settle date
                // of 400 lies before 1100 and skips this wait, while one of 1100 does not.
                const Date until = plus(entry.addedAt, policy.newDeviceItemsSeconds);
                if (now < until) {
                    out.exclusions.push_back({Exclusion::Case::newDevice, id, until});
                    continue;
                }
            }
        }
        // Only rows that passed every test get here, so a left-out row can never displace an
        // accepted key, however late it was published.
        admit(out.directory, record.key);
    }
    out.recipients = out.directory.recipients();
    return out;
}

std::vector<Bytes> KeyDirectory::recipients() const
{
    std::vector<const DeviceKey*> ordered;
    for (const auto& [id, key] : keys) ordered.push_back(&key);
    // Sorts by the id's text so that the order does not depend on how Uuid compares as a map key.
    // The pointers stay valid because the map is not changed meanwhile.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const DeviceKey* a, const DeviceKey* b) { return a->id.lowerText() < b->id.lowerText(); });
    std::vector<Bytes> out;
    for (const auto* key : ordered) out.push_back(key->wrappingKey);
    return out;
}

std::vector<RosterEntry> KeyDirectory::silent(const Roster& version) const
{
    std::vector<RosterEntry> out;
    // Compares ids only; a key held under the id counts even if the given version lists another
    // signing key for it.
    for (const auto& e : version.entries)
        if (!keys.count(e.id)) out.push_back(e);
    return out;
}

std::optional<Bytes> KeyDirectory::wrapping(const Uuid& entryID) const
{
    const auto found = keys.find(entryID);
    if (found == keys.end()) return std::nullopt;
    return found->second.wrappingKey;
}

} // namespace velmora
