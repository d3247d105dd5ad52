#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// What a fresh run of this test program did.
struct FreshRun {
    bool passed = false; // it exited with status 0, without a sanitizer report
    std::string said;    // what it printed, and how it ended when it failed
};

// Runs this test program again, only the test named `test` ("Suite.Name"),
// with `home` as its home folder (HOME, and XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_CACHE_HOME as "data", "config" and "cache" inside it), no FONTCONFIG_
// variables, and `variables` added. For what a process sets up once, such as
// its fonts, and must be seen from the start. In a build that checks for
// leaks, the run's allocation stacks are whole (slower), so that the leak
// suppressions, which name library functions, apply to what it reports.
FreshRun runFresh(const std::string& test, const std::filesystem::path& home,
                  const std::vector<std::pair<std::string, std::string>>& variables);

// The environment runFresh gives its run ("NAME=value"), for a test that runs
// this program again and talks to it (ChildProcess).
std::vector<std::string> freshEnvironment(const std::filesystem::path& home,
                                          const std::vector<std::pair<std::string, std::string>>& variables);

// This test program's own file; empty when it cannot be found.
std::string thisProgram();

} // namespace velmora::test
