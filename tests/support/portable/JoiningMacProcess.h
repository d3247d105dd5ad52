#pragma once

#include "VelmoraVault/Support/Date.h"
#include "tests/support/common/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::test {

// The joining Mac of the joining tests: a child process with its own home,
// keys and record, driven one command per line and answering one JSON line
// each (see joining-mac/JoiningMac.cpp). When it goes, the child's input
// ends and the running test fails unless the child then ends clean (status
// 0, no signal, no sanitizer report), with what the child wrote.
class JoiningMacProcess {
public:
    // `program` is the joining Mac's executable; it talks to the directory at
    // `base` with a clock that starts at `start`.
    JoiningMacProcess(const std::string& program, const std::string& base, Date start);

    void send(const std::string& command);
    // The next answer; null when the process ended.
    nlohmann::json receive();
    nlohmann::json ask(const std::string& command);

private:
    ChildProcess m_child;
};

} // namespace velmora::test
