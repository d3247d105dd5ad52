/*
 * Builds, signs, serialises and judges admissions, the signed records that tie an entry to the
 * roster version in which it appears. make() and verifies() both work on the canonical bytes of
 * the fields, so what is signed is what is checked. Admissions::check sorts a list into valid ones
 * and problems by comparing each with the chain, which must be ordered with genesis first.
 */
#include "VelmoraVault/Roster/SignedAdmission.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace velmora {

Bytes SignedAdmission::canonicalBytes() const { return Canonical::admissionBytes(admission); }

SignedAdmission SignedAdmission::make(const AdmissionFields& fields, const std::function<Bytes(const Bytes&)>& sign)
{
    return SignedAdmission{fields, sign(Canonical::admissionBytes(fields))};
}

// The bytes are rebuilt from the current fields on each call; none are stored alongside the
// signature.
bool SignedAdmission::verifies(const Bytes& publicKeyDER) const
{
    return verifyP256(publicKeyDER, signature, canonicalBytes(), SignatureForm::derThenRaw);
}

// Locator and version are not written, so whoever reads the object back must supply both to
// read().
nlohmann::json SignedAdmission::wireObject() const
{
    nlohmann::json object = nlohmann::json::object();
    object["entry_id"] = lowercased(admission.entryID);
    object["entry_public_key"] = admission.entryPublicKey;
    object["kind"] = admission.kind;
    object["path"] = admission.path;
    object["offer_id"] = admission.offerID ? nlohmann::json(lowercased(*admission.offerID)) : nlohmann::json(nullptr);
    object["signed_at"] = admission.signedAt;
    object["scope"] = admission.scope;
    object["signature"] = base64URLString(signature);
    return object;
}

// `locator` and `version` are fallbacks: a usable value inside the object wins over them. With no
// version from either side the result is empty.
std::optional<SignedAdmission> SignedAdmission::read(const nlohmann::json& wire, std::string_view locator,
                                                     std::optional<std::int64_t> version)
{
    if (!wire.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> const std::string* {
        const auto found = wire.find(key);
        if (found == wire.end() || !found->is_string()) return nullptr;
        return &found->get_ref<const std::string&>();
    };
    const auto* entryID = text("entry_id");
    const auto* entryKey = text("entry_public_key");
    const auto* kind = text("kind");
    const auto* path = text("path");
    const auto* signedAt = text("signed_at");
    const auto* signatureText = text("signature");
    if (!entryID || !entryKey || !kind || !path || !signedAt || !signatureText) return std::nullopt;
    // This is the one text decoded here. The others are kept as received, because the canonical
    // bytes are built from them.
    auto signature = base64URLDecodeStrict(*signatureText);
    if (!signature) return std::nullopt;

    // An integer too large for a version number is no version at all; it
    // must not wrap round into some other number.
    const auto fits = [](const nlohmann::json& n) {
        // The library holds large positive integers as unsigned. 9223372036854775808 is one above
        // the int64 maximum, so it counts as absent and the caller's version, if given, stands.
        return !n.is_number_unsigned() ||
               n.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    };
    if (const auto found = wire.find("version"); found != wire.end() && found->is_number_integer() && fits(*found))
        version = found->get<std::int64_t>();
    if (!version) return std::nullopt;

    AdmissionFields fields;
    fields.locator = text("locator") ? *text("locator") : std::string(locator);
    fields.version = *version;
    fields.entryID = *entryID;
    fields.entryPublicKey = *entryKey;
    fields.kind = *kind;
    fields.path = *path;
    // A null or otherwise non-string offer_id leaves the field empty, which matches the null that
    // wireObject() writes for a missing offer.
    if (const auto* offer = text("offer_id")) fields.offerID = *offer;
    fields.signedAt = *signedAt;
    fields.scope = text("scope") ? *text("scope") : std::string();
    return SignedAdmission{std::move(fields), std::move(*signature)};
}

namespace Admissions {

namespace {

std::optional<Problem::Case> judge(const SignedAdmission& signedAdmission, const std::vector<SignedRoster>& chain)
{
    const AdmissionFields& a = signedAdmission.admission;
    const auto o = lowercased(a.entryID);
    const auto v = a.version;
    // Version v sits at index v - 1, so with a chain of three, versions 1 to 3 are accepted and
    // version 3 reads chain[2]. This test must precede the indexing below.
    if (v < 1 || v > static_cast<std::int64_t>(chain.size())) return Problem::Case::mismatch;
    const SignedRoster& version = chain[static_cast<std::size_t>(v - 1)];
    if (version.roster.locator != a.locator) return Problem::Case::mismatch;

    const auto& entries = version.roster.entries;
    const auto e = std::find_if(entries.begin(), entries.end(),
                                [&](const RosterEntry& entry) { return entry.id.lowerText() == o; });
    if (e == entries.end()) return Problem::Case::mismatch;
    // The entry must be new in this version: for v = 3 it must be in chain[2] and absent from
    // chain[1]. Version 1 has no predecessor, so the test is skipped there.
    if (v > 1) {
        const auto& before = chain[static_cast<std::size_t>(v - 2)].roster.entries;
        if (std::any_of(before.begin(), before.end(), [&](const RosterEntry& entry) { return entry.id == e->id; }))
            return Problem::Case::mismatch;
    }
    // The keys are compared as text, so the admission must carry the same base64url form that
    // base64URLString produces.
    if (base64URLString(e->publicKey) != a.entryPublicKey) return Problem::Case::mismatch;
    if (e->kind.rawValue() != a.kind || !fromRawValue<JoinPath>(a.path)) return Problem::Case::mismatch;
    // The scope is tested before the signature, so an admission failing both is reported as
    // scopeNotLive.
    if (!a.scope.empty()) return Problem::Case::scopeNotLive;
    // The key checked against is the one that signed this roster version, not the key of the
    // admitted entry.
    if (!signedAdmission.verifies(version.signedBy)) return Problem::Case::badSignature;
    return std::nullopt;
}

} // namespace

// Every admission lands in exactly one of the two lists, in input order. Duplicates are judged
// separately and all kept.
Result check(const std::vector<SignedAdmission>& admissions, const std::vector<SignedRoster>& chain)
{
    Result result;
    for (const auto& admission : admissions) {
        if (const auto problem = judge(admission, chain))
            result.problems.push_back(Problem{*problem, lowercased(admission.admission.entryID)});
        else
            result.valid.push_back(admission);
    }
    return result;
}

// Returns a copy of the first match, so with duplicates the earliest in the list wins. No check is
// made here; pass the valid list from check() when that matters.
std::optional<SignedAdmission> admission(const Uuid& entryID, const std::vector<SignedAdmission>& admissions)
{
    const auto id = entryID.lowerText();
    for (const auto& a : admissions)
        if (lowercased(a.admission.entryID) == id) return a;
    return std::nullopt;
}

} // namespace Admissions

} // namespace velmora
