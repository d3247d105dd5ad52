#pragma once

#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Roster/JoinWords.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A new device gets onto a mark's roster with the help of a device already on
// it. The directory only carries the messages; everything that decides is
// signed by one device and checked by the other. The joining device's state
// is a JoinerSession; the checks and builders of both sides live in Joining.
// Everything here is synchronous and works on values.
namespace velmora {

namespace Joining {

// Why a join step was refused. Carries no sentence: the screens word each
// case, and its printed form is its case name.
class Failure : public Error {
public:
    enum class Case {
        codeDoesNotMatchKey,
        offerExpired,
        alreadyOnList,
        badSignature,
        notAllowedToAdmit,
        claimForAnotherDevice,
        admitterNotOnList,
        listDoesNotVerify,
        wordsDoNotMatch,
        secondClaim,
        nonceMismatch,
        notAccepted,
        admissionDoesNotMatchClaim,
        notAGenericLabel,
    };

    explicit Failure(Case kind);
    Case kind() const { return m_case; }
    static std::string_view name(Case kind);

    friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

using DeriveLocator = RosterChain::DeriveLocator;

// How old a fetched offer may be, and how far ahead of the clock its time may
// lie, in seconds.
inline constexpr double maxOfferAge = 1200;
inline constexpr double maxOfferSkew = 120;

// The generic name of a platform: the only label a joining device may offer.
std::string_view genericName(DevicePlatform platform);

// A pairing code as typed: lower-cased, white space and "-" dropped.
std::string cleanedCode(std::string_view code);

// MARK: The joining device's checks

// The joining device's check of a claim against its offer and the chain of
// the mark the claim names; the verified state at the claim's base version.
RosterState check(const JoinClaimFields& claim, const Bytes& claimSignature, const JoinOfferFields& offer,
                  const std::vector<SignedRoster>& chain, const DeriveLocator& deriveLocator);

// Whether a claim's kind is one the platform may get by the path.
bool kindAllowed(std::string_view kind, std::string_view platform, std::string_view path);

// The joining device's check of the version that admitted it: one version on
// from the checked state, signed by the claimer, adding exactly the offered
// entry with the claimed kind, with a matching admission. The new state.
RosterState admitted(const SignedRoster& newVersion, const SignedAdmission& admission, const JoinClaimFields& claim,
                     const RosterState& checked, const JoinOfferFields& offer, const DeriveLocator& deriveLocator);

// MARK: The admitting device

// Checks an offer fetched by its code and decides the entry the new device
// will get.
RosterEntry entry(const JoinOfferFields& offer, const Bytes& offerSignature, std::string_view code, Date expiresAt,
                  const RosterState& state, const RosterEntry& own, JoinPath path, Date now, bool onlyAnswer,
                  bool nearby, const DeriveLocator& deriveLocator);

// The entry kind a platform gets by a path; none when refused.
std::optional<EntryKind> kind(DevicePlatform platform, JoinPath path, bool onlyAnswer, bool nearby);

// The generic name, or the first of "<name> 2" to "<name> 9" that no entry of
// the head uses; the generic name again when all are taken.
std::string publicLabel(DevicePlatform platform, const RosterState& state);

JoinClaimFields claim(const JoinOfferFields& offer, std::string_view locator, const RosterEntry& own,
                      const RosterState& state, JoinPath path, EntryKind kind, std::string_view audience, Date now);

// The six words once the joining device has revealed its nonce.
JoinWords::Row words(const Bytes& nonce, const JoinOfferFields& offer, const JoinClaimFields& claim);

// The joining device's acceptance of exactly this claim; notAccepted otherwise.
void checkAccept(const JoinAcceptFields& accept, const Bytes& signature, const JoinOfferFields& offer,
                 const JoinClaimFields& claim);

// The admission that goes with the version adding the entry.
AdmissionFields admission(const RosterEntry& entry, const JoinClaimFields& claim, std::int64_t version, Date now);

} // namespace Joining

// The joining device's state for one join, kept in memory by its caller.
// Operations are called one at a time; out-of-order calls fail with
// notAccepted and change nothing.
class JoinerSession {
public:
    struct Accept {
        JoinAcceptFields fields;
        Bytes signature; // DER, by the accept key
    };
    struct Decline {
        std::string at;
        Bytes signature; // DER, by the accept key
    };
    using Choice = std::variant<Accept, Decline>;

    // Makes the offer: a fresh offer id, nonce, status secret and accept key.
    JoinerSession(std::string audience, const Uuid& entryID, const Bytes& signingKey,
                  const std::optional<Bytes>& wrapping, DevicePlatform platform, PresencePolicy presence, Date now);

    const JoinOfferFields& offer() const { return m_offer; }
    const Bytes& nonce() const { return m_nonce; }
    const Bytes& statusSecret() const { return m_statusSecret; }
    const p256::PrivateKey& acceptKey() const { return m_acceptKey; }
    const std::optional<JoinClaimFields>& claim() const { return m_claim; }
    const std::optional<Bytes>& claimSignature() const { return m_claimSignature; }
    const std::optional<RosterState>& checked() const { return m_checked; }
    bool revealed() const { return m_revealed; }
    bool finished() const { return m_finished; }

    // Checks a claim and holds it. The same claim again returns the held
    // state; a different one ends the session with secondClaim.
    RosterState consider(const JoinClaimFields& claim, const Bytes& claimSignature,
                         const std::vector<SignedRoster>& chain, const Joining::DeriveLocator& deriveLocator);
    // Hands out the nonce, once, after a claim.
    Bytes reveal();
    std::optional<JoinWords::Row> words() const;
    // Three rows in random order, one of them the true row.
    std::optional<std::vector<JoinWords::Row>> rows() const;
    // Accepts when the row is the six words in order, declines otherwise.
    Choice choose(const std::optional<JoinWords::Row>& row, Date now);
    // Ends the session from any state with a signed decline.
    Decline cancel(Date now);

private:
    Decline signedDecline(Date now) const;

    JoinOfferFields m_offer;
    Bytes m_nonce;
    Bytes m_statusSecret;
    p256::PrivateKey m_acceptKey;
    std::optional<JoinClaimFields> m_claim;
    std::optional<Bytes> m_claimSignature;
    std::optional<RosterState> m_checked;
    bool m_revealed = false;
    bool m_finished = false;
};

} // namespace velmora

template <>
struct std::hash<velmora::Joining::Failure> {
    std::size_t operator()(const velmora::Joining::Failure& f) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(f.kind()));
    }
};
