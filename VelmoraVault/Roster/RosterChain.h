#pragma once

#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora {

// Verification of a mark's chain of roster versions, and the functions that
// work on verified chains.
namespace RosterChain {

// From a public key's DER bytes to its locator text.
using DeriveLocator = std::function<std::string(const Bytes& publicKeyDER)>;

// The first rule a chain breaks. Carries a kebab-case code, not a sentence.
class Failure : public Error {
public:
    enum class Case {
        versionOutOfOrder,
        signedOutOfOrder,
        brokenLink,
        badSignature,
        signerNotAuthorised,
        rootChanged,
        wouldStrand,
        badEntry,
        duplicateEntry,
        badEncoding,
        badTime,
        tooManyEntries,
        entryChanged,
        memberMayOnlyLeave,
        entryReused,
        unsupported,
        empty,
        notGenesis,
        locatorMismatch,
    };

    static Failure versionOutOfOrder(std::int64_t expected, std::int64_t got);
    // A case that carries the 1-based position of the offending version.
    static Failure at(Case kind, std::int64_t version);
    static Failure empty();
    static Failure notGenesis();
    static Failure locatorMismatch();
    // The failure a code of the entry or signer rules stands for; an unknown
    // code gives badEntry.
    static Failure fromCode(std::string_view code, std::int64_t version);

    Case kind() const { return m_case; }
    std::string_view code() const;
    // `expected` for versionOutOfOrder, the carried version for the cases that
    // carry one, 0 for empty, 1 for notGenesis and locatorMismatch.
    std::int64_t version() const;
    std::int64_t expected() const { return m_expected; }
    std::int64_t got() const { return m_got; }

    friend bool operator==(const Failure& a, const Failure& b)
    {
        return a.m_case == b.m_case && a.m_version == b.m_version && a.m_expected == b.m_expected &&
               a.m_got == b.m_got;
    }

private:
    Failure(Case kind, std::int64_t version, std::int64_t expected, std::int64_t got);
    Case m_case;
    std::int64_t m_version;
    std::int64_t m_expected;
    std::int64_t m_got;
};

std::string_view codeOf(Failure::Case kind);

// Verifies the chain (oldest first) and returns its settled state; throws
// Failure for the first rule that fails.
RosterState verify(const std::vector<SignedRosterWire>& wire, std::string_view locator,
                   const DeriveLocator& deriveLocator);
// Typed versions are first turned into their wire form.
RosterState verify(const std::vector<SignedRoster>& chain, std::string_view locator,
                   const DeriveLocator& deriveLocator);
// An array of versions; anything else, or an empty array, is `empty`. An
// unreadable element ends the work: the versions before it are verified first,
// and otherwise it is `badEntry` at its position.
RosterState verify(const JSONValue& value, std::string_view locator, const DeriveLocator& deriveLocator);
// The same for a value as the generic JSON parser produces it.
RosterState verifyParsed(const nlohmann::json& json, std::string_view locator, const DeriveLocator& deriveLocator);
// A JSON document: an object's "chain" member, or the value itself. A document
// that is not JSON throws JSONValue::ParseError.
RosterState verify(const Bytes& data, std::string_view locator, const DeriveLocator& deriveLocator);

// The entry-rule codes that apply to a version, each once, in the fixed order
// "bad-entry", "duplicate-entry", "bad-encoding", "bad-time",
// "too-many-entries", "would-strand".
std::vector<std::string> versionProblems(const RosterWire& version);

// The code of the first signer rule that fails for `next` signed by
// `signerKey` after `prev`, or none.
std::optional<std::string> amendmentProblem(const RosterWire& prev, const RosterWire& next,
                                            std::string_view signerKey);

// Per version: the DER key of a device of the previous version that validly
// cosigned it, or none.
std::vector<std::optional<Bytes>> verifiedCosigners(const std::vector<SignedRosterWire>& chain);

// Entries added and removed between two versions, by id.
struct Delta {
    std::vector<RosterEntry> added;
    std::vector<RosterEntry> removed;
    friend bool operator==(const Delta&, const Delta&) = default;
};
Delta rosterDelta(const Roster& older, const Roster& newer);

// An unknown kind, or a key that decodes to another algorithm's key.
bool isInert(const RosterEntryWire& entry);

// A change a verified chain shows that should not be accepted yet.
struct SettleProblem {
    // "signed-in-the-future", "admission-missing", "admission-mismatch" or
    // "applied-before-its-wait".
    std::string code;
    std::int64_t version = 0;
    friend bool operator==(const SettleProblem&, const SettleProblem&) = default;
};

// Judges a verified chain against the clock, the admissions that passed their
// check, the wait (every caller passes 259200 s) and the per-version cosigners
// (may be shorter than the chain). Each code is listed once, with the first
// version that showed it. Never fails.
std::vector<SettleProblem> settleProblems(const std::vector<SignedRoster>& chain,
                                          const std::vector<AdmissionFields>& admissions, Date now,
                                          std::int64_t settleSeconds,
                                          const std::vector<std::optional<Bytes>>& cosigners);
std::vector<SettleProblem> settleProblems(const std::vector<SignedRoster>& chain,
                                          const std::vector<AdmissionFields>& admissions,
                                          std::int64_t nowMilliseconds, std::int64_t settleSeconds,
                                          const std::vector<std::optional<Bytes>>& cosigners);

// What the settle check says of a version about to be signed on top of a
// verified chain, judged at `now` as the chain's next version (with no
// cosigner of its own).
struct NextVersionSettle {
    // The problems of that version alone, in the check's order.
    std::vector<SettleProblem> problems;
    // When a problem ends with time (a wait, a clock ahead): the whole second
    // from which the same change, dated then, passes.
    std::optional<Date> passesFrom;
};
NextVersionSettle settleNextVersion(const std::vector<SignedRoster>& chain,
                                    const std::vector<AdmissionFields>& admissions, const SignedRoster& next,
                                    Date now, std::int64_t settleSeconds,
                                    const std::vector<std::optional<Bytes>>& cosigners);

// A problem that keeps a device from accepting a chain ("signed-in-the-future"
// and "applied-before-its-wait"); the admission problems do not.
bool holdsBack(const SettleProblem& problem);

// Where an entry's seniority comes from: the 0-based index of the version that
// first holds it and its join path, or a problem code.
struct JoinPoint {
    std::size_t index = 0;
    std::string path;
    friend bool operator==(const JoinPoint&, const JoinPoint&) = default;
};
using JoinOrigin = std::variant<std::string, JoinPoint>;

// The entry's join origin; a rotation cosigned by a settled device inherits
// the origin of the entry it replaced. `signingSeconds` holds each version's
// whole signing seconds.
JoinOrigin joinOrigin(const RosterEntry& entry, std::size_t depth, const std::vector<SignedRoster>& chain,
                      const std::vector<AdmissionFields>& admissions, const std::vector<std::int64_t>& signingSeconds,
                      std::int64_t settleSeconds, const std::vector<std::optional<Bytes>>& cosigners);

} // namespace RosterChain

} // namespace velmora
