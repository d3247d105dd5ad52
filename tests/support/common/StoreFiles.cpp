/*
 * Looks for what broken writes leave in a folder, and runs code in forked children whose end the
 * parent judges. The listings use error codes instead of exceptions and come back sorted, so that
 * two of them can be compared with ==. killWriteMidway depends on this: it lists the temporary
 * files before the fork and polls until the listing differs, then kills the child. Both child
 * runners send the child's standard error to a ChildOutput before the caller's code starts, and
 * judge that text together with the wait status.
 */
#include "tests/support/common/StoreFiles.h"

#include "tests/support/common/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <system_error>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

bool isTemporaryName(const std::string& name)
{
    constexpr std::string_view mark = ".tmp-";
    // The shortest match has 23 characters: the leading dot, one of the name, the 5 of the mark
    // and 16 digits, as in ".a.tmp-0011223344556677". Checking this first keeps the subtractions
    // below from wrapping around.
    if (name.size() < 1 + mark.size() + 16 + 1 || name.front() != '.') return false;
    const std::string suffix = name.substr(name.size() - 16);
    return name.compare(name.size() - 16 - mark.size(), mark.size(), mark) == 0
           && suffix.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

std::vector<std::string> keptAside(const fs::path& file)
{
    const std::string prefix = file.filename().string() + ".unreadable";
    std::vector<fs::path> found;
    std::error_code error;
    // A folder that cannot be read ends the loop and gives an empty or shorter list, not an
    // exception.
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> contents;
    for (const auto& path : found) {
        std::ifstream in(path, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return contents;
}

std::vector<std::string> temporaryFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (isTemporaryName(it->path().filename().string()))
            names.push_back(it->path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool killWriteMidway(const fs::path& folder, const std::function<void()>& write)
{
    const std::string who = "The writer to be killed midway";
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Listed anew for each attempt, so that files already there are not taken for this
        // writer's.
        const std::vector<std::string> before = temporaryFiles(folder);
        // What the writer says is kept: a sanitizer report it began before
        // the kill still fails the test.
        ChildOutput output;
        // Unwritten stdio text would be copied into the child and could come out twice.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            ::dup2(output.fd(), 2);
            try {
                // Only an exception leaves this loop; the child then exits with status 1, which
                // the parent reports as a bad end.
                for (;;) write();
            } catch (...) {
            }
            std::_Exit(1);
        }
        // Wait for a write to be under way, then kill the writer in it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls without sleeping, since a temporary file may exist only for a moment. After ten
        // seconds the writer is killed anyway.
        while (temporaryFiles(folder) == before && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                expectCleanEnd({.started = true, .ended = true, .waitStatus = status, .output = output.text()}, who);
                // waitpid has already reaped the child, so its pid must not be signalled any more.
                return false;
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const ChildEnd end{.started = true, .ended = true, .waitStatus = status, .output = output.text()};
        if (!expectEndedBy(SIGKILL, end, who)) return false;
        std::cerr << end.output << std::flush;
        // The file seen by the poll may have gone before the kill landed; then the next attempt
        // starts.
        if (temporaryFiles(folder).size() > before.size()) return true;
    }
    return false;
}

bool returnsWithin(std::chrono::milliseconds limit, const std::function<void()>& run)
{
    // What the child says is kept: a crash, a sanitizer report or a hang
    // fails the test with how it ended and what it wrote.
    ChildOutput output;
    std::fflush(nullptr);
    const pid_t child = forkChild();
    if (child < 0) return false;
    if (child == 0) {
        ::dup2(output.fd(), 2);
        try {
            run();
        } catch (...) {
            std::_Exit(1);
        }
        // endChild also looks for memory that `run` leaked, which a plain _Exit would skip.
        endChild(0);
    }
    const std::optional<int> status = waitForChild(child, limit);
    // The 0 only fills the field when the child ran out of time; `ended` is false then.
    const ChildEnd end{.started = true, .ended = status.has_value(), .waitStatus = status.value_or(0),
                       .output = output.text()};
    expectCleanEnd(end, "The child that runs the code to return in time (status 1: it threw)");
    if (end.clean()) std::cerr << end.output << std::flush;
    return end.clean();
}

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return static_cast<mode_t>(-1);
    // Drops the file type: 0100600 becomes 0600.
    return info.st_mode & 07777;
}

} // namespace velmora::test
