#include "tests/support/common/ChildProcess.h"
#include "tests/support/common/SilentNameServer.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <iostream>

#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using velmora::test::ChildEnd;
using velmora::test::ChildProcess;
using velmora::test::loseMemory;

// Each way a child can end badly fails the test that started it, saying how
// and with what the child wrote, though the test itself checked nothing of it.
TEST(ChildProcessTest, AChildThatEndsBadlyFailsTheTestThatStartedIt)
{
    const struct Case {
        const char* script;
        int mostSeconds;
        const char* told;
    } cases[] = {
        {"echo 'no directory' >&2; exit 3", 60, "The child exited with status 3. What it wrote:\nno directory\n"},
        {"kill -TERM $$", 60, "The child was ended by signal 15"},
        // Reports of processes run with options that let them exit 0.
        {"echo '==7==ERROR: LeakSanitizer: detected memory leaks' >&2", 60,
         "The child exited with status 0 after a sanitizer report"},
        {"echo 'Store.cpp:41:14: runtime error: member call on null pointer' >&2", 60,
         "The child exited with status 0 after a sanitizer report"},
        {"exec sleep 30", 1, "The child did not end within the time allowed and was killed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProcess::Options options;
        options.most = std::chrono::seconds(c.mostSeconds);
        EXPECT_NONFATAL_FAILURE(ChildProcess("The child", "/bin/sh", {"-c", c.script}, options), c.told);
    }
}

TEST(ChildProcessTest, AChildIsTalkedToAndItsEndIsToldToTheTestThatAsks)
{
    ChildProcess::Options options;
    options.talk = true;
    ChildProcess child("The child", "/bin/sh", {"-c", "read line; echo \"heard $line\"; echo 'said' >&2"}, options);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.writeLine("one"));
    EXPECT_EQ(child.readLine(), std::optional<std::string>("heard one"));
    EXPECT_EQ(child.readLine(), std::nullopt);
    // It has gone: writing to it fails, and does not end this process.
    EXPECT_FALSE(child.writeLine("two"));
    const ChildEnd end = child.finish();
    EXPECT_TRUE(end.clean()) << end.told();
    EXPECT_EQ(end.output, "said\n");
}

TEST(ChildProcessTest, AProgramThatIsNotThereFailsTheTestThatStartedIt)
{
    EXPECT_NONFATAL_FAILURE(ChildProcess("The child", "/nonexistent/program", {}, {}), "The child did not start.");
}

// A signal that ends the work is a crash of the code under test, never a
// computer that cannot give a process its own network.
TEST(ChildProcessTest, WorkBesideASilentNameServerThatASignalEndsFailsItsTest)
{
    if (!velmora::testing::withSilentNameServer([] { return 0; }))
        GTEST_SKIP() << "this computer cannot give a process its own network";
    std::optional<velmora::testing::SilentNameServerRun> run;
    EXPECT_NONFATAL_FAILURE(run = velmora::testing::withSilentNameServer([]() -> int {
        std::raise(SIGTERM);
        return 0;
    }),
                            "The child with the silent name server was ended by signal 15");
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, -1);
}

// The child ends with _exit, which skips the leak check run at exit: what
// the work leaks is looked for before it ends, and fails its test.
TEST(ChildProcessTest, WorkBesideASilentNameServerThatLeaksFailsItsTest)
{
    if (!velmora::test::leaksChecked()) GTEST_SKIP() << "this build does not check for leaks";
    if (!velmora::testing::withSilentNameServer([] { return 0; }))
        GTEST_SKIP() << "this computer cannot give a process its own network";
    std::optional<velmora::testing::SilentNameServerRun> run;
    EXPECT_NONFATAL_FAILURE(run = velmora::testing::withSilentNameServer([] {
        loseMemory();
        return 0;
    }),
                            "The child with the silent name server exited with status 252 (it leaked)");
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, -1);
}

// The writer is killed as intended, but it had begun a sanitizer report.
TEST(ChildProcessTest, AWriterThatReportedBeforeItWasKilledFailsItsTest)
{
    velmora::test::TempHome home;
    const std::filesystem::path folder = home.root();
    bool caught = true;
    EXPECT_NONFATAL_FAILURE(caught = velmora::test::killWriteMidway(folder, [folder] {
        std::cerr << "==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011" << std::endl;
        std::ofstream(folder / ".store.json.tmp-0011223344556677") << "half";
        for (;;) ::pause();
    }),
                            "The writer to be killed midway was ended by signal 9 (Killed) after a sanitizer report");
    EXPECT_FALSE(caught);
}

// Code run in a child to see that it returns in time fails its test with how
// the child ended, though the report alone would have let it return.
TEST(ChildProcessTest, CodeRunToReturnInTimeThatEndsBadlyFailsItsTest)
{
    const struct Case {
        const char* why;
        std::function<void()> run;
        int mostMs;
        const char* told;
    } cases[] = {
        {"crashes", [] { std::abort(); }, 60000, "was ended by signal 6"},
        {"reports and returns",
         [] { std::cerr << "Store.cpp:41:14: runtime error: member call on null pointer" << std::endl; }, 60000,
         "exited with status 0 after a sanitizer report. What it wrote:\nStore.cpp:41:14: runtime error"},
        {"throws", [] { throw std::runtime_error("unread"); }, 60000, "exited with status 1"},
        {"hangs", [] { for (;;) ::pause(); }, 500, "did not end within the time allowed and was killed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        bool returned = true;
        EXPECT_NONFATAL_FAILURE(returned = velmora::test::returnsWithin(std::chrono::milliseconds(c.mostMs), c.run),
                                c.told);
        EXPECT_FALSE(returned);
    }
    EXPECT_TRUE(velmora::test::returnsWithin(std::chrono::seconds(60), [] {}));
}

// The child ends with std::_Exit, which skips the leak check run at exit:
// what the code leaks is looked for before it ends, and fails its test.
TEST(ChildProcessTest, CodeRunToReturnInTimeThatLeaksFailsItsTest)
{
    if (!velmora::test::leaksChecked()) GTEST_SKIP() << "this build does not check for leaks";
    testing::TestPartResultArray failures;
    bool returned = true;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        returned = velmora::test::returnsWithin(std::chrono::seconds(60), loseMemory);
    }
    EXPECT_FALSE(returned);
    ASSERT_EQ(failures.size(), 1);
    const std::string told = failures.GetTestPartResult(0).message();
    EXPECT_NE(told.find("exited with status 252 (it leaked) after a sanitizer report"), std::string::npos) << told;
    EXPECT_NE(told.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << told;
    EXPECT_NE(told.find("Direct leak of 256 byte(s) in 1 object(s)"), std::string::npos) << told;
}

} } // namespace
