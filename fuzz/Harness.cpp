/*
 * Keeps the table of harnesses by name and the private folder tree where inputs are written as
 * files. Registrations fill the table during static initialisation, and the drivers look a harness
 * up in it once main or the fuzzer is running. The private home is made on the first call that
 * needs it, which also redirects HOME and the XDG variables, so code that depends on those must
 * run after that call. At normal exit the whole tree is removed.
 */
#include "fuzz/Harness.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace velmora::fuzz {

// The map is a local static because registrations in different source files run in no set order;
// the first one to arrive builds it. The transparent comparison lets find look up a string_view
// without making a string.
static std::map<std::string, Run, std::less<>>& harnesses()
{
    static std::map<std::string, Run, std::less<>> all;
    return all;
}

// A second registration under the same name replaces the first.
Registration::Registration(const char* name, Run run) { harnesses()[name] = run; }

Run find(std::string_view name)
{
    const auto found = harnesses().find(name);
    return found == harnesses().end() ? nullptr : found->second;
}

std::vector<std::string> names()
{
    std::vector<std::string> all;
    for (const auto& entry : harnesses())
        all.push_back(entry.first);
    return all;
}

static std::filesystem::path makeHome()
{
    ::umask(077);
    // mkdtemp overwrites the six X characters in place, so the string must be writable, and
    // afterwards it holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no private folder for the fuzz harness");
    const std::filesystem::path folder(pattern);
    for (const char* name : {"data", "config", "cache", "runtime"})
        std::filesystem::create_directories(folder / name);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    ::setenv("HOME", folder.c_str(), 1);
    return folder;
}

static void removeHome()
{
    // The error_code form does not throw for file system errors; an exception leaving an exit
    // handler would terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(privateHome(), ignored);
}

const std::filesystem::path& privateHome()
{
    static const std::filesystem::path home = makeHome();
    // Registered once the path is made, so that it runs before the path goes.
    static const bool cleanup = (std::atexit(removeHome), true);
    (void)cleanup;
    return home;
}

std::filesystem::path freshFolder(std::string_view name)
{
    // Removing the folder first keeps one input's files from reaching the next. Two calls with the
    // same name give the same path, and the second wipes what the first left.
    const std::filesystem::path folder = privateHome() / "inputs" / std::string(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder;
}

void writeFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace velmora::fuzz
