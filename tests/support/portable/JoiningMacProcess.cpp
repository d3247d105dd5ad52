/*
 * Starts a child program with talk switched on and trades lines with it: a send writes one line, a
 * receive reads one and parses it as JSON.
 */
#include "JoiningMacProcess.h"

#include "VelmoraVault/Support/Error.h"

namespace velmora::test {

namespace {

ChildProcess::Options talking()
{
    ChildProcess::Options options;
    options.talk = true;
    return options;
}

} // namespace

JoiningMacProcess::JoiningMacProcess(const std::string& program, const std::string& base, Date start)
    : m_child("The joining Mac", program, {base, std::to_string(start.secondsSince1970)}, talking())
{
    if (!m_child.started()) throw Error("no child");
}

void JoiningMacProcess::send(const std::string& command) { m_child.writeLine(command); }

nlohmann::json JoiningMacProcess::receive()
{
    const std::optional<std::string> line = m_child.readLine();
    // An empty line gives the same null as an ended process; text that is not JSON makes parse
    // throw.
    return !line || line->empty() ? nlohmann::json() : nlohmann::json::parse(*line);
}

nlohmann::json JoiningMacProcess::ask(const std::string& command)
{
    send(command);
    return receive();
}

} // namespace velmora::test
