#pragma once

#include "VelmoraVault/Roster/RosterEntry.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One version of a mark's roster. Nothing here is verified; whether a chain of
// versions holds is decided by RosterChain::verify.
struct Roster {
    // The first line of every version's signing text.
    static constexpr const char* signingTag = "velmora.roster.v1";

    std::int64_t version = 0;
    // The mark's locator, sixteen lower-case hexadecimal characters.
    std::string locator;
    // The mark's root key, DER SubjectPublicKeyInfo.
    Bytes rootPublicKey;
    // In the order the list was built (not the order of the signing text).
    std::vector<RosterEntry> entries;
    // The head hash of the previous version; absent in the first version.
    std::optional<Bytes> previousHash;
    Date signedAt;

    // The line-based signing text, UTF-8: the tag, version, locator, root key,
    // previous hash or "-", signing seconds, then one TAB-separated line per
    // entry in ascending order of lower-case id text.
    Bytes canonicalBytes() const;
    // SHA-256 of the signing text, 32 bytes.
    Bytes hash() const;

    // Entries by role, in list order. Acting: device or member; amenders:
    // device or recovery; members: member; all three only when not inert.
    std::vector<RosterEntry> acting() const;
    std::vector<RosterEntry> amenders() const;
    std::vector<RosterEntry> members() const;
    std::vector<RosterEntry> inert() const;
    // Every entry of kind "device", whatever its key.
    std::vector<RosterEntry> devices() const;
    // True when any entry has kind "recovery", whatever its key.
    bool hasRecoveryKey() const;

    // The first entry whose key equals the bytes.
    std::optional<RosterEntry> entry(const Bytes& publicKey) const;

    // The next version with the entry appended; nothing is checked here.
    Roster adding(const RosterEntry& entry, Date at) const;
    // The next version without the id; none when no amender would remain.
    std::optional<Roster> removing(const Uuid& id, Date at) const;

    friend bool operator==(const Roster&, const Roster&) = default;
};

// A version with its signature and the signer's DER public key.
struct SignedRoster {
    Roster roster;
    // ECDSA P-256 over the signing text, DER or raw r||s as the signer made it.
    Bytes signature;
    // DER SubjectPublicKeyInfo of the signing key.
    Bytes signedBy;

    // The raw 64-byte r||s form the wire carries; none when the signature is
    // not DER in the accepted shape.
    std::optional<Bytes> wireSignature() const;

    friend bool operator==(const SignedRoster&, const SignedRoster&) = default;
};

} // namespace velmora
