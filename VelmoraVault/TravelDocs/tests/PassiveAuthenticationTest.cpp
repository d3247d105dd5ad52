/*
 * Builds document security objects with a test signing authority, parses them and checks what
 * verification reports or throws. SecurityObject::parse splits the signed data into content, group
 * hashes and signer details. verify then compares the content digest, checks the signature, hashes
 * the supplied files and looks for a chain to one of the anchors at a given time. Two kinds of
 * outcome are kept apart throughout: a document that does not hold up gives a report, while one
 * that cannot be evaluated throws a Failure. The later tests take single stages alone: algorithm
 * selection, PSS parameters, subject names and the order of parse errors.
 */
#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"

#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/chip/SimulatedPassport.h"
#include "tests/support/chip/TestPKI.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {
namespace {

using namespace chip;
using Case = PassiveAuthentication::Failure::Case;
using Scheme = PassiveAuthentication::SignatureAlgorithm::Scheme;

// Days times 86,400 seconds, so midnight at the start of the day. A fixed time keeps certificate
// validity from depending on when the tests run.
const Date kAt{static_cast<double>(daysFromCivil(2026, 6, 1)) * 86400.0};

// Keyed by data group number. The default security object lists exactly these two, so the tests
// can add group 14 as an unsigned one or leave out group 2 as unread.
const std::map<int, Bytes> kFiles = {{1, bytesOf("group one")}, {2, bytesOf("group two")}};

// Bytes that do not parse as a certificate make value() throw, which ends the test instead of
// continuing without an anchor.
X509Certificate certificate(const Bytes& der) { return X509Certificate::fromDER(der).value(); }

// A document security object of the state's signer over the files, with
// whatever the test changes.
Bytes sod(const TestState& state, const std::function<void(SignedDataParts&)>& change = {},
          std::vector<std::pair<Bytes, Bytes>> hashes = groupHashes(kFiles, kSHA256))
{
    // The change runs after the defaults are filled in and before anything is signed, so it can
    // replace any part and the signature is made over the result. parts holds only a pointer to
    // the signer, so a signer put in by a change must outlive this call.
    SignedDataParts parts;
    parts.contentType = "2.23.136.1.1.1";
    parts.content = ldsSecurityObject(kSHA256, hashes);
    parts.signer = &state.signer;
    parts.certificates = {state.signer.certificate()};
    if (change)
        change(parts);
    return tlv({0x77}, signedData(parts));
}

// If nothing is thrown the test is already marked as failed; the value returned after that only
// lets the caller's comparison go on. Exceptions of other types are not caught here.
PassiveAuthentication::Failure failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PassiveAuthentication::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "nothing thrown";
    return PassiveAuthentication::Failure::signatureInvalid();
}

} // namespace

TEST(PassiveAuthenticationTest, VerifiedAndChainedOnBothKeyKinds)
{
    for (auto key : {TestAuthority::Key::p256, TestAuthority::Key::rsa}) {
        TestState state(key);
        const Bytes bytes = sod(state);
        const auto object = PassiveAuthentication::SecurityObject::parse(bytes);
        // Without the application tag the object reads the same.
        ASSERT_EQ(bytes[0], 0x77);
        // DER::read takes off the outer 77 element and leaves the bare signed data. Equality of
        // the whole object shows that the tag affects nothing that parse keeps.
        EXPECT_EQ(PassiveAuthentication::SecurityObject::parse(DER::read(bytes).first.value), object);
        EXPECT_EQ(object.hashes.size(), 2u);
        EXPECT_EQ(object.hashAlgorithm, kSHA256);
        EXPECT_EQ(object.signerDigestAlgorithm, kSHA256);
        EXPECT_EQ(object.signatureAlgorithm, state.signer.signatureOID());
        // The signed attributes carry a digest of the content. verify relies on the two matching,
        // because the signature then covers the attributes and reaches the content only through
        // this digest.
        EXPECT_EQ(object.declaredContentDigest, digestOf(object.content, kSHA256));

        const auto report = PassiveAuthentication::verify(object, kFiles, {certificate(state.csca.certificate())}, kAt);
        EXPECT_TRUE(report.signatureVerified);
        EXPECT_TRUE(report.dataGroupsIntact);
        EXPECT_EQ(report.chainedToTrustedRoot, true);
        EXPECT_EQ(report.issuer, "Test Document Signer UT");
        EXPECT_EQ(report.trustAnchor, "Test CSCA UT");
        EXPECT_EQ(report.signerCountry, "UT");
        EXPECT_EQ(report.anchorCountry, "UT");
        EXPECT_EQ(report.verifiedAt, kAt);
        EXPECT_TRUE(report.isFullyVerified());
        EXPECT_EQ(report.summary(), "Confirmed by Test Document Signer UT");
    }
}

TEST(PassiveAuthenticationTest, SignerNamedBySubjectKeyIdentifierReadsTheSame)
{
    TestState state;
    // Named by issuer and serial number, the signer is a SEQUENCE just like the two algorithm
    // identifiers that follow it; named by key identifier it is a context tag. A parser that
    // merely counted SEQUENCEs would take the wrong element as the digest algorithm in one of the
    // two forms.
    const auto byIssuer = PassiveAuthentication::SecurityObject::parse(sod(state));
    const auto byKeyId = PassiveAuthentication::SecurityObject::parse(
        sod(state, [](SignedDataParts& s) { s.subjectKeyIdentifier = true; }));
    EXPECT_EQ(byKeyId.signerDigestAlgorithm, byIssuer.signerDigestAlgorithm);
    EXPECT_EQ(byKeyId.signatureAlgorithm, byIssuer.signatureAlgorithm);
    EXPECT_TRUE(PassiveAuthentication::verify(byKeyId, kFiles, {}, kAt).signatureVerified);
}

TEST(PassiveAuthenticationTest, WithoutSignedAttributesTheContentIsSigned)
{
    TestState state;
    const auto object =
        PassiveAuthentication::SecurityObject::parse(sod(state, [](SignedDataParts& s) { s.signedAttributes = false; }));
    // Without attributes there is no declared digest to compare, so the signature is checked over
    // the content itself and verify has to skip the digest step.
    EXPECT_EQ(object.signedBytes, object.content);
    EXPECT_FALSE(object.declaredContentDigest);
    EXPECT_TRUE(PassiveAuthentication::verify(object, kFiles, {}, kAt).signatureVerified);
}

TEST(PassiveAuthenticationTest, OutcomesRecordedInTheReport)
{
    TestState state;
    // An authority of its own, with its own root, so its anchor can never vouch for the first
    // state's signer.
    TestState stranger(TestAuthority::Key::p256, "FR");
    const std::vector<X509Certificate> anchors = {certificate(state.csca.certificate())};

    {
        SCOPED_TRACE("a wrong signature is not a failure");
        // Parsing does not look at the signature's value, so the object is read as usual. verify
        // records the result as false and picks a stronger sentence than the one for a bad chain
        // or a changed group.
        const auto object = PassiveAuthentication::SecurityObject::parse(
            sod(state, [](SignedDataParts& s) { s.spoilSignature = true; }));
        const auto report = PassiveAuthentication::verify(object, kFiles, anchors, kAt);
        EXPECT_FALSE(report.signatureVerified);
        EXPECT_EQ(report.summary(), "This document did not verify.");
    }
    const auto object = PassiveAuthentication::SecurityObject::parse(sod(state));
    {
        SCOPED_TRACE("a group the object does not list");
        auto files = kFiles;
        // The signature, the hashes of groups 1 and 2 and the chain all still hold. The extra
        // group alone is enough to deny full verification, since no signed hash speaks for it.
        files[14] = bytesOf("unsigned");
        const auto report = PassiveAuthentication::verify(object, files, anchors, kAt);
        EXPECT_EQ(report.unsignedGroups, std::vector<int>{14});
        EXPECT_FALSE(report.isFullyVerified());
        EXPECT_EQ(report.summary(), "Part of this document was not signed by anybody.");
    }
    {
        SCOPED_TRACE("no anchors");
        // An empty anchor list leaves the chain undecided and not failed, and the summary keeps
        // the two apart: here it says that the check could not be made, while anchors that do not
        // fit give "did not fully verify" further down.
        const auto report = PassiveAuthentication::verify(object, kFiles, {}, kAt);
        EXPECT_FALSE(report.chainedToTrustedRoot);
        EXPECT_FALSE(report.trustAnchor);
        EXPECT_FALSE(report.anchorCountry);
        EXPECT_EQ(report.summary(), "Signed by Test Document Signer UT. We could not check that signature against a "
                                    "published list.");
        // What could not be checked does not hide a group that nobody
        // signed.
        auto files = kFiles;
        files[14] = bytesOf("unsigned");
        const auto unlisted = PassiveAuthentication::verify(object, files, {}, kAt);
        EXPECT_EQ(unlisted.unsignedGroups, std::vector<int>{14});
        EXPECT_EQ(unlisted.summary(), "Part of this document was not signed by anybody.");
    }
    {
        SCOPED_TRACE("anchors of another state, and the right one after its validity");
        // Two ways for the chain to fail with anchors at hand: a root of another state at the
        // usual time, and the right root in 2041, when the certificates are no longer valid. Both
        // give false and no anchor name.
        for (const auto& [anchorList, at] :
             std::vector<std::pair<std::vector<X509Certificate>, Date>>{
                 {{certificate(stranger.csca.certificate())}, kAt},
                 {anchors, Date{static_cast<double>(daysFromCivil(2041, 1, 1)) * 86400.0}}}) {
            const auto report = PassiveAuthentication::verify(object, kFiles, anchorList, at);
            EXPECT_EQ(report.chainedToTrustedRoot, false);
            EXPECT_FALSE(report.trustAnchor);
            EXPECT_EQ(report.summary(), "This document did not fully verify.");
        }
    }
    {
        SCOPED_TRACE("a changed group, and one listed but not read");
        auto files = kFiles;
        files[2] = bytesOf("group two, changed");
        auto report = PassiveAuthentication::verify(object, files, anchors, kAt);
        EXPECT_FALSE(report.dataGroupsIntact);
        EXPECT_EQ(report.summary(), "This document did not fully verify.");
        // Group 2 is listed but not supplied. It is reported as unread and does not stand in the
        // way of full verification, because nothing that was read contradicts the signed list.
        report = PassiveAuthentication::verify(object, {{1, kFiles.at(1)}}, anchors, kAt);
        EXPECT_EQ(report.unreadGroups, std::vector<int>{2});
        EXPECT_TRUE(report.isFullyVerified());
        EXPECT_EQ(report.summary(), "Confirmed by Test Document Signer UT");
    }
}

TEST(PassiveAuthenticationTest, VerificationFailures)
{
    TestState state;
    // A digest attribute that contradicts the content makes verify throw, unlike a wrong
    // signature, which is recorded in the report. Parsing accepts it, as it only stores the
    // declared value.
    const auto mismatch = PassiveAuthentication::SecurityObject::parse(
        sod(state, [](SignedDataParts& s) { s.messageDigest = Bytes(32, 0xAB); }));
    EXPECT_EQ(failureOf([&] { PassiveAuthentication::verify(mismatch, kFiles, {}, kAt); }).kind(),
              Case::contentDigestMismatch);

    // The certificate is optional when parsing and is demanded only by verify, which cannot check
    // a signature without the signer's key.
    const auto noCertificate =
        PassiveAuthentication::SecurityObject::parse(sod(state, [](SignedDataParts& s) { s.certificates.clear(); }));
    EXPECT_FALSE(noCertificate.signerCertificate);
    EXPECT_EQ(failureOf([&] { PassiveAuthentication::verify(noCertificate, kFiles, {}, kAt); }),
              PassiveAuthentication::Failure::noSignerCertificate());

    // Key and certificate are replaced together in the change below, so the certificate still
    // belongs to the key that signs. What stops verification is the key's form, with the curve
    // written out as parameters, and the failure names the signer by its common name.
    const TestAuthority explicitSigner = state.csca.issue({"UT", {"Explicit Signer"}}, TestAuthority::Key::p256Explicit);
    const auto explicitKey = PassiveAuthentication::SecurityObject::parse(sod(state, [&](SignedDataParts& s) {
        s.signer = &explicitSigner;
        s.certificates = {explicitSigner.certificate()};
    }));
    EXPECT_EQ(failureOf([&] { PassiveAuthentication::verify(explicitKey, kFiles, {}, kAt); }),
              PassiveAuthentication::Failure::unsupportedKey("Explicit Signer"));

    // This signature identifier is the plain elliptic-curve key one and names no hash, so the hash
    // has to come from the digest algorithm. That is SHA-224, which the code under test does not
    // support, and the failure carries its identifier.
    const auto sha224 = PassiveAuthentication::SecurityObject::parse(sod(state, [](SignedDataParts& s) {
        s.digestAlgorithm = kSHA224;
        s.signatureAlgorithm = "1.2.840.10045.2.1";
    }));
    EXPECT_EQ(failureOf([&] { PassiveAuthentication::verify(sha224, kFiles, {}, kAt); }),
              PassiveAuthentication::Failure::unsupportedAlgorithm(kSHA224));
}

TEST(PassiveAuthenticationTest, UnsupportedGroupHashOnlyMattersForSuppliedGroups)
{
    TestState state;
    SignedDataParts parts;
    parts.contentType = "2.23.136.1.1.1";
    // Group 1 is listed with a hash algorithm nobody knows. Parsing keeps the identifier as text;
    // it matters only once a supplied group has to be hashed. Supplying group 1 therefore throws,
    // while supplying group 5 needs no hash at all: 5 is unsigned and 1 is unread.
    parts.content = ldsSecurityObject("1.2.3.4", {{Bytes{1}, Bytes(20, 1)}});
    parts.signer = &state.signer;
    parts.certificates = {state.signer.certificate()};
    const auto object = PassiveAuthentication::SecurityObject::parse(signedData(parts));
    EXPECT_EQ(failureOf([&] { PassiveAuthentication::verify(object, {{1, Bytes{1}}}, {}, kAt); }),
              PassiveAuthentication::Failure::unsupportedAlgorithm("1.2.3.4"));
    const auto report = PassiveAuthentication::verify(object, {{5, Bytes{1}}}, {}, kAt);
    EXPECT_EQ(report.unsignedGroups, std::vector<int>{5});
    EXPECT_EQ(report.unreadGroups, std::vector<int>{1});
}

TEST(PassiveAuthenticationTest, GroupNumbersReadAsIntegers)
{
    TestState state;
    // The empty change is an unset std::function, which sod skips. The number 0001 reads as 1
    // despite its extra zero byte, and of the two entries for group 2 the later one wins, so CC
    // replaces BB.
    const auto object = PassiveAuthentication::SecurityObject::parse(
        sod(state, {}, {{hex("0001"), Bytes{0xAA}}, {hex("02"), Bytes{0xBB}}, {hex("02"), Bytes{0xCC}}}));
    EXPECT_EQ(object.hashes, (std::map<int, Bytes>{{1, Bytes{0xAA}}, {2, Bytes{0xCC}}}));
}

TEST(PassiveAuthenticationTest, SignatureAlgorithmTable)
{
    struct Row {
        const char* signature;
        const char* digest;
        Scheme scheme;
        const char* hash;
    };
    // An identifier that names its own hash decides alone: the first row passes SHA-512 as the
    // digest and still gets SHA-256. The last two identifiers name only a key type, so there the
    // hash is taken from the digest argument. Outside PSS the mask hash stays empty and the salt
    // length 0.
    const Row rows[] = {
        {"1.2.840.113549.1.1.11", "2.16.840.1.101.3.4.2.3", Scheme::rsaPKCS1v15, kSHA256},
        {"1.2.840.113549.1.1.5", "", Scheme::rsaPKCS1v15, kSHA1},
        {"1.2.840.10045.4.3.4", "", Scheme::ecdsa, "2.16.840.1.101.3.4.2.3"},
        {"1.2.840.113549.1.1.1", kSHA1, Scheme::rsaPKCS1v15, kSHA1},
        {"1.2.840.10045.2.1", kSHA256, Scheme::ecdsa, kSHA256},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signature);
        EXPECT_EQ(PassiveAuthentication::signatureAlgorithm(row.signature, row.digest),
                  (PassiveAuthentication::SignatureAlgorithm{row.scheme, row.hash, {}, 0}));
    }
    // RSASSA-PSS without parameters: the digest for both hashes, a salt as
    // long as the hash.
    EXPECT_EQ(PassiveAuthentication::signatureAlgorithm("1.2.840.113549.1.1.10", "2.16.840.1.101.3.4.2.2"),
              (PassiveAuthentication::SignatureAlgorithm{Scheme::rsaPSS, "2.16.840.1.101.3.4.2.2",
                                                         "2.16.840.1.101.3.4.2.2", 48}));
    // The failure names whichever identifier could not be used: the digest when the signature
    // leaves the choice to it, and the signature identifier itself when that one is not in the
    // table, as in the next check.
    EXPECT_EQ(failureOf([] { PassiveAuthentication::signatureAlgorithm(kRsaEncryption, kSHA224); }),
              PassiveAuthentication::Failure::unsupportedAlgorithm(kSHA224));
    EXPECT_EQ(failureOf([] { PassiveAuthentication::signatureAlgorithm("1.2.840.10045.4.3.1", kSHA256); }),
              PassiveAuthentication::Failure::unsupportedAlgorithm("1.2.840.10045.4.3.1"));
    EXPECT_EQ(failureOf([] { PassiveAuthentication::digest({}, kSHA224); }),
              PassiveAuthentication::Failure::unsupportedAlgorithm(kSHA224));
}

TEST(PassiveAuthenticationTest, PSSSignaturesUseTheHashForMaskAndSalt)
{
    TestState state(TestAuthority::Key::rsa);
    const Bytes data = bytesOf("signed bytes");
    // Filled in by EVP_DigestSignInit and owned by the digest context, so it must not be freed
    // separately. The padding options have to be set through it after that call and before
    // signing.
    EVP_PKEY_CTX* keyContext = nullptr;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestSignInit(context.get(), &keyContext, EVP_sha256(), nullptr, state.signer.key()), 1);
    EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, EVP_sha256());
    // 32 is the length of a SHA-256 hash, which is the salt length signatureAlgorithm assumes
    // below when it is given no parameters.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, 32);
    // Room for keys up to 4,096 bits. EVP_DigestSign reads this as the capacity and writes back
    // the real length, to which the buffer is then cut.
    std::size_t length = 512;
    Bytes signature(length);
    ASSERT_EQ(EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()), 1);
    signature.resize(length);

    const auto signer = certificate(state.signer.certificate());
    const auto pss = PassiveAuthentication::signatureAlgorithm("1.2.840.113549.1.1.10", kSHA256);
    EXPECT_TRUE(PassiveAuthentication::verifySignature(signer, pss, data, signature));
    // The same bytes under PKCS#1 v1.5 must be refused with false and not with an exception, since
    // the algorithm itself is supported.
    EXPECT_FALSE(PassiveAuthentication::verifySignature(
        signer, PassiveAuthentication::signatureAlgorithm(kRsaSHA256, ""), data, signature));
}

TEST(PassiveAuthenticationTest, PSSParametersGiveHashMaskAndSalt)
{
    const std::string pss = "1.2.840.113549.1.1.10";
    const std::string sha384 = "2.16.840.1.101.3.4.2.2";
    const Bytes sha384Identifier = tlv({0x30}, concat({oid(sha384), tlv({0x05}, {})}));
    const Bytes mgf1SHA384 = tlv({0x30}, concat({oid("1.2.840.113549.1.1.8"), sha384Identifier}));
    // Returns an optional so that table rows can use it as it is; the rows of refused parameters
    // below dereference it.
    const auto parameters = [](const Bytes& fields) { return std::optional<Bytes>(tlv({0x30}, fields)); };
    struct Row {
        const char* why;
        std::optional<Bytes> parameters;
        PassiveAuthentication::SignatureAlgorithm expected;
    };
    // Context tags A0 to A3 hold the hash, the mask function, the salt length and the trailer. An
    // empty SEQUENCE means that each field has its standard default, so SHA-1 and 20 apply
    // although the digest argument is SHA-256. A NULL or no parameters at all state nothing, and
    // then the digest argument gives both hashes and a salt of 32. A salt of 0 is a real value and
    // must not be taken as absent.
    const Row rows[] = {
        {"every field", parameters(concat({tlv({0xA0}, sha384Identifier), tlv({0xA1}, mgf1SHA384),
                                          tlv({0xA2}, integer(206)), tlv({0xA3}, integer(1))})),
         {Scheme::rsaPSS, sha384, sha384, 206}},
        {"a salt of none", parameters(concat({tlv({0xA0}, sha384Identifier), tlv({0xA1}, mgf1SHA384),
                                              tlv({0xA2}, integer(0))})),
         {Scheme::rsaPSS, sha384, sha384, 0}},
        {"every field left at its default", parameters({}), {Scheme::rsaPSS, kSHA1, kSHA1, 20}},
        {"a NULL says nothing", Bytes{0x05, 0x00}, {Scheme::rsaPSS, kSHA256, kSHA256, 32}},
        {"no parameters", std::nullopt, {Scheme::rsaPSS, kSHA256, kSHA256, 32}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(PassiveAuthentication::signatureAlgorithm(pss, kSHA256, row.parameters), row.expected);
    }
    // Parameters of other algorithms are not read.
    EXPECT_EQ(PassiveAuthentication::signatureAlgorithm(kRsaSHA256, kSHA256, rows[0].parameters),
              (PassiveAuthentication::SignatureAlgorithm{Scheme::rsaPKCS1v15, kSHA256, {}, 0}));

    struct Refused {
        const char* why;
        Bytes parameters;
        std::string identifier;
    };
    // An unsupported hash or mask function is reported under its own identifier, so the message
    // points at the real obstacle. Parameters that are broken or not allowed as a whole are
    // reported under the PSS identifier. The negative salt is written as raw bytes, because FF
    // alone is the DER integer -1.
    const Refused refused[] = {
        {"a hash this side lacks", *parameters(tlv({0xA0}, tlv({0x30}, oid(kSHA224)))), kSHA224},
        {"a mask function other than MGF1",
         *parameters(tlv({0xA1}, tlv({0x30}, concat({oid("1.2.840.113549.1.1.99"), sha384Identifier})))),
         "1.2.840.113549.1.1.99"},
        {"MGF1 without its hash", *parameters(tlv({0xA1}, tlv({0x30}, oid("1.2.840.113549.1.1.8")))), pss},
        {"another trailer", *parameters(tlv({0xA3}, integer(2))), pss},
        {"a negative salt", *parameters(tlv({0xA2}, tlv({0x02}, {0xFF}))), pss},
        {"no SEQUENCE", tlv({0x04}, {0x01}), pss},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(failureOf([&] { PassiveAuthentication::signatureAlgorithm(pss, kSHA256, r.parameters); }),
                  PassiveAuthentication::Failure::unsupportedAlgorithm(r.identifier));
    }
}

TEST(PassiveAuthenticationTest, PSSObjectsOfOpenSSLsCMSSignerVerify)
{
    // OpenSSL's CMS signer writes RSASSA-PSS parameters; by default its salt
    // is the longest the key allows (206 bytes for RSA-2048 with SHA-384),
    // which a salt fixed at the hash's length would refuse.
    TestState state(TestAuthority::Key::rsa);
    const std::string sha384 = "2.16.840.1.101.3.4.2.2";
    const Bytes content = ldsSecurityObject(kSHA256, groupHashes(kFiles, kSHA256));
    const std::vector<X509Certificate> anchors = {certificate(state.csca.certificate())};
    // The longest salt is the modulus length less the hash and two bytes: 256 - 48 - 2 = 206. The
    // second pair uses the hash's own length, so a fixed salt of either size would fail one of the
    // two rounds.
    for (const auto& [salt, expected] : {std::pair{RSA_PSS_SALTLEN_MAX, 206}, std::pair{48, 48}}) {
        SCOPED_TRACE(expected);
        const Bytes bytes = tlv({0x77}, cmsSignedDataPSS(state.signer, "2.23.136.1.1.1", content, sha384, salt));
        const auto object = PassiveAuthentication::SecurityObject::parse(bytes);
        EXPECT_EQ(object.signatureAlgorithm, "1.2.840.113549.1.1.10");
        EXPECT_EQ(object.signerDigestAlgorithm, sha384);
        EXPECT_EQ(PassiveAuthentication::signatureAlgorithm(object.signatureAlgorithm, object.signerDigestAlgorithm,
                                                            object.signatureParameters),
                  (PassiveAuthentication::SignatureAlgorithm{Scheme::rsaPSS, sha384, sha384, expected}));
        const auto report = PassiveAuthentication::verify(object, kFiles, anchors, kAt);
        EXPECT_TRUE(report.signatureVerified);
        EXPECT_TRUE(report.isFullyVerified());
        EXPECT_EQ(report.summary(), "Confirmed by Test Document Signer UT");

        // The salt is read, not guessed: the same object with the other
        // salt length does not verify.
        const auto wrongSalt = PassiveAuthentication::SignatureAlgorithm{Scheme::rsaPSS, sha384, sha384,
                                                                         expected == 48 ? 206 : 48};
        EXPECT_FALSE(PassiveAuthentication::verifySignature(certificate(state.signer.certificate()), wrongSalt,
                                                            object.signedBytes, object.signature));
    }
}

TEST(PassiveAuthenticationTest, ADeclaredPKCS1SignatureMadeWithPSSPaddingDoesNotVerify)
{
    // A signer whose key is of the RSASSA-PSS type pads with PSS unless told
    // otherwise. An object that declares PKCS#1 v1.5 but carries such a
    // signature is not what it says it is.
    TestState state(TestAuthority::Key::rsa);
    // Issued by the same root and under the same name as the ordinary signer, so the chain still
    // holds and only the type of the key differs.
    const TestAuthority pssSigner =
        state.csca.issue({"UT", {"Test Document Signer UT"}}, TestAuthority::Key::rsaPSS);
    const std::vector<X509Certificate> anchors = {certificate(state.csca.certificate())};
    // Both forms of declaration are tried: the plain RSA identifier, which takes its hash from the
    // digest algorithm, and the one that names SHA-256 itself. Neither may fall back to PSS
    // because the key would suggest it.
    for (const char* declared : {kRsaEncryption, kRsaSHA256}) {
        SCOPED_TRACE(declared);
        const auto object = PassiveAuthentication::SecurityObject::parse(sod(state, [&](SignedDataParts& parts) {
            parts.signer = &pssSigner;
            parts.certificates = {pssSigner.certificate()};
            parts.signatureAlgorithm = declared;
        }));
        const auto report = PassiveAuthentication::verify(object, kFiles, anchors, kAt);
        // The chain and the signature are judged independently, so a good chain is still reported
        // next to a failed signature, and full verification needs both.
        EXPECT_EQ(report.chainedToTrustedRoot, true) << "the signer itself is sound";
        EXPECT_FALSE(report.signatureVerified);
        EXPECT_FALSE(report.isFullyVerified());
        // The signature is a sound PSS one (the longest salt, OpenSSL's
        // default), so only the padding the object declared refuses it.
        const PassiveAuthentication::SignatureAlgorithm pss{Scheme::rsaPSS, kSHA256, kSHA256, 256 - 32 - 2};
        EXPECT_TRUE(PassiveAuthentication::verifySignature(certificate(pssSigner.certificate()), pss,
                                                           object.signedBytes, object.signature));
    }
}

TEST(PassiveAuthenticationTest, SubjectNames)
{
    // The country is raised to upper case, and of several common names the last one is returned.
    // subjectSummary has to choose the same name, or a report and a certificate would disagree.
    const TestAuthority root = TestAuthority::root({"ut", {"First Name", "Second Name"}});
    EXPECT_EQ(PassiveAuthentication::subjectNames(root.certificate()),
              (std::pair<std::optional<std::string>, std::optional<std::string>>{"UT", "Second Name"}));
    EXPECT_EQ(certificate(root.certificate()).subjectSummary(), "Second Name");
    const TestAuthority nameless = TestAuthority::root({"", {}});
    EXPECT_EQ(PassiveAuthentication::subjectNames(nameless.certificate()),
              (std::pair<std::optional<std::string>, std::optional<std::string>>{}));
    // Well-formed DER, a SEQUENCE holding the integer 1, but no certificate. The answer is two
    // empty values, the same as for a certificate without names, and not an exception.
    EXPECT_EQ(PassiveAuthentication::subjectNames(hex("3003020101")),
              (std::pair<std::optional<std::string>, std::optional<std::string>>{}));
}

TEST(PassiveAuthenticationTest, ParseFailuresInOrder)
{
    TestState state;
    const Bytes lds = ldsSecurityObject(kSHA256, groupHashes(kFiles, kSHA256));
    // The signed data begins with this element in the rows that use it, with no version or digest
    // list before it. They still get as far as the signer, so parse finds its parts by their shape
    // and not by a fixed position.
    const Bytes encapsulated = tlv({0x30}, concat({oid("2.23.136.1.1.1"), tlv({0xA0}, tlv({0x04}, lds))}));
    const Bytes digestAlgorithm = tlv({0x30}, oid(kSHA256));
    const Bytes signerId = tlv({0x80}, Bytes(4, 1));
    // Adds the two outer layers: the signed-data identifier, then an explicit A0 element holding
    // the SEQUENCE whose fields are the body.
    auto wrap = [](const Bytes& body) { return tlv({0x30}, concat({oid("1.2.840.113549.1.7.2"), tlv({0xA0}, tlv({0x30}, body))})); };
    auto signerInfos = [](const Bytes& info) { return tlv({0x31}, tlv({0x30}, info)); };

    struct Row {
        const char* name;
        Bytes bytes;
        PassiveAuthentication::Failure failure;
    };
    // Each group of rows gets a little further into parse than the one before: outer wrapping,
    // encapsulated content, security object, hash algorithm, hash list, signer, signature,
    // signature algorithm. The row without a signature lacks the second algorithm too, so its
    // message shows that the signature is looked for first. Rows with the content type 1.2 still
    // reach the hash checks, so that identifier is not what stops them.
    const std::vector<Row> rows = {
        {"not DER", hex("FFFF"), PassiveAuthentication::Failure::notASecurityObject()},
        {"empty explicit content", tlv({0x30}, tlv({0xA0}, {})), PassiveAuthentication::Failure::notASecurityObject()},
        {"no encapsulated content", wrap(integer(3)), PassiveAuthentication::Failure::malformed("no encapsulated content")},
        {"two children only",
         wrap(tlv({0x30}, concat({oid("1.2"), tlv({0xA0}, tlv({0x04}, tlv({0x30}, concat({integer(0), integer(1)}))))}))),
         PassiveAuthentication::Failure::malformed("no LDS security object")},
        {"no hash algorithm",
         wrap(tlv({0x30}, concat({oid("1.2"), tlv({0xA0}, tlv({0x04}, tlv({0x30}, concat({integer(0), tlv({0x30}, {}), tlv({0x30}, {})}))))}))),
         PassiveAuthentication::Failure::malformed("no hash algorithm")},
        {"no hashes", wrap(tlv({0x30}, concat({oid("1.2"), tlv({0xA0}, tlv({0x04}, ldsSecurityObject(kSHA256, {})))}))),
         PassiveAuthentication::Failure::malformed("no data group hashes")},
        {"no signer info", wrap(encapsulated), PassiveAuthentication::Failure::malformed("no signer info")},
        {"no signature", wrap(concat({encapsulated, signerInfos(concat({integer(1), signerId, digestAlgorithm}))})),
         PassiveAuthentication::Failure::malformed("no signature")},
        {"one algorithm only",
         wrap(concat({encapsulated, signerInfos(concat({integer(1), signerId, digestAlgorithm, tlv({0x04}, Bytes{1})}))})),
         PassiveAuthentication::Failure::malformed("no signature algorithm")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The whole failure is compared, including the text of malformed, because most rows share
        // that kind and differ only in their wording.
        EXPECT_EQ(failureOf([&] { PassiveAuthentication::SecurityObject::parse(row.bytes); }), row.failure);
    }
    // The last row with a second algorithm parses.
    EXPECT_NO_THROW(PassiveAuthentication::SecurityObject::parse(wrap(concat(
        {encapsulated, signerInfos(concat({integer(1), signerId, digestAlgorithm, tlv({0x30}, oid(kEcdsaSHA256)),
                                           tlv({0x04}, Bytes{1})}))}))));
}

} } // namespace
} // namespace velmora
