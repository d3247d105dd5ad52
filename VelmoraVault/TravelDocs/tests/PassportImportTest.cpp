/*
 * Checks how the data read from a passport becomes a vault item: two-digit dates, the field list,
 * provenance, kind and title, the whole item, and the portrait attachment. The helpers build one
 * good case, a parsed zone with a report in which every check passed, and the tests vary single
 * details of it. Expected times come from the fixed kNow and not from the day of the run. The
 * portrait test also needs an item store, and it builds the item first because attaching a
 * portrait appends a field to it.
 */
#include "VelmoraVault/TravelDocs/PassportImport.h"

#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/PassportSession.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "VelmoraVault/Vault/tests/VaultWorld.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {
namespace {

// Midnight at the start of a civil date, as the day count times 86400 seconds. The import must
// return exactly this instant for a date of birth or expiry, since the tests compare for equality.
Date day(int year, unsigned month, unsigned d)
{
    return Date{static_cast<double>(daysFromCivil(year, month, d)) * 86400.0};
}

// One hour past midnight, so the current time differs from every day() value. The year 2026 also
// decides which century the two-digit years below fall into.
const Date kNow = day(2026, 6, 1).adding(3600);

// Two lines of 44 characters joined without a break, so the second line starts at offset 44.
// Within that line the birth date is at 13 to 18, the sex at 20 and the expiry at 21 to 26.
const std::string kZone = "P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<X123456785UTO8502142F3109214A1B2C3<<<<<<<<74";

// The break goes back in at 44, so a test can edit the zone by plain offsets as long as the first
// line keeps its 44 characters.
MRZ parsed(const std::string& zone) { return MRZ::fromText(zone.substr(0, 44) + "\n" + zone.substr(44)); }

// The baseline for the highest provenance: both signature and digests hold, the chain reaches a
// trusted root, and signer and anchor carry the two-letter country that goes with UTO. Weakening
// one member is enough to lose that level.
PassiveAuthentication::Report verifiedReport()
{
    PassiveAuthentication::Report r;
    r.issuer = "Test Document Signer UT";
    r.trustAnchor = "Test CSCA UT";
    r.verifiedAt = kNow;
    r.signatureVerified = true;
    r.dataGroupsIntact = true;
    r.chainedToTrustedRoot = true;
    r.signerCountry = "UT";
    r.anchorCountry = "UT";
    return r;
}

// The zone and the report are set directly, so the one-byte files need not parse or match any
// digest. They only have to be recognisable when the item hands them back.
PassportRead readOf(const MRZ& mrz, PassiveAuthentication::Report report = verifiedReport())
{
    PassportRead read;
    read.files = {{1, Bytes{1}}, {2, Bytes{2}}};
    read.securityObjectFile = Bytes{0x77, 0x00};
    read.mrz = mrz;
    read.report = std::move(report);
    return read;
}

// Keeps the order of the fields, so comparing the result checks their sequence as well as their
// presence.
std::vector<std::string> keys(const std::vector<Field>& fields)
{
    std::vector<std::string> out;
    for (const Field& f : fields)
        out.push_back(f.key);
    return out;
}

} // namespace

TEST(PassportImportTest, Dates)
{
    struct Row {
        const char* text;
        bool expiry;
        std::optional<Date> expected;
    };
    // A birth year that would lie in the future moves back a century: 26 stays 2026, but 27
    // becomes 1927. An expiry may lie ahead, up to a limit: 75 gives 2075, while 76 gives 1976.
    // Month 13, day 00, fillers and any length but six give no date. A day past the end of its
    // month rolls over: 31 February 1985 is three days past the 28th, so 3 March.
    const Row rows[] = {
        {"260101", false, day(2026, 1, 1)},  {"270101", false, day(1927, 1, 1)},
        {"850214", false, day(1985, 2, 14)}, {"750101", true, day(2075, 1, 1)},
        {"760101", true, day(1976, 1, 1)},   {"310921", true, day(2031, 9, 21)},
        {"8502<<", false, std::nullopt},     {"851302", false, std::nullopt},
        {"850200", false, std::nullopt},     {"85021", false, std::nullopt},
        {"8502141", false, std::nullopt},    {"850231", false, day(1985, 3, 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(PassportImport::date(row.text, row.expiry, kNow), row.expected);
    }
}

TEST(PassportImportTest, Fields)
{
    const Provenance selfEntered{Provenance::SelfEntered{}};
    auto fields = PassportImport::fields(parsed(kZone), selfEntered, kNow);
    EXPECT_EQ(keys(fields), (std::vector<std::string>{"legal_name", "surname", "given_name", "document_number",
                                                      "nationality", "issuing_state", "sex", "date_of_birth",
                                                      "date_of_expiry"}));
    EXPECT_EQ(fields[0].label, "Full name");
    EXPECT_EQ(fields[8].label, "Expires");
    EXPECT_EQ(fields[8].value, FieldValue::date(day(2031, 9, 21)));
    // Ids must differ even among fields made in the same call.
    EXPECT_NE(fields[0].id, fields[1].id);
    for (const Field& f : fields) {
        EXPECT_EQ(f.provenance, selfEntered);
        EXPECT_FALSE(f.hasBeenDisclosed);
    }

    // No given names, and a filler for the sex.
    std::string zone = kZone;
    // The replacement is 8 + 31 = 39 characters, exactly the name area from offset 5 to 43, so the
    // second line does not shift.
    zone.replace(5, 39, "SPECIMEN" + std::string(31, '<'));
    // Offset 20 of the second line holds the sex. A filler there still yields a sex field, with
    // the text 0, whereas a missing given name yields no field at all.
    zone[44 + 20] = '<';
    MRZ noGiven = parsed(zone);
    fields = PassportImport::fields(noGiven, selfEntered, kNow);
    EXPECT_EQ(fields[0].value, FieldValue::text("SPECIMEN"));
    const auto names = keys(fields);
    EXPECT_EQ(std::count(names.begin(), names.end(), "given_name"), 0);
    const auto sex = std::find_if(fields.begin(), fields.end(), [](const Field& f) { return f.key == "sex"; });
    ASSERT_NE(sex, fields.end());
    EXPECT_EQ(sex->value, FieldValue::text("0"));

    // Three typed fields, one of them not a date.
    fields = PassportImport::fields(MRZ::fromFields("X1234", "850214", "31O921"), selfEntered, kNow);
    // The expiry contains the letter O, so it is left out instead of failing the import. Names,
    // states and sex were never typed and are left out too.
    EXPECT_EQ(keys(fields), (std::vector<std::string>{"document_number", "date_of_birth"}));
}

TEST(PassportImportTest, Provenance)
{
    // No clock is passed to provenance(), so the time in both outcomes is the report's verifiedAt.
    const auto chip = Provenance{Provenance::ChipVerified{"UTO", kNow, "P"}};
    const auto self = Provenance{Provenance::SelfCaptured{kNow}};
    EXPECT_EQ(PassportImport::provenance(verifiedReport(), "UTO", "P"), chip);
    EXPECT_EQ(PassportImport::provenance(verifiedReport(), "UTO<", "P"),
              (Provenance{Provenance::ChipVerified{"UTO<", kNow, "P"}}));

    // Each row spoils one thing in an otherwise perfect report, which shows that every condition
    // counts by itself. An empty chainedToTrustedRoot means the chain was not checked, and it
    // lowers the result just as false does.
    std::vector<std::pair<const char*, std::function<void(PassiveAuthentication::Report&)>>> lowered = {
        {"signer of another state", [](auto& r) { r.signerCountry = "FR"; }},
        {"anchor of another state", [](auto& r) { r.anchorCountry = "FR"; }},
        {"no anchors given", [](auto& r) { r.chainedToTrustedRoot.reset(); }},
        {"not chained", [](auto& r) { r.chainedToTrustedRoot = false; }},
        {"a group unsigned", [](auto& r) { r.unsignedGroups = {14}; }},
        {"a group changed", [](auto& r) { r.dataGroupsIntact = false; }},
        {"signature failed", [](auto& r) { r.signatureVerified = false; }},
    };
    for (const auto& [name, change] : lowered) {
        SCOPED_TRACE(name);
        auto report = verifiedReport();
        change(report);
        EXPECT_EQ(PassportImport::provenance(report, "UTO", "P"), self);
    }
    // A group that is signed but was not read does not lower the result, unlike an unsigned group
    // in the table above.
    auto unread = verifiedReport();
    unread.unreadGroups = {3};
    EXPECT_EQ(PassportImport::provenance(unread, "UTO", "P"), chip);
    // A British signer in Jersey counts for the state GBR.
    auto jersey = verifiedReport();
    jersey.signerCountry = "je";
    jersey.anchorCountry = "GB";
    EXPECT_EQ(PassportImport::provenance(jersey, "GBR", "P"),
              (Provenance{Provenance::ChipVerified{"GBR", kNow, "P"}}));
}

TEST(PassportImportTest, KindsAndTitles)
{
    // A second letter or filler does not change the kind: PP and PD count as P. Unknown and empty
    // codes fall back to passport.
    const std::vector<std::pair<std::string, ItemKind>> kinds = {
        {"P", ItemKind::passport},   {"PP", ItemKind::passport},   {"PD", ItemKind::passport},
        {"I", ItemKind::nationalID}, {"AC", ItemKind::nationalID}, {"C<", ItemKind::nationalID},
        {"V", ItemKind::visa},       {"XX", ItemKind::passport},   {"", ItemKind::passport},
    };
    for (const auto& [code, kind] : kinds) {
        SCOPED_TRACE(code);
        EXPECT_EQ(PassportImport::kind(code), kind);
    }
    // The kind's name is in lower case after a state code, and starts with a capital when it
    // stands alone.
    EXPECT_EQ(PassportImport::title("P", "UTO"), "UTO passport");
    EXPECT_EQ(PassportImport::title("I", "UTO"), "UTO national id");
    EXPECT_EQ(PassportImport::title("P", ""), "Passport");
}

TEST(PassportImportTest, ItemFromARead)
{
    FixedClock clock(kNow);
    const Uuid id = Uuid::random();
    VaultItem item = PassportImport::item(readOf(parsed(kZone)), id, clock);
    EXPECT_EQ(item.id, id);
    EXPECT_EQ(item.issuer, "UTO");
    EXPECT_EQ(item.expiresOn, day(2031, 9, 21));
    // The zone carries no date of issue, so none may be made up.
    EXPECT_FALSE(item.issuedOn);
    EXPECT_EQ(item.createdAt, kNow);
    ASSERT_TRUE(item.signedCredential);
    EXPECT_EQ(item.signedCredential->format, SignedCredential::Format::icao9303);
    EXPECT_EQ(item.signedCredential->raw, (Bytes{0x77, 0x00}));
    EXPECT_EQ(item.signedCredential->files, (std::map<std::int64_t, Bytes>{{1, Bytes{1}}, {2, Bytes{2}}}));
    EXPECT_EQ(item.signedCredential->issuerName, "Test Document Signer UT");
    EXPECT_EQ(item.signedCredential->lastVerifiedAt, kNow);
    EXPECT_EQ(item.signedCredential->trustAnchor, "Test CSCA UT");

    // A failed signature keeps the signed bytes in the item but leaves lastVerifiedAt empty. The
    // typed zone has no issuing state, so the title loses its prefix and the issuer falls back to
    // the signer's name.
    auto failed = verifiedReport();
    failed.signatureVerified = false;
    MRZ typed = MRZ::fromFields("X1234", "850214", "310921");
    item = PassportImport::item(readOf(typed, failed), id, clock);
    EXPECT_FALSE(item.signedCredential->lastVerifiedAt);
    EXPECT_EQ(item.signedCredential->raw, (Bytes{0x77, 0x00}));
    EXPECT_EQ(item.title, "Passport");
    EXPECT_EQ(item.issuer, "Test Document Signer UT");
    EXPECT_EQ(item.fields.front().provenance, (Provenance{Provenance::SelfCaptured{kNow}}));
}

TEST(PassportImportTest, PortraitAttachments)
{
    // Declared before the store, so it is destroyed after it.
    test::VaultWorld world;
    auto store = ItemStore::openForThisDevice({});
    struct Row {
        FaceImage::Format format;
        const char* filename;
        const char* mime;
    };
    // An image of unknown format is filed as a JPEG.
    const Row rows[] = {
        {FaceImage::Format::jpeg2000, "portrait.jp2", "image/jp2"},
        {FaceImage::Format::jpeg, "portrait.jpg", "image/jpeg"},
        {FaceImage::Format::unknown, "portrait.jpg", "image/jpeg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.filename);
        PassportRead read = readOf(parsed(kZone));
        read.portrait = FaceImage{Bytes{1, 2, 3}, row.format};
        VaultItem item = PassportImport::item(read, Uuid::random());
        const auto ref = PassportImport::attachPortrait(read, item, *store);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->filename, row.filename);
        EXPECT_EQ(ref->mimeType, row.mime);
        EXPECT_EQ(ref->byteCount, 3);
        EXPECT_EQ(store->attachmentData(ref->id), (Bytes{1, 2, 3}));
        // The new field must be the last one, and it shares the chip provenance of the fields
        // taken from the zone.
        ASSERT_EQ(item.fields.back().key, "portrait");
        EXPECT_EQ(item.fields.back().label, "Photograph");
        EXPECT_EQ(item.fields.back().value, FieldValue::attachment(*ref));
        EXPECT_EQ(item.fields.back().provenance, (Provenance{Provenance::ChipVerified{"UTO", kNow, "P"}}));
    }

    PassportRead read = readOf(parsed(kZone));
    VaultItem item = PassportImport::item(read, Uuid::random());
    const std::size_t before = item.fields.size();
    EXPECT_FALSE(PassportImport::attachPortrait(read, item, *store));
    // Empty image data counts as no portrait: nothing is returned and no field is added.
    read.portrait = FaceImage{Bytes{}, FaceImage::Format::jpeg};
    EXPECT_FALSE(PassportImport::attachPortrait(read, item, *store));
    EXPECT_EQ(item.fields.size(), before);

    // A store that cannot seal leaves the item as it was.
    ItemStore noOne(store->root(), store->myWrappingKey(), store->key(), [] { return std::vector<Bytes>{}; });
    // The image needs at least one byte here; an empty one would return early and never reach the
    // sealing that has to throw.
    read.portrait = FaceImage{Bytes{1}, FaceImage::Format::jpeg};
    EXPECT_THROW(PassportImport::attachPortrait(read, item, noOne), ItemStore::Failure);
    EXPECT_EQ(item.fields.size(), before);
}

} } // namespace
} // namespace velmora
