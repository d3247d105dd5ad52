/*
 * Turns a vault item into JSON and back, with its fields, values, provenance, signed credential
 * and attachment references. ItemStore::save encodes and seals what itemJson returns, and
 * ItemStore::openedItem gives the opened plaintext to itemFromJson. Each writer has a reader that
 * must accept what it writes, so a change to one side needs the same change on the other. Optional
 * members are left out when empty, and readers test for them with hasMember. Values with several
 * cases are objects with one key naming the case, read through onlyCase. Bad input throws
 * DecodingError, which openedItem turns into an item that does not open.
 */
#include "VelmoraVault/Vault/ItemJson.h"

#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>

namespace velmora {

namespace {

using nlohmann::json;
using namespace vaultjson;

// The order is part of the code: valueJson uses the number of FieldValue::Case as an index here,
// and valueFromJson switches on the position. Reordering would store values under the wrong name.
constexpr std::array<std::string_view, 5> kValueCases{"text", "date", "number", "boolean", "attachment"};
// The positions are the case numbers in provenanceFromJson. provenanceJson spells the same names
// out itself, so a name must be changed in both places.
constexpr std::array<std::string_view, 6> kProvenanceCases{"selfEntered",   "selfCaptured",   "peerAttested",
                                                           "chipVerified", "walletVerified", "issuerAttested"};

// Finds the one key of `object` that is in `cases` and returns its position with a pointer to what
// it holds. The pointer leads into `object`, which must outlive its use. Keys outside the list are
// not counted: {"text":{},"x":1} gives position 0, while {"text":{},"date":{}} counts two and
// {"x":1} none, and both of those throw.
template <std::size_t N>
std::pair<std::size_t, const json*> onlyCase(const json& object, const std::array<std::string_view, N>& cases,
                                              std::string_view what)
{
    if (!object.is_object()) {
        throw DecodingError("The " + std::string(what) + " is not an object.");
    }
    std::size_t found = N;
    const json* payload = nullptr;
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const auto it = object.find(cases[i]);
        if (it != object.end()) {
            ++count;
            found = i;
            payload = &*it;
        }
    }
    // Must come before the payload is touched: with no match `payload` is still null and `found`
    // is N, one past the end of `cases`.
    if (count != 1) {
        throw DecodingError("Invalid number of keys found, expected one.");
    }
    if (!payload->is_object()) {
        throw DecodingError("The " + std::string(what) + " case \"" + std::string(cases[found])
                            + "\" does not hold an object.");
    }
    return {found, payload};
}

json provenanceJson(const Provenance& provenance)
{
    // One overload for each kind of provenance. std::visit does not compile if an alternative has
    // none, so a new kind cannot be forgotten here, though the reader's switch would not notice
    // it.
    struct Visit {
        // There is nothing to store, but an empty object is written and not null, because onlyCase
        // refuses a payload that is not an object.
        json operator()(const Provenance::SelfEntered&) const { return {{"selfEntered", json::object()}}; }
        json operator()(const Provenance::SelfCaptured& p) const
        {
            return {{"selfCaptured", {{"capturedAt", dateText(p.capturedAt)}}}};
        }
        json operator()(const Provenance::PeerAttested& p) const
        {
            return {{"peerAttested", {{"mark", p.mark}, {"at", dateText(p.at)}}}};
        }
        json operator()(const Provenance::ChipVerified& p) const
        {
            return {{"chipVerified",
                     {{"issuer", p.issuer}, {"verifiedAt", dateText(p.verifiedAt)}, {"documentType", p.documentType}}}};
        }
        json operator()(const Provenance::WalletVerified& p) const
        {
            return {{"walletVerified", {{"verifiedAt", dateText(p.verifiedAt)}}}};
        }
        json operator()(const Provenance::IssuerAttested& p) const
        {
            json payload = {{"issuer", p.issuer}, {"at", dateText(p.at)}};
            // Left out, not written as null, when there is no expiry; the reader then leaves
            // `expires` empty.
            if (p.expires) {
                payload["expires"] = dateText(*p.expires);
            }
            return {{"issuerAttested", payload}};
        }
    };
    return std::visit(Visit{}, provenance.value);
}

Provenance provenanceFromJson(const json& object)
{
    const auto [index, payload] = onlyCase(object, kProvenanceCases, "provenance");
    const json& p = *payload;
    switch (index) {
    case 0: return Provenance{Provenance::SelfEntered{}};
    case 1: return Provenance{Provenance::SelfCaptured{dateMember(p, "capturedAt")}};
    case 2: return Provenance{Provenance::PeerAttested{stringMember(p, "mark"), dateMember(p, "at")}};
    case 3:
        return Provenance{Provenance::ChipVerified{stringMember(p, "issuer"), dateMember(p, "verifiedAt"),
                                                   stringMember(p, "documentType")}};
    case 4: return Provenance{Provenance::WalletVerified{dateMember(p, "verifiedAt")}};
    // Reached only for position 5, issuerAttested, since onlyCase returns a position below the
    // length of the list. A name appended to kProvenanceCases without its own case would end up
    // here and be read as issuerAttested.
    default: {
        Provenance::IssuerAttested attested{stringMember(p, "issuer"), dateMember(p, "at"), std::nullopt};
        if (hasMember(p, "expires")) {
            attested.expires = dateMember(p, "expires");
        }
        return Provenance{attested};
    }
    }
}

// Writes the value under its case name, inside an object with the single member "_0": the text Ada
// becomes {"text":{"_0":"Ada"}}.
json valueJson(const FieldValue& value)
{
    json payload;
    // The numbers given to std::get are positions in the variant, so its alternatives must stay in
    // step with the cases. Where they do not match, std::get throws std::bad_variant_access.
    switch (value.kind()) {
    case FieldValue::Case::text: payload = std::get<0>(value.value); break;
    case FieldValue::Case::date: payload = dateText(std::get<1>(value.value)); break;
    case FieldValue::Case::number: payload = std::get<2>(value.value); break;
    case FieldValue::Case::boolean: payload = std::get<3>(value.value); break;
    case FieldValue::Case::attachment: payload = attachmentRefJson(std::get<4>(value.value)); break;
    }
    return {{std::string(kValueCases[static_cast<std::size_t>(value.kind())]), {{"_0", payload}}}};
}

FieldValue valueFromJson(const json& object)
{
    const auto [index, payload] = onlyCase(object, kValueCases, "field value");
    switch (index) {
    case 0: return FieldValue::text(stringMember(*payload, "_0"));
    case 1: return FieldValue::date(dateMember(*payload, "_0"));
    case 2: return FieldValue::number(numberMember(*payload, "_0"));
    case 3: return FieldValue::boolean(boolMember(*payload, "_0"));
    // Position 4, attachment, the last name in kValueCases. Its "_0" holds an object, where the
    // other cases hold a plain value.
    default: return FieldValue::attachment(attachmentRefFromJson(objectMember(*payload, "_0")));
    }
}

json fieldJson(const Field& field)
{
    return {{"id", field.id.upperText()},
            {"key", field.key},
            {"label", field.label},
            {"value", valueJson(field.value)},
            {"provenance", provenanceJson(field.provenance)},
            {"hasBeenDisclosed", field.hasBeenDisclosed}};
}

// None of these members is treated as optional. An error in the value or the provenance passes
// straight through, so no half-read field is returned.
Field fieldFromJson(const json& object)
{
    if (!object.is_object()) {
        throw DecodingError("A field is not an object.");
    }
    Field field;
    field.id = uuidMember(object, "id");
    field.key = stringMember(object, "key");
    field.label = stringMember(object, "label");
    field.value = valueFromJson(member(object, "value"));
    field.provenance = provenanceFromJson(member(object, "provenance"));
    field.hasBeenDisclosed = boolMember(object, "hasBeenDisclosed");
    return field;
}

json credentialJson(const SignedCredential& credential)
{
    // Starts as an empty object so that a credential without files writes {} and not null, which
    // the reader would not get as an object.
    json files = json::object();
    for (const auto& [number, bytes] : credential.files) {
        // JSON keys are text, so file number 14 is stored under "14" and fileNumber turns it back.
        files[std::to_string(number)] = bytesText(bytes);
    }
    json out = {{"format", std::string(rawValue(credential.format))},
                {"raw", bytesText(credential.raw)},
                {"files", files},
                {"issuerName", credential.issuerName}};
    if (credential.lastVerifiedAt) {
        out["lastVerifiedAt"] = dateText(*credential.lastVerifiedAt);
    }
    if (credential.trustAnchor) {
        out["trustAnchor"] = *credential.trustAnchor;
    }
    return out;
}

// Reads the whole key as a decimal number. std::from_chars takes a minus but no plus, so one
// leading plus is stepped over: "14" and "+14" both give 14. It skips no white space and reports a
// number beyond 64 bits as an error, so " 14" and an oversized key are refused.
std::int64_t fileNumber(const std::string& key)
{
    std::int64_t number = 0;
    const char* end = key.data() + key.size();
    const auto [rest, error] = std::from_chars(key.data() + (key.starts_with('+') ? 1 : 0), end, number);
    // from_chars succeeds on a leading number and stops at the first other character. For "14x" it
    // reads 14 with `rest` at the x, and only the comparison with `end` refuses the key.
    if (key.empty() || error != std::errc() || rest != end) {
        throw DecodingError("The files key \"" + key + "\" is not a whole number.");
    }
    return number;
}

SignedCredential credentialFromJson(const json& object)
{
    if (!object.is_object()) {
        throw DecodingError("The signed credential is not an object.");
    }
    SignedCredential credential;
    // An unknown format is an error and is not replaced by a default, so a credential is never
    // read as some other format.
    const auto format = credentialFormatFromRawValue(stringMember(object, "format"));
    if (!format) {
        throw DecodingError("The credential format is not one this program knows.");
    }
    credential.format = *format;
    credential.raw = bytesMember(object, "raw");
    // credentialJson always writes this member, but its absence is accepted and leaves the list of
    // files empty.
    if (hasMember(object, "files")) {
        const json& files = objectMember(object, "files");
        for (const auto& [key, value] : files.items()) {
            // Different keys can give the same number, as "1" and "01" do; the one visited later
            // then replaces the earlier.
            credential.files[fileNumber(key)] = bytesValue(value, "files");
        }
    }
    credential.issuerName = stringMember(object, "issuerName");
    if (hasMember(object, "lastVerifiedAt")) {
        credential.lastVerifiedAt = dateMember(object, "lastVerifiedAt");
    }
    if (hasMember(object, "trustAnchor")) {
        credential.trustAnchor = stringMember(object, "trustAnchor");
    }
    return credential;
}

} // namespace

// Holds only the description of the attachment, not its content. This function and its reader
// stand outside the unnamed namespace and are used above their definitions, so the header has to
// declare them.
json attachmentRefJson(const AttachmentRef& ref)
{
    return {{"id", ref.id.upperText()},
            {"filename", ref.filename},
            {"mimeType", ref.mimeType},
            {"byteCount", ref.byteCount}};
}

AttachmentRef attachmentRefFromJson(const json& object)
{
    if (!object.is_object()) {
        throw DecodingError("The attachment is not an object.");
    }
    // The values are matched to members by position. The file name and the MIME type are both
    // strings, so swapping them would still compile. Braces evaluate from left to right, so the
    // first bad member decides which error is thrown.
    return AttachmentRef{uuidMember(object, "id"), stringMember(object, "filename"), stringMember(object, "mimeType"),
                         integerMember(object, "byteCount")};
}

json itemJson(const VaultItem& item)
{
    // An item without fields must give [] and not null, since itemFromJson throws when "fields" is
    // not an array.
    json fields = json::array();
    for (const Field& field : item.fields) {
        fields.push_back(fieldJson(field));
    }
    json out = {{"id", item.id.upperText()},
                {"kind", std::string(rawValue(item.kind))},
                {"title", item.title},
                {"fields", fields},
                {"createdAt", dateText(item.createdAt)},
                {"updatedAt", dateText(item.updatedAt)}};
    if (item.issuer) {
        out["issuer"] = *item.issuer;
    }
    if (item.issuedOn) {
        out["issuedOn"] = dateText(*item.issuedOn);
    }
    if (item.expiresOn) {
        out["expiresOn"] = dateText(*item.expiresOn);
    }
    if (item.signedCredential) {
        out["signedCredential"] = credentialJson(*item.signedCredential);
    }
    if (item.deviceKeyTag) {
        out["deviceKeyTag"] = *item.deviceKeyTag;
    }
    return out;
}

// Builds the item in a local, so the caller gets a complete item or an exception. Missing optional
// members stay empty.
VaultItem itemFromJson(const json& object)
{
    if (!object.is_object()) {
        throw DecodingError("The item is not an object.");
    }
    VaultItem item;
    item.id = uuidMember(object, "id");
    const auto kind = itemKindFromRawValue(stringMember(object, "kind"));
    // An item of an unknown kind is refused as a whole. Through openedItem it then counts among
    // the unopened items in a listing and is not shown under a wrong kind.
    if (!kind) {
        throw DecodingError("The item's kind is not one this program knows.");
    }
    item.kind = *kind;
    item.title = stringMember(object, "title");
    if (hasMember(object, "issuer")) {
        item.issuer = stringMember(object, "issuer");
    }
    if (hasMember(object, "issuedOn")) {
        item.issuedOn = dateMember(object, "issuedOn");
    }
    if (hasMember(object, "expiresOn")) {
        item.expiresOn = dateMember(object, "expiresOn");
    }
    const json& fields = member(object, "fields");
    if (!fields.is_array()) {
        throw DecodingError("The key \"fields\" is missing or is not an array.");
    }
    for (const json& field : fields) {
        // Fields keep the order of the array. One field that cannot be read fails the whole item:
        // its DecodingError is not caught here, so no item with a missing field is passed on.
        item.fields.push_back(fieldFromJson(field));
    }
    item.createdAt = dateMember(object, "createdAt");
    item.updatedAt = dateMember(object, "updatedAt");
    if (hasMember(object, "signedCredential")) {
        // A damaged credential fails the item as well; only a missing one is accepted.
        item.signedCredential = credentialFromJson(member(object, "signedCredential"));
    }
    if (hasMember(object, "deviceKeyTag")) {
        item.deviceKeyTag = stringMember(object, "deviceKeyTag");
    }
    return item;
}

} // namespace velmora
