#include "JoiningMacProcess.h"

#include "VelmoraVault/Support/Error.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::test {

JoiningMacProcess::JoiningMacProcess(const std::string& program, const std::string& base, Date start)
{
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw Error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string seconds = std::to_string(start.secondsSince1970);
    std::string path = program;
    std::string baseText = base;
    std::string secondsText = seconds;
    char* args[] = {path.data(), baseText.data(), secondsText.data(), nullptr};
    const int spawned = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw Error("no child");
    close(in[0]);
    close(out[1]);
    m_to = fdopen(in[1], "w");
    m_from = fdopen(out[0], "r");
}

JoiningMacProcess::~JoiningMacProcess()
{
    std::fclose(m_to);
    int status = 0;
    waitpid(m_pid, &status, 0);
    std::fclose(m_from);
}

void JoiningMacProcess::send(const std::string& command)
{
    std::fputs((command + "\n").c_str(), m_to);
    std::fflush(m_to);
}

nlohmann::json JoiningMacProcess::receive()
{
    std::string line;
    for (int c = std::fgetc(m_from); c != EOF && c != '\n'; c = std::fgetc(m_from)) line.push_back(char(c));
    return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
}

nlohmann::json JoiningMacProcess::ask(const std::string& command)
{
    send(command);
    return receive();
}

} // namespace velmora::test
