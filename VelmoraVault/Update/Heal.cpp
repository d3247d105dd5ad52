#include "VelmoraVault/Update/Heal.h"

#include "VelmoraVault/Update/Release.h"
#include "VelmoraVault/Update/UpdateLog.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/StoreFile.h"

#include <sstream>
#include <vector>

namespace velmora::update {

namespace {

// The log grows by a few lines an update; one this large is not the log.
constexpr std::size_t kLargestLog = 8 * 1024 * 1024;

// What the updater downloads a release into before it is whole.
bool isPartialDownload(std::string_view name)
{
    constexpr std::string_view prefix = "Velmora-";
    constexpr std::string_view suffix = ".tar.gz.download";
    return name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix
           && name.substr(name.size() - suffix.size()) == suffix;
}

} // namespace

std::optional<std::string> heal(const std::filesystem::path& log, const std::filesystem::path& tempFolder,
                                const std::filesystem::path& mountsRecord, std::string_view runningVersion,
                                std::string_view downloadHost)
{
    // What a crash left half-written goes at every start, swap or none: a
    // download that never finished, and the temporary files of killed writes
    // (the record, the log, the install script). A download or write still
    // running holds its lock and stays.
    AtomicFile::sweep(tempFolder, isPartialDownload);

    std::string text;
    if (StoreFile::read(log, kLargestLog, text) != StoreFile::State::read) return std::nullopt;
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line, '\n');)
        if (!line.empty()) lines.push_back(line);

    const auto contains = [](const std::string& line, std::string_view part) {
        return line.find(part) != std::string::npos;
    };
    const auto isHeal = [&](const std::string& line) { return contains(line, "healed: the swap to"); };
    std::optional<std::size_t> lastSwap;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (contains(lines[i], " swap ") && !isHeal(lines[i])) lastSwap = i;
    if (!lastSwap) return std::nullopt;
    for (std::size_t i = *lastSwap + 1; i < lines.size(); ++i)
        if (contains(lines[i], "== swapped") || isHeal(lines[i])) return std::nullopt;

    const std::string& swap = lines[*lastSwap];
    std::string version = "a newer version";
    if (const auto at = swap.find("velmora-update-"); at != std::string::npos) {
        const auto start = at + std::string_view("velmora-update-").size();
        version = swap.substr(start, swap.find('/', start) - start);
    }

    detachRecordedMounts(mountsRecord, tempFolder, UpdateLog(log));
    std::error_code error;
    std::filesystem::remove(tempFolder / ("Velmora-" + version + ".tar.gz"), error);

    const std::string running(runningVersion);
    UpdateLog(log).log("healed: the swap to " + version + " never finished; this is still " + running);
    return "The last update, to " + version + ", did not finish. This is still Velmora " + running +
           ". Check for updates again, or get the installer from " + std::string(downloadHost) + ".";
}

} // namespace velmora::update
