#pragma once

// One harness per reader of outside bytes. A harness hands the bytes to the
// reader and lets the input end in a value or in the library's own failure
// (`velmora::Error` and the component failures derived from it); any other
// exception, a crash or a sanitizer report is a finding.
//
// Each harness registers itself under its name; the replay driver and the
// libFuzzer targets (FuzzMain.cpp) find it there.

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::fuzz {

using Run = void (*)(const std::uint8_t* data, std::size_t size);

struct Registration {
    Registration(const char* name, Run run);
};

// The harness registered under `name`; none when there is no such harness.
Run find(std::string_view name);
// Every registered name, in order.
std::vector<std::string> names();

// Runs `read`; a library failure ends the input quietly, anything else escapes.
template <class Read>
void valueOrError(Read&& read)
{
    try {
        read();
    } catch (const velmora::Error&) {
    }
}

inline Bytes bytesOf(const std::uint8_t* data, std::size_t size) { return Bytes(data, data + size); }
inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A private home for the process, made once: XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR point into a new folder of its own.
const std::filesystem::path& privateHome();
// A fresh, empty folder inside the private home for one input.
std::filesystem::path freshFolder(std::string_view name);
// Writes the bytes to `file` (mode 0600), replacing it.
void writeFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size);

} // namespace velmora::fuzz

#define VELMORA_FUZZ_HARNESS(name)                                                                  \
    static void name##_run(const std::uint8_t* data, std::size_t size);                          \
    static const ::velmora::fuzz::Registration name##_registration(#name, &name##_run);           \
    static void name##_run(const std::uint8_t* data, std::size_t size)
