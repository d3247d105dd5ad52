/*
 * Turns a document draft into a signed record, checks such a record against a locator, an optional
 * code and a list of device keys, and carries it to and from JSON. Signing and checking meet in
 * one byte string, the statement: both build it from the same ten fields behind a domain tag, so a
 * record passes only while its readable fields still reproduce the bytes that were signed. Reading
 * JSON tests only that the members are there with the right type. Whether their values agree with
 * each other is decided by verify, which a parsed record still has to go through.
 */
#include "VelmoraVault/Documents/SignedDocument.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Documents/DocumentText.h"
#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace velmora {

namespace {

using Case = SignedDocument::Verdict::Problem::Case;

// Indexed by the numeric value of Case, so the order must follow the enumerators, and a new case
// needs its text at the matching position.
constexpr std::array<std::string_view, 14> kRawValues = {
    "bad-format", "wrong-mark", "code-mismatch", "bad-encoding", "bad-time",  "bad-presence", "not-canonical",
    "text-hash",  "lines",      "pages",         "signature-block", "statement-mismatch", "unknown-entry", "signature",
};

// A SHA-256 digest has 32 bytes, two hex digits each, hence 64. Capitals are refused because
// digests are compared as plain text.
bool isLowerHexDigest(std::string_view text)
{
    return text.size() == 64 && isLowerHex(text);
}

std::string stringMember(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    // A missing member, a null and a number are refused alike; an empty string passes.
    if (it == object.end() || !it->is_string())
        throw JsonReader::Unreadable(std::string("The signed document has no text \"") + key + "\".");
    return it->get<std::string>();
}

std::int64_t pagesMember(const nlohmann::json& object)
{
    const auto it = object.find("pages");
    if (it != object.end()) {
        // The JSON library counts unsigned numbers as integers too, and its parser stores
        // non-negative ones as unsigned: -3 is taken here, 12 by the next branch. A negative count
        // is left for verify to refuse.
        if (it->is_number_integer() && !it->is_number_unsigned())
            return it->get<std::int64_t>();
        // A value above the signed 64-bit maximum would turn negative in the cast, so it falls
        // through to the throw, as 3.0 does, being a floating-point number.
        if (it->is_number_unsigned() &&
            it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(it->get<std::uint64_t>());
    }
    throw JsonReader::Unreadable("The signed document has no whole number of pages.");
}

} // namespace

const std::string_view DocumentSignFields::tag = Canonical::documentSignTag;

Bytes DocumentSignFields::statement() const
{
    // The order and spelling of these parts are what the signature covers: changing either would
    // make records already signed fail. The entry ID is lowered here as well, so its letter case
    // never alters the statement.
    return Canonical::bytes({std::string(tag), locator, lowercased(entryID), docSHA256, textSHA256, title,
                             std::to_string(pages), firstLine, lastLine, presence, signedAt});
}

const std::vector<std::string_view>& SignedDocument::presenceValues()
{
    static const std::vector<std::string_view> values(Canonical::attestationPresenceWords.begin(),
                                                      Canonical::attestationPresenceWords.end());
    return values;
}

SignedDocument::Verdict::Problem::Problem(Case kind) : Error(std::string(rawValueOf(kind))), m_case(kind) {}

std::string_view SignedDocument::Verdict::Problem::rawValueOf(Case kind) noexcept
{
    // No range check: the kind has to be one of the listed cases.
    return kRawValues[static_cast<std::size_t>(kind)];
}

std::optional<SignedDocument::Verdict::Problem> SignedDocument::Verdict::Problem::fromRawValue(std::string_view raw)
{
    // The position found is the case itself: "wrong-mark" stands at index 1 and gives the case of
    // value 1. Unknown text gives nothing.
    for (std::size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == raw)
            return Problem(static_cast<Case>(i));
    return std::nullopt;
}

// Builds the statement, has the signer sign it and copies the draft into the record. The presence
// word and the time are not checked here, so the caller must pass values that verify accepts.
// Throws the signature problem when the signer's answer cannot be parsed.
SignedDocument SignedDocument::sign(const DocumentDraft& draft, std::string_view locator, std::string_view entryID,
                                    std::string_view presence, std::string_view signedAt, const Signer& signer)
{
    DocumentSignFields fields{std::string(locator), lowercased(entryID), draft.docSHA256, draft.textSHA256,
                              draft.title,          draft.pages,         draft.firstLine, draft.lastLine,
                              std::string(presence), std::string(signedAt)};
    const Bytes statement = fields.statement();
    const Bytes signature = signer(statement);
    const std::optional<p256::Signature> parsed = IdentityKey::parseSignature(signature);
    if (!parsed)
        throw Verdict::Problem(Case::signature);

    SignedDocument record;
    record.format = std::string(currentFormat);
    record.locator = fields.locator;
    // Taken from the fields, not the parameter, so the record keeps the lowered ID.
    record.entry_id = fields.entryID;
    record.code = documentCodeFromDigest(draft.docSHA256);
    record.doc_sha256 = draft.docSHA256;
    record.text_sha256 = draft.textSHA256;
    record.text = draft.text;
    record.title = draft.title;
    record.pages = draft.pages;
    record.first_line = draft.firstLine;
    record.last_line = draft.lastLine;
    record.presence = fields.presence;
    record.signed_at = fields.signedAt;
    record.domain = std::string(DocumentSignFields::tag);
    record.statement_b64url = base64URLString(statement);
    // Written from the parsed signature, so the stored form is the same whichever readable
    // encoding the signer returned.
    record.signature_b64url = base64URLString(parsed->raw());
    return record;
}

DocumentSignFields SignedDocument::fields() const
{
    // Filled by position, so this must keep the order in which DocumentSignFields declares its
    // members.
    return {locator, entry_id, doc_sha256, text_sha256, title, pages, first_line, last_line, presence, signed_at};
}

// The checks run in a fixed order and the first that fails names the problem, so moving one
// changes what is reported for a record with several faults.
SignedDocument::Verdict SignedDocument::verify(std::string_view expectedLocator,
                                               const std::optional<std::string>& expectedCode,
                                               const std::vector<DeviceKey>& deviceKeys) const
{
    if (format != currentFormat || domain != DocumentSignFields::tag)
        return Verdict::refused(Case::badFormat);
    if (locator != expectedLocator)
        return Verdict::refused(Case::wrongMark);
    // Comes before the code check, which derives the code from this digest.
    if (!isLowerHexDigest(doc_sha256) || !isLowerHexDigest(text_sha256))
        return Verdict::refused(Case::badEncoding);
    if (code != documentCodeFromDigest(doc_sha256))
        return Verdict::refused(Case::codeMismatch);
    // The asked code may be in capitals; without one this test is skipped.
    if (expectedCode && lowercased(*expectedCode) != code)
        return Verdict::refused(Case::codeMismatch);
    try {
        // Only the exception matters; the parsed time is dropped.
        Canonical::parseTime(signed_at);
    } catch (const Canonical::StrictError&) {
        return Verdict::refused(Case::badTime);
    }
    bool knownPresence = false;
    for (std::string_view word : presenceValues())
        knownPresence = knownPresence || presence == word;
    if (!knownPresence)
        return Verdict::refused(Case::badPresence);
    if (!DocumentText::isCanonical(text))
        return Verdict::refused(Case::notCanonical);
    // A title must already equal its own normalised form. Its length is counted in Unicode
    // scalars, not bytes, and exactly the limit still passes.
    if (DocumentText::normalizeLine(title) != title || scalarCount(title) > DocumentText::scalarLimit)
        return Verdict::refused(Case::notCanonical);
    if (Canonical::sha256HexOfString(text) != text_sha256)
        return Verdict::refused(Case::textHash);
    const std::vector<std::string> lines = DocumentText::lines(text);
    // In a text of one line, front and back are the same line, so both stored lines must equal its
    // clipped form.
    if (lines.empty() || DocumentText::clip(lines.front()) != first_line ||
        DocumentText::clip(lines.back()) != last_line)
        return Verdict::refused(Case::lines);
    if (DocumentText::pageCount(text) != pages)
        return Verdict::refused(Case::pages);
    if (DocumentText::hasSignatureBlock(text))
        return Verdict::refused(Case::signatureBlock);
    const std::optional<Bytes> statement = base64URLDecodeStrict(statement_b64url);
    const std::optional<Bytes> signature = statement ? base64URLDecodeStrict(signature_b64url) : std::nullopt;
    if (!statement || !signature)
        return Verdict::refused(Case::badEncoding);
    // Ties the readable fields to the signed bytes. A title swapped for another well-formed one
    // passes the checks above and is stopped here.
    if (fields().statement() != *statement)
        return Verdict::refused(Case::statementMismatch);

    const std::string entry = lowercased(entry_id);
    std::vector<const DeviceKey*> candidates;
    // A record without an entry ID may match any of the given keys; otherwise only keys of that
    // entry are tried, whatever the letter case.
    for (const DeviceKey& key : deviceKeys)
        if (entry.empty() || lowercased(key.entryID) == entry)
            candidates.push_back(&key);
    // Keeps "no key to try" apart from "no key fits", which is reported at the end.
    if (candidates.empty())
        return Verdict::refused(Case::unknownEntry);
    // A key that does not parse, or a signature that reads neither as DER nor
    // as raw r||s, simply fails that candidate.
    for (const DeviceKey* key : candidates)
        if (IdentityKey::verify(*signature, *statement, key->publicKey))
            return Verdict::verified();
    return Verdict::refused(Case::signature);
}

Bytes SignedDocument::jsonData() const
{
    nlohmann::json object = {
        {"format", format},
        {"locator", locator},
        {"entry_id", entry_id},
        {"code", code},
        {"doc_sha256", doc_sha256},
        {"text_sha256", text_sha256},
        {"text", text},
        {"title", title},
        {"pages", pages},
        {"first_line", first_line},
        {"last_line", last_line},
        {"presence", presence},
        {"signed_at", signed_at},
        {"domain", domain},
        {"statement_b64url", statement_b64url},
        {"signature_b64url", signature_b64url},
    };
    return JsonWriter::writeBytes(object, JsonWriter::Slashes::plain);
}

SignedDocument SignedDocument::fromJSON(const Bytes& json)
{
    return fromJSON(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

SignedDocument SignedDocument::fromJSON(std::string_view json)
{
    const nlohmann::json object = JsonReader::parse(json);
    if (!object.is_object())
        throw JsonReader::Unreadable("The signed document is not a JSON object.");
    SignedDocument d;
    d.format = stringMember(object, "format");
    d.locator = stringMember(object, "locator");
    d.entry_id = stringMember(object, "entry_id");
    d.code = stringMember(object, "code");
    d.doc_sha256 = stringMember(object, "doc_sha256");
    d.text_sha256 = stringMember(object, "text_sha256");
    d.text = stringMember(object, "text");
    d.title = stringMember(object, "title");
    d.pages = pagesMember(object);
    d.first_line = stringMember(object, "first_line");
    d.last_line = stringMember(object, "last_line");
    d.presence = stringMember(object, "presence");
    d.signed_at = stringMember(object, "signed_at");
    d.domain = stringMember(object, "domain");
    d.statement_b64url = stringMember(object, "statement_b64url");
    d.signature_b64url = stringMember(object, "signature_b64url");
    return d;
}

std::string SignedDocument::fileName() const { return code + ".velmora-document.json"; }

} // namespace velmora

std::size_t std::hash<velmora::SignedDocument>::operator()(const velmora::SignedDocument& d) const noexcept
{
    // Starts from the page count, then multiplies by 31 before adding each string's hash, so the
    // order of the strings counts. Overflow simply wraps, as the type is unsigned.
    std::size_t h = std::hash<std::int64_t>{}(d.pages);
    for (const std::string* s :
         {&d.format, &d.locator, &d.entry_id, &d.code, &d.doc_sha256, &d.text_sha256, &d.text, &d.title,
          &d.first_line, &d.last_line, &d.presence, &d.signed_at, &d.domain, &d.statement_b64url,
          &d.signature_b64url})
        h = h * 31 + std::hash<std::string>{}(*s);
    return h;

}
