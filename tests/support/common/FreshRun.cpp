#include "tests/support/common/FreshRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>

extern char** environ;

namespace velmora::test {

FreshRun runFresh(const std::string& test, const std::filesystem::path& home,
                  const std::vector<std::pair<std::string, std::string>>& variables)
{
    std::vector<std::string> environment;
    const auto replaced = [&](const std::string& name) {
        if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name.rfind("FONTCONFIG_", 0) == 0) return true;
        for (const auto& v : variables)
            if (v.first == name) return true;
        return false;
    };
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable(*v);
        if (!replaced(variable.substr(0, variable.find('=')))) environment.push_back(variable);
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : environment) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::error_code error;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {program.data(), filter.data(), nullptr};
    const std::string log = (home / "fresh-run.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    FreshRun run;
    pid_t child = 0;
    const int started = error ? -1 : ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        run.said = "the program did not start again";
        return run;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream said(log);
    run.said.assign(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
    run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace velmora::test
