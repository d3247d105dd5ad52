#pragma once

#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace velmora::test {

// The joining Mac of the joining tests: a child process with its own home,
// keys and record, driven one command per line and answering one JSON line
// each (see joining-mac/JoiningMac.cpp).
class JoiningMacProcess {
public:
    // `program` is the joining Mac's executable; it talks to the directory at
    // `base` with a clock that starts at `start`.
    JoiningMacProcess(const std::string& program, const std::string& base, Date start);
    ~JoiningMacProcess();
    JoiningMacProcess(const JoiningMacProcess&) = delete;
    JoiningMacProcess& operator=(const JoiningMacProcess&) = delete;

    void send(const std::string& command);
    // The next answer; null when the process ended.
    nlohmann::json receive();
    nlohmann::json ask(const std::string& command);

private:
    pid_t m_pid = 0;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

} // namespace velmora::test
