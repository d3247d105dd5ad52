/*
 * Reads a CMS-signed list of country signing certificates and sorts its entries into usable,
 * unsupported and refused ones. parse takes the envelope apart first, then has checkPublisher
 * judge the list's signature, and opens the signed content after that. A refused signature ends
 * the parse, while one that could not be checked leaves a note and the certificates are still
 * returned. certificatesInFolder is a separate route that loads single certificates from files and
 * passes over those it cannot use.
 */
#include "VelmoraVault/TravelDocs/CSCAMasterList.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"
#include "VelmoraVault/TravelDocs/SignedData.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <system_error>

namespace velmora {

namespace {

// A master list is a few megabytes; a file past this is not one.
constexpr std::size_t kLargestCertificateFile = 64 * 1024 * 1024;

using signeddata::children;

const char* const kUnknownAuthority = "unknown authority";
const char* const kSigningTimeOID = "1.2.840.113549.1.9.5";
const char* const kRefusedEncoding = "this platform's X.509 parser refused the encoding";
const char* const kExplicitCurve = "this platform will not load the public key, which names its elliptic curve by "
                                   "writing the parameters out rather than by OID";
const char* const kNoEmbeddedKey = "this platform will not load the key of any certificate the list carries";

// The reason shows up in the text of notAMasterList alone, and the entry count in that of
// truncated alone.
std::string failureText(CSCAMasterList::Failure::Case kind, const std::string& reason, std::size_t after)
{
    using Case = CSCAMasterList::Failure::Case;
    switch (kind) {
    case Case::notAMasterList: return "notAMasterList(\"" + reason + "\")";
    case Case::truncated: return "truncated(after: " + std::to_string(after) + ")";
    case Case::empty: return "empty";
    case Case::notSignedByPublisher: return "notSignedByPublisher";
    }
    return {};
}

// Decimal digits only; anything else gives nothing.
std::optional<int> number(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // readTime passes two or four characters at a time, so the value stays at 9999 or below
        // and cannot overflow.
        value = value * 10 + (c - '0');
    }
    return value;
}

// Reads the two ASN.1 time forms, with a two-digit year when utc is set and a four-digit one
// otherwise. Gives nothing when the length, the closing Z or a digit is wrong.
std::optional<Date> readTime(const std::string& text, bool utc)
{
    const std::size_t yearDigits = utc ? 2 : 4;
    // Ten digits for month to second and the Z make 11 characters after the year, so the text must
    // be 13 or 15 long. Forms with fractions, a zone offset or no seconds fail here.
    if (text.size() != yearDigits + 11 || text.back() != 'Z') {
        return std::nullopt;
    }
    std::optional<int> year = number(std::string_view(text).substr(0, yearDigits));
    int fields[5];
    for (int i = 0; i < 5; ++i) {
        std::optional<int> field = number(std::string_view(text).substr(yearDigits + 2 * static_cast<std::size_t>(i), 2));
        if (!field) {
            return std::nullopt;
        }
        fields[i] = *field;
    }
    if (!year) {
        return std::nullopt;
    }
    // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
    if (utc) {
        *year += *year < 50 ? 2000 : 1900;
    }
    // Out-of-range fields roll over into the next unit, as a calendar
    // composing them would.
    const int months = fields[0] - 1;
    // Month 13 gives months = 12, hence January of the next year. Month 00 gives -1, hence
    // December of the year before; the separate negative branch is needed because C++ division
    // rounds toward zero.
    const std::int64_t year2 = *year + (months >= 0 ? months / 12 : (months - 11) / 12);
    const unsigned month = static_cast<unsigned>(((months % 12) + 12) % 12 + 1);
    // The day is added as an offset from the first of the month, so 31 February in a common year
    // lands on 3 March.
    const std::int64_t days = daysFromCivil(year2, month, 1) + fields[1] - 1;
    const double seconds = static_cast<double>(days) * 86400.0 + fields[2] * 3600.0 + fields[3] * 60.0 + fields[4];
    return Date{seconds};
}

std::string summaryOf(const X509Certificate& certificate)
{
    return certificate.subjectSummary().value_or(kUnknownAuthority);
}

// The text split at every line break: line feed, carriage return, and the
// other Unicode line and paragraph separators.
std::vector<std::string> lines(const std::string& text)
{
    // Starts with one empty line, so text without a break yields one entry. A carriage return
    // followed by a line feed yields an extra empty line, which does no harm where the lines are
    // joined again.
    std::vector<std::string> out(1);
    for (char32_t c : scalars(text)) {
        if (c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029) {
            out.emplace_back();
        } else {
            appendUTF8(out.back(), c);
        }
    }
    return out;
}

// Every element of the certificate set, to its last byte. Throws truncated,
// counting the entries read before the damaged one.
std::vector<DER::Element> readEntries(const Bytes& set)
{
    // The usual case, a whole run with no zero byte between entries, is read
    // in one linear pass.
    if (auto run = children(set)) {
        // The encoded sizes must add up to the whole set. If they do not, the run left bytes
        // unaccounted for, and the strict loop below decides whether those are damage.
        std::size_t consumed = 0;
        for (const DER::Element& e : *run) {
            consumed += e.encoded.size();
        }
        if (consumed == set.size()) {
            return std::move(*run);
        }
    }
    std::vector<DER::Element> entries;
    Bytes rest = set;
    while (!rest.empty()) {
        try {
            auto [element, after] = DER::read(rest);
            entries.push_back(std::move(element));
            rest = std::move(after);
        } catch (const DER::Failure&) {
            // The count is of complete entries: damage in the third one reports truncated(2).
            throw CSCAMasterList::Failure::truncated(entries.size());
        }
    }
    return entries;
}

} // namespace

CSCAMasterList::Failure::Failure(Case kind, std::string reason, std::size_t after, std::string text)
    : Error(std::move(text)), m_case(kind), m_reason(std::move(reason)), m_after(after)
{
}

CSCAMasterList::Failure CSCAMasterList::Failure::notAMasterList(std::string reason)
{
    // Built as a separate step because the next line moves reason away, and the order in which
    // arguments are evaluated is not fixed.
    std::string text = failureText(Case::notAMasterList, reason, 0);
    return Failure(Case::notAMasterList, std::move(reason), 0, std::move(text));
}
CSCAMasterList::Failure CSCAMasterList::Failure::truncated(std::size_t after)
{
    return Failure(Case::truncated, {}, after, failureText(Case::truncated, {}, after));
}
CSCAMasterList::Failure CSCAMasterList::Failure::empty()
{
    return Failure(Case::empty, {}, 0, failureText(Case::empty, {}, 0));
}
CSCAMasterList::Failure CSCAMasterList::Failure::notSignedByPublisher()
{
    return Failure(Case::notSignedByPublisher, {}, 0, failureText(Case::notSignedByPublisher, {}, 0));
}

// Collects what the signature check needs without judging any of it; that is left to
// checkPublisher. A missing structural part throws notAMasterList with the part named.
CSCAMasterList::Envelope CSCAMasterList::Envelope::parse(const Bytes& list)
{
    const auto signedData = signeddata::signedData(list);
    if (!signedData) {
        throw Failure::notAMasterList("not a CMS SignedData");
    }
    Envelope envelope;
    const std::optional<Bytes> content = signeddata::encapsulatedContent(*signedData);
    if (!content) {
        throw Failure::notAMasterList("no encapsulated content");
    }
    envelope.content = *content;
    envelope.embedded = signeddata::certificates(*signedData);
    const auto signer = signeddata::signer(*signedData, envelope.content);
    if (const auto* missing = std::get_if<signeddata::Missing>(&signer)) {
        // Each case throws, so past this point the variant holds a Signer and the get below
        // succeeds.
        switch (*missing) {
        case signeddata::Missing::signerInfo: throw Failure::notAMasterList("no signer info");
        case signeddata::Missing::signature: throw Failure::notAMasterList("no signature");
        case signeddata::Missing::algorithm: throw Failure::notAMasterList("no signature algorithm");
        }
    }
    const auto& signerFields = std::get<signeddata::Signer>(signer);
    envelope.signedBytes = signerFields.signedBytes;
    // A signer may carry no signed attributes. The declared digest and the signing time then stay
    // unset: checkPublisher skips its digest comparisons, and parse needs another source for its
    // time.
    if (signerFields.attributes) {
        envelope.declaredContentDigest = PassiveAuthentication::messageDigest(*signerFields.attributes);
        envelope.signedAt = signingTime(*signerFields.attributes);
    }
    envelope.signature = signerFields.signature;
    envelope.digestAlgorithm = signerFields.digestAlgorithm;
    envelope.signatureAlgorithm = signerFields.signatureAlgorithm;
    envelope.signatureParameters = signerFields.signatureParameters;
    return envelope;
}

// Looks through the attributes for the signing time, each being an OID (tag 06) beside a set of
// values (tag 31). Malformed or unrelated attributes are passed over, and unreadable attributes as
// a whole count as none.
std::optional<Date> CSCAMasterList::signingTime(const Bytes& attributes)
{
    for (const DER::Element& attribute : children(attributes).value_or(std::vector<DER::Element>{})) {
        const auto parts = children(attribute.value);
        if (!parts) {
            continue;
        }
        const auto type = std::find_if(parts->begin(), parts->end(), [](const DER::Element& e) { return e.tag == "06"; });
        if (type == parts->end() || DER::oidText(type->value) != kSigningTimeOID) {
            continue;
        }
        const auto values = std::find_if(parts->begin(), parts->end(), [](const DER::Element& e) { return e.tag == "31"; });
        if (values == parts->end()) {
            continue;
        }
        const auto times = children(values->value);
        if (!times || times->empty()) {
            continue;
        }
        const DER::Element& first = times->front();
        // Tag 17 is UTCTime, with a two-digit year; any other tag is read with four. The search
        // ends here even if the text is no valid time, and the result is then nothing.
        return readTime(wellFormedUTF8(textOf(first.value)), first.tag == "17");
    }
    return std::nullopt;
}

// Refused means the evidence speaks against the list, Unverifiable that the check could not be
// made here. The order of the steps decides which one is reported when several apply, so moving a
// step changes the outcome.
CSCAMasterList::PublisherOutcome CSCAMasterList::checkPublisher(const std::vector<X509Certificate>& roots, Date at,
                                                                const Envelope& envelope)
{
    // Content that does not hash to what its signer declared is refused
    // before anything that could not be checked is said; a digest this side
    // cannot compute is judged where it always was, after those.
    if (envelope.declaredContentDigest) {
        try {
            if (PassiveAuthentication::digest(envelope.content, envelope.digestAlgorithm) !=
                *envelope.declaredContentDigest) {
                return Refused{};
            }
        } catch (const PassiveAuthentication::Failure&) {
        }
    }
    if (roots.empty()) {
        return Unverifiable{"no publisher root was pinned, so the list's own signature was not checked"};
    }
    // One root with a usable key is enough to go on; the note is for the case where none has one,
    // and it names them all.
    if (std::none_of(roots.begin(), roots.end(), [](const X509Certificate& r) { return r.hasUsableKey(); })) {
        std::string names;
        for (const X509Certificate& root : roots) {
            names += (names.empty() ? "" : ", ") + summaryOf(root);
        }
        return Unverifiable{"this platform will not load the key in " + names +
                            ", which writes its elliptic-curve parameters out rather than naming them, so the "
                            "list's own signature could not be checked here"};
    }
    PassiveAuthentication::SignatureAlgorithm algorithm;
    try {
        algorithm = PassiveAuthentication::signatureAlgorithm(envelope.signatureAlgorithm, envelope.digestAlgorithm,
                                                              envelope.signatureParameters);
    } catch (const PassiveAuthentication::Failure&) {
        return Unverifiable{"this platform does not implement " + envelope.signatureAlgorithm + " over " +
                            envelope.digestAlgorithm};
    }
    if (envelope.declaredContentDigest) {
        // A mismatch has already returned above, so what this pass adds is the digest that cannot
        // be computed: with usable roots and a known algorithm, that now counts as a refusal.
        try {
            if (PassiveAuthentication::digest(envelope.content, envelope.digestAlgorithm) !=
                *envelope.declaredContentDigest) {
                return Refused{};
            }
        } catch (const PassiveAuthentication::Failure&) {
            return Refused{};
        }
    }
    if (envelope.embedded.empty()) {
        return Unverifiable{kNoEmbeddedKey};
    }
    // Tells apart a list whose usable certificates all failed from one that offered no usable
    // certificate. The first is refused, the second merely unverifiable.
    bool anyKey = false;
    // Each embedded certificate is tried in turn instead of being matched to the signer first.
    // Those that do not parse or have no usable key are passed over without counting against the
    // list.
    for (const Bytes& der : envelope.embedded) {
        const std::optional<X509Certificate> certificate = X509Certificate::fromDER(der);
        if (!certificate || !certificate->hasUsableKey()) {
            continue;
        }
        anyKey = true;
        // Both conditions must hold for the same certificate. The signature shows that its key
        // signed these bytes; the anchor ties that certificate to a pinned root at the given time.
        if (PassiveAuthentication::verifySignature(*certificate, algorithm, envelope.signedBytes, envelope.signature) &&
            PassiveAuthentication::anchor(*certificate, roots, at)) {
            return Verified{*certificate};
        }
    }
    if (anyKey) {
        return Refused{};
    }
    return Unverifiable{kNoEmbeddedKey};
}

// Throws if the envelope is malformed, the signature is refused, an entry is damaged or no usable
// certificate remains. A caller who must have a checked publisher has to look at
// publisherVerified, since an unverifiable list returns normally.
CSCAMasterList::Contents CSCAMasterList::parse(const Bytes& list, const std::vector<X509Certificate>& roots,
                                               std::optional<Date> at)
{
    const Envelope envelope = Envelope::parse(list);
    // The caller's time comes first, then the signing time the list declares, then the present. It
    // serves the publisher check and nothing else here.
    const Date when = at ? *at : envelope.signedAt ? *envelope.signedAt : SystemClock::shared().now();

    Contents contents;
    const PublisherOutcome outcome = checkPublisher(roots, when, envelope);
    if (const auto* verified = std::get_if<Verified>(&outcome)) {
        contents.signedBy = summaryOf(verified->signer);
        contents.publisherVerified = true;
    } else if (const auto* unverifiable = std::get_if<Unverifiable>(&outcome)) {
        contents.publisherNote = unverifiable->note;
    } else {
        // Thrown before the signed content is decoded, so a refused list yields no certificates.
        throw Failure::notSignedByPublisher();
    }

    // Steps through the outer element to its members and takes the first set among them, passing
    // over whatever precedes it. A level that is absent or unreadable leaves the member list
    // empty, which ends in the same failure as a missing set.
    const auto outer = children(envelope.content);
    const auto inner = outer && !outer->empty() ? children(outer->front().value) : std::nullopt;
    const std::vector<DER::Element> masterList = inner.value_or(std::vector<DER::Element>{});
    const DER::Element* set = nullptr;
    for (const DER::Element& e : masterList) {
        if (e.tag == "31") {
            set = &e;
            break;
        }
    }
    if (!set) {
        throw Failure::notAMasterList("no CscaMasterList inside the signed content");
    }

    const std::vector<DER::Element> entries = readEntries(set->value);
    // Sets, so that a country with several certificates is listed once, and so that both are
    // sorted for the difference taken below.
    std::set<std::string> covered;
    std::set<std::string> withoutKey;
    for (const DER::Element& entry : entries) {
        // The names are read from the raw encoding, not from the parsed certificate, so that an
        // entry the parser refuses can still be reported by country and name.
        const auto [country, commonName] = PassiveAuthentication::subjectNames(entry.encoded);
        const std::optional<X509Certificate> certificate = X509Certificate::fromDER(entry.encoded);
        if (!certificate) {
            contents.rejected.push_back(Rejection{country.value_or(""), commonName.value_or(""), kRefusedEncoding});
        } else if (!certificate->hasUsableKey()) {
            contents.unsupported.push_back(Rejection{country.value_or(""), commonName.value_or(""), kExplicitCurve});
            // An entry without a country is still kept in its list of certificates or rejections,
            // but adds nothing to the country lists.
            if (country) {
                withoutKey.insert(*country);
            }
        } else {
            contents.certificates.push_back(*certificate);
            if (country) {
                covered.insert(*country);
            }
        }
    }
    // Holds even when entries were rejected or unsupported; those lists are lost with the
    // exception.
    if (contents.certificates.empty()) {
        throw Failure::empty();
    }
    contents.countries.assign(covered.begin(), covered.end());
    // Leaves the countries whose keys could not be loaded and that have no usable certificate
    // either. With DE and FR covered and DE and JP lacking a key, the result is JP.
    std::set_difference(withoutKey.begin(), withoutKey.end(), covered.begin(), covered.end(),
                        std::back_inserter(contents.unreachableCountries));
    // Copied whatever the publisher check said, so without a verified publisher it is merely the
    // list's own claim.
    contents.signedAt = envelope.signedAt;
    return contents;
}

// With no roots the signature goes unchecked and the note saying so is dropped. Content that does
// not match its declared digest still throws, because that comparison comes before the test for
// roots.
std::vector<X509Certificate> CSCAMasterList::certificates(const Bytes& list)
{
    return parse(list, {}, std::nullopt).certificates;
}

// Does not descend into subfolders. The result follows the order of the directory listing, which
// is unspecified, and duplicates are kept.
std::vector<X509Certificate> CSCAMasterList::certificatesInFolder(const std::filesystem::path& folder)
{
    std::vector<X509Certificate> out;
    std::error_code error;
    // The error code form makes a missing or unreadable folder give an empty result instead of an
    // exception.
    std::filesystem::directory_iterator listing(folder, error);
    if (error) {
        return out;
    }
    for (const std::filesystem::directory_entry& entry : listing) {
        Bytes bytes;
        // A file that cannot be read within the size limit is skipped, so one bad entry does not
        // cost the rest of the folder.
        if (StoreFile::read(entry.path(), kLargestCertificateFile, bytes, StoreFile::Links::followed)
            != StoreFile::State::read) {
            continue;
        }
        // Either sign is enough: the extension in any letter case, or five leading dashes, which
        // catch PEM text under another name. The size test comes first so that the comparison
        // stays inside the buffer.
        const bool pem = asciiLowercased(entry.path().extension().string()) == ".pem" ||
                         (bytes.size() >= 5 && std::equal(bytes.begin(), bytes.begin() + 5, "-----"));
        if (pem) {
            std::string body;
            for (const std::string& line : lines(wellFormedUTF8(textOf(bytes)))) {
                // rfind with position 0 tests the start of the line alone. Dropping the BEGIN and
                // END lines and joining the others leaves the bare Base64.
                if (line.rfind("-----", 0) != 0) {
                    body += line;
                }
            }
            const std::optional<Bytes> decoded = base64Decode(body);
            if (!decoded) {
                continue;
            }
            bytes = *decoded;
        }
        if (std::optional<X509Certificate> certificate = X509Certificate::fromDER(bytes)) {
            out.push_back(std::move(*certificate));
        }
    }
    return out;
}

} // namespace velmora
