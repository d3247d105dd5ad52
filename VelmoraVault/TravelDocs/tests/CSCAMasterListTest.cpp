/*
 * Checks how CSCAMasterList judges signed lists that the tests build themselves. Publisher creates
 * a root, a list signer and three country authorities, and its list method encodes a signed list
 * after letting the test alter single parts. The results fall into three groups: a verified
 * publisher, a list accepted with a note saying why its signature went unchecked, and a thrown
 * Failure. Later tests cover signing times, entries that cannot be used, broken envelopes and
 * reading loose certificates from a folder. failureOf captures the Failure so that its kind or its
 * whole value can be compared.
 */
#include "VelmoraVault/TravelDocs/CSCAMasterList.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/chip/SimulatedPassport.h"
#include "tests/support/chip/TestPKI.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <fstream>

#include <sys/stat.h>
#include <functional>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {
namespace {

using namespace chip;
using Case = CSCAMasterList::Failure::Case;

// Midnight at the start of the day, as whole days times 86400 seconds; tests add seconds for a
// time of day.
Date day(int year, unsigned month, unsigned d) { return Date{static_cast<double>(daysFromCivil(year, month, d)) * 86400.0}; }

// value() throws when the DER is refused, so a broken fixture stops the test instead of passing an
// empty certificate on.
X509Certificate certificate(const Bytes& der) { return X509Certificate::fromDER(der).value(); }

// A publisher, its list signer and three country signing authorities.
struct Publisher {
    // The signer is issued by this root during member initialisation, so root must stay declared
    // before it.
    TestAuthority root = TestAuthority::root({"UT", {"Test Publisher Root"}});
    TestAuthority signer = root.issue({"UT", {"Test List Signer"}});
    TestAuthority france = TestAuthority::root({"FR", {"CSCA France"}});
    TestAuthority germany = TestAuthority::root({"DE", {"CSCA Germany"}});
    TestAuthority austria = TestAuthority::root({"AT", {"CSCA Austria"}}, TestAuthority::Key::rsa);

    std::vector<Bytes> entries() const { return {france.certificate(), germany.certificate(), austria.certificate()}; }

    // Fills in a correct list first and runs change last, just before encoding. A test therefore
    // states the one thing it breaks, and everything it leaves alone stays valid.
    Bytes list(const std::vector<Bytes>& entries, const std::function<void(SignedDataParts&)>& change = {}) const
    {
        SignedDataParts parts;
        parts.contentType = "2.23.136.1.1.2";
        parts.content = cscaMasterList(entries);
        parts.signer = &signer;
        parts.certificates = {signer.certificate()};
        parts.signingTime = utcTime("250305120000Z");
        if (change)
            change(parts);
        return signedData(parts);
    }

    // Pins the publisher's root alone. The signer's certificate has to come from the list itself
    // and chain to this one.
    std::vector<X509Certificate> roots() const { return {certificate(root.certificate())}; }
};

// Other exception types pass through and fail the test by themselves.
CSCAMasterList::Failure failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CSCAMasterList::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "nothing thrown";
    // This value is merely a filler, and one test does expect empty(). There the failure recorded
    // above is what shows that nothing was thrown.
    return CSCAMasterList::Failure::empty();
}

// Wraps the time as a CMS attribute, a sequence of the signing-time identifier and a set with one
// value, which is the form signingTime reads.
std::optional<Date> signingTimeOf(const Bytes& time)
{
    return CSCAMasterList::signingTime(
        tlv({0x30}, concat({oid("1.2.840.113549.1.9.5"), tlv({0x31}, time)})));
}

} // namespace

TEST(CSCAMasterListTest, VerifiedListSortsCountries)
{
    Publisher p;
    const auto contents = CSCAMasterList::parse(p.list(p.entries()), p.roots());
    EXPECT_EQ(contents.publisherVerified, true);
    EXPECT_EQ(contents.signedBy, "Test List Signer");
    EXPECT_FALSE(contents.publisherNote);
    // The entries went in as FR, DE, AT, so the country codes are sorted.
    EXPECT_EQ(contents.countries, (std::vector<std::string>{"AT", "DE", "FR"}));
    EXPECT_TRUE(contents.unreachableCountries.empty());
    ASSERT_EQ(contents.certificates.size(), 3u);
    // The certificates, unlike the country codes, keep the order of the list.
    EXPECT_EQ(contents.certificates[0].der(), p.france.certificate());
    EXPECT_EQ(contents.entryCount(), 3u);
    // The UTCTime 250305120000Z is noon on 5 March 2025, hence midnight plus 12 * 3600 seconds.
    EXPECT_EQ(contents.signedAt, day(2025, 3, 5).adding(12 * 3600));
    EXPECT_EQ(CSCAMasterList::certificates(p.list(p.entries())).size(), 3u);
}

// A signature that cannot be checked is not the same as one that is wrong. Each case here still
// parses and explains itself in publisherNote, whereas PublisherRefusals covers the ones that
// throw.
TEST(CSCAMasterListTest, PublisherNotes)
{
    Publisher p;
    const Bytes list = p.list(p.entries());
    // With no roots given, publisherVerified and signedBy stay unset, yet the three certificates
    // are still returned.
    auto contents = CSCAMasterList::parse(list, {});
    EXPECT_FALSE(contents.publisherVerified);
    EXPECT_FALSE(contents.signedBy);
    EXPECT_EQ(contents.publisherNote, "no publisher root was pinned, so the list's own signature was not checked");
    EXPECT_EQ(contents.certificates.size(), 3u);

    const TestAuthority explicitRoot = TestAuthority::root({"UT", {"Explicit Root"}}, TestAuthority::Key::p256Explicit);
    contents = CSCAMasterList::parse(list, {certificate(explicitRoot.certificate())});
    EXPECT_EQ(contents.publisherNote, "this platform will not load the key in Explicit Root, which writes its "
                                      "elliptic-curve parameters out rather than naming them, so the list's own "
                                      "signature could not be checked here");

    contents = CSCAMasterList::parse(p.list(p.entries(), [](SignedDataParts& s) { s.signatureAlgorithm = "1.2.3.4"; }),
                                     p.roots());
    EXPECT_EQ(contents.publisherNote, "this platform does not implement 1.2.3.4 over 2.16.840.1.101.3.4.2.1");

    const TestAuthority explicitSigner = p.root.issue({"UT", {"Explicit Signer"}}, TestAuthority::Key::p256Explicit);
    // Carrying no certificate at all and carrying one whose key will not load end in the same
    // note.
    for (const bool embedded : {false, true}) {
        contents = CSCAMasterList::parse(p.list(p.entries(), [&](SignedDataParts& s) {
            s.certificates = embedded ? std::vector<Bytes>{explicitSigner.certificate()} : std::vector<Bytes>{};
        }),
                                         p.roots());
        EXPECT_EQ(contents.publisherNote, "this platform will not load the key of any certificate the list carries");
    }
}

TEST(CSCAMasterListTest, PSSSignedListOfOpenSSLsCMSSignerVerifies)
{
    // RSASSA-PSS with SHA-384 and OpenSSL's default salt, the longest the key
    // allows: the salt is read from the signature's parameters.
    Publisher p;
    // PSS needs RSA keys, so this root and signer replace the publisher's own; p supplies just the
    // entries.
    const TestAuthority root = TestAuthority::root({"UT", {"Test Publisher Root"}}, TestAuthority::Key::rsa);
    const TestAuthority signer = root.issue({"UT", {"Test List Signer"}}, TestAuthority::Key::rsa);
    // The longest salt is the modulus length less the digest length less 2. A 2048-bit key with
    // SHA-384 would give 256 - 48 - 2 = 206 bytes, so a verifier assuming a salt of digest length,
    // 48, would refuse this list.
    const Bytes list = cmsSignedDataPSS(signer, "2.23.136.1.1.2", cscaMasterList(p.entries()),
                                        "2.16.840.1.101.3.4.2.2", RSA_PSS_SALTLEN_MAX);
    // The explicit date keeps the result independent of any signing time the CMS signer writes.
    const auto contents = CSCAMasterList::parse(list, {certificate(root.certificate())}, day(2026, 1, 1));
    EXPECT_EQ(contents.publisherVerified, true);
    EXPECT_EQ(contents.signedBy, "Test List Signer");
    EXPECT_FALSE(contents.publisherNote);
}

TEST(CSCAMasterListTest, PublisherRefusals)
{
    Publisher p;
    // Its authorities bear the same names as those of p, so a refusal against its root cannot come
    // from a differing name.
    const Publisher other;
    struct Row {
        const char* name;
        Bytes list;
        std::vector<X509Certificate> roots;
    };
    std::vector<Row> rows = {
        {"content digest differs though the signature verifies",
         p.list(p.entries(), [](SignedDataParts& s) { s.messageDigest = Bytes(32, 0); }), p.roots()},
        {"a wrong signature", p.list(p.entries(), [](SignedDataParts& s) { s.spoilSignature = true; }), p.roots()},
        {"a signer that chains to another root", p.list(p.entries()), other.roots()},
    };
    // A list whose content does not hash to what its signer declared is
    // refused even where the signature itself could not be checked.
    const Bytes altered = p.list(p.entries(), [](SignedDataParts& s) { s.messageDigest = Bytes(32, 0); });
    // With a matching digest, an unloadable root leads to a note, as PublisherNotes shows. Paired
    // with the altered list it must lead to a refusal.
    const TestAuthority explicitRoot = TestAuthority::root({"UT", {"Explicit Root"}}, TestAuthority::Key::p256Explicit);
    rows.push_back({"content digest differs, no publisher root pinned", altered, {}});
    rows.push_back({"content digest differs, a pinned root whose key will not load", altered,
                    {certificate(explicitRoot.certificate())}});
    rows.push_back({"content digest differs, a signature algorithm not implemented",
                    p.list(p.entries(),
                           [](SignedDataParts& s) {
                               // The digest is wrong and the algorithm unknown at once. Expecting
                               // a refusal fixes the precedence: the digest comparison must not be
                               // skipped because the signature cannot be checked.
                               s.messageDigest = Bytes(32, 0);
                               s.signatureAlgorithm = "1.2.3.4";
                           }),
                    p.roots()});
    // certificates takes no roots, but it too compares the content digest before handing anything
    // out.
    EXPECT_EQ(failureOf([&] { CSCAMasterList::certificates(altered); }).kind(), Case::notSignedByPublisher);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf([&] { CSCAMasterList::parse(row.list, row.roots); }).kind(), Case::notSignedByPublisher);
    }
}

TEST(CSCAMasterListTest, EvaluationDate)
{
    Publisher p;
    // A list signer whose certificate ran out at the end of 2029.
    const TestAuthority shortLived =
        p.root.issue({"UT", {"Short-lived Signer"}}, TestAuthority::Key::p256, false,
                     std::make_pair(std::string("20200101000000Z"), std::string("20291231235959Z")));
    // Signs with the short-lived signer at a chosen time; nullopt leaves the signing time out of
    // the list.
    auto list = [&](std::optional<Bytes> time) {
        return p.list(p.entries(), [&](SignedDataParts& s) {
            s.signer = &shortLived;
            s.certificates = {shortLived.certificate()};
            s.signingTime = time;
        });
    };
    // Its signing time lies in the signer's validity: verified then.
    EXPECT_EQ(CSCAMasterList::parse(list(utcTime("250305120000Z")), p.roots()).publisherVerified, true);
    // A given date wins over the signing time.
    EXPECT_EQ(failureOf([&] { CSCAMasterList::parse(list(utcTime("250305120000Z")), p.roots(), day(2031, 1, 1)); })
                  .kind(),
              Case::notSignedByPublisher);
    // The reverse case: a signing time in 2031 lies past the signer's end, but the given date in
    // 2026 lies within its validity and decides.
    EXPECT_EQ(CSCAMasterList::parse(list(utcTime("310305120000Z")), p.roots(), day(2026, 1, 1)).publisherVerified,
              true);
    // Without either, now: the signer has not yet run out.
    EXPECT_EQ(CSCAMasterList::parse(list(std::nullopt), p.roots()).publisherVerified, true);
    // With no date given the signing time decides, and 2031 is after the signer's end in 2029.
    EXPECT_EQ(failureOf([&] { CSCAMasterList::parse(list(utcTime("310305120000Z")), p.roots()); }).kind(),
              Case::notSignedByPublisher);
}

TEST(CSCAMasterListTest, SigningTimes)
{
    struct Row {
        Bytes time;
        std::optional<Date> expected;
    };
    // UTCTime has two year digits, with 49 read as 2049 and 50 as 1950. The first row's 86399
    // seconds are 23:59:59. Fractions, zone offsets, missing seconds and stray letters give no
    // time at all rather than an approximate one.
    const std::vector<Row> rows = {
        {utcTime("491231235959Z"), day(2049, 12, 31).adding(86399)},
        {utcTime("500101000000Z"), day(1950, 1, 1)},
        {tlv({0x18}, bytesOf("20250305120000Z")), day(2025, 3, 5).adding(43200)},
        {tlv({0x18}, bytesOf("20250305120000.5Z")), std::nullopt},
        {tlv({0x18}, bytesOf("20250305120000+0100")), std::nullopt},
        {utcTime("4912312359Z"), std::nullopt},
        {utcTime("49123123595aZ"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(textOf(row.time));
        EXPECT_EQ(signingTimeOf(row.time), row.expected);
    }
    // Compares against the separate ISO parser, so an error in the day helper cannot hide one in
    // signingTime.
    EXPECT_EQ(parseISOSeconds("2049-12-31T23:59:59Z"), signingTimeOf(utcTime("491231235959Z")));

    // A fractional GeneralizedTime leaves the list without a signing time, and
    // it still parses.
    Publisher p;
    const auto contents = CSCAMasterList::parse(
        p.list(p.entries(), [](SignedDataParts& s) { s.signingTime = tlv({0x18}, bytesOf("20250305120000.5Z")); }),
        p.roots());
    EXPECT_FALSE(contents.signedAt);
    // Without a readable signing time or a given date, the signer is judged as of now.
    EXPECT_EQ(contents.publisherVerified, true);
}

TEST(CSCAMasterListTest, UnusableEntries)
{
    Publisher p;
    // These two are well-formed certificates whose keys write their curves out. They parse but
    // cannot verify anything, which puts them under unsupported and not under rejected.
    const TestAuthority explicitFR = TestAuthority::root({"FR", {"Explicit France"}}, TestAuthority::Key::p256Explicit);
    const TestAuthority explicitIT = TestAuthority::root({"IT", {"Explicit Italy"}}, TestAuthority::Key::p256Explicit);
    // A hand-built outline of a certificate: serial number, empty algorithm, issuer, empty
    // validity and subject, with no public key and no signature. OpenSSL refuses it, yet the
    // country NL can still be read from the names for the report.
    const Bytes refused = tlv({0x30}, concat({tlv({0x30}, concat({integer(1), tlv({0x30}, {}),
                                                                  tlv({0x30}, tlv({0x31}, tlv({0x30}, concat({oid("2.5.4.6"), tlv({0x13}, bytesOf("NL"))})))),
                                                                  tlv({0x30}, {}),
                                                                  tlv({0x30}, tlv({0x31}, tlv({0x30}, concat({oid("2.5.4.6"), tlv({0x13}, bytesOf("NL"))}))))}))}));

    const auto contents = CSCAMasterList::parse(
        p.list({explicitIT.certificate(), p.france.certificate(), refused, explicitFR.certificate()}), p.roots());
    // FR counts as covered because one of its two entries is usable.
    EXPECT_EQ(contents.countries, std::vector<std::string>{"FR"});
    // IT has just an unsupported entry and is therefore unreachable. NL, known from a rejected
    // entry alone, appears in neither list.
    EXPECT_EQ(contents.unreachableCountries, std::vector<std::string>{"IT"});
    const std::string explicitReason = "this platform will not load the public key, which names its elliptic curve by "
                                       "writing the parameters out rather than by OID";
    // The order is that of the list, IT before FR, not alphabetical.
    EXPECT_EQ(contents.unsupported, (std::vector<CSCAMasterList::Rejection>{{"IT", "Explicit Italy", explicitReason},
                                                                             {"FR", "Explicit France", explicitReason}}));
    EXPECT_EQ(contents.rejected, (std::vector<CSCAMasterList::Rejection>{
                                     {"NL", "", "this platform's X.509 parser refused the encoding"}}));
    // One usable, two unsupported and one rejected entry add up to 4, so no entry drops out of the
    // count.
    EXPECT_EQ(contents.entryCount(), 4u);

    // A list without a single usable anchor is a failure, not an empty result.
    EXPECT_EQ(failureOf([&] { CSCAMasterList::parse(p.list({explicitIT.certificate(), refused}), p.roots()); }),
              CSCAMasterList::Failure::empty());
}

TEST(CSCAMasterListTest, TruncatedEntry)
{
    Publisher p;
    Bytes cut = p.germany.certificate();
    // The outer length still promises the whole certificate, more bytes than remain in the set.
    // That makes it truncated, where an entry complete in length but unreadable would be rejected.
    cut.resize(cut.size() / 2);
    auto entries = p.entries();
    entries.push_back(cut);
    // Three whole entries precede the cut one, hence 3.
    EXPECT_EQ(failureOf([&] { CSCAMasterList::parse(p.list(entries), p.roots()); }),
              CSCAMasterList::Failure::truncated(3));
    // A zero byte between entries does not end the set: it is an entry of its
    // own, refused.
    entries.back() = Bytes{0x00, 0x00};
    // Germany is now in the list twice. The 4 certificates expected below show that reading went
    // on past the zero entry and that duplicates are kept.
    entries.push_back(p.germany.certificate());
    const auto contents = CSCAMasterList::parse(p.list(entries), p.roots());
    EXPECT_EQ(contents.rejected.size(), 1u);
    EXPECT_EQ(contents.certificates.size(), 4u);
}

TEST(CSCAMasterListTest, EnvelopeFailures)
{
    Publisher p;
    // Valid as encapsulated content but with nothing after it, so parsing gets past the content
    // and stops at the absent signer info.
    const Bytes encapsulated = tlv({0x30}, concat({oid("2.23.136.1.1.2"), tlv({0xA0}, tlv({0x04}, integer(5)))}));
    // Adds the outer CMS layers, the signed-data identifier and the tagged sequence, so a row
    // supplies just the body under test.
    auto wrap = [](const Bytes& body) {
        return tlv({0x30}, concat({oid("1.2.840.113549.1.7.2"), tlv({0xA0}, tlv({0x30}, body))}));
    };
    struct Row {
        Bytes list;
        const char* reason;
    };
    // Each row gets one step further than the one before: no CMS at all, no content, no signer
    // info, and finally a properly signed list whose content is a plain integer.
    const std::vector<Row> rows = {
        {hex("0401FF"), "not a CMS SignedData"},
        {wrap(integer(3)), "no encapsulated content"},
        {wrap(encapsulated), "no signer info"},
        {p.list(p.entries(), [](SignedDataParts& s) { s.content = integer(0); }),
         "no CscaMasterList inside the signed content"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // Passing no roots keeps publisher verification out of the way, and comparing the whole
        // Failure checks the reason as well as the kind.
        EXPECT_EQ(failureOf([&] { CSCAMasterList::parse(row.list, {}); }),
                  CSCAMasterList::Failure::notAMasterList(row.reason));
    }
}

TEST(CSCAMasterListTest, CertificatesInFolder)
{
    test::TempHome home;
    Publisher p;
    const std::filesystem::path folder = home.root() / "anchors";
    std::filesystem::create_directories(folder);
    std::string base64 = base64String(p.france.certificate());
    std::string pem = "-----BEGIN CERTIFICATE-----\r\n";
    // substr shortens the last piece by itself: 150 characters give lines of 64, 64 and 22. The
    // CRLF endings check that the reader copes with both characters.
    for (std::size_t at = 0; at < base64.size(); at += 64)
        pem += base64.substr(at, 64) + "\r\n";
    pem += "-----END CERTIFICATE-----\r\n";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // folder is read.
    std::ofstream(folder / "france.pem", std::ios::binary) << pem;
    const Bytes germany = p.germany.certificate();
    std::ofstream(folder / "germany.cer", std::ios::binary).write(reinterpret_cast<const char*>(germany.data()),
                                                                   static_cast<std::streamsize>(germany.size()));
    std::ofstream(folder / "notes.txt", std::ios::binary) << "not a certificate\n";
    // Has PEM markers around text that is not Base64. Like the plain note, it must be skipped
    // without an exception and without costing the good files.
    std::ofstream(folder / "broken.pem", std::ios::binary) << "-----BEGIN-----\n@@@@\n-----END-----\n";

    // A fifo among them is passed over, not waited on.
    ASSERT_EQ(::mkfifo((folder / "waiting.pem").c_str(), 0600), 0);
    // Opening a fifo for reading normally blocks until a writer appears, so the call runs under a
    // limit of five seconds.
    EXPECT_TRUE(test::returnsWithin(std::chrono::seconds(5), [&] { CSCAMasterList::certificatesInFolder(folder); }));
    // Removed first because the calls below have no time limit.
    std::filesystem::remove(folder / "waiting.pem");

    auto found = CSCAMasterList::certificatesInFolder(folder);
    // Directory iteration has no defined order, so both sides are sorted by their DER bytes before
    // they are compared.
    std::sort(found.begin(), found.end(),
              [](const X509Certificate& a, const X509Certificate& b) { return a.der() < b.der(); });
    std::vector<X509Certificate> expected = {certificate(p.france.certificate()), certificate(germany)};
    std::sort(expected.begin(), expected.end(),
              [](const X509Certificate& a, const X509Certificate& b) { return a.der() < b.der(); });
    EXPECT_EQ(found, expected);
    // A folder that does not exist gives an empty result, not an exception.
    EXPECT_TRUE(CSCAMasterList::certificatesInFolder(folder / "missing").empty());
}

} } // namespace
} // namespace velmora
