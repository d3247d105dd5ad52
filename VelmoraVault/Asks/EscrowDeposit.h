#pragma once

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

class X509Certificate;

// The details deposited for one official check: the values sent per claim
// key, the tier each was answered at, the signed documents that stand behind
// them and the grant they were made for. Its one wire form is a compact JSON
// object with sorted keys ("v" 2); an older flat object of strings is still
// read as values alone. Plain values; usable from any thread.
struct EscrowDeposit {
    // The failure of reading or checking evidence; the text is the sentence
    // (for checks, a lower-case reason fragment).
    class Failure : public Error {
    public:
        using Error::Error;
        const std::string& description() const noexcept { return sentence(); }
        friend bool operator==(const Failure& a, const Failure& b) { return a.sentence() == b.sentence(); }
    };

    // The grant a deposit was made for.
    struct GrantBinding {
        std::string grantID;
        std::string subjectLocator;
        std::string processorLocator;
        std::string relyingLocator;
        std::string task;
        // Sorted by UTF-16 code units when made; as received when read.
        std::vector<std::string> fields;

        // Stores the texts unchanged and the fields sorted.
        static GrantBinding make(std::string grantID, std::string subjectLocator, std::string processorLocator,
                                 std::string relyingLocator, std::string task, std::vector<std::string> fields);

        friend bool operator==(const GrantBinding&, const GrantBinding&) = default;
    };

    // One signed document and the claim keys it stands behind.
    struct Evidence {
        SignedCredential::Format format = SignedCredential::Format::icao9303;
        // The credential's raw signed bytes (for a passport, EF.SOD).
        Bytes signedBytes;
        std::map<std::int64_t, Bytes> files;
        // Sorted by UTF-16 code units.
        std::vector<std::string> covers;
        std::string issuer;

        friend bool operator==(const Evidence&, const Evidence&) = default;
    };

    // What a verified document says.
    struct Examined {
        std::string issuer;
        bool trusted = false;
        std::map<std::string, std::string> fields;

        friend bool operator==(const Examined&, const Examined&) = default;
    };

    // The judgement of one deposited value.
    struct Verdict {
        enum class Case { issuerVerified, signedUntrusted, contradicted, notInDocument, evidenceInvalid, unsupported };

        Case kind = Case::unsupported;
        // The issuer, what the document says, or the reason; empty otherwise.
        std::string text;
        // For unsupported: the tier the sender claimed, if any.
        std::optional<Canonical::ClaimTier> claimed;

        static Verdict issuerVerified(std::string issuer) { return {Case::issuerVerified, std::move(issuer), {}}; }
        static Verdict signedUntrusted(std::string issuer) { return {Case::signedUntrusted, std::move(issuer), {}}; }
        static Verdict contradicted(std::string documentSays)
        {
            return {Case::contradicted, std::move(documentSays), {}};
        }
        static Verdict notInDocument() { return {Case::notInDocument, {}, {}}; }
        static Verdict evidenceInvalid(std::string reason) { return {Case::evidenceInvalid, std::move(reason), {}}; }
        static Verdict unsupported(std::optional<Canonical::ClaimTier> claimed) { return {Case::unsupported, {}, claimed}; }

        bool isIssuerVerified() const { return kind == Case::issuerVerified; }
        // The English sentence shown for the verdict.
        std::string sentence() const;

        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    std::map<std::string, std::string> values;
    std::map<std::string, Canonical::ClaimTier> provenance;
    std::vector<Evidence> evidence;
    std::optional<GrantBinding> grant;

    friend bool operator==(const EscrowDeposit&, const EscrowDeposit&) = default;

    // Answers each asked key (in order) in disclose mode from the items; keys
    // answered with a text are deposited with their tier, and a field answered
    // from an item whose credential carries files brings that credential as
    // evidence (one entry per item, ordered by the item id's upper-case text).
    // No grant. Never fails.
    static EscrowDeposit fromItems(const std::vector<std::string>& fields, const std::vector<VaultItem>& items,
                                   Date now);

    // The wire form: compact JSON, sorted keys, "/" unescaped.
    Bytes wireData() const;
    // Reads the wire form or the flat form. Throws Failure for evidence that
    // does not read, Canonical::DecodingError when neither form reads.
    static EscrowDeposit fromWireData(const Bytes& data);

    // One verdict per deposited value, judged against the anchors at `at`.
    // Never fails.
    std::map<std::string, Verdict> examine(const std::vector<X509Certificate>& anchors, Date at) const;
    // Checks one document; its failure comes back as a value.
    static std::variant<Examined, Failure> examineEvidence(const Evidence& evidence,
                                                           const std::vector<X509Certificate>& anchors, Date at);
};

} // namespace velmora
