#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// The files of the given families that the system's own font set-up, the
// person's configuration and folders included, offers this process.
std::vector<std::string> offeredFontFiles(const std::vector<std::string>& families);

} // namespace velmora::test
