/*
 * Checks the signed documents in a deposit and the verdict each deposited value gets from them.
 * examineEvidence takes one piece of evidence and returns either what the document says or a
 * failure with its reason; examine applies this to a deposit and compares the values with the
 * result. Anchors and the time of checking are passed in, so the results do not depend on the
 * machine's clock or certificate store. Each test makes its own signing authority, so a passport
 * is trusted only when the anchor comes from the same TestState. Reasons and sentences are
 * compared as text, so rewording them means changing the expectations here.
 */
#include "VelmoraVault/Asks/EscrowDeposit.h"

#include "EscrowFixtures.h"
#include "VelmoraVault/Support/TimeText.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::escrowtest;
using Canonical::ClaimTier;
using Verdict = EscrowDeposit::Verdict;

namespace {

// The parse result is dereferenced unchecked, so pass only well-formed times.
Date at(const char* text) { return Date::fromMillis(*parseTimeMillis(text)); }

// The item must carry a credential, which is dereferenced without a check. Signed bytes and files
// are copied, so a test can damage the evidence and leave the item as it was.
EscrowDeposit::Evidence evidenceOf(const VaultItem& item, std::vector<std::string> covers = {"field:legal_name"})
{
    const SignedCredential& c = *item.signedCredential;
    return {c.format, c.raw, c.files, std::move(covers), c.issuerName};
}

// examineEvidence returns its failures and does not throw them, so this reads the result where the
// fixture's template of the same name catches an exception. A document that passes gives
// "(examined)", which matches none of the expected reasons.
std::string failureOf(const EscrowDeposit::Evidence& evidence, const std::vector<X509Certificate>& anchors,
                      Date when = kNow)
{
    const auto result = EscrowDeposit::examineEvidence(evidence, anchors, when);
    if (const auto* failure = std::get_if<EscrowDeposit::Failure>(&result)) return failure->description();
    return "(examined)";
}

// The issuing state is the three characters after "P<" at the start of the zone, so the
// replacement must also be three long to keep the later positions. The check digits are in the
// second line and do not cover it, so the zone still reads.
std::string zoneWithState(const std::string& state)
{
    std::string zone = kZone;
    zone.replace(2, 3, state);
    return zone;
}

} // namespace

TEST(EscrowExamination, ChipEvidenceConfirmsMatchingValuesAndNamesTheRest)
{
    const chip::TestState pki;
    const VaultItem passport = passportItem(pki);
    EscrowDeposit deposit = EscrowDeposit::fromItems({"field:legal_name", "field:surname"}, {passport}, kNow);
    deposit.values["field:surname"] = "Specimen"; // a case difference
    deposit.values["field:height"] = "180";
    // The entry now claims to cover a height that a passport zone does not hold, which must give
    // notInDocument and not a confirmation.
    deposit.evidence[0].covers.push_back("field:height");
    // This key is covered but has no deposited value, so it gets no verdict. That leaves four:
    // legal_name, surname, height and typed.
    deposit.evidence[0].covers.push_back("field:not_deposited");
    deposit.values["field:typed"] = "x";
    // The sender claims a chip check, but no evidence covers the key. The verdict repeats the
    // claim as the sender's own and gives it no weight.
    deposit.provenance["field:typed"] = ClaimTier::chipVerified;

    const auto trusted = deposit.examine({certificate(pki.csca.certificate())}, kNow);
    ASSERT_EQ(trusted.size(), 4u);
    EXPECT_EQ(trusted.at("field:legal_name").sentence(),
              "Confirmed by Test Document Signer UT: the signed document says this.");
    EXPECT_TRUE(trusted.at("field:legal_name").isIssuerVerified());
    // The comparison is exact, so "Specimen" contradicts "SPECIMEN", and the verdict carries the
    // document's spelling.
    EXPECT_EQ(trusted.at("field:surname"), Verdict::contradicted("SPECIMEN"));
    EXPECT_EQ(trusted.at("field:surname").sentence(), "THE SIGNED DOCUMENT SAYS OTHERWISE: SPECIMEN.");
    EXPECT_EQ(trusted.at("field:height"), Verdict::notInDocument());
    EXPECT_EQ(trusted.at("field:typed").sentence(), "No document stands behind this. The sender claims chip_verified.");

    // Without anchors the chain is undetermined: signed, but not trusted.
    const auto untrusted = deposit.examine({}, kNow);
    EXPECT_EQ(untrusted.at("field:legal_name"), Verdict::signedUntrusted("Test Document Signer UT"));
    EXPECT_EQ(untrusted.at("field:legal_name").sentence(),
              "Signed by Test Document Signer UT, but that signer is not on any list this verifier trusts.");
}

TEST(EscrowExamination, ValuesWithoutUsableEvidenceAreUnsupportedOrInvalid)
{
    const chip::TestState pki;
    EscrowDeposit deposit;
    // The legal name is exactly what the passport says, so the invalid verdict expected below
    // comes from the evidence being doubled, not from a mismatch.
    deposit.values = {{"field:legal_name", "TEST CASE SPECIMEN"}, {"field:plain", "p"}, {"field:mdoc", "m"}};
    deposit.evidence = {evidenceOf(passportItem(pki)), evidenceOf(passportItem(pki), {"field:legal_name", "field:legal_name"}),
                        {SignedCredential::Format::mdoc, Bytes{1}, {{1, Bytes{1}}}, {"field:mdoc"}, "DMV"}};
    const auto verdicts = deposit.examine({certificate(pki.csca.certificate())}, kNow);
    EXPECT_EQ(verdicts.at("field:legal_name"),
              Verdict::evidenceInvalid("more than one document was sent for this value, and a deposit carries one"));
    // With no provenance entry the sentence says that nothing is claimed, where field:typed in the
    // test above had its claimed tier quoted.
    EXPECT_EQ(verdicts.at("field:plain").sentence(), "No document stands behind this. Nothing is claimed about it.");
    EXPECT_EQ(verdicts.at("field:mdoc").sentence(),
              "The document sent as evidence did not verify: mdoc evidence is not verified here yet.");
}

TEST(EscrowExamination, EachEvidenceProblemHasItsReason)
{
    const chip::TestState pki;
    // A second authority in another country signs the same UTO zone, so the zone's state and the
    // signer's country disagree.
    const chip::TestState foreign(chip::TestAuthority::Key::p256, "DE");
    const std::vector<X509Certificate> anchors = {certificate(pki.csca.certificate())};
    const Bytes dg1 = chip::dg1(kZone);

    EscrowDeposit::Evidence unsignedGroup = evidenceOf(passportItem(pki));
    // Both groups are added after signing, so the signed object has no hash for them. They go in
    // as 14 and then 3, while the reason lists them in ascending order.
    unsignedGroup.files[14] = Bytes{1};
    unsignedGroup.files[3] = Bytes{2};
    EscrowDeposit::Evidence tampered = evidenceOf(passportItem(pki));
    // Flipping one bit is certain to change the byte, and the signed hash stays as it was.
    tampered.files[1].back() ^= 1;
    EscrowDeposit::Evidence notSOD = evidenceOf(passportItem(pki));
    notSOD.signedBytes = bytesOf("not a security object");

    // prefixOnly is for reasons that end in a detail this test does not fix, as for the unreadable
    // security object.
    struct Case {
        const char* name;
        EscrowDeposit::Evidence evidence;
        std::string reason;
        bool prefixOnly = false;
    } cases[] = {
        {"w3c", {SignedCredential::Format::w3cVC, {}, {}, {}, ""}, "w3cVC evidence is not verified here yet"},
        {"not a security object", notSOD, "the security object is not readable: ", true},
        {"a group changed", tampered, "a data group does not hash to what the country signed"},
        {"groups sent unsigned", unsignedGroup, "group(s) [3, 14] were sent unsigned"},
        {"no zone", evidenceOf(passportItem(pki, {{2, Bytes{9, 9}}})),
         "the zone (DG1) was not sent, so nothing can be compared"},
        {"unknown issuing state", evidenceOf(passportItem(pki, {}, zoneWithState("XQZ"))),
         "the document names issuing state XQZ, which no signer's country is known to match"},
        {"signed elsewhere", evidenceOf(passportItem(foreign)),
         "the document names UTO as its issuer but was signed by a document signer in DE"},
    };
    // The passports without a zone and with state XQZ are built that way before signing. Their
    // hashes hold, so the reason reported is the intended one and not a changed group.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reason = failureOf(c.evidence, anchors);
        if (c.prefixOnly) {
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means that the reason begins with the expected text.
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        } else {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

TEST(EscrowExamination, ADocumentExpiresAtTheEndOfItsDay)
{
    const chip::TestState pki;
    const EscrowDeposit::Evidence evidence = evidenceOf(passportItem(pki));
    const std::vector<X509Certificate> anchors = {certificate(pki.csca.certificate())};
    // The zone gives the expiry as 310921, read as 2031-09-21. The document still counts one
    // second before midnight UTC and fails at midnight, so the printed day itself is included.
    const auto lastDay = EscrowDeposit::examineEvidence(evidence, anchors, at("2031-09-21T23:59:59.000Z"));
    ASSERT_TRUE(std::holds_alternative<EscrowDeposit::Examined>(lastDay));
    const auto& examined = std::get<EscrowDeposit::Examined>(lastDay);
    EXPECT_TRUE(examined.trusted);
    EXPECT_EQ(examined.issuer, "Test Document Signer UT");
    EXPECT_EQ(examined.fields.at("field:date_of_expiry"), "2031-09-21");
    EXPECT_EQ(examined.fields.at("field:issuing_state"), "UTO");
    EXPECT_EQ(failureOf(evidence, anchors, at("2031-09-22T00:00:00.000Z")), "the document expired on 2031-09-21");
}

} } // namespace
