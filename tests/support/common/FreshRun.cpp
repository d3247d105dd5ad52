/*
 * Starts this test program again as a child limited to one test and reports whether it ended clean
 * and what it said. runFresh builds the child's environment, finds the program's path, then hands
 * both to a ChildProcess and blocks in finish() until it has ended. The environment is put
 * together as a separate list of strings, so this process's own variables stay as they are.
 */
#include "tests/support/common/FreshRun.h"

#include "tests/support/common/ChildProcess.h"

#include <cstdlib>

extern char** environ;

namespace velmora::test {

std::vector<std::string> freshEnvironment(const std::filesystem::path& home,
                                          const std::vector<std::pair<std::string, std::string>>& variables)
{
    std::vector<std::string> environment;
    // Inherited entries under these names are dropped rather than overridden: with two entries of
    // one name, getenv commonly gives the first, which would be the old one.
    const auto replaced = [&](const std::string& name) {
        if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name.rfind("FONTCONFIG_", 0) == 0) return true;
        for (const auto& v : variables)
            if (v.first == name) return true;
        return false;
    };
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable(*v);
        // "XDG_RUNTIME_DIR=/run/x" is tested as "XDG_RUNTIME_DIR", so it is dropped and, unless
        // `variables` names it, not set again.
        if (!replaced(variable.substr(0, variable.find('=')))) environment.push_back(variable);
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
    // The fonts a fresh run sets up are what fontconfig and pango keep for
    // the life of the process, which the leak suppressions name by function:
    // the run's leak check is made with whole allocation stacks, which reach
    // those functions (the quick ones stop at the libraries' first frame).
    if (leaksChecked()) {
        const char* given = std::getenv("ASAN_OPTIONS");
        // Options already given are kept in front: "detect_leaks=1" becomes
        // "detect_leaks=1:fast_unwind_on_malloc=0".
        const std::string options = given != nullptr && *given != '\0' ? std::string(given) + ":" : std::string();
        std::erase_if(environment, [](const std::string& v) { return v.rfind("ASAN_OPTIONS=", 0) == 0; });
        environment.push_back("ASAN_OPTIONS=" + options + "fast_unwind_on_malloc=0");
    }

    return environment;
}

std::string thisProgram()
{
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return error ? std::string() : program;
}

FreshRun runFresh(const std::string& test, const std::filesystem::path& home,
                  const std::vector<std::pair<std::string, std::string>>& variables)
{
    std::vector<std::string> environment = freshEnvironment(home, variables);
    FreshRun run;
    const std::string program = thisProgram();
    // `passed` is still false here, so a path that could not be read counts as a failed run.
    if (program.empty()) {
        run.said = "the program did not start again";
        return run;
    }
    ChildProcess::Options options;
    options.environment = std::move(environment);
    ChildProcess child("The fresh run of " + test, program, {"--gtest_filter=" + test}, options);
    // Taking the end here keeps the child's destructor from recording a failure itself; the caller
    // judges by `passed`.
    const ChildEnd end = child.finish();
    run.passed = end.clean();
    run.said = end.clean() ? end.output : end.output + "\nThe fresh run " + end.told() + ".";
    return run;
}

} // namespace velmora::test
