/*
 * Checks the list of locators already dealt with, the contact label set beside it, and the
 * fetching of a mark's trace. Adding changes only the list in the settings. Recording adds to the
 * list as well, then labels the mark's public key in the contact labels file, provided the
 * directory answers with a key that derives the locator. The tests therefore look at two stores,
 * which may rightly disagree when the directory fails. The shared record works on the settings of
 * the current world, so the tests that use it set up a world or harness first.
 */
#include "RequestsHarness.h"

#include "VelmoraVault/Asks/ContactLabels.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Requests/DealtWith.h"
#include "tests/support/common/JsonKinds.h"
#include "tests/support/common/RawServer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora::test {
namespace { namespace VELMORA_UNITY_ID {

using namespace Requests;
using nlohmann::json;

// Reads the list as it lies in the settings, with a missing list read as empty. std::get throws on
// an item that is not text, so this suits plain lists only; the mixed list below is compared as
// JSON.
std::vector<std::string> stored(Defaults& defaults)
{
    std::vector<std::string> out;
    for (const auto& item : defaults.list("velmora.dealtWith.v1").value_or(Defaults::List{}))
        out.push_back(std::get<std::string>(item));
    return out;
}

TEST(DealtWith, KeepsLowerCasedLocatorsSortedAndOnce)
{
    IdentityWorld world;
    world.defaults->set("velmora.dealtWith.v1", Defaults::List{std::string("ffff000000000000"), std::string("aaaa000000000000")});
    DealtWith& record = DealtWith::shared();
    record.add("ABCD0000000000EF");
    // The same locator in another case: it is folded to lower case before comparing, so nothing is
    // added.
    record.add("abcd0000000000ef");
    EXPECT_EQ(stored(*world.defaults),
              (std::vector<std::string>{"aaaa000000000000", "abcd0000000000ef", "ffff000000000000"}));
    EXPECT_TRUE(record.contains("ABCD0000000000EF"));

    // A number under the key is no list. The next add replaces it with a list that holds just the
    // new locator.
    world.defaults->set("velmora.dealtWith.v1", std::int64_t{5});
    record.add("0000000000000001");
    EXPECT_EQ(stored(*world.defaults), std::vector<std::string>{"0000000000000001"});
}

// Values of every JSON kind this record does not understand do not hide the
// locators beside them, and are written back as they were, after the sorted
// locators in the order they stood.
TEST(DealtWith, ValuesNotUnderstoodAreWrittenBackAsTheyWere)
{
    TempHome home;
    auto suite = std::make_shared<FileDefaults>();
    // One locator stands before the values of other kinds and one after them, so reading has to go
    // on past each of them to find the last.
    json list = json::array({"ffff000000000000"});
    json kept = json::array();
    for (const std::string& kind : jsonOfEveryKindButText()) {
        list.push_back(json::parse(kind));
        kept.push_back(json::parse(kind));
    }
    list.push_back("aaaa000000000000");
    std::filesystem::create_directories(suite->file().parent_path());
    std::ofstream(suite->file()) << json{{"velmora.dealtWith.v1", list}}.dump();

    DealtWith record(suite, "velmora.dealtWith.v1");
    EXPECT_TRUE(record.contains("AAAA000000000000"));
    record.add("abcd0000000000ef");
    json expected = json::array({"aaaa000000000000", "abcd0000000000ef", "ffff000000000000"});
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_EQ(json::parse(std::ifstream(suite->file()))["velmora.dealtWith.v1"], expected);
}

TEST(DealtWith, RecordingAddsEvenWhenTheDirectoryIsDownOrRefuses)
{
    RequestsHarness h;
    const testing::ClosedPort gone;
    const std::string closed = gone.base() + "/";
    // Nothing listens at this address, so no key can be fetched: the locator is listed all the
    // same, but no labels file is written.
    DealtWith::shared().record(h.theirs, *Url::parse(closed));
    EXPECT_TRUE(DealtWith::shared().contains(h.theirs));
    EXPECT_FALSE(std::filesystem::exists(*ContactLabels::fileURL()));

    h.fake.script("GET", "/api/marks/" + h.mine, testing::FakeDirectory::Reply::json(404, {{"error", "No such mark."}}));
    DealtWith::shared().record(h.mine, h.base());
    EXPECT_TRUE(DealtWith::shared().contains(h.mine));
    EXPECT_FALSE(std::filesystem::exists(*ContactLabels::fileURL()));
}

TEST(DealtWith, RecordingMarksOnlyAKeyThatDerivesTheNumber)
{
    RequestsHarness h;
    // The directory hands out another key for this mark's number.
    const Bytes substitute = SoftwareSessionKey::generate().publicSPKI();
    // The locator derives from the asker's key, so the substitute makes another one. Neither key
    // may be labelled: the substitute does not fit, and the asker's key was not what the directory
    // sent.
    testing::FakeMarks::edit(h.fake, h.theirs,
                             [&](json& record) { record["public_key"] = base64URLString(substitute); });
    DealtWith::shared().record(h.theirs, h.base());
    EXPECT_TRUE(DealtWith::shared().contains(h.theirs)) << "the list changes whatever the directory says";
    const ContactLabels after = ContactLabels::load(ContactLabels::fileURL());
    EXPECT_FALSE(after.isDealtWith(substitute));
    EXPECT_FALSE(after.isDealtWith(h.asker.publicSPKI()));

    // The mark's own key, asked for in capitals: the same number, marked.
    std::string upper = h.theirs;
    // toupper is undefined for negative values, hence the cast through unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The path is scripted in capitals while the reply names the locator in lower case, so the two
    // must be matched without regard to case.
    h.fake.script("GET", "/api/marks/" + upper,
                  testing::FakeDirectory::Reply::json(
                      200, {{"mark", {{"locator", h.theirs}, {"public_key", base64URLString(h.asker.publicSPKI())}}}}));
    DealtWith::shared().record(upper, h.base());
    const ContactLabels marked = ContactLabels::load(ContactLabels::fileURL());
    EXPECT_TRUE(marked.isDealtWith(h.asker.publicSPKI()));
    EXPECT_FALSE(marked.isDealtWith(substitute));
}

TEST(MarkTrace, DrawsOnlyAMarkWhoseKeyMakesIt)
{
    RequestsHarness h;
    // The locator and the trace both come from the public key alone, so the fetched trace can be
    // compared with one made here.
    const auto made = engineMark(h.asker.publicSPKI());
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->locator, h.theirs);
    EXPECT_EQ(fetchMarkTrace(h.theirs, h.base()), made->trace);

    // Cleared so that the empty log below speaks for the call in capitals alone.
    h.fake.clearLog();
    std::string upper = h.theirs;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A locator made of digits alone has no capitals, and then there is nothing to check.
    if (upper != h.theirs) {
        // Unlike recording, fetching a trace does not accept capitals: it gives nothing and sends
        // no request.
        EXPECT_FALSE(fetchMarkTrace(upper, h.base()).has_value());
        EXPECT_TRUE(h.fake.requests().empty());
    }

    // The directory hands out another mark's key for this one.
    testing::FakeMarks::edit(h.fake, h.theirs, [&](json& record) {
        record["public_key"] = base64URLString(SoftwareSessionKey::generate().publicSPKI());
    });
    EXPECT_FALSE(fetchMarkTrace(h.theirs, h.base()).has_value());

    // A device list that does not verify gives nothing, whatever the key.
    h.fake.script("GET", "/api/marks/" + h.mine + "/roster",
                  testing::FakeDirectory::Reply::json(200, {{"chain", json::array({{{"roster", {{"version", 1}}}}})}}));
    EXPECT_FALSE(fetchMarkTrace(h.mine, h.base()).has_value());
}

} } // namespace
} // namespace velmora::test
