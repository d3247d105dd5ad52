#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/TravelDocs/DER.h"
#include "VelmoraVault/TravelDocs/X509Certificate.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// Shows that what was read from a chip is what its issuing state signed: the
// document security object (a CMS SignedData over the list of data-group
// hashes) is parsed, its signature and content digest verified, every data
// group read compared with its listed hash, and the document signer's
// certificate evaluated against the trust anchors the caller gives. Every
// operation is a pure function of its arguments.
struct PassiveAuthentication {
    // Carries no sentence: the layer above words it.
    class Failure : public Error {
    public:
        enum class Case {
            unsupportedAlgorithm,
            unsupportedKey,
            malformed,
            notASecurityObject,
            noSignerCertificate,
            signatureInvalid,
            contentDigestMismatch,
        };

        static Failure unsupportedAlgorithm(std::string identifier);
        static Failure unsupportedKey(std::string summary);
        static Failure malformed(std::string reason);
        static Failure notASecurityObject();
        static Failure noSignerCertificate();
        static Failure signatureInvalid();
        static Failure contentDigestMismatch();

        Case kind() const noexcept { return m_case; }
        // The identifier, the certificate's summary or the reason; empty for
        // the cases without a payload.
        const std::string& detail() const noexcept { return m_detail; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_detail == b.m_detail;
        }

    private:
        Failure(Case kind, std::string detail, std::string text);
        Case m_case;
        std::string m_detail;
    };

    struct SecurityObject {
        // Data-group number to the hash listed for it.
        std::map<int, Bytes> hashes;
        std::string hashAlgorithm;
        // The DER of the LDS security object.
        Bytes content;
        std::optional<Bytes> signerCertificate;
        // What the signature covers: the signed attributes re-tagged as a SET,
        // or the content when there are none.
        Bytes signedBytes;
        Bytes signature;
        std::string signatureAlgorithm;
        // The complete encoding of what follows the signature algorithm's
        // identifier (RSASSA-PSS carries its hash, mask and salt there);
        // absent when nothing does.
        std::optional<Bytes> signatureParameters;
        std::string signerDigestAlgorithm;
        std::optional<Bytes> declaredContentDigest;

        friend bool operator==(const SecurityObject&, const SecurityObject&) = default;

        // Parses EF.SOD, with or without its application tag 77. Throws Failure.
        static SecurityObject parse(const Bytes& sod);
    };

    struct Report {
        std::string issuer;
        std::optional<std::string> trustAnchor;
        Date verifiedAt;
        bool signatureVerified = false;
        bool dataGroupsIntact = true;
        // None when no anchors were given.
        std::optional<bool> chainedToTrustedRoot;
        std::vector<int> unreadGroups;
        std::vector<int> unsignedGroups;
        std::optional<std::string> signerCountry;
        std::optional<std::string> anchorCountry;

        friend bool operator==(const Report&, const Report&) = default;

        // The one sentence for the person.
        std::string summary() const;
        bool isFullyVerified() const;
    };

    // A signature algorithm this side can run: the hash and the key family,
    // and for RSASSA-PSS the mask function's hash and the salt length.
    struct SignatureAlgorithm {
        enum class Scheme { rsaPKCS1v15, rsaPSS, ecdsa };
        Scheme scheme = Scheme::rsaPKCS1v15;
        // The digest's dotted identifier.
        std::string digest;
        // RSASSA-PSS only: MGF1's digest (dotted) and the salt in bytes.
        std::string maskDigest;
        int saltLength = 0;

        friend bool operator==(const SignatureAlgorithm&, const SignatureAlgorithm&) = default;
    };

    // Verifies the signature, the content digest and the data groups (number
    // to the whole file as read), and evaluates the signer against the
    // anchors at the date. Throws Failure when the signature cannot be
    // evaluated at all; everything else is recorded in the report.
    static Report verify(const SecurityObject& object, const std::map<int, Bytes>& files,
                         const std::vector<X509Certificate>& anchors, Date at);

    // The signature algorithm of a signature identifier and a digest
    // identifier (the digest is only read for bare key-type identifiers).
    // RSASSA-PSS takes its hash, mask function and salt length from the
    // identifier's parameters when it has any (their complete encoding);
    // without them it uses the digest for both hashes and a salt as long as
    // the hash. Throws Failure (unsupportedAlgorithm).
    static SignatureAlgorithm signatureAlgorithm(const std::string& signature, const std::string& digest,
                                                 const std::optional<Bytes>& parameters = std::nullopt);

    // SHA-1, SHA-256, SHA-384 or SHA-512 by dotted identifier. Throws Failure
    // (unsupportedAlgorithm).
    static Bytes digest(const Bytes& data, const std::string& identifier);

    // Whether the certificate's key verifies the signature over the bytes.
    static bool verifySignature(const X509Certificate& certificate, const SignatureAlgorithm& algorithm,
                                const Bytes& signedBytes, const Bytes& signature);

    // The anchor that ends the certificate's verified path at the date, with
    // only the anchors trusted and no intermediates; nothing when there is none.
    static std::optional<X509Certificate> anchor(const X509Certificate& certificate,
                                                 const std::vector<X509Certificate>& anchors, Date at);

    // The subject's country (upper case) and common name, the last of each.
    static std::pair<std::optional<std::string>, std::optional<std::string>> subjectNames(const Bytes& der);

    // The messageDigest value among signed attributes, or nothing.
    static std::optional<Bytes> messageDigest(const Bytes& attributes);

    // The digest and signature algorithm identifiers of a SignerInfo's
    // children, with the signature algorithm's parameters, or nothing when
    // either identifier is missing.
    struct SignerAlgorithms {
        std::string digest;
        std::string signature;
        std::optional<Bytes> signatureParameters;
    };
    static std::optional<SignerAlgorithms> signerAlgorithms(const std::vector<DER::Element>& children);
};

} // namespace velmora
