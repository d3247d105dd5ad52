/*
 * Maps one chip read onto a vault item; the store is touched only when attachPortrait hands it the
 * picture. item() reads the clock once, works out a single provenance from the report and the
 * zone, and passes both to fields(), so an item's dates and fields rest on the same moment and the
 * same verdict. attachPortrait() is a second step on the finished item and derives the provenance
 * again, so it needs the same read the item was built from. A detail that is blank or does not
 * parse is left out instead of failing the import.
 */
#include "VelmoraVault/TravelDocs/PassportImport.h"

#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/TravelDocs/IssuingState.h"
#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/PassportSession.h"
#include "VelmoraVault/Vault/ItemStore.h"

#include <cmath>

namespace velmora {

namespace {

// Accepts exactly two ASCII digits, so "07" gives 7, while filler such as "<<" gives nothing
// instead of a wrong number.
std::optional<int> pair(std::string_view text)
{
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
        return std::nullopt;
    }
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// The id is random, so importing the same read twice gives equal details under different field
// ids.
Field field(std::string key, std::string label, FieldValue value, const Provenance& provenance)
{
    return Field{Uuid::random(), std::move(key), std::move(label), std::move(value), provenance, false};
}

} // namespace

std::optional<Date> PassportImport::date(std::string_view yymmdd, bool expiry, Date reference)
{
    // A reference that is NaN or infinite has to stop here, because converting it to an integer
    // day count below would be undefined.
    if (yymmdd.size() != 6 || !std::isfinite(reference.secondsSince1970)) {
        return std::nullopt;
    }
    const std::optional<int> yy = pair(yymmdd.substr(0, 2));
    const std::optional<int> month = pair(yymmdd.substr(2, 2));
    const std::optional<int> day = pair(yymmdd.substr(4, 2));
    if (!yy || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) {
        return std::nullopt;
    }
    std::int64_t referenceYear = 0;
    unsigned referenceMonth = 0;
    unsigned referenceDay = 0;
    // Floor keeps moments before 1970 on their own day: one second before the epoch is day -1,
    // where truncation would give day 0.
    civilFromDays(static_cast<std::int64_t>(std::floor(reference.secondsSince1970 / 86400.0)), referenceYear,
                  referenceMonth, referenceDay);
    const int c = static_cast<int>(((referenceYear % 100) + 100) % 100);
    // Only 1900 and 2000 are candidates. With a reference in 2025, c is 25: a birth year 25
    // becomes 2025 and 26 becomes 1926, while an expiry year 74 becomes 2074 and 75 becomes 1975.
    const bool nineteenth = expiry ? *yy >= c + 50 : *yy > c;
    const std::int64_t year = (nineteenth ? 1900 : 2000) + *yy;
    // A day past the end of its month runs on into the next, as a calendar
    // composing it would.
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(*month), 1) + (*day - 1);
    // For an expiry of 260231 this is 1 February 2026 plus 30 days, which is 3 March 2026.
    return Date{static_cast<double>(days) * 86400.0};
}

// Only the first letter decides, and an empty or unlisted code counts as a passport, so there is a
// kind for every input.
ItemKind PassportImport::kind(std::string_view documentCode)
{
    if (documentCode.empty()) {
        return ItemKind::passport;
    }
    switch (documentCode.front()) {
    case 'I':
    case 'A':
    case 'C':
        return ItemKind::nationalID;
    case 'V':
        return ItemKind::visa;
    default:
        return ItemKind::passport;
    }
}

std::string PassportImport::title(std::string_view documentCode, std::string_view issuingState)
{
    const std::string name(displayName(kind(documentCode)));
    if (issuingState.empty()) {
        return name;
    }
    return std::string(issuingState) + " " + lowercased(name);
}

Provenance PassportImport::provenance(const PassiveAuthentication::Report& report, std::string_view issuingState,
                                      std::string_view documentType)
{
    // Full verification alone is not enough: the signer and the anchor must both belong to the
    // state the zone names, so one country's certificates cannot vouch for another country's
    // document.
    if (report.isFullyVerified() && IssuingState::includes(issuingState, report.signerCountry) &&
        IssuingState::includes(issuingState, report.anchorCountry)) {
        const std::string issuer = issuingState.empty() ? report.issuer : std::string(issuingState);
        return Provenance{Provenance::ChipVerified{issuer, report.verifiedAt, std::string(documentType)}};
    }
    return Provenance{Provenance::SelfCaptured{report.verifiedAt}};
}

std::vector<Field> PassportImport::fields(const MRZ& mrz, const Provenance& provenance, Date reference)
{
    std::vector<Field> out;
    // Given names come first and the space is added only between two non-empty parts, so a surname
    // alone has no leading blank.
    std::string legalName = mrz.givenNames;
    if (!mrz.surname.empty()) {
        legalName += (legalName.empty() ? "" : " ") + mrz.surname;
    }
    const std::pair<const char*, const std::string*> texts[] = {
        {"legal_name", &legalName},
        {"surname", &mrz.surname},
        {"given_name", &mrz.givenNames},
        {"document_number", &mrz.documentNumber},
        {"nationality", &mrz.nationality},
        {"issuing_state", &mrz.issuingState},
        {"sex", &mrz.sex},
    };
    // Paired with texts by index, so a new row needs its label at the same position in both
    // arrays.
    const char* const labels[] = {"Full name",   "Surname",       "Given names", "Document number",
                                  "Nationality", "Issuing state", "Sex"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (!texts[i].second->empty()) {
            out.push_back(field(texts[i].first, labels[i], FieldValue::text(*texts[i].second), provenance));
        }
    }
    if (const auto birth = date(mrz.dateOfBirth, false, reference)) {
        out.push_back(field("date_of_birth", "Date of birth", FieldValue::date(*birth), provenance));
    }
    if (const auto expiry = date(mrz.dateOfExpiry, true, reference)) {
        out.push_back(field("date_of_expiry", "Expires", FieldValue::date(*expiry), provenance));
    }
    return out;
}

VaultItem PassportImport::item(const PassportRead& read, const Uuid& id, const Clock& clock)
{
    const Date now = clock.now();
    const MRZ& mrz = read.mrz;
    const Provenance fieldProvenance = provenance(read.report, mrz.issuingState, mrz.documentCode);

    SignedCredential credential;
    credential.format = SignedCredential::Format::icao9303;
    credential.raw = read.securityObjectFile;
    for (const auto& [number, bytes] : read.files) {
        credential.files[number] = bytes;
    }
    credential.issuerName = read.report.issuer;
    // This depends on the signature alone, so a credential can carry a verification date while the
    // item's fields are self-captured, for instance when the signer's country does not match.
    if (read.report.signatureVerified) {
        credential.lastVerifiedAt = read.report.verifiedAt;
    }
    credential.trustAnchor = read.report.trustAnchor;

    VaultItem item;
    item.id = id;
    item.kind = kind(mrz.documentCode);
    item.title = title(mrz.documentCode, mrz.issuingState);
    item.issuer = mrz.issuingState.empty() ? read.report.issuer : mrz.issuingState;
    // Same call and same reference time as the date_of_expiry field, so the two agree; both are
    // absent when the date does not read.
    item.expiresOn = date(mrz.dateOfExpiry, true, now);
    item.fields = fields(mrz, fieldProvenance, now);
    item.createdAt = now;
    item.updatedAt = now;
    item.signedCredential = std::move(credential);
    return item;
}

std::optional<AttachmentRef> PassportImport::attachPortrait(const PassportRead& read, VaultItem& item,
                                                            ItemStore& store)
{
    if (!read.portrait || read.portrait->data.empty()) {
        return std::nullopt;
    }
    // Only jpeg2000 gets the jp2 name and type; jpeg and unknown both take the jpg ones.
    const bool jpeg2000 = read.portrait->format == FaceImage::Format::jpeg2000;
    AttachmentRef ref = store.addAttachment(read.portrait->data, jpeg2000 ? "portrait.jp2" : "portrait.jpg",
                                            jpeg2000 ? "image/jp2" : "image/jpeg");
    const Provenance fieldProvenance = provenance(read.report, read.mrz.issuingState, read.mrz.documentCode);
    // Appended only after the store has accepted the bytes, so the field never points to an
    // attachment that failed to save. Each call appends another field, so call it once per item.
    item.fields.push_back(field("portrait", "Photograph", FieldValue::attachment(ref), fieldProvenance));
    return ref;
}

} // namespace velmora
