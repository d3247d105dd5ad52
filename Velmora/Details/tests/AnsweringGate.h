#pragma once

#include "VelmoraVault/Platform/PresenceGate.h"

#include <mutex>
#include <string>
#include <vector>

namespace velmora::app::test {

// Answers every confirmation as told (allow until told otherwise) and keeps
// the reasons it was asked with.
class AnsweringGate final : public PresenceGate {
public:
    PresenceAnswer ask(const PresenceRequest& request) override
    {
        std::lock_guard lock(m_lock);
        m_prompts.push_back(request.prompt);
        return m_answer;
    }
    void answerWith(PresenceAnswer answer)
    {
        std::lock_guard lock(m_lock);
        m_answer = answer;
    }
    std::vector<std::string> prompts()
    {
        std::lock_guard lock(m_lock);
        return m_prompts;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_prompts;
    PresenceAnswer m_answer = PresenceAnswer::allow;
};

} // namespace velmora::app::test
