#pragma once

#include "VelmoraVault/Documents/DocumentDraft.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Uuid;
struct VaultItem;

// What a document signature covers.
struct DocumentSignFields {
    std::string locator;
    std::string entryID;
    std::string docSHA256;
    std::string textSHA256;
    std::string title;
    std::int64_t pages = 0;
    std::string firstLine;
    std::string lastLine;
    std::string presence;
    std::string signedAt;

    static const std::string_view tag;

    // The canonical signing bytes of the tag and the fields, the entry id
    // lower-cased and the pages in decimal.
    Bytes statement() const;

    friend bool operator==(const DocumentSignFields&, const DocumentSignFields&) = default;
};

// A signed document: one self-contained record that anyone can verify
// offline against the signer's device keys. Members are the file's keys.
struct SignedDocument {
    static constexpr std::string_view currentFormat = "velmora.document/v1";
    // The presence words a record may carry.
    static const std::vector<std::string_view>& presenceValues();

    std::string format;
    std::string locator;
    std::string entry_id;
    std::string code;
    std::string doc_sha256;
    std::string text_sha256;
    std::string text;
    std::string title;
    std::int64_t pages = 0;
    std::string first_line;
    std::string last_line;
    std::string presence;
    std::string signed_at;
    std::string domain;
    std::string statement_b64url;
    std::string signature_b64url;

    // Whether a record holds, and if not the first check it failed.
    struct Verdict {
        class Problem : public Error {
        public:
            // In the order verification checks them.
            enum class Case {
                badFormat,
                wrongMark,
                codeMismatch,
                badEncoding,
                badTime,
                badPresence,
                notCanonical,
                textHash,
                lines,
                pages,
                signatureBlock,
                statementMismatch,
                unknownEntry,
                signature,
            };
            explicit Problem(Case kind);
            Case kind() const noexcept { return m_case; }
            // "bad-format", "wrong-mark", ...: the reason a checker gives.
            std::string_view rawValue() const noexcept { return rawValueOf(m_case); }
            static std::string_view rawValueOf(Case kind) noexcept;
            static std::optional<Problem> fromRawValue(std::string_view raw);
            friend bool operator==(const Problem& a, const Problem& b) { return a.m_case == b.m_case; }

        private:
            Case m_case;
        };

        // None for a record that verified.
        std::optional<Problem::Case> problem;

        static Verdict verified() { return {}; }
        static Verdict refused(Problem::Case kind) { return {kind}; }
        bool isVerified() const noexcept { return !problem; }
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    // One device key of the signer's mark: its roster entry id and its P-256
    // public key as DER SubjectPublicKeyInfo.
    struct DeviceKey {
        std::string entryID;
        Bytes publicKey;
    };

    // Signs the statement bytes, returning a P-256 ECDSA signature in DER or
    // raw r||s. May throw; its error leaves `sign` unchanged.
    using Signer = std::function<Bytes(const Bytes& statement)>;

    // The record of a draft signed by `signer`. Throws the signer's error, or
    // Verdict::Problem(signature) when its bytes are no P-256 signature.
    static SignedDocument sign(const DocumentDraft& draft, std::string_view locator, std::string_view entryID,
                               std::string_view presence, std::string_view signedAt, const Signer& signer);

    DocumentSignFields fields() const;

    // Every check in order; the first that fails names the problem. Never
    // throws. `expectedCode` may be in either case.
    Verdict verify(std::string_view expectedLocator, const std::optional<std::string>& expectedCode,
                   const std::vector<DeviceKey>& deviceKeys) const;

    // The file: one compact JSON object, keys sorted, "/" unescaped, UTF-8.
    Bytes jsonData() const;
    // Reads a file: all sixteen keys with their types, other keys ignored.
    // Throws JsonReader::Unreadable for malformed JSON, a missing key or a
    // wrongly typed value (pages must be a whole number in 64 bits).
    static SignedDocument fromJSON(std::string_view json);
    static SignedDocument fromJSON(const Bytes& json);
    // The code followed by ".velmora-document.json".
    std::string fileName() const;

    // Kept among the person's details (DocumentAnswering.h): the key of the
    // item field that holds the whole file, the only field read back.
    static constexpr std::string_view recordFieldKey = "record";
    // The item of this record: kind signedDocument, the title, and the fields
    // code (grouped), signed_at, pages and record, each self-entered and not
    // disclosed. Throws when the file cannot be written.
    VaultItem vaultItem(const Uuid& id, Date at) const;
    // The record an item holds; none for an item of another kind, one without
    // a "record" text field, or one whose record no longer reads.
    static std::optional<SignedDocument> fromItem(const VaultItem& item);
    // The first of the items that keeps this document (the same statement).
    std::optional<VaultItem> keptIn(const std::vector<VaultItem>& items) const;

    friend bool operator==(const SignedDocument&, const SignedDocument&) = default;
};

} // namespace velmora

template <>
struct std::hash<velmora::SignedDocument> {
    std::size_t operator()(const velmora::SignedDocument& d) const noexcept;
};
