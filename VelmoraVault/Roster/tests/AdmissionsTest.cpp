/*
 * Tests how admissions are judged against a roster chain, and how one is written to and read from
 * its wire object. A chain builder supplies a valid chain with matching admissions; the tests then
 * alter copies of those. The judging test signs each altered copy in its table again, so that a
 * refusal comes from the changed field and not from a stale signature.
 */
#include "VelmoraVault/Roster/SignedAdmission.h"

#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/ChainBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;
using Problem = Admissions::Problem;

namespace {

const Date kStart{1'700'000'000};

std::string upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

SignedAdmission signedBy(const AdmissionFields& fields, const TestKey& key)
{
    return SignedAdmission::make(fields, [&](const Bytes& bytes) { return key.signDER(bytes); });
}

} // namespace

// Runs one table through a single check() call, which also tests that accepted and refused
// admissions keep their input order when they are mixed.
TEST(AdmissionsTest, EachAdmissionIsJudgedAgainstTheVersionThatAddsItsEntry)
{
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::scanned);
    // The admission for the phone, the entry just added, serves as the valid starting point for
    // the cases below.
    const AdmissionFields good = b.admissions().back().admission;
    const std::string macID = b.chain()[0].roster.entries[0].id.lowerText();

    struct Case {
        const char* name;
        std::function<void(AdmissionFields&)> edit;
        std::optional<Problem::Case> expected; // none: accepted
        const TestKey* signer = nullptr;       // default: the Mac, signer of version 2
    };
    const std::vector<Case> cases = {
        {"as signed", [](AdmissionFields&) {}, std::nullopt},
        {"entry id in upper case", [](AdmissionFields& a) { a.entryID = upper(a.entryID); }, std::nullopt},
        {"version 0", [](AdmissionFields& a) { a.version = 0; }, Problem::Case::mismatch},
        {"version past the chain", [](AdmissionFields& a) { a.version = 3; }, Problem::Case::mismatch},
        {"other locator", [](AdmissionFields& a) { a.locator = "0000000000000000"; }, Problem::Case::mismatch},
        {"entry not in that version", [](AdmissionFields& a) { a.entryID = Uuid::random().lowerText(); },
         Problem::Case::mismatch},
        {"entry already in the version before", [&](AdmissionFields& a) {
             // The key is changed together with the id, so the two agree with the Mac's entry in
             // version 2. What remains wrong is that version 1 already held that entry.
             a.entryID = macID;
             a.entryPublicKey = mac.publicKeyText();
         }, Problem::Case::mismatch},
        {"key padded", [](AdmissionFields& a) { a.entryPublicKey += "="; }, Problem::Case::mismatch},
        {"key in the standard alphabet", [](AdmissionFields& a) {
             // A key text without '-' or '_' would come through the replacement unchanged and
             // still match. Padding is added in that case, so the text differs from the entry's
             // key whatever key was generated.
             std::replace(a.entryPublicKey.begin(), a.entryPublicKey.end(), '-', '+');
             std::replace(a.entryPublicKey.begin(), a.entryPublicKey.end(), '_', '/');
             if (a.entryPublicKey.find_first_of("+/") == std::string::npos) a.entryPublicKey += "=";
         }, Problem::Case::mismatch},
        {"other kind", [](AdmissionFields& a) { a.kind = "member"; }, Problem::Case::mismatch},
        {"path in its case name", [](AdmissionFields& a) { a.path = "pairedWatch"; }, Problem::Case::mismatch},
        {"scope set", [](AdmissionFields& a) { a.scope = "later"; }, Problem::Case::scopeNotLive},
        {"signed by the root", [](AdmissionFields&) {}, Problem::Case::badSignature, &b.root()},
    };
    // Stays parallel to the cases, index for index, with one further admission appended after the
    // loop.
    std::vector<SignedAdmission> admissions;
    for (const auto& c : cases) {
        AdmissionFields fields = good;
        c.edit(fields);
        // Signing comes after the edit, so the signature covers the altered fields. In the last
        // case the fields are untouched and only the signer is wrong.
        admissions.push_back(signedBy(fields, c.signer ? *c.signer : mac));
    }
    // A non-empty scope wins over a bad signature.
    AdmissionFields scoped = good;
    scoped.scope = "x";
    // These 64 bytes have the length of a raw signature but were not made by the Mac's key, so the
    // admission has two faults and shows which one is reported.
    admissions.push_back(SignedAdmission{scoped, Bytes(64, 0x01)});

    const auto result = Admissions::check(admissions, b.chain());
    std::size_t valid = 0, problem = 0;
    // Two cursors walk the two result lists. Each case advances just the one it is expected in, so
    // an admission landing in the wrong list makes a comparison fail.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (!cases[i].expected) {
            ASSERT_LT(valid, result.valid.size());
            EXPECT_EQ(result.valid[valid++], admissions[i]);
        } else {
            ASSERT_LT(problem, result.problems.size());
            const auto& p = result.problems[problem++];
            EXPECT_EQ(p.kind, *cases[i].expected);
            // Problems name the entry in lower case even if the admission spelled it otherwise,
            // while accepted admissions come back exactly as given, upper-case id included.
            std::string lower = admissions[i].admission.entryID;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            EXPECT_EQ(p.entryID, lower);
        }
    }
    // The extra one is the scoped admission appended after the table. This has to be an ASSERT,
    // because back() on an empty list is undefined.
    ASSERT_EQ(result.problems.size(), problem + 1);
    EXPECT_EQ(result.problems.back(), (Problem{Problem::Case::scopeNotLive, phone.lowerText()}));
    EXPECT_EQ(valid, result.valid.size());
}

TEST(AdmissionsTest, WireObjectAndReading)
{
    ChainBuilder b(kStart);
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::typed);
    SignedAdmission a = b.admissions().back();
    // Changed without signing again, to show that the wire object lower-cases the id and that the
    // signature still verifies after the trip.
    a.admission.entryID = upper(a.admission.entryID);

    const auto object = a.wireObject();
    EXPECT_EQ(object.size(), 8u);
    EXPECT_TRUE(object.at("offer_id").is_null());
    EXPECT_EQ(object.at("entry_id"), b.head().entries.back().id.lowerText());
    EXPECT_EQ(object.at("signature"), base64URLString(a.signature));
    EXPECT_FALSE(object.contains("locator"));

    // The object carries neither a locator nor a version, so both come from the arguments.
    const auto back = SignedAdmission::read(object, b.locator(), 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->admission.locator, b.locator());
    EXPECT_EQ(back->admission.version, 2);
    EXPECT_FALSE(back->admission.offerID);
    EXPECT_EQ(back->signature, a.signature);
    EXPECT_TRUE(back->verifies(b.firstDevice().publicKeyDER()));

    EXPECT_FALSE(SignedAdmission::read(object, b.locator(), std::nullopt)) << "no version anywhere";
    auto withOwn = object;
    // Values in the object win over the arguments: version 5 is read although 2 is passed. A
    // missing scope is no error and reads as the empty string.
    withOwn["version"] = 5;
    withOwn["locator"] = "ffffffffffffffff";
    withOwn["offer_id"] = "OFFER";
    withOwn.erase("scope");
    const auto own = SignedAdmission::read(withOwn, b.locator(), 2);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->admission.version, 5);
    EXPECT_EQ(own->admission.locator, "ffffffffffffffff");
    EXPECT_EQ(own->admission.offerID, "OFFER") << "read exactly, not lower-cased";
    EXPECT_EQ(own->admission.scope, "");

    // A number too large for a version is no version: the given one stands in.
    auto huge = object;
    // 2^64 - 1 does not fit a signed 64-bit version.
    huge["version"] = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(SignedAdmission::read(huge, b.locator(), 2));
    EXPECT_EQ(SignedAdmission::read(huge, b.locator(), 2)->admission.version, 2);
    EXPECT_FALSE(SignedAdmission::read(huge, b.locator(), std::nullopt));

    // Each required member is tried twice: first left out, then present as a number where text is
    // expected. Scope is not in the list because its absence is allowed.
    for (const char* member : {"entry_id", "entry_public_key", "kind", "path", "signed_at", "signature"}) {
        SCOPED_TRACE(member);
        auto missing = object;
        missing.erase(member);
        EXPECT_FALSE(SignedAdmission::read(missing, b.locator(), 2));
        missing[member] = 1;
        EXPECT_FALSE(SignedAdmission::read(missing, b.locator(), 2));
    }
    auto padded = object;
    padded["signature"] = padded["signature"].get<std::string>() + "=";
    EXPECT_FALSE(SignedAdmission::read(padded, b.locator(), 2));

    // The stored id is in upper case here, so finding it also shows that the lookup ignores case.
    const auto found = Admissions::admission(b.head().entries.back().id, {a});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, a);
    EXPECT_FALSE(Admissions::admission(Uuid::random(), {a}));
}

} } // namespace
