/*
 * Turns a signed document's record into a vault item and back, and answers claims from the records
 * found among a list of items. The whole record travels as JSON text in one field, and reading
 * back needs only the item's kind and that field. signedDocuments decodes and sorts, the lookup by
 * code takes the first match in that order, and answer puts the match's JSON text into its reply.
 * No state is kept between calls, so each lookup decodes the items again.
 */
#include "VelmoraVault/Documents/DocumentAnswering.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <algorithm>
#include <exception>

namespace velmora {

namespace {

// The id is drawn anew on each call, so two items made from one record have different field ids; a
// field is found again by its key.
Field displayField(std::string_view key, std::string_view label, FieldValue value)
{
    return Field{Uuid::random(), std::string(key), std::string(label), std::move(value), Provenance{}, false};
}

} // namespace

VaultItem SignedDocument::vaultItem(const Uuid& id, Date at) const
{
    // Written first: when it fails nothing is made.
    std::string record = textOf(jsonData());
    std::vector<Field> fields;
    // The grouped form contains spaces, so it would not match a claim's code, which has none.
    fields.push_back(displayField("code", "Document code", FieldValue::text(groupedDocumentCode(code))));
    fields.push_back(displayField("signed_at", "Signed", FieldValue::text(signed_at)));
    fields.push_back(displayField("pages", "Pages", FieldValue::number(static_cast<double>(pages))));
    // The one field fromItem reads. The three above repeat parts of the record, and changing them
    // does not change what is read back.
    fields.push_back(displayField(recordFieldKey, "Signed record", FieldValue::text(std::move(record))));

    VaultItem item;
    item.id = id;
    item.kind = ItemKind::signedDocument;
    item.title = title;
    item.fields = std::move(fields);
    item.createdAt = at;
    item.updatedAt = at;
    return item;
}

std::optional<SignedDocument> SignedDocument::fromItem(const VaultItem& item)
{
    if (item.kind != ItemKind::signedDocument)
        return std::nullopt;
    const Field* field = item.field(recordFieldKey);
    if (!field)
        return std::nullopt;
    // get_if gives null when the field holds another type of value, so such an item counts as no
    // record instead of throwing.
    const auto* text = std::get_if<std::string>(&field->value.value);
    if (!text)
        return std::nullopt;
    try {
        return SignedDocument::fromJSON(std::string_view(*text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Matches on the statement text, not on the code, so two records with the same code but different
// statements are told apart. The result is a copy of the first matching item.
std::optional<VaultItem> SignedDocument::keptIn(const std::vector<VaultItem>& items) const
{
    for (const VaultItem& item : items) {
        const std::optional<SignedDocument> kept = fromItem(item);
        if (kept && kept->statement_b64url == statement_b64url) return item;
    }
    return std::nullopt;
}

std::vector<SignedDocument> signedDocuments(const std::vector<VaultItem>& items)
{
    std::vector<SignedDocument> records;
    for (const VaultItem& item : items)
        if (auto record = SignedDocument::fromItem(item))
            records.push_back(std::move(*record));
    // Every signing time the signing screen writes has one fixed-width UTC
    // form, so text order is time order.
    std::stable_sort(records.begin(), records.end(),
                     [](const SignedDocument& a, const SignedDocument& b) { return a.signed_at > b.signed_at; });
    return records;
}

namespace DocumentAnswering {

std::optional<SignedDocument> signedDocument(std::string_view code, std::string_view locator,
                                             const std::vector<VaultItem>& items)
{
    const std::string wanted = lowercased(code);
    // The list is newest first, so the first match is the newest one. The records are decoded
    // copies owned by this loop, so moving one out leaves the caller's items untouched.
    for (SignedDocument& record : signedDocuments(items))
        if (record.code == wanted && record.locator == locator)
            return std::move(record);
    return std::nullopt;
}

std::optional<SignedDocument> signedDocument(const Canonical::ClaimRequest& claim, std::string_view locator,
                                             const std::vector<VaultItem>& items)
{
    const auto code = documentCodeFromClaimKey(claim.key);
    if (!code)
        return std::nullopt;
    // The code is a string here, so this calls the overload above and not this one again.
    return signedDocument(*code, locator, items);
}

std::optional<Canonical::ClaimAnswer> answer(const Canonical::ClaimRequest& claim,
                                             const std::vector<VaultItem>& items, std::string_view locator)
{
    const auto code = documentCodeFromClaimKey(claim.key);
    if (!code)
        return std::nullopt;
    Canonical::ClaimAnswer answer;
    answer.key = claim.key;
    answer.mode = claim.mode;
    answer.tier = Canonical::ClaimTier::selfAsserted;
    // Decided before the lookup, so for these modes no item is decoded.
    if (claim.mode != Canonical::ClaimMode::predicate) {
        answer.status = Canonical::ClaimStatus::unsupported;
        answer.value = Canonical::ClaimValue::none();
        return answer;
    }
    answer.status = Canonical::ClaimStatus::answered;
    // Set before the lookup, so that a missing record and an exception both leave "no" in place;
    // the text replaces it only once it is fully written.
    answer.value = Canonical::ClaimValue::predicate(false);
    try {
        if (const auto record = signedDocument(*code, locator, items))
            answer.value = Canonical::ClaimValue::text(textOf(record->jsonData()));
    } catch (const std::exception&) {
        // A record that cannot be written answers as no record.
    }
    return answer;
}

// Unlike answer, this looks at neither the key nor the mode, so it gives the same reply for a key
// that names no document.
Canonical::ClaimAnswer blankAnswer(const Canonical::ClaimRequest& claim)
{
    Canonical::ClaimAnswer answer;
    answer.key = claim.key;
    answer.mode = claim.mode;
    answer.tier = Canonical::ClaimTier::selfAsserted;
    answer.status = Canonical::ClaimStatus::answered;
    answer.value = Canonical::ClaimValue::predicate(false);
    return answer;
}

} // namespace DocumentAnswering

} // namespace velmora
