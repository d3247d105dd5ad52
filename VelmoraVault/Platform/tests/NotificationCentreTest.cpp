/*
 * Checks a queue of notification requests kept in a JSON file: add stores one with a delay,
 * takeDue hands out and removes those whose time has come, and a later instance on the same file
 * carries on from there. Tests that depend on time use a FixedClock, which moves only when
 * advanced, so due times are exact. The file is read again after it changes on disk, which lets a
 * test damage it under a live centre. Further tests cover how damaged files are put aside,
 * leftover temporaries swept and a foreign link refused. Each test makes its TempHome before it
 * asks for the default file.
 */
#include "VelmoraVault/Platform/NotificationCentre.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Leaves deliverAt unset, since the centre works it out from the delay given to add. The other
// fields are filled in so that a comparison after a restart has something to compare.
NotificationRequest request(std::string id, std::string body = "Someone is asking.")
{
    NotificationRequest r;
    r.identifier = std::move(id);
    r.title = "Velmora";
    r.body = std::move(body);
    r.category = "VM_ASK";
    r.userInfo = R"({"vm":{"v":1}})";
    return r;
}

// Keeps the order of the requests, so comparing the result checks their order as well.
std::vector<std::string> ids(const std::vector<NotificationRequest>& requests)
{
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.identifier);
    return out;
}

TEST(NotificationCentreTest, RequestsWaitForTheirDelayAndSurviveARestart)
{
    test::TempHome home;
    FixedClock clock(Date{1'000'000});
    {
        NotificationCentre centre(NotificationCentre::defaultFile(), clock);
        // Added out of order on purpose: "now" is due at 1,000,000, "soon" at 1,000,060 and
        // "later" at 1,000,600.
        centre.add(request("later"), 600);
        centre.add(request("now"), 0);
        centre.add(request("soon"), 60);
        EXPECT_EQ(ids(centre.takeDue()), std::vector<std::string>{"now"});
        EXPECT_EQ(centre.nextDue(), Date{1'000'060});
    }
    // A new run sees what the last one left, and nothing twice.
    NotificationCentre again(NotificationCentre::defaultFile(), clock);
    // The list goes by due time and not by the order of adding: "later" was added first but comes
    // last.
    EXPECT_EQ(ids(again.pending()), (std::vector<std::string>{"soon", "later"}));
    // This brings the clock to 1,000,600, exactly when "later" is due, so a request must be handed
    // out at its time and not only after it.
    clock.advance(600);
    const auto due = again.takeDue();
    EXPECT_EQ(ids(due), (std::vector<std::string>{"soon", "later"}));
    // The expected deliverAt is the time of the add plus 60. Neither the restart nor the late
    // collection may shift it.
    EXPECT_EQ(due.front(), [] {
        NotificationRequest r = request("soon");
        r.deliverAt = Date{1'000'060};
        return r;
    }()) << "every field comes back as stored";
    EXPECT_TRUE(again.takeDue().empty());
    EXPECT_EQ(again.nextDue(), std::nullopt);
}

TEST(NotificationCentreTest, ANewRequestReplacesTheOldOneWithItsOwnDelay)
{
    test::TempHome home;
    FixedClock clock(Date{1'000'000});
    NotificationCentre centre(NotificationCentre::defaultFile(), clock);
    centre.add(request("reminder", "first"), 0);
    centre.add(request("reminder", "second"), 300);
    ASSERT_EQ(centre.pending().size(), 1u);
    EXPECT_EQ(centre.pending().front().body, "second");
    // The first request was due at once. If its delay had outlived the replacement, the request
    // would be handed out here instead of waiting 300 seconds.
    EXPECT_TRUE(centre.takeDue().empty());
    centre.remove({"reminder"});
    EXPECT_TRUE(centre.pending().empty());
}

TEST(NotificationCentreTest, AnUnreadableFileIsNoRequestsAndAFailedWriteKeepsTheOld)
{
    test::TempHome home;
    FixedClock clock(Date{1'000'000});
    NotificationCentre centre(NotificationCentre::defaultFile(), clock);
    centre.add(request("kept"), 0);
    {
        AtomicFile::InjectedFailure failure(AtomicFile::Step::rename);
        // A write that fails reaches the caller of add as an exception, and the file keeps the
        // list it had.
        EXPECT_THROW(centre.add(request("lost"), 0), AtomicFile::Failure);
    }
    EXPECT_EQ(ids(centre.pending()), std::vector<std::string>{"kept"});

    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"requests\": ["},
        {"not a list", R"({"requests": 3})"},
        {"mistyped fields", R"({"requests": [{"id": 1}, {"id": "x", "title": "t"}]})"},
    };
    // The centre was made before the damage, so each round also shows that it does not answer from
    // a list held in memory. In the last case the JSON and the list are sound, but neither entry
    // reads as a request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::ofstream(NotificationCentre::defaultFile(), std::ios::trunc) << c.text;
        EXPECT_TRUE(centre.pending().empty());
        EXPECT_TRUE(centre.takeDue().empty());
    }
}

TEST(NotificationCentreTest, EveryChangeIsAnnounced)
{
    test::TempHome home;
    NotificationCentre centre;
    int changes = 0;
    centre.setOnChange([&] { ++changes; });
    centre.add(request("a"), 10);
    // Replacing a request is announced once, not as a removal and an addition, so the two adds of
    // "a" make 2.
    centre.add(request("a"), 20);
    centre.remove({"b"});
    EXPECT_EQ(changes, 2) << "removing nothing changes nothing";
    centre.remove({"a"});
    EXPECT_EQ(changes, 3);
    // An empty function ends the announcements, and add has to go on working without one.
    centre.setOnChange({});
    centre.add(request("c"), 0);
    EXPECT_EQ(changes, 3);
}

TEST(NotificationCentreTest, CategoriesAreReplacedWhole)
{
    test::TempHome home;
    NotificationCentre centre;
    centre.setCategories({{"VM_ASK", {{"OPEN", "Open", true, false}}}});
    centre.setCategories({{"VM_DOC_ASK", {{"YES", "Yes", true, true}, {"NO", "No", true, true}}}});
    // An id that the latest call did not name gives nullopt, not an empty list of actions.
    EXPECT_EQ(centre.actions("VM_ASK"), std::nullopt);
    ASSERT_TRUE(centre.actions("VM_DOC_ASK"));
    EXPECT_EQ(centre.actions("VM_DOC_ASK")->size(), 2u);
}

} // namespace

TEST(NotificationCentreTest, ADamagedFileIsKeptAsideBeforeTheNextChangeReplacesIt)
{
    const std::string good =
        R"({"id":"kept","title":"Velmora","body":"A reminder.","category":"VM_ASK","user_info":"{}","sound":false,"deliver_at":1000600})";
    const struct {
        const char* why;
        std::string text;
        // What can still be read from the damaged text. An entry that does not read must not take
        // its readable neighbours with it.
        std::vector<std::string> stillRead;
    } cases[] = {
        {"not JSON", "{\"requests\": [" + good, {}},
        {"not a list", R"({"requests": 3})", {}},
        {"one request that does not read", R"({"requests": [)" + good + R"(, {"id": 1}]})", {"kept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempHome home;
        FixedClock clock(Date{1'000'000});
        const std::filesystem::path file = NotificationCentre::defaultFile();
        // The folder is made by hand because the damaged file has to be there before a centre has
        // written anything.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << c.text;

        NotificationCentre centre(file, clock);
        EXPECT_EQ(ids(centre.pending()), c.stillRead);
        // This rewrites the file, so the damaged text has to be put aside by the time it returns.
        // The new request is due at 1,003,600, after "kept" at 1,000,600, which gives the order
        // expected below.
        centre.add(request("new"), 3600);
        // The pending reminders of the damaged file are not written over.
        EXPECT_EQ(test::keptAside(file), std::vector<std::string>{c.text});
        std::vector<std::string> now = c.stillRead;
        now.push_back("new");
        EXPECT_EQ(ids(centre.pending()), now);

        // A file that reads whole is replaced as usual; the kept one stays.
        centre.remove({"new"});
        EXPECT_EQ(test::keptAside(file), std::vector<std::string>{c.text});
    }

    // A file that read whole is never kept.
    test::TempHome home;
    NotificationCentre centre;
    centre.add(request("one"), 0);
    // The second add replaces a file that is already there, so the empty list below shows that
    // replacing alone does not make a copy.
    centre.add(request("two"), 0);
    EXPECT_EQ(test::keptAside(NotificationCentre::defaultFile()), std::vector<std::string>{});
}

TEST(NotificationCentreTest, EachDamagedFileIsKeptNotOnlyTheLast)
{
    test::TempHome home;
    FixedClock clock(Date{1'000'000});
    const std::filesystem::path file = NotificationCentre::defaultFile();
    std::filesystem::create_directories(file.parent_path());
    const std::vector<std::string> damaged{R"({"requests": [)", R"({"requests": 3})"};
    for (const std::string& text : damaged) {
        std::ofstream(file, std::ios::trunc) << text;
        NotificationCentre centre(file, clock);
        centre.add(request("new"), 60);
    }
    // Both texts are expected, so the second copy must not take the place of the first.
    EXPECT_EQ(test::keptAside(file), damaged);
}

TEST(NotificationCentreTest, AWriteKilledBeforeItFinishedLeavesNothingAtTheNextStart)
{
    test::TempHome home;
    const std::filesystem::path file = NotificationCentre::defaultFile();
    std::filesystem::create_directories(file.parent_path());
    // What a killed write leaves: a temporary copy that nobody holds.
    const std::filesystem::path left = file.parent_path() / ".notifications.json.tmp-0123456789abcdef";
    std::ofstream(left) << R"({"requests":[]})";
    // Opening alone has to remove the leftover; no request is read or added before the check.
    NotificationCentre centre;
    EXPECT_FALSE(std::filesystem::exists(left));
}

TEST(NotificationCentreTest, NothingIsWrittenThroughALinkAnotherUserPlanted)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a link that another user owns";
    test::TempHome home;
    // Another user put a link where the data folder belongs, leading to a
    // folder of this user's that is open to others.
    const std::filesystem::path open = home.root() / "open";
    std::filesystem::create_directories(open);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    std::filesystem::create_directory_symlink(open, home.dataHome() / "velmora");
    // lchown changes the owner of the link itself, where chown would follow it and give away the
    // folder it leads to.
    ASSERT_EQ(::lchown((home.dataHome() / "velmora").c_str(), 65534, 65534), 0);

    NotificationCentre centre(NotificationCentre::defaultFile());
    EXPECT_THROW(centre.add(request("reminder"), 60), AtomicFile::Failure);
    EXPECT_TRUE(std::filesystem::is_empty(open)) << "the reminder is not left where others can read it";
    struct stat info {};
    ASSERT_EQ(::stat(open.c_str(), &info), 0);
    // A folder of the user's own is otherwise closed to 0700. Reached through another user's link
    // it must be left as it was, mode included.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

} } // namespace
