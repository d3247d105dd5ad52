/*
 * Works out whether the signer of each roster version had been on the list long enough, and
 * whether a version claims a time too far ahead. For each version after the first, judgeSigner
 * finds the signer in the version before and asks rememberedOrigin when and how that entry joined.
 * That answer is either a join point or a problem code, and rotated entries are traced back
 * through earlier versions. settleProblems judges a whole chain and settleNextVersion one proposed
 * version. Each call makes its own cache, because origins hold only for one set of chain,
 * admissions, wait and cosigners.
 */
#include "VelmoraVault/Roster/RosterChain.h"

#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace velmora::RosterChain {

namespace {

// Two minutes of tolerance for clocks that disagree, added to the current time before a signing
// time counts as future.
constexpr std::int64_t kFutureAllowanceMillis = 120000;

std::int64_t floorSeconds(Date date)
{
    // Whole seconds, rounded towards minus infinity: 12.9 becomes 12 and -0.5 becomes -1. NaN and
    // values beyond 64 bits are handled before the cast, which would be undefined for them.
    const double t = std::floor(date.secondsSince1970);
    if (std::isnan(t)) return 0;
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

std::int64_t floorMillis(Date date)
{
    const double t = std::floor(date.secondsSince1970 * 1000.0);
    if (std::isnan(t)) return 0;
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

// The pointer refers into roster.entries and lasts only as long as that roster is unchanged. If a
// key is listed twice, the earlier entry wins.
const RosterEntry* firstWithKey(const Roster& roster, const Bytes& key)
{
    for (const auto& e : roster.entries)
        if (e.publicKey == key) return &e;
    return nullptr;
}

bool holdsID(const Roster& roster, const Uuid& id)
{
    return std::any_of(roster.entries.begin(), roster.entries.end(), [&](const RosterEntry& e) { return e.id == id; });
}

// Keeps one problem for each code, in the order found. Versions are judged from oldest to newest,
// so the one kept names the earliest version: the same code added for 3 and then 5 leaves only 3.
struct Problems {
    std::vector<SettleProblem> list;
    void add(std::string code, std::int64_t version)
    {
        const bool listed =
            std::any_of(list.begin(), list.end(), [&](const SettleProblem& p) { return p.code == code; });
        if (!listed) list.push_back({std::move(code), version});
    }
};

// Each entry's origin, remembered for one check. A rotation follows both its
// cosigner and the entry it replaced, and both were added in an earlier
// version than the rotation; without remembering, a chain of devices rotating
// in turn would be walked again for every path through it (exponential in the
// number of versions). The origin depends only on the entry (its id, key and
// kind): the recursion always moves to an earlier version, so the depth bound
// is never what decides it.
using OriginCache = std::map<std::tuple<std::string, Bytes, std::string>, JoinOrigin>;

JoinOrigin rememberedOrigin(const RosterEntry& entry, std::size_t depth, const std::vector<SignedRoster>& chain,
                            const std::vector<AdmissionFields>& admissions,
                            const std::vector<std::int64_t>& signingSeconds, std::int64_t settleSeconds,
                            const std::vector<std::optional<Bytes>>& cosigners, OriginCache& cache);

JoinOrigin computedOrigin(const RosterEntry& entry, std::size_t depth, const std::vector<SignedRoster>& chain,
                          const std::vector<AdmissionFields>& admissions,
                          const std::vector<std::int64_t>& signingSeconds, std::int64_t settleSeconds,
                          const std::vector<std::optional<Bytes>>& cosigners, OriginCache& cache)
{
    // Finds the first version that lists this id; k is an index, so the version number is k + 1.
    std::size_t k = 0;
    while (k < chain.size() && !holdsID(chain[k].roster, entry.id)) ++k;
    // An id listed nowhere is treated like a genesis entry. Signers, cosigners and replaced
    // entries are taken from the chain itself, so that case can arise only for an entry handed to
    // joinOrigin.
    if (k == 0 || k == chain.size()) return JoinPoint{0, "genesis"};

    const auto id = entry.id.lowerText();
    const AdmissionFields* admission = nullptr;
    std::size_t candidates = 0;
    for (const auto& a : admissions) {
        // Admissions carry the id as text, so both sides are compared in lower case.
        if (lowercased(a.entryID) == id) {
            ++candidates;
            admission = &a;
        }
    }
    if (candidates == 0) return std::string("admission-missing");
    // Exactly one admission must name the entry. Two are refused even if they are equal, since
    // nothing here chooses between them.
    if (candidates > 1) return std::string("admission-mismatch");

    const Roster& added = chain[k].roster;
    // The admission must describe this very addition. An entry first listed at index 3 needs an
    // admission for version 4, with the same locator, key and kind and a path that JoinPath knows.
    if (admission->locator != added.locator || admission->version != static_cast<std::int64_t>(k + 1) ||
        admission->entryPublicKey != base64URLString(entry.publicKey) || admission->kind != entry.kind.rawValue() ||
        !fromRawValue<JoinPath>(admission->path))
        return std::string("admission-mismatch");

    if (admission->path != rawValue(JoinPath::rotated)) return JoinPoint{k, admission->path};

    // A new key replacing the entry named by the offer id.
    const Roster& before = chain[k - 1].roster;
    const auto replacedID = lowercased(admission->offerID.value_or(std::string()));
    const auto replaced = std::find_if(before.entries.begin(), before.entries.end(),
                                       [&](const RosterEntry& e) { return e.id.lowerText() == replacedID; });
    // A rotation must really swap entries: the old id is listed just before and is gone in the
    // version that adds the new one.
    if (replaced == before.entries.end() || holdsID(added, replaced->id)) return std::string("admission-mismatch");
    if (depth > chain.size()) return std::string("admission-mismatch");

    // The fallback for a rotation that no settled device vouches for: it counts as newly scanned
    // at k, so its wait starts over.
    const JoinPoint fresh{k, std::string(rawValue(JoinPath::scanned))};
    // cosigners runs parallel to chain by index; a vector that is too short means the same as an
    // empty element.
    if (k >= cosigners.size() || !cosigners[k]) return fresh;
    const RosterEntry* cosigner = firstWithKey(before, *cosigners[k]);
    // The cosigner has to be another device from the version before, so the entry being replaced
    // cannot vouch for its own successor.
    if (!cosigner || cosigner->id == replaced->id || cosigner->kind != RosterEntry::Kind::device) return fresh;

    const auto cosignerOrigin =
        rememberedOrigin(*cosigner, depth + 1, chain, admissions, signingSeconds, settleSeconds, cosigners, cache);
    const auto* point = std::get_if<JoinPoint>(&cosignerOrigin);
    // A problem in the cosigner's own history is not passed on; it only costs the rotation its
    // inherited origin.
    if (!point) return fresh;
    // Genesis entries and paths other than scanned need no wait. With a wait of 259200 s, a
    // cosigner scanned at second 1000 can vouch from second 260200 on, but not at 260199.
    const bool cosignerSettled = point->index == 0 || point->path != rawValue(JoinPath::scanned) ||
                                 signingSeconds[k] - signingSeconds[point->index] >= settleSeconds;
    if (!cosignerSettled) return fresh;
    // The new key takes over the origin of the entry it replaced, including a problem code. A
    // genesis device that rotates at index 3 with a settled cosigner therefore still counts as
    // genesis.
    return rememberedOrigin(*replaced, depth + 1, chain, admissions, signingSeconds, settleSeconds, cosigners, cache);
}

JoinOrigin rememberedOrigin(const RosterEntry& entry, std::size_t depth, const std::vector<SignedRoster>& chain,
                            const std::vector<AdmissionFields>& admissions,
                            const std::vector<std::int64_t>& signingSeconds, std::int64_t settleSeconds,
                            const std::vector<std::optional<Bytes>>& cosigners, OriginCache& cache)
{
    // Depth is left out of the key on purpose, as the same entry reached by different routes must
    // share one result.
    auto key = std::make_tuple(entry.id.lowerText(), entry.publicKey, std::string(entry.kind.rawValue()));
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    JoinOrigin origin =
        computedOrigin(entry, depth, chain, admissions, signingSeconds, settleSeconds, cosigners, cache);
    cache.emplace(std::move(key), origin);
    return origin;
}

} // namespace

JoinOrigin joinOrigin(const RosterEntry& entry, std::size_t depth, const std::vector<SignedRoster>& chain,
                      const std::vector<AdmissionFields>& admissions, const std::vector<std::int64_t>& signingSeconds,
                      std::int64_t settleSeconds, const std::vector<std::optional<Bytes>>& cosigners)
{
    // A new cache for each call, as the next call may bring another chain or other admissions.
    OriginCache cache;
    return rememberedOrigin(entry, depth, chain, admissions, signingSeconds, settleSeconds, cosigners, cache);
}

namespace {

// The admission and wait problems of the version at index h > 0, in the order
// the check lists them; `waitEnds`, when given, receives the whole second at
// which the signer's wait ends when that is what the version shows.
void judgeSigner(std::size_t h, const std::vector<SignedRoster>& chain, const std::vector<AdmissionFields>& admissions,
                 const std::vector<std::int64_t>& seconds, std::int64_t settleSeconds,
                 const std::vector<std::optional<Bytes>>& cosigners, OriginCache& origins, Problems& problems,
                 std::optional<std::int64_t>* waitEnds)
{
    const auto v = static_cast<std::int64_t>(h + 1);
    const Roster& older = chain[h - 1].roster;
    // Looked up in the older version, so a version cannot introduce its own signer. A signer not
    // listed there adds no problem in this function.
    const RosterEntry* signer = firstWithKey(older, chain[h].signedBy);
    if (!signer) return;

    const auto delta = rosterDelta(older, chain[h].roster);
    // Signers may take themselves off the list without an admission or a wait. A version that
    // neither adds nor removes anything passes here as well, because all_of is true for an empty
    // list.
    const bool onlyLeaving =
        delta.added.empty() && std::all_of(delta.removed.begin(), delta.removed.end(),
                                           [&](const RosterEntry& e) { return e.id == signer->id; });
    if (onlyLeaving) return;

    const auto origin = rememberedOrigin(*signer, 0, chain, admissions, seconds, settleSeconds, cosigners, origins);
    if (const auto* code = std::get_if<std::string>(&origin)) {
        problems.add(*code, v);
        // Without a join point there is no start from which to measure a wait.
        return;
    }
    const auto& point = std::get<JoinPoint>(origin);
    // The difference is taken in 128 bits because clamped signing times can lie at opposite ends
    // of the 64-bit range. A signer scanned at second 1000 who signs at 200000 has waited 199000
    // s, less than 259200, so the version is listed and the wait ends at 260200.
    if (point.index > 0 && point.path == rawValue(JoinPath::scanned) &&
        static_cast<__int128>(seconds[h]) - seconds[point.index] < settleSeconds) {
        problems.add("applied-before-its-wait", v);
        if (waitEnds) *waitEnds = seconds[point.index] + settleSeconds;
    }
}

std::vector<std::int64_t> wholeSigningSeconds(const std::vector<SignedRoster>& chain)
{
    std::vector<std::int64_t> seconds;
    seconds.reserve(chain.size());
    for (const auto& version : chain) seconds.push_back(floorSeconds(version.roster.signedAt));
    return seconds;
}

} // namespace

std::vector<SettleProblem> settleProblems(const std::vector<SignedRoster>& chain,
                                          const std::vector<AdmissionFields>& admissions,
                                          std::int64_t nowMilliseconds, std::int64_t settleSeconds,
                                          const std::vector<std::optional<Bytes>>& cosigners)
{
    Problems problems;
    if (chain.empty()) return problems.list;
    // Shared by all versions of this check, so a signer of many versions is traced once.
    OriginCache origins;

    const std::vector<std::int64_t> seconds = wholeSigningSeconds(chain);
    // Wide arithmetic: the limit and the signing milliseconds may not fit 64 bits.
    const __int128 limit = static_cast<__int128>(nowMilliseconds) + kFutureAllowanceMillis;

    for (std::size_t h = 0; h < chain.size(); ++h) {
        const auto v = static_cast<std::int64_t>(h + 1);
        // Only times past the limit count. With now at 1000000 ms the limit is 1120000, so second
        // 1120 passes and 1121 does not.
        if (static_cast<__int128>(seconds[h]) * 1000 > limit) problems.add("signed-in-the-future", v);
        // The genesis has no version before it in which to find a signer, so only its time is
        // checked.
        if (h > 0) judgeSigner(h, chain, admissions, seconds, settleSeconds, cosigners, origins, problems, nullptr);
    }
    return problems.list;
}

NextVersionSettle settleNextVersion(const std::vector<SignedRoster>& chain,
                                    const std::vector<AdmissionFields>& admissions, const SignedRoster& next,
                                    Date now, std::int64_t settleSeconds,
                                    const std::vector<std::optional<Bytes>>& cosigners)
{
    NextVersionSettle out;
    std::vector<SignedRoster> extended = chain;
    // Judged as the last link of a copy, so the caller's chain is unchanged. Earlier versions
    // serve only to trace origins; their own problems are not reported.
    extended.push_back(next);
    const std::vector<std::int64_t> seconds = wholeSigningSeconds(extended);
    const std::size_t h = extended.size() - 1;
    const auto v = static_cast<std::int64_t>(h + 1);

    Problems problems;
    std::optional<std::int64_t> passes;
    const __int128 limit = static_cast<__int128>(floorMillis(now)) + kFutureAllowanceMillis;
    if (static_cast<__int128>(seconds[h]) * 1000 > limit) {
        problems.add("signed-in-the-future", v);
        // The second at which the test above stops failing: a version signed at 1121 passes from
        // 1001, because 1001000 + 120000 is exactly 1121000.
        passes = seconds[h] - kFutureAllowanceMillis / 1000;
    }
    if (h > 0) {
        // The next version has no cosigner of its own.
        std::vector<std::optional<Bytes>> known = cosigners;
        // Cuts or pads the list to the versions before next, so index h is out of range and reads
        // as having no cosigner.
        known.resize(h);
        OriginCache origins;
        std::optional<std::int64_t> waitEnds;
        judgeSigner(h, extended, admissions, seconds, settleSeconds, known, origins, problems, &waitEnds);
        // Both conditions must hold, so the later moment counts: 1001 and 260200 give 260200.
        if (waitEnds) passes = std::max(passes.value_or(*waitEnds), *waitEnds);
    }
    out.problems = std::move(problems.list);
    // Set only for problems that time can cure; a missing or mismatched admission alone gives no
    // moment to wait for.
    if (passes) out.passesFrom = Date{static_cast<double>(*passes)};
    return out;
}

bool holdsBack(const SettleProblem& problem)
{
    // These are the two codes for which settleNextVersion can name a passing time; the admission
    // codes do not hold a version back.
    return problem.code == "signed-in-the-future" || problem.code == "applied-before-its-wait";
}

std::vector<SettleProblem> settleProblems(const std::vector<SignedRoster>& chain,
                                          const std::vector<AdmissionFields>& admissions, Date now,
                                          std::int64_t settleSeconds,
                                          const std::vector<std::optional<Bytes>>& cosigners)
{
    // Rounds now down to whole milliseconds, which also selects the overload that does the work.
    return settleProblems(chain, admissions, floorMillis(now), settleSeconds, cosigners);
}

} // namespace velmora::RosterChain
