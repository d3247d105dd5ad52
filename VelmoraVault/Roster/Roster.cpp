/*
 * Builds the signing text of a roster version and derives the next version from it. The text
 * covers each entry, inert ones included, and adding() and removing() store its hash in the
 * successor, which links the two versions. Neither of them signs anything. The role lists are
 * filtered copies of the entries, so changing one leaves the roster as it was.
 */
#include "VelmoraVault/Roster/Roster.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Whole seconds with the fraction dropped toward zero; times outside the
// 64-bit range (which valid data never holds) saturate.
std::int64_t wholeSeconds(Date date)
{
    const double t = std::trunc(date.secondsSince1970);
    // NaN fails both comparisons below and would reach the cast, so it is handled first.
    if (std::isnan(t)) return 0;
    // The bound is 2^63, one above the largest 64-bit value; casting a double that large is
    // undefined behaviour.
    if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

// The largest version has no successor; it stays as it is rather than
// overflow, and verification refuses the result.
std::int64_t nextVersion(std::int64_t version)
{
    return version == std::numeric_limits<std::int64_t>::max() ? version : version + 1;
}

void line(std::string& text, std::string_view value)
{
    text.append(value);
    text.push_back('\n');
}

bool isAmender(const RosterEntry& e)
{
    return !e.isInert() && (e.kind == RosterEntry::Kind::device || e.kind == RosterEntry::Kind::recovery);
}

template <class Keep> std::vector<RosterEntry> select(const std::vector<RosterEntry>& entries, Keep keep)
{
    std::vector<RosterEntry> out;
    for (const auto& e : entries)
        if (keep(e)) out.push_back(e);
    return out;
}

} // namespace

// Inert entries stay in the list and in the signing text and only lose their roles. The test is
// for p256, so a malformed key makes an entry inert just as a foreign one does.
bool RosterEntry::isInert() const { return !kind.isKnown() || Canonical::keyClass(publicKey) != "p256"; }

Bytes Roster::canonicalBytes() const
{
    std::string text;
    line(text, signingTag);
    line(text, std::to_string(version));
    line(text, locator);
    line(text, base64URLString(rootPublicKey));
    // The dash holds the place of an absent hash, so the entries start at the seventh line either
    // way.
    line(text, previousHash ? base64URLString(*previousHash) : std::string("-"));
    line(text, std::to_string(wholeSeconds(signedAt)));

    std::vector<std::pair<std::string, const RosterEntry*>> sorted;
    sorted.reserve(entries.size());
    for (const auto& e : entries) sorted.emplace_back(e.id.lowerText(), &e);
    // Sorting makes the text independent of list order, so rosters with distinct ids that differ
    // only in that order hash alike. Entries with equal ids keep their list order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, e] : sorted) {
        text.append(id).push_back('\t');
        text.append(e->kind.rawValue()).push_back('\t');
        text.append(base64URLString(e->publicKey)).push_back('\t');
        text.append(e->label).push_back('\t');
        line(text, std::to_string(wholeSeconds(e->addedAt)));
    }
    return bytesOf(text);
}

Bytes Roster::hash() const { return sha256(canonicalBytes()); }

std::vector<RosterEntry> Roster::acting() const
{
    return select(entries, [](const RosterEntry& e) {
        return !e.isInert() && (e.kind == RosterEntry::Kind::device || e.kind == RosterEntry::Kind::member);
    });
}

std::vector<RosterEntry> Roster::amenders() const { return select(entries, isAmender); }

std::vector<RosterEntry> Roster::members() const
{
    return select(entries, [](const RosterEntry& e) { return !e.isInert() && e.kind == RosterEntry::Kind::member; });
}

std::vector<RosterEntry> Roster::inert() const
{
    return select(entries, [](const RosterEntry& e) { return e.isInert(); });
}

std::vector<RosterEntry> Roster::devices() const
{
    return select(entries, [](const RosterEntry& e) { return e.kind == RosterEntry::Kind::device; });
}

bool Roster::hasRecoveryKey() const
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const RosterEntry& e) { return e.kind == RosterEntry::Kind::recovery; });
}

std::optional<RosterEntry> Roster::entry(const Bytes& publicKey) const
{
    for (const auto& e : entries)
        if (e.publicKey == publicKey) return e;
    return std::nullopt;
}

Roster Roster::adding(const RosterEntry& entry, Date at) const
{
    Roster next = *this;
    next.version = nextVersion(version);
    next.entries.push_back(entry);
    // Taken from this version and not from next, since the link must name the predecessor.
    next.previousHash = hash();
    next.signedAt = at;
    return next;
}

std::optional<Roster> Roster::removing(const Uuid& id, Date at) const
{
    std::vector<RosterEntry> kept = select(entries, [&](const RosterEntry& e) { return e.id != id; });
    // The check looks at what would be left, so removing the last usable device is refused even
    // while members remain, unless a usable recovery entry is there. An id that is not in the list
    // still gives a next version, with the same entries.
    if (std::none_of(kept.begin(), kept.end(), isAmender)) return std::nullopt;
    Roster next = *this;
    next.version = nextVersion(version);
    next.entries = std::move(kept);
    next.previousHash = hash();
    next.signedAt = at;
    return next;
}

std::optional<Bytes> SignedRoster::wireSignature() const { return ecdsaRawFromDER(signature); }

} // namespace velmora
