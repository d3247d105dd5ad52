/*
 * Works out from a roster chain and its admissions when each entry was added, by which path, and
 * from when a device counts as settled, and answers from that when an entry may act or ask for
 * values. The chain route derives the entries of the newest version one by one, recursing into
 * other entries where a rule depends on them and sharing results through a memo that lasts one
 * call. A second route builds the same kind of entry from the directory's list without any chain.
 * The durations come from a policy that can be written to and read from JSON.
 */
#include "VelmoraVault/Roster/PersonPolicy.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

struct Field {
    const char* key;
    std::int64_t PersonPolicy::*member;
};

// Both JSON directions walk this table, so a duration missing here would be neither written nor
// read back.
constexpr Field kFields[] = {
    {"newDeviceSettleSeconds", &PersonPolicy::newDeviceSettleSeconds},
    {"seniorityHoldSeconds", &PersonPolicy::seniorityHoldSeconds},
    {"passwordDeviceHoldSeconds", &PersonPolicy::passwordDeviceHoldSeconds},
    {"recoveryHoldSeconds", &PersonPolicy::recoveryHoldSeconds},
    {"lastSettledHoldSeconds", &PersonPolicy::lastSettledHoldSeconds},
    {"typedWaitSeconds", &PersonPolicy::typedWaitSeconds},
    {"newDeviceItemsSeconds", &PersonPolicy::newDeviceItemsSeconds},
    {"valueAskSettleSeconds", &PersonPolicy::valueAskSettleSeconds},
    {"browserLifetimeSeconds", &PersonPolicy::browserLifetimeSeconds},
    {"kitCooldownSeconds", &PersonPolicy::kitCooldownSeconds},
};

// The platform's most distant past: midnight UTC at the start of 1 January of
// year 1 in the Julian calendar (two days before the proleptic Gregorian one).
constexpr Date kDistantPast{-62135769600.0};

Date plus(Date at, std::int64_t seconds) { return at.adding(static_cast<double>(seconds)); }

bool holdsID(const Roster& roster, const Uuid& id)
{
    return std::any_of(roster.entries.begin(), roster.entries.end(), [&](const RosterEntry& e) { return e.id == id; });
}

// The pointer leads into the roster's own entries and holds only while that roster lives
// unchanged.
const RosterEntry* entryWithID(const Roster& roster, const Uuid& id)
{
    for (const auto& e : roster.entries)
        if (e.id == id) return &e;
    return nullptr;
}

const RosterEntry* entryWithKey(const Roster& roster, const Bytes& key)
{
    for (const auto& e : roster.entries)
        if (e.publicKey == key) return &e;
    return nullptr;
}

} // namespace

const PersonPolicy& PersonPolicy::person()
{
    static const PersonPolicy shared;
    return shared;
}

nlohmann::json PersonPolicy::toJSON() const
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto& f : kFields) out[f.key] = this->*f.member;
    return out;
}

// Keys outside the table are ignored, and negative integers pass. A number written as 86400.0 is a
// float and is refused.
std::optional<PersonPolicy> PersonPolicy::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object()) return std::nullopt;
    PersonPolicy policy;
    for (const auto& f : kFields) {
        const auto found = json.find(f.key);
        if (found == json.end() || !found->is_number_integer()) return std::nullopt;
        // The JSON library keeps large positive integers as unsigned; 9223372036854775808 would
        // turn negative in the conversion below, so it is refused first.
        if (found->is_number_unsigned() &&
            found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        policy.*f.member = found->get<std::int64_t>();
    }
    return policy;
}

bool PolicyEntry::isSettled(Date at) const
{
    return kind == RosterEntry::Kind::device && settledAt && at >= *settledAt;
}

// Finds the first version holding the entry, dates the entry by that version's signing time, and
// then picks the settle date by join path. With the default wait of 259200 seconds, a device first
// signed in at 1000000 by an ordinary path settles at 1259200. The memo is filled only at the end,
// so it cannot stop two entries that depend on each other; the depth checks do that.
PolicyEntry PolicyEntry::derive(const RosterEntry& entry, std::size_t depth, Memo& memo, const Inputs& in)
{
    if (const auto found = memo.find(entry.id); found != memo.end()) return found->second;

    const auto& chain = in.chain;
    const std::size_t n = chain.size();
    std::size_t z = 0;
    while (z < n && !holdsID(chain[z].roster, entry.id)) ++z;
    // An entry found in no version is dated by the first one.
    if (z == n) z = 0;
    // A chain without versions leaves nothing to date the entry by.
    const Roster* v = n > 0 ? &chain[z].roster : nullptr;
    const Date t = v ? v->signedAt : entry.addedAt;

    const auto admission = Admissions::admission(entry.id, in.admissions);
    std::optional<JoinPath> path;
    if (admission) path = fromRawValue<JoinPath>(admission->admission.path);
    // For a rotation the offer id carries the id of the entry it replaced.
    std::optional<Uuid> replacedID;
    if (admission && admission->admission.offerID) replacedID = Uuid::parse(*admission->admission.offerID);
    // The replaced entry is looked up one version earlier, so a non-null result also guarantees
    // that z - 1 is a valid index further down.
    const RosterEntry* replaced =
        (z > 0 && replacedID) ? entryWithID(chain[z - 1].roster, *replacedID) : nullptr;

    const Date waited = plus(t, in.policy.newDeviceSettleSeconds);
    std::optional<Date> settledAt;
    if (entry.kind == RosterEntry::Kind::device) {
        // A device without an admission, or whose path text is unknown, settles as soon as it is
        // added, like the first device.
        if (!path || *path == JoinPath::genesis || *path == JoinPath::migrated) {
            settledAt = t;
        } else if (*path == JoinPath::recovery) {
            // A device added through recovery waits only when a settled device
            // was on the list when it was added.
            settledAt = t;
            if (depth < n && v) {
                for (const auto& other : v->entries) {
                    if (other.id == entry.id || other.kind != RosterEntry::Kind::device) continue;
                    const auto derived = derive(other, depth + 1, memo, in);
                    if (derived.kind == RosterEntry::Kind::device && derived.settledAt && *derived.settledAt <= t) {
                        settledAt = waited;
                        break;
                    }
                }
            }
        } else if (*path == JoinPath::rotated) {
            // A rotated device waits like a new one unless another device, already settled by t,
            // cosigned the version; then it takes over the settle date of the entry it replaced.
            // The cosigner is sought in the version before, so the new entry cannot vouch for
            // itself, and the replaced entry is ruled out by id.
            settledAt = waited;
            const RosterEntry* cosigner = nullptr;
            if (replaced && z < in.cosigners.size() && in.cosigners[z])
                cosigner = entryWithKey(chain[z - 1].roster, *in.cosigners[z]);
            if (cosigner && cosigner->id != replaced->id && cosigner->kind == RosterEntry::Kind::device &&
                depth < n) {
                const auto c = derive(*cosigner, depth + 1, memo, in);
                if (c.settledAt && *c.settledAt <= t) settledAt = derive(*replaced, depth + 1, memo, in).settledAt;
            }
        } else {
            settledAt = waited;
        }
    }

    std::int64_t addedInVersion = v ? v->version : 0;
    // A settle date before t shows that the date was taken over, so the version is too. If the
    // replaced entry counts from version 3 and the rotation came in version 7, the new entry
    // counts from 3, while its addedAt stays the time of version 7.
    if (path == JoinPath::rotated && settledAt && *settledAt < t && replaced)
        addedInVersion = derive(*replaced, depth + 1, memo, in).addedInVersion;

    PolicyEntry result;
    result.id = entry.id;
    result.kind = entry.kind;
    result.path = path;
    if (const auto p = in.presenceOf.find(entry.id); p != in.presenceOf.end()) result.presence = p->second;
    if (const auto p = in.platformOf.find(entry.id); p != in.platformOf.end()) result.platform = p->second;
    result.addedInVersion = addedInVersion;
    result.addedAt = t;
    result.settledAt = settledAt;
    memo.insert_or_assign(entry.id, result);
    return result;
}

std::optional<PolicyEntry> PolicyEntry::fromListed(const Listed& listed)
{
    // A bad id or kind rejects the whole entry, whereas a path, presence or platform text that
    // names no known value only leaves that field absent.
    const auto id = Uuid::parse(listed.entryID);
    if (!id) return std::nullopt;
    auto kind = RosterEntry::Kind::make(listed.kind);
    if (!kind) return std::nullopt;
    PolicyEntry result;
    result.id = *id;
    result.kind = *kind;
    if (listed.path) result.path = fromRawValue<JoinPath>(*listed.path);
    if (listed.presence) result.presence = fromRawValue<PresencePolicy>(*listed.presence);
    if (listed.platform) result.platform = fromRawValue<DevicePlatform>(*listed.platform);
    result.addedInVersion = listed.addedInVersion;
    // The most distant past when the list gives no time at all.
    result.addedAt = listed.acceptedAt.value_or(listed.addedAt.value_or(kDistantPast));
    // Without a settle time a device counts as settled from its acceptance; a settle time listed
    // for another kind is dropped.
    if (result.kind == RosterEntry::Kind::device) result.settledAt = listed.settledAt ? listed.settledAt : listed.acceptedAt;
    return result;
}

namespace RosterEditor {

std::vector<PolicyEntry> policyEntries(const std::vector<SignedRoster>& chain,
                                       const std::vector<SignedAdmission>& admissions,
                                       const std::vector<std::optional<Bytes>>& cosigners,
                                       const std::map<Uuid, PresencePolicy>& presenceOf,
                                       const std::map<Uuid, DevicePlatform>& platformOf, const PersonPolicy& policy)
{
    std::vector<PolicyEntry> out;
    if (chain.empty()) return out;
    const PolicyEntry::Inputs inputs{chain, admissions, cosigners, presenceOf, platformOf, policy};
    // Memoized results depend on the inputs, so each call starts with an empty memo.
    PolicyEntry::Memo memo;
    for (const auto& entry : chain.back().roster.entries) out.push_back(PolicyEntry::derive(entry, 0, memo, inputs));
    return out;
}

Date actingFrom(const PolicyEntry& entry, const PersonPolicy& policy)
{
    if (entry.path == JoinPath::typed) return plus(entry.addedAt, policy.typedWaitSeconds);
    return entry.addedAt;
}

// The typed path is refused for good, even after actingFrom has passed. Entries with no path, and
// genesis or migrated ones, may ask at once; the rest wait valueAskSettleSeconds from addedAt.
bool mayAskForValues(const PolicyEntry& entry, Date at, const PersonPolicy& policy)
{
    if (entry.kind != RosterEntry::Kind::device && entry.kind != RosterEntry::Kind::member) return false;
    if (!entry.path) return true;
    switch (*entry.path) {
    case JoinPath::typed:
        return false;
    case JoinPath::genesis:
    case JoinPath::migrated:
        return true;
    case JoinPath::rotated:
        // Holds when the rotation took over a settle date that had already come. A rotated device
        // added at 1000000 that settles at 1259200 falls through to the wait instead, as does a
        // rotated member, which has no settle date.
        if (entry.settledAt && *entry.settledAt <= entry.addedAt) return true;
        break;
    default:
        break;
    }
    return at >= plus(entry.addedAt, policy.valueAskSettleSeconds);
}

} // namespace RosterEditor

} // namespace velmora
