/*
 * Tests how a device statement is filled in, signed, carried as JSON and checked against itself. A
 * small fixture holds a software key and builds statements that differ only in status and key id,
 * so that a test can vary one thing at a time. Signed statements then pass through the wire form
 * and back, where a damaged statement or signature must stop the read but a damaged attestation is
 * merely dropped. The self-consistency table covers how status, attestation, key id and signature
 * must fit together.
 */
#include "VelmoraVault/Roster/DeviceStatement.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Support/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using nlohmann::json;

namespace {

// 2026-12-12T05:00:00.250Z
const Date kAt{1'797'051'600.25};

// Each instance generates its own key, so two of them stand for two unrelated signers.
struct Device {
    SoftwareSessionKey key = SoftwareSessionKey::generate();

    // A Mac statement without wrapping or notice key. The challenge and time are fixed, so two
    // calls with the same arguments on one device give equal fields.
    DeviceStatementFields statement(std::string status, std::optional<std::string> keyID) const
    {
        return DeviceStatement::fields(key.publicSPKI(), std::nullopt, std::nullopt, DevicePlatform::mac,
                                       PresencePolicy::userPresence, DeviceStatement::desktopAppID, "2.1 (57)",
                                       std::move(status), std::move(keyID), "challenge-123", kAt);
    }
    // Signs whatever statement it is given, even one that names another signing key; the
    // self-consistency test relies on this to produce mismatches.
    SignedStatement sign(const DeviceStatementFields& statement, std::optional<Bytes> attestation) const
    {
        // The software key is called with an empty reason and no authentication context, so no
        // SigningSession is involved.
        return SignedStatement::make(statement, std::move(attestation),
                                     [&](const Bytes& bytes) { return key.sessionSign(bytes, "", {}); });
    }
};

} // namespace

TEST(DeviceStatement, ApplicationIdentifiersFollowTheBundle)
{
    EXPECT_EQ(DeviceStatement::thisAppID(std::string("com.corvane.velmora.mac")), "Q4KT9VHM2P.com.corvane.velmora.mac");
    EXPECT_EQ(DeviceStatement::thisAppID(std::string("com.corvane.velmora.wallet")),
              "Q4KT9VHM2P.com.corvane.velmora.wallet");
    // An empty bundle id is treated like an absent one, and both fall back to the wallet
    // identifier.
    EXPECT_EQ(DeviceStatement::thisAppID(std::string("")), "Q4KT9VHM2P.com.corvane.velmora.wallet");
    EXPECT_EQ(DeviceStatement::thisAppID(std::nullopt), "Q4KT9VHM2P.com.corvane.velmora.wallet");
}

TEST(DeviceStatement, VersionTextFromTheBundleEntries)
{
    struct Case {
        const char* name;
        json info;
        const char* expected;
    };
    // Each half falls back to "0" on its own, so a missing build still keeps the short version:
    // "3.0 (0)". A number is not converted to text, and a null value in place of the dictionary
    // counts as having no entries.
    const Case cases[] = {
        {"both", {{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "57"}}, "2.1 (57)"},
        {"build missing", {{"CFBundleShortVersionString", "3.0"}}, "3.0 (0)"},
        {"short version not text", {{"CFBundleShortVersionString", 3}, {"CFBundleVersion", "9"}}, "0 (9)"},
        {"both missing", json::object(), "0 (0)"},
        {"no dictionary", json(), "0 (0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceStatement::appVersion(c.info), c.expected);
    }
}

TEST(DeviceStatement, FieldsWriteMissingKeysTheirOwnWay)
{
    const Device device;
    DeviceStatementFields f = device.statement("unsupported", std::nullopt);
    EXPECT_EQ(f.signingKey, base64URLString(device.key.publicSPKI()));
    // The two optional keys mark absence differently: an empty string for the wrapping key, a dash
    // for the notice key. These texts are part of the statement's fields, so the two must not be
    // interchanged.
    EXPECT_EQ(f.wrappingKey, "");
    EXPECT_EQ(f.noticeKey, "-");
    EXPECT_EQ(f.platform, "mac");
    EXPECT_EQ(f.presence, "user_presence");
    // The quarter second in kAt is written as three digits of milliseconds.
    EXPECT_EQ(f.statementAt, "2026-12-12T05:00:00.250Z");

    // The notice bytes are chosen for their encoding: 0xfb 0xff splits into the six-bit values 62,
    // 63 and 60, giving "-_8". The first two are where the URL alphabet differs from the standard
    // one, and the missing "=" shows that no padding is written.
    const Bytes wrapping{1, 2, 3}, notice{0xfb, 0xff};
    f = DeviceStatement::fields(device.key.publicSPKI(), wrapping, notice, DevicePlatform::iphone,
                                PresencePolicy::biometryCurrentSet, DeviceStatement::phoneAppID, "1 (1)", "sent",
                                std::string("a2V5"), "c", kAt);
    EXPECT_EQ(f.wrappingKey, "AQID");
    EXPECT_EQ(f.noticeKey, "-_8");
    EXPECT_EQ(f.presence, "biometry_current_set");
    EXPECT_EQ(f.attestKeyID, "a2V5");
}

TEST(SignedStatement, RoundTripsThroughItsWireObjectAndCanonicalBytes)
{
    const Device device;
    // The closing bytes 0xfe 0xff put both '-' and '_' into the encoded text, so a writer using
    // the standard alphabet would fail the comparison below.
    const Bytes attestation{0xa3, 0x63, 0x66, 0x6d, 0x74, 0xfe, 0xff};
    const SignedStatement signedStatement =
        device.sign(device.statement("sent", std::string("S2V5SWQ")), attestation);

    const json wire = signedStatement.wireFields();
    // The exact member counts make the test fail when a field is added to the wire form or lost
    // from it.
    EXPECT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire["statement"].size(), 11u);
    EXPECT_EQ(wire["statement_signature"], base64URLString(signedStatement.signature));
    EXPECT_EQ(wire["attestation"], "o2NmbXT-_w");

    // The object survives being written out and read back as text.
    const auto read = SignedStatement::fromJSONObject(json::parse(wire.dump()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, signedStatement);
    // Equal canonical bytes matter beyond equal fields, because the signature is made over those
    // bytes and has to hold for the statement as read.
    EXPECT_EQ(Canonical::deviceStatementBytes(read->statement), Canonical::deviceStatementBytes(signedStatement.statement));
    EXPECT_TRUE(read->isSelfConsistent());

    // The keyed form is a second JSON layout with its own reader, and it must restore the same
    // value, attestation and key id included.
    const auto keyed = SignedStatement::fromKeyedJSON(json::parse(signedStatement.keyedJSON().dump()));
    ASSERT_TRUE(keyed.has_value());
    EXPECT_EQ(*keyed, signedStatement);
}

TEST(SignedStatement, AnAbsentKeyIDTravelsAsDashAndReadsBackAbsent)
{
    const Device device;
    const SignedStatement signedStatement = device.sign(device.statement("unsupported", std::nullopt), std::nullopt);
    const json wire = signedStatement.wireFields();
    EXPECT_EQ(wire["statement"]["attest_key_id"], "-");
    // The two layouts show a missing attestation differently: the wire object writes null, while
    // the keyed form leaves the member out.
    EXPECT_TRUE(wire["attestation"].is_null());
    EXPECT_FALSE(signedStatement.keyedJSON().contains("attestation"));

    const auto read = SignedStatement::fromJSONObject(wire);
    ASSERT_TRUE(read.has_value());
    // Reading turns the dash back into an absent key id. Without that step the value read would
    // differ from the one signed, and the next comparison would fail.
    EXPECT_FALSE(read->statement.attestKeyID.has_value());
    EXPECT_EQ(*read, signedStatement);
    // The canonical bytes are the same whichever way "none" is held.
    DeviceStatementFields dashed = signedStatement.statement;
    // Since both forms give the same bytes, a signature made over one also holds for the other.
    dashed.attestKeyID = "-";
    EXPECT_EQ(Canonical::deviceStatementBytes(dashed), Canonical::deviceStatementBytes(signedStatement.statement));
}

TEST(SignedStatement, AttestationsReadLenientlyAndDropWhenUnreadable)
{
    const Device device;
    const json base = device.sign(device.statement("unsupported", std::nullopt), std::nullopt).wireFields();
    struct Case {
        const char* name;
        std::optional<json> attestation; // none: member left out
        std::optional<Bytes> expected;
    };
    // The outer optional tells a member that is left out from one that is present as null. Both
    // base64 alphabets are accepted here, with or without padding: "-_8" and "+/8=" give the same
    // two bytes.
    const Case cases[] = {
        {"null", json(nullptr), std::nullopt},
        {"missing", std::nullopt, std::nullopt},
        {"a number", json(7), std::nullopt},
        {"not base64", json("%%%"), std::nullopt},
        {"url alphabet unpadded", json("-_8"), Bytes{0xfb, 0xff}},
        {"standard alphabet padded", json("+/8="), Bytes{0xfb, 0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json wire = base;
        // The base object already holds a null attestation, so it is removed first; otherwise the
        // missing case would merely repeat the null case.
        wire.erase("attestation");
        if (c.attestation) {
            wire["attestation"] = *c.attestation;
        }
        const auto read = SignedStatement::fromJSONObject(wire);
        // The read itself must succeed in each case: an unreadable attestation costs only the
        // attestation, not the statement.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->attestation, c.expected);
    }
}

TEST(SignedStatement, StatementAndSignatureMustRead)
{
    const Device device;
    const json good = device.sign(device.statement("unsupported", std::nullopt), std::nullopt).wireFields();
    std::string signature = good["statement_signature"];
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
    };
    // Each edit breaks one thing in an otherwise good object. Replacing the first character by '+'
    // or '/' keeps the length, so the alphabet alone is wrong. Five characters leave six bits over
    // after three bytes, too few for another byte, so "AAAAA" is no valid length.
    const Case cases[] = {
        {"signature padded", [&](json& j) { j["statement_signature"] = signature + "="; }},
        {"signature with +", [&](json& j) { j["statement_signature"] = "+" + signature.substr(1); }},
        {"signature with /", [&](json& j) { j["statement_signature"] = "/" + signature.substr(1); }},
        {"signature one character over", [&](json& j) { j["statement_signature"] = "AAAAA"; }},
        {"signature not text", [&](json& j) { j["statement_signature"] = 5; }},
        {"signature missing", [&](json& j) { j.erase("statement_signature"); }},
        {"statement not an object", [&](json& j) { j["statement"] = "x"; }},
        {"statement missing", [&](json& j) { j.erase("statement"); }},
        {"statement without its signing key", [&](json& j) { j["statement"].erase("signing_key"); }},
        {"statement with a number for text", [&](json& j) { j["statement"]["challenge"] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh copy, so the edits do not add up.
        json wire = good;
        c.edit(wire);
        EXPECT_FALSE(SignedStatement::fromJSONObject(wire).has_value());
    }
    EXPECT_FALSE(SignedStatement::fromJSONObject(json::array()).has_value());
}

TEST(SignedStatement, SelfConsistency)
{
    const Device device;
    const Device stranger;
    const Bytes attestation{1, 2, 3};
    struct Case {
        const char* name;
        SignedStatement statement;
        bool expected;
    };
    SignedStatement foreignSignature = device.sign(device.statement("unsupported", std::nullopt), std::nullopt);
    // The stranger signs the same statement, which still names the device's key, so the signature
    // is well formed but belongs to another key.
    foreignSignature.signature = stranger.sign(foreignSignature.statement, std::nullopt).signature;
    SignedStatement badKey = device.sign(device.statement("unsupported", std::nullopt), std::nullopt);
    // "AAAA" is readable base64url but holds just three bytes, too few for a public key. The
    // statement is signed again after the change, so the key is at fault and not a signature over
    // older fields.
    badKey.statement.signingKey = "AAAA";
    badKey = device.sign(badKey.statement, std::nullopt);
    SignedStatement rawSignature = device.sign(device.statement("unsupported", std::nullopt), std::nullopt);
    // Rewrites the same signature from DER to raw r||s; the check must take either form.
    rawSignature.signature = p256::Signature::fromDER(rawSignature.signature)->raw();
    // "sent" needs both an attestation and a real key id, and a dash does not count as one. An
    // attestation together with a key id in turn requires "sent", so the same pair under
    // "unsupported" fails. Without a key id, an attestation under "unsupported" is still accepted.
    const Case cases[] = {
        {"unsupported, no attestation", device.sign(device.statement("unsupported", std::nullopt), std::nullopt), true},
        {"unreachable, no attestation", device.sign(device.statement("unreachable", std::nullopt), std::nullopt), true},
        {"raw signature", rawSignature, true},
        {"sent without an attestation", device.sign(device.statement("sent", std::string("a2V5")), std::nullopt), false},
        {"sent with attestation and key id", device.sign(device.statement("sent", std::string("a2V5")), attestation),
         true},
        {"sent with attestation, no key id", device.sign(device.statement("sent", std::nullopt), attestation), false},
        {"sent with attestation, key id \"-\"", device.sign(device.statement("sent", std::string("-")), attestation),
         false},
        {"unsupported with attestation and key id",
         device.sign(device.statement("unsupported", std::string("a2V5")), attestation), false},
        {"unsupported with attestation, no key id",
         device.sign(device.statement("unsupported", std::nullopt), attestation), true},
        {"signed by another key", foreignSignature, false},
        {"signing key not a P-256 key", badKey, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.statement.isSelfConsistent(), c.expected);
    }
}

TEST(SignedStatement, ADashKeyIDFromTheWireDoesNotPassAsAttested)
{
    // A statement marked "sent" with an attestation but whose key id is the
    // placeholder "-": read from the wire it has no key id, so it is not
    // self-consistent.
    const Device device;
    const SignedStatement sent = device.sign(device.statement("sent", std::nullopt), Bytes{9, 9});
    json wire = sent.wireFields();
    // Confirms the starting point: the absent key id really went out as a dash. If it did not, the
    // checks below would test a different case.
    ASSERT_EQ(wire["statement"]["attest_key_id"], "-");
    const auto read = SignedStatement::fromJSONObject(wire);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->statement.attestKeyID.has_value());
    EXPECT_FALSE(read->isSelfConsistent());
}

TEST(SignedStatement, MakePassesTheSignersFailureOn)
{
    const Device device;
    // The signer throws in place of returning a signature, and the same exception type must reach
    // the caller, not an empty signature or a wrapped error.
    EXPECT_THROW(SignedStatement::make(device.statement("unsupported", std::nullopt), std::nullopt,
                                       [](const Bytes&) -> Bytes { throw SessionKeyFailure("no"); }),
                 SessionKeyFailure);
}

} } // namespace
