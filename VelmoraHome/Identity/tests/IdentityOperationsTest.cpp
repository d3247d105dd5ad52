/*
 * Runs registration, checking, naming and the app proof against a fake directory over local HTTP,
 * with keys in memory and scripted answers to confirmation prompts. A test builds a Harness,
 * scripts replies and gate answers, then passes an operation a snapshot and a sink. Results are
 * read from the sink, from the fake's request log and, for naming, from the returned sentence,
 * where no value means success. Nothing in a sink flows back into the next snapshot, so a test
 * that needs a later state sets it by hand.
 */
#include "VelmoraHome/Identity/IdentityOperations.h"

#include "VelmoraHome/Identity/tests/RecordingSink.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/directory/FailedReads.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::testing::FakeDirectory;
using velmora::testing::FakeMarks;
using Reply = FakeDirectory::Reply;

namespace {

// 2025-12-10T21:46:40Z. A whole second, so the tests also show that the signed texts still get
// their fraction: .000Z in a name's statement and .0 in the app proof.
const Date kNow{1765403200};

// A fake directory over HTTP, this device's key, and the operations as the
// model runs them.
class Harness {
public:
    // base() asks the fake for its address, so the fake must stay declared above portable, and
    // portable above the operations that receive it.
    Harness() : portable(std::make_shared<LivePortableIdentity>(base())), operations(VelmoraHTTP::session(), portable)
    {
        FakeMarks::install(fake, clock);
        // Must come after the world has installed the memory key store, which holds because world
        // is a member and this is the constructor's body.
        key = IdentityKey::create(PresencePolicy::userPresence).publicKeyDER();
    }

    Url base() const { return *Url::parse(fake.baseText() + "/"); }
    // Computed anew on each call, so it follows a change of identity within a test: once a device
    // list is stored, it is the locator of the list's root key.
    std::string locator() const { return MarkLocator::of(operations.identityBytes()); }
    // The state before the directory has been asked: a base and a locator, but registrationChecked
    // false and the last field empty. Tests alter a copy to reach other states.
    IdentitySnapshot ready() const { return IdentitySnapshot{base(), locator(), false, std::nullopt}; }
    std::string markPath() const { return "/api/marks/" + locator(); }

    // Declared first, so it is built before the other members and destroyed after them; they live
    // wholly inside the replaced globals.
    test::IdentityWorld world;
    FixedClock clock{Date{1765374300.25}};
    FakeDirectory fake;
    std::shared_ptr<LivePortableIdentity> portable;
    IdentityOperations operations;
    Bytes key;
};

// A local port with nothing listening on it.
int closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
    // tells which. Without a call to listen, and with the socket closed, a connection to that port
    // is refused.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

nlohmann::json lastPost(const FakeDirectory& fake)
{
    // With no post logged this gives a JSON null, which equals none of the bodies the tests
    // expect, so a missing request shows up as a failed comparison.
    const auto posts = fake.requestsTo("/api/marks");
    return posts.empty() ? nlohmann::json() : posts.back().json();
}

} // namespace

TEST(IdentityOperationsTest, RegisteredMarkMatchesAndAnEmptyListIsNeeded)
{
    Harness h;
    test::RecordingSink sink;
    h.operations.registerMark(h.ready(), sink);
    EXPECT_EQ(sink.log, std::vector<std::string>{"Server agrees: " + h.locator() + "."});
    EXPECT_EQ(sink.serverLocator, h.locator());
    // The time of the Harness clock, which the fake was installed with. The quarter second shows
    // that the fraction survives the trip through the answer's text.
    EXPECT_EQ(sink.registeredAt, Date{1765374300.25});
    EXPECT_TRUE(sink.registrationChecked);

    test::RecordingSink check;
    h.operations.checkRegistration(h.ready(), check);
    EXPECT_EQ(check.serverLocator, h.locator());
    EXPECT_EQ(check.registeredAt, Date{1765374300.25});
    EXPECT_TRUE(check.registrationChecked);
    EXPECT_EQ(check.registrationProblem, std::nullopt);
    // Key and locator both matched, so the check went on to read the head of the device list,
    // once. The fake's list is empty, hence the need for one below.
    EXPECT_EQ(h.fake.requestsTo(h.markPath() + "/roster").size(), 1u);
    EXPECT_TRUE(check.needsDeviceList);
}

TEST(IdentityOperationsTest, CheckReadsEachKindOfAnswer)
{
    Harness h;
    const std::string keyText = base64URLString(h.key);
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> serverLocator;
        std::optional<Date> registeredAt;
        bool headRead;
    };
    // The key is compared as well as the locator: a missing or different key is shown as "a
    // different mark" even where the locator is right. A matching key with another locator shows
    // the locator the directory gave. The head is read in just one row, where both match, and the
    // unreadable date there costs the date alone.
    const Case cases[] = {
        {"no public key", Reply::json(200, {{"mark", {{"locator", h.locator()}}}}), "a different mark", std::nullopt,
         false},
        {"another key", Reply::json(200, {{"mark", {{"locator", h.locator()}, {"public_key", "AAAA"}}}}),
         "a different mark", std::nullopt, false},
        {"whole-second date",
         Reply::json(200, {{"mark", {{"locator", h.locator()}, {"public_key", keyText}, {"created_at", "2026-12-10T13:45:00Z"}}}}),
         h.locator(), std::nullopt, true},
        {"same key, other locator",
         Reply::json(200, {{"mark", {{"locator", "ffffffffffffffff"}, {"public_key", keyText}}}}), "ffffffffffffffff",
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One Harness serves all the rows, so the log is emptied to make the head count below
        // belong to this row.
        h.fake.clearLog();
        h.fake.script("GET", h.markPath(), c.reply);
        test::RecordingSink sink;
        h.operations.checkRegistration(h.ready(), sink);
        EXPECT_EQ(sink.serverLocator, c.serverLocator);
        EXPECT_EQ(sink.registeredAt, c.registeredAt);
        EXPECT_TRUE(sink.registrationChecked);
        EXPECT_EQ(h.fake.requestsTo(h.markPath() + "/roster").size(), c.headRead ? 1u : 0u);
    }
}

TEST(IdentityOperationsTest, NotFoundAfterAnEntryKeepsTheNameAndOtherStatusesOnlyReport)
{
    Harness h;
    const std::string keyText = base64URLString(h.key);
    // The replies are given out one per request: an entry, then a 404, then a 503. The same sink
    // is used throughout, so it shows what each answer clears and what it leaves.
    h.fake.script("GET", h.markPath(),
                  std::vector<Reply>{Reply::json(200, {{"mark",
                                                         {{"locator", h.locator()},
                                                          {"public_key", keyText},
                                                          {"created_at", "2026-12-10T13:45:00.000Z"},
                                                          {"label", "Anna"}}}}),
                                     Reply::json(404, {{"error", "There is no such mark."}}),
                                     Reply::text(503, "busy")});
    test::RecordingSink sink;
    h.operations.checkRegistration(h.ready(), sink);
    EXPECT_EQ(sink.publicLabel, "Anna");
    h.operations.checkRegistration(h.ready(), sink);
    // The 404 writes empty values over the locator and date from the first answer, but does not
    // touch the label.
    EXPECT_EQ(sink.serverLocator, std::nullopt);
    EXPECT_EQ(sink.registeredAt, std::nullopt);
    EXPECT_EQ(sink.publicLabel, "Anna");
    EXPECT_TRUE(sink.registrationChecked);

    sink.updates.clear();
    h.operations.checkRegistration(h.ready(), sink);
    // Whole updates are compared, so the 503 must produce one update with this single field set.
    // Writing registrationChecked or clearing the locator as well would fail here.
    IdentityFieldUpdates only;
    only.registrationProblem = std::string("127.0.0.1 answered 503");
    EXPECT_EQ(sink.updates, std::vector<IdentityFieldUpdates>{only});
}

TEST(IdentityOperationsTest, DeviceListHeadDecidesWhetherAListIsNeeded)
{
    struct Case {
        const char* name;
        Reply reply;
        std::optional<bool> needs;
    };
    // A list is needed when both the chain and the version are empty or 0. One version in the
    // chain or a version of 2 is enough to say no, and so is a head that cannot be read, as in the
    // row without a version. A 404 leaves the question open and writes nothing.
    const Case cases[] = {
        {"empty", Reply::json(200, {{"chain", nlohmann::json::array()}, {"version", 0}}), true},
        {"one version", Reply::json(200, {{"chain", {{{"x", 1}}}}, {"version", 0}}), false},
        {"later version", Reply::json(200, {{"chain", nlohmann::json::array()}, {"version", 2}}), false},
        {"no version", Reply::json(200, {{"chain", nlohmann::json::array()}}), false},
        {"not found", Reply::json(404, {{"error", "x"}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        test::RecordingSink registered;
        // Puts an entry with this key in the fake, so the check below finds a match and goes on to
        // the scripted head.
        h.operations.registerMark(h.ready(), registered);
        h.fake.script("GET", h.markPath() + "/roster", c.reply);
        test::RecordingSink sink;
        // Set beforehand so that a written false differs from no write at all, which leaves true
        // in place.
        sink.needsDeviceList = true;
        h.operations.checkRegistration(h.ready(), sink);
        EXPECT_EQ(sink.needsDeviceList, c.needs.value_or(true));
        // The field alone cannot tell a written true from the preset one; the last update can,
        // since it holds no value after the 404.
        EXPECT_EQ(sink.updates.back().needsDeviceList, c.needs);
    }
}

TEST(IdentityOperationsTest, AMacWithAListRegistersAndChecksTheListsRootKey)
{
    Harness h;
    const test::TestKey root = test::TestKey::generate();
    // The Harness has already created a device key, so from here on there are two candidates and
    // the list's root key must win over it.
    test::IdentityWorld::storeListWithRoot(root.publicKeyDER());
    // Stops the test if the stored list did not change the identity; the checks below would
    // otherwise be about the device key.
    ASSERT_EQ(h.locator(), MarkLocator::of(root.publicKeyDER()));

    test::RecordingSink sink;
    h.operations.registerMark(h.ready(), sink);
    EXPECT_EQ(lastPost(h.fake)["public_key"], root.publicKeyText());
    EXPECT_EQ(sink.log, std::vector<std::string>{"Server agrees: " + h.locator() + "."});

    test::RecordingSink check;
    h.operations.checkRegistration(h.ready(), check);
    EXPECT_EQ(check.serverLocator, h.locator());
    // A Mac that holds a list never reads the head.
    EXPECT_TRUE(h.fake.requestsTo(h.markPath() + "/roster").empty());
}

TEST(IdentityOperationsTest, RegistrationNamesTheMacOnlyAfterTheDirectorySaidItHasNoEntry)
{
    Harness h;
    test::RecordingSink sink;
    IdentitySnapshot before = h.ready();
    h.operations.registerMark(before, sink);
    // Comparing the whole body proves that no label was sent while the directory had not yet been
    // asked.
    EXPECT_EQ(lastPost(h.fake), nlohmann::json({{"public_key", base64URLString(h.key)}}));

    IdentitySnapshot after404 = h.ready();
    // The state a 404 leaves behind: checked, yet with no entry known. Now the post also carries
    // the default name "Mac".
    after404.registrationChecked = true;
    h.operations.registerMark(after404, sink);
    EXPECT_EQ(lastPost(h.fake), nlohmann::json({{"public_key", base64URLString(h.key)}, {"label", "Mac"}}));

    IdentitySnapshot notReady = h.ready();
    // Without a locator the registration returns before it sends anything.
    notReady.locator.reset();
    h.fake.clearLog();
    h.operations.registerMark(notReady, sink);
    EXPECT_TRUE(h.fake.requests().empty());
}

TEST(IdentityOperationsTest, RegistrationReportsMismatchRefusalAndUnreachableDirectory)
{
    Harness h;
    // The first reply has no public key, and the registration still shows the locator it was
    // given. checkRegistration treats such an answer as "a different mark".
    h.fake.script("POST", "/api/marks",
                  std::vector<Reply>{Reply::json(200, {{"mark", {{"locator", "ffffffffffffffff"}}}}),
                                     Reply::text(500, "out of order")});
    test::RecordingSink sink;
    h.operations.registerMark(h.ready(), sink);
    EXPECT_EQ(sink.log.back(), "Mismatch: app says " + h.locator() + ", server says ffffffffffffffff.");
    EXPECT_EQ(sink.serverLocator, "ffffffffffffffff");

    h.operations.registerMark(h.ready(), sink);
    // The log quotes the body of the refusal, while registerProblem names the host and the status.
    EXPECT_EQ(sink.log.back(), "Server refused: out of order");
    EXPECT_EQ(sink.registerProblem, "127.0.0.1 didn't take your mark (500). Try again.");

    IdentitySnapshot closed = h.ready();
    // Base and locator are still present, so the operation does try to connect and fails there,
    // not at the test for a missing mark.
    closed.base = *Url::parse("http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    test::RecordingSink unreachable;
    h.operations.registerMark(closed, unreachable);
    EXPECT_EQ(unreachable.log, std::vector<std::string>{"Could not reach " + closed.base.absoluteString()
                                                        + ". Start the worker with --ip 0.0.0.0, then set the "
                                                          "address in Settings."});
    EXPECT_EQ(unreachable.registerProblem,
              "Your mark wasn't put on 127.0.0.1: 127.0.0.1 didn't answer. Check this computer's connection to the "
              "internet.");
    h.operations.checkRegistration(closed, unreachable);
    EXPECT_EQ(unreachable.registrationProblem,
              "127.0.0.1 didn't answer. Check this computer's connection to the internet.");
    // A check that got no answer must not count as one: registrationChecked together with no entry
    // would make the next registration send a name.
    EXPECT_FALSE(unreachable.registrationChecked);
}

// Each way the directory's answer can fail, as the home's mark line and the
// registration say it: what happened and what to do here, never a computer
// that is out of reach for a connection that was cut or an answer that never
// came, and never a status that is no answer at all.
TEST(IdentityOperationsTest, EachFailedReadOfTheRegistrationIsSaidPlainly)
{
    Harness h;
    // A directory that never answers is given up on after five seconds; the
    // reads that do answer never take that long, however loaded the machine.
    velmora::testing::ImpatientSession impatient(5);
    // Shares the Harness's identity but uses the session with the short limit, so the case without
    // an answer ends after about five seconds for each call.
    const IdentityOperations operations(impatient, h.portable);
    const std::string unreadable = "The directory's answer could not be read. Try again later.";
    const std::string cut = "the connection to 127.0.0.1 was lost. Check this computer's connection to the internet.";
    const std::string slow = "127.0.0.1 took too long to answer. Check this computer's connection to the internet, or "
                             "try again in a few minutes.";
    const std::map<std::string, std::string> checked = {
        {"500 with its error", "127.0.0.1 answered 500"},
        {"502 with an empty object", "127.0.0.1 answered 502"},
        {"503", "127.0.0.1 answered 503"},
        {"429 with Retry-After", "127.0.0.1 answered 429"},
        {"200 with an empty object", unreadable},
        {"200 that is not JSON", unreadable},
        {"200 with mark of another type", unreadable},
        {"a cut connection", cut},
        {"no answer", slow},
        {"301 to elsewhere", unreadable},
    };
    const std::map<std::string, std::string> registered = {
        {"500 with its error", "127.0.0.1 didn't take your mark (500). Try again."},
        {"502 with an empty object", "127.0.0.1 didn't take your mark (502). Try again."},
        {"503", "127.0.0.1 didn't take your mark (503). Try again."},
        {"429 with Retry-After", "127.0.0.1 didn't take your mark (429). Try again."},
        {"200 with an empty object", "Your mark wasn't put on 127.0.0.1: " + unreadable},
        {"200 that is not JSON", "Your mark wasn't put on 127.0.0.1: " + unreadable},
        {"200 with mark of another type", "Your mark wasn't put on 127.0.0.1: " + unreadable},
        {"a cut connection", "Your mark wasn't put on 127.0.0.1: " + cut},
        {"no answer", "Your mark wasn't put on 127.0.0.1: " + slow},
        {"301 to elsewhere", "127.0.0.1 didn't take your mark (301). Try again."},
    };
    std::vector<velmora::testing::FailedRead> failures = velmora::testing::failedReads("mark");
    // A redirect is where the two operations differ: the check calls the answer unreadable, the
    // registration reports the status 301.
    failures.push_back({"301 to elsewhere", Reply::text(301, "").withHeader("Location", "http://example.com/")});
    for (const velmora::testing::FailedRead& failed : failures) {
        SCOPED_TRACE(failed.what);
        // The maps are keyed by the text in failed.what, so a failure added to the shared list or
        // reworded there stops here under its name, before at() would throw.
        ASSERT_EQ(checked.count(failed.what), 1u);
        h.fake.script("GET", h.markPath(), failed.reply);
        test::RecordingSink check;
        operations.checkRegistration(h.ready(), check);
        EXPECT_EQ(check.registrationProblem, checked.at(failed.what));
        EXPECT_FALSE(check.registrationChecked);

        h.fake.script("POST", "/api/marks", failed.reply);
        test::RecordingSink post;
        operations.registerMark(h.ready(), post);
        EXPECT_EQ(post.registerProblem, registered.at(failed.what));
    }
}

TEST(IdentityOperationsTest, NamesAreCheckedBeforeAnythingIsSigned)
{
    Harness h;
    std::string sixtyFourUnits;
    // 32 of these make 64 UTF-16 units but 128 bytes of UTF-8, so the name accepted below shows
    // that the limit of 64 counts units, not bytes.
    for (int i = 0; i < 32; ++i) sixtyFourUnits += "\xF0\x9F\x98\x80"; // one emoji, two UTF-16 units
    struct Case {
        const char* name;
        std::string requested;
        std::optional<std::string> sentence;
    };
    // The last two rows are U+2028 and U+0085 in UTF-8. Their literals are split before the b
    // because a hex escape takes in every hex digit that follows, and b is one.
    const Case cases[] = {
        {"65 units", std::string(65, 'a'), "A name can be at most 64 characters."},
        {"tab", "a\tb", "A name is one line."},
        {"line feed", "a\nb", "A name is one line."},
        {"line separator", "a\xE2\x80\xA8" "b", "A name is one line."},
        {"next line", "a\xC2\x85" "b", "A name is one line."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingSink sink;
        EXPECT_EQ(h.operations.setLabel(h.ready(), c.requested, kNow, sink), c.sentence);
    }
    // None of the refused names led to a prompt or a request. The counts cover the whole test so
    // far, including the creation of the key.
    EXPECT_TRUE(h.world.gate->requests().empty());
    EXPECT_TRUE(h.fake.requests().empty());
    IdentitySnapshot notReady = h.ready();
    notReady.locator.reset();
    test::RecordingSink sink;
    EXPECT_EQ(h.operations.setLabel(notReady, "Anna", kNow, sink), "There is no mark on this Mac.");

    // Accepted names: 64 units, and line breaks at the ends trimmed away.
    test::RecordingSink registered;
    h.operations.registerMark(h.ready(), registered);
    // One answer for each of the two names that get as far as signing.
    h.world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow});
    EXPECT_EQ(h.operations.setLabel(h.ready(), sixtyFourUnits, kNow, sink), std::nullopt);
    EXPECT_EQ(sink.publicLabel, sixtyFourUnits);
    // A line feed inside a name was refused above, so the trimming must come before the one-line
    // test.
    EXPECT_EQ(h.operations.setLabel(h.ready(), "\n Anna \r\n", kNow, sink), std::nullopt);
    EXPECT_EQ(sink.publicLabel, "Anna");
    EXPECT_EQ(sink.log.back(), "Your mark is now shown as Anna.");
}

TEST(IdentityOperationsTest, ANameIsSignedPostedAndRemovedWithSpaces)
{
    Harness h;
    test::RecordingSink sink;
    h.operations.registerMark(h.ready(), sink);
    h.world.gate->script({PresenceAnswer::allow, PresenceAnswer::allow});

    ASSERT_EQ(h.operations.setLabel(h.ready(), "Anna", kNow, sink), std::nullopt);
    const nlohmann::json body = lastPost(h.fake);
    EXPECT_EQ(body["public_key"], base64URLString(h.key));
    EXPECT_EQ(body["label"], "Anna");
    EXPECT_EQ(body["signed_at"], "2025-12-10T21:46:40.000Z");
    // Rebuilds the signed statement from the locator, name and time and verifies the posted
    // signature against it. The time must match the posted signed_at text exactly, milliseconds
    // included, or the signature does not verify.
    const Bytes statement = Canonical::labelBytes(h.locator(), std::string("Anna"), "2025-12-10T21:46:40.000Z");
    EXPECT_TRUE(IdentityKey::verify(*base64URLDecodeStrict(body["signature"].get<std::string>()), statement, h.key));
    EXPECT_EQ(FakeMarks::mark(h.fake, h.locator())["label"], "Anna");

    // Trimming leaves an empty name, which means removal. It is still signed and posted, with an
    // empty label, and the sink's label ends up with no value.
    ASSERT_EQ(h.operations.setLabel(h.ready(), "   ", kNow, sink), std::nullopt);
    EXPECT_EQ(lastPost(h.fake)["label"], "");
    EXPECT_EQ(sink.publicLabel, std::nullopt);
    EXPECT_EQ(sink.log.back(), "The name beside your mark was removed.");
    const auto requests = h.world.gate->requests();
    // Asserted first because the lines below index into the list. Two entries show that a removal
    // asks for confirmation just as a naming does.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].prompt, "Name your mark Anna");
    EXPECT_EQ(requests[1].prompt, "Remove the name beside your mark");
}

TEST(IdentityOperationsTest, ARefusedOrDeclinedNameChangesNothing)
{
    Harness h;
    struct Case {
        const char* name;
        Reply reply;
        std::string sentence;
    };
    // The directory's own sentence is used when the body is a JSON object whose values are all
    // texts and that has an "error" key. The number in the last row is enough to lose the
    // sentence, even though "error" is there.
    const Case cases[] = {
        {"error text", Reply::json(409, {{"error", "x"}, {"code", "taken"}}), "x"},
        {"html", Reply::text(502, "<html>Bad gateway</html>", "text/html"), "The directory refused it."},
        {"no error key", Reply::json(400, {{"code", "bad"}}), "The directory refused it."},
        {"not all texts", Reply::json(400, {{"error", "x"}, {"n", 1}}), "The directory refused it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.fake.script("POST", "/api/marks", c.reply);
        h.world.gate->script({PresenceAnswer::allow});
        test::RecordingSink sink;
        EXPECT_EQ(h.operations.setLabel(h.ready(), "Anna", kNow, sink), c.sentence);
        // A refusal is told through the returned sentence alone; the sink gets neither a line nor
        // an update, so an earlier name stays as it was.
        EXPECT_TRUE(sink.log.empty());
        EXPECT_TRUE(sink.updates.empty());
    }
    // The refused posts above are still in the log and would hide whether the declined name sent
    // anything.
    h.fake.clearLog();
    h.world.gate->script({PresenceAnswer::cancel});
    test::RecordingSink sink;
    EXPECT_EQ(h.operations.setLabel(h.ready(), "Anna", kNow, sink), "Confirmation was declined, so nothing changed.");
    EXPECT_TRUE(h.fake.requests().empty());
}

TEST(IdentityOperationsTest, AppProofSignsTheTimedStatement)
{
    Harness h;
    // Two answers for three calls: the last one fails before it needs any.
    h.world.gate->script({PresenceAnswer::allow, PresenceAnswer::cancel});
    test::RecordingSink sink;
    h.operations.appProof(kNow, sink);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"Asking for confirmation\u2026", "Signed, and it verifies locally."}));
    ASSERT_TRUE(sink.lastSignature);
    const Bytes signature = *base64URLDecodeStrict(*sink.lastSignature);
    const std::string text = "velmora/app-proof/v1 1765403200.0";
    EXPECT_TRUE(IdentityKey::verify(signature, Bytes(text.begin(), text.end()), h.key));
    // The same text without the space before the time. Its failure shows that the space is part of
    // what is signed.
    const std::string squeezed = "velmora/app-proof/v11765403200.0";
    EXPECT_FALSE(IdentityKey::verify(signature, Bytes(squeezed.begin(), squeezed.end()), h.key));
    EXPECT_EQ(h.world.gate->requests().at(0).prompt, "Prove this device holds your mark");

    test::RecordingSink cancelled;
    h.operations.appProof(kNow, cancelled);
    EXPECT_EQ(cancelled.log,
              (std::vector<std::string>{"Asking for confirmation\u2026", "Signing failed: Confirmation was declined."}));
    // No update at all, so a signature shown from an earlier proof is not overwritten by a
    // cancelled one.
    EXPECT_TRUE(cancelled.updates.empty());

    // With the key gone, the log lacks the line about asking for confirmation: the key is looked
    // up before the user is told of a prompt.
    IdentityKey::remove();
    test::RecordingSink noKey;
    h.operations.appProof(kNow, noKey);
    EXPECT_EQ(noKey.log, std::vector<std::string>{"Signing failed: No identity on this device."});
}

} } // namespace
