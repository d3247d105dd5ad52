/*
 * Checks that pending checks survive from one run to the next in a JSON file, and what becomes of
 * entries that are old, damaged or impossible to write. Each case gives the store a temporary
 * folder and a fixed clock, often plants a file first, and then compares the entries in memory
 * with the bytes on disk. The file is read when the store is constructed and written by add, so
 * planting must come before construction. Reading alone changes nothing on disk; a file that did
 * not read whole is copied aside when the next addition replaces it.
 */
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {
namespace { namespace VELMORA_UNITY_ID {

using Requests::PendingChecks;
using nlohmann::json;

// 2026-12-12T09:00:00Z, and the same moment counted from 2001.
constexpr Date kNow{1'797'066'000};
// Stored dates count seconds from the start of 2001, which is 978,307,200 seconds after 1970, so
// kNow is 818,758,800 in the file.
constexpr double kNowSince2001 = 1'797'066'000.0 - 978'307'200.0;

std::string slurp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The second line has no confidence on purpose, so that a comparison with the written JSON also
// covers an absent optional member.
PendingChecks::Entry entry(std::string id, Date askedAt = kNow)
{
    PendingChecks::Entry e;
    e.requestID = std::move(id);
    e.subject = "9aec2ec9588bbb27";
    e.code = "0a1b2c3d4e5f6789";
    e.lines = {{"INVOICE 42", 97.5}, {"Total 120.00", std::nullopt}};
    e.askedAt = askedAt;
    return e;
}

// Builds the stored form by hand instead of through the store, so reading is checked against a
// fixed format and not against whatever the store writes. Callers erase or replace members to make
// damaged entries.
json entryJSON(const std::string& id, double askedAtSince2001)
{
    return json{{"requestID", id},
                {"subject", "9aec2ec9588bbb27"},
                {"code", "0a1b2c3d4e5f6789"},
                {"lines", json::array({json{{"text", "a line"}, {"conf", 88.0}}})},
                {"askedAt", askedAtSince2001}};
}

TEST(PendingChecks, FirstAdditionWritesTheFileWithDatesFrom2001AndNoAbsentMembers)
{
    // The home must exist before the store, because a store given no folder puts its file under
    // that home's data folder.
    TempHome home;
    const FixedClock clock(kNow);
    PendingChecks store(std::nullopt, clock);
    ASSERT_TRUE(store.url());
    EXPECT_EQ(*store.url(), home.dataHome() / "velmora" / "pending-checks.json");
    EXPECT_TRUE(store.entries.empty());
    // Constructing the store creates no file; the first addition does.
    EXPECT_FALSE(std::filesystem::exists(*store.url()));

    auto withEvent = entry("req-2");
    withEvent.eventID = "evt-9";
    withEvent.lines.clear();
    store.add(entry("req-1"));
    store.add(withEvent);

    const json written = json::parse(slurp(*store.url()));
    // Comparing the whole document also catches members that should not be there: conf is missing
    // from the second line and eventID from req-1, while an empty list of lines is still written
    // as an empty array.
    EXPECT_EQ(written, json({{"req-1",
                              {{"requestID", "req-1"},
                               {"subject", "9aec2ec9588bbb27"},
                               {"code", "0a1b2c3d4e5f6789"},
                               {"lines", json::array({json{{"text", "INVOICE 42"}, {"conf", 97.5}},
                                                      json{{"text", "Total 120.00"}}})},
                               {"askedAt", kNowSince2001}}},
                             {"req-2",
                              {{"requestID", "req-2"},
                               {"subject", "9aec2ec9588bbb27"},
                               {"code", "0a1b2c3d4e5f6789"},
                               {"lines", json::array()},
                               {"askedAt", kNowSince2001},
                               {"eventID", "evt-9"}}}}));
    // The mask covers the set-ID and sticky bits as well as the usual nine, so the mode must be
    // exactly 0600.
    EXPECT_EQ(std::filesystem::status(*store.url()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A later run reads back exactly what was added, absent members absent.
    PendingChecks again(std::nullopt, clock);
    EXPECT_EQ(again.entry("req-1"), entry("req-1"));
    EXPECT_EQ(again.entry("req-2"), withEvent);
    EXPECT_EQ(again.entry("req-3"), std::nullopt);
}

TEST(PendingChecks, ChecksThirtyDaysOldOrOlderAreDroppedOnReadingAndLeaveTheFileAtTheNextAddition)
{
    TempHome home;
    const auto folder = home.root() / "store";
    // Thirty days are 30 × 86,400 = 2,592,000 seconds. An entry of exactly that age is dropped,
    // one a second younger stays, and one dated a day ahead stays too, since its age is negative.
    const json stored{{"old", entryJSON("old", kNowSince2001 - 2'592'000)},
                      {"young", entryJSON("young", kNowSince2001 - 2'591'999)},
                      {"future", entryJSON("future", kNowSince2001 + 86'400)}};
    const std::string text = stored.dump();
    put(folder / "pending-checks.json", text);

    const FixedClock clock(kNow);
    PendingChecks store(folder, clock);
    EXPECT_EQ(store.entry("old"), std::nullopt);
    ASSERT_TRUE(store.entry("young"));
    EXPECT_EQ(store.entry("young")->askedAt, kNow.adding(-2'591'999));
    EXPECT_TRUE(store.entry("future"));
    // Reading alone leaves the file as it was.
    EXPECT_EQ(slurp(folder / "pending-checks.json"), text);

    // This write takes its content from the entries in memory, where the old one is already gone,
    // so it disappears from the file only now.
    store.add(entry("new"));
    const json after = json::parse(slurp(folder / "pending-checks.json"));
    EXPECT_FALSE(after.contains("old"));
    EXPECT_TRUE(after.contains("young") && after.contains("future") && after.contains("new"));
    // Dropping old checks is not a damaged file: nothing is kept aside.
    EXPECT_EQ(keptAside(folder / "pending-checks.json"), std::vector<std::string>{});
}

TEST(PendingChecks, AnEntryThatDoesNotReadCostsOnlyItselfAndTheFileIsKeptAsideBeforeTheNextWrite)
{
    TempHome home;
    const auto folder = home.root() / "store";
    const FixedClock clock(kNow);
    json noCode = entryJSON("bad", kNowSince2001);
    noCode.erase("code");
    json badLine = entryJSON("bad-line", kNowSince2001);
    // The line has a confidence but no text. One bad line costs its whole entry, not just the
    // line.
    badLine["lines"] = json::array({json{{"conf", 50}}});
    json nullEvent = entryJSON("null-event", kNowSince2001);
    nullEvent["eventID"] = nullptr;
    const std::string text =
        json{{"good", entryJSON("good", kNowSince2001)}, {"bad", noCode}, {"bad-line", badLine}, {"null-event", nullEvent}}
            .dump();
    put(folder / "pending-checks.json", text);

    PendingChecks store(folder, clock);
    EXPECT_TRUE(store.entry("good"));
    EXPECT_EQ(store.entry("bad"), std::nullopt);
    EXPECT_EQ(store.entry("bad-line"), std::nullopt);
    // A null member is an absent one.
    ASSERT_TRUE(store.entry("null-event"));
    EXPECT_EQ(store.entry("null-event")->eventID, std::nullopt);

    store.add(entry("new"));
    // The kept copy must equal the original text byte for byte, because the rewritten file no
    // longer holds the entries that did not read.
    EXPECT_EQ(keptAside(folder / "pending-checks.json"), std::vector<std::string>{text});
    const json after = json::parse(slurp(folder / "pending-checks.json"));
    EXPECT_TRUE(after.contains("good") && after.contains("new") && after.contains("null-event"));
    EXPECT_FALSE(after.contains("bad"));

    // The rewritten file reads whole, so the kept copy is not replaced again.
    store.add(entry("newer"));
    EXPECT_EQ(keptAside(folder / "pending-checks.json"), std::vector<std::string>{text});
}

TEST(PendingChecks, AFileThatDoesNotReadAtAllStartsEmptyAndIsKeptAside)
{
    // The second and third texts are valid JSON but not an object keyed by identifier, so they
    // count as unreadable just as broken syntax does.
    const std::vector<std::string> unreadable{"not json {", "[1,2]", "\"text\"", ""};
    for (const auto& text : unreadable) {
        SCOPED_TRACE(text);
        // Each text gets a fresh home, so that copies kept aside in an earlier round cannot appear
        // in this one's list.
        TempHome home;
        const auto folder = home.root() / "store";
        put(folder / "pending-checks.json", text);
        const FixedClock clock(kNow);
        PendingChecks store(folder, clock);
        EXPECT_TRUE(store.entries.empty());
        store.add(entry("new"));
        EXPECT_EQ(keptAside(folder / "pending-checks.json"), std::vector<std::string>{text});
        EXPECT_EQ(json::parse(slurp(folder / "pending-checks.json")).size(), 1u);
    }
}

TEST(PendingChecks, EachDamagedFileIsKeptNotOnlyTheLast)
{
    TempHome home;
    const auto folder = home.root() / "store";
    const FixedClock clock(kNow);
    json noCode = entryJSON("bad", kNowSince2001);
    noCode.erase("code");
    const std::vector<std::string> damaged{"not json {", json{{"good", entryJSON("good", kNowSince2001)}, {"bad", noCode}}.dump()};
    // Each round puts a damaged file over the good one the last round wrote and opens a new store,
    // as a later run would. One text is wholly unreadable and the other loses a single entry; both
    // copies must remain, in order.
    for (const std::string& text : damaged) {
        put(folder / "pending-checks.json", text);
        PendingChecks store(folder, clock);
        store.add(entry("new"));
    }
    EXPECT_EQ(keptAside(folder / "pending-checks.json"), damaged);
}

TEST(PendingChecks, AdditionReplacesByIdentifierAndLookUpUsesTheStoredKey)
{
    TempHome home;
    const auto folder = home.root() / "store";
    // Stored under a key that differs from the entry's own identifier.
    put(folder / "pending-checks.json", json{{"key", entryJSON("field", kNowSince2001)}}.dump());
    const FixedClock clock(kNow);
    PendingChecks store(folder, clock);
    // Look-up goes by the key in the file, so the entry is found under "key" although its own
    // requestID is "field".
    EXPECT_TRUE(store.entry("key"));
    EXPECT_EQ(store.entry("field"), std::nullopt);

    auto first = entry("req-1");
    auto second = entry("req-1");
    second.code = "ffffffffffffffff";
    // Both entries carry the same identifier, so the second addition replaces the first in memory
    // and on disk instead of adding another.
    store.add(first);
    store.add(second);
    EXPECT_EQ(store.entry("req-1"), second);
    EXPECT_EQ(json::parse(slurp(folder / "pending-checks.json"))["req-1"]["code"], "ffffffffffffffff");
}

TEST(PendingChecks, AWriteThatFailsKeepsTheEntryForThisRun)
{
    TempHome home;
    const auto folder = home.root() / "store";
    const FixedClock clock(kNow);
    PendingChecks store(folder, clock);
    {
        // The failure lasts only as long as this object, so the braces decide which addition
        // fails. Because the rename is the step that fails, the target file must not appear at
        // all.
        AtomicFile::InjectedFailure failure(AtomicFile::Step::rename);
        store.add(entry("req-1"));
    }
    EXPECT_EQ(store.entry("req-1"), entry("req-1"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pending-checks.json"));
    // The next addition writes both.
    store.add(entry("req-2"));
    // The count of two shows that an addition writes all entries in memory, including the one
    // whose own write failed.
    EXPECT_EQ(json::parse(slurp(folder / "pending-checks.json")).size(), 2u);
}

TEST(PendingChecks, AFolderThatIsNotThisUsersOwnIsNeitherReadNorWritten)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a link that another user owns";
    TempHome home;
    // Another user's link in place of the data folder, leading to a folder
    // open to others that holds a file of pending checks and a temporary
    // file that looks like a killed write's.
    const std::filesystem::path open = home.root() / "open";
    put(open / "pending-checks.json", json{{"planted", entryJSON("planted", kNowSince2001)}}.dump());
    put(open / ".pending-checks.json.tmp-0123456789abcdef", "theirs");
    // The mode is set explicitly so that the check at the end has a known value to compare with,
    // whatever the umask was.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    std::filesystem::create_directory_symlink(open, home.dataHome() / "velmora");
    // lchown changes the owner of the link itself; chown would follow it and change the folder,
    // leaving the link owned by the superuser.
    ASSERT_EQ(::lchown((home.dataHome() / "velmora").c_str(), 65534, 65534), 0);

    const FixedClock clock(kNow);
    PendingChecks store(std::nullopt, clock);
    // Having no url marks a store that works in memory only: it starts empty, and additions last
    // for this run without reaching the disk.
    EXPECT_FALSE(store.url());
    EXPECT_TRUE(store.entries.empty()) << "nothing planted is taken in";
    store.add(entry("req-1"));
    EXPECT_EQ(store.entry("req-1"), entry("req-1")) << "the entry is kept for this run";
    const json left = json::parse(slurp(open / "pending-checks.json"));
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.contains("planted"));
    // Even the leftover temporary file must survive, so the store may not tidy up in a folder it
    // has refused.
    EXPECT_EQ(slurp(open / ".pending-checks.json.tmp-0123456789abcdef"), "theirs");
    struct stat info {};
    ASSERT_EQ(::stat(open.c_str(), &info), 0);
    // The folder's mode must be unchanged too, which shows that the store did not tighten
    // permissions through the link.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

} } // namespace
} // namespace velmora::test
