/*
 * Turns item kinds, field values, provenance and credential formats into stored words, ranks and
 * display text, and builds and queries vault items. Two constant tables are indexed by the
 * enumerators themselves, so turning a kind or format into its word is a lookup, and reading it
 * back is a search whose position is the answer. Provenance answers come from visiting its
 * variant, and the strongest-provenance query combines two of them across an item's fields. Field
 * text goes through one switch, which hands dates and numbers to ICU.
 */
#include "VelmoraVault/Vault/VaultItem.h"

#include "VelmoraVault/Support/Unicode.h"

#include <unicode/udat.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <array>
#include <cmath>
#include <memory>

namespace velmora {

namespace {

// A row's position is the numeric value of its kind, so adding or moving a kind in the enum needs
// the same change in the table; otherwise later kinds take their neighbour's words and flags.
// Changing raw means that text holding the old word no longer reads back as a kind.
struct KindRow {
    std::string_view raw;
    std::string_view displayName;
    bool secret;
    bool identityDocument;
};

// In declaration order of ItemKind.
constexpr std::array<KindRow, 17> kKinds{{
    {"passport", "Passport", false, true},
    {"driversLicence", "Driver's license", false, true},
    {"nationalID", "National ID", false, true},
    {"residencePermit", "Residence permit", false, true},
    {"visa", "Visa", false, true},
    {"birthCertificate", "Birth certificate", false, true},
    {"schoolID", "School ID", false, false},
    {"professionalCertification", "Certification", false, false},
    {"membership", "Membership", false, false},
    {"backgroundCheck", "Background check", false, false},
    {"insurance", "Insurance", false, false},
    {"recoveryPhrase", "Recovery phrase", true, false},
    {"oneTimeCodeSeed", "One time codes", true, false},
    {"password", "Password", true, false},
    {"secureNote", "Secure note", false, false},
    {"paymentCard", "Card", true, false},
    {"signed_document", "Signed document", false, false},
}};

// Indexes without a range check, so kind must be a declared enumerator, 0 to 16.
const KindRow& row(ItemKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Positions match the numeric values of SignedCredential::Format, and both directions of the
// conversion rely on that: "mdoc" sits at index 1 and Format::mdoc is 1.
constexpr std::array<std::string_view, 4> kFormats{"icao9303", "mdoc", "w3cVC", "walletVerification"};

// Lets unique_ptr close the ICU handle on each return path, early ones included; unique_ptr does
// not call it for a null handle.
struct UDateFormatClose {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
struct UNumberFormatClose {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};

// A null locale or zone selects ICU's default. A failure in ICU yields an empty string, so a
// caller cannot tell why there is no text.
std::string formatDate(Date date, const char* locale, const std::u16string* zone)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes the time style first and the date style second, so UDAT_NONE is what drops the
    // time of day. The zone goes in with its explicit length; -1 accompanies the null pointer.
    std::unique_ptr<UDateFormat, UDateFormatClose> format(
        udat_open(UDAT_NONE, UDAT_MEDIUM, locale, zone ? reinterpret_cast<const UChar*>(zone->data()) : nullptr,
                  zone ? static_cast<int32_t>(zone->size()) : -1, nullptr, -1, &status));
    if (U_FAILURE(status) || !format) {
        return {};
    }
    std::array<UChar, 128> buffer{};
    // Clears any warning left by opening, such as a fallback to another locale, so that the next
    // check speaks of formatting alone.
    status = U_ZERO_ERROR;
    // ICU counts in milliseconds, so 1.5 seconds after the epoch is passed as 1500.0.
    const int32_t length = udat_format(format.get(), date.secondsSince1970 * 1000.0, buffer.data(),
                                       static_cast<int32_t>(buffer.size()), nullptr, &status);
    // Text over 128 units is an overflow error and gives an empty string rather than a cut one.
    // Exactly 128 units leaves no room for a terminator, which ICU reports as a warning; that
    // passes, because the text is built from length.
    if (U_FAILURE(status) || length < 0 || length > static_cast<int32_t>(buffer.size())) {
        return {};
    }
    return utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(length)));
}

// Grouping and decimal signs follow the locale: 1234.5 reads "1,234.5" in en_US and "1.234,5" in
// de_DE.
std::string formatNumber(double number, const char* locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, UNumberFormatClose> format(
        unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status));
    if (U_FAILURE(status) || !format) {
        return {};
    }
    // The platform's default style shows every significant fraction digit a
    // double carries rather than ICU's default of three.
    unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, 17);
    std::array<UChar, 128> buffer{};
    status = U_ZERO_ERROR;
    const int32_t length
        = unum_formatDouble(format.get(), number, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (U_FAILURE(status) || length < 0 || length > static_cast<int32_t>(buffer.size())) {
        return {};
    }
    return utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(length)));
}

// The indexes given to std::get must agree with the order of Case and of the variant's
// alternatives, since kind() is just the variant's index. The locale matters to dates and numbers,
// the zone to dates alone.
std::string displayTextOf(const FieldValue& value, const char* locale, const std::u16string* zone)
{
    switch (value.kind()) {
    case FieldValue::Case::text: return std::get<0>(value.value);
    case FieldValue::Case::date: return formatDate(std::get<1>(value.value), locale, zone);
    case FieldValue::Case::number: return formatNumber(std::get<2>(value.value), locale);
    case FieldValue::Case::boolean: return std::get<3>(value.value) ? "Yes" : "No";
    case FieldValue::Case::attachment: return std::get<4>(value.value).filename;
    }
    // Reached only when kind() is none of the five cases.
    return {};
}

} // namespace

std::string_view rawValue(ItemKind kind) { return row(kind).raw; }

std::optional<ItemKind> itemKindFromRawValue(std::string_view raw)
{
    // The index of the matching row is the enumerator: "visa" is found at index 4, the value of
    // ItemKind::visa.
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (kKinds[i].raw == raw) {
            return static_cast<ItemKind>(i);
        }
    }
    return std::nullopt;
}

const std::vector<ItemKind>& allItemKinds()
{
    // Built once, on the first call, and kept for the rest of the program, so callers may hold the
    // returned reference.
    static const std::vector<ItemKind> kinds = [] {
        std::vector<ItemKind> out;
        for (std::size_t i = 0; i < kKinds.size(); ++i) {
            out.push_back(static_cast<ItemKind>(i));
        }
        return out;
    }();
    return kinds;
}

const std::vector<ItemKind>& addableItemKinds()
{
    static const std::vector<ItemKind> kinds = [] {
        std::vector<ItemKind> out = allItemKinds();
        // Works on a copy, so the full list keeps its seventeen kinds while this one holds
        // sixteen.
        std::erase(out, ItemKind::signedDocument);
        return out;
    }();
    return kinds;
}

std::string_view displayName(ItemKind kind) { return row(kind).displayName; }
bool isSecret(ItemKind kind) { return row(kind).secret; }
bool isIdentityDocument(ItemKind kind) { return row(kind).identityDocument; }

// The ranks do not follow the variant's order: ChipVerified is declared before WalletVerified and
// IssuerAttested yet outranks both. operator< and strongestIndependentProvenance depend on these
// numbers. The visitor has no catch-all, so a new alternative fails to compile until it is given a
// rank.
int Provenance::strength() const
{
    struct Visit {
        int operator()(const SelfEntered&) const { return 0; }
        int operator()(const SelfCaptured&) const { return 1; }
        int operator()(const PeerAttested&) const { return 2; }
        int operator()(const ChipVerified&) const { return 5; }
        int operator()(const WalletVerified&) const { return 3; }
        int operator()(const IssuerAttested&) const { return 4; }
    };
    return std::visit(Visit{}, value);
}

// A peer's attestation does not count, although it ranks above what the person entered or scanned.
// The three alternatives accepted here are those with strength 3 to 5.
bool Provenance::isIndependent() const
{
    return std::holds_alternative<ChipVerified>(value) || std::holds_alternative<WalletVerified>(value)
           || std::holds_alternative<IssuerAttested>(value);
}

std::string Provenance::displayText() const
{
    struct Visit {
        std::string operator()(const SelfEntered&) const { return "You entered this"; }
        std::string operator()(const SelfCaptured&) const { return "You scanned this"; }
        std::string operator()(const PeerAttested& p) const { return "Vouched for by " + p.mark; }
        std::string operator()(const ChipVerified& p) const { return "Read from the chip and confirmed by " + p.issuer; }
        std::string operator()(const WalletVerified&) const { return "Confirmed by your ID in Apple Wallet"; }
        std::string operator()(const IssuerAttested& p) const { return "Confirmed by " + p.issuer; }
    };
    return std::visit(Visit{}, value);
}

Canonical::ClaimTier Provenance::tier() const
{
    using Canonical::ClaimTier;
    struct Visit {
        ClaimTier operator()(const SelfEntered&) const { return ClaimTier::selfAsserted; }
        ClaimTier operator()(const SelfCaptured&) const { return ClaimTier::selfCaptured; }
        ClaimTier operator()(const PeerAttested&) const { return ClaimTier::peerAttested; }
        ClaimTier operator()(const ChipVerified&) const { return ClaimTier::chipVerified; }
        ClaimTier operator()(const WalletVerified&) const { return ClaimTier::walletVerified; }
        ClaimTier operator()(const IssuerAttested&) const { return ClaimTier::issuerAttested; }
    };
    return std::visit(Visit{}, value);
}

std::string FieldValue::displayText() const { return displayTextOf(*this, nullptr, nullptr); }

// zone is a local that is passed by pointer; it stays alive until displayTextOf has returned its
// own string.
std::string FieldValue::displayText(const std::string& locale, const std::string& timeZone) const
{
    const std::u16string zone = utf16(timeZone);
    return displayTextOf(*this, locale.c_str(), &zone);
}

std::string_view rawValue(SignedCredential::Format format) { return kFormats[static_cast<std::size_t>(format)]; }

std::optional<SignedCredential::Format> credentialFormatFromRawValue(std::string_view raw)
{
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        if (kFormats[i] == raw) {
            return static_cast<SignedCredential::Format>(i);
        }
    }
    return std::nullopt;
}

// The kind's name replaces only an absent title; an empty string that is present is kept. Both
// timestamps are taken as given, without comparing them or reading a clock.
VaultItem VaultItem::make(Uuid id, ItemKind kind, std::optional<std::string> title, std::optional<std::string> issuer,
                          std::optional<Date> issuedOn, std::optional<Date> expiresOn, std::vector<Field> fields,
                          std::optional<SignedCredential> signedCredential, std::optional<std::string> deviceKeyTag,
                          Date createdAt, Date updatedAt)
{
    VaultItem item;
    item.id = id;
    item.kind = kind;
    item.title = title ? std::move(*title) : std::string(displayName(kind));
    item.issuer = std::move(issuer);
    item.issuedOn = issuedOn;
    item.expiresOn = expiresOn;
    item.fields = std::move(fields);
    item.signedCredential = std::move(signedCredential);
    item.deviceKeyTag = std::move(deviceKeyTag);
    item.createdAt = createdAt;
    item.updatedAt = updatedAt;
    return item;
}

// The pointer refers into fields, so it is valid only while the item lives and that vector is not
// changed. It is null when no key matches.
const Field* VaultItem::field(std::string_view key) const
{
    for (const Field& field : fields) {
        if (field.key == key) {
            return &field;
        }
    }
    return nullptr;
}

std::optional<Provenance> VaultItem::strongestIndependentProvenance() const
{
    std::optional<Provenance> best;
    for (const Field& field : fields) {
        if (!field.provenance.isIndependent()) {
            continue;
        }
        // The strict comparison keeps the earlier field on a tie: with strengths 3, 5, 5 the
        // second field's provenance is returned.
        if (!best || best->strength() < field.provenance.strength()) {
            best = field.provenance;
        }
    }
    return best;
}

// An expiry equal to now is not yet expired. Test the inner value: the optional itself is true
// whenever there is an expiry date, even one still ahead.
std::optional<bool> VaultItem::isExpired(Date now) const
{
    if (!expiresOn) {
        return std::nullopt;
    }
    return *expiresOn < now;
}

} // namespace velmora
