#include "VelmoraVault/Roster/RosterChain.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace velmora::RosterChain {

namespace {

using C = Failure::Case;

constexpr std::size_t kMaxEntries = 4096;
constexpr std::size_t kMaxLabelUnits = 64;

struct CodeRow {
    C kind;
    std::string_view code;
};

constexpr std::array<CodeRow, 19> codeTable{{
    {C::versionOutOfOrder, "version-out-of-order"},
    {C::signedOutOfOrder, "version-out-of-order"},
    {C::brokenLink, "broken-link"},
    {C::badSignature, "bad-signature"},
    {C::signerNotAuthorised, "signer-not-authorised"},
    {C::rootChanged, "root-changed"},
    {C::wouldStrand, "would-strand"},
    {C::badEntry, "bad-entry"},
    {C::duplicateEntry, "duplicate-entry"},
    {C::badEncoding, "bad-encoding"},
    {C::badTime, "bad-time"},
    {C::tooManyEntries, "too-many-entries"},
    {C::entryChanged, "entry-changed"},
    {C::memberMayOnlyLeave, "member-may-only-leave"},
    {C::entryReused, "entry-reused"},
    {C::unsupported, "unsupported"},
    {C::empty, "empty"},
    {C::notGenesis, "not-genesis"},
    {C::locatorMismatch, "locator-mismatch"},
}};

std::int64_t floorSeconds(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

std::optional<std::int64_t> wholeSeconds(std::string_view time)
{
    const auto ms = parseTimeMillis(time);
    if (!ms) return std::nullopt;
    return floorSeconds(*ms);
}

// "p256", "foreign" or "bad"; a text that does not decode is "bad".
std::string keyClassOfText(std::string_view text)
{
    const auto bytes = base64URLDecodeStrict(text);
    if (!bytes) return "bad";
    return Canonical::keyClass(*bytes);
}

bool isKnownKind(std::string_view kind) { return kind == "device" || kind == "member" || kind == "recovery"; }

bool isUuidText(std::string_view text) { return Uuid::parse(text).has_value(); }

// The signature check of the chain: the key must pass the strict P-256 reader;
// 64 bytes are raw r||s and any other length is DER.
bool signatureHolds(std::string_view keyText, const Bytes& signature, const Bytes& message)
{
    Bytes key;
    try {
        key = Canonical::decodeP256Key(keyText);
    } catch (const Canonical::StrictError&) {
        return false;
    }
    return verifyP256(key, signature, message, SignatureForm::rawWhen64Bytes);
}

struct ReadResult {
    std::vector<SignedRosterWire> versions;
    std::optional<std::size_t> unreadableAt; // 1-based
};

RosterState verifyReadable(const ReadResult& read, std::string_view locator, const DeriveLocator& deriveLocator)
{
    if (read.unreadableAt) {
        const auto at = static_cast<std::int64_t>(*read.unreadableAt);
        if (at > 1) verify(read.versions, locator, deriveLocator);
        throw Failure::at(C::badEntry, at);
    }
    return verify(read.versions, locator, deriveLocator);
}

} // namespace

Failure::Failure(Case kind, std::int64_t version, std::int64_t expected, std::int64_t got)
    : Error(std::string(codeOf(kind))), m_case(kind), m_version(version), m_expected(expected), m_got(got)
{
}

Failure Failure::versionOutOfOrder(std::int64_t expected, std::int64_t got)
{
    return Failure(C::versionOutOfOrder, 0, expected, got);
}
Failure Failure::at(Case kind, std::int64_t version) { return Failure(kind, version, 0, 0); }
Failure Failure::empty() { return Failure(C::empty, 0, 0, 0); }
Failure Failure::notGenesis() { return Failure(C::notGenesis, 0, 0, 0); }
Failure Failure::locatorMismatch() { return Failure(C::locatorMismatch, 0, 0, 0); }

Failure Failure::fromCode(std::string_view code, std::int64_t version)
{
    static constexpr std::array<CodeRow, 11> mapped{{
        {C::badEntry, "bad-entry"},
        {C::duplicateEntry, "duplicate-entry"},
        {C::badEncoding, "bad-encoding"},
        {C::badTime, "bad-time"},
        {C::tooManyEntries, "too-many-entries"},
        {C::wouldStrand, "would-strand"},
        {C::entryChanged, "entry-changed"},
        {C::memberMayOnlyLeave, "member-may-only-leave"},
        {C::signerNotAuthorised, "signer-not-authorised"},
        {C::signedOutOfOrder, "version-out-of-order"},
        {C::unsupported, "unsupported"},
    }};
    for (const auto& row : mapped)
        if (row.code == code) return at(row.kind, version);
    return at(C::badEntry, version);
}

std::string_view codeOf(Failure::Case kind)
{
    for (const auto& row : codeTable)
        if (row.kind == kind) return row.code;
    return {};
}

std::string_view Failure::code() const { return codeOf(m_case); }

std::int64_t Failure::version() const
{
    switch (m_case) {
    case C::versionOutOfOrder: return m_expected;
    case C::empty: return 0;
    case C::notGenesis:
    case C::locatorMismatch: return 1;
    default: return m_version;
    }
}

std::vector<std::string> versionProblems(const RosterWire& version)
{
    bool badEntry = false, duplicate = false, badEncoding = false, badTime = false, keepsFromStranding = false;
    std::unordered_set<std::string> ids;
    std::unordered_set<std::string> keys;
    ids.reserve(version.entries.size());
    keys.reserve(version.entries.size());

    for (const auto& e : version.entries) {
        if (!isUuidText(e.id) || !RosterEntry::Kind::isWellFormed(e.kind) || e.label.empty() ||
            utf16Length(e.label) > kMaxLabelUnits || containsTabOrLineBreak(e.label))
            badEntry = true;
        if (!ids.insert(lowercased(e.id)).second) duplicate = true;
        if (!keys.insert(Canonical::hexFromBase64(e.publicKey)).second) duplicate = true;
        const auto keyClass = keyClassOfText(e.publicKey);
        if (keyClass == "bad") badEncoding = true;
        if (!parseTimeMillis(e.addedAt)) badTime = true;
        if ((e.kind == "device" || e.kind == "recovery") && keyClass != "foreign") keepsFromStranding = true;
    }
    if (keyClassOfText(version.rootPublicKey) == "bad") badEncoding = true;
    if (!parseTimeMillis(version.signedAt)) badTime = true;

    std::vector<std::string> codes;
    if (badEntry) codes.emplace_back("bad-entry");
    if (duplicate) codes.emplace_back("duplicate-entry");
    if (badEncoding) codes.emplace_back("bad-encoding");
    if (badTime) codes.emplace_back("bad-time");
    if (version.entries.size() > kMaxEntries) codes.emplace_back("too-many-entries");
    if (!keepsFromStranding) codes.emplace_back("would-strand");
    return codes;
}

std::optional<std::string> amendmentProblem(const RosterWire& prev, const RosterWire& next, std::string_view signerKey)
{
    const auto signer = std::find_if(prev.entries.begin(), prev.entries.end(),
                                     [&](const RosterEntryWire& e) { return e.publicKey == signerKey; });
    if (signer == prev.entries.end()) return "signer-not-authorised";
    if (!isKnownKind(signer->kind)) return "unsupported";
    if (keyClassOfText(signerKey) == "foreign") return "unsupported";

    const auto prevSeconds = wholeSeconds(prev.signedAt);
    const auto nextSeconds = wholeSeconds(next.signedAt);
    if (prevSeconds && nextSeconds && *nextSeconds < *prevSeconds) return "version-out-of-order";

    std::unordered_map<std::string, const RosterEntryWire*> index;
    index.reserve(prev.entries.size());
    for (const auto& e : prev.entries) index.insert_or_assign(lowercased(e.id), &e);
    for (const auto& e : next.entries) {
        const auto found = index.find(lowercased(e.id));
        if (found == index.end()) continue;
        const auto& o = *found->second;
        if (e.kind != o.kind || e.publicKey != o.publicKey || e.label != o.label) return "entry-changed";
        if (wholeSeconds(e.addedAt) != wholeSeconds(o.addedAt)) return "entry-changed";
    }

    if (signer->kind == "member") {
        const auto signerID = lowercased(signer->id);
        std::vector<std::string> before, after;
        for (const auto& e : prev.entries)
            if (auto id = lowercased(e.id); id != signerID) before.push_back(std::move(id));
        for (const auto& e : next.entries) after.push_back(lowercased(e.id));
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        if (before != after) return "member-may-only-leave";
    }
    return std::nullopt;
}

RosterState verify(const std::vector<SignedRosterWire>& wire, std::string_view locator,
                   const DeriveLocator& deriveLocator)
{
    if (wire.empty()) throw Failure::empty();

    const RosterWire* previous = nullptr;
    std::string previousHash;
    std::unordered_set<std::string> removedIDs;
    std::unordered_set<std::string> removedKeys;
    std::unordered_map<std::string, std::string> keyOwners;
    std::vector<SignedRoster> verified;
    verified.reserve(wire.size());

    std::int64_t p = 0;
    for (const auto& signedWire : wire) {
        ++p;
        const RosterWire& roster = signedWire.roster;

        if (roster.domain && *roster.domain != Roster::signingTag) throw Failure::at(C::unsupported, p);

        if (previous) {
            if (roster.version != previous->version + 1)
                throw Failure::versionOutOfOrder(previous->version + 1, roster.version);
            if (!roster.previousHash || *roster.previousHash != previousHash) throw Failure::at(C::brokenLink, p);
            if (roster.rootPublicKey != previous->rootPublicKey || roster.locator != previous->locator)
                throw Failure::at(C::rootChanged, p);
        } else if (roster.version != 1 || roster.previousHash) {
            throw Failure::notGenesis();
        }

        if (const auto codes = versionProblems(roster); !codes.empty()) throw Failure::fromCode(codes.front(), p);

        if (keyClassOfText(signedWire.signedBy) == "bad") throw Failure::at(C::badEncoding, p);
        const auto signature = base64URLDecodeStrict(signedWire.signature);
        if (!signature) throw Failure::at(C::badEncoding, p);

        if (previous) {
            if (const auto code = amendmentProblem(*previous, roster, signedWire.signedBy))
                throw Failure::fromCode(*code, p);
        } else {
            if (keyClassOfText(roster.rootPublicKey) == "foreign") throw Failure::at(C::unsupported, p);
            Bytes root;
            try {
                root = Canonical::decodeP256Key(roster.rootPublicKey);
            } catch (const Canonical::StrictError&) {
                throw Failure::locatorMismatch();
            }
            if (deriveLocator(root) != locator) throw Failure::locatorMismatch();
            if (roster.locator != locator) throw Failure::locatorMismatch();
            if (signedWire.signedBy != roster.rootPublicKey) throw Failure::at(C::signerNotAuthorised, p);
        }

        for (const auto& e : roster.entries) {
            const auto id = lowercased(e.id);
            if (removedIDs.count(id) || removedKeys.count(e.publicKey)) throw Failure::at(C::entryReused, p);
            if (const auto owner = keyOwners.find(e.publicKey); owner != keyOwners.end() && owner->second != id)
                throw Failure::at(C::entryReused, p);
        }

        const auto text = roster.canonicalBytes();
        if (!text || !signatureHolds(signedWire.signedBy, *signature, *text)) throw Failure::at(C::badSignature, p);

        std::unordered_set<std::string> currentIDs;
        currentIDs.reserve(roster.entries.size());
        for (const auto& e : roster.entries) {
            auto id = lowercased(e.id);
            keyOwners.try_emplace(e.publicKey, id);
            currentIDs.insert(std::move(id));
        }
        if (previous) {
            for (const auto& e : previous->entries) {
                auto id = lowercased(e.id);
                if (!currentIDs.count(id)) {
                    removedIDs.insert(std::move(id));
                    removedKeys.insert(e.publicKey);
                }
            }
        }

        auto typed = signedWire.typed();
        if (!typed) throw Failure::at(C::badEntry, p);
        auto hash = roster.hash();
        if (!hash) throw Failure::at(C::badEntry, p);

        verified.push_back(std::move(*typed));
        previous = &roster;
        previousHash = std::move(*hash);
    }

    RosterState state;
    state.head = verified.back().roster;
    state.version = state.head.version;
    state.headHash = base64URLDecodeStrict(previousHash).value_or(Bytes{});
    state.acting = state.head.acting();
    state.amenders = state.head.amenders();
    state.members = state.head.members();
    state.inert = state.head.inert();
    state.chain = std::move(verified);
    return state;
}

RosterState verify(const std::vector<SignedRoster>& chain, std::string_view locator,
                   const DeriveLocator& deriveLocator)
{
    std::vector<SignedRosterWire> wire;
    wire.reserve(chain.size());
    for (const auto& version : chain) wire.push_back(SignedRosterWire::of(version));
    return verify(wire, locator, deriveLocator);
}

RosterState verify(const JSONValue& value, std::string_view locator, const DeriveLocator& deriveLocator)
{
    const auto* array = value.arrayValue();
    if (!array || array->empty()) throw Failure::empty();
    ReadResult read;
    read.versions.reserve(array->size());
    for (const auto& element : *array) {
        auto version = SignedRosterWire::read(element);
        if (!version) {
            read.unreadableAt = read.versions.size() + 1;
            break;
        }
        read.versions.push_back(std::move(*version));
    }
    return verifyReadable(read, locator, deriveLocator);
}

RosterState verifyParsed(const nlohmann::json& json, std::string_view locator, const DeriveLocator& deriveLocator)
{
    if (!json.is_array() || json.empty()) throw Failure::empty();
    ReadResult read;
    read.versions.reserve(json.size());
    for (const auto& element : json) {
        auto version = SignedRosterWire::read(element);
        if (!version) {
            read.unreadableAt = read.versions.size() + 1;
            break;
        }
        read.versions.push_back(std::move(*version));
    }
    return verifyReadable(read, locator, deriveLocator);
}

RosterState verify(const Bytes& data, std::string_view locator, const DeriveLocator& deriveLocator)
{
    const JSONValue document = JSONValue::parse(data);
    if (const auto* chain = document["chain"]) return verify(*chain, locator, deriveLocator);
    return verify(document, locator, deriveLocator);
}

std::vector<std::optional<Bytes>> verifiedCosigners(const std::vector<SignedRosterWire>& chain)
{
    std::vector<std::optional<Bytes>> out(chain.size());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const auto& version = chain[i];
        if (!version.cosignature || version.cosignature->by == version.signedBy) continue;
        const auto& by = version.cosignature->by;
        const auto& prevEntries = chain[i - 1].roster.entries;
        const auto cosigner = std::find_if(prevEntries.begin(), prevEntries.end(),
                                           [&](const RosterEntryWire& e) { return e.publicKey == by; });
        if (cosigner == prevEntries.end() || cosigner->kind != "device") continue;
        const auto signature = base64URLDecodeStrict(version.cosignature->signature);
        const auto text = version.roster.canonicalBytes();
        if (!signature || !text || !signatureHolds(by, *signature, *text)) continue;
        out[i] = base64URLDecodeStrict(by);
    }
    return out;
}

Delta rosterDelta(const Roster& older, const Roster& newer)
{
    std::set<Uuid> olderIDs, newerIDs;
    for (const auto& e : older.entries) olderIDs.insert(e.id);
    for (const auto& e : newer.entries) newerIDs.insert(e.id);
    Delta delta;
    for (const auto& e : newer.entries)
        if (!olderIDs.count(e.id)) delta.added.push_back(e);
    for (const auto& e : older.entries)
        if (!newerIDs.count(e.id)) delta.removed.push_back(e);
    return delta;
}

bool isInert(const RosterEntryWire& entry)
{
    if (!isKnownKind(entry.kind)) return true;
    const auto bytes = base64URLDecodeStrict(entry.publicKey);
    return bytes && Canonical::keyClass(*bytes) == "foreign";
}

} // namespace velmora::RosterChain
