#include "VelmoraVault/Requests/PendingChecks.h"

#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/StoreFile.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace velmora::Requests {
namespace {

// The file stores dates as seconds since 2001-01-01T00:00:00Z.
constexpr double kSince2001 = 978'307'200;

// A check holds one page of lines; a file beyond this is not a store of
// checks and is not read into memory.
constexpr std::size_t kLargestFile = 16 * 1024 * 1024;

const nlohmann::json* member(const nlohmann::json& object, const char* name)
{
    const auto found = object.find(name);
    // A null member counts as absent.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<PendingChecks::Line> decodeLine(const nlohmann::json& value)
{
    if (!value.is_object()) return std::nullopt;
    const auto* text = member(value, "text");
    const auto* conf = member(value, "conf");
    if (text == nullptr || !text->is_string() || (conf != nullptr && !conf->is_number())) return std::nullopt;
    PendingChecks::Line line{text->get<std::string>(), std::nullopt};
    if (conf != nullptr) line.conf = conf->get<double>();
    return line;
}

std::optional<PendingChecks::Entry> decodeEntry(const nlohmann::json& value)
{
    if (!value.is_object()) return std::nullopt;
    const auto* requestID = member(value, "requestID");
    const auto* subject = member(value, "subject");
    const auto* code = member(value, "code");
    const auto* lines = member(value, "lines");
    const auto* askedAt = member(value, "askedAt");
    const auto* eventID = member(value, "eventID");
    if (requestID == nullptr || !requestID->is_string() || subject == nullptr || !subject->is_string() ||
        code == nullptr || !code->is_string() || lines == nullptr || !lines->is_array() || askedAt == nullptr ||
        !askedAt->is_number() || (eventID != nullptr && !eventID->is_string()))
        return std::nullopt;
    PendingChecks::Entry entry;
    entry.requestID = requestID->get<std::string>();
    entry.subject = subject->get<std::string>();
    entry.code = code->get<std::string>();
    for (const auto& item : *lines) {
        auto line = decodeLine(item);
        if (!line) return std::nullopt;
        entry.lines.push_back(std::move(*line));
    }
    entry.askedAt = Date{askedAt->get<double>() + kSince2001};
    if (eventID != nullptr) entry.eventID = eventID->get<std::string>();
    return entry;
}

// Every entry that reads goes into `out`; true when the whole text read. One
// entry that does not read costs only itself.
bool decode(std::string_view text, std::map<std::string, PendingChecks::Entry>& out)
{
    const nlohmann::json root = JsonReader::parseOrDiscarded(text);
    if (!root.is_object()) return false;
    bool whole = true;
    for (const auto& [key, value] : root.items()) {
        if (auto entry = decodeEntry(value)) {
            out.insert_or_assign(key, std::move(*entry));
        } else {
            whole = false;
        }
    }
    return whole;
}

nlohmann::json encode(const std::map<std::string, PendingChecks::Entry>& entries)
{
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, entry] : entries) {
        nlohmann::json lines = nlohmann::json::array();
        for (const auto& line : entry.lines) {
            nlohmann::json item{{"text", line.text}};
            if (line.conf) item["conf"] = *line.conf;
            lines.push_back(std::move(item));
        }
        nlohmann::json value{{"requestID", entry.requestID},
                             {"subject", entry.subject},
                             {"code", entry.code},
                             {"lines", std::move(lines)},
                             {"askedAt", entry.askedAt.secondsSince1970 - kSince2001}};
        if (entry.eventID) value["eventID"] = *entry.eventID;
        root[key] = std::move(value);
    }
    return root;
}

} // namespace

PendingChecks::PendingChecks(std::optional<std::filesystem::path> directory, const Clock& clock)
{
    // A folder that cannot be named or made this user's alone (another
    // user's, or reached through their link) is neither read nor written:
    // the checks are kept for this run only.
    try {
        if (!directory) directory = velmoraDataFolder();
    } catch (const PrivateFolderFailure&) {
        return;
    }
    if (makePrivateFolder(*directory)) return;
    m_url = *directory / fileName;
    // A write killed before it finished leaves its temporary copy behind.
    AtomicFile::sweep(*directory);

    std::string bytes;
    if (StoreFile::read(*m_url, kLargestFile, bytes) != StoreFile::State::read) return;
    std::map<std::string, Entry> read;
    decode(bytes, read);
    const Date oldest = clock.now().adding(-keptSeconds);
    for (auto& [key, entry] : read) {
        if (entry.askedAt > oldest) entries.emplace(key, std::move(entry));
    }
}

PendingChecks& PendingChecks::shared()
{
    static PendingChecks store;
    return store;
}

std::optional<PendingChecks::Entry> PendingChecks::entry(const std::string& requestID) const
{
    const auto found = entries.find(requestID);
    if (found == entries.end()) return std::nullopt;
    return found->second;
}

void PendingChecks::add(Entry entry)
{
    std::string key = entry.requestID;
    entries.insert_or_assign(std::move(key), std::move(entry));
    if (!m_url) return;
    try {
        const std::string text = JsonWriter::write(encode(entries));
        StoreFile::keepUnreadable(*m_url, kLargestFile, [](std::string_view bytes) {
            std::map<std::string, Entry> ignored;
            return decode(bytes, ignored);
        });
        StoreFile::write(*m_url, text);
    } catch (const std::exception&) {
        // The entry stays in memory for this run; the next addition tries
        // the whole file again.
    }
}

} // namespace velmora::Requests
