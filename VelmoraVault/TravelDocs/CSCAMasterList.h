#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/TravelDocs/X509Certificate.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// A CSCA master list: a CMS SignedData whose content is a version and a set of
// country signing CA certificates, collected and signed by a publisher. Read
// into the certificates usable here as trust anchors, the entries that are
// not with the reason for each, the countries covered, and the outcome of the
// publisher check against pinned roots. Every operation is a pure function of
// its arguments and the files it reads.
struct CSCAMasterList {
    // The SignedData as read.
    struct Envelope {
        Bytes content;
        std::vector<Bytes> embedded;
        Bytes signedBytes;
        std::optional<Bytes> declaredContentDigest;
        Bytes signature;
        std::string signatureAlgorithm;
        std::optional<Bytes> signatureParameters;
        std::string digestAlgorithm;
        std::optional<Date> signedAt;

        friend bool operator==(const Envelope&, const Envelope&) = default;

        // Throws Failure (notAMasterList).
        static Envelope parse(const Bytes& list);
    };

    struct Rejection {
        std::string country;
        std::string commonName;
        std::string reason;

        friend bool operator==(const Rejection&, const Rejection&) = default;
    };

    struct Contents {
        std::vector<X509Certificate> certificates;
        std::vector<Rejection> rejected;
        std::vector<Rejection> unsupported;
        std::vector<std::string> countries;
        std::vector<std::string> unreachableCountries;
        std::optional<Date> signedAt;
        std::optional<std::string> signedBy;
        std::optional<bool> publisherVerified;
        std::optional<std::string> publisherNote;

        std::size_t entryCount() const { return certificates.size() + rejected.size() + unsupported.size(); }
    };

    // Carries no sentence of its own; its text is the case name with its value.
    class Failure : public Error {
    public:
        enum class Case { notAMasterList, truncated, empty, notSignedByPublisher };

        static Failure notAMasterList(std::string reason);
        static Failure truncated(std::size_t after);
        static Failure empty();
        static Failure notSignedByPublisher();

        Case kind() const noexcept { return m_case; }
        const std::string& reason() const noexcept { return m_reason; }
        std::size_t after() const noexcept { return m_after; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_reason == b.m_reason && a.m_after == b.m_after;
        }

    private:
        Failure(Case kind, std::string reason, std::size_t after, std::string text);
        Case m_case;
        std::string m_reason;
        std::size_t m_after;
    };

    // The three outcomes of the publisher check.
    struct Verified {
        X509Certificate signer;
    };
    struct Unverifiable {
        std::string note;
    };
    struct Refused {};
    using PublisherOutcome = std::variant<Verified, Unverifiable, Refused>;

    // The whole list, its publisher checked against the roots at the date
    // (the list's signing time when none is given, else now). Throws Failure.
    static Contents parse(const Bytes& list, const std::vector<X509Certificate>& roots,
                          std::optional<Date> at = std::nullopt);

    static PublisherOutcome checkPublisher(const std::vector<X509Certificate>& roots, Date at,
                                           const Envelope& envelope);

    // The signing-time attribute among signed attributes, or nothing.
    static std::optional<Date> signingTime(const Bytes& attributes);

    // The usable certificates of a list whose publisher is not checked.
    // Throws Failure.
    static std::vector<X509Certificate> certificates(const Bytes& list);

    // One certificate per PEM or DER file of the folder; whatever cannot be
    // read is left out.
    static std::vector<X509Certificate> certificatesInFolder(const std::filesystem::path& folder);
};

} // namespace velmora
