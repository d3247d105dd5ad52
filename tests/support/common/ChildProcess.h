#pragma once

// Child processes of tests. A child's failure never reaches GoogleTest by
// itself: a child that exits with a failure status, is ended by a signal or
// prints a sanitizer report would otherwise leave its test passing, with the
// report standing in the log unread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace velmora::test {

// How a child process ended.
struct ChildEnd {
    bool started = false;
    // False when it had not ended within the time allowed and was killed.
    bool ended = false;
    // What waitpid gave once it ended.
    int waitStatus = 0;
    // What it wrote to its error output (and to its standard output where
    // that was kept with it); empty where its output was not kept.
    std::string output;

    // It exited with status 0 and its output holds no sanitizer report.
    bool clean() const;
    // How it ended, as the end of a sentence: "exited with status 23", "was
    // ended by signal 6 (Aborted)", "exited with status 252 (it leaked)".
    std::string told() const;
};

// Whether `output` holds a report of AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer. In the tests' environment a report also ends
// the process with a failure status; the text catches one whose process was
// killed, or run with options that let it exit 0, all the same.
bool holdsSanitizerReport(std::string_view output);

// Whether this build checks for leaks: it is built with AddressSanitizer,
// whose LeakSanitizer runs as the process exits.
bool leaksChecked();

// For a forked child that ends with _exit or std::_Exit, which skip the leak
// check run at exit: runs that check now, printing any report to the error
// output. False when it found a leak; true in a build without the check.
// It counts only what the child lost: what the parent's other threads, which
// a fork leaves behind, held on their stacks at the fork (or, in a child not
// started by forkChild, when the check runs) is read as still held.
bool checkedForLeaks();

// fork(), for a child that ends with endChild or checkedForLeaks: the child
// keeps a copy of what the parent's other threads held at the fork, for its
// leak check, before any thread of its own can be given one of their stacks
// and write over it.
pid_t forkChild();

// Allocates memory and drops its only pointer, on a thread of its own that
// has ended, so that no stale copy of the pointer is left on a stack the leak
// check scans: what a probe of the leak check loses.
void loseMemory();

// The exit status of a forked child whose own leak check found memory lost
// (endChild). Above the statuses children give for their own outcomes;
// ChildEnd::told() names it.
inline constexpr int kChildLeaked = 252;

// The end of a forked child that ran this project's code: flushes its
// output and ends it with `status` as _exit does, after the leak check that
// _exit skips. A child that lost memory ends with kChildLeaked instead, its
// report on the error output.
[[noreturn]] void endChild(int status);

// Records a non-fatal failure of the running test unless `end` is clean:
// `who` and how it ended, followed by its output.
void expectCleanEnd(const ChildEnd& end, const std::string& who);

// For a child the test ends itself: records a non-fatal failure as
// expectCleanEnd does unless a signal numbered `signal` (the test's own)
// ended it with no sanitizer report in its output. True when it did.
bool expectEndedBy(int signal, const ChildEnd& end, const std::string& who);

// What a child writes to a file descriptor, kept in memory for the test to
// read once the child has ended. The descriptor is closed on exec; hand it to
// the child with dup2 (or a spawn action that dups it).
class ChildOutput {
public:
    ChildOutput();
    ~ChildOutput();
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;

    int fd() const { return m_fd; }
    // Everything written so far.
    std::string text() const;

private:
    int m_fd = -1;
};

// Waits up to `most` for `pid` to end, then kills it with SIGKILL; the wait
// status, or none when it had to be killed.
std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds most);

// A program a test runs beside itself. Its error output is kept; with `talk`
// the test writes lines to its standard input and reads its standard output,
// otherwise its standard input is empty and its standard output is kept with
// its error output.
//
// Unless the test took its end with finish(), the destructor finishes it and
// records a failure of the running test when it did not end clean, so every
// test that starts one fails with the child.
class ChildProcess {
public:
    struct Options {
        // Its environment, as "NAME=value"; none for this process's own.
        std::optional<std::vector<std::string>> environment;
        bool talk = false;
        // How long finish() waits for it to end by itself.
        std::chrono::seconds most{300};
        // The processors it may run on: the first this many of those this
        // thread may run on (all of them when there are fewer); none for
        // the same as this thread's. What sizes itself to the processors it
        // finds (a thread pool) sees only these.
        std::optional<int> cores;
    };

    // `who` names it in a failure: "The joining Mac".
    ChildProcess(std::string who, const std::string& program, const std::vector<std::string>& arguments,
                 Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // One line to its standard input; false once it no longer reads it.
    bool writeLine(const std::string& line);
    // The next line of its standard output, without its newline; none once
    // it has closed it.
    std::optional<std::string> readLine();
    // The same, waiting no longer than `most` for the whole line: none also
    // when it has not come by then. What came of it is kept for the next
    // read.
    std::optional<std::string> readLine(std::chrono::milliseconds most);

    // Ends its input, waits for it to end by itself (killing it once the time
    // allowed has passed) and tells how it ended. Its output, when it ended
    // clean and said something, goes on to this process's error output.
    ChildEnd finish();

private:
    // Adds one character read to the line being read: true at its end.
    bool takeLine(char c);

    std::string m_who;
    std::chrono::seconds m_most;
    ChildOutput m_output;
    pid_t m_pid = -1;
    int m_talk = -1; // this end of the socket that is its standard input and output
    std::string m_partial; // the start of a line a bounded read gave up on
    bool m_finished = false;
};

} // namespace velmora::test
