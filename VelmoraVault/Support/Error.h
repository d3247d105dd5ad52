#pragma once

#include <exception>
#include <string>
#include <utility>

namespace velmora {

// The base of every failure the library throws. Each component's own
// Failure/Refusal/Problem type derives from it and carries the complete
// sentence that a screen shows unchanged.
class Error : public std::exception {
public:
    explicit Error(std::string sentence) : m_sentence(std::move(sentence)) {}

    const std::string& sentence() const noexcept { return m_sentence; }
    const char* what() const noexcept override { return m_sentence.c_str(); }

private:
    std::string m_sentence;
};

} // namespace velmora
