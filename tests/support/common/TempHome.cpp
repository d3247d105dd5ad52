/*
 * Gives a test its own data, config and cache folders by pointing three environment variables into
 * a new temporary folder. The old values are saved before anything changes, and put back before
 * the folder is deleted. The environment belongs to the whole process, so lifetimes that overlap
 * must nest.
 */
#include "tests/support/common/TempHome.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace velmora::test {

namespace {
std::optional<std::string> current(const char* name)
{
    // Unset and set-but-empty stay apart, so that restore can bring back either.
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void restore(const char* name, const std::optional<std::string>& value)
{
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}
} // namespace

TempHome::TempHome()
    : m_oldData(current("XDG_DATA_HOME")), m_oldConfig(current("XDG_CONFIG_HOME")),
      m_oldCache(current("XDG_CACHE_HOME"))
{
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("could not make a temporary folder");
    }
    m_root = pattern;
    std::filesystem::create_directories(dataHome());
    std::filesystem::create_directories(configHome());
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cacheHome().c_str(), 1);
}

TempHome::~TempHome()
{
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_CACHE_HOME", m_oldCache);
    // A failed removal is ignored, as a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

} // namespace velmora::test
