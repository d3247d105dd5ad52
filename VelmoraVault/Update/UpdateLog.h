#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::update {

// The update log: the updater's and the swap script's only record of what
// happened, read back by the healing at the next launch. Lines the
// application writes begin with "== ", the UTC time and a space.
class UpdateLog {
public:
    explicit UpdateLog(std::filesystem::path file) : m_file(std::move(file)) {}
    const std::filesystem::path& file() const { return m_file; }

    // "== 2026-12-12 09:50:38 +0000 " + text, at `secondsSince1970`.
    static std::string timed(std::string_view text, double secondsSince1970);

    // Appends the line and a line feed in one write; creates the file
    // (atomically) when it does not exist yet. A line that cannot be written
    // is lost: the log never reports a failure. A link at the log is
    // written through only when it is the person's own, to a file of theirs;
    // anything there that is not such a file is left as it is.
    void append(std::string_view line) const noexcept;
    // `append` of the timed line, now.
    void log(std::string_view text) const noexcept;

private:
    std::filesystem::path m_file;
};

} // namespace velmora::update
