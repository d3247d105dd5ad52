/*
 * Loads trust folders built in a temporary home and checks both what a good one yields and how a
 * damaged one is refused. World holds the signed list; write() puts it on disk with a fresh
 * record, which a lambda may first spoil. Expected refusals mostly go through trustFailureOf,
 * which turns the thrown failure into a value to compare. The last test covers the bundled list,
 * whose shared outcome is fixed by the first call, so there the order of calls is the point.
 */
#include "VelmoraVault/TravelDocs/TrustList.h"

#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/chip/TestPKI.h"
#include "tests/support/chip/TestTrustFolder.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {
namespace {

using namespace chip;
using Case = TrustList::Failure::Case;

// A trust folder in a temporary home with three anchors of two countries and
// one entry whose key cannot be used.
struct World {
    test::TempHome home;
    TestTrustFolder trust;
    // Members are initialised in declaration order: home must stay above folder, and trust and
    // entries above list.
    std::filesystem::path folder = home.root() / "bundle" / "Trust";
    std::vector<Bytes> entries = {
        TestAuthority::root({"FR", {"CSCA France"}}).certificate(),
        TestAuthority::root({"DE", {"CSCA Germany"}}).certificate(),
        TestAuthority::root({"DE", {"CSCA Germany 2"}}).certificate(),
        TestAuthority::root({"IT", {"CSCA Italy"}}, TestAuthority::Key::p256Explicit).certificate(),
    };
    Bytes list = trust.list(entries);

    void write(const std::function<void(nlohmann::json&)>& change = {})
    {
        // The 4 is the entry count written by hand, unusable Italian entry included; it must
        // follow the size of entries. The change runs after the digest is recorded, so it can make
        // the record contradict the list.
        nlohmann::json record = trust.record(list, 4);
        if (change)
            change(record);
        trust.write(folder, list, record);
    }
};

// An exception of another type passes through and fails the test. If nothing is thrown, the
// returned value is only a filler: ADD_FAILURE has already failed the test, even where
// noTrustFolder was expected.
TrustList::Failure trustFailureOf(const std::filesystem::path& folder)
{
    try {
        TrustList::load(folder);
    } catch (const TrustList::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "nothing thrown";
    return TrustList::Failure::noTrustFolder();
}

// Noon on 5 March 2025, the signing time the default list carries, worked out without
// parseISOSeconds.
const Date kIssued = Date{static_cast<double>(daysFromCivil(2025, 3, 5)) * 86400.0}.adding(12 * 3600);

} // namespace

TEST(TrustListTest, LoadsAndWordsTheList)
{
    World w;
    w.write();
    const TrustList list = TrustList::load(w.folder);
    EXPECT_EQ(list.issued, kIssued);
    EXPECT_EQ(list.anchors().size(), 3u);
    EXPECT_EQ(list.unreachableCountries(), std::vector<std::string>{"IT"});
    EXPECT_EQ(list.contents.publisherVerified, true);
    EXPECT_EQ(list.provenance.name, "Test Master List");
    EXPECT_EQ(list.provenance.signedAt, "2025-03-05T12:00:00Z");
    EXPECT_EQ(list.provenance.retrieved, *parseISOSeconds("2025-03-06T09:00:00Z"));
    EXPECT_EQ(TrustList::Provenance::decode(list.provenance.encode()), list.provenance);
    // Germany has two anchors but counts once: FR and DE are covered, IT is not, hence 2 of 3.
    EXPECT_EQ(list.coverage(), "3 usable anchors of 4 entries, covering 2 of 3 countries");
    EXPECT_EQ(list.issuedPhrase(), "the Test Master List of 5 March 2025");

    const Date later = kIssued.adding(36 * 3600);
    EXPECT_EQ(list.age(later), 36 * 3600.0);
    EXPECT_EQ(list.ageInDays(later), 1);
    // Days are cut toward zero: 36 hours is 1.5 days and gives 1, and -1.5 gives -1, where
    // rounding down would give -2.
    EXPECT_EQ(list.ageInDays(kIssued.adding(-36 * 3600)), -1);
    // A day and a half is older than one day although ageInDays says 1; testing the whole days
    // with ">" would fail here.
    EXPECT_TRUE(list.isOlder(1, later));
    EXPECT_FALSE(list.isOlder(2, later));
    EXPECT_EQ(list.staleWarning(later, 0),
              "This list is 1 days old. A country signing certificate withdrawn since then would still be trusted "
              "here.");
    EXPECT_EQ(list.staleWarning(later, 2), std::nullopt);
}

TEST(TrustListTest, RecordsThatStillLoad)
{
    World w;
    w.write([&](nlohmann::json& r) {
        r.erase("signedAt");
        // An upper-case digest must still match, so the comparison cannot depend on letter case.
        r["listSHA256"] = [&] {
            std::string upper = r["listSHA256"].get<std::string>();
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return upper;
        }();
        // A wrong size does not stop the load.
        r["listBytes"] = 1;
        // 10:00 at +01:00 is 09:00 UTC, so the offset has to be applied, not dropped.
        r["retrieved"] = "2025-03-06T10:00:00+01:00";
    });
    const TrustList list = TrustList::load(w.folder);
    EXPECT_FALSE(list.provenance.signedAt);
    EXPECT_EQ(list.provenance.retrieved, *parseISOSeconds("2025-03-06T09:00:00Z"));
}

TEST(TrustListTest, Failures)
{
    World w;
    {
        SCOPED_TRACE("a file where the folder should be");
        // Only the parent is made, because the stream creates no folders and the last component
        // must be a plain file. This block has to precede the first write().
        std::filesystem::create_directories(w.folder.parent_path());
        std::ofstream(w.folder) << "not a folder";
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::noTrustFolder());
        std::filesystem::remove(w.folder);
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::noTrustFolder());
    }
    {
        SCOPED_TRACE("no record");
        std::filesystem::create_directories(w.folder);
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::missingFile("PROVENANCE.json"));
    }
    {
        SCOPED_TRACE("a record without entries");
        w.write([](nlohmann::json& r) { r.erase("entries"); });
        EXPECT_EQ(trustFailureOf(w.folder).kind(), Case::unreadableProvenance);
        std::ofstream(w.folder / "PROVENANCE.json") << "{";
        EXPECT_EQ(trustFailureOf(w.folder).kind(), Case::unreadableProvenance);
    }
    {
        SCOPED_TRACE("the list missing or different");
        w.write([](nlohmann::json& r) { r["list"] = "other.ml"; });
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::missingFile("other.ml"));
        // A well-formed digest that is wrong: detail() gives the recorded one in lower case,
        // actual() the one computed from the list.
        w.write([](nlohmann::json& r) { r["listSHA256"] = std::string(64, 'A'); });
        const auto failure = trustFailureOf(w.folder);
        EXPECT_EQ(failure.kind(), Case::digestMismatch);
        EXPECT_EQ(failure.detail(), std::string(64, 'a'));
        EXPECT_EQ(failure.actual(), w.trust.record(w.list, 4)["listSHA256"]);
    }
    {
        SCOPED_TRACE("the root missing, different or not a certificate");
        w.write([](nlohmann::json& r) { r["root"] = "other.der"; });
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::missingFile("other.der"));
        // Unlike the list, a root with the wrong digest is reported as missing, not as a digest
        // mismatch.
        w.write([](nlohmann::json& r) { r["rootSHA256"] = std::string(64, '0'); });
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::missingFile("root.der"));
        w.write([&](nlohmann::json& r) {
            r["root"] = "notes.der";
            // The digest fits the text in notes.der, so the refusal comes from the content not
            // being a certificate.
            r["rootSHA256"] = hexString(sha256(std::string_view("not a certificate")));
        });
        std::ofstream(w.folder / "notes.der") << "not a certificate";
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::missingFile("notes.der"));
    }
    {
        SCOPED_TRACE("one entry more recorded than parsed");
        w.write([](nlohmann::json& r) { r["entries"] = 5; });
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::countDisagrees(5, 4));
    }
    {
        SCOPED_TRACE("a list without a signing time");
        // Replacing w.list before write() keeps the recorded digest right, so the load gets as far
        // as the signing time.
        w.list = w.trust.list(w.entries, "");
        w.write();
        EXPECT_EQ(trustFailureOf(w.folder), TrustList::Failure::unsignedList());
    }
    {
        SCOPED_TRACE("a list another publisher signed");
        TestTrustFolder stranger;
        w.list = stranger.list(w.entries);
        w.write();
        // The folder still carries the root of w.trust, which did not sign this list. The error is
        // of another type, which trustFailureOf would not catch.
        EXPECT_THROW(TrustList::load(w.folder), CSCAMasterList::Failure);
    }
}

TEST(TrustListTest, TheApplicationShipsNoList)
{
    test::TempHome home;
    try {
        BundledTrustList::load(BundledTrustList::applicationBundle());
        ADD_FAILURE() << "a trust list loaded";
    } catch (const TrustList::Failure& failure) {
        EXPECT_EQ(failure, TrustList::Failure::noTrustFolder());
    }
}

TEST(TrustListTest, BundledListKeepsItsFirstOutcome)
{
    World w;
    const std::filesystem::path bundle = w.folder.parent_path();
    EXPECT_THROW(BundledTrustList::load(bundle), TrustList::Failure);
    // This first call must come before w.write(), since it stores the failure that the rest of the
    // test expects to find again.
    const auto& first = BundledTrustList::shared(bundle);
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(first));
    // Now that a good folder is there, the failure still stands.
    w.write();
    // load() reads the folder anew, while shared() below keeps its earlier answer.
    EXPECT_EQ(BundledTrustList::load(bundle).anchors().size(), 3u);
    const auto& again = BundledTrustList::shared(bundle);
    // ASSERT, not EXPECT: std::get below would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(again));
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(again));
    } catch (const TrustList::Failure& failure) {
        EXPECT_EQ(failure, TrustList::Failure::noTrustFolder());
    }
}

} } // namespace
} // namespace velmora
