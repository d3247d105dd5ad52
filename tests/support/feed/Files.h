#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// Writes the file whole, making its folders; `executable` gives it mode 0755.
void writeFile(const std::filesystem::path& file, const std::string& text, bool executable = false);

} // namespace velmora::testing
