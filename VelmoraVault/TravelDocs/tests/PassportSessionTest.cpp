/*
 * Runs whole passport sessions against a simulated chip: opening by PACE or basic access control,
 * reading the wanted files, verifying them and importing the result. Document builds a chip whose
 * files and security object agree, and tests change its switches or files before opening it. Where
 * a fault must hit a single command, Intercepting sits between session and chip and answers or
 * adjusts per command. Failures are caught by sessionFailureOf and compared by case or exact
 * wording.
 */
#include "VelmoraVault/TravelDocs/PassportSession.h"

#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/TravelDocs/BAC.h"
#include "VelmoraVault/TravelDocs/PassportImport.h"
#include "VelmoraVault/TravelDocs/SecureChannel.h"
#include "VelmoraVault/TravelDocs/TrustList.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "VelmoraVault/Vault/tests/VaultWorld.h"
#include "tests/support/chip/SimulatedPassport.h"
#include "tests/support/chip/TestPKI.h"
#include "tests/support/chip/TestTrustFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {
namespace {

using namespace chip;
using Case = PassportSession::Failure::Case;

// The access key comes from these three printed values, which must match the number and dates in
// kZone. Names and state are absent here, so a test that sees them knows they came from DG1.
const MRZ kDocument = MRZ::fromFields("X12345678", "850214", "310921");
const std::string kZone = "P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<X123456785UTO8502142F3109214A1B2C3<<<<<<<<74";
// Passed in as the time of reading, and expected again in the provenance of every stored field.
const Date kAt{static_cast<double>(daysFromCivil(2026, 6, 1)) * 86400.0};
const std::vector<PassportFile> kWanted = {PassportFile::dg1, PassportFile::dg2, PassportFile::dg14};

// A JFIF header and filler, 310 bytes in all. That is more than the 256 bytes one short response
// can carry, so the portrait cannot arrive in a single read.
Bytes jpeg() { return concat({hex("FFD8FFE000104A464946"), Bytes(300, 0x5A)}); }

// A chip of the state UTO whose security object lists DG1, DG2 and DG14.
struct Document {
    TestState state;
    SimulatedPassport chip{kDocument.mrzInformation()};
    std::map<int, Bytes> files = {{1, dg1(kZone)}, {2, dg2(jpeg())}, {14, tlv({0x6E}, hex("3100"))}};
    Bytes sod;

    // Files are stored under 0x0100 plus the group number, so DG14 is 0x010E. The security object
    // is made from the same map that fills the chip, so a test that changes a file must sign again
    // and set 0x011D as well, or the digests no longer match.
    explicit Document(bool pace = true)
    {
        if (pace)
            chip.offerPace(2, 2, 12);
        chip.setFile(0x0101, files[1]);
        chip.setFile(0x0102, files[2]);
        chip.setFile(0x010E, files[14]);
        sod = state.sod(files);
        chip.setFile(0x011D, sod);
    }

    // Anchors as the application would have them: from a trust folder.
    std::vector<X509Certificate> anchors(const std::filesystem::path& folder) const
    {
        TestTrustFolder trust;
        const Bytes list = trust.list({state.csca.certificate()});
        trust.write(folder, list, trust.record(list, 1));
        return TrustList::load(folder).anchors();
    }

    std::size_t selects(std::uint16_t file) const
    {
        std::size_t count = 0;
        const Bytes select = {0x00, 0xA4, 0x02, 0x0C, 0x02, static_cast<std::uint8_t>(file >> 8),
                              static_cast<std::uint8_t>(file)};
        for (const Bytes& c : chip.plainCommands())
            count += c.size() >= select.size() && std::equal(select.begin(), select.end(), c.begin());
        return count;
    }
};

// Passes everything on to the chip, except what the test wants different.
class Intercepting : public PassportTransport {
public:
    // The chip is held by reference and must outlive this object.
    Intercepting(SimulatedPassport& chip, std::function<std::optional<Bytes>(const Bytes&)> rule)
        : m_chip(chip), m_rule(std::move(rule))
    {
    }
    Bytes send(const Bytes& command) override
    {
        // The rule runs before the chip sees the command, so it can also change a chip setting in
        // time for that command. An empty result means pass it on.
        if (auto answer = m_rule(command))
            return *answer;
        return m_chip.send(command);
    }

private:
    SimulatedPassport& m_chip;
    std::function<std::optional<Bytes>(const Bytes&)> m_rule;
};

// Returns a copy of the failure so that the caller can inspect it after the catch. Exceptions of
// other types pass through and fail the test.
PassportSession::Failure sessionFailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PassportSession::Failure& failure) {
        return failure;
    }
    // The test has already failed at this point; the value returned below only lets the caller's
    // comparisons run on.
    ADD_FAILURE() << "nothing thrown";
    return PassportSession::Failure::noSecurityObject();
}

const char* const kWrongKeySentence =
    "The chip refused the key from the printed page. Check the document number, date of birth and expiry, then try "
    "again.";
const char* const kMutualSentence = "the chip rejected the key from the printed page — either it was read wrong, or "
                                    "this document does not do basic access control.";

} // namespace

TEST(PassportSessionTest, FullReadOverPaceThenBasicAccessControl)
{
    // The second round breaks PACE with a wrong token. The session must then open the same chip
    // with basic access control and read exactly the same content.
    for (const bool paceWorks : {true, false}) {
        SCOPED_TRACE(paceWorks ? "PACE" : "basic access control after PACE failed");
        test::VaultWorld world;
        Document d;
        d.chip.sendWrongToken = !paceWorks;
        const auto anchors = d.anchors(world.home.root() / "Trust");
        // Without this check a trust folder that loaded nothing would show up only later, as a
        // missing chain.
        ASSERT_EQ(anchors.size(), 1u);

        const PassportRead read = PassportSession::read(d.chip, kDocument, kWanted, anchors, kAt);
        EXPECT_EQ(read.access,
                  paceWorks ? PassportSession::Access::pace : PassportSession::Access::basicAccessControl);
        // Asks the chip as well, so the reported access method is checked against the session
        // really in use.
        EXPECT_EQ(d.chip.sessionCipher(), paceWorks ? 2 : 1);
        // The security object is returned separately and does not appear among the files.
        EXPECT_EQ(read.files, d.files);
        EXPECT_EQ(read.securityObjectFile, d.sod);
        EXPECT_EQ(read.mrz.surname, "SPECIMEN");
        EXPECT_EQ(read.mrz.issuingState, "UTO");
        ASSERT_TRUE(read.portrait);
        EXPECT_EQ(read.portrait->data, jpeg());
        EXPECT_TRUE(read.report.isFullyVerified());
        EXPECT_EQ(read.report.summary(), "Confirmed by Test Document Signer UT");

        // Into a real item store, as the person's passport.
        auto store = ItemStore::openForThisDevice({});
        VaultItem item = PassportImport::item(read, Uuid::random());
        // This must come before save(), because it adds the portrait field that the stored item
        // has to contain.
        const auto portrait = PassportImport::attachPortrait(read, item, *store);
        ASSERT_TRUE(portrait);
        EXPECT_EQ(portrait->filename, "portrait.jpg");
        EXPECT_EQ(portrait->mimeType, "image/jpeg");
        EXPECT_EQ(store->attachmentData(portrait->id), jpeg());
        store->save(item);
        const VaultItem stored = store->item(item.id);
        EXPECT_EQ(stored.title, "UTO passport");
        EXPECT_EQ(stored.kind, ItemKind::passport);
        // Nine fields from the zone and the portrait.
        ASSERT_EQ(stored.fields.size(), 10u);
        for (const Field& f : stored.fields) {
            SCOPED_TRACE(f.key);
            EXPECT_EQ(f.provenance, (Provenance{Provenance::ChipVerified{"UTO", kAt, "P"}}));
        }
        EXPECT_EQ(stored.fields.back().key, "portrait");
        EXPECT_EQ(stored.field("legal_name")->value, FieldValue::text("TEST CASE SPECIMEN"));
        ASSERT_TRUE(stored.signedCredential);
        EXPECT_EQ(stored.signedCredential->raw, d.sod);
        EXPECT_EQ(stored.signedCredential->trustAnchor, "Test CSCA UT");
    }
}

TEST(PassportSessionTest, BothKeysRefused)
{
    Document d;
    // Both ways in are closed: the first switch stops PACE, the second basic access control. The
    // message must name both reasons in the order they were tried, so neither hides the other.
    d.chip.refuseSetAt = 0x6300;
    d.chip.refuseKey = true;
    const auto failure = sessionFailureOf([&] { PassportSession::read(d.chip, kDocument, kWanted, {}, kAt); });
    EXPECT_EQ(failure.kind(), Case::notOpened);
    EXPECT_EQ(failure.message(), std::string("This document did not open. PACE: ") + kWrongKeySentence +
                                     " Basic access control: " + kMutualSentence);
}

TEST(PassportSessionTest, OpeningFallsBack)
{
    {
        SCOPED_TRACE("no EF.CardAccess: basic access control without any PACE exchange");
        Document d(false);
        EXPECT_EQ(PassportSession::open(d.chip, kDocument).second, PassportSession::Access::basicAccessControl);
        // 0x22 sets up a security environment and 0x86 carries the PACE steps. Neither may be sent
        // to a chip that does not offer PACE.
        for (const Bytes& c : d.chip.plainCommands()) {
            EXPECT_NE(c[1], 0x22);
            EXPECT_NE(c[1], 0x86);
        }
        d.chip.refuseKey = true;
        EXPECT_EQ(sessionFailureOf([&] { PassportSession::open(d.chip, kDocument); }),
                  PassportSession::Failure::notOpened(
                      "This chip publishes no EF.CardAccess, so it does not offer PACE.", kMutualSentence));
    }
    {
        SCOPED_TRACE("the application refused through the PACE channel only");
        Document d;
        Intercepting transport(d.chip, [&](const Bytes& command) -> std::optional<Bytes> {
            // Set afresh for each command: true only for a SELECT by application name (A4 04) sent
            // under secure messaging (class 0C). The plain SELECT that precedes basic access
            // control therefore succeeds, and the session can recover from a PACE channel that
            // opened but proved useless.
            d.chip.refuseApplication = command[0] == 0x0C && command[1] == 0xA4 && command[2] == 0x04;
            return std::nullopt;
        });
        const auto read = PassportSession::read(transport, kDocument, kWanted, {}, kAt);
        EXPECT_EQ(read.access, PassportSession::Access::basicAccessControl);
    }
    {
        SCOPED_TRACE("a refused challenge is worded by its case name");
        Document d(false);
        Intercepting transport(d.chip, [](const Bytes& command) -> std::optional<Bytes> {
            // 0x84 is GET CHALLENGE, the first step of basic access control, and 6D00 says the
            // instruction is not supported.
            if (command[1] == 0x84)
                return hex("6D00");
            return std::nullopt;
        });
        const auto failure = sessionFailureOf([&] { PassportSession::open(transport, kDocument); });
        EXPECT_EQ(failure.basicAccessControl(), "challengeRefused");
    }
}

TEST(PassportSessionTest, WhichFilesAreRead)
{
    Document d;
    const auto read = PassportSession::read(
        d.chip, kDocument,
        {PassportFile::com, PassportFile::sod, PassportFile::dg7, PassportFile::dg1, PassportFile::dg1}, {}, kAt);
    // EF.SOD once, DG1 twice, EF.COM and the unlisted DG7 never.
    EXPECT_EQ(read.files, (std::map<int, Bytes>{{1, d.files[1]}}));
    // Groups that the security object lists but the caller did not ask for are reported as unread.
    EXPECT_EQ(read.report.unreadGroups, (std::vector<int>{2, 14}));
    EXPECT_FALSE(read.portrait);
    // Tests that the optional is empty. With no anchors given the chain was not checked, which is
    // different from a chain that failed.
    EXPECT_FALSE(read.report.chainedToTrustedRoot);
    EXPECT_EQ(read.report.summary(), "Signed by Test Document Signer UT. We could not check that signature against a "
                                     "published list.");

    // The chip does hold DG1, but it was not asked for, and a read without it cannot produce a
    // zone.
    Document without;
    EXPECT_EQ(sessionFailureOf([&] {
                  PassportSession::read(without.chip, kDocument, {PassportFile::dg2, PassportFile::dg14}, {}, kAt);
              }),
              PassportSession::Failure::noMachineReadableZone());
}

TEST(PassportSessionTest, UnparseablePortraitIsDropped)
{
    Document d;
    // The outer tag 0x75 is right for DG2 but the content is not a face record. The object is
    // signed again below so that the digest still matches, and only the parsing of the portrait
    // can go wrong.
    d.files[2] = tlv({0x75}, hex("0102"));
    d.chip.setFile(0x0102, d.files[2]);
    d.sod = d.state.sod(d.files);
    d.chip.setFile(0x011D, d.sod);
    const auto read = PassportSession::read(d.chip, kDocument, kWanted, {}, kAt);
    EXPECT_FALSE(read.portrait);
    EXPECT_TRUE(read.report.dataGroupsIntact);
}

TEST(PassportSessionTest, AccessRawValues)
{
    EXPECT_STREQ(rawValue(PassportSession::Access::pace), "PACE");
    EXPECT_STREQ(rawValue(PassportSession::Access::basicAccessControl), "basic access control");
    EXPECT_EQ(passportAccessFromRaw("basic access control"), PassportSession::Access::basicAccessControl);
    // The lookup is case-sensitive, so only the exact raw value is found.
    EXPECT_EQ(passportAccessFromRaw("pace"), std::nullopt);
}

} } // namespace
} // namespace velmora
