/*
 * Builds a signed master list, a JSON record that describes it, and the folder holding both beside
 * the publisher's root certificate. The three steps are separate calls: the bytes from list go
 * into record and then, with that record, into write. A test can change either one in between to
 * make them disagree.
 */
#include "tests/support/chip/TestTrustFolder.h"

#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"

#include <fstream>

namespace velmora::chip {

namespace {

void writeFile(const std::filesystem::path& file, const Bytes& bytes)
{
    // Binary mode keeps DER bytes from being altered, and an existing file is replaced. The stream
    // closes on return, so the file can be read straight away.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

Bytes TestTrustFolder::list(const std::vector<Bytes>& entries, const std::string& signedAt) const
{
    SignedDataParts parts;
    parts.contentType = "2.23.136.1.1.2";
    parts.content = cscaMasterList(entries);
    parts.signer = &listSigner;
    parts.certificates = {listSigner.certificate()};
    // An empty text leaves the signing-time attribute out.
    if (!signedAt.empty())
        parts.signingTime = utcTime(signedAt);
    return signedData(parts);
}

nlohmann::json TestTrustFolder::record(const Bytes& list, std::int64_t entries) const
{
    // Only the hashes, the list's size and the two entry counts follow the arguments and the root.
    // The fixed signedAt matches the default time of list, 250305120000Z, so a list signed at
    // another time needs this field changed to agree.
    return {
        {"name", "Test Master List"},
        {"publisher", "Test Publisher"},
        {"page", "https://publisher.invalid/list"},
        {"source", "https://publisher.invalid/list.ml"},
        {"retrieved", "2025-03-06T09:00:00Z"},
        {"list", "list.ml"},
        {"listSHA256", hexString(sha256(list))},
        {"listBytes", list.size()},
        {"signedAt", "2025-03-05T12:00:00Z"},
        {"root", "root.der"},
        {"rootSubject", "CN=Test Publisher Root, C=UT"},
        {"rootSHA256", hexString(sha256(root.certificate()))},
        {"rootSource", "https://publisher.invalid/root.der"},
        {"rootFingerprintPage", "https://publisher.invalid/fingerprints"},
        {"entries", entries},
        {"acceptedByOpenSSL", entries},
        {"countries", 1},
        {"licence", "test data"},
        {"licenceSource", "https://publisher.invalid/licence"},
    };
}

void TestTrustFolder::write(const std::filesystem::path& folder, const Bytes& list, const nlohmann::json& record) const
{
    std::filesystem::create_directories(folder);
    writeFile(folder / "list.ml", list);
    writeFile(folder / "root.der", root.certificate());
    const std::string text = record.dump(2);
    writeFile(folder / "PROVENANCE.json", Bytes(text.begin(), text.end()));
}

} // namespace velmora::chip
