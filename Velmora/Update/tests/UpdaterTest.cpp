/*
 * Drives a real Updater against a local signed feed, an injected clock and a temporary installed
 * copy, from single setters up to a finished swap. A test usually publishes a manifest, triggers a
 * check or an install, runs the event loop with waitUntil, and then reads the model, the update
 * log, the feed's request counts and the files on disk. Trust state such as the last issue date
 * and learned keys lives in the world's defaults, so successive checks in one test build on each
 * other. Where nothing should happen, a wait on a condition that is never true gives a wrong
 * action time to appear.
 */
#include "Velmora/Update/tests/UpdaterFixture.h"
#include "VelmoraVault/Support/AtomicFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using namespace velmora::app::testing;

namespace {

// Long enough to pass as a SHA-256 in hex. It serves where no archive is meant to be downloaded,
// or where the download fails before its hash matters.
const std::string kDigest(64, 'a');
const QString kEllipsis = QString::fromUtf8("\u2026");

} // namespace

TEST(UpdaterTest, SettersNotifyOnlyOnARealChange)
{
    UpdaterWorld world;
    Updater& updater = *world.updater;
    QSignalSpy spy(&updater, &Updater::changed);
    // These three values equal the ones a new updater starts with, so none of them may emit
    // `changed`.
    updater.setDismissed(false);
    updater.setPhase(std::nullopt);
    updater.setAvailable(std::nullopt);
    EXPECT_EQ(spy.count(), 0);
    updater.setPhase(QStringLiteral("Verifying"));
    // The repeat of an equal phase is stored silently, which leaves the count at one for the two
    // calls.
    updater.setPhase(QStringLiteral("Verifying"));
    EXPECT_EQ(spy.count(), 1);

    // Set first so that fail() has something to clear; an updater that was not installing would
    // pass the check below anyway.
    updater.setInstalling(true);
    updater.fail(QStringLiteral("It broke."));
    EXPECT_FALSE(updater.installing());
    EXPECT_TRUE(updater.failed());
    EXPECT_EQ(updater.phase(), QStringLiteral("It broke."));
    // The world's clock stands at 1800000000 seconds, which is 2027-01-15 08:00:00 UTC. Comparing
    // the whole file also shows that the setters above wrote nothing to the log.
    EXPECT_EQ(world.log(), "== 2027-01-15 08:00:00 +0000 failed: It broke.\n");
}

TEST(UpdaterTest, AFeedCheckKeepsTrustAndTheOfferAsTheManifestSays)
{
    UpdaterWorld world;
    Updater& updater = *world.updater;
    // The extra text starts with a comma because publish() puts it straight after the last field,
    // before the closing brace.
    world.publish("1.4.0", "2026-12-01T10:00:00Z", kDigest, {}, ",\"notes\":\"Faster start.\"");
    world.checkFeed();
    ASSERT_TRUE(updater.available());
    EXPECT_EQ(*updater.available(), (Updater::Info{"1.4.0", QString::fromStdString(world.archiveURL()),
                                                   QStringLiteral("Faster start."), QString::fromStdString(kDigest)}));
    // The issue date of a believed manifest is kept in the defaults and becomes the floor that
    // later manifests are measured against.
    EXPECT_EQ(world.defaults->string("velmora.update.issuedAt"), "2026-12-01T10:00:00Z");

    // The same offer again keeps "Not now"; a newer one brings it back.
    updater.setDismissed(true);
    // Reading an identical offer must not undo the person's choice, or each periodic check would
    // bring the hidden row back.
    world.checkFeed();
    EXPECT_TRUE(updater.dismissed());
    world.publish("1.5.0", "2026-12-02T10:00:00Z", kDigest);
    world.checkFeed();
    EXPECT_EQ(updater.available()->version, QStringLiteral("1.5.0"));
    EXPECT_FALSE(updater.dismissed());

    // An older manifest is a replay: logged, and no trust state written.
    world.publish("1.6.0", "2026-12-02T09:59:59.999Z", kDigest);
    // This manifest is properly signed and names a higher version, but it was issued one
    // millisecond before the stored 10:00:00. Both the offer and the stored date must stay as they
    // were.
    world.checkFeed();
    EXPECT_EQ(updater.available()->version, QStringLiteral("1.5.0"));
    EXPECT_EQ(world.defaults->string("velmora.update.issuedAt"), "2026-12-02T10:00:00Z");
    EXPECT_NE(world.log().find(" refused: manifest issued 2026-12-02T09:59:59.999Z is older than the last believed\n"),
              std::string::npos)
        << world.log();

    // A feed that now offers only the running version leaves the offer.
    world.publish("1.3.2", "2026-12-03T10:00:00Z", kDigest);
    // An equal version is no update, but it does not withdraw the 1.5.0 already on offer either.
    world.checkFeed();
    EXPECT_EQ(updater.available()->version, QStringLiteral("1.5.0"));
    // Carries the same issue date as the manifest before it. Only an older date counts as a
    // replay, so this one passes that test and is turned away by its version, with its own log
    // line.
    world.publish("1.3.1", "2026-12-03T10:00:00Z", kDigest);
    world.checkFeed();
    EXPECT_NE(world.log().find(" ignored: the feed offers a version below this 1.3.2\n"), std::string::npos);
}

TEST(UpdaterTest, ANextKeyIsLearnedOnceAndThenTrusted)
{
    UpdaterWorld world;
    velmora::testing::FeedKey next;
    // The new key travels inside a manifest signed by the built-in key, and that signature is what
    // makes it acceptable.
    world.publish("1.4.0", "2026-12-01T10:00:00Z", kDigest, {}, ",\"next_key\":\"" + next.publicText() + "\"");
    world.checkFeed();
    // The second read meets a key that is already stored, so it must add neither a list entry nor
    // a log line.
    world.checkFeed();
    const auto learned = world.defaults->list("velmora.update.trustedKeys");
    ASSERT_TRUE(learned);
    EXPECT_EQ(*learned, (Defaults::List{next.publicText()}));
    const std::string line = "learned a next signing key from a manifest signed by the current one\n";
    const std::string log = world.log();
    // Equal first and last positions mean that the line does not occur twice.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    // The built-in key's own text is never stored.
    world.publish("1.4.0", "2026-12-01T10:00:00Z", kDigest, {}, ",\"next_key\":\"" + world.key.publicText() + "\"");
    // This key is trusted without being stored, so the list keeps its one learned entry.
    world.checkFeed();
    EXPECT_EQ(world.defaults->list("velmora.update.trustedKeys")->size(), 1u);

    // A manifest signed by the learned key is believed from now on.
    const std::string text = "{\"version\":\"1.5.0\",\"url\":\"" + world.archiveURL("1.5.0") + "\",\"sha256\":\"" +
                             kDigest + "\",\"issued_at\":\"2026-12-05T10:00:00Z\"}";
    // Put on the feed by hand because publish() signs with the world's own key. The issue date is
    // later than the stored 2026-12-01, so the signing key is the only thing in question.
    world.feed.put("/mac/latest.json", text);
    // Served without the line break that publish() appends after a signature; the updater accepts
    // both forms.
    world.feed.put("/mac/latest.json.sig", next.signText(text));
    world.checkFeed();
    EXPECT_EQ(world.updater->available()->version, QStringLiteral("1.5.0"));
}

TEST(UpdaterTest, StartingTwiceMakesOneTimerAndOneObserverAndBecomingActiveWaitsAnHour)
{
    UpdaterWorld world;
    Updater& updater = *world.updater;
    // Offering the running version keeps these checks free of an offer, so only their timing and
    // number matter.
    world.publish("1.3.2", "2026-12-01T10:00:00Z", kDigest);
    updater.start();
    updater.start();
    EXPECT_EQ(updater.findChildren<QTimer*>(QStringLiteral("updatePeriodic")).size(), 1);
    ASSERT_NE(updater.periodic(), nullptr);
    // The interval is in milliseconds: four hours are 14400 seconds, or 14400000 ms.
    EXPECT_EQ(updater.periodic()->interval(), 14400 * 1000);
    // The launch check always fetches.
    ASSERT_TRUE(waitUntil([&] { return world.feed.count("/mac/latest.json.sig") == 1; }));
    const double launched = world.clock;
    // The launch check counts as an automatic one, so the hour before becoming active may fetch
    // again runs from here.
    EXPECT_EQ(updater.lastAutoCheck(), launched);

    // Emits the application's own signal, which reaches the updater's observer without a window
    // having to gain focus.
    const auto becomeActive = [] { emit qGuiApp->applicationStateChanged(Qt::ApplicationActive); };
    // 59 minutes are 3540 seconds, short of the 3600 needed, so no second fetch may follow.
    world.clock = launched + 59 * 60;
    becomeActive();
    waitUntil([] { return false; }, 200);
    // The manifest is counted here and the signature in the waits; a check asks for each once, so
    // either count gives the number of checks.
    EXPECT_EQ(world.feed.count("/mac/latest.json"), 1);

    // Exactly 3600 seconds have passed, and the limit is "at least", so this is the earliest
    // moment that fetches.
    world.clock = launched + 60 * 60;
    becomeActive();
    // One observer: one check, not two.
    ASSERT_TRUE(waitUntil([&] { return world.feed.count("/mac/latest.json.sig") == 2; }));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(world.feed.count("/mac/latest.json"), 2);
    EXPECT_EQ(updater.lastAutoCheck(), launched + 3600);

    // The timer's check needs no least time; a manual check leaves the clock.
    world.clock += 1;
    // The timeout signal takes a private tag type that cannot be named here; empty braces make
    // one. Firing it by hand replaces a four-hour wait.
    emit updater.periodic()->timeout({});
    ASSERT_TRUE(waitUntil([&] { return world.feed.count("/mac/latest.json.sig") == 3; }));
    world.clock += 1;
    updater.check();
    ASSERT_TRUE(waitUntil([&] { return world.feed.count("/mac/latest.json.sig") == 4; }));
    // The timer's check ran at launched + 3601 and was recorded. The manual one, a second later,
    // was not, so it cannot delay the next automatic check.
    EXPECT_EQ(updater.lastAutoCheck(), launched + 3601);
}

TEST(UpdaterTest, AManualCheckAnswersThenClears)
{
    UpdaterWorld world;
    Updater& updater = *world.updater;
    world.publish("1.3.2", "2026-12-01T10:00:00Z", kDigest);
    updater.check();
    // Read without running the event loop: check() has to show this text itself, before the feed
    // can answer.
    EXPECT_EQ(updater.manualStatus(), QStringLiteral("Checking") + kEllipsis);
    ASSERT_TRUE(waitUntil([&] { return updater.manualStatus() != QStringLiteral("Checking") + kEllipsis; }));
    EXPECT_EQ(updater.manualStatus(), QStringLiteral("This is the latest Velmora (1.3.2)."));
    // The world sets manualAnswerMs to 100, so the answer goes away soon after it appears.
    ASSERT_TRUE(waitUntil([&] { return !updater.manualStatus(); }));

    // Has the same issue date as the manifest already believed, which is allowed because it is not
    // older.
    world.publish("1.4.0", "2026-12-01T10:00:00Z", kDigest);
    world.checkFeed();
    // Hidden on purpose: asking by hand counts as wanting to see the offer again, so the check has
    // to clear this flag.
    updater.setDismissed(true);
    updater.check();
    ASSERT_TRUE(waitUntil([&] { return updater.manualStatus() == QStringLiteral("Velmora 1.4.0 is available."); }));
    EXPECT_FALSE(updater.dismissed());

    // An unreachable feed answers from what the model holds.
    world.feed.remove("/mac/latest.json");
    world.feed.remove("/mac/latest.json.sig");
    // Lets the earlier answer expire first, because the next check is expected to give the very
    // same text.
    ASSERT_TRUE(waitUntil([&] { return !updater.manualStatus(); }));
    updater.check();
    ASSERT_TRUE(waitUntil([&] { return updater.manualStatus() == QStringLiteral("Velmora 1.4.0 is available."); }));
}

// Each way a check can end has its own sentence, and "This is the latest" is reserved for a
// manifest that was fetched and believed. A failed check must not read as good news.
TEST(UpdaterTest, AManualCheckSaysItIsTheLatestOnlyAfterAFeedWasReadAndBelieved)
{
    const QString notReached = QStringLiteral(
        "Velmora could not reach its update site, so it could not check for updates. Check your connection and try "
        "again.");
    const QString notTrusted = QStringLiteral(
        "Velmora could not check for updates: the answer from its update site could not be trusted. Try again later.");
    // The site answered, so the person's connection is not what failed.
    const QString notServed =
        QStringLiteral("Velmora could not check for updates: its update site had a problem. Try again later.");
    // A port that was just given up answers nothing.
    const std::string closedOrigin = [] {
        // The server lives only inside this lambda. Its port is closed by the time the origin is
        // used, so a connection there is refused.
        velmora::testing::FeedServer gone;
        return gone.origin();
    }();
    // An empty `origin` keeps the world's own feed; only the first case points elsewhere.
    struct Case {
        const char* what;
        std::function<void(UpdaterWorld&)> arrange;
        std::string origin;
        QString answer;
    };
    // The archive address depends on the world's port, so it is filled in later, in place of URL.
    // The search is case-sensitive and passes over the lowercase "url" key.
    const std::string running = "{\"version\":\"1.3.2\",\"url\":\"URL\",\"sha256\":\"" + kDigest +
                                "\",\"issued_at\":\"2026-12-01T10:00:00Z\"}";
    // A signed feed whose site answers these paths with these statuses.
    const auto failing = [](std::vector<std::pair<std::string, int>> answers) {
        // Captures the list by value, as the returned function runs in the loop below, long after
        // this call has ended.
        return [answers](UpdaterWorld& world) {
            world.publish("1.3.2", "2026-12-01T10:00:00Z", kDigest);
            for (const auto& [path, status] : answers) world.feed.fail(path, status);
        };
    };
    const Case cases[] = {
        {"no feed server at all", [](UpdaterWorld&) {}, closedOrigin, notReached},
        {"the feed has no manifest (404)", [](UpdaterWorld&) {}, {}, notServed},
        {"the manifest is there, its signature is not (404)",
         [](UpdaterWorld& world) {
             world.publish("1.3.2", "2026-12-01T10:00:00Z", kDigest);
             // The manifest can still be fetched, but one missing file already makes the feed
             // unserved. Without its signature there is nothing to believe or refuse.
             world.feed.remove("/mac/latest.json.sig");
         },
         {}, notServed},
        {"the site fails on the manifest (500)", failing({{"/mac/latest.json", 500}}), {}, notServed},
        {"the site is unavailable (503)", failing({{"/mac/latest.json", 503}, {"/mac/latest.json.sig", 503}}), {},
         notServed},
        {"the site fails on the signature only (503)", failing({{"/mac/latest.json.sig", 503}}), {}, notServed},
        {"signed by a key this computer does not trust",
         [&](UpdaterWorld& world) {
             // The signature is well formed and fits the text; only its key is unknown here, which
             // sets this case apart from the malformed one below.
             velmora::testing::FeedKey stranger;
             std::string text = running;
             text.replace(text.find("URL"), 3, world.archiveURL("1.3.2"));
             world.feed.put("/mac/latest.json", text);
             world.feed.put("/mac/latest.json.sig", stranger.signText(text));
         },
         {}, notTrusted},
        {"a signature that is not one",
         [](UpdaterWorld& world) {
             world.publish("1.3.2", "2026-12-01T10:00:00Z", kDigest);
             // Replaces the good signature that publish() has just put there, leaving the manifest
             // itself unchanged.
             world.feed.put("/mac/latest.json.sig", "not a signature");
         },
         {}, notTrusted},
        {"believed, with nothing newer",
         [](UpdaterWorld& world) { world.publish("1.3.2", "2026-12-01T10:00:00Z", kDigest); }, {},
         QStringLiteral("This is the latest Velmora (1.3.2).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterWorld world;
        c.arrange(world);
        // An updater's setup is fixed once it is made, so a changed origin needs a copy and a
        // second updater. The world's own updater stays idle.
        Updater::Setup setup = world.updater->setup();
        if (!c.origin.empty()) setup.origin = QString::fromStdString(c.origin);
        Updater updater(setup);
        QStringList answers;
        // Collects each distinct status as it is shown. The answer lasts only 100 ms, so looking
        // for it afterwards could miss it, and `changed` also fires for other fields.
        QObject::connect(&updater, &Updater::changed, [&] {
            if (updater.manualStatus() && !answers.contains(*updater.manualStatus()))
                answers << *updater.manualStatus();
        });
        updater.check();
        // check() sets the status at once, so an empty status here means that the answer has come
        // and gone.
        ASSERT_TRUE(waitUntil([&] { return !updater.manualStatus(); }));
        // Comparing the whole list also rules out a wrong sentence flashing up before the right
        // one.
        EXPECT_EQ(answers, (QStringList{QStringLiteral("Checking") + kEllipsis, c.answer}));
        EXPECT_FALSE(updater.available());
    }
}

TEST(UpdaterTest, AProofRunInstallsUnaskedAndTheSwapStartsTheNewCopy)
{
    // The first argument takes the program's place, as in a real command line; the second asks
    // start() for the proof run.
    UpdaterWorld world({QStringLiteral("velmora"), QStringLiteral("-prove-update")});
    world.serveRelease({});
    world.publish("1.4.0");
    // From here nothing is clicked: the heal, the check, the download, the unpacking and the start
    // of the swap script follow from this one call.
    world.updater->start();
    // The updater asks to quit only once the script has been started. The world's quit ends the
    // process whose id the script is waiting for, which lets the swap go on.
    ASSERT_TRUE(waitUntil([&] { return world.quits == 1; }, 20000)) << world.log();
    // A successful install does not clear this flag, since the application is about to be
    // replaced.
    EXPECT_TRUE(world.updater->installing());
    ASSERT_TRUE(waitUntil([&] { return world.log().find("== done") != std::string::npos; }, 20000)) << world.log();
    const std::string log = world.log();
    EXPECT_NE(log.find(" prove: feed offers 1.4.0 to 1.3.2\n"), std::string::npos) << log;
    const auto swap = log.find(" swap " + (world.temp / "velmora-update-1.4.0" / "Velmora").string() + " -> " +
                               world.bundle.string() + "\n");
    const auto staged = log.find("== staged\n");
    const auto swapped = log.find("== swapped; relaunching\n");
    ASSERT_NE(swap, std::string::npos) << log;
    // The order matters as much as the lines themselves: the new copy has to be staged before it
    // takes the installed one's place, and it is relaunched only after that.
    EXPECT_LT(swap, staged);
    EXPECT_LT(staged, swapped);
    EXPECT_NE(readFile(world.bundle / "release.json").find("\"1.4.0\""), std::string::npos);
    // The marker is written by the new copy itself, which runs on its own after the script starts
    // it, so it may appear a little later than the log line.
    EXPECT_TRUE(waitUntil([&] { return readFile(world.marker) == "started\n"; }, 5000));
    EXPECT_TRUE(world.opened.empty());
}

TEST(UpdaterTest, InstallRefusalsAndFailuresEndInOneSentence)
{
    // `pageOpened` separates failures that begin with a download, after which the installer page
    // is opened, from offers refused beforehand, where nothing is fetched or opened.
    struct Case {
        const char* what;
        std::function<void(UpdaterWorld&)> arrange;
        QString sentence;
        bool pageOpened;
    };
    // Changes the eleventh digit to a different one whatever it was: a 0 becomes 1, anything else
    // becomes 0. The digest stays well formed, so only the comparison with the download can refuse
    // it.
    const auto off = [](const std::string& d) { std::string s = d; s[10] = s[10] == '0' ? '1' : '0'; return s; };
    const Case cases[] = {
        {"a digest off by one",
         [&](UpdaterWorld& w) {
             w.serveRelease({});
             const std::string body = readFile(w.home.root() / "served.tar.gz");
             w.publish("1.4.0", "2026-12-01T10:00:00Z", off(hexString(sha256(Bytes(body.begin(), body.end())))));
         },
         QStringLiteral("The update did not install (the download did not match its published hash). The installer page "
                        "is open instead."),
         true},
        {"no Velmora folder",
         [](UpdaterWorld& w) {
             velmora::testing::ReleaseArchive release;
             release.withBundle = false;
             // Gives the archive some content of its own, so that it unpacks properly and fails
             // only for lacking the Velmora folder.
             release.extra["Other/readme.txt"] = "x";
             w.serveRelease(release);
             w.publish("1.4.0");
         },
         QStringLiteral("The update did not install (the update did not contain Velmora). The installer page is open "
                        "instead."),
         true},
        {"another version inside",
         [](UpdaterWorld& w) {
             velmora::testing::ReleaseArchive release;
             release.version = "1.3.9";
             w.serveRelease(release);
             const std::string body = readFile(w.home.root() / "served.tar.gz");
             // serveRelease() files the archive under its own version, 1.3.9. The same bytes are
             // put at the 1.4.0 address with a matching digest, so the install gets as far as
             // reading the version inside.
             w.feed.put("/mac/Velmora-1.4.0.tar.gz", body);
             w.publish("1.4.0", "2026-12-01T10:00:00Z", hexString(sha256(Bytes(body.begin(), body.end()))));
         },
         QStringLiteral("The update did not install (the update holds version 1.3.9, not the one offered). The "
                        "installer page is open instead."),
         true},
        {"not an archive",
         [](UpdaterWorld& w) {
             w.feed.put("/mac/Velmora-1.4.0.tar.gz", "junk");
             // The digest is right for these four bytes, so the hash check passes and the failure
             // comes from unpacking.
             w.publish("1.4.0", "2026-12-01T10:00:00Z", hexString(sha256(std::string("junk"))));
         },
         QStringLiteral("The update did not install (the update could not be opened). The installer page is open "
                        "instead."),
         true},
        {"a download beyond the bound",
         [](UpdaterWorld& w) {
             // One byte more than the world's download bound of 1048576. The digest matches, which
             // leaves the size as the only reason to stop.
             const std::string body((1 << 20) + 1, 'x');
             w.feed.put("/mac/Velmora-1.4.0.tar.gz", body);
             w.publish("1.4.0", "2026-12-01T10:00:00Z", hexString(sha256(body)));
         },
         QStringLiteral("The update did not install (the download was larger than an update can be). The installer "
                        "page is open instead."),
         true},
        {"no archive on the feed", [](UpdaterWorld& w) { w.publish("1.4.0", "2026-12-01T10:00:00Z", kDigest); },
         QStringLiteral("The update did not install (the download host did not send the update). The installer page "
                        "is open instead."),
         true},
        {"a 63-digit digest",
         [](UpdaterWorld& w) { w.updater->setAvailable(Updater::Info{"1.4.0", QString::fromStdString(w.archiveURL()), {}, QString(63, 'a')}); },
         QStringLiteral("The update has no published hash, so it was not installed."), false},
        {"a link off the feed",
         [](UpdaterWorld& w) {
             w.updater->setAvailable(Updater::Info{"1.4.0", QStringLiteral("https://elsewhere.test/Velmora.tar.gz"), {},
                                                   QString::fromStdString(kDigest)});
         },
         // The host holds the feed's port, so this sentence is checked below.
         QString(), false},
    };
    for (const auto& c : cases) {
        UpdaterWorld world;
        c.arrange(world);
        // Cases that set an offer themselves skip the feed; the others have published a manifest
        // that must first become an offer.
        if (!world.updater->available()) world.checkFeed();
        ASSERT_TRUE(world.updater->available()) << c.what;
        world.updater->install();
        ASSERT_TRUE(waitUntil([&] { return world.updater->failed(); })) << c.what << "\n" << world.log();
        EXPECT_FALSE(world.updater->installing()) << c.what;
        if (c.what != std::string("a link off the feed")) {
            EXPECT_EQ(world.updater->phase(), c.sentence) << c.what;
            EXPECT_NE(world.log().find(" failed: " + c.sentence.toStdString() + "\n"), std::string::npos) << c.what;
        } else {
            // The host in the sentence includes the feed's port, which is not known when the table
            // is written, so only the part before it is compared.
            EXPECT_TRUE(world.updater->phase()->startsWith(
                QStringLiteral("The update was refused: it pointed somewhere other than 127.0.0.1:")));
            EXPECT_NE(world.log().find(" refused: manifest url https://elsewhere.test/Velmora.tar.gz\n"),
                      std::string::npos);
        }
        if (c.pageOpened) {
            // The page may open after `failed` is set, so it gets its own wait.
            ASSERT_TRUE(waitUntil([&] { return !world.opened.empty(); })) << c.what;
            EXPECT_EQ(world.opened.front().toString().toStdString(), world.archiveURL()) << c.what;
        } else {
            // Gives a page opened by mistake 50 ms to be recorded before its absence is checked.
            waitUntil([] { return false; }, 50);
            EXPECT_TRUE(world.opened.empty()) << c.what;
            // No request for the archive shows that the offer was refused before the download, not
            // after it.
            EXPECT_EQ(world.feed.count("/mac/Velmora-1.4.0.tar.gz"), 0) << c.what;
        }
        // Quitting without a running swap script would leave the person with no application at
        // all.
        EXPECT_EQ(world.quits, 0) << c.what;
        EXPECT_FALSE(fs::exists(world.temp / "Velmora-1.4.0.tar.gz.download")) << c.what << ": a partial download";
        // Nothing unpacked is left behind, and the installed copy is untouched.
        EXPECT_FALSE(fs::exists(world.temp / "velmora-update-1.4.0" / "Velmora")) << c.what;
        // Whatever step failed, the installed copy must still be the old version, since it is
        // replaced only by the script.
        EXPECT_NE(readFile(world.bundle / "release.json").find("1.3.2"), std::string::npos);
    }
}

TEST(UpdaterTest, AFailureOfThisComputerIsToldInTheAppsOwnWords)
{
    UpdaterWorld world;
    world.serveRelease({});
    world.publish("1.4.0");
    world.checkFeed();
    ASSERT_TRUE(world.updater->available());
    // The disk fills up just before the swap is written.
    const AtomicFile::InjectedFailure full(AtomicFile::Step::create, ENOSPC);
    // The failure is injected only after the feed check, and stays in force while `full` is in
    // scope. Download, hash and unpacking go through, and the install stops where the swap is
    // written.
    world.updater->install();
    ASSERT_TRUE(waitUntil([&] { return world.updater->failed(); }, 20000)) << world.log();
    // Names the step that failed in plain words; the system's own text for ENOSPC does not appear.
    EXPECT_EQ(world.updater->phase(), QStringLiteral("The update did not install (the swap could not be written). The "
                                                     "installer page is open instead."));
    EXPECT_EQ(world.quits, 0);
}

TEST(UpdaterTest, ACopyThatCannotReplaceItselfIsNotDownloadedFor)
{
    UpdaterWorld world;
    // Without this file the folder no longer counts as an installed copy that can be replaced.
    fs::remove(world.bundle / "release.json");
    world.updater->setAvailable(
        Updater::Info{"1.4.0", QString::fromStdString(world.archiveURL()), {}, QString::fromStdString(kDigest)});
    world.updater->install();
    // Read straight after install() with no event loop in between, because this refusal comes
    // before any work is started.
    EXPECT_EQ(world.updater->phase(), QStringLiteral("Velmora is running from a build or a removable disk. Install "
                                                     "it, open it from there, and update again."));
    EXPECT_TRUE(world.updater->failed());
    // No request at all, not even for the manifest: a download that could not be used would only
    // cost time.
    EXPECT_TRUE(world.feed.requests().empty());
}

TEST(UpdaterTest, AVersionThatCannotNameAFileIsNeitherDownloadedNorRecorded)
{
    // A version names the download, the unpacked folder and a line of the
    // record of update folders: a line break would make that one folder two
    // lines, and neither would ever be removed.
    const QString versions[] = {
        QStringLiteral("1.4.0\n/tmp/velmora-update-x"),
        QStringLiteral("1.4.0\r"),
        QStringLiteral("1.4.0\tb"),
        QStringLiteral("1.4.0") + QChar(0x7f),
        QStringLiteral("1.4.0") + QChar(0x85),
        QStringLiteral("1.4.0") + QChar(0x2028) + QStringLiteral("x"),
    };
    // The list goes beyond the controls below 0x20. DEL is 0x7f, and U+0085 and U+2028 are line
    // breaks outside ASCII, so a test for small character codes alone would let these three
    // through.
    for (const QString& version : versions) {
        SCOPED_TRACE(version.toStdString());
        UpdaterWorld world;
        // The archive is present and its digest matches, and the link uses a plain file name. The
        // version text is thus the only reason left to refuse.
        world.feed.put("/mac/Velmora-1.4.0.tar.gz", "junk");
        world.updater->setAvailable(Updater::Info{version, QString::fromStdString(world.archiveURL()), {},
                                                  QString::fromStdString(hexString(sha256(std::string("junk"))))});
        world.updater->install();
        waitUntil([] { return false; }, 300);
        EXPECT_FALSE(world.updater->installing());
        EXPECT_TRUE(world.feed.requests().empty()) << "the offer was downloaded";
        EXPECT_FALSE(fs::exists(world.home.root() / "update-mounts.txt"));
        std::vector<std::string> left;
        // The log is left out because a refusal may write a line to it; any other entry would be a
        // trace of the offer.
        for (const auto& entry : fs::directory_iterator(world.temp))
            if (entry.path().filename() != "velmora-update.log") left.push_back(entry.path().filename().string());
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

TEST(UpdaterTest, TheInstallerPageFallsBackToTheFeedFolder)
{
    UpdaterWorld world;
    world.updater->openInstallerPage();
    // Without an offer the updater first asks the feed for a link, so the page opens only after
    // the event loop has run.
    ASSERT_TRUE(waitUntil([&] { return !world.opened.empty(); }));
    EXPECT_EQ(world.opened.back().toString().toStdString(), world.feed.origin() + "/mac/");
    // Without an offer, the feed's link is taken when it lies on the feed.
    world.feed.put("/mac/latest.json", "{\"url\":\"" + world.archiveURL("2.0") + "\"}");
    // No signature is served with this manifest. The link only chooses which page to open, and
    // nothing is installed from it.
    world.updater->openInstallerPage();
    ASSERT_TRUE(waitUntil([&] { return world.opened.size() == 2; }));
    EXPECT_EQ(world.opened.back().toString().toStdString(), world.archiveURL("2.0"));
    // A link to another host is passed over and the feed's own folder is used again, as when there
    // was no manifest.
    world.feed.put("/mac/latest.json", "{\"url\":\"https://elsewhere.test/x\"}");
    world.updater->openInstallerPage();
    ASSERT_TRUE(waitUntil([&] { return world.opened.size() == 3; }));
    EXPECT_EQ(world.opened.back().toString().toStdString(), world.feed.origin() + "/mac/");
}

TEST(UpdaterTest, AnInstallerPageThatNothingHereCanOpenIsNamedNotCalledOpen)
{
    {
        SCOPED_TRACE("after a failed install");
        UpdaterWorld world;
        // Makes the world's openURL call its `unopened` callback, which is how the updater learns
        // that no page appeared.
        world.nothingOpens = true;
        world.feed.put("/mac/Velmora-1.4.0.tar.gz", "junk");
        world.publish("1.4.0", "2026-12-01T10:00:00Z", hexString(sha256(std::string("junk"))));
        world.checkFeed();
        ASSERT_TRUE(world.updater->available());
        world.updater->install();
        // The world records the address and calls `unopened` in the same function, so once the
        // address is seen, the sentence and the clipboard are already set and need no further
        // wait.
        ASSERT_TRUE(waitUntil([&] { return !world.opened.empty(); })) << world.log();
        EXPECT_TRUE(world.updater->failed());
        EXPECT_EQ(world.updater->phase(),
                  QStringLiteral("The update did not install (the update could not be opened), and nothing on this "
                                 "computer could open the installer page, so its address is copied."));
        // The address copied is the offer's own link, the same one that could not be opened.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(world.archiveURL()));
    }
    {
        SCOPED_TRACE("\"Get the installer instead\"");
        UpdaterWorld world;
        world.nothingOpens = true;
        world.updater->openInstallerPage();
        ASSERT_TRUE(waitUntil([&] { return !world.opened.empty(); }));
        // Marked as failed although no install ran, so that the sentence has a place to be shown.
        EXPECT_TRUE(world.updater->failed());
        EXPECT_EQ(world.updater->phase(),
                  QStringLiteral("Nothing on this computer could open the installer page, so its address is copied."));
        // The feed is empty and there is no offer, so the address copied is the fallback folder.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(world.feed.origin()) + "/mac/");
    }
}

TEST(UpdaterTest, AnUnfinishedSwapIsHealedAtStartAndOnlyOnce)
{
    UpdaterWorld world;
    // Leaves a log whose last swap was refused and has no finishing line, which is what the heal
    // looks for.
    world.leaveUnfinishedSwap("1.4.0");
    world.updater->start();
    // The heal runs off the main thread, so its notice arrives through the event loop some time
    // after start() returns.
    ASSERT_TRUE(waitUntil([&] { return world.updater->notice().has_value(); }));
    EXPECT_EQ(world.updater->notice(),
              QStringLiteral("The last update, to 1.4.0, did not finish. This is still Velmora 1.3.2. Check for updates "
                             "again, or get the installer from ") +
                  QString::fromStdString(world.feed.origin().substr(7)) + QStringLiteral("."));

    // The next launch finds the swap settled by the heal line.
    Updater next(world.updater->setup());
    // Shares the log, folders and defaults of the first updater, just as a second launch on the
    // same computer would.
    next.start();
    bool checked = false;
    // A fetch waits for the start's heal, so its end proves that the heal is over. Only then does
    // a missing notice mean anything.
    next.checkFeed([&] { checked = true; });
    ASSERT_TRUE(waitUntil([&] { return checked; }));
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(next.notice());
    const std::string log = world.log();
    // One healed line for two starts: the line written by the first heal settles the swap for the
    // second.
    EXPECT_EQ(log.find("healed: the swap to 1.4.0"), log.rfind("healed: the swap to 1.4.0")) << log;
}

TEST(UpdaterTest, NothingIsFetchedBeforeTheStartsHealHasFinished)
{
    // The heal removes the archive of the version whose swap never finished:
    // here the very version a proof run at the same start downloads into the
    // same folder. The heal is held until the test lets it go.
    std::promise<void> healMayGo;
    // Set on the heal's thread and read on the main one, hence atomic.
    std::atomic<bool> healing{false};
    UpdaterWorld world({QStringLiteral("velmora"), QStringLiteral("-prove-update")});
    world.serveRelease({});
    world.publish("1.4.0");
    world.leaveUnfinishedSwap("1.4.0");
    Updater::Setup setup = world.updater->setup();
    // The setup is copied and its heal is a std::function, so the callable must be copyable. A
    // plain future is not, which is why it is turned into a shared one.
    setup.heal = [held = healMayGo.get_future().share(), &healing](
                     const fs::path& log, const fs::path& temp, const fs::path& record, std::string_view running,
                     std::string_view host) {
        // Signals first and waits second, so the test knows that the heal has begun and is being
        // held. The real heal then runs unchanged.
        healing = true;
        held.wait();
        return update::heal(log, temp, record, running, host);
    };
    // The heal can only be given at construction, so the world's updater is replaced before it has
    // been started.
    world.updater = std::make_unique<Updater>(setup);
    Updater& updater = *world.updater;
    bool letGo = false;
    // Runs at most one set_value, since a second would throw, and the guard below calls this again
    // at the end. The guard is declared after the world, so it frees the heal before the updater
    // is destroyed.
    const auto letHealGo = [&] {
        if (!std::exchange(letGo, true)) healMayGo.set_value();
    };
    // A test that stops early still lets the held heal end.
    const auto atEnd = qScopeGuard(letHealGo);
    QStringList answers;
    QObject::connect(&updater, &Updater::changed, [&] {
        if (updater.manualStatus() && !answers.contains(*updater.manualStatus())) answers << *updater.manualStatus();
    });
    const auto requested = [&] {
        std::string paths;
        for (const auto& path : world.feed.requests()) paths += " " + path;
        return paths;
    };

    updater.start();
    // Without this wait the requests below could come before the heal had begun, and would prove
    // nothing about holding them back.
    ASSERT_TRUE(waitUntil([&] { return healing.load(); }));
    // While it heals, the person asks for a check, the four-hourly timer
    // fires, and the application becomes active an hour later.
    updater.check();
    emit updater.periodic()->timeout({});
    // Adds the full hour, so the limit for becoming active is met and only the heal can be holding
    // that check back.
    world.clock += 3600;
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // Here running out of time is success: a whole second of events must pass without one request.
    EXPECT_FALSE(waitUntil([&] { return !world.feed.requests().empty(); }, 1000))
        << "fetched while healing:" << requested();
    // The person gets an immediate sign that the check was taken, although its fetch is still
    // queued.
    EXPECT_EQ(updater.manualStatus(), QStringLiteral("Checking") + kEllipsis);
    EXPECT_FALSE(updater.notice());

    letHealGo();
    ASSERT_TRUE(waitUntil([&] { return updater.notice().has_value(); }));
    EXPECT_TRUE(updater.notice()->startsWith(QStringLiteral("The last update, to 1.4.0, did not finish.")))
        << updater.notice()->toStdString();
    // The check asked for during the heal is answered, and the proof run
    // downloads, verifies and unpacks its archive and starts the swap.
    ASSERT_TRUE(waitUntil([&] { return answers.contains(QStringLiteral("Velmora 1.4.0 is available.")); }))
        << answers.join(QLatin1Char('|')).toStdString();
    // Also stops on a failure, so that a broken install is reported at once with its log and not
    // after 20 seconds.
    ASSERT_TRUE(waitUntil([&] { return world.quits == 1 || updater.failed(); }, 20000)) << world.log();
    ASSERT_FALSE(updater.failed()) << world.log();
    ASSERT_TRUE(waitUntil([&] { return world.log().find("== done") != std::string::npos; }, 20000)) << world.log();
    const std::string log = world.log();
    const auto healed = log.find(" healed: the swap to 1.4.0 never finished; this is still 1.3.2\n");
    ASSERT_NE(healed, std::string::npos) << log;
    // The log is only appended to, so positions give the order in time: the heal had finished
    // before the proof run acted on the feed.
    EXPECT_LT(healed, log.find(" prove: feed offers 1.4.0 to 1.3.2\n")) << log;
    // The downloaded archive reached the installed folder, so the heal did not remove it although
    // it cleans up after the same version.
    EXPECT_NE(readFile(world.bundle / "release.json").find("\"1.4.0\""), std::string::npos);
}

} } // namespace
