/*
 * Reads and writes whole files byte for byte, in binary mode so that no line ending is translated.
 */
#include "tests/support/feed/Files.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace velmora::testing {

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text, bool executable)
{
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, closed when this statement ends, before the mode changes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    if (executable) ::chmod(file.c_str(), 0755);
}

} // namespace velmora::testing
