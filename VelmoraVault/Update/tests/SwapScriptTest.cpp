/*
 * Runs the real install script under bash and judges it by its exit status, its log and the
 * folders it leaves. Swap lays out an old copy, a new copy and the script, and StandIn supplies a
 * live process whose id the script waits for. The script is started either plainly, when it
 * detaches and returns at once, or with VELMORA_UPDATE_DAEMON set, when it does its work in the
 * foreground. Since a detached run has no status to collect, that test polls the log until the
 * script reports that it is done.
 */
#include "VelmoraVault/Update/Release.h"

#include "tests/support/common/TempHome.h"
#include "tests/support/feed/FeedServer.h"
#include "tests/support/feed/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::update;
namespace fs = std::filesystem;
using velmora::testing::readFile;
using velmora::testing::writeFile;

namespace {



// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The application as the script sees it: a process that ends by itself
// shortly after the swap starts, reaped here so that it really disappears.
struct StandIn {
    pid_t pid = 0;
    // The signal that ended the process, or 0 while it runs and after a normal exit. The reaper
    // thread writes it while the test reads it, hence the atomic.
    std::atomic<int> endedBy{0};
    std::thread reaper;
    explicit StandIn(const char* seconds)
    {
        pid = ::fork();
        // The child must not return into the test program. If sleep cannot be started, _exit ends
        // it without running the parent's exit handlers.
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", seconds, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A child that has ended but was not waited for remains as a zombie, and kill(pid, 0)
        // would still find it. Waiting in a thread clears it the moment it ends, while the test
        // goes on. The thread holds this, so the object must stay where it is.
        reaper = std::thread([this] {
            int status = 0;
            ::waitpid(pid, &status, 0);
            endedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        });
    }
    // Blocks until the process has ended, so a test that leaves early waits for the rest of the
    // sleep.
    ~StandIn() { reaper.join(); }
};

// The members are initialised in the order they are declared, and the paths are built from home
// and mount, so those two have to stay ahead of what uses them.
struct Swap {
    velmora::test::TempHome home;
    fs::path script = home.root() / "velmora-update.sh";
    fs::path log = home.root() / "velmora-update.log";
    fs::path mount = home.root() / "velmora-update-1.4.0";
    fs::path src = mount / "Velmora";
    fs::path dst = home.root() / "opt" / "Velmora";
    fs::path marker = home.root() / "started.txt";

    Swap()
    {
        writeFile(script, installScript());
        writeFile(dst / "release.json", "old");
        writeFile(dst / "bin" / "velmora", "#!/bin/sh\n", true);
        writeFile(src / "release.json", "new");
        // The new copy's program leaves a trace when it is started. It adds " as a swap" if
        // VELMORA_UPDATE_DAEMON is still set, which would show that the script's own variable
        // leaked into the application.
        writeFile(src / "bin" / "velmora", "#!/bin/sh\necho \"started${VELMORA_UPDATE_DAEMON:+ as a swap}\" >> " + quoted(marker.string()) + "\n", true);
    }

    // The detached run, in the foreground, its output appended to the log.
    int runDetached(const std::string& destination, const std::string& pid, const std::string& path = {})
    {
        // An optional PATH lets a test put its own tools ahead of the system's. The five arguments
        // are source, destination, mount folder, log and pid, each quoted so that an empty pid
        // still arrives as an argument.
        const std::string command = (path.empty() ? std::string() : "PATH=" + quoted(path) + " ") +
                                    "VELMORA_UPDATE_DAEMON=1 /bin/bash " + quoted(script.string()) + " " +
                                    quoted(src.string()) + " " + quoted(destination) + " " + quoted(mount.string()) +
                                    " " + quoted(log.string()) + " " + quoted(pid) + " >> " + quoted(log.string()) +
                                    " 2>&1 </dev/null";
        const int status = std::system(command.c_str());
        // -1 means the shell did not exit normally, which no expected status matches.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Polls every 50 ms. The condition is tested before the clock, so it is tried at least once
// however short the time.
bool waitFor(const std::function<bool()>& done, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

TEST(SwapScriptTest, ReturnsAtOnceThenSwapsAfterTheApplicationEndsAndStartsTheNewCopy)
{
    Swap swap;
    StandIn app("60");
    // Started without VELMORA_UPDATE_DAEMON, so the 0 only says that the script got under way. How
    // the swap went has to be read from the log.
    EXPECT_EQ(runTool("/bin/bash", {swap.script.string(), swap.src.string(), swap.dst.string(), swap.mount.string(),
                                    swap.log.string(), std::to_string(app.pid)}),
              0);
    // Back while the application still runs, nothing swapped yet; it swaps
    // once the application has ended.
    EXPECT_EQ(::kill(app.pid, 0), 0);
    EXPECT_EQ(app.endedBy, 0);
    EXPECT_EQ(readFile(swap.log).find("== swapped"), std::string::npos) << readFile(swap.log);
    EXPECT_EQ(readFile(swap.dst / "release.json"), "old");
    ::kill(app.pid, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return readFile(swap.log).find("== done") != std::string::npos; }, 20)) << readFile(swap.log);
    const std::string text = readFile(swap.log);
    EXPECT_EQ(text.rfind("== ", 0), 0u);
    EXPECT_NE(text.find(" swap " + swap.src.string() + " -> " + swap.dst.string() + "\n"), std::string::npos);
    // The order matters as much as the lines: the new copy must be completely staged beside the
    // old one before anything is swapped.
    const auto staged = text.find("== staged\n");
    const auto swapped = text.find("== swapped; relaunching\n");
    ASSERT_NE(staged, std::string::npos);
    ASSERT_NE(swapped, std::string::npos);
    EXPECT_LT(staged, swapped);
    EXPECT_EQ(readFile(swap.dst / "release.json"), "new");
    EXPECT_FALSE(fs::exists(swap.mount));
    EXPECT_FALSE(fs::exists(swap.dst.string() + ".old"));
    EXPECT_FALSE(fs::exists(swap.dst.string() + ".new"));
    // The new copy runs on its own and may write its trace after "== done", so this waits. The
    // exact text shows one start, without the swap variable.
    EXPECT_TRUE(waitFor([&] { return readFile(swap.marker) == "started\n"; }, 5));
}

TEST(SwapScriptTest, BadArgumentsAreRefusedBeforeAnythingIsTouched)
{
    Swap swap;
    // Two destinations are wrong, one relative and one not ending in Velmora, and two pids are
    // wrong, one empty and one not purely digits.
    struct Case {
        std::string dst, pid, line;
    } cases[] = {
        {"opt/Velmora", "1", "refused: opt/Velmora is not an app bundle path"},
        {swap.home.root().string() + "/opt/Other", "1",
         "refused: " + swap.home.root().string() + "/opt/Other is not an app bundle path"},
        {swap.dst.string(), "", "refused: no app pid"},
        {swap.dst.string(), "12a", "refused: no app pid"},
    };
    for (const auto& c : cases) {
        // Begins each case with no log, so a line found below cannot come from an earlier one.
        fs::remove(swap.log);
        EXPECT_EQ(swap.runDetached(c.dst, c.pid), 1) << c.line;
        EXPECT_NE(readFile(swap.log).find("\n" + c.line + "\n"), std::string::npos) << readFile(swap.log);
        EXPECT_EQ(readFile(swap.dst / "release.json"), "old");
    }
    // Destination and pid now have the accepted form, so the missing source is the one thing left
    // to refuse.
    fs::remove_all(swap.src);
    EXPECT_EQ(swap.runDetached(swap.dst.string(), "1"), 1);
    EXPECT_NE(readFile(swap.log).find("\nno source bundle\n"), std::string::npos);
}

TEST(SwapScriptTest, WhenTheNewCopyCannotMoveInTheOldOneStays)
{
    Swap swap;
    // A mv that refuses to move the staged copy, as a full or read-only disk would.
    const fs::path shims = swap.home.root() / "shims";
    // Refuses only a move whose first argument ends in .new, the staged copy. Other moves go on to
    // /bin/mv, so the script can still put the old copy back.
    writeFile(shims / "mv",
              "#!/bin/bash\ncase \"$1\" in *.new) echo 'mv: refused' >&2; exit 1;; esac\nexec /bin/mv \"$@\"\n", true);
    StandIn gone("0");
    // Once joined, the process has ended and been reaped, so the script has nothing to wait for.
    // The destructor joins again, and joining a finished thread twice throws, so an empty thread
    // takes its place.
    gone.reaper.join();
    gone.reaper = std::thread([] {});
    const char* path = std::getenv("PATH");
    EXPECT_EQ(swap.runDetached(swap.dst.string(), std::to_string(gone.pid), shims.string() + ":" + (path ? path : "")), 1);
    const std::string text = readFile(swap.log);
    EXPECT_NE(text.find("== staged\n"), std::string::npos) << text;
    EXPECT_NE(text.find("== failed at line "), std::string::npos) << text;
    EXPECT_EQ(text.find("== swapped"), std::string::npos);
    EXPECT_EQ(readFile(swap.dst / "release.json"), "old");
    // Only the new copy's program writes this file, so its absence shows that the new copy was not
    // started.
    EXPECT_FALSE(fs::exists(swap.marker));
}

TEST(SwapScriptTest, AnApplicationStillRunningAfterTwentySecondsIsTerminated)
{
    Swap swap;
    // Sleeps far longer than the script's 20 seconds of patience, so the process cannot end by
    // itself first.
    StandIn app("120");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(swap.runDetached(swap.dst.string(), std::to_string(app.pid)), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The reaper thread may record the signal a little later than the script returns. SIGTERM, not
    // SIGKILL, gives the application a chance to close down.
    EXPECT_TRUE(waitFor([&] { return app.endedBy == SIGTERM; }, 5));
    EXPECT_NE(readFile(swap.log).find("== swapped; relaunching\n"), std::string::npos) << readFile(swap.log);
    EXPECT_EQ(readFile(swap.dst / "release.json"), "new");
}

} } // namespace
