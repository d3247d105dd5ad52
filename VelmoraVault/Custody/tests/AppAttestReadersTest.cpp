/*
 * Pins down how the CBOR, DER, certificate and signature readers treat input at the edge of what
 * they accept. Most tests walk a table of small inputs and compare the Failure caught by failureOf
 * with the expected code and detail, so the wording of each detail is part of what is tested.
 * Certificate tables start from a generated certificate that parses and change one piece of it.
 * Others check the embedded root, the ACL template and real signatures from TestAuthority.
 */
#include "VelmoraVault/Custody/AppAttest.h"

#include "AttestationFixture.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>

#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::AppAttest;
namespace cbor = velmora::test::cbor;
namespace der = velmora::test::der;

namespace {

// Spaces are dropped so that tables can group bytes by meaning, as in "43 0102". Text that is not
// hex makes value() throw, so a typing error in a table stops the test.
Bytes hex(std::string text)
{
    std::erase(text, ' ');
    return hexDecode(text).value();
}

// Runs `body` and returns the failure it throws, or a sentinel when it throws none.
Failure failureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Failure& f) {
        return f;
    }
    // The code "none" lets one helper serve both kinds of row: a row that must fail sees a
    // mismatch, and a row that must pass compares against "none".
    return Failure("none", "no failure");
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 0x81 opens a CBOR array of one item and 0x00 is the integer 0, so nested(2) gives 81 81 00.
// Depth 8 is the deepest that reads and 9 is refused.
Bytes nested(int depth)
{
    Bytes out(static_cast<std::size_t>(depth), 0x81);
    out.push_back(0x00);
    return out;
}

} // namespace

// An announced count is weighed against the bytes left, at one byte or more per item. A map of 2
// entries needs at least 4 bytes, so a2 with 3 bytes behind it is truncated.
TEST(AppAttestCBORTest, RefusesEverythingOutsideTheCanonicalSubset)
{
    struct Case {
        const char* name;
        Bytes input;
        const char* detail;
    };
    // The number in a head is checked before the major type, which explains the float rows. f90001
    // carries 1, which fits a shorter head, so it is non-minimal. f93c00 carries 15360, passes
    // that check and is then refused as a float. The double 1.0 carries a number beyond 2^53 and
    // stops at the size check. Changing the order of these checks in the reader changes the
    // details expected here.
    const Case cases[] = {
        {"23 in one extra byte", hex("1817"), "non-minimal head"},
        {"255 in two bytes", hex("1900ff"), "non-minimal head"},
        {"below 2^32 in eight bytes", hex("1b00000000ffffffff"), "non-minimal head"},
        {"2^53", hex("1b0020000000000000"), "integer too large"},
        {"indefinite array", hex("9f"), "indefinite length"},
        {"indefinite byte string", hex("5f"), "indefinite length"},
        {"reserved additional information", hex("1c"), "reserved additional information"},
        {"tag", hex("c0"), "tag"},
        {"half float with small bits", hex("f90001"), "non-minimal head"},
        {"half float", hex("f93c00"), "float"},
        {"double with a large bit pattern", hex("fb0000000100000000"), "float"},
        {"double 1.0 reads as a too-large head", hex("fb3ff0000000000000"), "integer too large"},
        {"undefined", hex("f7"), "simple value"},
        {"simple value in one byte", hex("f820"), "simple value"},
        {"empty input", Bytes{}, "truncated"},
        {"missing extra byte", hex("18"), "truncated"},
        {"byte string longer than the input", hex("43 0102"), "truncated"},
        {"array announcing 5 with 4 bytes left", hex("85 01020304"), "truncated"},
        {"map announcing 2 with 3 bytes left", hex("a2 616101"), "truncated"},
        // The count is checked before any element is read: elements that would
        // fail on their own ("tag") are never reached.
        {"array announcing 5 over four tags", hex("85 c0c0c0c0"), "truncated"},
        {"map announcing 3 over five tags", hex("a3 c0c0c0c0c0"), "truncated"},
        {"nine nested arrays", nested(9), "too deep"},
        {"bad utf-8", hex("62c328"), "bad utf-8"},
        {"utf-8 surrogate", hex("63eda080"), "bad utf-8"},
        {"duplicate text key", hex("a2 616101 616102"), "duplicate map key"},
        {"byte string key", hex("a1 4161 01"), "map key type"},
        {"bytes after the item", hex("0000"), "bytes after the item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure f = failureOf([&] { CBOR::readWhole(c.input); });
        EXPECT_EQ(f.code, "cbor");
        EXPECT_EQ(f.detail, c.detail);
    }
}

TEST(AppAttestCBORTest, ReadsTheCanonicalSubset)
{
    EXPECT_EQ(CBOR::readWhole(nested(8)).kind, CBOR::Kind::Array);
    EXPECT_EQ(CBOR::readWhole(hex("1818")), CBOR::makeInt(24));
    // 2^53 - 1 is the largest number a head may carry; the table above refuses 2^53 itself.
    EXPECT_EQ(CBOR::readWhole(hex("1b001fffffffffffff")), CBOR::makeInt(9007199254740991));
    // CBOR stores a negative integer as -1 - n, so the largest head, n = 2^53 - 1, gives -2^53.
    EXPECT_EQ(CBOR::readWhole(hex("3b001fffffffffffff")), CBOR::makeInt(-9007199254740992));
    EXPECT_EQ(CBOR::readWhole(hex("f5")), CBOR::makeBool(true));
    EXPECT_EQ(CBOR::readWhole(hex("f6")), CBOR::makeNull());

    // Text "a" and integer 1 are different keys, and so are text "1" and 1.
    const CBOR map = CBOR::readWhole(cbor::map({{cbor::text("a"), cbor::integer(1)},
                                                {cbor::integer(1), cbor::text("one")},
                                                {cbor::text("1"), cbor::bytes(Bytes{9})}}));
    ASSERT_EQ(map.kind, CBOR::Kind::Map);
    // Stops the test before the entries are indexed if the count is wrong.
    ASSERT_EQ(map.map.size(), 3u);
    // Entries keep the order in which they were written: "a" stays first although an integer key
    // follows it.
    EXPECT_EQ(map.map[0].first, CBOR::makeText("a"));
    // The argument's type chooses the kind of key to look for, so the integer 1 finds "one" and
    // the string "1" finds the byte string. A key that is absent gives nullptr.
    EXPECT_EQ(*CBOR::value(map.map, std::int64_t{1}), CBOR::makeText("one"));
    EXPECT_EQ(*CBOR::value(map.map, std::string("1")), CBOR::makeBytes(Bytes{9}));
    EXPECT_EQ(CBOR::value(map.map, std::string("b")), nullptr);

    // The caller's code is the one reported.
    std::size_t offset = 0;
    const Bytes tagged = hex("c0");
    EXPECT_EQ(failureOf([&] { CBOR::readItem(tagged, offset, 0, "auth-data"); }), Failure("auth-data", "tag"));
}

TEST(AppAttestDERTest, NodeHeadersAreMinimal)
{
    struct Case {
        const char* name;
        Bytes input;
        const char* detail; // nullptr when the node reads
    };
    // Each length and tag must use its shortest form. 04 81 7f is refused because 127 fits in one
    // length byte, and 9f 1e because tag 30 fits in the first byte. Four length bytes are too many
    // even when they spell only 128. In 9f 81 80 80 00 the seven-bit groups 1, 0, 0, 0 make 2^21,
    // which is refused before the lack of a length byte is noticed.
    const Case cases[] = {
        {"long form for 127", hex("047f") , nullptr},
        {"0x81 0x7F", hex("04817f"), "non-minimal length"},
        {"0x82 0x00 0x80", hex("04820080"), "non-minimal length"},
        {"four length bytes", hex("048400000080"), "length too large"},
        {"indefinite", hex("3080"), "indefinite length"},
        {"length byte missing", hex("04"), "truncated length"},
        {"length bytes missing", hex("0482"), "truncated length"},
        {"content past the end", hex("040301"), "truncated content"},
        {"nothing", Bytes{}, "truncated"},
        {"high tag 0x80 first", hex("9f80"), "non-minimal tag"},
        {"high tag below 31", hex("9f1e00"), "non-minimal tag"},
        {"high tag running out", hex("9f81"), "truncated tag"},
        {"high tag of 2^21", hex("9f81808000"), "tag too large"},
        {"high tag 31", hex("9f1f00"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input = c.input;
        // The row holds only the header, so 127 zero bytes of content are added to reach the
        // announced length; otherwise it would fail as truncated content.
        if (std::string(c.name) == "long form for 127")
            input.resize(2 + 127, 0);
        const Failure f = failureOf([&] { DER::readNode(input, 0, input.size()); });
        if (c.detail) {
            EXPECT_EQ(f, Failure("x509", c.detail));
        } else {
            EXPECT_EQ(f.code, "none") << f.detail;
        }
    }
    const Bytes oid = hex("0603550403");
    const DER::Node node = DER::readNode(oid, 0, oid.size());
    // The two header bytes end at offset 2 and three content bytes follow, so the node runs from 0
    // to 5, with the end excluded.
    EXPECT_EQ(node, (DER::Node{0, false, 6, 0, 2, 5}));
    // A high tag number is read in groups of seven bits: 88 02 gives 8 * 128 + 2 = 1026, and the
    // final 00 is an empty length.
    const Bytes high = hex("bf880200");
    EXPECT_EQ(DER::readNode(high, 0, high.size()).tag, 1026u);
}

TEST(AppAttestDERTest, ObjectIdentifiers)
{
    struct Case {
        const char* name;
        Bytes input;
        const char* expected; // text or failure detail
        bool fails;
    };
    // The first byte packs two arcs as 40 * first + second: 0x55 is 85, so 2.5, and 0x50 is 80, so
    // 2.0, the lowest value for first arc 2. Later arcs use groups of seven bits, so 86 48 gives 6
    // * 128 + 72 = 840. A group of 0x80 at the start of an arc adds nothing and is non-minimal,
    // while a high bit on the last byte leaves the arc unfinished.
    const Case cases[] = {
        {"last byte with the high bit", hex("060180"), "bad OID", true},
        {"empty", hex("0600"), "bad OID", true},
        {"non-minimal arc", hex("06032a8001"), "non-minimal OID arc", true},
        {"arc too large", hex("0607 2a c0808080 8000"), "OID arc too large", true},
        {"not an OID", hex("0401 2a"), "expected an OID", true},
        {"commonName", hex("0603550403"), "2.5.4.3", false},
        {"prime256v1", hex("06082a8648ce3d030107"), "1.2.840.10045.3.1.7", false},
        {"first arc 2", hex("06025001"), "2.0.1", false},
        {"nonce extension", hex("06092a864886f763640802"), "1.2.840.113635.100.8.2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read outside failureOf, so the header of every row must be well formed and the expected
        // failure can only come from DER::oid.
        const DER::Node node = DER::readNode(c.input, 0, c.input.size());
        if (c.fails) {
            EXPECT_EQ(failureOf([&] { DER::oid(node, c.input); }), Failure("x509", c.expected));
        } else {
            EXPECT_EQ(DER::oid(node, c.input), c.expected);
        }
    }
}

TEST(AppAttestDERTest, Times)
{
    struct Case {
        const char* name;
        std::uint8_t tag;
        std::string text;
        // Milliseconds since 1970 in UTC, negative for earlier dates.
        double millis; // when it reads
        const char* detail; // when it fails
    };
    // Two kinds of refusal are kept apart. "bad time" is for the wrong shape: length, a character
    // that is no digit, or a missing Z. "impossible time" is for well-formed text that names no
    // real moment, so second 60 is refused too. The "no Z" and sign rows have the 15 characters of
    // a GeneralizedTime, so length alone does not catch them. A two-digit year below 50 belongs to
    // the 2000s, the rest to the 1900s.
    const Case cases[] = {
        {"UTCTime 49 is 2049", 0x17, "491231235959Z", 2524607999000.0, nullptr},
        {"UTCTime 50 is 1950", 0x17, "500101000000Z", -631152000000.0, nullptr},
        {"GeneralizedTime", 0x18, "20240229120000Z", 1709208000000.0, nullptr},
        {"30 February", 0x18, "20240230000000Z", 0, "impossible time"},
        {"29 February outside a leap year", 0x18, "20230229000000Z", 0, "impossible time"},
        {"31 April", 0x17, "240431000000Z", 0, "impossible time"},
        {"day 0", 0x17, "240400000000Z", 0, "impossible time"},
        {"month 13", 0x17, "241301000000Z", 0, "impossible time"},
        {"hour 24", 0x17, "240101240000Z", 0, "impossible time"},
        {"second 60", 0x17, "240101235960Z", 0, "impossible time"},
        {"UTCTime with four-digit year", 0x17, "20240101000000Z", 0, "bad time"},
        {"no Z", 0x18, "202401010000000", 0, "bad time"},
        {"offset", 0x17, "2401010000+0", 0, "bad time"},
        {"sign in a digit place", 0x18, "2024-101000000Z", 0, "bad time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = der::tlv(c.tag, bytesOf(c.text));
        const DER::Node node = DER::readNode(input, 0, input.size());
        if (c.detail) {
            EXPECT_EQ(failureOf([&] { DER::time(node, input); }), Failure("x509", c.detail));
        } else {
            // Exact comparison of doubles works here because whole milliseconds of this size are
            // below 2^53 and have no rounding.
            EXPECT_EQ(DER::time(node, input), c.millis);
        }
    }
    // The text is a valid UTCTime inside an OCTET STRING, so only the tag can cause the refusal.
    const Bytes octets = der::octets(bytesOf("240101000000Z"));
    EXPECT_EQ(failureOf([&] { DER::time(DER::readNode(octets, 0, octets.size()), octets); }),
              Failure("x509", "expected a time"));
}

TEST(AppAttestDERTest, SmallIntegers)
{
    EXPECT_EQ(DER::smallInt(hex("02")), 2);
    EXPECT_EQ(DER::smallInt(hex("7fffffff")), 2147483647);
    // smallInt takes the content bytes without tag and length. Refused are no bytes at all, 0x80,
    // which is negative in two's complement, and 2^32; the largest value that reads above is 2^31
    // - 1.
    for (const Bytes& bad : {Bytes{}, hex("80"), hex("0100000000")})
        EXPECT_EQ(failureOf([&] { DER::smallInt(bad); }), Failure("x509", "integer out of range"));
}

TEST(AppAttestCertificateTest, EmbeddedRootIsThePublishedOne)
{
    const Bytes& root = embeddedRoot();
    EXPECT_EQ(root.size(), 549u);
    // The digest covers every byte of the embedded root, so any change to it fails here, even one
    // that still parses.
    EXPECT_EQ(hexString(sha256(root)), "1cb9823ba28ba6ad2d33a006941de2ae4f513ef1d4e831b9f7e0fa7b6242c932");
    const Certificate cert = Certificate::parse(root);
    EXPECT_EQ(cert.curve, "P-384");
    // An uncompressed P-384 point is one form byte and two coordinates of 48 bytes: 1 + 48 + 48 =
    // 97.
    EXPECT_EQ(cert.point.size(), 97u);
    EXPECT_EQ(cert.sigAlg, "1.2.840.10045.4.3.3");
    EXPECT_EQ(cert.issuer, cert.subject);
    EXPECT_EQ(cert.notBefore, 1584556373000.0);  // 2020-03-18 18:32:53 UTC
    EXPECT_EQ(cert.notAfter, 2373148800000.0);   // 2045-03-15 00:00:00 UTC
    EXPECT_TRUE(cert.isCA());
    EXPECT_TRUE(cert.mayIssue());
    // It signs itself.
    EXPECT_NO_THROW(checkSignature(cert, cert, true));
}

TEST(AppAttestCertificateTest, AclTemplateIsTheFullSecurityValue)
{
    const Bytes& acl = aclTemplate();
    // The outer header announces 0x40 = 64 content bytes, and its own two bytes bring the total to
    // 66.
    EXPECT_EQ(acl.size(), 66u);
    EXPECT_EQ(hexString(acl), "30400c023131303a30090c026f6ba1030101ff30090c026f61a1030101ff300b0c046f64656c"
                              "a1030101ff30150c046f73676ea0060c047273656330""05a603020101");
}

TEST(AppAttestCertificateTest, Extensions)
{
    const Bytes ca{0x30, 0x03, 0x01, 0x01, 0xFF};
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, bool, Bytes>> extensions;
        const char* detail; // nullptr when it parses
    };
    // A critical extension is refused unless the parser knows it: BasicConstraints and KeyUsage
    // pass, extended key usage does not. A repeated OID is refused even when neither copy is
    // critical. Parsing does not look inside BasicConstraints, so the explicit FALSE passes here
    // and is refused only when isCA reads the value.
    const Case cases[] = {
        {"critical extended key usage", {{"2.5.29.37", true, der::seq({})}}, "unknown critical extension 2.5.29.37"},
        {"critical BasicConstraints", {{"2.5.29.19", true, ca}}, nullptr},
        {"critical KeyUsage", {{"2.5.29.15", true, Bytes{0x03, 0x02, 0x07, 0x80}}}, nullptr},
        {"non-critical unknown", {{"1.2.3.4", false, Bytes{0x05, 0x00}}}, nullptr},
        {"duplicate", {{"1.2.3.4", false, Bytes{}}, {"1.2.3.4", false, Bytes{}}}, "duplicate extension 1.2.3.4"},
        {"explicit FALSE in BasicConstraints parses", {{"2.5.29.19", false, Bytes{0x30, 0x03, 0x01, 0x01, 0x00}}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes cert = test::makeCertificate(c.extensions);
        const Failure f = failureOf([&] { Certificate::parse(cert); });
        if (c.detail) {
            EXPECT_EQ(f, Failure("x509", c.detail));
        } else {
            EXPECT_EQ(f.code, "none") << f.detail;
        }
    }
}

namespace {

// Rebuilds a certificate with its TBSCertificate's children replaced by
// `tbsChildren` (the outer algorithm and signature are kept).
Bytes withTBS(const Bytes& cert, const std::function<void(std::vector<Bytes>&)>& edit)
{
    const DER::Node top = DER::readNode(cert, 0, cert.size());
    const auto parts = DER::children(top, cert);
    std::vector<Bytes> kids;
    // A node's start is the offset of its tag, so each copied piece is complete with its header
    // and can be put back as it is.
    for (const auto& k : DER::children(parts[0], cert))
        kids.emplace_back(cert.begin() + static_cast<long>(k.start), cert.begin() + static_cast<long>(k.end));
    edit(kids);
    // der::seq writes new lengths around the edited children. The old signature no longer matches
    // them, which does no harm to these tests because Certificate::parse does not check
    // signatures.
    return der::seq({der::seq(kids), Bytes(cert.begin() + static_cast<long>(parts[1].start), cert.begin() + static_cast<long>(parts[1].end)),
                     Bytes(cert.begin() + static_cast<long>(parts[2].start), cert.begin() + static_cast<long>(parts[2].end))});
}

} // namespace

TEST(AppAttestCertificateTest, StructureFailures)
{
    const Bytes base = test::makeCertificate({{"1.2.3.4", false, Bytes{0x05, 0x00}}});
    // Confirms that the unedited certificate parses; without this, a row's failure might come from
    // the base and not from its edit.
    ASSERT_NO_THROW(Certificate::parse(base));
    struct Case {
        const char* name;
        std::function<void(std::vector<Bytes>&)> edit;
        const char* detail;
    };
    // The edits address children by position: 0 version, 1 serial, 2 algorithm, 3 issuer, 4
    // validity, 5 subject, 6 key, and the extensions last. So resize(5) keeps everything up to the
    // validity. The two compressed rows stop at different checks: the first has 0x02 where the
    // count of unused bits belongs, while the second has a proper 0x00 there and fails on the
    // point's form byte.
    const Case cases[] = {
        {"no extensions wrapper is fine", [](auto& k) { k.pop_back(); }, nullptr},
        {"empty extensions", [](auto& k) { k.back() = der::context(3, der::seq({})); }, "empty extensions"},
        {"two items in the wrapper", [](auto& k) { k.back() = der::context(3, der::seq({}) + der::seq({})); }, "bad extensions wrapper"},
        {"field after the extensions", [](auto& k) { k.push_back(der::seq({})); }, "unexpected TBSCertificate field"},
        {"[1] after the key", [](auto& k) { k.back() = der::context(1, Bytes{}); }, "unexpected TBSCertificate field"},
        {"version 1", [](auto& k) { k[0] = der::context(0, Bytes{0x02, 0x01, 0x00}); }, "not a v3 certificate"},
        {"no version", [](auto& k) { k.erase(k.begin()); }, "not a v3 certificate"},
        {"non-minimal version", [](auto& k) { k[0] = der::context(0, Bytes{0x02, 0x02, 0x00, 0x02}); }, "non-minimal INTEGER"},
        {"empty serial", [](auto& k) { k[1] = Bytes{0x02, 0x00}; }, "empty INTEGER"},
        {"negative non-minimal serial", [](auto& k) { k[1] = Bytes{0x02, 0x02, 0xFF, 0x80}; }, "non-minimal INTEGER"},
        {"serial not an INTEGER", [](auto& k) { k[1] = Bytes{0x04, 0x01, 0x01}; }, "expected an INTEGER"},
        {"inner algorithm differs", [](auto& k) { k[2] = der::seq({hex("06082a8648ce3d040303")}); }, "inner and outer algorithms differ"},
        {"algorithm parameters", [](auto& k) { k[2] = der::seq({hex("06082a8648ce3d040302"), hex("0500")}); }, "unexpected algorithm parameters"},
        {"ends before the subject", [](auto& k) { k.resize(5); }, "TBSCertificate ends before the subject"},
        {"ends before the key", [](auto& k) { k.resize(6); }, "TBSCertificate ends before the key"},
        {"ends before the serial", [](auto& k) { k.resize(1); }, "TBSCertificate ends before the serial"},
        {"bad validity", [](auto& k) { k[4] = der::seq({}); }, "bad Validity"},
        {"RSA key", [](auto& k) { k[6] = der::seq({der::seq({hex("06092a864886f70d010101"), hex("0500")}), hex("030200ff")}); }, "not an EC key"},
        {"other curve", [](auto& k) { k[6] = der::seq({der::seq({hex("06072a8648ce3d0201"), hex("06052b81040023")}), hex("030200ff")}); }, "unsupported curve"},
        {"compressed point", [](auto& k) { k[6] = der::seq({der::seq({hex("06072a8648ce3d0201"), hex("06082a8648ce3d030107")}), der::tlv(0x03, Bytes(34, 0x02))}); }, "BIT STRING with unused bits"},
        {"compressed point form", [](auto& k) { k[6] = der::seq({der::seq({hex("06072a8648ce3d0201"), hex("06082a8648ce3d030107")}), der::tlv(0x03, Bytes{0x00} + Bytes(65, 0x02))}); }, "not an uncompressed point"},
        {"key as OCTET STRING", [](auto& k) { k[6] = der::seq({der::seq({hex("06072a8648ce3d0201"), hex("06082a8648ce3d030107")}), der::octets(Bytes(66, 0x04))}); }, "expected a BIT STRING key"},
        {"issuer not a Name", [](auto& k) { k[3] = der::utf8("x"); }, "expected an issuer Name"},
        {"subject not a Name", [](auto& k) { k[5] = der::utf8("x"); }, "expected a subject Name"},
        {"validity not a SEQUENCE", [](auto& k) { k[4] = der::utf8("x"); }, "expected a Validity"},
        // The criticality flag of an extension is read when the certificate is.
        {"critical written as FALSE", [](auto& k) { k.back() = der::context(3, der::seq({der::seq({hex("06032a0304"), hex("010100"), der::octets({})})})); }, "explicit DEFAULT FALSE"},
        {"critical written as 0x01", [](auto& k) { k.back() = der::context(3, der::seq({der::seq({hex("06032a0304"), hex("010101"), der::octets({})})})); }, "bad BOOLEAN"},
        {"critical of two bytes", [](auto& k) { k.back() = der::context(3, der::seq({der::seq({hex("06032a0304"), hex("0102ffff"), der::octets({})})})); }, "bad BOOLEAN"},
        {"critical as an INTEGER", [](auto& k) { k.back() = der::context(3, der::seq({der::seq({hex("06032a0304"), hex("0201ff"), der::octets({})})})); }, "expected a BOOLEAN"},
        {"extension value as UTF8String", [](auto& k) { k.back() = der::context(3, der::seq({der::seq({hex("06032a0304"), der::utf8("x")})})); }, "expected an extension OCTET STRING"},
        {"extension of one item", [](auto& k) { k.back() = der::context(3, der::seq({der::seq({hex("06032a0304")})})); }, "bad Extension"},
        {"extension not a SEQUENCE", [](auto& k) { k.back() = der::context(3, der::seq({der::octets({})})); }, "expected an Extension"},
        {"extensions as a SET", [](auto& k) { k.back() = der::context(3, der::tlv(0x31, der::seq({hex("06032a0304"), der::octets({})}))); }, "expected Extensions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row edits a fresh copy of the base, so rows do not affect one another and may be
        // reordered.
        const Bytes cert = withTBS(base, c.edit);
        const Failure f = failureOf([&] { Certificate::parse(cert); });
        if (c.detail) {
            EXPECT_EQ(f, Failure("x509", c.detail));
        } else {
            EXPECT_EQ(f.code, "none") << f.detail;
        }
    }
    Bytes trailing = base;
    trailing.push_back(0);
    EXPECT_EQ(failureOf([&] { Certificate::parse(trailing); }), Failure("x509", "bytes after the certificate"));

    // The outer frame: the certificate's three parts and its signature.
    const DER::Node top = DER::readNode(base, 0, base.size());
    const auto parts = DER::children(top, base);
    // Copies one of the three outer parts with its header, so a row can swap a single part and
    // keep the others valid.
    auto part = [&](std::size_t k) { return Bytes(base.begin() + static_cast<long>(parts[k].start), base.begin() + static_cast<long>(parts[k].end)); };
    struct Outer {
        const char* name;
        Bytes cert;
        const char* detail;
    };
    // The first content byte of a BIT STRING counts its unused bits. A signature must have 0 there
    // and at least one byte after it, so both 01 30 and a lone 00 are refused.
    const Outer outer[] = {
        {"not a SEQUENCE", der::tlv(0x31, part(0) + part(1) + part(2)), "expected a Certificate"},
        {"two parts", der::seq({part(0), part(1)}), "bad Certificate"},
        {"TBSCertificate as a SET", der::seq({der::tlv(0x31, Bytes{}), part(1), part(2)}), "expected a TBSCertificate"},
        {"signature as OCTET STRING", der::seq({part(0), part(1), der::octets(Bytes{0x00, 0x30})}), "expected a signature BIT STRING"},
        {"signature with unused bits", der::seq({part(0), part(1), der::tlv(0x03, Bytes{0x01, 0x30})}), "bad signature BIT STRING"},
        {"signature of one byte", der::seq({part(0), part(1), der::tlv(0x03, Bytes{0x00})}), "bad signature BIT STRING"},
    };
    for (const auto& c : outer) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { Certificate::parse(c.cert); }), Failure("x509", c.detail));
    }
}

TEST(AppAttestCertificateTest, BasicConstraintsKeyUsageAndOS)
{
    // Puts one non-critical extension with the given value into a certificate. Malformed values
    // still parse, because isCA, mayIssue and osInfo decode them only when called; the failures
    // expected below must therefore come from those calls.
    auto cert = [](const std::string& oid, const Bytes& value) {
        return Certificate::parse(test::makeCertificate({{oid, false, value}}));
    };
    struct CACase {
        const char* name;
        Bytes value;
        bool isCA;
        const char* detail;
    };
    // A missing cA flag means FALSE, so an empty SEQUENCE and a path length alone are both valid
    // and not a CA. DER leaves default values out, which is why a written FALSE is an error and
    // not just another false.
    const CACase caCases[] = {
        {"cA TRUE", hex("30030101ff"), true, nullptr},
        {"empty", hex("3000"), false, nullptr},
        {"path length alone", hex("3003020100"), false, nullptr},
        {"cA TRUE with path length", hex("30060101ff020101"), true, nullptr},
        {"explicit FALSE", hex("3003010100"), false, "explicit DEFAULT FALSE"},
        {"BOOLEAN 0x01", hex("3003010101"), false, "bad BOOLEAN"},
        {"non-minimal path length", hex("300402020001"), false, "non-minimal INTEGER"},
        {"third item", hex("30090101ff0201010101ff"), false, "bad BasicConstraints"},
        {"trailing byte", hex("30030101ff00"), false, "bytes after BasicConstraints"},
        {"not a SEQUENCE", hex("0500"), false, "expected BasicConstraints"},
    };
    for (const auto& c : caCases) {
        SCOPED_TRACE(c.name);
        const Certificate parsed = cert("2.5.29.19", c.value);
        if (c.detail) {
            EXPECT_EQ(failureOf([&] { parsed.isCA(); }), Failure("x509", c.detail));
        } else {
            EXPECT_EQ(parsed.isCA(), c.isCA);
        }
    }
    EXPECT_FALSE(Certificate::parse(test::makeCertificate({})).isCA());
    // Without a KeyUsage extension nothing restricts the key, so mayIssue is true even though isCA
    // is false for the same certificate. The two answers are independent.
    EXPECT_TRUE(Certificate::parse(test::makeCertificate({})).mayIssue());
    // The content is the count of unused bits, then the bits from the top. 0x06 includes 0x04, the
    // keyCertSign bit, so the key may issue; 0x80 is digitalSignature alone, so it may not.
    EXPECT_TRUE(cert("2.5.29.15", hex("03020106")).mayIssue());
    EXPECT_FALSE(cert("2.5.29.15", hex("03020780")).mayIssue());
    EXPECT_EQ(failureOf([&] { cert("2.5.29.15", hex("030108")).mayIssue(); }), Failure("x509", "bad KeyUsage"));
    // The count of unused bits can be at most 7, so 8 is refused although the byte after it has
    // the keyCertSign bit set.
    EXPECT_EQ(failureOf([&] { cert("2.5.29.15", hex("03020804")).mayIssue(); }), Failure("x509", "bad KeyUsage"));

    struct OSCase {
        const char* name;
        Bytes value;
        // The OS name expected from osInfo; the field above is only the row's label.
        std::optional<std::string> name_;
        std::optional<std::string> version;
        const char* detail;
    };
    // Tag 1026 holds the OS name and 1400 the version, each as an OCTET STRING of UTF-8 text.
    // Other context-specific tags are skipped without a look at their content, but an item of
    // another class is refused. An item that is absent comes back as nullopt, while a repeated one
    // is an error, so neither copy can win silently.
    const OSCase osCases[] = {
        {"both", der::seq({der::context(1026, der::octets(bytesOf("iphoneos"))), der::context(1400, der::octets(bytesOf("18.1")))}), "iphoneos", "18.1", nullptr},
        {"others skipped", der::seq({der::context(1, der::utf8("x")), der::context(1026, der::octets(bytesOf("macosx")))}), "macosx", std::nullopt, nullptr},
        {"repeated", der::seq({der::context(1026, der::octets(bytesOf("a"))), der::context(1026, der::octets(bytesOf("b")))}), {}, {}, "repeated OS item"},
        {"not context-specific", der::seq({der::octets(bytesOf("a"))}), {}, {}, "unexpected OS item"},
        {"two children", der::seq({der::context(1026, der::octets(bytesOf("a")) + der::octets(bytesOf("b")))}), {}, {}, "bad OS item"},
        {"UTF8String inside", der::seq({der::context(1026, der::utf8("a"))}), {}, {}, "expected an OS OCTET STRING"},
        {"not UTF-8", der::seq({der::context(1026, der::octets(Bytes{0xC3, 0x28}))}), {}, {}, "OS item not UTF-8"},
        {"not a SEQUENCE", der::octets(Bytes{}), {}, {}, "expected the OS SEQUENCE"},
    };
    for (const auto& c : osCases) {
        SCOPED_TRACE(c.name);
        const Certificate parsed = cert("1.2.840.113635.100.8.7", c.value);
        if (c.detail) {
            EXPECT_EQ(failureOf([&] { parsed.osInfo(); }), Failure("x509", c.detail));
        } else {
            const auto [name, version] = parsed.osInfo();
            EXPECT_EQ(name, c.name_);
            EXPECT_EQ(version, c.version);
        }
    }
}

TEST(AppAttestSignatureTest, RawSignatureConversion)
{
    struct Case {
        const char* name;
        Bytes input;
        const char* result; // hex, or the failure detail
        bool fails;
    };
    // r and s must be positive and minimal. The zero in 00 80 is required, since 80 alone would be
    // negative, and it is removed before padding. 33 bytes of 0x01 do not fit the width of 32.
    // Every failure has the code "chain", even for bytes that are not DER at all.
    const Case cases[] = {
        {"short values padded", hex("3006020101020102"), "", false},
        {"leading zero kept off", der::seq({der::tlv(0x02, Bytes{0x00, 0x80}), hex("020101")}), "", false},
        {"negative", hex("3006020180020101"), "signature: negative INTEGER", true},
        {"non-minimal", hex("300702020001020101"), "signature: non-minimal INTEGER", true},
        {"zero", hex("3006020100020101"), "signature: zero INTEGER", true},
        {"empty", hex("30050200020101"), "signature: empty INTEGER", true},
        {"too large", der::seq({der::tlv(0x02, Bytes(33, 0x01)), hex("020101")}), "signature: INTEGER too large", true},
        {"three INTEGERs", hex("3009020101020101020101"), "signature: not two INTEGERs", true},
        {"OCTET STRING inside", hex("3006040101020101"), "signature: not an INTEGER", true},
        {"not a SEQUENCE", hex("0400"), "signature: not a SEQUENCE", true},
        {"trailing", hex("300602010102010200"), "signature: bytes after the signature", true},
        {"not DER", hex("3081"), "signature: not DER", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            EXPECT_EQ(failureOf([&] { rawSignature(c.input, 32); }), Failure("chain", c.result));
        } else {
            const Bytes raw = rawSignature(c.input, 32);
            ASSERT_EQ(raw.size(), 64u);
            // Each number is padded on the left to 32 bytes, so byte 0 is padding, byte 31 is the
            // last of r and byte 63 the last of s.
            EXPECT_EQ(raw[0], 0);
            EXPECT_NE(raw[31], 0);
            EXPECT_NE(raw[63], 0);
        }
    }
    // With a width of 2, r = 128 becomes 0080 and s = 1 becomes 0001.
    EXPECT_EQ(hexString(rawSignature(der::seq({der::tlv(0x02, Bytes{0x00, 0x80}), hex("020101")}), 2)), "00800001");
}

TEST(AppAttestSignatureTest, ChecksCertificateSignatures)
{
    const auto& authority = test::TestAuthority::shared();
    const auto made = authority.make({});
    const Certificate root = Certificate::parse(authority.rootDER());
    const Certificate ca = Certificate::parse(made.intermediateCert);
    const Certificate cred = Certificate::parse(made.credentialCert);
    EXPECT_NO_THROW(checkSignature(ca, root, true));
    EXPECT_NO_THROW(checkSignature(cred, ca, false));
    // The last argument has to suit the way the certificate was signed: the same pair verifies
    // with false just above and fails with true.
    EXPECT_EQ(failureOf([&] { checkSignature(cred, ca, true); }), Failure("chain", "signature does not verify"));
    EXPECT_EQ(failureOf([&] { checkSignature(cred, root, false); }), Failure("chain", "signature does not verify"));
    Certificate offCurve = root;
    // Byte 50 lies in the Y coordinate, after the form byte and X. Flipping this bit moves the
    // point off the curve, so the key is refused before any signature is checked. The change is
    // made on a copy, and root stays usable.
    offCurve.point[50] ^= 0x01;
    EXPECT_EQ(failureOf([&] { checkSignature(ca, offCurve, true); }), Failure("chain", "issuer key did not import"));
}

TEST(AppAttestExplicitTest, TaggedExtensionValues)
{
    // The value is a SEQUENCE with an explicitly tagged item around an OCTET STRING, and only the
    // innermost bytes come back. The second argument is the tag number required, so [2] is refused
    // when 1 is asked for.
    EXPECT_EQ(explicitOctets(der::seq({der::context(1, der::octets(Bytes{7, 8}))}), 1), (Bytes{7, 8}));
    EXPECT_EQ(failureOf([&] { explicitOctets(der::seq({der::context(2, der::octets(Bytes{}))}), 1); }),
              Failure("x509", "[1] EXPLICIT"));
    EXPECT_EQ(failureOf([&] { explicitOctets(der::seq({der::context(3, der::utf8("x"))}), 3); }),
              Failure("x509", "OCTET STRING"));
    EXPECT_EQ(failureOf([&] { explicitOctets(der::octets(Bytes{}), 1); }), Failure("x509", "SEQUENCE"));
}

} } // namespace
