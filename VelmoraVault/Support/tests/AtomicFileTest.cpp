/*
 * Exercises AtomicFile on real files in a temporary home, with faults injected at chosen steps as
 * well as failures the file system produces itself. After a write, a move or a create, the tests
 * read back the bytes and often list the folder, so that a stray temporary file shows up by name.
 * The rename is the dividing line: a failure up to it must leave the old content, a failure after
 * it finds the new content in place. The last tests cover the sweep of abandoned temporary files,
 * including its behaviour beside locks, running writes and files of another account.
 */
#include "VelmoraVault/Support/AtomicFile.h"

#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

namespace fs = std::filesystem;
using velmora::AtomicFile;
using Step = velmora::AtomicFile::Step;

namespace {

std::string contents(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string, so comparing with "" would not prove
    // that the file exists.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned permissions(const fs::path& file)
{
    // Zeroed first, so a failed stat records a test failure and yields mode 0 instead of an
    // indeterminate value.
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, which lets callers compare with a plain octal mode.
    return st.st_mode & 0777;
}

// Every name in the folder; a leftover temporary file shows up here.
std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        out.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting makes the list comparable with a literal
    // and with an earlier listing.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(AtomicFileTest, NewFileIsOwnerOnlyAndExact)
{
    velmora::test::TempHome home;
    const fs::path target = home.root() / "secret.json";
    // The explicit length keeps the zero byte and what follows: 7 bytes of JSON, the zero and 4 of
    // "tail" make 12. Built from the literal alone, the string would stop after 7 and a write that
    // cut at the zero would go unnoticed.
    const std::string bytes("{\"a\":1}\0tail", 12);

    AtomicFile::write(target, bytes);

    EXPECT_EQ(contents(target), bytes);
    EXPECT_EQ(permissions(target), 0600u);
    // The temporary home brings "config" and "data" itself, so the target is the one name the
    // write may add.
    EXPECT_EQ(names(home.root()), (std::vector<std::string>{"config", "data", "secret.json"}));

    // Empty content over an existing file must leave a file of length 0. Existence is checked
    // separately from the size, as an empty result must not be mistaken for a removed target.
    AtomicFile::write(target, std::string_view());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicFileTest, ReplacementKeepsThePermissionsOfTheOldFile)
{
    velmora::test::TempHome home;
    const fs::path target = home.root() / "settings.json";
    AtomicFile::write(target, std::string_view("old"));
    // 0640 differs from the 0600 a new file gets, so a replacement that merely kept the mode of a
    // new file would fail below.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    AtomicFile::write(target, std::string_view("new"));

    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(permissions(target), 0640u);
}

TEST(AtomicFileTest, FailureAtAnyStepBeforeTheNameMovesLeavesTheOldFileWhole)
{
    struct Case {
        Step step;
        int code;
    };
    // The folder flush is left out because it comes after the rename; its different outcome has
    // its own test.
    const Case cases[] = {
        {Step::create, EACCES}, {Step::write, ENOSPC}, {Step::flush, EIO},
        {Step::close, EIO},     {Step::rename, EXDEV},
    };
    // Large enough that a torn write leaves a visibly partial temporary file.
    const std::string fresh(256 * 1024, 'n');

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(velmora::stepName(c.step)));
        // Each case gets its own home, so a file left by one step cannot disturb the listing of
        // the next.
        velmora::test::TempHome home;
        const fs::path target = home.root() / "record.json";
        AtomicFile::write(target, std::string_view("old and whole"));
        const auto before = names(home.root());

        // A try block rather than EXPECT_THROW, since the step, code and sentence of the exception
        // are checked too. ADD_FAILURE catches the path on which nothing is thrown.
        try {
            // Its scope is the try block: unwinding destroys it before the handler runs, so the
            // second write of this case meets no fault.
            AtomicFile::InjectedFailure inject(c.step, c.code);
            AtomicFile::write(target, fresh);
            ADD_FAILURE() << "the write reported success";
        } catch (const AtomicFile::Failure& failure) {
            EXPECT_EQ(failure.step(), c.step);
            EXPECT_EQ(failure.code(), c.code);
            EXPECT_NE(failure.sentence().find("record.json"), std::string::npos);
        }

        EXPECT_EQ(contents(target), "old and whole");
        EXPECT_EQ(names(home.root()), before) << "a temporary file was left behind";

        // The helper is usable again once the fault is gone.
        AtomicFile::write(target, fresh);
        EXPECT_EQ(contents(target), fresh);
    }
}

TEST(AtomicFileTest, FailureWhenFlushingTheFolderComesAfterTheNewBytesAreInPlace)
{
    velmora::test::TempHome home;
    const fs::path target = home.root() / "record.json";
    AtomicFile::write(target, std::string_view("old"));

    AtomicFile::InjectedFailure inject(Step::flushFolder);
    EXPECT_THROW(AtomicFile::write(target, std::string_view("new")), AtomicFile::Failure);
    // The exception does not mean that the old content survived. By the time the folder is flushed
    // the rename is done, so a caller that catches this failure must expect the new bytes at the
    // target.
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(names(home.root()), (std::vector<std::string>{"config", "data", "record.json"}));
}

TEST(AtomicFileTest, RealFailuresAreReportedAndLeaveNothingBehind)
{
    velmora::test::TempHome home;

    // No such folder: nothing can be created.
    try {
        AtomicFile::write(home.root() / "missing" / "file", std::string_view("x"));
        ADD_FAILURE() << "the write reported success";
    } catch (const AtomicFile::Failure& failure) {
        EXPECT_EQ(failure.step(), Step::create);
        EXPECT_EQ(failure.code(), ENOENT);
        EXPECT_EQ(failure.sentence(), "Could not save \"file\" because its folder is missing.");
    }

    // A folder in the way of the target: the rename fails and the folder stays.
    const fs::path target = home.root() / "taken";
    fs::create_directory(target);
    fs::path inside = target / "keep";
    // A file inside the folder shows that the folder was neither emptied nor replaced to make room
    // for the target.
    AtomicFile::write(inside, std::string_view("kept"));
    try {
        AtomicFile::write(target, std::string_view("x"));
        ADD_FAILURE() << "the write reported success";
    } catch (const AtomicFile::Failure& failure) {
        EXPECT_EQ(failure.step(), Step::rename);
    }
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(contents(inside), "kept");
    // One listing settles both attempts: neither "missing" nor a temporary file next to "taken"
    // may appear.
    EXPECT_EQ(names(home.root()), (std::vector<std::string>{"config", "data", "taken"}));
}

TEST(AtomicFileTest, FailuresAreToldInTheAppsOwnWords)
{
    // The sentence reaches the person: the system's own text of the error
    // stays out of it, and so does the step that failed.
    velmora::test::TempHome home;
    struct Case {
        Step step;
        int code;
        const char* sentence;
    };
    // Pairs such as ENOSPC and EDQUOT, or EACCES and EPERM, share a sentence although their steps
    // differ: the wording follows the error code. EIO gets no reason, so its sentence ends after
    // the file name.
    const Case cases[] = {
        {Step::write, ENOSPC, "Could not save \"file\" because the disk is full."},
        {Step::flush, EDQUOT, "Could not save \"file\" because the disk is full."},
        {Step::create, EACCES, "Could not save \"file\" because this app may not write there."},
        {Step::rename, EPERM, "Could not save \"file\" because this app may not write there."},
        {Step::create, EROFS, "Could not save \"file\" because the disk can only be read."},
        {Step::close, EIO, "Could not save \"file\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        const AtomicFile::InjectedFailure inject(c.step, c.code);
        try {
            AtomicFile::write(home.root() / "file", std::string_view("x"));
            ADD_FAILURE() << "the write reported success";
        } catch (const AtomicFile::Failure& failure) {
            EXPECT_EQ(failure.code(), c.code);
            EXPECT_EQ(failure.sentence(), c.sentence);
        }
    }
}

TEST(AtomicFileTest, MoveReplacesTheTargetInOneStepOrNotAtAll)
{
    velmora::test::TempHome home;
    const fs::path from = home.root() / "pending";
    const fs::path to = home.root() / "current";
    AtomicFile::write(from, std::string_view("new key"));
    AtomicFile::write(to, std::string_view("old key"));

    {
        // The inner block ends the fault, so that the same move can succeed afterwards.
        AtomicFile::InjectedFailure inject(Step::rename, EIO);
        EXPECT_THROW(AtomicFile::move(from, to), AtomicFile::Failure);
    }
    EXPECT_EQ(contents(from), "new key");
    EXPECT_EQ(contents(to), "old key");

    AtomicFile::move(from, to);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(contents(to), "new key");

    // With the source gone, the move must fail at the rename and leave the target from the
    // previous move untouched.
    try {
        AtomicFile::move(from, to);
        ADD_FAILURE() << "moving a missing file reported success";
    } catch (const AtomicFile::Failure& failure) {
        EXPECT_EQ(failure.step(), Step::rename);
        EXPECT_EQ(failure.code(), ENOENT);
    }
    EXPECT_EQ(contents(to), "new key");
}

TEST(AtomicFileTest, CreateNeverReplacesWhatIsThere)
{
    velmora::test::TempHome home;
    const fs::path target = home.root() / "key";

    AtomicFile::create(target, std::string_view("first"));
    EXPECT_EQ(contents(target), "first");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    try {
        AtomicFile::create(target, std::string_view("second"));
        ADD_FAILURE() << "creating over an existing file reported success";
    } catch (const AtomicFile::Failure& failure) {
        // An occupied name is reported as a failed rename with EEXIST, not as Step::create, which
        // is the step seen when the folder is missing.
        EXPECT_EQ(failure.step(), Step::rename);
        EXPECT_EQ(failure.code(), EEXIST);
    }
    EXPECT_EQ(contents(target), "first");
    // Neither attempt leaves a temporary file behind.
    EXPECT_EQ(names(home.root()), (std::vector<std::string>{"config", "data", "key"}));
}

TEST(AtomicFileTest, SweepRemovesOnlyTemporariesNoWriteHolds)
{
    velmora::test::TempHome home;
    const fs::path folder = home.root() / "store";
    fs::create_directories(folder);
    // The stream is a temporary destroyed at the end of the statement, so the file is written out
    // and closed before the sweep looks at it.
    const auto put = [&](const std::string& name) { std::ofstream(folder / name) << "secret key bytes"; };
    // What a writer killed before its rename leaves: a whole temporary file
    // that no live process holds.
    put(".key-01.json.tmp-0123456789abcdef");
    put(".key-02.json.tmp-fedcba9876543210");
    // Names that only look alike, and the stored file itself.
    put("key-01.json");
    // This name fails on its suffix; the next has a proper suffix and lacks only the leading dot.
    put(".key-01.json.tmp-not-hex-digits!");
    put("key-03.json.tmp-0123456789abcdef");
    // A write still running (here or in another process) holds its lock.
    const int held = ::open((folder / ".key-02.json.tmp-fedcba9876543210").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so it conflicts with a separate open of
    // the same file even inside one process. That lets this test play the other writer by itself.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(AtomicFile::sweep(folder), 1u);
    EXPECT_EQ(names(folder), (std::vector<std::string>{".key-01.json.tmp-not-hex-digits!",
                                                       ".key-02.json.tmp-fedcba9876543210", "key-01.json",
                                                       "key-03.json.tmp-0123456789abcdef"}));
    ::close(held);
    // Closing the descriptor released the lock, so the file spared by the first sweep is the one
    // counted now.
    EXPECT_EQ(AtomicFile::sweep(folder), 1u);
    EXPECT_EQ(AtomicFile::sweep(folder / "missing"), 0u);

    // Sweeps running beside writes never cost one of them its file.
    std::atomic<bool> writing{true};
    // The thread uses `writing` and `folder` by reference, so it has to be joined before either
    // goes out of scope.
    std::thread sweeper([&] {
        while (writing) AtomicFile::sweep(folder);
    });
    for (int i = 0; i < 200; ++i) {
        // The macro also keeps an exception from leaving the test while the thread is still
        // joinable, which would end the process through std::terminate.
        EXPECT_NO_THROW(AtomicFile::write(folder / "key-01.json", "value " + std::to_string(i)));
    }
    // Cleared before the join, or the sweeper would loop for ever and the join would never return.
    writing = false;
    sweeper.join();
    EXPECT_EQ(contents(folder / "key-01.json"), "value 199");
}

// A file of another account's is never the program's, whatever its name:
// only the superuser could have put it in the person's folder, and the sweep
// leaves it.
TEST(AtomicFileTest, SweepLeavesAnotherAccountsFile)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another account";
    velmora::test::TempHome home;
    const fs::path folder = home.root() / "store";
    fs::create_directories(folder);
    const fs::path theirs = folder / ".key-01.json.tmp-0123456789abcdef";
    std::ofstream(theirs) << "not the person's";
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const fs::path ours = folder / ".key-02.json.tmp-0123456789abcdef";
    std::ofstream(ours) << "torn";

    // Both names fit the pattern and neither file is locked, so the owner alone decides: the count
    // of 1 stands for `ours`.
    EXPECT_EQ(AtomicFile::sweep(folder), 1u);
    EXPECT_TRUE(fs::exists(theirs));
    EXPECT_FALSE(fs::exists(ours));
}

} } // namespace
