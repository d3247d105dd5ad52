#pragma once

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The vocabulary of the person's details: items, their fields, the values and
// where each value came from. Plain values; the item store seals them as JSON
// (ItemJson.h).
namespace velmora {

enum class ItemKind : std::uint8_t {
    passport,
    driversLicence,
    nationalID,
    residencePermit,
    visa,
    birthCertificate,
    schoolID,
    professionalCertification,
    membership,
    backgroundCheck,
    insurance,
    recoveryPhrase,
    oneTimeCodeSeed,
    password,
    secureNote,
    paymentCard,
    signedDocument,
};

// The stored word of a kind: its case name, except "signed_document".
std::string_view rawValue(ItemKind kind);
// Exactly one of the seventeen stored words (case-sensitive); none otherwise.
std::optional<ItemKind> itemKindFromRawValue(std::string_view raw);
// All seventeen kinds in declaration order.
const std::vector<ItemKind>& allItemKinds();
// The kinds the person may add by hand: every kind but signedDocument.
const std::vector<ItemKind>& addableItemKinds();
std::string_view displayName(ItemKind kind);
bool isSecret(ItemKind kind);
bool isIdentityDocument(ItemKind kind);

// Where one detail came from.
struct Provenance {
    struct SelfEntered {
        friend bool operator==(const SelfEntered&, const SelfEntered&) = default;
    };
    struct SelfCaptured {
        Date capturedAt;
        friend bool operator==(const SelfCaptured&, const SelfCaptured&) = default;
    };
    struct PeerAttested {
        std::string mark;
        Date at;
        friend bool operator==(const PeerAttested&, const PeerAttested&) = default;
    };
    struct ChipVerified {
        std::string issuer;
        Date verifiedAt;
        std::string documentType;
        friend bool operator==(const ChipVerified&, const ChipVerified&) = default;
    };
    struct WalletVerified {
        Date verifiedAt;
        friend bool operator==(const WalletVerified&, const WalletVerified&) = default;
    };
    struct IssuerAttested {
        std::string issuer;
        Date at;
        std::optional<Date> expires;
        friend bool operator==(const IssuerAttested&, const IssuerAttested&) = default;
    };

    // Alternatives in declaration order.
    using Value = std::variant<SelfEntered, SelfCaptured, PeerAttested, ChipVerified, WalletVerified, IssuerAttested>;
    Value value;

    // 0 (self-entered) to 5 (chip-verified).
    int strength() const;
    // Whether someone other than the person confirmed the detail.
    bool isIndependent() const;
    std::string displayText() const;
    // The tier an answer drawn from this detail carries.
    Canonical::ClaimTier tier() const;

    friend bool operator==(const Provenance&, const Provenance&) = default;
    // Provenances are ranked by strength alone: two of one strength are
    // neither below one another nor, unless their payloads match, equal.
    friend bool operator<(const Provenance& a, const Provenance& b) { return a.strength() < b.strength(); }
};

struct AttachmentRef {
    Uuid id;
    std::string filename;
    std::string mimeType;
    std::int64_t byteCount = 0;

    friend bool operator==(const AttachmentRef&, const AttachmentRef&) = default;
};

// One field's value. Numbers compare as floating point, so 0 equals -0 and a
// NaN equals nothing.
struct FieldValue {
    enum class Case { text, date, number, boolean, attachment };
    using Value = std::variant<std::string, Date, double, bool, AttachmentRef>;
    Value value;

    static FieldValue text(std::string text) { return FieldValue{Value(std::in_place_index<0>, std::move(text))}; }
    static FieldValue date(Date date) { return FieldValue{Value(std::in_place_index<1>, date)}; }
    static FieldValue number(double number) { return FieldValue{Value(std::in_place_index<2>, number)}; }
    static FieldValue boolean(bool flag) { return FieldValue{Value(std::in_place_index<3>, flag)}; }
    static FieldValue attachment(AttachmentRef ref) { return FieldValue{Value(std::in_place_index<4>, std::move(ref))}; }

    Case kind() const { return static_cast<Case>(value.index()); }
    const AttachmentRef* attachmentRef() const { return std::get_if<AttachmentRef>(&value); }

    // The text shown for the value in the current locale and time zone: dates
    // in the abbreviated style without time, numbers in the locale's decimal
    // form, "Yes"/"No" in every locale, an attachment's file name.
    std::string displayText() const;
    // The same for a given ICU locale ("en_US") and zone ("UTC").
    std::string displayText(const std::string& locale, const std::string& timeZone) const;

    friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

struct Field {
    Uuid id;
    std::string key;
    std::string label;
    FieldValue value;
    Provenance provenance;
    bool hasBeenDisclosed = false;

    friend bool operator==(const Field&, const Field&) = default;
};

struct SignedCredential {
    enum class Format : std::uint8_t { icao9303, mdoc, w3cVC, walletVerification };

    Format format = Format::icao9303;
    Bytes raw;
    // The numbered files the signed object covers.
    std::map<std::int64_t, Bytes> files;
    std::string issuerName;
    std::optional<Date> lastVerifiedAt;
    std::optional<std::string> trustAnchor;

    friend bool operator==(const SignedCredential&, const SignedCredential&) = default;
};

std::string_view rawValue(SignedCredential::Format format);
std::optional<SignedCredential::Format> credentialFormatFromRawValue(std::string_view raw);

// One stored item. Items have no equality: they are told apart by id.
struct VaultItem {
    Uuid id;
    ItemKind kind = ItemKind::secureNote;
    std::string title;
    std::optional<std::string> issuer;
    std::optional<Date> issuedOn;
    std::optional<Date> expiresOn;
    std::vector<Field> fields;
    Date createdAt;
    Date updatedAt;
    std::optional<SignedCredential> signedCredential;
    // Carried unchanged; nothing in the system sets or reads it.
    std::optional<std::string> deviceKeyTag;

    // An item without a title takes its kind's display name.
    static VaultItem make(Uuid id, ItemKind kind, std::optional<std::string> title, std::optional<std::string> issuer,
                          std::optional<Date> issuedOn, std::optional<Date> expiresOn, std::vector<Field> fields,
                          std::optional<SignedCredential> signedCredential, std::optional<std::string> deviceKeyTag,
                          Date createdAt, Date updatedAt);

    // The first field with exactly this key.
    const Field* field(std::string_view key) const;
    // The earliest of the strongest chip-, wallet- or issuer-confirmed
    // provenances among the fields; none when no field has one.
    std::optional<Provenance> strongestIndependentProvenance() const;
    // None without an expiry date; otherwise whether it lies before `now`.
    std::optional<bool> isExpired(Date now) const;
};

} // namespace velmora
