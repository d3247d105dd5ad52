/*
 * Decides whether a roster state may replace what a record holds, and updates the record when it
 * may. For the device's own roster, all checks run before the first field is written, so a refusal
 * leaves the record untouched. Another mark's roster is compared only with the head kept for its
 * locator, and adopting a state skips the comparisons.
 */
#include "VelmoraVault/Identity/IdentityRecord.h"

#include "VelmoraVault/Roster/RosterChain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Rounds down, also below zero: 1.2345 s gives 1234 and -0.0005 s gives -1. NaN becomes 0, and
// values outside the integer range are clamped because casting them would be undefined.
std::int64_t floorMillis(Date now)
{
    const double t = std::floor(now.secondsSince1970 * 1000.0);
    if (std::isnan(t)) return 0;
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

bool contains(const std::vector<Bytes>& hashes, const Bytes& hash)
{
    return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
}

} // namespace

RosterPin::Verdict IdentityRecord::advance(const RosterState& state, const std::vector<SignedAdmission>& admissions,
                                           const std::vector<std::optional<Bytes>>& cosigners, Date now)
{
    // Only the admissions found valid against the new chain count in the wait check and are stored
    // later.
    const auto accepted = Admissions::check(admissions, state.chain).valid;

    // Needs the old chain, so it must run before the chain is replaced below.
    if (auto verdict = pin.verdict(state.chain, chain)) return *verdict;

    // The first version is never a held change, so it is never compared.
    for (std::size_t i = 1; i < state.chain.size(); ++i) {
        const Bytes hash = state.chain[i].roster.hash();
        if (contains(deniedHolds, hash)) return RosterPin::Verdict::bringsBackCancelled(hash);
    }

    std::vector<AdmissionFields> fields;
    fields.reserve(accepted.size());
    for (const auto& a : accepted) fields.push_back(a.admission);
    const auto problems =
        RosterChain::settleProblems(state.chain, fields, floorMillis(now), kSettleWaitSeconds, cosigners);
    // Two passes make a future signature win over an early change, whatever order the problems
    // come in.
    for (const auto& p : problems)
        if (p.code == "signed-in-the-future") return RosterPin::Verdict::signedInTheFuture(p.version);
    for (const auto& p : problems)
        if (p.code == "applied-before-its-wait") return RosterPin::Verdict::appliedEarly(p.version);

    const RosterPin accepted_pin{state.version, state.headHash};
    pin = accepted_pin;
    chain = state.chain;
    this->admissions = accepted;

    std::vector<Bytes> hashes;
    hashes.reserve(chain.size());
    for (const auto& version : chain) hashes.push_back(version.roster.hash());

    if (pendingHold && contains(hashes, pendingHold->hash)) pendingHold.reset();

    // One late arrival per advance; the next advance takes the next one.
    for (const auto& candidate : unlanded) {
        if (!contains(hashes, candidate)) continue;
        // Copied because candidate refers into unlanded, which the erase changes; the break then
        // leaves the loop before its iterators are used again. With unlanded {A, B, A} and both in
        // the chain, A is reported and {B} remains.
        const Bytes landed = candidate;
        lateArrival = landed;
        std::erase(unlanded, landed);
        break;
    }
    return RosterPin::Verdict::ok(accepted_pin);
}

RosterPin::Verdict IdentityRecord::pinForeign(const std::string& locator, const RosterState& state)
{
    const RosterPin head{state.version, state.headHash};
    if (const auto found = foreignPins.find(locator); found != foreignPins.end()) {
        // Only the rollback and the pinned version's hash are compared.
        if (auto verdict = found->second.verdict(state.chain, {})) return *verdict;
    }
    // A locator without an entry gets here unchecked; a known one has its head replaced.
    foreignPins.insert_or_assign(locator, head);
    return RosterPin::Verdict::ok(head);
}

// Leaves admissions, pendingHold and unlanded as they were, unlike advance.
void IdentityRecord::adopt(const Roster& version, const RosterState& state)
{
    pin = RosterPin::of(version);
    chain = state.chain;
}

} // namespace velmora
