#pragma once

#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// What shows that the directory tells another history than the one this
// device accepted: both versions at the point where they part, and who signed
// the directory's one.
struct ForkProof {
    // The version number at which the two histories part.
    std::int64_t version = 0;
    // This device's version there; absent when its stored chain is shorter.
    std::optional<SignedRoster> mine;
    SignedRoster theirs;
    // DER public key that signed `theirs`.
    Bytes theirSigner;
    // The version of this device's chain that took theirSigner off the list.
    std::optional<std::int64_t> signerWasRemovedIn;

    // Keys "version", "mine", "theirs", "theirSigner", "signerWasRemovedIn";
    // the absent ones left out. Versions in their wire form, the signer as
    // padded standard base64 like the stored records' bytes.
    nlohmann::json toJSON() const;
    // None for a missing or ill-typed member or a version that does not read.
    static std::optional<ForkProof> fromJSON(const nlohmann::json& json);

    friend bool operator==(const ForkProof&, const ForkProof&) = default;
};

// The version and head hash of a roster this device has seen; version 0 means
// nothing is pinned yet.
struct RosterPin {
    std::int64_t version = 0;
    Bytes hash;

    static RosterPin of(const Roster& roster) { return RosterPin{roster.version, roster.hash()}; }
    static RosterPin of(const SignedRoster& signedRoster) { return of(signedRoster.roster); }
    static RosterPin pinningOwn(const SignedRoster& signedRoster) { return of(signedRoster.roster); }

    // How a newly read chain stands against what this device accepted.
    struct Verdict;

    // Compares the chain just read ("theirs", oldest first) with this device's
    // stored chain ("mine") and this pin. None when they agree (or nothing is
    // pinned); otherwise forked or regressed.
    std::optional<Verdict> verdict(const std::vector<SignedRoster>& theirs,
                                   const std::vector<SignedRoster>& mine) const;

    // The verdict, or ok with the pin of the state's head when there is none.
    Verdict checkForeign(const std::vector<SignedRoster>& theirs, const std::vector<SignedRoster>& mine,
                         const RosterState& state) const;

    // The whole judgement of a newly read chain: the pin and the stored chain,
    // then cancelled changes brought back, then the settle rules (a wait of
    // 259200 s) against `now`.
    Verdict check(const std::vector<SignedRoster>& theirs, const RosterState& state,
                  const std::vector<SignedAdmission>& admissions, const std::vector<Bytes>& cancelledHashes,
                  Date now, const std::vector<SignedRoster>& mine,
                  const std::vector<std::optional<Bytes>>& cosigners) const;

    friend bool operator==(const RosterPin&, const RosterPin&) = default;
};

// How a newly read chain stands against what this device accepted.
struct RosterPin::Verdict {
    struct Ok {
        RosterPin pin;
        friend bool operator==(const Ok&, const Ok&) = default;
    };
    struct Forked {
        ForkProof proof;
        friend bool operator==(const Forked&, const Forked&) = default;
    };
    struct BringsBackCancelled {
        Bytes holdID;
        friend bool operator==(const BringsBackCancelled&, const BringsBackCancelled&) = default;
    };
    struct AppliedEarly {
        std::int64_t version = 0;
        friend bool operator==(const AppliedEarly&, const AppliedEarly&) = default;
    };
    struct SignedInTheFuture {
        std::int64_t version = 0;
        friend bool operator==(const SignedInTheFuture&, const SignedInTheFuture&) = default;
    };
    struct Regressed {
        friend bool operator==(const Regressed&, const Regressed&) = default;
    };

    std::variant<Ok, Forked, BringsBackCancelled, AppliedEarly, SignedInTheFuture, Regressed> value;

    static Verdict ok(RosterPin pin) { return {Ok{std::move(pin)}}; }
    static Verdict forked(ForkProof proof) { return {Forked{std::move(proof)}}; }
    static Verdict bringsBackCancelled(Bytes holdID) { return {BringsBackCancelled{std::move(holdID)}}; }
    static Verdict appliedEarly(std::int64_t version) { return {AppliedEarly{version}}; }
    static Verdict signedInTheFuture(std::int64_t version) { return {SignedInTheFuture{version}}; }
    static Verdict regressed() { return {Regressed{}}; }

    bool isOk() const { return std::holds_alternative<Ok>(value); }
    template <class T> const T* as() const { return std::get_if<T>(&value); }

    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// The settle wait every caller passes, in seconds (72 hours).
inline constexpr std::int64_t kSettleWaitSeconds = 259200;

} // namespace velmora
