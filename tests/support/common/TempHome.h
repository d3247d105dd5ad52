#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::test {

// A fresh folder for one test, with XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_CACHE_HOME pointed inside it; the folder is removed and the variables restored on destruction.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path dataHome() const { return m_root / "data"; }
    std::filesystem::path configHome() const { return m_root / "config"; }
    std::filesystem::path cacheHome() const { return m_root / "cache"; }

private:
    std::filesystem::path m_root;
    std::optional<std::string> m_oldData;
    std::optional<std::string> m_oldConfig;
    std::optional<std::string> m_oldCache;
};

} // namespace velmora::test
