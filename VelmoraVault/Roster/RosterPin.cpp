/*
 * Judges a chain just read against this device's pin and stored chain, and converts the evidence
 * of a fork to and from JSON. Both check and checkForeign start with verdict, which compares
 * hashes and builds a ForkProof where the histories part. Only when verdict finds nothing does
 * check go on to cancelled hashes and then to the settle rules of RosterChain. An ok result
 * carries the pin of the given state's head; nothing here stores it, so that is left to the
 * caller.
 */
#include "VelmoraVault/Roster/RosterPin.h"

#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Support/Base64.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

bool listsKey(const Roster& roster, const Bytes& key)
{
    return std::any_of(roster.entries.begin(), roster.entries.end(),
                       [&](const RosterEntry& e) { return e.publicKey == key; });
}

// Collects the evidence for index i, which must exist in theirs but may lie past the end of mine;
// in that case proof.mine stays empty.
ForkProof proofAt(std::size_t i, const std::vector<SignedRoster>& theirs, const std::vector<SignedRoster>& mine)
{
    ForkProof proof;
    proof.version = theirs[i].roster.version;
    proof.theirs = theirs[i];
    proof.theirSigner = theirs[i].signedBy;
    if (i < mine.size()) proof.mine = mine[i];
    // The first version of my chain that no longer lists their signer, right
    // after one that did.
    for (std::size_t j = 1; j < mine.size(); ++j) {
        // Skips versions that still list the signer. With the signer listed in versions 1 to 3 and
        // gone in 4, j = 3 is the first index to get past this line, and 4 is recorded. A signer
        // that my chain does not list in two neighbouring versions gets past it too, but fails the
        // next test.
        if (listsKey(mine[j].roster, proof.theirSigner)) continue;
        if (listsKey(mine[j - 1].roster, proof.theirSigner)) {
            proof.signerWasRemovedIn = mine[j].roster.version;
            // Stops at the first removal, so a signer added again and removed later is still
            // reported with the earlier version.
            break;
        }
    }
    return proof;
}

std::int64_t floorMillis(Date date)
{
    // Rounds towards minus infinity, so -0.0005 s gives -1 ms and not 0.
    const double t = std::floor(date.secondsSince1970 * 1000.0);
    if (std::isnan(t)) return 0;
    // The bound is 2^63 as a double. Converting a double outside the 64-bit range is undefined, so
    // both ends are clamped before the cast.
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

nlohmann::json wireJSON(const SignedRoster& version)
{
    const auto wire = SignedRosterWire::of(version);
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : wire.roster.entries)
        entries.push_back(
            {{"id", e.id}, {"kind", e.kind}, {"public_key", e.publicKey}, {"label", e.label}, {"added_at", e.addedAt}});
    nlohmann::json roster = {
        {"version", wire.roster.version},
        {"locator", wire.roster.locator},
        {"root_public_key", wire.roster.rootPublicKey},
        {"previous_hash", wire.roster.previousHash ? nlohmann::json(*wire.roster.previousHash) : nlohmann::json()},
        {"signed_at", wire.roster.signedAt},
        {"entries", std::move(entries)},
    };
    return {{"roster", std::move(roster)}, {"signature", wire.signature}, {"signed_by", wire.signedBy}};
}

std::optional<SignedRoster> versionFromJSON(const nlohmann::json& json)
{
    auto wire = SignedRosterWire::read(json);
    if (!wire) return std::nullopt;
    return wire->typed();
}

} // namespace

nlohmann::json ForkProof::toJSON() const
{
    nlohmann::json out = {
        {"version", version},
        {"theirs", wireJSON(theirs)},
        {"theirSigner", base64String(theirSigner)},
    };
    if (mine) out["mine"] = wireJSON(*mine);
    if (signerWasRemovedIn) out["signerWasRemovedIn"] = *signerWasRemovedIn;
    return out;
}

std::optional<ForkProof> ForkProof::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object()) return std::nullopt;
    // Returns a pointer into json, or null for a missing key. A key holding JSON null counts as
    // present, so a null "signerWasRemovedIn" fails the integer test below instead of being taken
    // as absent.
    const auto member = [&](const char* key) -> const nlohmann::json* {
        const auto found = json.find(key);
        return found == json.end() ? nullptr : &*found;
    };
    const auto* version = member("version");
    const auto* theirs = member("theirs");
    const auto* signer = member("theirSigner");
    // Tests the types before any get, because get throws on a wrong type while this reader reports
    // bad input as nullopt. A version written as 3.0 is a float and is refused.
    if (!version || !version->is_number_integer() || !theirs || !signer || !signer->is_string()) return std::nullopt;
    ForkProof proof;
    proof.version = version->get<std::int64_t>();
    auto their = versionFromJSON(*theirs);
    auto signerBytes = base64Decode(signer->get<std::string>());
    if (!their || !signerBytes) return std::nullopt;
    proof.theirs = std::move(*their);
    proof.theirSigner = std::move(*signerBytes);
    if (const auto* mine = member("mine")) {
        auto read = versionFromJSON(*mine);
        // An optional member that is present but unreadable rejects the whole proof; dropping it
        // would make the proof look like one from a shorter chain.
        if (!read) return std::nullopt;
        proof.mine = std::move(*read);
    }
    if (const auto* removed = member("signerWasRemovedIn")) {
        if (!removed->is_number_integer()) return std::nullopt;
        proof.signerWasRemovedIn = removed->get<std::int64_t>();
    }
    return proof;
}

std::optional<RosterPin::Verdict> RosterPin::verdict(const std::vector<SignedRoster>& theirs,
                                                     const std::vector<SignedRoster>& mine) const
{
    // With nothing pinned there is no comparison at all, not even with mine.
    if (version < 1) return std::nullopt;
    // The shared part is compared first, so a chain that is both shorter and different is reported
    // as forked, with proof, and not as regressed.
    const std::size_t common = std::min(theirs.size(), mine.size());
    for (std::size_t i = 0; i < common; ++i)
        if (theirs[i].roster.hash() != mine[i].roster.hash()) return Verdict::forked(proofAt(i, theirs, mine));
    // With a pin at version 5, a chain of 3 versions that agree so far is regressed. This test
    // also keeps the index below in range.
    if (static_cast<std::uint64_t>(theirs.size()) < static_cast<std::uint64_t>(version)) return Verdict::regressed();
    // Relies on chains starting at version 1 without gaps, so version 5 sits at index 4. The pin
    // still catches a difference when mine is empty or ends before the pinned version.
    const auto pinned = static_cast<std::size_t>(version - 1);
    if (theirs[pinned].roster.hash() != hash) return Verdict::forked(proofAt(pinned, theirs, mine));
    return std::nullopt;
}

RosterPin::Verdict RosterPin::checkForeign(const std::vector<SignedRoster>& theirs,
                                           const std::vector<SignedRoster>& mine, const RosterState& state) const
{
    if (auto found = verdict(theirs, mine)) return *found;
    // The new pin is taken from state and not from theirs, so the caller must pass the state that
    // belongs to this same chain.
    return Verdict::ok(RosterPin{state.version, state.headHash});
}

RosterPin::Verdict RosterPin::check(const std::vector<SignedRoster>& theirs, const RosterState& state,
                                    const std::vector<SignedAdmission>& admissions,
                                    const std::vector<Bytes>& cancelledHashes, Date now,
                                    const std::vector<SignedRoster>& mine,
                                    const std::vector<std::optional<Bytes>>& cosigners) const
{
    if (auto found = verdict(theirs, mine)) return *found;

    // The genesis is never a held change, so it is not compared.
    for (std::size_t i = 1; i < theirs.size(); ++i) {
        const Bytes h = theirs[i].roster.hash();
        if (std::find(cancelledHashes.begin(), cancelledHashes.end(), h) != cancelledHashes.end())
            return Verdict::bringsBackCancelled(h);
    }

    std::vector<AdmissionFields> fields;
    fields.reserve(admissions.size());
    for (const auto& a : admissions) fields.push_back(a.admission);
    // The time goes in as whole milliseconds, while the wait is in seconds. Of the codes returned,
    // only the two below lead to a verdict; "admission-missing" and "admission-mismatch" leave it
    // ok.
    const auto problems =
        RosterChain::settleProblems(theirs, fields, floorMillis(now), kSettleWaitSeconds, cosigners);
    // Two separate passes give a future signing time priority wherever it stands in the list: a
    // short wait in version 3 and a future time in version 5 give signedInTheFuture(5).
    for (const auto& p : problems)
        if (p.code == "signed-in-the-future") return Verdict::signedInTheFuture(p.version);
    for (const auto& p : problems)
        if (p.code == "applied-before-its-wait") return Verdict::appliedEarly(p.version);

    return Verdict::ok(RosterPin{state.version, state.headHash});
}

} // namespace velmora
