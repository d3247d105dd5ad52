#include "VelmoraVault/Roster/RosterWire.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

std::int64_t floorDiv1000(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

void line(std::string& text, std::string_view value)
{
    text.append(value);
    text.push_back('\n');
}

const std::string* stringMember(const JSONValue& object, std::string_view key)
{
    const auto* member = object[key];
    return member ? member->stringValue() : nullptr;
}

std::optional<RosterEntryWire> readEntry(const JSONValue& value)
{
    const auto* id = stringMember(value, "id");
    const auto* kind = stringMember(value, "kind");
    const auto* key = stringMember(value, "public_key");
    const auto* label = stringMember(value, "label");
    const auto* addedAt = stringMember(value, "added_at");
    if (!id || !kind || !key || !label || !addedAt) return std::nullopt;
    return RosterEntryWire{*id, *kind, *key, *label, *addedAt};
}

const std::string* stringMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

std::optional<RosterEntryWire> readEntry(const nlohmann::json& value)
{
    if (!value.is_object()) return std::nullopt;
    const auto* id = stringMember(value, "id");
    const auto* kind = stringMember(value, "kind");
    const auto* key = stringMember(value, "public_key");
    const auto* label = stringMember(value, "label");
    const auto* addedAt = stringMember(value, "added_at");
    if (!id || !kind || !key || !label || !addedAt) return std::nullopt;
    return RosterEntryWire{*id, *kind, *key, *label, *addedAt};
}

// A version number in the generic parser's form: a number that is not a
// boolean, finite, whole and within the exact range of a double.
std::optional<std::int64_t> safeInteger(const nlohmann::json& value)
{
    if (!value.is_number()) return std::nullopt;
    constexpr std::int64_t maxSafe = 9007199254740991;
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(maxSafe)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        const auto i = value.get<std::int64_t>();
        if (i > maxSafe || i < -maxSafe) return std::nullopt;
        return i;
    }
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::round(d) || std::fabs(d) > static_cast<double>(maxSafe)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

} // namespace

std::optional<Bytes> RosterWire::canonicalBytes() const
{
    const auto signedMillis = parseTimeMillis(signedAt);
    if (!signedMillis) return std::nullopt;

    std::string text;
    line(text, Roster::signingTag);
    line(text, std::to_string(version));
    line(text, locator);
    line(text, rootPublicKey);
    line(text, previousHash ? std::string_view(*previousHash) : std::string_view("-"));
    line(text, std::to_string(floorDiv1000(*signedMillis)));

    struct Keyed {
        std::string lowerID;
        const RosterEntryWire* entry;
        std::int64_t addedSeconds;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (const auto& entry : entries) {
        const auto addedMillis = parseTimeMillis(entry.addedAt);
        if (!addedMillis) return std::nullopt;
        keyed.push_back({lowercased(entry.id), &entry, floorDiv1000(*addedMillis)});
    }
    // Byte order of UTF-8 is code point order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.lowerID < b.lowerID; });
    for (const auto& k : keyed) {
        text.append(k.lowerID).push_back('\t');
        text.append(k.entry->kind).push_back('\t');
        text.append(k.entry->publicKey).push_back('\t');
        text.append(k.entry->label).push_back('\t');
        line(text, std::to_string(k.addedSeconds));
    }
    return bytesOf(text);
}

std::optional<std::string> RosterWire::hash() const
{
    const auto text = canonicalBytes();
    if (!text) return std::nullopt;
    return base64URLString(sha256(*text));
}

std::optional<SignedRosterWire> SignedRosterWire::read(const JSONValue& value)
{
    const auto* signature = stringMember(value, "signature");
    const auto* signedBy = stringMember(value, "signed_by");
    const auto* roster = value["roster"];
    if (!signature || !signedBy || !roster || !roster->objectValue()) return std::nullopt;

    const auto* versionValue = (*roster)["version"];
    const auto version = versionValue ? versionValue->safeInteger() : std::nullopt;
    if (!version || *version < 1) return std::nullopt;
    const auto* locator = stringMember(*roster, "locator");
    const auto* root = stringMember(*roster, "root_public_key");
    const auto* signedAt = stringMember(*roster, "signed_at");
    const auto* entries = (*roster)["entries"];
    if (!locator || !root || !signedAt || !entries || !entries->arrayValue()) return std::nullopt;

    SignedRosterWire out;
    out.signature = *signature;
    out.signedBy = *signedBy;
    out.roster.version = *version;
    out.roster.locator = *locator;
    out.roster.rootPublicKey = *root;
    out.roster.signedAt = *signedAt;

    if (const auto* previous = (*roster)["previous_hash"]; previous && !previous->isNull()) {
        if (!previous->stringValue()) return std::nullopt;
        out.roster.previousHash = *previous->stringValue();
    }
    if (const auto* domain = (*roster)["domain"]) {
        if (!domain->stringValue()) return std::nullopt;
        out.roster.domain = *domain->stringValue();
    }
    out.roster.entries.reserve(entries->arrayValue()->size());
    for (const auto& element : *entries->arrayValue()) {
        auto entry = readEntry(element);
        if (!entry) return std::nullopt;
        out.roster.entries.push_back(std::move(*entry));
    }
    if (const auto* cosignature = value["cosignature"]) {
        const auto* by = stringMember(*cosignature, "by");
        const auto* cosig = stringMember(*cosignature, "signature");
        if (by && cosig) out.cosignature = Cosignature{*by, *cosig};
    }
    return out;
}

std::optional<SignedRosterWire> SignedRosterWire::read(const nlohmann::json& json)
{
    if (!json.is_object()) return std::nullopt;
    const auto* signature = stringMember(json, "signature");
    const auto* signedBy = stringMember(json, "signed_by");
    const auto rosterIt = json.find("roster");
    if (!signature || !signedBy || rosterIt == json.end() || !rosterIt->is_object()) return std::nullopt;
    const auto& roster = *rosterIt;

    const auto versionIt = roster.find("version");
    const auto version = versionIt == roster.end() ? std::nullopt : safeInteger(*versionIt);
    if (!version || *version < 1) return std::nullopt;
    const auto* locator = stringMember(roster, "locator");
    const auto* root = stringMember(roster, "root_public_key");
    const auto* signedAt = stringMember(roster, "signed_at");
    const auto entriesIt = roster.find("entries");
    if (!locator || !root || !signedAt || entriesIt == roster.end() || !entriesIt->is_array()) return std::nullopt;

    SignedRosterWire out;
    out.signature = *signature;
    out.signedBy = *signedBy;
    out.roster.version = *version;
    out.roster.locator = *locator;
    out.roster.rootPublicKey = *root;
    out.roster.signedAt = *signedAt;
    if (const auto previous = roster.find("previous_hash"); previous != roster.end() && !previous->is_null()) {
        if (!previous->is_string()) return std::nullopt;
        out.roster.previousHash = previous->get<std::string>();
    }
    if (const auto domain = roster.find("domain"); domain != roster.end()) {
        if (!domain->is_string()) return std::nullopt;
        out.roster.domain = domain->get<std::string>();
    }
    out.roster.entries.reserve(entriesIt->size());
    for (const auto& element : *entriesIt) {
        auto entry = readEntry(element);
        if (!entry) return std::nullopt;
        out.roster.entries.push_back(std::move(*entry));
    }
    return out;
}

SignedRosterWire SignedRosterWire::of(const SignedRoster& signedRoster)
{
    const Roster& r = signedRoster.roster;
    SignedRosterWire out;
    out.roster.version = r.version;
    out.roster.locator = r.locator;
    out.roster.rootPublicKey = base64URLString(r.rootPublicKey);
    out.roster.entries.reserve(r.entries.size());
    for (const auto& e : r.entries)
        out.roster.entries.push_back(
            {e.id.lowerText(), e.kind.rawValue(), base64URLString(e.publicKey), e.label, timeString(e.addedAt)});
    if (r.previousHash) out.roster.previousHash = base64URLString(*r.previousHash);
    out.roster.signedAt = timeString(r.signedAt);
    out.signature = base64URLString(signedRoster.signature);
    out.signedBy = base64URLString(signedRoster.signedBy);
    return out;
}

} // namespace velmora

namespace velmora {

namespace {

std::optional<Bytes> decodedKey(std::string_view text)
{
    auto bytes = base64URLDecodeStrict(text);
    if (!bytes || Canonical::keyClass(*bytes) == "bad") return std::nullopt;
    return bytes;
}

} // namespace

std::optional<SignedRoster> SignedRosterWire::typed() const
{
    const auto root = decodedKey(roster.rootPublicKey);
    const auto signedMillis = parseTimeMillis(roster.signedAt);
    auto sig = base64URLDecodeStrict(signature);
    auto by = decodedKey(signedBy);
    if (!root || !signedMillis || !sig || !by) return std::nullopt;

    std::optional<Bytes> previous;
    if (roster.previousHash) {
        previous = base64URLDecodeStrict(*roster.previousHash);
        if (!previous) return std::nullopt;
    }

    std::vector<RosterEntry> entries;
    entries.reserve(roster.entries.size());
    for (const auto& e : roster.entries) {
        const auto id = Uuid::parse(e.id);
        auto kind = RosterEntry::Kind::make(e.kind);
        auto key = decodedKey(e.publicKey);
        const auto addedMillis = parseTimeMillis(e.addedAt);
        if (!id || !kind || !key || !addedMillis) return std::nullopt;
        entries.push_back(RosterEntry::exactly(*id, std::move(*kind), std::move(*key), e.label,
                                               Date::fromMillis(*addedMillis)));
    }

    Roster typedRoster;
    typedRoster.version = roster.version;
    typedRoster.locator = roster.locator;
    typedRoster.rootPublicKey = *root;
    typedRoster.entries = std::move(entries);
    typedRoster.previousHash = std::move(previous);
    typedRoster.signedAt = Date::fromMillis(*signedMillis);
    return SignedRoster{std::move(typedRoster), std::move(*sig), std::move(*by)};
}

} // namespace velmora
