/*
 * Loads a folder of trust anchors and refuses it unless its parts agree with one another. The
 * provenance record is read first because it names the list and root files and holds the digests
 * and entry count they must match; the list is then parsed with that root as its anchor. The
 * resulting TrustList answers questions about coverage and age, counted from the list's own
 * signing time. BundledTrustList keeps one load result for the whole process, whether it succeeded
 * or failed.
 */
#include "VelmoraVault/TravelDocs/TrustList.h"

#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iterator>
#include <mutex>

namespace velmora {

namespace {

using nlohmann::json;

// The detail has a different role in each case: a file name, a description or the expected digest.
// The numbers matter only for countDisagrees.
std::string failureText(TrustList::Failure::Case kind, const std::string& detail, const std::string& actual,
                        std::int64_t recorded, std::int64_t parsed)
{
    using Case = TrustList::Failure::Case;
    switch (kind) {
    case Case::missingFile: return "missingFile(\"" + detail + "\")";
    case Case::unreadableProvenance: return "unreadableProvenance(\"" + detail + "\")";
    case Case::digestMismatch: return "digestMismatch(expected: \"" + detail + "\", actual: \"" + actual + "\")";
    case Case::countDisagrees:
        return "countDisagrees(recorded: " + std::to_string(recorded) + ", parsed: " + std::to_string(parsed) + ")";
    case Case::noTrustFolder: return "noTrustFolder";
    case Case::unsignedList: return "unsigned";
    }
    return {};
}

// A file of the trust folder: a list of a few megabytes, its record and root.
// The folder ships inside the application, whose own links are followed.
constexpr std::size_t kLargestTrustFile = 64 * 1024 * 1024;

std::optional<Bytes> readFile(const std::filesystem::path& file)
{
    Bytes bytes;
    // Any state other than read becomes nothing, so callers cannot tell an absent file from one
    // that could not be read.
    if (StoreFile::read(file, kLargestTrustFile, bytes, StoreFile::Links::followed) != StoreFile::State::read)
        return std::nullopt;
    return bytes;
}

// ISO 8601 date and time with a designator ("Z" or an offset such as
// "+01:00") and no fractional seconds.
std::optional<Date> isoDate(const std::string& text)
{
    // Twenty characters is the form ending in Z, as in 2024-05-01T12:00:00Z; an offset such as
    // +01:00 makes it 25.
    if (text.size() == 20) {
        return parseISOSeconds(text);
    }
    if (text.size() != 25 || (text[19] != '+' && text[19] != '-') || text[22] != ':') {
        return std::nullopt;
    }
    // The clock time is first read as if it were UTC, and the offset is taken out at the end.
    const std::optional<Date> local = parseISOSeconds(text.substr(0, 19) + "Z");
    const std::string hours = text.substr(20, 2);
    const std::string minutes = text.substr(23, 2);
    // std::stoi accepts signs and spaces and throws on letters, so only digits may reach it.
    for (char c : hours + minutes) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    if (!local) {
        return std::nullopt;
    }
    const double offset = std::stoi(hours) * 3600.0 + std::stoi(minutes) * 60.0;
    // Zones ahead of UTC are subtracted: 12:00:00+01:00 has an offset of 3600 seconds and becomes
    // 11:00:00 UTC, while 12:00:00-05:30 becomes 17:30:00.
    return local->adding(text[19] == '+' ? -offset : offset);
}

const json& member(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        throw TrustList::Failure::unreadableProvenance(std::string("the key \"") + key + "\" is missing");
    }
    // A reference into the object, valid only as long as the object lives unchanged.
    return *found;
}

std::string text(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_string()) {
        throw TrustList::Failure::unreadableProvenance(std::string("\"") + key + "\" is not a text");
    }
    return value.get<std::string>();
}

std::int64_t integer(const json& object, const char* key)
{
    const json& value = member(object, key);
    // A number written with a fraction is refused even when it is whole, so 12 passes and 12.0
    // does not.
    if (!value.is_number_integer()) {
        throw TrustList::Failure::unreadableProvenance(std::string("\"") + key + "\" is not an integer");
    }
    return value.get<std::int64_t>();
}

} // namespace

TrustList::Failure::Failure(Case kind, std::string detail, std::string actual, std::int64_t recorded,
                            std::int64_t parsed)
    : Error(failureText(kind, detail, actual, recorded, parsed)), m_case(kind), m_detail(std::move(detail)),
      m_actual(std::move(actual)), m_recorded(recorded), m_parsed(parsed)
{
}

TrustList::Failure TrustList::Failure::missingFile(std::string name)
{
    return Failure(Case::missingFile, std::move(name), {}, 0, 0);
}
TrustList::Failure TrustList::Failure::unreadableProvenance(std::string description)
{
    return Failure(Case::unreadableProvenance, std::move(description), {}, 0, 0);
}
TrustList::Failure TrustList::Failure::digestMismatch(std::string expected, std::string actual)
{
    return Failure(Case::digestMismatch, std::move(expected), std::move(actual), 0, 0);
}
TrustList::Failure TrustList::Failure::countDisagrees(std::int64_t recorded, std::int64_t parsed)
{
    return Failure(Case::countDisagrees, {}, {}, recorded, parsed);
}
TrustList::Failure TrustList::Failure::noTrustFolder() { return Failure(Case::noTrustFolder, {}, {}, 0, 0); }
TrustList::Failure TrustList::Failure::unsignedList() { return Failure(Case::unsignedList, {}, {}, 0, 0); }

TrustList::Provenance TrustList::Provenance::decode(const Bytes& data)
{
    json object;
    try {
        object = JsonReader::parse(data);
    } catch (const JsonReader::Unreadable& unreadable) {
        // Parser errors are turned into this class's own failure, so callers of decode see one
        // kind for every unreadable record.
        throw Failure::unreadableProvenance(unreadable.sentence());
    }
    if (!object.is_object()) {
        throw Failure::unreadableProvenance("the record is not a JSON object");
    }
    Provenance p;
    // Fields are read in this order and the first bad one throws, so a failure names only that
    // one.
    p.name = text(object, "name");
    p.publisher = text(object, "publisher");
    p.page = text(object, "page");
    p.source = text(object, "source");
    const std::optional<Date> retrieved = isoDate(text(object, "retrieved"));
    if (!retrieved) {
        throw Failure::unreadableProvenance("\"retrieved\" is not an ISO 8601 date");
    }
    p.retrieved = *retrieved;
    p.list = text(object, "list");
    p.listSHA256 = text(object, "listSHA256");
    p.listBytes = integer(object, "listBytes");
    // The one optional key: absent and null both leave it empty, but any other value that is not a
    // text still throws.
    if (object.contains("signedAt") && !object["signedAt"].is_null()) {
        p.signedAt = text(object, "signedAt");
    }
    p.root = text(object, "root");
    p.rootSubject = text(object, "rootSubject");
    p.rootSHA256 = text(object, "rootSHA256");
    p.rootSource = text(object, "rootSource");
    p.rootFingerprintPage = text(object, "rootFingerprintPage");
    p.entries = integer(object, "entries");
    p.acceptedByOpenSSL = integer(object, "acceptedByOpenSSL");
    p.countries = integer(object, "countries");
    p.licence = text(object, "licence");
    p.licenceSource = text(object, "licenceSource");
    return p;
}

Bytes TrustList::Provenance::encode() const
{
    // This json type sorts its keys by name, so the output does not follow the order written here.
    json object = {
        {"name", name},
        {"publisher", publisher},
        {"page", page},
        {"source", source},
        {"retrieved", isoSecondsString(retrieved)},
        {"list", list},
        {"listSHA256", listSHA256},
        {"listBytes", listBytes},
        {"root", root},
        {"rootSubject", rootSubject},
        {"rootSHA256", rootSHA256},
        {"rootSource", rootSource},
        {"rootFingerprintPage", rootFingerprintPage},
        {"entries", entries},
        {"acceptedByOpenSSL", acceptedByOpenSSL},
        {"countries", countries},
        {"licence", licence},
        {"licenceSource", licenceSource},
    };
    // Left out rather than written as null when there is no value; decode reads both the same way.
    if (signedAt) {
        object["signedAt"] = *signedAt;
    }
    return bytesOf(object.dump());
}

TrustList TrustList::load(const std::filesystem::path& folder)
{
    std::error_code error;
    // With the error code overload a path that cannot be examined does not throw and counts as no
    // folder.
    if (!std::filesystem::is_directory(folder, error)) {
        throw Failure::noTrustFolder();
    }
    const std::optional<Bytes> record = readFile(folder / "PROVENANCE.json");
    if (!record) {
        throw Failure::missingFile("PROVENANCE.json");
    }
    TrustList trust;
    trust.provenance = Provenance::decode(*record);
    const Provenance& p = trust.provenance;

    const std::optional<Bytes> list = readFile(folder / p.list);
    if (!list) {
        throw Failure::missingFile(p.list);
    }
    // The digest is checked before the list is parsed, so altered bytes never reach the parser.
    // The recorded value is lowercased first and may use either case.
    const std::string listDigest = hexString(sha256(*list));
    if (listDigest != asciiLowercased(p.listSHA256)) {
        throw Failure::digestMismatch(asciiLowercased(p.listSHA256), listDigest);
    }
    const std::optional<Bytes> rootFile = readFile(folder / p.root);
    // An absent root, one with the wrong digest and one that is not a readable certificate all end
    // in missingFile with the root's name.
    if (!rootFile || hexString(sha256(*rootFile)) != asciiLowercased(p.rootSHA256)) {
        throw Failure::missingFile(p.root);
    }
    const std::optional<X509Certificate> root = X509Certificate::fromDER(*rootFile);
    if (!root) {
        throw Failure::missingFile(p.root);
    }
    trust.contents = CSCAMasterList::parse(*list, {*root}, std::nullopt);
    // Must come before the signing time is used below, since an empty optional cannot be
    // dereferenced.
    if (!trust.contents.signedAt) {
        throw Failure::unsignedList();
    }
    const auto parsed = static_cast<std::int64_t>(trust.contents.entryCount());
    // Compares all entries the parser counted with the recorded number, not just the usable
    // certificates.
    if (parsed != p.entries) {
        throw Failure::countDisagrees(p.entries, parsed);
    }
    // The age is based on the time found in the list itself, not on the record's signedAt text.
    trust.issued = *trust.contents.signedAt;
    return trust;
}

std::string TrustList::coverage() const
{
    // The country total adds those with a usable anchor to those without: 90 reached and 5
    // unreachable read as 90 of 95.
    return std::to_string(contents.certificates.size()) + " usable anchors of " +
           std::to_string(contents.entryCount()) + " entries, covering " + std::to_string(contents.countries.size()) +
           " of " + std::to_string(contents.countries.size() + contents.unreachableCountries.size()) + " countries";
}

std::int64_t TrustList::ageInDays(Date now) const
{
    // Whole days only, with the rest dropped: 172799 seconds, one short of two days, gives 1.
    return static_cast<std::int64_t>(std::trunc(age(now) / 86400.0));
}

// Compares the exact seconds, not whole days. At a limit of 90, exactly 90 days is not older but
// one second more is, although ageInDays still gives 90.
bool TrustList::isOlder(std::int64_t days, Date now) const { return age(now) > static_cast<double>(days) * 86400.0; }

std::string TrustList::issuedPhrase() const
{
    // One formatter per thread: a formatter serves one thread at a time.
    thread_local const PosixDateFormatter formatter = posixDateFormatter("d MMMM y", "UTC");
    return "the " + provenance.name + " of " + formatter.string(issued);
}

std::optional<std::string> TrustList::staleWarning(Date now, std::int64_t days) const
{
    // The limit itself brings no warning, because isOlder is strict.
    if (!isOlder(days, now)) {
        return std::nullopt;
    }
    return "This list is " + std::to_string(ageInDays(now)) +
           " days old. A country signing certificate withdrawn since then would still be trusted here.";
}

TrustList BundledTrustList::load(const std::filesystem::path& bundle) { return TrustList::load(bundle / "Trust"); }

const BundledTrustList::Outcome& BundledTrustList::shared(const std::filesystem::path& bundle)
{
    // The result belongs to the process, not to the path: the first call decides it, and a later
    // call with another bundle gets the same outcome. The lock is held during the load, so threads
    // that arrive meanwhile wait for it instead of loading again.
    static std::mutex lock;
    static std::optional<Outcome> outcome;
    std::lock_guard<std::mutex> guard(lock);
    if (!outcome) {
        try {
            outcome.emplace(load(bundle));
        } catch (...) {
            // A failure is stored like a result, so later calls return the same exception without
            // another try.
            outcome.emplace(std::current_exception());
        }
    }
    // The reference stays valid after the lock is released, because the outcome is static and is
    // not changed once set.
    return *outcome;
}

std::filesystem::path BundledTrustList::applicationBundle() { return velmoraDataFolder(); }

} // namespace velmora
