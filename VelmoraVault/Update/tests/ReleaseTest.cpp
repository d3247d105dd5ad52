/*
 * Runs the updater's file handling against real files, links, fifos and archives laid out under a
 * temporary home. The tests follow an update in order: an archive is unpacked into a
 * velmora-update-* folder, that folder is written to a record, and the record later decides what
 * may be removed. Healing ties these together, because it reads the log for a swap that never
 * finished and then clears the download and the recorded folders. Many cases turn on who owns a
 * file or link, so they hand it to uid 65534, which takes superuser rights.
 */
#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Update/Heal.h"
#include "VelmoraVault/Update/Release.h"
#include "VelmoraVault/Update/UpdateLog.h"

#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"
#include "tests/support/feed/FeedServer.h"
#include "tests/support/feed/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::update;
namespace fs = std::filesystem;
using velmora::testing::readFile;
using velmora::testing::writeFile;
using velmora::testing::ReleaseArchive;

namespace {



// Lays out the smallest folder these tests treat as an installed copy: a release.json with
// identifier and version, and a program under bin. The version is pasted into the JSON as it is,
// so it must hold nothing that needs escaping. The parent folder "opt" matters too, since the
// replace test takes away its write permission.
fs::path installedCopy(const fs::path& root, const std::string& version = "1.3.2")
{
    const fs::path bundle = root / "opt" / "Velmora";
    writeFile(bundle / "release.json", "{\"identifier\":\"com.corvane.velmora.mac\",\"version\":\"" + version + "\"}");
    writeFile(bundle / "bin" / "velmora", "#!/bin/sh\n");
    return bundle;
}

} // namespace

TEST(UpdateLogTest, TheFirstLineCreatesTheLogAndLaterOnesFollowIt)
{
    velmora::test::TempHome home;
    const UpdateLog log(home.root() / "velmora-update.log");
    log.append("first");
    log.log("second");
    const std::string text = readFile(log.file());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check. It also shows the difference between the two calls: append writes the line bare,
    // while log puts "== " and the time before it.
    ASSERT_EQ(text.rfind("first\n== ", 0), 0u) << text;
    // "second\n" is 7 characters long, hence the 7 taken off the end.
    EXPECT_EQ(text.substr(text.size() - 7), "second\n");
    // The fraction is cut, not rounded: 1765533038.9 gives 09:50:38, where rounding would give
    // 09:50:39. The time is printed in UTC whatever the zone of the machine.
    EXPECT_EQ(UpdateLog::timed("x", 1765533038.9), "== 2025-12-12 09:50:38 +0000 x");
    // The folders above this log do not exist. Logging must neither throw nor stop the update, and
    // an exception here would fail the test.
    UpdateLog(home.root() / "no" / "such" / "folder.log").log("lost quietly");
}

// What stands at the log's name and is not a file of the person's own is
// left as it is, and the updater never waits on it.
TEST(UpdateLogTest, OnlyAFileOfTheirsIsWrittenToThroughALinkOfTheirOwn)
{
    velmora::test::TempHome home;
    const fs::path log = home.root() / "velmora-update.log";
    const fs::path mine = home.root() / "mine.log";
    const fs::path theirs = home.root() / "theirs.log";

    // A fifo nobody reads: opening it to write would wait for ever.
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    EXPECT_TRUE(velmora::test::returnsWithin(std::chrono::seconds(5), [&] { UpdateLog(log).log("line"); }));
    // symlink_status looks at the name itself, so this shows the fifo was neither replaced by a
    // file nor removed.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(log)));
    fs::remove(log);

    writeFile(theirs, "");
    // Giving a file to another account takes superuser rights; without them the test stops at this
    // assertion.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    writeFile(mine, "");
    // A link is followed only if both ends belong to the person. The cases vary one end at a time:
    // madeByAnother changes the owner of the link, while a target of "theirs" changes the owner of
    // the file behind it.
    struct Case {
        const char* what;
        fs::path to;
        bool madeByAnother;
        bool written;
    };
    for (const Case& c : {Case{"the person's own link to their file", mine, false, true},
                          Case{"a link another account made", mine, true, false},
                          Case{"a link to another account's file", theirs, false, false}}) {
        SCOPED_TRACE(c.what);
        // The first case leaves "line\n" in this file and the second one expects it empty, so it
        // is cleared before each round.
        writeFile(mine, "");
        fs::create_symlink(c.to, log);
        if (c.madeByAnother) {
            // lchown changes the link itself; chown would follow it and give away the target
            // instead.
            ASSERT_EQ(::lchown(log.c_str(), 65534, 65534), 0);
        }
        UpdateLog(log).append("line");
        EXPECT_TRUE(fs::is_symlink(log));
        // Read from the target and not through the log's name, so the check does not depend on the
        // link it is testing.
        EXPECT_EQ(readFile(c.to), c.written ? "line\n" : "");
        fs::remove(log);
    }
}

TEST(ReleaseTest, Sha256HexReadsTheFileInBlocks)
{
    velmora::test::TempHome home;
    const fs::path file = home.root() / "f";
    writeFile(file, "abc");
    // The published SHA-256 test value for "abc".
    EXPECT_EQ(sha256Hex(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Across a block boundary: 1 MiB + 1 bytes of "a".
    writeFile(file, std::string(1048577, 'a'));
    EXPECT_EQ(sha256Hex(file), "4a3f0c0c213adea174f9a3d4c13177315b588bdb2e9c1012d3d0bf0453ca0f6a");
    // A file that cannot be read must throw, so that no caller takes an empty or partial digest
    // for a real one.
    EXPECT_THROW(sha256Hex(home.root() / "missing"), std::system_error);
}

// Follows one release through its whole life: an older folder is on record, unpacking clears it
// and records the new one, and detaching then removes that as well.
TEST(ReleaseTest, AReleaseUnpacksWholeAndIsRecordedForLaterDetaching)
{
    velmora::test::TempHome home;
    const fs::path archive = home.root() / "Velmora-1.4.0.tar.gz";
    ReleaseArchive release;
    // In both maps the key is the path inside the archive. The value is the file's text in extra
    // and the link's target in links.
    release.extra["Velmora/share/readme.txt"] = "hello";
    release.links["Velmora/share/link"] = "readme.txt";
    release.write(archive);
    const fs::path record = home.root() / "update-mounts.txt";
    const fs::path leftOver = home.root() / "velmora-update-1.3.9";
    fs::create_directories(leftOver / "Velmora");
    // Recording the same folder twice must leave one entry. The record is compared with the bare
    // path, so a second entry or a newline at the end would fail.
    recordMount(leftOver, record);
    recordMount(leftOver, record);
    EXPECT_EQ(readFile(record), leftOver.string());

    const fs::path folder = home.root() / "velmora-update-1.4.0";
    const UpdateLog log(home.root() / "velmora-update.log");
    ASSERT_TRUE(unpackRelease(archive, folder, record, log));
    EXPECT_EQ(readReleaseInfo(folder / "Velmora")->version, "1.4.0");
    // Reading through the link gives the text of readme.txt, which shows the link was unpacked as
    // a link that still resolves.
    EXPECT_EQ(readFile(folder / "Velmora" / "share" / "link"), "hello");
    EXPECT_EQ(::access((folder / "Velmora" / "bin" / "velmora").c_str(), X_OK), 0);
    // The mount left by an earlier install is gone; this one is recorded.
    EXPECT_FALSE(fs::exists(leftOver));
    EXPECT_EQ(readFile(record), folder.string());
    // The second argument is the folder that unpacked copies must lie directly in. Here that is
    // the home root, the parent of velmora-update-1.4.0.
    detachRecordedMounts(record, home.root(), log);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(readFile(record), "");
}

// Each archive breaks one rule about where entries may land. A single bad entry must refuse the
// whole release, because a partly unpacked application must not go on to be installed.
TEST(ReleaseTest, UnsafeArchivesAreRefusedWhole)
{
    velmora::test::TempHome home;
    struct Case {
        const char* what;
        ReleaseArchive archive;
    };
    // Each case is pushed empty and then filled through cases.back(), so the lines that fill it
    // have to come before the next push_back.
    std::vector<Case> cases;
    cases.push_back({"absolute path", {}});
    cases.back().archive.extra["/etc/velmora-planted"] = "x";
    cases.push_back({"dot-dot", {}});
    // Unpacked in velmora-update-x, this path climbs from Velmora to velmora-update-x and then to
    // the home root, so it would create "outside" there. That is the name the loop below looks
    // for.
    cases.back().archive.extra["Velmora/../../outside"] = "x";
    cases.push_back({"link out", {}});
    // Counted from the Velmora folder, the three steps lead to velmora-update-x, to the home root,
    // and to the folder above it.
    cases.back().archive.links["Velmora/out"] = "../../..";
    cases.push_back({"absolute link", {}});
    cases.back().archive.links["Velmora/abs"] = "/etc";
    cases.push_back({"through a link", {}});
    // A link to a folder further down is accepted by itself, as the next test shows. What is
    // refused here is the second entry, whose path runs through that link.
    cases.back().archive.links["Velmora/inner"] = "bin";
    cases.back().archive.extra["Velmora/inner/planted"] = "x";
    cases.push_back({"fifo", {}});
    cases.back().archive.withFifo = true;
    // Links that each look harmless alone: "d" is the folder itself, so
    // "e -> d/.." is the folder above it.
    cases.push_back({"chain through a link to the folder itself", {}});
    cases.back().archive.links["Velmora/d"] = ".";
    cases.back().archive.links["Velmora/e"] = "d/..";
    // Inside the unpacking folder, but above the application once it is
    // swapped into place.
    cases.push_back({"up out of the application", {}});
    cases.back().archive.links["Velmora/up"] = "..";
    cases.push_back({"climbing and coming back", {}});
    // From Velmora/share this leads to Velmora/bin, which is still inside the application. It is
    // refused all the same, so a link that climbs is not excused by where it ends up.
    cases.back().archive.links["Velmora/share/back"] = "../bin";
    cases.push_back({"the application folder itself a link", {}});
    // The ordinary Velmora folder is left out so that the link can take its name.
    cases.back().archive.withBundle = false;
    cases.back().archive.links["Velmora"] = "elsewhere";
    cases.push_back({"a link beside the application", {}});
    cases.back().archive.links["other"] = "Velmora";
    const UpdateLog log(home.root() / "velmora-update.log");
    // All cases share one archive name, one target folder and one record, so a refusal must also
    // hold with whatever the earlier rounds left there.
    for (const auto& c : cases) {
        const fs::path archive = home.root() / "a.tar.gz";
        c.archive.write(archive);
        EXPECT_FALSE(unpackRelease(archive, home.root() / "velmora-update-x", home.root() / "record", log)) << c.what;
        EXPECT_FALSE(fs::exists(home.root() / "outside")) << c.what;
    }
    // Bytes that are no archive at all must come back as false, like a refused entry, and not as
    // an exception.
    writeFile(home.root() / "junk.tar.gz", "not an archive");
    EXPECT_FALSE(unpackRelease(home.root() / "junk.tar.gz", home.root() / "velmora-update-y", home.root() / "record", log));
}

// The counterpart to the refusals above: links that stay at or below their own folder have to
// work, or a sound release could not be installed.
TEST(ReleaseTest, LinksThatPointDownInsideTheApplicationUnpack)
{
    velmora::test::TempHome home;
    const UpdateLog log(home.root() / "velmora-update.log");
    ReleaseArchive plain;
    plain.extra["Velmora/share/fonts/brand.woff2"] = "font";
    plain.links["Velmora/share/current"] = "fonts";
    plain.links["Velmora/share/here"] = ".";
    // Resolves in three steps: "here" is share itself, "current" is share/fonts, and brand.woff2
    // is the file in it. A chain of links is therefore fine as long as no step climbs.
    plain.links["Velmora/share/font"] = "here/current/brand.woff2";
    plain.write(home.root() / "plain.tar.gz");
    const fs::path folder = home.root() / "velmora-update-b";
    ASSERT_TRUE(unpackRelease(home.root() / "plain.tar.gz", folder, home.root() / "record", log));
    EXPECT_EQ(readFile(folder / "Velmora" / "share" / "font"), "font");
}

TEST(ReleaseTest, NothingIsUnpackedThroughALinkAnotherUserPlanted)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a link that another user owns";
    velmora::test::TempHome home;
    ReleaseArchive release;
    release.write(home.root() / "Velmora-1.4.0.tar.gz");
    const UpdateLog log(home.root() / "velmora-update.log");
    // The folder the release is unpacked in lies in the program's own folder,
    // where another user has put a link to a folder of theirs.
    const fs::path theirs = home.root() / "theirs";
    fs::create_directories(theirs);
    const fs::path planted = velmoraDataFolder() / "tmp";
    // Only the parent is created, because the name "tmp" itself must stay free for the link.
    fs::create_directories(planted.parent_path());
    fs::create_directory_symlink(theirs, planted);
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);

    // The target's own name is a proper one; it is the link higher up in its path that has to stop
    // the unpacking. Checking just the last part of the path would miss it.
    EXPECT_FALSE(unpackRelease(home.root() / "Velmora-1.4.0.tar.gz", planted / "velmora-update-1.4.0",
                               home.root() / "record", log));
    EXPECT_TRUE(fs::is_empty(theirs)) << "nothing is unpacked where the link leads";
}

// The record is a plain text file, so its lines are not taken at their word. A folder is removed
// only if it lies directly in the given folder, is a real folder and not a link, and has a name
// that continues after "velmora-update-".
TEST(ReleaseTest, OnlyFoldersThisAppUnpackedAreRemovedFromTheRecord)
{
    velmora::test::TempHome home;
    const fs::path temp = home.root() / "run" / "velmora";
    const fs::path mine = home.root() / "Documents";
    fs::create_directories(temp);
    writeFile(mine / "thesis.txt", "years of work");
    writeFile(temp / "velmora-update.log", "");
    const UpdateLog log(temp / "velmora-update.log");

    // The one folder that meets all the conditions. The entries made after it each miss one of
    // them.
    const fs::path unpacked = temp / "velmora-update-1.4.0";
    fs::create_directories(unpacked / "Velmora");
    // A link under the program's own name that leads to the person's folder.
    fs::create_symlink(mine, temp / "velmora-update-link");
    // The name fits, but the folder lies among the person's documents and not in temp.
    fs::create_directories(mine / "velmora-update-x");
    fs::create_directories(temp / "deeper" / "velmora-update-2");
    // Has the prefix with nothing after it, so it names no version.
    fs::create_directories(temp / "velmora-update-");
    writeFile(temp / "velmora-update-file", "not a folder");
    fs::create_directories(temp / "kept");
    fs::create_directories(home.root() / "run" / "other" / "velmora-update-1.4.0");

    // Paths are judged by where they lead. For example, temp/kept/../velmora-update-1.4.0/..
    // mentions a proper name but resolves to temp itself, and removing that would take everything
    // in it. The bare "velmora-update-1.4.0" is refused as a relative path, although a folder of
    // that name exists in temp.
    const std::vector<std::string> refused = {
        (mine / "velmora-update-x" / "..").string(),
        (mine / "velmora-update-x").string(),
        (temp / "velmora-update-link").string(),
        (temp / "deeper" / "velmora-update-2").string(),
        (temp / "velmora-update-").string(),
        (temp / "velmora-update-file").string(),
        (temp / "kept" / ".." / "velmora-update-1.4.0" / "..").string(),
        "velmora-update-1.4.0",
        (home.root() / "run" / "other" / "velmora-update-1.4.0").string(),
    };
    const fs::path record = home.root() / "update-mounts.txt";
    std::string text;
    for (const auto& line : refused) text += line + "\n";
    // The accepted folder, spelled by way of "kept/..". It resolves to temp/velmora-update-1.4.0,
    // so the detour must not save it from removal.
    text += (temp / "kept" / ".." / "velmora-update-1.4.0").string() + "\n";
    text += (temp / "velmora-update-gone").string() + "\n";
    writeFile(record, text);

    detachRecordedMounts(record, temp, log);

    EXPECT_FALSE(fs::exists(unpacked)) << "the folder it made is removed, however the line spells it";
    EXPECT_EQ(readFile(mine / "thesis.txt"), "years of work");
    EXPECT_TRUE(fs::is_directory(mine / "velmora-update-x"));
    EXPECT_TRUE(fs::is_symlink(temp / "velmora-update-link"));
    EXPECT_TRUE(fs::is_directory(temp / "deeper" / "velmora-update-2"));
    EXPECT_TRUE(fs::is_directory(temp / "velmora-update-"));
    EXPECT_TRUE(fs::is_regular_file(temp / "velmora-update-file"));
    EXPECT_TRUE(fs::is_directory(temp / "kept"));
    EXPECT_TRUE(fs::is_directory(home.root() / "run" / "other" / "velmora-update-1.4.0"));
    // Refused lines are dropped as well; if they stayed, they would be refused and logged again on
    // each later run.
    EXPECT_EQ(readFile(record), "");

    // One refusal line for each, and none for a folder that is already gone.
    const std::string logged = readFile(log.file());
    for (const auto& line : refused) {
        std::string escaped;
        // The log writes a space in a path as %20, so the expected line has to be built the same
        // way in case the temporary path holds one.
        for (const char c : line) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
        EXPECT_NE(logged.find(" refused to remove " + escaped + ": not a folder this app unpacked an update into\n"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(logged.find("velmora-update-gone"), std::string::npos);

    // A line cannot forge one the healing reads as an unfinished swap.
    writeFile(record, "velmora-update-9.9 swap " + (temp / "velmora-update-9.9").string() + "\n");
    detachRecordedMounts(record, temp, log);
    // The planted line is refused and logged with its spaces as %20, so it reads
    // "velmora-update-9.9%20swap%20...". The word " swap " between real spaces, which marks the
    // start of a swap, never appears.
    EXPECT_EQ(readFile(log.file()).find(" swap "), std::string::npos);
}

TEST(ReleaseTest, OnlyAnInstalledCopyInAWritableFolderMayReplaceItself)
{
    velmora::test::TempHome home;
    const fs::path bundle = installedCopy(home.root());
    // No reason means the copy may replace itself; any text is the message that explains why not.
    EXPECT_EQ(cannotReplaceReason(bundle), std::nullopt);
    EXPECT_EQ(runningVersion(bundle), "1.3.2");

    const std::string removable =
        "Velmora is running from a build or a removable disk. Install it, open it from there, and update again.";
    EXPECT_EQ(cannotReplaceReason(home.root() / "build"), removable);
    // With no release.json to read, the version falls back to 0.0.0.
    EXPECT_EQ(runningVersion(home.root() / "build"), "0.0.0");
    // Places where removable or temporary disks are mounted get the same message as a build
    // folder.
    EXPECT_EQ(cannotReplaceReason("/media/stick/Velmora"), removable);
    EXPECT_EQ(cannotReplaceReason("/run/media/me/stick/Velmora"), removable);
    EXPECT_EQ(cannotReplaceReason("/mnt/Velmora"), removable);

    // The superuser may write to a folder whatever its mode says, so mode 0500 would prove nothing
    // there. Replacing a copy means renaming entries in its parent, which is why the parent and
    // not the bundle loses write permission.
    if (::geteuid() != 0) {
        ::chmod(bundle.parent_path().c_str(), 0500);
        EXPECT_EQ(cannotReplaceReason(bundle), "Velmora cannot replace itself where it is (" +
                                                   bundle.parent_path().string() + "). Get the installer instead.");
        ::chmod(bundle.parent_path().c_str(), 0700);
    }
}

TEST(ReleaseTest, TheNewCopyMustBeThisApplicationAtTheOfferedVersion)
{
    velmora::test::TempHome home;
    const fs::path running = installedCopy(home.root());
    // Starts from an empty folder on each call so that no release.json is carried over. An empty
    // string leaves the folder without that file.
    const auto release = [&](const std::string& json) {
        const fs::path folder = home.root() / "new" / "Velmora";
        fs::remove_all(folder);
        if (!json.empty()) writeFile(folder / "release.json", json);
        fs::create_directories(folder);
        return folder;
    };
    EXPECT_EQ(verifyRelease(release("{\"identifier\":\"com.corvane.velmora.mac\",\"version\":\"1.4.0\"}"), running, "1.4.0"),
              std::nullopt);
    const auto other = verifyRelease(release("{\"identifier\":\"com.other.app\",\"version\":\"1.4.0\"}"), running, "1.4.0");
    ASSERT_TRUE(other);
    // The version is the one offered, so the foreign identifier alone causes the refusal.
    EXPECT_EQ(other->kind, Failure::Kind::notSigned);
    const auto wrong = verifyRelease(release("{\"identifier\":\"com.corvane.velmora.mac\",\"version\":\"1.3.9\"}"), running, "1.4.0");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->text(), "the update holds version 1.3.9, not the one offered");
    // A new copy without release.json is reported as version "unknown". Its kind is notSigned only
    // when the running copy has no release.json either, as the next line checks.
    EXPECT_EQ(verifyRelease(release(""), running, "1.4.0")->text(), "the update holds version unknown, not the one offered");
    EXPECT_EQ(verifyRelease(release(""), home.root() / "build", "1.4.0")->kind, Failure::Kind::notSigned);
}

// The log is the only memory of a swap that healing has. The last swap line counts as settled once
// a line saying it was swapped, or healed, follows it; otherwise the person gets a notice, one
// time.
TEST(HealTest, OnlyAnUnsettledLastSwapIsHealedAndOnlyOnce)
{
    velmora::test::TempHome home;
    const fs::path log = home.root() / "velmora-update.log";
    const fs::path record = home.root() / "update-mounts.txt";
    // The version in the notice is taken from the velmora-update-1.4.0 part of this line. When the
    // path has no such part, the notice says "a newer version" instead.
    const std::string swap = "== Sat Dec 12 09:00:00 UTC 2026 swap " + (home.root() / "velmora-update-1.4.0").string() +
                             "/Velmora -> /home/me/.local/opt/Velmora\n";
    const std::string notice = "The last update, to 1.4.0, did not finish. This is still Velmora 1.3.2. Check for "
                               "updates again, or get the installer from get.example.test.";
    // Each case gives the log as the last run left it and the notice expected, or nullopt for
    // none. In the "older unfinished" case the log holds two swaps, and the success of the second
    // outweighs the failure of the first.
    struct Case {
        const char* what;
        std::string log;
        std::optional<std::string> notice;
    } cases[] = {
        {"finished", swap + "== staged\n== swapped; relaunching\n== done\n", std::nullopt},
        {"refused pid", swap + "refused: no app pid\n", notice},
        {"failed", swap + "== staged\n== failed at line 50 (exit 1)\n", notice},
        {"older unfinished, later finished", swap + "no source bundle\n" + swap + "== swapped; relaunching\n", std::nullopt},
        {"no mount folder name", "== date swap /x/Velmora -> /y/Velmora\n",
         "The last update, to a newer version, did not finish. This is still Velmora 1.3.2. Check for updates again, "
         "or get the installer from get.example.test."},
    };
    for (const auto& c : cases) {
        writeFile(log, c.log);
        EXPECT_EQ(heal(log, home.root(), record, "1.3.2", "get.example.test"), c.notice) << c.what;
        // The next launch finds the swap settled by the heal line.
        EXPECT_EQ(heal(log, home.root(), record, "1.3.2", "get.example.test"), std::nullopt) << c.what;
    }

    // Healing removes the download and what was unpacked.
    writeFile(log, swap);
    writeFile(home.root() / "Velmora-1.4.0.tar.gz", "x");
    fs::create_directories(home.root() / "velmora-update-1.4.0" / "Velmora");
    recordMount(home.root() / "velmora-update-1.4.0", record);
    // The home root is recorded on purpose. It is no velmora-update-* folder, so healing must
    // leave it alone; otherwise keep.txt and the log would go with it.
    recordMount(home.root(), record);
    writeFile(home.root() / "keep.txt", "kept");
    ASSERT_EQ(heal(log, home.root(), record, "1.3.2", "get.example.test"), notice);
    EXPECT_FALSE(fs::exists(home.root() / "Velmora-1.4.0.tar.gz"));
    EXPECT_FALSE(fs::exists(home.root() / "velmora-update-1.4.0"));
    EXPECT_TRUE(fs::exists(home.root() / "keep.txt")) << "a recorded folder the app did not unpack stays";
    const std::string text = readFile(log);
    // This is the line that settles the swap for later launches, so it has to reach the log along
    // with the notice.
    EXPECT_NE(text.find(" healed: the swap to 1.4.0 never finished; this is still 1.3.2\n"), std::string::npos);

    fs::remove(log);
    // Without a log there was no update to heal, and the check must not create one.
    EXPECT_EQ(heal(log, home.root(), record, "1.3.2", "get.example.test"), std::nullopt);
    EXPECT_FALSE(fs::exists(log));
}

// Clean-up of half-written files does not depend on a swap: it happens on each call of heal, even
// when there is no notice to give.
TEST(HealTest, EveryStartRemovesWhatACrashLeftHalfWrittenButNotWhatIsStillBeingWritten)
{
    velmora::test::TempHome home;
    const fs::path temp = home.root() / "tmp";
    const fs::path log = temp / "velmora-update.log";
    const fs::path record = temp / "update-mounts.txt";
    // A crash in the middle of a download, with no swap ever begun.
    writeFile(log, "== Sat Dec 12 09:00:00 UTC 2026 failed: the update did not install\n");
    writeFile(temp / "Velmora-1.4.0.tar.gz.download", "half of a release");
    writeFile(temp / ".update-mounts.txt.tmp-0123456789abcdef", "half of a record");
    // A download still running in another copy holds its file locked.
    writeFile(temp / "Velmora-1.5.0.tar.gz.download", "still arriving");
    // An flock belongs to the opened file and not to the process, so heal, which opens the file
    // anew, meets the lock even though it runs in the same process. Read access is enough to take
    // it.
    const int held = ::open((temp / "Velmora-1.5.0.tar.gz.download").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Names the updater never gives a download.
    writeFile(temp / "notes.tar.gz.download", "someone else's");

    // Leftovers are removed without a word, because only an unfinished swap earns a notice.
    EXPECT_EQ(heal(log, temp, record, "1.3.2", "get.example.test"), std::nullopt);
    EXPECT_FALSE(fs::exists(temp / "Velmora-1.4.0.tar.gz.download"));
    EXPECT_FALSE(fs::exists(temp / ".update-mounts.txt.tmp-0123456789abcdef"));
    EXPECT_EQ(readFile(temp / "Velmora-1.5.0.tar.gz.download"), "still arriving");
    EXPECT_EQ(readFile(temp / "notes.tar.gz.download"), "someone else's");
    ::close(held);
    // Closing the descriptor released the lock, so the same file now counts as left over and the
    // next call removes it.
    EXPECT_EQ(heal(log, temp, record, "1.3.2", "get.example.test"), std::nullopt);
    EXPECT_FALSE(fs::exists(temp / "Velmora-1.5.0.tar.gz.download"));
}

TEST(ReleaseTest, AStoredRecordThatIsNotARegularFileIsNotWaitedOn)
{
    velmora::test::TempHome home;
    const fs::path temp = home.root() / "tmp";
    fs::create_directories(temp / "velmora-update-1.4.0" / "Velmora");
    // Opening a fifo for reading waits for a writer that never comes.
    const fs::path record = temp / "update-mounts.txt";
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    const fs::path bundle = temp / "velmora-update-1.4.0" / "Velmora";
    ASSERT_EQ(::mkfifo((bundle / "release.json").c_str(), 0600), 0);
    const fs::path archive = temp / "Velmora-1.4.0.tar.gz";
    ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);
    const fs::path logFile = temp / "velmora-update.log";
    // Each fifo stands in the way of one reader: the record for detachRecordedMounts, release.json
    // for verifyRelease, the archive for sha256Hex. None may block, and a fifo must be turned
    // down: accepting the copy or returning a digest ends in _Exit(1).
    EXPECT_TRUE(velmora::test::returnsWithin(std::chrono::seconds(5), [&] {
        detachRecordedMounts(record, temp, UpdateLog(logFile));
        if (verifyRelease(bundle, installedCopy(home.root()), "1.4.0") == std::nullopt) std::_Exit(1);
        try {
            sha256Hex(archive);
            std::_Exit(1);
        } catch (const std::system_error&) {
        }
    }));
    // The same through a link to a record elsewhere that another user made:
    // not followed. (A link of the person's own to their own file is.)
    if (::geteuid() != 0) return;
    // The fifo has to go before a link can take the same name.
    fs::remove(record);
    const fs::path elsewhere = home.root() / "elsewhere.txt";
    writeFile(elsewhere, (temp / "velmora-update-1.4.0").string() + "\n");
    fs::create_symlink(elsewhere, record);
    ASSERT_EQ(::lchown(record.c_str(), 65534, 65534), 0);
    detachRecordedMounts(record, temp, UpdateLog(logFile));
    // The folder has a proper name and lies directly in temp, so an ordinary record would have had
    // it removed. It stays only because the link to the record belongs to another user.
    EXPECT_TRUE(fs::exists(temp / "velmora-update-1.4.0"));
}

} } // namespace
