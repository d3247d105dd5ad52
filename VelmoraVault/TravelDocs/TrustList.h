#pragma once

#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/TravelDocs/CSCAMasterList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// The country signing CA certificates that passive authentication trusts: one
// CSCA master list in a folder, beside a record ("PROVENANCE.json") of where
// it came from and what it must look like. Loading proves the files are the
// ones recorded, has the list parsed with its publisher checked against the
// recorded root, and keeps the usable anchors. Immutable once loaded.
struct TrustList {
    struct Provenance {
        std::string name;
        std::string publisher;
        std::string page;
        std::string source;
        Date retrieved;
        std::string list;
        std::string listSHA256;
        std::int64_t listBytes = 0;
        std::optional<std::string> signedAt;
        std::string root;
        std::string rootSubject;
        std::string rootSHA256;
        std::string rootSource;
        std::string rootFingerprintPage;
        std::int64_t entries = 0;
        std::int64_t acceptedByOpenSSL = 0;
        std::int64_t countries = 0;
        std::string licence;
        std::string licenceSource;

        friend bool operator==(const Provenance&, const Provenance&) = default;

        // The record's JSON. Throws Failure (unreadableProvenance).
        static Provenance decode(const Bytes& json);
        Bytes encode() const;
    };

    // Carries no sentence of its own; its text is the case name with its values.
    class Failure : public Error {
    public:
        enum class Case { missingFile, unreadableProvenance, digestMismatch, countDisagrees, noTrustFolder, unsignedList };

        static Failure missingFile(std::string name);
        static Failure unreadableProvenance(std::string description);
        static Failure digestMismatch(std::string expected, std::string actual);
        static Failure countDisagrees(std::int64_t recorded, std::int64_t parsed);
        static Failure noTrustFolder();
        // The master list carries no signing time.
        static Failure unsignedList();

        Case kind() const noexcept { return m_case; }
        // The file name, the description, or the expected digest.
        const std::string& detail() const noexcept { return m_detail; }
        const std::string& actual() const noexcept { return m_actual; }
        std::int64_t recorded() const noexcept { return m_recorded; }
        std::int64_t parsed() const noexcept { return m_parsed; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && a.m_detail == b.m_detail && a.m_actual == b.m_actual &&
                   a.m_recorded == b.m_recorded && a.m_parsed == b.m_parsed;
        }

    private:
        Failure(Case kind, std::string detail, std::string actual, std::int64_t recorded, std::int64_t parsed);
        Case m_case;
        std::string m_detail;
        std::string m_actual;
        std::int64_t m_recorded = 0;
        std::int64_t m_parsed = 0;
    };

    Provenance provenance;
    CSCAMasterList::Contents contents;
    Date issued;

    // Throws Failure or CSCAMasterList::Failure. Never writes the folder.
    static TrustList load(const std::filesystem::path& folder);

    const std::vector<X509Certificate>& anchors() const { return contents.certificates; }
    const std::vector<std::string>& unreachableCountries() const { return contents.unreachableCountries; }
    // "230 usable anchors of 241 entries, covering 80 of 82 countries".
    std::string coverage() const;
    // Seconds from the list's signing to now; negative when it lies ahead.
    double age(Date now) const { return now.secondsSince(issued); }
    std::int64_t ageInDays(Date now) const;
    bool isOlder(std::int64_t days, Date now) const;
    // "the <name> of 5 March 2025".
    std::string issuedPhrase() const;
    // The warning for a list older than the days, or nothing.
    std::optional<std::string> staleWarning(Date now, std::int64_t days) const;
};

// The application's trust list: the folder "Trust" inside a bundle folder,
// loaded once per process.
struct BundledTrustList {
    using Outcome = std::variant<TrustList, std::exception_ptr>;

    // Throws what TrustList::load throws; noTrustFolder without the folder.
    static TrustList load(const std::filesystem::path& bundle);

    // The outcome of the first call in the process, success or failure,
    // whatever bundle later calls name. A failure is never retried.
    static const Outcome& shared(const std::filesystem::path& bundle);

    // The application's own bundle: its data folder.
    static std::filesystem::path applicationBundle();
};

} // namespace velmora
